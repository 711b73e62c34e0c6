/*
 * Builds every row of the account section once, in the constructor, and afterwards only changes
 * text, visibility and enabled state. The logic's changed signal leads to show(), which reads the
 * whole state again, so no click handler updates a row by itself. Clicks go the other way: signing
 * out starts the logic's coroutine at once, deletion first passes through a message box, and
 * signing in opens a window-modal sheet around an AuthView. The sheet and the box sit in QPointers
 * that also serve as the "already open" flags. The logic is a child of this object, and this
 * object a child of the form section, so they are destroyed together.
 */
#include "Screens/Account/AccountSectionView.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "Kit/DestructiveQuestion.h"
#include "Kit/FormActionButton.h"
#include "Kit/GlassForm.h"
#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Kit/PlainLabel.h"
#include "Kit/ScreenText.h"
#include "Kit/SheetFrame.h"
#include "Kit/SheetReturn.h"
#include "Kit/SurfaceFrame.h"
#include "Kit/Symbols.h"
#include "Screens/Account/AccountSectionLogic.h"
#include "Screens/Account/AuthView.h"
#include "State/AccountStore.h"

namespace tavorin {
namespace {

constexpr int symbolSize = 34;  // the large-title symbol

QString qt(const std::string& text) { return QString::fromStdString(text); }

// Mouse events pass through the label to the widget under it. Without this, a click on the text
// inside the sign-in row would land on the label and not on the button.
QLabel* plain(const QFont& font, const QColor& colour, const QString& identifier = {}) {
    QLabel* label = plainLabel(font, colour, identifier, false);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The pixmap is made for the device pixel ratio the label reports at this moment. Clicks pass
// through, as in plain().
QLabel* symbol(const QString& name, int size, const QColor& tint) {
    auto* label = new QLabel;
    label->setPixmap(Symbols::pixmap(name, size, tint, label->devicePixelRatioF()));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The symbol, then two lines: the account row and the sign-in row share this shape.
QHBoxLayout* personLayout(QWidget* row, const QString& symbolName, QLabel* first, QLabel* second) {
    // Giving the row to the constructor installs the layout on it, so the labels added below
    // become the row's children and are owned by it.
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    layout->addWidget(symbol(symbolName, symbolSize, PelluxTheme::mint()));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    lines->addWidget(first);
    lines->addWidget(second);
    // The stretch of 1 gives the two lines all the spare width, which pushes whatever a caller
    // appends later, such as the sign-in row's chevron, to the far edge.
    layout->addLayout(lines, 1);
    return layout;
}

// A row is shown or hidden with the holder the form wraps it in, so separators follow.
void showRow(QWidget* row, bool shown) { row->parentWidget()->setVisible(shown); }

}  // namespace

AccountSection::AccountSection(GlassFormSection& section, AccountStore& account, ClientFeatures& features,
                               Clock& clock)
    : QObject(&section),
      section_(section),
      features_(features),
      clock_(clock),
      logic_(new AccountSectionLogic(account, features, this)) {
    section.setObjectName(QStringLiteral("accountSection"));

    auto* signIn = new QPushButton;
    signIn->setObjectName(QStringLiteral("accountSignIn"));
    signIn->setAccessibleName(screenText("登录或注册"));
    signIn->setFlat(true);
    // Inside a dialog an auto-default button can be pressed by Return from another widget. It is
    // switched off here and on the two action rows below.
    signIn->setAutoDefault(false);
    signIn->setCursor(Qt::PointingHandCursor);
    // QPushButton takes its size hint from its own text and icon, not from a layout placed in it,
    // so the height is set by hand: 34 for the symbol plus the layout's margins of 4 above and 4
    // below, 42 in all.
    signIn->setMinimumHeight(symbolSize + 8);
    signInDetail_ =
        plain(KitLook::caption(), SystemColors::secondary(), QStringLiteral("accountSignInDetail"));
    QLabel* signInTitle = plain(KitLook::headline(), PelluxTheme::ink());
    signInTitle->setText(screenText("登录或注册"));
    QHBoxLayout* signInLayout =
        personLayout(signIn, QStringLiteral("person.crop.circle"), signInTitle, signInDetail_);
    // This font is never drawn with. Only its line height is used, to size the chevron to the
    // caption beside it.
    QFont chevron = KitLook::weighted(KitLook::caption(), QFont::DemiBold);
    signInLayout->addWidget(
        symbol(QStringLiteral("chevron.right"), QFontMetrics(chevron).height(), SystemColors::secondary()));
    signInRow_ = signIn;
    section.addRow(signInRow_);
    connect(signIn, &QPushButton::clicked, this, &AccountSection::openAuth);

    accountRow_ = new QWidget;
    name_ = plain(KitLook::headline(), PelluxTheme::ink(), QStringLiteral("accountEmail"));
    plan_ = plain(KitLook::caption(), SystemColors::secondary(), QStringLiteral("accountPlan"));
    personLayout(accountRow_, QStringLiteral("person.crop.circle.fill"), name_, plan_);
    section.addRow(accountRow_);

    logout_ = makeFormActionButton(screenText("退出登录"), QStringLiteral("accountLogout"));
    logout_->setAutoDefault(false);
    section.addRow(logout_);
    // The completion callback is empty because the outcome reaches the rows through changed(). The
    // same holds for the deletion below.
    connect(logout_, &QPushButton::clicked, this, [this] { QCoro::connect(logic_->logout(), this, [] {}); });
    delete_ = makeFormActionButton(screenText("删除账户"), QStringLiteral("accountDelete"));
    delete_->setAutoDefault(false);
    // A widget's palette can't be edited in place: this copy has to be handed back with setPalette
    // to take effect.
    QPalette red = delete_->palette();
    red.setColor(QPalette::ButtonText, SystemColors::red());
    delete_->setPalette(red);
    section.addRow(delete_);
    connect(delete_, &QPushButton::clicked, this, &AccountSection::confirmDeletion);
    error_ = plain(KitLook::caption(), SystemColors::red(), QStringLiteral("accountError"));
    error_->setWordWrap(true);
    section.addRow(error_);

    connect(logic_, &AccountSectionLogic::changed, this, &AccountSection::show);
    // The section is a separate widget, so its show events can be seen from here only through a
    // filter.
    section.installEventFilter(this);
    // The first fill has to come last. It touches every row, and showRow() needs the parent widget
    // that each row gets from addRow().
    show();
}

// Runs on every show event of the section, not just the first. The base class result is passed on,
// so the section still handles the event itself.
bool AccountSection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &section_ && event->type() == QEvent::Show) logic_->appeared();
    return QObject::eventFilter(watched, event);
}

// Writes the full state each time and depends on nothing from the previous call, so it may run at
// any moment after the rows exist. Texts of hidden rows are kept current too.
void AccountSection::show() {
    const bool signedIn = logic_->signedIn();
    showRow(signInRow_, !signedIn);
    showRow(accountRow_, signedIn);
    showRow(logout_, signedIn);
    showRow(delete_, signedIn);
    // The test is whether an error is present, not whether its text is non-empty. An error left
    // over from a signed-in state stays hidden once signed out.
    showRow(error_, signedIn && logic_->error());
    signInDetail_->setText(qt(logic_->signInDetail()));
    name_->setText(qt(logic_->nameLine()));
    plan_->setText(qt(logic_->planLine()));
    // The plan line is a label inside the account row, not a row of its own, so it is hidden
    // directly and not through showRow().
    plan_->setVisible(logic_->showsPlan());
    error_->setText(qt(logic_->error().value_or(std::string())));
    logout_->setEnabled(!logic_->busy());
    delete_->setEnabled(!logic_->busy());
    section_.update();
}

// The sheet deletes itself on closing, which empties authSheet_. No handler has to reset it, and
// the next click can open a new sheet.
void AccountSection::openAuth() {
    if (authSheet_) return;
    auto* sheet = new QDialog(section_.window());
    sheet->setObjectName(QStringLiteral("authSheet"));
    sheet->setWindowTitle(screenText("登录或注册"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    SurfaceFrame::apply(*sheet);
    sheet->resize(SurfaceFrame::idealSize);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // The close callback is kept by a view inside the sheet, so it holds the sheet weakly. Closing
    // only posts the deletion, which lets the view's running code return before the view is
    // destroyed.
    QPointer<QDialog> closing(sheet);
    layout->addWidget(new AuthView(features_, logic_->account(), clock_, {}, [closing] {
        if (closing) closing->close();
    }));
    // Return in a field signs in no one: only the primary button submits.
    pressPrimaryOnReturn(*sheet, nullptr);
    authSheet_ = sheet;
    dialogOfWindow(*sheet);
    sheet->open();
}

// Does nothing while a question is open. The box is shown without blocking, so the answer arrives
// later, in the finished handler.
void AccountSection::confirmDeletion() {
    if (deletion_) return;
    const QString title = screenText("删除账户？");
    const AskedQuestion question = askDestructive(
        {.identifier = QStringLiteral("deleteAccountDialog"),
         .windowTitle = title,
         .text = title + QStringLiteral("\n\n") +
                 screenText("账户登录信息会被永久删除，无法恢复。设备上的节点和订阅不受影响。"),
         .action = screenText("永久删除账户"),
         .actionIdentifier = QStringLiteral("confirmDeleteAccount"),
         .cancelIdentifier = QStringLiteral("cancelDeleteAccount")},
        section_.window());
    deletion_ = question.box;
    QPushButton* remove = question.action;
    for (QPushButton* button : {remove, question.cancel}) button->setAutoDefault(false);
    // The clicked button is read before the pointer is cleared. Any way out other than the remove
    // button, such as Escape, counts as a refusal. Clearing before the deletion starts lets a
    // later click ask again.
    connect(deletion_, &QMessageBox::finished, this, [this, remove] {
        const bool confirmed = deletion_ && deletion_->clickedButton() == remove;
        deletion_ = nullptr;
        if (confirmed) QCoro::connect(logic_->deleteAccount(), this, [] {});
    });
    deletion_->open();
}

}  // namespace tavorin

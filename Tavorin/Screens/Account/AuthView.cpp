/*
 * Builds the sign-in screen and keeps it in step with its AuthLogic, which holds the state. Typed
 * text and clicks go to the logic; its signals call the show methods, which read the state back
 * and set the widgets. Writing to an input from here does not count as typing, so the two
 * directions form no loop. The widgets are built first, then the signals are connected, then the
 * show methods run once to fill the screen. Changes that show or hide rows end in
 * keepBlocksInPlace(), which keeps the header from jumping.
 */
#include "Screens/Account/AuthView.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include "Kit/AuroraBackground.h"
#include "Kit/PelluxMark.h"
#include "Kit/PelluxTheme.h"
#include "Kit/PlainLabel.h"
#include "Kit/PrimaryGlowButton.h"
#include "Kit/ScreenText.h"
#include "Kit/Symbols.h"
#include "Screens/Account/AuthFields.h"
#include "Screens/Account/AuthLogic.h"
#include "Screens/Account/AuthModeTransition.h"
#include "Screens/Account/AuthStyle.h"
#include "State/ManagedService.h"

namespace tavorin {
namespace {

constexpr int columnWidth = 440;
constexpr int cardSpacing = 12;
const QColor errorColour = QColor::fromRgbF(1.0f, 0.62f, 0.62f);

QString qt(const std::string& text) { return QString::fromStdString(text); }

// A message line: its symbol, then the text, in one colour; hidden while there is none.
QWidget* messageRow(const QString& symbol, const QColor& colour, const QString& identifier, QLabel** text) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel;
    icon->setPixmap(Symbols::pixmap(symbol, 14, colour, row->devicePixelRatioF()));
    // Top alignment keeps the icon beside the first line when the text wraps.
    layout->addWidget(icon, 0, Qt::AlignTop);
    *text = plainLabel(AuthType::message(), colour, identifier);
    layout->addWidget(*text, 1);
    // Hidden explicitly, so that showing the card does not reveal the row and isHidden() is true
    // for it in keepBlocksInPlace().
    row->hide();
    return row;
}

// Only a missing text hides the row; a text that is present but empty would still show it.
void showLine(QWidget* row, QLabel* label, const std::optional<std::string>& text) {
    label->setText(text ? qt(*text) : QString());
    row->setVisible(text.has_value());
}

// Sets the input's text only when it differs; setText also drops the undo history.
void follow(QLineEdit& input, const std::string& text) {
    // While the user types, the logic may report back the text just entered. Setting it again
    // would also throw the cursor to the end.
    if (input.text().toStdString() != text) input.setText(qt(text));
}

}  // namespace

// The logic must exist before header(), form() and footer() run, since they connect to it or ask
// it what to offer. The show methods in turn need the widgets those three create, so they come
// after.
AuthView::AuthView(ClientFeatures& features, AccountStore& account, Clock& clock,
                   std::function<void()> onSkip, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent),
      logic_(new AuthLogic(features, account, clock, std::move(onSkip), std::move(onClose), this)),
      modeChange_(new AuthModeTransition(this)) {
    setObjectName(QStringLiteral("authView"));
    setMinimumSize(460, 520);
    AuroraBackground::installBehind(*this, {.animated = true});

    // No Tab stop of its own: it follows the focus, and a stop there would show nothing.
    auto* scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page takes the viewport's width, so texts wrap to fit instead of needing the horizontal
    // bar that is switched off below.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area, its viewport and the page each give up their background, so that the one
    // installed behind the view shows through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    page->setAttribute(Qt::WA_TranslucentBackground);
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(22, 24, 22, 24);
    auto* column = new QWidget;
    // The column takes the page's width less 22 on each side, up to this limit: 416 on a page 460
    // wide, 440 from 484 on.
    column->setMaximumWidth(columnWidth);
    auto* blocks = new QVBoxLayout(column);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(18);
    // This stretch and the equal one after the footer share the spare height, which centres the
    // blocks. The spacer that follows starts at 0 and is resized by keepBlocksInPlace().
    blocks->addStretch(1);
    appearedRowsRoom_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    blocks->addSpacerItem(appearedRowsRoom_);
    blocks_ = blocks;
    // The delays of 0, 80 and 180 ms let the blocks enter from top to bottom. The header and the
    // card are kept in members because a change of mode has to end their entrances.
    header_ = new AuthBlock(header(), 0);
    blocks->addWidget(header_);
    card_ = new AuthBlock(form(), 80);
    blocks->addWidget(card_);
    blocks->addWidget(new AuthBlock(footer(), 180));
    blocks->addStretch(1);
    centring->addWidget(column, 1);
    scroll->setWidget(page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    // Made after the page, so the first Tab goes to "邮箱" and this comes after the footer; it
    // stands over the page's top corner.
    if (logic_->hasClose()) {
        auto* close = close_ = new QPushButton(this);
        close->setObjectName(QStringLiteral("closeAuth"));
        close->setAccessibleName(screenText("关闭"));
        close->setAutoDefault(false);
        close->setFlat(true);
        close->setFixedSize(44, 44);
        close->setIcon(Symbols::icon(QStringLiteral("xmark"), SystemColors::secondary()));
        close->setIconSize(QSize(14, 14));
        connect(close, &QPushButton::clicked, logic_, &AuthLogic::close);
    }

    connect(logic_, &AuthLogic::modeChanged, this, [this] {
        // The mode's change plays over the blocks settled, never inside their entrance.
        for (AuthBlock* block : {header_, card_}) block->finishEntrance();
        // The new texts and rows are in place before the transition starts, so it animates widgets
        // that already show the new mode.
        showMode();
        QList<QWidget*> fading{subtitle_};
        // The code row fades in only in a mode that has one; otherwise the subtitle fades alone.
        if (logic_->showsCode()) fading.append(codeRow_);
        modeChange_->play(*title_, fading);
    });
    connect(logic_, &AuthLogic::subtitleChanged, this, &AuthView::showMode);
    connect(logic_, &AuthLogic::messagesChanged, this, &AuthView::showMessages);
    connect(logic_, &AuthLogic::busyChanged, this, &AuthView::showBusy);
    connect(logic_, &AuthLogic::cooldownChanged, this, &AuthView::showCooldown);
    connect(logic_, &AuthLogic::focusMoved, this, &AuthView::showFocus);
    connect(logic_, &AuthLogic::fieldsChanged, this, &AuthView::showFields);
    connect(logic_, &AuthLogic::shaken, card_, &AuthBlock::shake);
    // The signals report changes only, so the first state is put on screen by hand. showMode()
    // also covers the fields and, through showBusy(), the cooldown.
    showMode();
    showMessages();
    showBusy();

    // The screen opens with no field focused; the view holds the focus until the first Tab.
    setFocusPolicy(Qt::ClickFocus);
}

AuthView::~AuthView() {
    // The typed secrets leave no copy behind in the inputs or their undo history.
    password_->input().setText(QString());
    code_->input().setText(QString());
    // Clearing an input from code does not emit textEdited, so the logic's own values have to be
    // emptied separately.
    logic_->setPassword({});
    logic_->setCode({});
}

void AuthView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_) return;
    shown_ = true;
    // Runs on the first show only, so a later one does not take the focus from where the user left
    // it. With no focused widget at all, isAncestorOf() is false and the view takes the focus.
    if (!isAncestorOf(QApplication::focusWidget())) setFocus(Qt::OtherFocusReason);
}

void AuthView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A line that wraps anew at the new width, once the card has it.
    QTimer::singleShot(0, this, &AuthView::keepBlocksInPlace);
    // Over the top-trailing corner, 8 pixels in.
    if (close_) {
        // At a view width of 460 the button's left edge is at 460 - 44 - 8 = 408. It is in no
        // layout, so each resize has to place it, and raising keeps it above the scroll area.
        close_->move(width() - close_->width() - 8, 8);
        close_->raise();
    }
}

// Leaves the title and subtitle empty; showMode() fills them, as they depend on the mode.
QWidget* AuthView::header() {
    auto* header = new QWidget;
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* brand = new QHBoxLayout;
    brand->setSpacing(10);
    brand->addWidget(new PelluxMark(34));
    QLabel* name = plainLabel(AuthType::brand(), PelluxTheme::ink());
    name->setText(QStringLiteral("Pellux"));
    brand->addWidget(name);
    brand->addStretch(1);
    layout->addLayout(brand);
    layout->addSpacing(14);
    title_ = plainLabel(AuthType::title(), PelluxTheme::ink(), QStringLiteral("authTitle"));
    layout->addWidget(title_);
    subtitle_ = plainLabel(AuthType::subtitle(), SystemColors::secondary(), QStringLiteral("authSubtitle"));
    layout->addWidget(subtitle_);
    return header;
}

// Creates the card with all rows of all modes at once. Changing mode only shows and hides them, so
// the inputs keep their widgets and connections throughout.
QWidget* AuthView::form() {
    auto* card = new AuthCard;
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(cardSpacing);

    email_ = new AuthField(QStringLiteral("envelope"), screenText("邮箱"), AuthField::Kind::plain,
                           QStringLiteral("authEmail"));
    layout->addWidget(email_);
    codeRow_ = new QWidget;
    auto* codeLayout = new QHBoxLayout(codeRow_);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    codeLayout->setSpacing(10);
    code_ = new AuthField(QStringLiteral("number"), screenText("验证码"), AuthField::Kind::code,
                          QStringLiteral("authCode"));
    codeLayout->addWidget(code_, 1);
    sendCode_ = new SendCodeButton;
    codeLayout->addWidget(sendCode_);
    layout->addWidget(codeRow_);
    // Has no label yet because its wording depends on the mode; showMode() sets the placeholder
    // and the accessible name.
    password_ = new AuthField(QStringLiteral("lock"), QString(), AuthField::Kind::secret,
                              QStringLiteral("authPassword"));
    layout->addWidget(password_);
    for (AuthField* field : {email_, code_, password_}) card->addGlowing(field);

    errorRow_ = messageRow(QStringLiteral("exclamationmark.circle.fill"), errorColour,
                           QStringLiteral("authError"), &error_);
    layout->addWidget(errorRow_);
    noticeRow_ = messageRow(QStringLiteral("checkmark.circle.fill"), PelluxTheme::mint(),
                            QStringLiteral("authNotice"), &notice_);
    layout->addWidget(noticeRow_);

    submit_ = new PrimaryGlowButton(QString());
    submit_->setObjectName(QStringLiteral("authSubmit"));
    submit_->setAutoDefault(false);
    // A child of the button outside any layout, so showBusy() has to position it. The range 0 to 0
    // makes the bar run without a known end.
    spinner_ = new QProgressBar(submit_);
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(72, 6);
    spinner_->hide();
    layout->addWidget(submit_);

    // One row serves all modes, as hidden links take no room. In login mode the outer two stand at
    // the edges; otherwise the way back stands alone between the two stretches, in the middle.
    auto* links = new QHBoxLayout;
    links->setContentsMargins(0, 0, 0, 0);
    forgot_ = new AuthLinkButton(screenText("忘记密码"), false);
    forgot_->setObjectName(QStringLiteral("authForgot"));
    register_ = new AuthLinkButton(screenText("注册新账号"), true);
    register_->setObjectName(QStringLiteral("authSwitchRegister"));
    backToLogin_ = new AuthLinkButton(screenText("返回登录"), false);
    backToLogin_->setObjectName(QStringLiteral("authSwitchLogin"));
    backToLogin_->setSymbol(QStringLiteral("chevron.left"), AuthLinkButton::Symbol::leading,
                            AuthType::link());
    links->addWidget(forgot_);
    links->addStretch(1);
    links->addWidget(backToLogin_);
    links->addStretch(1);
    links->addWidget(register_);
    auto* linkRow = new QWidget;
    linkRow->setMinimumHeight(36);
    linkRow->setLayout(links);
    layout->addWidget(linkRow);

    QLineEdit* email = &email_->input();
    // This is connected before the showBusy() connection for the same signal further down. Slots
    // run in the order of connection, so the submit button is judged by the new address and not by
    // the one before it.
    connect(email, &QLineEdit::textEdited, logic_,
            [this](const QString& text) { logic_->setEmail(text.toStdString()); });
    // textEdited fires for the user's edits only, not for setText(), so what follow() writes does
    // not come back here as input.
    connect(&code_->input(), &QLineEdit::textEdited, logic_, [this](const QString& text) {
        logic_->setCode(text.toStdString());
        showBusy();
    });
    connect(&password_->input(), &QLineEdit::textEdited, logic_, [this](const QString& text) {
        logic_->setPassword(text.toStdString());
        showBusy();
    });
    connect(email, &QLineEdit::textEdited, this, &AuthView::showBusy);
    // The task is tied to the logic and nothing is done at its end: the screen learns of the
    // outcome through the logic's signals. The same holds for submitting below.
    connect(sendCode_, &QPushButton::clicked, logic_,
            [this] { QCoro::connect(logic_->requestCode(), logic_, [] {}); });
    connect(submit_, &QPushButton::clicked, logic_,
            [this] { QCoro::connect(logic_->submit(), logic_, [] {}); });
    // The links only ask for a mode. The widgets change when modeChanged comes back, so a request
    // that brings no such signal leaves the screen as it is.
    connect(forgot_, &QPushButton::clicked, logic_, [this] { logic_->switchTo(AuthLogic::Mode::reset); });
    connect(register_, &QPushButton::clicked, logic_,
            [this] { logic_->switchTo(AuthLogic::Mode::registerAccount); });
    connect(backToLogin_, &QPushButton::clicked, logic_,
            [this] { logic_->switchTo(AuthLogic::Mode::login); });
    return card;
}

// Either part may be missing, the skip link or the line of public pages; without both, the footer
// is an empty block that still closes the column.
QWidget* AuthView::footer() {
    auto* footer = new QWidget;
    auto* layout = new QVBoxLayout(footer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    if (logic_->hasSkip()) {
        auto* skip = new AuthLinkButton(screenText("先使用我自己的节点"), false);
        skip->setObjectName(QStringLiteral("skipAuth"));
        skip->setMinimumHeight(44);
        QFont arrow = AuthType::fine();
        arrow.setWeight(QFont::DemiBold);
        skip->setSymbol(QStringLiteral("arrow.right"), AuthLinkButton::Symbol::trailing, arrow);
        connect(skip, &QPushButton::clicked, logic_, &AuthLogic::skip);
        layout->addWidget(skip, 0, Qt::AlignHCenter);
    }
    // The service's public pages; a build without the service has none to open.
    const auto privacy = ManagedService::endpoint(ManagedService::privacyPath);
    const auto support = ManagedService::endpoint(ManagedService::supportPath);
    // Both addresses are needed: with one of them missing the whole line is left out, so the dot
    // never stands beside a single link.
    if (privacy && support) {
        auto* legal = new QHBoxLayout;
        legal->setSpacing(6);
        legal->addStretch(1);
        // The click handler keeps its own copy of the address, because it runs long after this
        // method and its locals are gone.
        const auto link = [this, legal](const QString& text, const QString& identifier, const QUrl& url) {
            auto* button = new AuthLinkButton(text, false);
            button->setObjectName(identifier);
            button->setFont(AuthType::fine());
            connect(button, &QPushButton::clicked, this, [url] { QDesktopServices::openUrl(url); });
            legal->addWidget(button);
        };
        link(screenText("隐私政策"), QStringLiteral("authPrivacy"), *privacy);
        QLabel* dot = plainLabel(AuthType::fine(), SystemColors::secondary());
        dot->setText(QStringLiteral("·"));
        dot->setWordWrap(false);
        dot->setAccessibleName(QString());
        legal->addWidget(dot);
        link(screenText("支持"), QStringLiteral("authSupport"), *support);
        legal->addStretch(1);
        layout->addLayout(legal);
    }
    return footer;
}

// Runs for a new subtitle as well as for a new mode, so it must be harmless to repeat within the
// same mode.
void AuthView::showMode() {
    title_->setText(qt(logic_->title()));
    subtitle_->setText(qt(logic_->subtitle()));
    const bool login = logic_->mode() == AuthLogic::Mode::login;
    // A link that hides while it has the focus hands it to the link taking its place, not on
    // to the next control ("先使用我自己的节点", which one Space would then press).
    const QWidget* focused = window()->focusWidget();
    // Noted before the visibility changes below, because hiding the focused link moves the focus
    // at once.
    const bool linkFocused = focused == forgot_ || focused == register_ || focused == backToLogin_;
    codeRow_->setVisible(!login);
    backToLogin_->setVisible(!login);
    register_->setVisible(login);
    forgot_->setVisible(login);
    // The link that receives the focus has been made visible by now. Login mode gives it to the
    // register link, the other modes to the way back.
    if (linkFocused) (login ? register_ : backToLogin_)->setFocus(Qt::OtherFocusReason);
    password_->input().setPlaceholderText(qt(logic_->passwordPlaceholder()));
    password_->input().setAccessibleName(qt(logic_->passwordPlaceholder()));
    showFields();
    showBusy();
    keepBlocksInPlace();
}

void AuthView::showMessages() {
    showLine(errorRow_, error_, logic_->error());
    showLine(noticeRow_, notice_, logic_->notice());
    keepBlocksInPlace();
}

void AuthView::keepBlocksInPlace() {
    // The blocks are centred with the room that rows shown in the card take (the code row of a
    // mode that sends codes, the message lines) added above them as well: such a row grows the
    // card downwards, and the header and the card's top stay where they stood.
    const int width = password_->width();
    int room = 0;
    for (QWidget* row : {codeRow_, errorRow_, noticeRow_}) {
        // isHidden() is asked rather than isVisible(), which would be false for all rows until the
        // window itself is on screen.
        if (row->isHidden()) continue;
        room +=
            (row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height()) + cardSpacing;
    }
    if (room == appearedRowsRoom_->sizeHint().height()) return;
    appearedRowsRoom_->changeSize(0, room, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // A spacer that changes size does not tell its layout, so without this the old positions would
    // stay.
    blocks_->invalidate();
}

// Also called after each edit, since whether the form can be submitted depends on what is typed.
// While busy the visible label makes way for the spinner, but the accessible name keeps it for
// screen readers.
void AuthView::showBusy() {
    const bool busy = logic_->busy();
    submit_->setText(busy ? QString() : qt(logic_->primaryLabel()));
    submit_->setAccessibleName(qt(logic_->primaryLabel()));
    submit_->setEnabled(!busy && logic_->canSubmit());
    spinner_->setVisible(busy);
    // Centred when the work begins, as the button has no final size when the form is built: in a
    // button 400 wide the spinner starts at (400 - 72) / 2 = 164.
    if (busy)
        spinner_->move((submit_->width() - spinner_->width()) / 2,
                       (submit_->height() - spinner_->height()) / 2);
    showCooldown();
}

// Passes on whether seconds remain along with the label, while enabling is left to the logic's own
// answer, which may be no for reasons other than the cooldown.
void AuthView::showCooldown() {
    const int seconds = logic_->remainingSeconds();
    sendCode_->setLabel(qt(logic_->sendCodeLabel()), seconds > 0);
    sendCode_->setEnabled(logic_->canRequestCode());
}

void AuthView::showFocus() {
    const auto& focus = logic_->focus();
    if (!focus) {
        // Asks for the focus within this view only, so a field elsewhere in the window is left
        // alone.
        if (QWidget* focused = focusWidget()) focused->clearFocus();
        return;
    }
    AuthField* field = *focus == AuthLogic::Field::email  ? email_
                       : *focus == AuthLogic::Field::code ? code_
                                                          : password_;
    field->input().setFocus(Qt::OtherFocusReason);
}

// Brings over values the logic changed by itself. After ordinary typing the texts already match
// and nothing is written.
void AuthView::showFields() {
    follow(email_->input(), logic_->email());
    follow(code_->input(), logic_->code());
    follow(password_->input(), logic_->password());
}

}  // namespace tavorin

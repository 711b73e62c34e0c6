/*
 * Builds the import dialog and joins it to its ImportLogic, which holds the state. Edits and
 * button presses go down as calls; the answers come back as signals, on which refresh() draws the
 * notes, the error and the import button anew, and askAboutSubscription() and
 * openSubscriptionSheet() open the follow-up windows. A recognised address passes from the
 * question to the subscription sheet, and that sheet's closing ends this dialog too. The choosers,
 * the question and the sheet are opened without blocking and delete themselves on closing.
 */
#include "Shell/Import/ImportView.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "Kit/FormActionButton.h"
#include "Kit/FormMessage.h"
#include "Kit/GlassForm.h"
#include "Kit/GlassTextArea.h"
#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Kit/ScreenText.h"
#include "Kit/SectionNote.h"
#include "Kit/SheetBar.h"
#include "Kit/SheetFrame.h"
#include "Kit/SheetReturn.h"
#include "Kit/Symbols.h"
#include "Shell/Import/FileChooser.h"
#include "Shell/Import/ImportLogic.h"
#include "Shell/Import/SubscriptionImportView.h"

namespace tavorin {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

QPushButton* sourceButton(const QString& text, const QString& symbol, const QString& identifier) {
    QPushButton* button = makeFormActionButton(text, identifier);
    button->setIcon(Symbols::icon(symbol, PelluxTheme::accent()));
    return button;
}

// The local path of a chosen file; empty when the chooser gave no usable local file.
std::filesystem::path localPath(const QString& chosen) {
    if (chosen.isEmpty()) return {};
    // An absolute path and a file URL both yield the path, so /tmp/list.txt comes out as itself. A
    // bare notes.txt is taken for a web address, falls back to the chosen text and is refused
    // below for lacking the leading slash.
    const QUrl url = QUrl::fromUserInput(chosen);
    const QString path = url.isLocalFile() ? url.toLocalFile() : chosen;
    if (!path.startsWith(QLatin1Char('/'))) return {};
    return std::filesystem::path(path.toStdString());
}

}  // namespace

ImportView::ImportView(AppModel& model, ClientFeatures& features, QWidget* parent)
    : QDialog(parent), model_(model), features_(features), logic_(new ImportLogic(model, features, this)) {
    const SheetFrame frame = frameSheet(*this, QStringLiteral("importNodes"), screenText("添加节点"));
    QPushButton* cancel = frame.bar->addCancellation(screenText("取消"), QStringLiteral("cancelImport"));
    save_ = frame.bar->addConfirmation(screenText("导入"), QStringLiteral("saveNode"));
    pressPrimaryOnReturn(*this, save_);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // handle() takes its text by value, so clearing the input after an import does not pull it
    // away.
    connect(save_, &QPushButton::clicked, this, [this] { logic_->handle(logic_->input()); });

    auto* form = new GlassForm;
    input_ = makeGlassTextArea(QStringLiteral("nodeURL"), screenText("节点链接"));
    input_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    input_->setMinimumHeight(160);
    form->addSection(screenText("节点链接"))->addRow(input_);
    connect(input_, &QPlainTextEdit::textChanged, this,
            [this] { logic_->setInput(input_->toPlainText().toStdString()); });

    // The file note is the footer of the sources section; the form made it, and its text
    // follows the subscription feature.
    const QString note = qt(logic_->fileNote());
    GlassFormSection* sources = form->addSection(QString(), note);
    // The footer is recognised by its text, so the search uses the very string given to
    // addSection() just above; refresh() allows for no match.
    for (SectionNote* candidate : form->findChildren<SectionNote*>()) {
        if (candidate->text() == note) fileNote_ = candidate;
    }
    QPushButton* picture = sourceButton(screenText("从图片识别二维码"), QStringLiteral("photo"),
                                        QStringLiteral("importPicture"));
    QPushButton* file =
        sourceButton(screenText("从文件导入"), QStringLiteral("doc"), QStringLiteral("importFile"));
    sources->addRow(picture);
    sources->addRow(file);
    connect(picture, &QPushButton::clicked, this, &ImportView::choosePicture);
    connect(file, &QPushButton::clicked, this, &ImportView::chooseFile);

    linkHint_ = new SectionNote(QString());
    form->addSection()->addRow(linkHint_);

    error_ = new QLabel;
    error_->setObjectName(QStringLiteral("importError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    errorSection_ = form->addSection();
    static_cast<GlassFormSection*>(errorSection_)->addRow(error_);
    frame.layout->addWidget(form, 1);

    connect(logic_, &ImportLogic::inputChanged, this, [this] {
        // Setting the text resets the cursor and the undo history, so the editor is left alone
        // when it was the source of the change. It is rewritten when the logic changed the input
        // itself, as after an import; the textChanged that follows brings back an equal value and
        // stops in setInput().
        if (input_->toPlainText().toStdString() != logic_->input()) input_->setPlainText(qt(logic_->input()));
        refresh();
    });
    connect(logic_, &ImportLogic::errorChanged, this, &ImportView::refresh);
    connect(logic_, &ImportLogic::textsChanged, this, &ImportView::refresh);
    connect(logic_, &ImportLogic::pendingSubscriptionChanged, this, &ImportView::askAboutSubscription);
    connect(logic_, &ImportLogic::addingSubscriptionChanged, this, &ImportView::openSubscriptionSheet);
    connect(logic_, &ImportLogic::dismissRequested, this, &QDialog::accept);
    // Fills in the link hint and the state of the import button, which no signal has set yet.
    refresh();
}

ImportView::~ImportView() = default;

void ImportView::refresh() {
    if (fileNote_) fileNote_->setText(qt(logic_->fileNote()));
    linkHint_->setText(qt(logic_->linkHint()));
    showFormMessage(*error_, logic_->error(), FormMessageTone::error, errorSection_);
    save_->setEnabled(logic_->canImport());
}

QString ImportView::pictureFilter() {
    QStringList patterns;
    // Lower-casing turns JPG and jpg into the same pattern, hence the removal of duplicates below.
    // With png and jpg the result ends in (*.png *.jpg), the form in which QFileDialog reads
    // patterns separated by spaces.
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format).toLower();
    patterns.removeDuplicates();
    return screenText("图片") + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
}

QFileDialog* ImportView::makeFileChooser(QWidget* parent) {
    return FileChooser::make(
        parent, screenText("从文件导入"), QStringLiteral("fileChooser"),
        {screenText("文本或 YAML 文件") + QStringLiteral(" (*.txt *.yaml *.yml *.conf *.list)"),
         screenText("所有文件") + QStringLiteral(" (*)")});
}

QFileDialog* ImportView::makePictureChooser(QWidget* parent) {
    return FileChooser::make(parent, screenText("从图片识别二维码"), QStringLiteral("pictureChooser"),
                             {pictureFilter(), screenText("所有文件") + QStringLiteral(" (*)")});
}

void ImportView::chooseFile() {
    openChooser(makeFileChooser(this),
                [this](const std::filesystem::path& path) { logic_->importFile(path); });
}

void ImportView::choosePicture() {
    openChooser(makePictureChooser(this),
                [this](const std::filesystem::path& path) { logic_->importPicture(path); });
}

// The accepted path goes to road, which is moved into the handler because open() returns at once
// and the choice arrives after this function has ended.
void ImportView::openChooser(QFileDialog* chooser, std::function<void(const std::filesystem::path&)> road) {
    dialogOfWindow(*chooser);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    // Cancelling the chooser changes nothing; a choice that is no local file cannot be opened.
    connect(chooser, &QFileDialog::fileSelected, this, [this, road = std::move(road)](const QString& chosen) {
        const std::filesystem::path path = localPath(chosen);
        if (path.empty()) {
            logic_->fileChoiceFailed();
            return;
        }
        road(path);
    });
    chooser->open();
}

void ImportView::askAboutSubscription() {
    // The signal also comes when the address is cleared, which asks nothing, and a question still
    // open is not doubled.
    if (!logic_->pendingSubscription() || question_) return;
    auto* question = new QMessageBox(this);
    question->setObjectName(QStringLiteral("subscriptionQuestion"));
    dialogOfWindow(*question);
    question->setWindowModality(Qt::WindowModal);
    question->setTextFormat(Qt::PlainText);
    question->setText(screenText("识别到订阅地址"));
    question->setInformativeText(qt(logic_->pendingHost()));
    QPushButton* add = question->addButton(screenText("添加为订阅"), QMessageBox::AcceptRole);
    add->setObjectName(QStringLiteral("addAsSubscription"));
    QPushButton* cancel = question->addButton(screenText("取消"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelSubscriptionQuestion"));
    question->setAttribute(Qt::WA_DeleteOnClose);
    // finished comes for either button and for closing the window. addPendingSubscription() must
    // run first: it copies the address and opens the sheet through its signal, whereas after the
    // clearing it would find nothing and return. Clearing on every path also lets the same address
    // be asked about again.
    connect(question, &QMessageBox::finished, this, [this, question, add] {
        if (question->clickedButton() == add) logic_->addPendingSubscription();
        logic_->clearPendingSubscription();
    });
    question_ = question;
    question->open();
}

void ImportView::openSubscriptionSheet() {
    const auto& address = logic_->addingSubscription();
    // Closing the sheet resets the address and signals again; the missing address ends that call
    // here.
    if (!address || subscriptionSheet_) return;
    auto* sheet = new SubscriptionImportView(model_, features_, *address, this);
    dialogOfWindow(*sheet);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Accepted or cancelled, the sheet ends the import, and the logic answers with
    // dismissRequested.
    connect(sheet, &QDialog::finished, this, [this] { logic_->subscriptionSheetClosed(); });
    subscriptionSheet_ = sheet;
    sheet->open();
}

}  // namespace tavorin

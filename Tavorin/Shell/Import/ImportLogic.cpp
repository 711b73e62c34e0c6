/*
 * Runs an import from its source to its outcome and holds the state the sheet draws. importFile()
 * and importPicture() count the work as begun, read on a worker, and on return hand their text to
 * handle(), where pasted text enters directly. handle() awaits the model and then either clears
 * the input and asks for dismissal, sets an error, or sets a pending address. Each coroutine holds
 * a QPointer and checks it after its wait, before touching a member.
 */
#include "Shell/Import/ImportLogic.h"

#include <exception>
#include <utility>

#include "Kit/ScreenLog.h"
#include "Platform/AppMessages.h"
#include "Platform/WorkerJob.h"
#include "Shell/Import/AddressHost.h"
#include "Shell/Import/ChosenFile.h"
#include "Shell/Import/QRImageDecoder.h"
#include "State/AppError.h"
#include "State/AppModel.h"
#include "State/ClientFeatures.h"
#include "State/SharedStorage.h"
#include "clientcore/support/Unicode.h"

namespace tavorin {

namespace {

std::string unreadableFileText() { return localized("无法读取文件，或文件超过 2 MB。"); }
std::string noCodeText() { return localized("图片中没有识别到二维码。"); }

}  // namespace

ImportLogic::ImportLogic(AppModel& model, ClientFeatures& features, QObject* parent)
    : QObject(parent), model_(model), features_(features) {
    connect(&features_, &ClientFeatures::subscriptionsChanged, this, &ImportLogic::textsChanged);
}

void ImportLogic::setInput(std::string input) {
    // Ends the echo between sheet and logic: the editor reports the text it has just been given,
    // and the equal value stops here.
    if (input_ == input) return;
    input_ = std::move(input);
    Q_EMIT inputChanged();
    // A refusal spoke of the text it refused: a changed text, even one pasted over the whole,
    // is not that text.
    setError(std::nullopt);
}

void ImportLogic::setError(std::optional<std::string> error) {
    if (error_ == error) return;
    error_ = std::move(error);
    Q_EMIT errorChanged();
}

void ImportLogic::setPendingSubscription(std::optional<std::string> address) {
    // An address equal to the pending one gives no signal and so no second question; once cleared,
    // the same address is announced again.
    if (pendingSubscription_ == address) return;
    pendingSubscription_ = std::move(address);
    Q_EMIT pendingSubscriptionChanged();
}

bool ImportLogic::canImport() const { return !clientcore::unicode::trimmed(input_).empty(); }

std::string ImportLogic::fileNote() const {
    return features_.subscriptions() ? localized("文件可以是逐行链接、Base64 订阅内容或 Clash YAML。")
                                     : localized("文件可以是逐行链接、Base64 内容或 Clash YAML。");
}

std::string ImportLogic::linkHint() const {
    return features_.subscriptions()
               ? localized(
                     "支持 ss://、trojan://、socks5://、vless:// 和 vmess://，可一次粘贴多行。粘贴 HTTPS "
                     "地址会作为订阅添加。重复导入会创建独立节点。导入链接含有密码，请勿分享。")
               : localized(
                     "支持 ss://、trojan://、socks5://、vless:// 和 "
                     "vmess://，可一次粘贴多行。重复导入会创建独立节点。"
                     "导入链接含有密码，请勿分享。");
}

std::string ImportLogic::pendingHost() const {
    return pendingSubscription_ ? addressHost(*pendingSubscription_) : std::string();
}

QCoro::Task<void> ImportLogic::handle(std::string text) {
    const QPointer<ImportLogic> self(this);
    setError(std::nullopt);
    beginWork();
    AppModel::ImportOutcome outcome;
    // Both results wait in locals, since the object may have gone during the await; members are
    // touched only after the check of self.
    std::optional<std::string> failure;
    try {
        outcome = co_await model_.importText(std::move(text));
    } catch (const CancellationError&) {
        co_return;  // the window and its model are gone
    } catch (const std::exception& error) {
        failure = describe(error, StorageError(StorageError::Case::unavailable));
    }
    if (!self) co_return;
    endWork();
    if (failure) {
        setError(std::move(failure));
        co_return;
    }
    if (outcome.kind == AppModel::ImportOutcome::Kind::imported) {
        setInput({});
        Q_EMIT dismissRequested();
    } else if (features_.subscriptions()) {
        setPendingSubscription(std::move(outcome.url));
    } else {
        setError(localized("暂不支持添加订阅地址，请导入节点链接。"));
    }
}

void ImportLogic::fileChoiceFailed() { setError(localized("无法打开文件。")); }

void ImportLogic::beginWork() {
    // Counts overlapping work and signals only the steps 0 to 1 and 1 to 0. A file that reads well
    // goes 0, 1, 0, 1, 0, because the reading ends before handle() begins its own spell; two
    // overlapping jobs go 0, 1, 2, 1, 0 and signal twice.
    if (working_++ == 0) Q_EMIT workingChanged();
}

void ImportLogic::endWork() {
    if (--working_ == 0) Q_EMIT workingChanged();
}

void ImportLogic::importFile(const std::filesystem::path& path) {
    beginWork();
    readFile(QPointer<ImportLogic>(this), path);
}

// Static, with the object as a QPointer and the path by value: both live in the coroutine's frame,
// while the caller's reference may be gone after the first suspension.
QCoro::Task<void> ImportLogic::readFile(QPointer<ImportLogic> self, std::filesystem::path path) {
    // Named: a capturing lambda (CONTRIBUTING.md, rule 3).
    auto read = [path = std::move(path)] { return readChosenFile(path, maxFileBytes); };
    const std::optional<QByteArray> bytes =
        co_await startOnWorker({screenLog, "reading the chosen file"}, std::move(read));
    if (!self) co_return;
    // Comes before the checks, so that a refused file balances the beginWork() of importFile() as
    // well.
    self->endWork();
    const std::string_view text =
        bytes ? std::string_view(bytes->constData(), bytes->size()) : std::string_view();
    // Bytes that are not UTF-8 get the same message as a file that could not be read.
    if (!bytes || !clientcore::unicode::isValidUTF8(text)) {
        self->setError(unreadableFileText());
        co_return;
    }
    co_await self->handle(std::string(text));
}

void ImportLogic::importPicture(const std::filesystem::path& path) {
    beginWork();
    readPicture(QPointer<ImportLogic>(this), path);
}

QCoro::Task<void> ImportLogic::readPicture(QPointer<ImportLogic> self, std::filesystem::path path) {
    // An unreadable or oversized file comes back as nothing, so it shows noCodeText() just like a
    // picture that yields no message.
    auto decode = [path = std::move(path)]() -> std::optional<std::string> {
        const std::optional<QByteArray> bytes = readChosenFile(path, maxPictureBytes);
        if (!bytes) return std::nullopt;
        return QRImageDecoder::decode(*bytes);
    };
    const std::optional<std::string> message =
        co_await startOnWorker({screenLog, "reading the chosen picture"}, std::move(decode));
    if (!self) co_return;
    self->endWork();
    if (!message) {
        self->setError(noCodeText());
        co_return;
    }
    co_await self->handle(*message);
}

void ImportLogic::addPendingSubscription() {
    // Taken now: the question's dismissal clears the pending address before the sheet reads it.
    if (!pendingSubscription_) return;
    addingSubscription_ = pendingSubscription_;
    Q_EMIT addingSubscriptionChanged();
}

void ImportLogic::clearPendingSubscription() { setPendingSubscription(std::nullopt); }

void ImportLogic::subscriptionSheetClosed() {
    setPendingSubscription(std::nullopt);
    // The signal goes out with no address left, which the view takes as nothing to open.
    if (addingSubscription_) {
        addingSubscription_.reset();
        Q_EMIT addingSubscriptionChanged();
    }
    Q_EMIT dismissRequested();
}

}  // namespace tavorin

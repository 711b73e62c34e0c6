/*
 * Runs one subscription import from two text fields and reports its progress through change
 * signals. startImport raises the loading and running flags and hands copies of the fields to a
 * static coroutine, which awaits the model, then clears the address and asks for dismissal, or
 * stores an error text. Both flags fall once the model has answered. Setters signal real changes
 * only, so a bound view can write back without looping.
 */
#include "Shell/Import/SubscriptionImportLogic.h"

#include <exception>
#include <utility>

#include "Platform/AppMessages.h"
#include "Shell/Import/AddressHost.h"
#include "State/AppError.h"
#include "State/AppModel.h"
#include "State/ClientFeatures.h"
#include "State/ManagedService.h"
#include "State/SharedStorage.h"
#include "clientcore/support/Unicode.h"

namespace tavorin {

SubscriptionImportLogic::SubscriptionImportLogic(AppModel& model, ClientFeatures& features,
                                                 std::string initialURL, QObject* parent)
    : QObject(parent), model_(model), features_(features), initialURL_(std::move(initialURL)) {
    // The hint is built anew on each addressHint call, so a change of the managed services only
    // has to be passed on.
    connect(&features_, &ClientFeatures::managedServicesChanged, this,
            &SubscriptionImportLogic::addressHintChanged);
}

void SubscriptionImportLogic::setName(std::string name) {
    if (name_ == name) return;
    name_ = std::move(name);
    Q_EMIT nameChanged();
}

void SubscriptionImportLogic::setUrl(std::string url) {
    if (url_ == url) return;
    url_ = std::move(url);
    Q_EMIT urlChanged();
}

void SubscriptionImportLogic::setError(std::optional<std::string> error) {
    if (error_ == error) return;
    error_ = std::move(error);
    Q_EMIT errorChanged();
}

void SubscriptionImportLogic::setLoading(bool loading) {
    if (loading_ == loading) return;
    loading_ = loading;
    Q_EMIT loadingChanged();
}

// Trimming serves this test only: a name of two spaces is refused, while " Home " passes and goes
// to the model with its spaces.
bool SubscriptionImportLogic::canImport() const {
    return !loading_ && !clientcore::unicode::trimmed(name_).empty() && !url_.empty();
}

std::string SubscriptionImportLogic::addressHint() const {
    const auto service = ManagedService::origin();
    if (!features_.managedServices() || !service)
        return localized("请粘贴服务方提供的完整 HTTPS 订阅地址，不要填写后台首页。");
    const std::string example = service->text + "/s/…";
    return localized(
        "请粘贴服务方提供的完整订阅地址（%@），不要填写后台首页。也支持其他供应商的 HTTPS 订阅。", {example});
}

// An address already entered is kept when the form is shown again, and a name typed beforehand
// survives even when the initial address is filled in.
void SubscriptionImportLogic::appear() {
    if (!url_.empty() || initialURL_.empty()) return;
    setUrl(initialURL_);
    if (name_.empty()) setName(addressHost(initialURL_));
}

void SubscriptionImportLogic::startImport() {
    if (loading_) return;
    setLoading(true);
    setError(std::nullopt);
    // Set before the coroutine starts, because it runs at once up to its first suspension; one
    // that finished there would have its reset overwritten.
    importRunning_ = true;
    runImport(QPointer<SubscriptionImportLogic>(this), QPointer<AppModel>(&model_), name_, url_);
}

// Static, with guarded pointers and strings of its own, so the download may outlast the sheet;
// self has to be tested after the await before it is touched.
QCoro::Task<void> SubscriptionImportLogic::runImport(QPointer<SubscriptionImportLogic> self,
                                                     QPointer<AppModel> model, std::string name,
                                                     std::string url) {
    bool succeeded = false;
    std::optional<std::string> failure;
    try {
        if (!model) throw CancellationError();
        co_await model->addSubscription(std::move(name), std::move(url));
        succeeded = true;
    } catch (const CancellationError&) {
        // Never shown.
    } catch (const std::exception& error) {
        failure = describe(error, StorageError(StorageError::Case::unavailable));
    }
    if (!self) co_return;
    // Lowered before dismissal is requested, so the disappear that closing triggers finds no
    // import of its own to cancel.
    self->importRunning_ = false;
    if (succeeded) {
        // The address does not stay in the sheet once it is stored.
        self->setUrl({});
        Q_EMIT self->dismissRequested();
    } else if (failure) {
        self->setError(std::move(failure));
    }
    // A receiver of the signals above may have deleted this object, hence the second test. Loading
    // falls last, so it is still true while dismissRequested is handled.
    if (self) self->setLoading(false);
}

void SubscriptionImportLogic::stopRunningImport() {
    // The model's download belongs to this import while it runs (one download at a time);
    // dropping it ends the import with the cancellation error.
    if (importRunning_) model_.cancelSubscriptionUpdate();
}

void SubscriptionImportLogic::cancel() {
    // Ends this sheet's running import too, and a late result of the download is dropped.
    model_.cancelSubscriptionUpdate();
    Q_EMIT dismissRequested();
}

void SubscriptionImportLogic::disappear() { stopRunningImport(); }

}  // namespace tavorin

#pragma once
// What the sheet "添加订阅" does, without its widgets: a name and an HTTPS address handed to
// the application model's addSubscription, one import at a time, with cancellation. The
// model validates both; the sheet only keeps its fields and the error line.
#include <QObject>
#include <QPointer>
#include <optional>
#include <string>

#include "Platform/Async.h"

namespace tavorin {

class AppModel;
class ClientFeatures;

class SubscriptionImportLogic final : public QObject {
    Q_OBJECT

   public:
    // `initialURL` is the address to start from (empty from the main window).
    SubscriptionImportLogic(AppModel& model, ClientFeatures& features, std::string initialURL,
                            QObject* parent = nullptr);

    const std::string& name() const { return name_; }
    void setName(std::string name);
    const std::string& url() const { return url_; }
    void setUrl(std::string url);
    const std::optional<std::string>& error() const { return error_; }
    bool loading() const { return loading_; }
    const std::string& initialURL() const { return initialURL_; }

    // "导入" is offered while nothing runs, the trimmed name is not empty and the address is
    // not empty (the address is not trimmed for this).
    bool canImport() const;
    // The line above the fields; it names the managed service's address form when that
    // service is on.
    std::string addressHint() const;

    // Each time the form is shown: an empty address takes the initial one, and an empty name
    // the initial address's host.
    void appear();
    // "导入": hands the fields as they stand to the model. Ignored while an import runs.
    void startImport();
    // "取消": stops the running import, drops the model's running download, closes the sheet.
    void cancel();
    // The sheet went away by other means: the running import stops, nothing else.
    void disappear();

   Q_SIGNALS:
    void nameChanged();
    void urlChanged();
    void errorChanged();
    void loadingChanged();
    void addressHintChanged();
    // The sheet is to close (a successful import or "取消").
    void dismissRequested();

   private:
    static QCoro::Task<void> runImport(QPointer<SubscriptionImportLogic> self, QPointer<AppModel> model,
                                       std::string name, std::string url);
    void stopRunningImport();
    void setError(std::optional<std::string> error);
    void setLoading(bool loading);

    AppModel& model_;
    ClientFeatures& features_;
    std::string initialURL_;
    std::string name_;
    std::string url_;
    std::optional<std::string> error_;
    bool loading_ = false;
    // The model runs one subscription download at a time, so while this sheet's import runs
    // the model's running download is that import's own.
    bool importRunning_ = false;
};

}  // namespace tavorin

#pragma once
// What the sheet "添加节点" does, without its widgets: pasted text, a text file and a QR code
// in a picture all reach the application model through handle(); an HTTPS address the model
// hands back is offered as a subscription and, when the user agrees, the subscription sheet
// takes it over. Files are read off the main thread.
#include <QObject>
#include <QPointer>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Async.h"

namespace tavorin {

class AppModel;
class ClientFeatures;

class ImportLogic final : public QObject {
    Q_OBJECT

   public:
    // A text file holds at most this much; one byte more is refused unread.
    static constexpr std::size_t maxFileBytes = 2'097'152;
    // A picture file holds at most this much (photos of a screen run to a few megabytes).
    static constexpr std::size_t maxPictureBytes = 64 * 1024 * 1024;

    ImportLogic(AppModel& model, ClientFeatures& features, QObject* parent = nullptr);

    const std::string& input() const { return input_; }
    void setInput(std::string input);
    const std::optional<std::string>& error() const { return error_; }
    // A recognised subscription address waiting for the user's decision.
    const std::optional<std::string>& pendingSubscription() const { return pendingSubscription_; }
    // The address the subscription sheet was opened with, present while that sheet is shown.
    const std::optional<std::string>& addingSubscription() const { return addingSubscription_; }
    // A file or picture is being read, or an import is being saved.
    bool working() const { return working_ > 0; }

    // "导入" is offered while the trimmed input is not empty.
    bool canImport() const;
    // The note under the file button and the hint under the editor; they mention
    // subscriptions only while that feature is on.
    std::string fileNote() const;
    std::string linkHint() const;
    // The host of the pending address: the message of the subscription question.
    std::string pendingHost() const;

    // The one road into the model for all three sources; the sheet closes once the nodes
    // are saved.
    QCoro::Task<void> handle(std::string text);
    // The chosen text file: read off the main thread, then handled.
    void importFile(const std::filesystem::path& path);
    // The file chooser could not give a file.
    void fileChoiceFailed();
    // The chosen picture: read and searched for a QR code off the main thread, then handled.
    void importPicture(const std::filesystem::path& path);

    // "添加为订阅": the subscription sheet opens with the pending address.
    void addPendingSubscription();
    // The subscription question went away ("取消" or closed).
    void clearPendingSubscription();
    // The subscription sheet closed, with or without a new subscription: this sheet closes too.
    void subscriptionSheetClosed();

   Q_SIGNALS:
    void inputChanged();
    void errorChanged();
    void pendingSubscriptionChanged();
    void addingSubscriptionChanged();
    void workingChanged();
    void textsChanged();
    void dismissRequested();

   private:
    static QCoro::Task<void> readFile(QPointer<ImportLogic> self, std::filesystem::path path);
    static QCoro::Task<void> readPicture(QPointer<ImportLogic> self, std::filesystem::path path);
    void setError(std::optional<std::string> error);
    void setPendingSubscription(std::optional<std::string> address);
    void beginWork();
    void endWork();

    AppModel& model_;
    ClientFeatures& features_;
    std::string input_;
    std::optional<std::string> error_;
    std::optional<std::string> pendingSubscription_;
    std::optional<std::string> addingSubscription_;
    int working_ = 0;
};

}  // namespace tavorin

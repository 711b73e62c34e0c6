#include "State/Credentials.h"

#include <sys/file.h>

#include <QThread>
#include <condition_variable>
#include <deque>
#include <future>
#include <utility>

#include "Platform/ErrorText.h"
#include "Platform/LaunchArguments.h"
#include "Records/TunnelSecrets.h"
#include "State/LockFile.h"
#include "State/SharedStorage.h"
#include "State/StateLog.h"
#include "clientcore/ConfigBuilder.h"
#include "clientcore/ProfileStore.h"
#include "clientcore/support/Unicode.h"

namespace tavorin {

namespace fs = std::filesystem;
namespace vault = clientcore::vault;
using SharedStorage::SecretKind;

namespace {

constexpr std::string_view lockFileName = "profiles.lock";
constexpr std::string_view turnFileName = "profiles.lock.turn";

std::mutex writerMutex;
CredentialVault::Writer chosenWriter;

[[noreturn]] void failKeychain() { throw StorageError(StorageError::Case::keychain); }

}  // namespace

// The owner's own thread: jobs run one at a time, in the order they were given.
class Credentials::Thread {
   public:
    Thread() : thread_(QThread::create([this] { run(); })) {
        thread_->setObjectName(QStringLiteral("credentials"));
        thread_->start();
    }
    ~Thread() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_->wait();
    }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs `job` on the thread and waits for its result or failure; on the thread itself, at
    // once.
    template <typename Job>
    std::invoke_result_t<Job&> call(Job job) {
        if (QThread::currentThread() == thread_.get()) return job();
        std::packaged_task<std::invoke_result_t<Job&>()> task(std::move(job));
        auto result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }
    // Runs `job` later on the thread; its failure is logged there.
    void post(std::function<void()> job) {
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

   private:
    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            try {
                job();
            } catch (...) {
                qCWarning(stateLog, "a job of the credentials' thread failed: %s",
                          currentErrorLogText().c_str());
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::unique_ptr<QThread> thread_;
};

// Published entries, held as they are while it lives (CredentialVault::holdEntries).
struct Credentials::Reading {
    std::shared_ptr<const vault::Entries> entries;
    std::shared_lock<std::shared_mutex> held;
};

struct Credentials::Published {
    std::shared_ptr<const vault::Entries> entries;
    std::optional<FileIdentity> identity;  // of the file they came from
};

std::shared_ptr<Credentials> Credentials::openShared() {
    Setup setup;
    setup.keychain = SharedStorage::sharedKeychain();
    {
        const std::lock_guard lock(writerMutex);
        if (chosenWriter) setup.writer = chosenWriter;
    }
    try {
        const std::string_view service = LaunchArguments::current().uiTesting()
                                             ? SharedStorage::uiTestCredentialsService
                                             : SharedStorage::credentialsService;
        setup.place =
            CredentialVault::Place{SharedStorage::directory() / SharedStorage::detail::vaultFileName(service),
                                   SharedStorage::detail::vaultKeyItem(service)};
    } catch (const StorageError& error) {
        qCWarning(stateLog, "the credentials have no shared directory: %s", error.what());
    } catch (const fs::filesystem_error& error) {
        qCWarning(stateLog, "the credentials have no shared directory: %s", error.what());
    }
    return std::make_shared<Credentials>(std::move(setup));
}

void Credentials::setVaultWriter(CredentialVault::Writer writer) {
    const std::lock_guard lock(writerMutex);
    chosenWriter = std::move(writer);
}

Credentials::Credentials(Setup setup)
    : directory_(setup.place ? std::optional(setup.place->file.parent_path()) : std::nullopt),
      vaultFile_(setup.place ? std::optional(setup.place->file) : std::nullopt),
      vault_(setup.place ? std::make_unique<CredentialVault>(
                               std::move(*setup.place), std::move(setup.keychain), std::move(setup.writer))
                         : nullptr),
      thread_(std::make_unique<Thread>()) {
    if (!vault_) return;
    // The first screens ask for a secret or two at once: the vault is opened before they do.
    thread_->post([this] {
        try {
            republish();
        } catch (const StorageError& error) {
            qCWarning(stateLog, "opening the credentials vault failed: %s", error.what());
            // The settle after the profile's load says it: the user hears of it once.
            if (error.errorCase() == StorageError::Case::keptAside) keptAsideAtOpen_ = error;
        }
        moveEarlierItemsLater();
    });
}

// On the owner's thread: whether a page of earlier items moved in; false once none is left
// or the keychain or the disk stopped it.
bool Credentials::moveEarlierPage() const {
    const CredentialVault::EarlierStep step = vault_->moveEarlierItems();
    if (step == CredentialVault::EarlierStep::finished) earlierItemsMoved_ = true;
    return step == CredentialVault::EarlierStep::moved;
}

// A page at a time, each its own job, so that the owner's reads and writes go on between
// pages; a stop (the keychain or the disk) leaves the rest for a read that misses a secret.
void Credentials::moveEarlierItemsLater() const {
    thread_->post([this] {
        if (!moveEarlierPage()) return;
        republish();
        moveEarlierItemsLater();
    });
}

bool Credentials::withEarlierItems() const {
    if (earlierItemsMoved_) return false;
    return thread_->call([this] {
        bool moved = false;
        while (moveEarlierPage()) moved = true;
        if (moved) republish();
        return moved;
    });
}

Credentials::~Credentials() = default;

std::shared_ptr<const vault::Entries> Credentials::republish() const {
    // Examined before the read: a file replaced meanwhile is read again at the next look.
    std::optional<FileIdentity> identity = identify(*vaultFile_);
    std::shared_ptr<const vault::Entries> entries = vault_->entries();
    auto published = std::make_shared<const Published>(Published{entries, std::move(identity)});
    std::shared_ptr<const Published> replaced;
    {
        const std::lock_guard lock(publishedMutex_);
        replaced = std::exchange(published_, std::move(published));
    }
    return entries;
}

Credentials::Reading Credentials::current() const {
    if (!vault_) failKeychain();
    std::shared_ptr<const Published> published;
    {
        const std::lock_guard lock(publishedMutex_);
        published = published_;
    }
    // While a write of this owner is under way its contents are what the model's profile
    // belongs to: the write publishes its own once it lands.
    std::shared_ptr<const vault::Entries> entries;
    if (published && (writing_ || (published->identity && identify(*vaultFile_) == published->identity)))
        entries = published->entries;
    else
        entries = thread_->call([this] { return republish(); });
    return {std::move(entries), vault_->holdEntries()};
}

std::optional<std::string> Credentials::textOf(const vault::Entries& entries, const clientcore::Uuid& id,
                                               SecretKind kind) {
    const auto found = entries.find(SharedStorage::detail::entryName(id, kind));
    if (found == entries.end() || !clientcore::unicode::isValidUTF8(found->second)) return std::nullopt;
    return found->second;
}

// Each reading is let go before the owner's thread is waited for: its writes wait for them.
std::optional<std::string> Credentials::lookUp(const clientcore::Uuid& id, SecretKind kind) const {
    std::optional<std::string> text = textOf(*current().entries, id, kind);
    if (!text && withEarlierItems()) text = textOf(*current().entries, id, kind);
    return text;
}

std::string Credentials::secret(const clientcore::Uuid& id) const {
    std::optional<std::string> text = lookUp(id, SecretKind::secret);
    if (!text) failKeychain();
    return std::move(*text);
}

std::optional<std::string> Credentials::pluginSecret(const clientcore::Uuid& id) const {
    try {
        return lookUp(id, SecretKind::pluginSecret);
    } catch (const StorageError&) {
        return std::nullopt;
    }
}

std::vector<Credentials::NodeSecrets> Credentials::nodeSecrets(std::span<const clientcore::Uuid> ids) const {
    // Both secrets of every identifier; nothing when one has no secret.
    const auto read = [ids](const vault::Entries& entries) -> std::optional<std::vector<NodeSecrets>> {
        std::vector<NodeSecrets> secrets;
        secrets.reserve(ids.size());
        for (const clientcore::Uuid& id : ids) {
            std::optional<std::string> secret = textOf(entries, id, SecretKind::secret);
            if (!secret) return std::nullopt;
            secrets.push_back({std::move(*secret), textOf(entries, id, SecretKind::pluginSecret)});
        }
        return secrets;
    };
    std::optional<std::vector<NodeSecrets>> secrets = read(*current().entries);
    // Perhaps an earlier item not moved in yet; as lookUp().
    if (!secrets && withEarlierItems()) secrets = read(*current().entries);
    if (!secrets) failKeychain();
    return std::move(*secrets);
}

std::string Credentials::startOption(const clientcore::ProfileSnapshot& profile) const {
    const std::vector<clientcore::Uuid> ids = clientcore::ConfigBuilder::requiredNodeIDs(profile);
    std::vector<NodeSecrets> stored = nodeSecrets(ids);
    TunnelHandoff::Secrets handoff;
    for (std::size_t index = 0; index < ids.size(); ++index) {
        handoff.secrets.set(ids[index], std::move(stored[index].secret));
        if (stored[index].pluginSecret)
            handoff.pluginSecrets.set(ids[index], std::move(*stored[index].pluginSecret));
    }
    return handoff.encode();
}

Credentials::StoredStart Credentials::readForConnecting(
    const std::function<void(const clientcore::ProfileSnapshot&)>& accept) const {
    if (!directory_) failKeychain();
    const Lock held = lock(LockMode::shared);
    auto profile = std::make_shared<const clientcore::ProfileSnapshot>(
        clientcore::ProfileStore::inDirectory(*directory_).load());
    accept(*profile);
    StoredStart stored{{profile, {}}, nullptr};
    try {
        stored.start.secretsOption = startOption(*profile);
    } catch (...) {
        stored.unreadable = std::current_exception();
    }
    return stored;
}

SharedStorage::CredentialChanges Credentials::apply(const SharedStorage::CredentialChanges& changes) {
    if (!vault_) {
        if (changes.empty()) return {};
        failKeychain();
    }
    return thread_->call([this, &changes] {
        writing_ = true;
        struct Written {
            std::atomic<bool>& flag;
            ~Written() { flag = false; }
        } written{writing_};
        // No changes write only to end a journal: published again only when the file changed.
        const std::optional<FileIdentity> before = changes.empty() ? identify(*vaultFile_) : std::nullopt;
        SharedStorage::CredentialChanges undo = vault_->apply(changes);
        if (!changes.empty() || !before || identify(*vaultFile_) != before) republish();
        return undo;
    });
}

void Credentials::settle(const clientcore::ProfileSnapshot& profile) const {
    if (!vault_) failKeychain();
    thread_->call([this, &profile] {
        vault_->settle(profile);
        republish();
        if (std::optional<StorageError> found = std::exchange(keptAsideAtOpen_, std::nullopt)) throw *found;
    });
}

void Credentials::saveSecret(std::string_view text, const clientcore::Uuid& id, SecretKind kind) {
    SharedStorage::CredentialChanges change;
    change.save(text, id, kind);
    apply(change);
}

void Credentials::deleteSecrets(const clientcore::Uuid& id) {
    SharedStorage::CredentialChanges change;
    change.erase(id);
    try {
        apply(change);
    } catch (const StorageError&) {
        qCWarning(stateLog, "deleting the credentials of an identifier failed; they stay in the vault");
    }
}

// Each taker passes the turn first, holding it only until it has the lock: a change that
// waits for readers keeps new ones out meanwhile. A flock alone lets readers that follow one
// another without a gap (`tavorin connect` in a loop) keep a change out for as long as they
// go on.
Credentials::Lock Credentials::lock(LockMode mode) const {
    if (!directory_) throw StorageError(StorageError::Case::unavailable);
    std::error_code error;
    const std::unique_ptr<clientcore::UniqueFd> turn =
        takeLockFile(*directory_ / std::string(turnFileName), LOCK_EX, error);
    std::unique_ptr<clientcore::UniqueFd> file =
        turn ? takeLockFile(*directory_ / std::string(lockFileName),
                            mode == LockMode::exclusive ? LOCK_EX : LOCK_SH, error)
             : nullptr;
    if (!file) {
        qCWarning(stateLog, "the profile's lock file cannot be taken: %s", error.message().c_str());
        throw StorageError(StorageError::Case::unavailable);
    }
    return Lock(std::move(file));
}

}  // namespace tavorin

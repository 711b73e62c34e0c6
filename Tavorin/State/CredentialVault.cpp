#include "State/CredentialVault.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <stdio.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "State/LockFile.h"
#include "State/SharedStorage.h"
#include "State/StateLog.h"
#include "State/VaultJournal.h"
#include "clientcore/support/AtomicFile.h"

namespace tavorin {
namespace {

namespace fs = std::filesystem;
namespace vault = clientcore::vault;
using SharedStorage::SecretKind;

// Far above any real vault (100,000 nodes take some 10 MB); anything larger is not ours.
constexpr std::size_t vaultReadLimit = 64u << 20;

[[noreturn]] void failKeychain() { throw StorageError(StorageError::Case::keychain); }

// A write's own failure: a full disk says so, anything else is the vault's.
[[noreturn]] void failWrite(const std::error_code& error) {
    if (clientcore::files::isOutOfSpace(error)) throw StorageError(StorageError::Case::outOfSpace);
    failKeychain();
}

// Text that holds a secret, wiped before its memory goes back.
struct WipedText {
    std::string text;
    ~WipedText() { OPENSSL_cleanse(text.data(), text.size()); }
};

std::optional<vault::Key> keyOf(std::string&& text) {
    const WipedText held{std::move(text)};
    return vault::Key::fromText(held.text);
}

// "credentials.vault.damaged-20260301T080509Z", with "-2", "-3"… when taken.
fs::path asideName(const fs::path& file, int attempt) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char stamp[32] = {};
    if (::gmtime_r(&now, &utc) != nullptr) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    std::string name = file.filename().string() + ".damaged-" + stamp;
    if (attempt > 1) name.append(1, '-').append(std::to_string(attempt));
    return file.parent_path() / name;
}

}  // namespace

std::error_code CredentialVault::writeDurably(const fs::path& file, std::string_view sealed) {
    return clientcore::files::writeAtomically(file, sealed, 0600, clientcore::files::Durability::synced);
}

CredentialVault::CredentialVault(Place place, std::shared_ptr<Keychain> keychain, Writer writer)
    : place_(std::move(place)),
      keychain_(std::move(keychain)),
      writer_(std::move(writer)),
      earlier_(keychain_, place_.keyItem.service),
      removal_(keychain_) {}

CredentialVault::FileLock::FileLock(CredentialVault& vault) : vault_(vault) {
    if (vault_.lockDepth_ > 0) {
        ++vault_.lockDepth_;
        return;
    }
    std::error_code error;
    vault_.lockFile_ = takeLockFile(vault_.place_.file.string() + ".lock", LOCK_EX, error);
    if (!vault_.lockFile_) {
        qCWarning(stateLog, "the credentials vault's lock file cannot be taken: %s", error.message().c_str());
        failWrite(error);
    }
    vault_.lockDepth_ = 1;
}

CredentialVault::FileLock::~FileLock() {
    if (--vault_.lockDepth_ == 0) vault_.lockFile_.reset();
}

FileIdentity CredentialVault::identify() const {
    const std::optional<FileIdentity> identity = identifyFile(place_.file);
    if (!identity) {
        qCWarning(stateLog, "the credentials vault cannot be examined: %s", std::strerror(errno));
        failKeychain();
    }
    return *identity;
}

void CredentialVault::refreshForRead() {
    refresh();
    if (!entries_) failKeychain();
}

std::optional<std::string> CredentialVault::entry(const clientcore::Uuid& id, SecretKind kind) const {
    const auto found = entries_->find(SharedStorage::detail::entryName(id, kind));
    if (found == entries_->end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> CredentialVault::read(const clientcore::Uuid& id, SecretKind kind) {
    moveEarlierItems();  // a page per read: the earlier items move in as the vault is used
    for (bool settled = false;; settled = true) {
        {
            const std::lock_guard lock(mutex_);
            refreshForRead();
            std::optional<std::string> found = entry(id, kind);
            if (found || earlier_.finished()) return found;
            // Not in the vault, and perhaps not moved in yet: no answer.
            if (settled) failKeychain();
        }
        settleEarlierItems();
    }
}

std::vector<CredentialVault::BothSecrets> CredentialVault::readBoth(std::span<const clientcore::Uuid> ids) {
    const auto complete = [](const BothSecrets& both) { return both.secret && both.pluginSecret; };
    moveEarlierItems();  // as read()
    for (bool settled = false;; settled = true) {
        {
            const std::lock_guard lock(mutex_);
            refreshForRead();
            std::vector<BothSecrets> secrets;
            secrets.reserve(ids.size());
            for (const clientcore::Uuid& id : ids)
                secrets.push_back({entry(id, SecretKind::secret), entry(id, SecretKind::pluginSecret)});
            if (earlier_.finished() || std::all_of(secrets.begin(), secrets.end(), complete)) return secrets;
            if (settled) failKeychain();  // as read()
        }
        settleEarlierItems();
    }
}

std::shared_ptr<const clientcore::vault::Entries> CredentialVault::entries() {
    const std::lock_guard lock(mutex_);
    refreshForRead();
    return entries_;
}

std::shared_lock<std::shared_mutex> CredentialVault::holdEntries() const {
    return std::shared_lock(changing_);
}

SharedStorage::CredentialChanges CredentialVault::apply(const SharedStorage::CredentialChanges& changes) {
    SharedStorage::CredentialChanges undo;
    if (changes.empty()) {
        endJournal();
        return undo;
    }
    const std::lock_guard lock(mutex_);
    const FileLock fileLock(*this);
    refresh();

    vault::Draft draft(*entries_);
    // Each changed entry's value before this apply: what the undo and the journal keep.
    std::map<std::string, std::optional<std::string>, std::less<>> replaced;
    for (const SharedStorage::CredentialChanges::Change& change : changes.changes()) {
        std::string name = SharedStorage::detail::entryName(change.id, change.kind);
        const std::string* before = draft.find(name);
        if (!replaced.contains(name)) {
            if (before == nullptr)
                undo.erase(change.id, change.kind);
            else
                undo.save(*before, change.id, change.kind);
            replaced.emplace(name, before == nullptr ? std::nullopt : std::optional(*before));
        }
        if (change.text)
            draft.set(name, *change.text);
        else
            draft.erase(name);
    }
    // The journal of the write before ends here: its change is over, saved or undone.
    vaultjournal::end(draft);
    std::map<std::string, SharedStorage::RecordFingerprint, std::less<>> records;
    for (const SharedStorage::CredentialChanges::Change& change : changes.changes()) {
        std::string name = SharedStorage::detail::entryName(change.id, change.kind);
        if (change.record)
            records.insert_or_assign(std::move(name), *change.record);
        else
            records.erase(name);
    }
    for (const auto& [name, record] : records) {
        const std::optional<std::string>& was = replaced.at(name);
        const std::string* now = draft.find(name);
        const bool same = now == nullptr ? !was : was && *was == *now;
        if (!same) draft.set(vaultjournal::nameOf(name), vaultjournal::encode({record, was}));
    }
    if (!unsaved_ && draft.empty()) return undo;
    write(std::move(draft));
    return undo;
}

void CredentialVault::endJournal() {
    const std::lock_guard lock(mutex_);
    // Nothing read yet is nothing journaled by this process: no need to ask the keychain.
    if (!entries_ || !vaultjournal::holdsJournal(*entries_)) return;
    const FileLock fileLock(*this);
    refresh();
    vault::Draft draft(*entries_);
    vaultjournal::end(draft);
    if (!draft.empty()) write(std::move(draft));
}

void CredentialVault::settle(const clientcore::ProfileSnapshot& profile) {
    const std::lock_guard lock(mutex_);
    const FileLock fileLock(*this);
    refresh();
    const vault::Entries& stored = *entries_;
    vault::Draft draft(stored);

    std::unordered_set<clientcore::Uuid> listed;
    listed.reserve(profile.nodes.size() + profile.subscriptions.size());
    for (const clientcore::NodeProfile& node : profile.nodes) listed.insert(node.id);
    for (const clientcore::SubscriptionProfile& subscription : profile.subscriptions)
        listed.insert(subscription.id);

    // The journal apart from the secrets, then the fingerprints of the node records it names
    // only: a profile of 100,000 nodes has a journal of a few.
    std::vector<std::pair<std::string_view, std::string_view>> journal;
    std::unordered_map<clientcore::Uuid, SharedStorage::RecordFingerprint> records;
    for (auto held = vaultjournal::firstEntry(stored); held != stored.end(); ++held) {
        const std::optional<std::string_view> secretName = vaultjournal::secretNameOf(held->first);
        if (!secretName) break;
        if (const auto secret = vaultjournal::secretOf(*secretName))
            records.emplace(secret->first, SharedStorage::RecordFingerprint{});
        journal.emplace_back(*secretName, held->second);
        draft.erase(held->first);
    }
    if (!records.empty()) {
        for (const clientcore::NodeProfile& node : profile.nodes)
            if (const auto found = records.find(node.id); found != records.end())
                found->second = SharedStorage::fingerprintOf(node);
    }
    std::size_t putBack = 0;
    for (const auto& [secretName, bytes] : journal) {
        const auto secret = vaultjournal::secretOf(secretName);
        std::optional<vaultjournal::Entry> entry = vaultjournal::decode(bytes);
        if (!secret || !entry) {
            qCWarning(stateLog, "a journal entry of the credentials vault is not one; dropped");
            continue;
        }
        if (listed.contains(secret->first) && records.at(secret->first) == entry->record) continue;
        ++putBack;
        if (entry->replaced)
            draft.set(secretName, std::move(*entry->replaced));
        else
            draft.erase(secretName);
    }

    // Gathered first: erasing from the draft while going through it would move under the walk.
    std::vector<std::string> unlisted;
    draft.forEach([&](std::string_view name, std::string_view) {
        const auto secret = vaultjournal::secretOf(name);
        if (secret && !listed.contains(secret->first)) unlisted.emplace_back(name);
    });
    for (const std::string& name : unlisted) draft.erase(name);
    const std::size_t swept = unlisted.size();
    if (journal.empty() && swept == 0 && !unsaved_) return;
    if (putBack > 0 || swept > 0)
        qCInfo(stateLog,
               "the credentials vault put back %zu secrets of an unfinished change and swept %zu of "
               "identifiers no longer listed",
               putBack, swept);
    write(std::move(draft));
}

// Reads the file again when it is not the one the contents came from. The caller holds the
// mutex.
void CredentialVault::refresh() {
    FileIdentity now = identify();
    if (entries_ && now == identity_) return;
    entries_.reset();

    vault::Entries loaded;
    std::string asideName;
    if (now.exists) {
        if (std::optional<vault::Entries> opened = openFile(now, asideName)) {
            loaded = std::move(*opened);
        } else if (asideName.empty()) {
            // Another process put a file in place meanwhile: the next attempt reads it.
            failKeychain();
        } else {
            now = identify();
        }
    }
    mergeEarlierItems(loaded);
    // A new map: readers of the one before keep it as it was.
    entries_ = std::make_shared<vault::Entries>(std::move(loaded));
    identity_ = now;
    // Said once, by the operation that found it; what follows is an empty vault.
    if (!asideName.empty()) throw StorageError::keptAside(std::move(asideName));
}

// The file's entries; nothing when it did not open and was kept aside.
std::optional<vault::Entries> CredentialVault::openFile(const FileIdentity& identity,
                                                        std::string& asideName) {
    clientcore::files::ReadResult read = clientcore::files::readNoFollow(place_.file, vaultReadLimit);
    switch (read.status) {
        case clientcore::files::ReadStatus::ok:
            break;
        case clientcore::files::ReadStatus::missing:  // gone since it was examined
            return vault::Entries{};
        case clientcore::files::ReadStatus::tooLarge:
            asideName = keepAside(identity, "is far too large to be a vault file");
            return std::nullopt;
        case clientcore::files::ReadStatus::notRegularFile:
        case clientcore::files::ReadStatus::failed:
            // Not a file this code made or can move: left as it is.
            qCWarning(stateLog, "the credentials vault cannot be read");
            failKeychain();
    }
    // The keychain answered that it holds no key: the file can never open again, and the
    // next write would replace it under a new key.
    if (!key_ && !fetchKey()) {
        asideName = keepAside(identity, "has no key in the keychain");
        return std::nullopt;
    }
    vault::Opened opened = vault::open(read.data, *key_);
    // A key held since the start may have been replaced by another process: asked once more.
    if (opened.status == vault::OpenStatus::doesNotDecrypt) {
        const vault::Key held = *key_;
        if (fetchKey() && !(*key_ == held)) opened = vault::open(read.data, *key_);
    }
    switch (opened.status) {
        case vault::OpenStatus::ok:
            return std::move(opened.entries);
        case vault::OpenStatus::notAVault:
            asideName = keepAside(identity, "is not a vault file");
            return std::nullopt;
        case vault::OpenStatus::doesNotDecrypt:
            asideName = keepAside(identity, "does not open under the key");
            return std::nullopt;
    }
    return std::nullopt;
}

// Asks the keychain for the key item itself. False when there is none; throws when the
// keychain does not answer or the item holds no key.
bool CredentialVault::fetchKey() {
    Keychain::ReadResult read = keychain_->get(place_.keyItem);
    if (read.status == Keychain::Status::notFound) return false;
    if (read.status != Keychain::Status::ok) failKeychain();
    std::optional<vault::Key> key = keyOf(std::move(read.secret));
    if (!key) {
        qCWarning(stateLog, "the credentials vault's key item holds no key");
        failKeychain();
    }
    key_ = std::move(key);
    return true;
}

// Renames the file beside itself, unless another process replaced it meanwhile.
std::string CredentialVault::keepAside(const FileIdentity& identity, std::string_view reason) {
    const FileLock fileLock(*this);
    if (identify() != identity) return {};
    for (int attempt = 1; attempt < 100; ++attempt) {
        const fs::path aside = asideName(place_.file, attempt);
        if (::renameat2(AT_FDCWD, place_.file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            qCWarning(stateLog, "the credentials vault %.*s; kept aside as %s",
                      static_cast<int>(reason.size()), reason.data(), aside.filename().c_str());
            return aside.filename().string();
        }
        if (errno != EEXIST) break;
    }
    qCWarning(stateLog, "the credentials vault %.*s and cannot be kept aside: %s",
              static_cast<int>(reason.size()), reason.data(), std::strerror(errno));
    failKeychain();
}

// The key to seal with: made when the keychain has none. The caller holds the lock file, so
// two processes never make one each.
const vault::Key& CredentialVault::ensureKey() {
    if (key_ || fetchKey()) return *key_;
    vault::Key made = vault::Key::random();
    const WipedText text{made.text()};
    if (keychain_->set(place_.keyItem, text.text) != Keychain::Status::ok) failKeychain();
    key_ = std::move(made);
    return *key_;
}

// Seals the entries as the draft has them and puts them in place; then the entries become
// what the draft has. The caller holds the mutex and the lock file.
void CredentialVault::write(vault::Draft draft) {
    std::string sealed;
    try {
        sealed = vault::seal(draft, ensureKey());
    } catch (const std::runtime_error& refused) {
        qCWarning(stateLog, "sealing the credentials vault failed: %s", refused.what());
        failKeychain();
    }
    if (const std::error_code error = writer_(place_.file, sealed)) {
        qCWarning(stateLog, "writing the credentials vault failed: %s", error.message().c_str());
        failWrite(error);
    }
    commit(std::move(draft));
    identity_ = identify();
    unsaved_ = false;
    earlierWriteFailed_ = false;
    removal_.add(earlier_.written());
}

CredentialVault::EarlierStep CredentialVault::moveEarlierItems() {
    const std::lock_guard moving(earlierMutex_);
    bool fetch = false;
    {
        const std::lock_guard lock(mutex_);
        if (earlier_.finished()) return EarlierStep::finished;
        // A refused write keeps its page in memory; the next apply writes it.
        if (earlierWriteFailed_) return EarlierStep::stopped;
        fetch = !earlier_.waiting();
    }
    // Without the lock: reads and saves go on while the keychain answers.
    std::optional<Keychain::Listing> page;
    if (fetch) page = earlier_.fetchPage();
    if (page && page->status != Keychain::Status::ok) {
        qCWarning(stateLog, "the credential items of the earlier form cannot be listed now");
        return EarlierStep::stopped;
    }
    const std::lock_guard lock(mutex_);
    if (page) earlier_.accept(std::move(*page));
    const FileLock fileLock(*this);
    refresh();  // a file read again takes the page in as it loads
    if (!entries_) failKeychain();
    // In memory before the write: a refused write keeps them there for the next one.
    vault::Draft moved(*entries_);
    if (earlier_.mergeInto(moved)) {
        commit(std::move(moved));
        unsaved_ = true;
    }
    if (!unsaved_) {
        removal_.add(earlier_.written());  // the vault on disk holds them all already
    } else {
        try {
            write(vault::Draft(*entries_));
        } catch (const StorageError&) {
            earlierWriteFailed_ = true;
            qCWarning(stateLog, "moving the credential items of the earlier form into the vault failed");
            return EarlierStep::stopped;
        }
    }
    return earlier_.finished() ? EarlierStep::finished : EarlierStep::moved;
}

void CredentialVault::settleEarlierItems() {
    while (moveEarlierItems() == EarlierStep::moved) {
    }
}

// Adds the waiting earlier secrets the file lacks (the file's own are newer); when the file
// holds them all already, their items can go.
void CredentialVault::mergeEarlierItems(vault::Entries& entries) {
    vault::Draft merged(entries);
    unsaved_ = earlier_.mergeInto(merged);
    std::move(merged).applyTo(entries);
    if (!unsaved_) removal_.add(earlier_.written());
}

// Between reads: those who hold the entries (holdEntries) finish first.
void CredentialVault::commit(vault::Draft draft) {
    const std::unique_lock changing(changing_);
    std::move(draft).applyTo(*entries_);
}

}  // namespace tavorin

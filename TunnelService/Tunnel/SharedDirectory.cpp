/*
 * Reads the profile document and the rule-set files through an already open directory descriptor.
 * Both public methods go through read(), which checks the opened file and bounds its size, but
 * they treat failure differently: loadProfile() turns an unreadable document into an error, while
 * copyRuleSets() skips an unreadable file and carries on.
 */
#include "SharedDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "TunnelError.h"
#include "clientcore/Errors.h"
#include "clientcore/ProfileStore.h"
#include "clientcore/RuleSetFiles.h"
#include "clientcore/support/AtomicFile.h"
#include "clientcore/support/Messages.h"
#include "clientcore/support/UniqueFd.h"

namespace tavorin::tunnel {

SharedDirectory::SharedDirectory(int fd) : fd_(fd) {}

std::optional<std::string> SharedDirectory::read(int directory, const std::string& name,
                                                 std::size_t maxBytes) const {
    // O_NOFOLLOW makes a symlink fail to open, which is reported as an error and not as a missing
    // file. O_NONBLOCK keeps a FIFO put in the file's place from blocking the open until a writer
    // appears.
    const clientcore::UniqueFd file(
        ::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw TunnelError(clientcore::formatMessage("无法读取共享目录中的 %@。", {name}));
    }
    // The file must be the directory owner's own: a hard link to a file of someone else (root's)
    // would otherwise be read with this process's rights.
    struct stat owner {};
    struct stat info {};
    // The checks use the opened descriptor, so renaming another file into place afterwards changes
    // nothing. The owner compared with is that of the shared directory itself, also when
    // `directory` is the folder inside it.
    if (::fstat(fd_.get(), &owner) != 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != owner.st_uid || static_cast<std::size_t>(info.st_size) > maxBytes)
        throw TunnelError(clientcore::formatMessage("无法读取共享目录中的 %@。", {name}));
    std::string data;
    data.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (true) {
        // Keeps at least one byte free, so a count of 0 can only mean the end of the file, even if
        // it grew after fstat. A 100-byte file fills the buffer, which then grows to at most 4296
        // bytes; the next read returns 0 and the size goes back to 100. The cap of maxBytes + 1
        // leaves room for the one byte that proves a file too large.
        if (done == data.size()) data.resize(std::min(maxBytes + 1, data.size() * 2 + 4096));
        const ssize_t count = ::read(file.get(), data.data() + done, data.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw TunnelError(clientcore::formatMessage("无法读取共享目录中的 %@。", {name}));
        if (count == 0) break;
        done += static_cast<std::size_t>(count);
        if (done > maxBytes)
            throw TunnelError(clientcore::formatMessage("无法读取共享目录中的 %@。", {name}));
    }
    data.resize(done);
    return data;
}

clientcore::ProfileSnapshot SharedDirectory::loadProfile() const {
    if (fd_.get() < 0) throw TunnelError("这个 VPN 配置没有共享目录，无法读取节点配置。");
    const std::string name(clientcore::ProfileStore::fileName);
    std::optional<std::string> text;
    try {
        text = read(fd_.get(), name, clientcore::ProfileStore::maxDocumentBytes);
    } catch (const TunnelError&) {
        // Callers see one error for a document that cannot be read, whatever the cause. A missing
        // directory has already been reported above as a TunnelError.
        throw clientcore::ClientCoreError(clientcore::ClientCoreError::Case::invalidSnapshot);
    }
    if (!text) return clientcore::ProfileSnapshot::empty();
    return clientcore::ProfileStore::decode(*text);
}

void SharedDirectory::copyRuleSets(const clientcore::ClientSettings& settings,
                                   const std::filesystem::path& destination) const {
    if (fd_.get() < 0) return;
    // A set, so that rules sharing a file have it copied once.
    std::set<std::string> names;
    for (const clientcore::RouteRule& rule : settings.rules) {
        if (clientcore::RuleSetFiles::needsFile(rule)) names.insert(clientcore::RuleSetFiles::fileName(rule));
    }
    if (names.empty()) return;
    const std::string folder(ruleSetFolder);
    const clientcore::UniqueFd directory(
        ::openat(fd_.get(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A missing folder is no error here; the destination simply receives no files.
    if (directory.get() < 0) return;
    for (const std::string& name : names) {
        std::optional<std::string> data;
        try {
            data = read(directory.get(), name, clientcore::RuleSetFiles::maxBytes);
        } catch (const TunnelError&) {
            continue;
        }
        if (!data) continue;
        // A true result means that the write failed. Unlike an unreadable source, this ends the
        // whole copy, since the fault lies with the private destination.
        if (clientcore::files::writeAtomically(destination / name, *data, 0600))
            throw TunnelError("无法准备规则集文件。");
    }
}

}  // namespace tavorin::tunnel

/*
 * Stores preferences either in a typed in-memory map or in QSettings, behind one interface with a
 * replaceable process-wide instance. In the QSettings store, reads pass through read and the
 * strict parsers, while setters and remove end in wrote. For keys shared between processes both
 * helpers sync with the file around the access; other keys rely on the QSettings cache until it
 * writes on its own or sync is called. sync also recovers from an earlier access error and, if
 * writing still fails, probes the directory for the cause.
 */
#include "Platform/Preferences.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSettings>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>

namespace tavorin {
namespace {

// Guards the pointer below, not the reads and writes made on the object it points to.
std::mutex standardMutex;
std::shared_ptr<Preferences> standardPreferences;

QString qKey(std::string_view key) {
    // The length is passed because a string_view need not end in a zero byte.
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

// A settings file keeps values as text; read them back strictly, so that "24x" is no 24.
std::optional<std::int64_t> parseInteger(const QVariant& value) {
    // A value set in this process can still have its number type, while one loaded from the file
    // is text. A missing key gives an invalid QVariant, which falls to the default branch.
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
            return value.toLongLong();
        case QMetaType::QString:
        case QMetaType::QByteArray: {
            const QByteArray text = value.toByteArray();
            std::int64_t parsed = 0;
            const auto [end, error] =
                std::from_chars(text.constData(), text.constData() + text.size(), parsed);
            // The whole text must be used up: "24x" stops at the x and "" has no digits, so both
            // are absent. "-5" is read, but a leading space or plus sign is not, and a number
            // beyond 64 bits gives an error instead of wrapping.
            if (error != std::errc() || end != text.constData() + text.size() || text.isEmpty())
                return std::nullopt;
            return parsed;
        }
        default:
            return std::nullopt;
    }
}

std::optional<bool> parseBoolean(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray) return std::nullopt;
    // Only these exact lowercase spellings count; "True" and "1" read as absent.
    const QByteArray text = value.toByteArray();
    if (text == "true") return true;
    if (text == "false") return false;
    return std::nullopt;
}

// QSettings tells only that its write failed. The reason (a full disk, a spent quota, no
// permission) is what the same write, of the file's size, gives in the same directory now, to
// a file without a name that goes when closed.
std::error_code reasonOfFailedWrite(const std::filesystem::path& file) {
    constexpr std::uintmax_t leastBytes = 4096;
    std::error_code ignored;
    // If the size cannot be read, file_size returns the largest value and adding 1 wraps it to 0,
    // so the probe writes 4096 bytes. A file of 10000 bytes gives a probe of 10001.
    const std::uintmax_t size = std::max(std::filesystem::file_size(file, ignored) + 1, leastBytes);
    const std::error_code unknown = std::make_error_code(std::errc::io_error);
    const int fd = ::open(file.parent_path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // These two codes mean that unnamed files are not supported here, which says nothing about the
    // failed write, so the general I/O error is returned.
    if (fd < 0)
        return errno == EOPNOTSUPP || errno == EISDIR ? unknown
                                                      : std::error_code(errno, std::generic_category());
    const std::string bytes(static_cast<std::size_t>(size), '\n');
    std::error_code reason = unknown;
    // A write may take only part of the bytes, for instance just before the disk fills up; the
    // next round then meets the actual error.
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            reason = std::error_code(count < 0 ? errno : ENOSPC, std::generic_category());
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    ::close(fd);
    // Still the general I/O error if the probe was written in full, so a failed sync never looks
    // like a success.
    return reason;
}

}  // namespace

// A further key used by several processes must be added here, or reads of it may come from a stale
// cache.
bool preferencekeys::sharedAcrossProcesses(std::string_view key) {
    return key == privacyVersion || key == killSwitch || key == flushDNSOnNetworkChange || key == onDemand;
}

Preferences& Preferences::standard() {
    // The lock makes two first callers share one instance. It ends on return, so the reference is
    // good only while something still owns the object; setStandard gives up this owner.
    const std::lock_guard lock(standardMutex);
    if (!standardPreferences) standardPreferences = std::make_shared<QSettingsPreferences>();
    return *standardPreferences;
}

void Preferences::setStandard(std::shared_ptr<Preferences> preferences) {
    const std::lock_guard lock(standardMutex);
    standardPreferences = std::move(preferences);
}

bool InMemoryPreferences::contains(std::string_view key) const { return values.find(key) != values.end(); }

std::optional<bool> InMemoryPreferences::boolean(std::string_view key) const {
    const auto found = values.find(key);
    // The stored type must match exactly: an integer 1 is not read as true, nor the text "24" as a
    // number.
    if (found == values.end() || !std::holds_alternative<bool>(found->second)) return std::nullopt;
    return std::get<bool>(found->second);
}

std::optional<std::int64_t> InMemoryPreferences::integer(std::string_view key) const {
    const auto found = values.find(key);
    if (found == values.end() || !std::holds_alternative<std::int64_t>(found->second)) return std::nullopt;
    return std::get<std::int64_t>(found->second);
}

std::optional<std::string> InMemoryPreferences::text(std::string_view key) const {
    const auto found = values.find(key);
    if (found == values.end() || !std::holds_alternative<std::string>(found->second)) return std::nullopt;
    return std::get<std::string>(found->second);
}

void InMemoryPreferences::setBoolean(std::string_view key, bool value) {
    // Replaces the type along with the value, so a key that held text no longer reads as text
    // afterwards.
    values.insert_or_assign(std::string(key), value);
}

void InMemoryPreferences::setInteger(std::string_view key, std::int64_t value) {
    values.insert_or_assign(std::string(key), value);
}

void InMemoryPreferences::setText(std::string_view key, std::string_view value) {
    values.insert_or_assign(std::string(key), std::string(value));
}

void InMemoryPreferences::remove(std::string_view key) {
    const auto found = values.find(key);
    if (found != values.end()) values.erase(found);
}

// The factory is kept for sync, which may need a fresh QSettings on the same file. It must be
// declared before settings_, because members are initialised in declaration order and settings_
// calls it.
QSettingsPreferences::QSettingsPreferences()
    : makeSettings_([] {
          return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("tavorin"), QStringLiteral("tavorin"));
      }),
      settings_(makeSettings_()) {}

QSettingsPreferences::QSettingsPreferences(const std::string& iniPath)
    : makeSettings_([path = QString::fromStdString(iniPath)] {
          return std::make_unique<QSettings>(path, QSettings::IniFormat);
      }),
      settings_(makeSettings_()) {}

// Defined here, where QSettings is a complete type, as the unique_ptr needs to delete it; the
// header only declares it.
QSettingsPreferences::~QSettingsPreferences() = default;

// QSettings answers from its cache and writes later; a shared key goes to the file itself.
QVariant QSettingsPreferences::read(std::string_view key) const {
    // Syncing first brings in what another process has written since the last read.
    if (preferencekeys::sharedAcrossProcesses(key)) settings_->sync();
    return settings_->value(qKey(key));
}

void QSettingsPreferences::wrote(std::string_view key) {
    if (preferencekeys::sharedAcrossProcesses(key)) settings_->sync();
}

bool QSettingsPreferences::contains(std::string_view key) const {
    if (preferencekeys::sharedAcrossProcesses(key)) settings_->sync();
    return settings_->contains(qKey(key));
}

std::optional<bool> QSettingsPreferences::boolean(std::string_view key) const {
    return parseBoolean(read(key));
}

std::optional<std::int64_t> QSettingsPreferences::integer(std::string_view key) const {
    return parseInteger(read(key));
}

std::optional<std::string> QSettingsPreferences::text(std::string_view key) const {
    const QVariant value = read(key);
    // Numbers and Booleans that still have their own type are not turned into text, so they read
    // as absent.
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray) return std::nullopt;
    return value.toString().toStdString();
}

void QSettingsPreferences::setBoolean(std::string_view key, bool value) {
    settings_->setValue(qKey(key), value);
    wrote(key);
}

void QSettingsPreferences::setInteger(std::string_view key, std::int64_t value) {
    // Gives the QVariant the LongLong type, one of those parseInteger accepts.
    settings_->setValue(qKey(key), static_cast<qlonglong>(value));
    wrote(key);
}

void QSettingsPreferences::setText(std::string_view key, std::string_view value) {
    // qKey serves here as the plain UTF-8 conversion, applied to the value as well.
    settings_->setValue(qKey(key), qKey(value));
    wrote(key);
}

void QSettingsPreferences::remove(std::string_view key) {
    settings_->remove(qKey(key));
    wrote(key);
}

std::error_code QSettingsPreferences::sync() {
    // A QSettings keeps its first error for good. After a failure a new one on the same file
    // tries again; made before the old one goes, it shares the values not yet written.
    if (settings_->status() == QSettings::AccessError) std::exchange(settings_, makeSettings_()).reset();
    settings_->sync();
    // Only an access error counts as a failure; a malformed file does not.
    if (settings_->status() != QSettings::AccessError) return {};
    return reasonOfFailedWrite(settings_->fileName().toStdString());
}

}  // namespace tavorin

#include "Platform/Preferences.h"

#include <QSettings>
#include <QString>
#include <QVariant>
#include <charconv>
#include <mutex>

namespace tavorin {
namespace {

std::mutex standardMutex;
std::shared_ptr<Preferences> standardPreferences;

QString qKey(std::string_view key) {
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

// A settings file keeps values as text; read them back strictly, so that "24x" is no 24.
std::optional<std::int64_t> parseInteger(const QVariant& value) {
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
    const QByteArray text = value.toByteArray();
    if (text == "true") return true;
    if (text == "false") return false;
    return std::nullopt;
}

}  // namespace

bool preferencekeys::sharedAcrossProcesses(std::string_view key) {
    return key == privacyVersion || key == killSwitch || key == flushDNSOnNetworkChange || key == onDemand;
}

Preferences& Preferences::standard() {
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

QSettingsPreferences::QSettingsPreferences()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QStringLiteral("tavorin"), QStringLiteral("tavorin"))) {}

QSettingsPreferences::QSettingsPreferences(const std::string& iniPath)
    : settings_(std::make_unique<QSettings>(QString::fromStdString(iniPath), QSettings::IniFormat)) {}

QSettingsPreferences::~QSettingsPreferences() = default;

// QSettings answers from its cache and writes later; a shared key goes to the file itself.
QVariant QSettingsPreferences::read(std::string_view key) const {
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
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray) return std::nullopt;
    return value.toString().toStdString();
}

void QSettingsPreferences::setBoolean(std::string_view key, bool value) {
    settings_->setValue(qKey(key), value);
    wrote(key);
}

void QSettingsPreferences::setInteger(std::string_view key, std::int64_t value) {
    settings_->setValue(qKey(key), static_cast<qlonglong>(value));
    wrote(key);
}

void QSettingsPreferences::setText(std::string_view key, std::string_view value) {
    settings_->setValue(qKey(key), qKey(value));
    wrote(key);
}

void QSettingsPreferences::remove(std::string_view key) {
    settings_->remove(qKey(key));
    wrote(key);
}

void QSettingsPreferences::sync() { settings_->sync(); }

}  // namespace tavorin

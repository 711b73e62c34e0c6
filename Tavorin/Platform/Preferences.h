#pragma once
// The user's standard preferences. A value that is missing or cannot be read as the asked
// type reads as absent; callers apply their defaults.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

class QSettings;
class QVariant;

namespace tavorin {

// Keys, exactly as stored.
namespace preferencekeys {
inline constexpr std::string_view authSkipped = "pelluxAuthSkipped";
inline constexpr std::string_view accountSubscriptionID = "pelluxAccountSubscriptionID";
inline constexpr std::string_view subscriptionAutoUpdateHours = "pelluxSubscriptionAutoUpdateHours";
inline constexpr std::string_view managedServices = "pelluxManagedServices";
inline constexpr std::string_view subscriptions = "pelluxSubscriptions";
inline constexpr std::string_view killSwitch = "pelluxKillSwitch";
inline constexpr std::string_view flushDNSOnNetworkChange = "pelluxFlushDNSOnNetworkChange";
inline constexpr std::string_view onDemand = "pelluxOnDemand";
inline constexpr std::string_view trafficLedger = "pelluxTrafficLedger";
inline constexpr std::string_view privacyVersion = "pelluxPrivacyVersion";

// Keys that the window and the short-lived shortcut processes both read and write: stored at
// once and read fresh from the file every time.
bool sharedAcrossProcesses(std::string_view key);
}  // namespace preferencekeys

class Preferences {
   public:
    virtual ~Preferences() = default;

    // Whether any value is stored under `key`.
    virtual bool contains(std::string_view key) const = 0;
    virtual std::optional<bool> boolean(std::string_view key) const = 0;
    virtual std::optional<std::int64_t> integer(std::string_view key) const = 0;
    virtual std::optional<std::string> text(std::string_view key) const = 0;

    // Distinct names, so that a string literal never turns into a Boolean.
    virtual void setBoolean(std::string_view key, bool value) = 0;
    virtual void setInteger(std::string_view key, std::int64_t value) = 0;
    virtual void setText(std::string_view key, std::string_view value) = 0;
    virtual void remove(std::string_view key) = 0;
    // Writes pending changes and picks up what other processes stored meanwhile. A write that
    // failed gives its reason; the values stay in memory and the next sync writes them.
    virtual std::error_code sync() { return {}; }

    // The process-wide standard preferences (QSettings of this user unless replaced).
    static Preferences& standard();
    // For tests: replaces the standard preferences (nullptr: back to QSettings).
    static void setStandard(std::shared_ptr<Preferences> preferences);
};

// Values kept in memory, with their types, as stored.
class InMemoryPreferences final : public Preferences {
   public:
    using Value = std::variant<bool, std::int64_t, std::string>;

    bool contains(std::string_view key) const override;
    std::optional<bool> boolean(std::string_view key) const override;
    std::optional<std::int64_t> integer(std::string_view key) const override;
    std::optional<std::string> text(std::string_view key) const override;
    void setBoolean(std::string_view key, bool value) override;
    void setInteger(std::string_view key, std::int64_t value) override;
    void setText(std::string_view key, std::string_view value) override;
    void remove(std::string_view key) override;

    std::map<std::string, Value, std::less<>> values;
};

// QSettings: the user's native settings file, or an INI file at a given path.
class QSettingsPreferences final : public Preferences {
   public:
    QSettingsPreferences();                                     // this user's settings
    explicit QSettingsPreferences(const std::string& iniPath);  // a file of its own
    ~QSettingsPreferences() override;

    bool contains(std::string_view key) const override;
    std::optional<bool> boolean(std::string_view key) const override;
    std::optional<std::int64_t> integer(std::string_view key) const override;
    std::optional<std::string> text(std::string_view key) const override;
    void setBoolean(std::string_view key, bool value) override;
    void setInteger(std::string_view key, std::int64_t value) override;
    void setText(std::string_view key, std::string_view value) override;
    void remove(std::string_view key) override;

    // Writes pending changes to disk and rereads the file (QSettings also writes on its own).
    std::error_code sync() override;

   private:
    QVariant read(std::string_view key) const;
    void wrote(std::string_view key);

    std::function<std::unique_ptr<QSettings>()> makeSettings_;
    std::unique_ptr<QSettings> settings_;
};

}  // namespace tavorin

#pragma once
// Preferences kept in memory whose every write to disk finds it full: the pictures of a save
// that found no room.
#include <system_error>

#include "Platform/Preferences.h"

namespace tavorin::screenshots {

class NoRoomPreferences final : public Preferences {
   public:
    bool contains(std::string_view key) const override { return values_.contains(key); }
    std::optional<bool> boolean(std::string_view key) const override { return values_.boolean(key); }
    std::optional<std::int64_t> integer(std::string_view key) const override { return values_.integer(key); }
    std::optional<std::string> text(std::string_view key) const override { return values_.text(key); }
    void setBoolean(std::string_view key, bool value) override { values_.setBoolean(key, value); }
    void setInteger(std::string_view key, std::int64_t value) override { values_.setInteger(key, value); }
    void setText(std::string_view key, std::string_view value) override { values_.setText(key, value); }
    void remove(std::string_view key) override { values_.remove(key); }
    std::error_code sync() override { return std::make_error_code(std::errc::no_space_on_device); }

   private:
    InMemoryPreferences values_;
};

}  // namespace tavorin::screenshots

#pragma once
// Messages: the Chinese text is the key. A table maps language -> key -> text; a key with no
// entry for the current language is shown as it is.
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

namespace clientcore {

// Replaces each "%@" and "%lld" with the next argument, in one pass; inserted text is never
// scanned again, so a "%@" inside an argument stays as typed.
std::string formatMessage(std::string_view format, std::initializer_list<std::string_view> args);

class MessageTable {
   public:
    // `tableJson`: {"<language>": {"<key>": "<text>", ...}, ...}
    explicit MessageTable(std::string_view tableJson);
    // The translation of `key` for `language`, or the key itself.
    std::string lookup(std::string_view key, std::string_view language) const;
    // Whether any key has a translation for `language`.
    bool translates(std::string_view language) const;

   private:
    std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> entries_;
};

// Language code of the current locale ("zh", "en", ...) from LC_ALL, LC_MESSAGES, LANG.
std::string currentLanguage();

// The core library's table: looks `key` up and substitutes the arguments.
std::string localized(std::string_view key, std::initializer_list<std::string_view> args = {});

}  // namespace clientcore

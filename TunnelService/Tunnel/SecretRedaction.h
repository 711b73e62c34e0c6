#pragma once
// Keeps secrets out of the log and the disconnect error: the engine's and the bridges' output
// is forwarded line by line with every known secret blanked, raw or in the forms a program
// may print it: escaped in JSON (also with \u escapes), percent-encoded, or in Base64.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavorin::tunnel {

class SecretRedaction {
   public:
    static constexpr std::string_view mask = "[secret]";

    void add(const std::string& secret);
    std::string apply(std::string_view line) const;

   private:
    struct LongestFirst {
        bool operator()(const std::string& a, const std::string& b) const {
            return a.size() != b.size() ? a.size() > b.size() : a < b;
        }
    };
    // Longest first, so a longer secret is not cut by a shorter one. A set: a large group adds
    // a hundred thousand secrets, each in a dozen forms.
    std::set<std::string, LongestFirst> forms_;
};

// Splits a byte stream into lines. A line longer than `maxLine` is left out whole and stands
// as `omitted`: cut in two, a secret in it would escape redaction.
class LineSplitter {
   public:
    static constexpr std::size_t maxLine = 8192;
    static constexpr std::string_view omitted = "[long line left out]";

    // Appends `bytes`; returns the complete lines (without their line end).
    std::vector<std::string> feed(std::string_view bytes);
    // What is left once the stream ends.
    std::string rest();

   private:
    std::string pending_;
    bool skipping_ = false;  // inside an overlong line, until its end
};

}  // namespace tavorin::tunnel

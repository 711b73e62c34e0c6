/*
 * Collects the spellings in which a program might print a secret and replaces them in lines of
 * text. add() fills forms_ and apply() reads it, so a line is covered just for the secrets added
 * before it is passed in. LineSplitter keeps its own state: feed() cuts a byte stream into whole
 * lines and holds the unfinished tail in pending_, and rest() hands over that tail once the stream
 * ends.
 */
#include "SecretRedaction.h"

#include <cctype>

#include "clientcore/support/Base64.h"
#include "clientcore/support/Json.h"
#include "clientcore/support/Unicode.h"

namespace tavorin::tunnel {

namespace {

constexpr char lowerDigits[] = "0123456789abcdef";
constexpr char upperDigits[] = "0123456789ABCDEF";

void appendEscape(std::string& out, char32_t unit, const char* digits) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(digits[(unit >> shift) & 0xf]);
}

// JSON text of `secret` as an encoder that escapes more than it must would write it: the
// characters HTML treats specially and U+2028/U+2029 always (as Go's does), and with
// `asciiOnly` every other non-ASCII character too, as UTF-16 \u escapes.
std::string escapedJson(const std::string& secret, bool asciiOnly, const char* digits) {
    std::string dumped = clientcore::json::dump(clientcore::json::Json(secret));
    // Drops the quotes around the dumped string. The view points into `dumped`, which therefore
    // has to live until the loop ends.
    const std::string_view text = std::string_view(dumped).substr(1, dumped.size() - 2);
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const char32_t scalar = clientcore::unicode::decodeScalar(text, at);
        if (scalar == '<' || scalar == '>' || scalar == '&' || scalar == 0x2028 || scalar == 0x2029 ||
            (asciiOnly && scalar >= 0x80 && scalar < 0x10000)) {
            appendEscape(out, scalar, digits);
        } else if (asciiOnly && scalar >= 0x10000) {
            appendEscape(out, 0xD800 + ((scalar - 0x10000) >> 10), digits);
            appendEscape(out, 0xDC00 + ((scalar - 0x10000) & 0x3ff), digits);
        } else {
            out.append(text.substr(start, at - start));
        }
    }
    return out;
}

// Percent-encoding of every byte outside the unreserved characters of URLs, with `space` for
// the space (form encoding writes "+").
std::string percentEncoded(std::string_view secret, const char* digits, std::string_view space) {
    std::string out;
    for (const char c : secret) {
        // A plain char may be negative, which std::isalnum does not accept and which would index
        // `digits` out of range.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
        } else if (c == ' ') {
            out.append(space);
        } else {
            out.push_back('%');
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0xf]);
        }
    }
    return out;
}

std::string withoutPadding(std::string text) {
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

std::string urlSafe(std::string text) {
    for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text;
}

}  // namespace

void SecretRedaction::add(const std::string& secret) {
    // An empty form would match at every position in apply(), and since each match adds a mask to
    // the text, the loop there would never end.
    if (secret.empty()) return;
    const std::string base64 = clientcore::base64::encode(secret);
    // Forms may coincide, and the set keeps one of each. For "a b" the percent forms are a%20b
    // (twice) and a+b, while all four Base64 forms are YSBi, having neither padding nor special
    // characters.
    std::vector<std::string> candidates{secret,
                                        percentEncoded(secret, upperDigits, "%20"),
                                        percentEncoded(secret, lowerDigits, "%20"),
                                        percentEncoded(secret, upperDigits, "+"),
                                        base64,
                                        withoutPadding(base64),
                                        urlSafe(base64),
                                        urlSafe(withoutPadding(base64))};
    // Not UTF-8: the engine could not have been given it in JSON either.
    if (clientcore::unicode::isValidUTF8(secret)) {
        const std::string dumped = clientcore::json::dump(clientcore::json::Json(secret));
        candidates.push_back(dumped.substr(1, dumped.size() - 2));
        candidates.push_back(escapedJson(secret, false, lowerDigits));
        candidates.push_back(escapedJson(secret, true, lowerDigits));
        candidates.push_back(escapedJson(secret, true, upperDigits));
    }
    for (std::string& form : candidates) forms_.insert(std::move(form));
}

std::string SecretRedaction::apply(std::string_view line) const {
    std::string text(line);
    // With the secrets "abc" and "abcd", the line "abcd" becomes "[secret]". Taking "abc" first
    // would leave "[secret]d" and show the last character.
    for (const std::string& form : forms_) {
        // The search resumes behind the mask just written, so a form that occurs in the mask
        // itself, such as "secret", is not replaced there again and again.
        for (std::size_t at = text.find(form); at != std::string::npos;
             at = text.find(form, at + mask.size()))
            text.replace(at, form.size(), mask);
    }
    return text;
}

std::vector<std::string> LineSplitter::feed(std::string_view bytes) {
    std::vector<std::string> lines;
    pending_.append(bytes);
    std::size_t start = 0;
    while (true) {
        const std::size_t end = pending_.find('\n', start);
        if (end == std::string::npos) break;
        std::size_t length = end - start;
        // Accepts "\r\n" as well as "\n". The length test keeps an empty line from looking at the
        // byte before its start.
        if (length > 0 && pending_[start + length - 1] == '\r') --length;
        // While skipping_ is set, the start of this line was already thrown away, so even a short
        // remainder is reported as omitted.
        if (skipping_ || length > maxLine) {
            lines.emplace_back(omitted);
        } else {
            lines.push_back(pending_.substr(start, length));
        }
        skipping_ = false;
        start = end + 1;
    }
    pending_.erase(0, start);
    // Without a line end in sight the tail is dropped once it passes the limit, so pending_ does
    // not grow from call to call. The next "\n" then yields a single `omitted` for the whole line.
    if (pending_.size() > maxLine) {
        skipping_ = true;
        pending_.clear();
    }
    return lines;
}

std::string LineSplitter::rest() {
    // Both members are reset, so the splitter can take a new stream. With nothing pending the
    // result is an empty string.
    if (std::exchange(skipping_, false)) {
        pending_.clear();
        return std::string(omitted);
    }
    return std::exchange(pending_, std::string());
}

}  // namespace tavorin::tunnel

/*
 * Appends compact JSON straight to a growing string, with escapes, sorted keys and a running note
 * of whether the texts were UTF-8. SortedObject collects members as references and renders them
 * through JsonText when write() runs, calling itself for nested objects. JsonText picks one path
 * for short plain text and another for text that may need escaping. Bad UTF-8 only clears a flag,
 * which append() carries from one text into another, so a caller must end with requireUTF8() to
 * turn it into an error.
 */
#include "config/ConfigBuilderWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "clientcore/support/Json.h"
#include "clientcore/support/Unicode.h"

namespace clientcore::ConfigBuilder::writer {

namespace {

void appendEscape(std::string& text, unsigned char byte) {
    switch (byte) {
        case '"':
            text.append("\\\"");
            return;
        case '\\':
            text.append("\\\\");
            return;
        case '\b':
            text.append("\\b");
            return;
        case '\t':
            text.append("\\t");
            return;
        case '\n':
            text.append("\\n");
            return;
        case '\f':
            text.append("\\f");
            return;
        case '\r':
            text.append("\\r");
            return;
        default:
            break;
    }
    // The other control characters as \u00xx with lower-case hexadecimal digits, as json::dump.
    constexpr std::string_view digits = "0123456789abcdef";
    text.append("\\u00");
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0F]);
}

// Texts up to this length are put together on the stack.
constexpr std::size_t shortText = 120;

// The length of the leading run of bytes that are copied as they are: printable ASCII
// other than the quote and the backslash. Eight bytes are tested at a time.
std::size_t plainPrefix(std::string_view value) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highBits = 0x8080808080808080ULL;
    // Subtracting one from a zero byte sets its top bit, and ~word discards bytes whose top bit
    // was set already. A match is turned into a zero byte by XOR with eight copies of the
    // character sought.
    const auto hasZeroByte = [](std::uint64_t word) { return ((word - ones) & ~word & highBits) != 0; };
    std::size_t i = 0;
    for (; i + 8 <= value.size(); i += 8) {
        std::uint64_t word = 0;
        // Copying with memcpy avoids an unaligned read. Byte order does not matter, since the
        // tests only ask whether some byte in the word matches.
        std::memcpy(&word, value.data() + i, sizeof word);
        // Any byte of 0x80 or more, below 0x20, a quote or a backslash ends the run.
        const bool special = (word & highBits) != 0 || ((word - ones * 0x20) & ~word & highBits) != 0 ||
                             hasZeroByte(word ^ (ones * '"')) || hasZeroByte(word ^ (ones * '\\'));
        // `i` stays at the start of the block, so the loop below finds the exact byte. It also
        // handles the last bytes that do not fill a block: 20 bytes make two blocks and a tail of
        // four.
        if (special) break;
    }
    for (; i < value.size(); ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\') break;
    }
    return i;
}

}  // namespace

void JsonText::string(std::string_view value) { quoted(none, value, none); }

void JsonText::quoted(char lead, std::string_view value, char trail) {
    const std::size_t plain = plainPrefix(value);
    // A plain text is ASCII throughout, so this path needs neither escapes nor a UTF-8 check.
    if (plain == value.size() && value.size() <= shortText) {
        // Nearly every text is short plain ASCII: put together on the stack, added at once.
        std::array<char, shortText + 4> piece;
        // The four extra places are for two quotes, the lead and the trail, so 120 characters fill
        // at most 124. Raising what is added here needs a larger array.
        char* end = piece.data();
        if (lead != none) *end++ = lead;
        *end++ = '"';
        end = std::copy(value.begin(), value.end(), end);
        *end++ = '"';
        if (trail != none) *end++ = trail;
        text.append(piece.data(), static_cast<std::size_t>(end - piece.data()));
        return;
    }
    if (lead != none) text.push_back(lead);
    text.push_back('"');
    // Starts at 0 rather than at `plain`, because the plain prefix has not been written yet. For
    // a"b the loop starts at 1, appends a and \", sets this to 2, and the final append adds b.
    std::size_t plainFrom = 0;
    bool ascii = true;
    for (std::size_t i = plain; i < value.size(); ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        if (byte >= 0x80) {
            // Bytes of 0x80 or more stay in the current run and are copied unchanged; only the
            // check at the end is made necessary.
            ascii = false;
        } else if (byte < 0x20 || byte == '"' || byte == '\\') {
            text.append(value.substr(plainFrom, i - plainFrom));
            appendEscape(text, byte);
            plainFrom = i + 1;
        }
    }
    // When the last byte was escaped, plainFrom equals the size and substr gives an empty view
    // rather than throwing.
    text.append(value.substr(plainFrom));
    text.push_back('"');
    if (trail != none) text.push_back(trail);
    // Validation runs over the whole value, and only while the flag is still true. Once false it
    // stays false, so later texts skip the cost.
    if (!ascii && isUTF8_ && !unicode::isValidUTF8(value)) isUTF8_ = false;
}

void JsonText::integer(std::int64_t value) {
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars cannot run
    // out of room.
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    text.append(digits.data(), end);
}

void JsonText::boolean(bool value) { text.append(value ? "true" : "false"); }

void JsonText::append(const JsonText& written) {
    text.append(written.text);
    isUTF8_ = isUTF8_ && written.isUTF8_;
}

void JsonText::requireUTF8() const {
    if (!isUTF8_) throw json::JsonError("JSON text value is not UTF-8");
}

// Members stay in byte order of their keys, the order a JSON tree's map keeps them in.
SortedObject::Member& SortedObject::slot(std::string_view key, Kind kind) {
    // Reserving at the first member takes the whole room_ in one piece. The arena does not reuse
    // freed blocks, so growing in steps would use up the room before 16 members were in.
    if (members_.empty()) members_.reserve(usualMembers);
    const auto place =
        std::lower_bound(members_.begin(), members_.end(), key,
                         [](const Member& member, std::string_view k) { return member.key < k; });
    // The whole member is replaced, so no text, number or pointer of an earlier kind is left
    // behind.
    if (place != members_.end() && place->key == key) {
        *place = Member{key, kind, {}, 0, nullptr};
        return *place;
    }
    // Inserting may move other members, so the returned reference holds only until the next slot()
    // call. The setters fill it at once.
    return *members_.insert(place, Member{key, kind, {}, 0, nullptr});
}

SortedObject& SortedObject::text(std::string_view key, std::string_view value) {
    slot(key, Kind::text).text = value;
    return *this;
}

SortedObject& SortedObject::integer(std::string_view key, std::int64_t value) {
    slot(key, Kind::integer).number = value;
    return *this;
}

SortedObject& SortedObject::boolean(std::string_view key, bool value) {
    // Shares the number field with integers; write() turns any non-zero value back into true.
    slot(key, Kind::boolean).number = value ? 1 : 0;
    return *this;
}

SortedObject& SortedObject::texts(std::string_view key, std::span<const std::string> values) {
    // The span is kept as a pointer and a count, which write() and textsAreUTF8() put together
    // again. A count of zero writes [].
    Member& member = slot(key, Kind::texts);
    member.values = values.data();
    member.number = static_cast<std::int64_t>(values.size());
    return *this;
}

SortedObject& SortedObject::textMap(std::string_view key, const std::map<std::string, std::string>& values) {
    slot(key, Kind::textMap).values = &values;
    return *this;
}

SortedObject& SortedObject::object(std::string_view key, const SortedObject& value) {
    // Only the address is kept, so members set on the nested object before write() still appear in
    // the output.
    slot(key, Kind::object).values = &value;
    return *this;
}

SortedObject& SortedObject::json(std::string_view key, std::string_view compactJson) {
    // Goes out through raw() without escaping or checking, so the caller must pass one complete
    // JSON value.
    slot(key, Kind::json).text = compactJson;
    return *this;
}

SortedObject& SortedObject::json(std::string_view key, const JsonText& written) {
    // The text is read when write() runs, together with its UTF-8 note. A JsonArray must therefore
    // be closed before then.
    slot(key, Kind::written).values = &written;
    return *this;
}

// With b set to true and a to 1, this appends {"a":1,"b":true}. Each kind needs a case here and in
// textsAreUTF8(), or the two answers drift apart.
void SortedObject::write(JsonText& out) const {
    out.text.push_back('{');
    bool first = true;
    for (const Member& member : members_) {
        // The comma, key and colon go through quoted() together, so a short key costs one append.
        out.quoted(first ? JsonText::none : ',', member.key, ':');
        first = false;
        switch (member.kind) {
            case Kind::text:
                out.string(member.text);
                break;
            case Kind::integer:
                out.integer(member.number);
                break;
            case Kind::boolean:
                out.boolean(member.number != 0);
                break;
            case Kind::json:
                out.raw(member.text);
                break;
            case Kind::written:
                out.append(*static_cast<const JsonText*>(member.values));
                break;
            case Kind::object:
                static_cast<const SortedObject*>(member.values)->write(out);
                break;
            case Kind::texts: {
                out.text.push_back('[');
                bool firstValue = true;
                const std::span<const std::string> values(static_cast<const std::string*>(member.values),
                                                          static_cast<std::size_t>(member.number));
                for (const std::string& value : values) {
                    out.quoted(firstValue ? JsonText::none : ',', value, JsonText::none);
                    firstValue = false;
                }
                out.text.push_back(']');
                break;
            }
            case Kind::textMap: {
                out.text.push_back('{');
                bool firstValue = true;
                // std::map already iterates in byte order of its keys, so no sorting is needed.
                for (const auto& [key, value] :
                     *static_cast<const std::map<std::string, std::string>*>(member.values)) {
                    out.quoted(firstValue ? JsonText::none : ',', key, ':');
                    firstValue = false;
                    out.string(value);
                }
                out.text.push_back('}');
                break;
            }
        }
    }
    out.text.push_back('}');
}

bool SortedObject::textsAreUTF8() const {
    for (const Member& member : members_) {
        if (!unicode::isValidUTF8(member.key)) return false;
        switch (member.kind) {
            case Kind::text:
                if (!unicode::isValidUTF8(member.text)) return false;
                break;
            // Numbers and booleans are ASCII. Ready-made JSON is passed over because raw() does
            // not touch the flag either.
            case Kind::integer:
            case Kind::boolean:
            case Kind::json:
                break;
            case Kind::written:
                if (!static_cast<const JsonText*>(member.values)->isUTF8()) return false;
                break;
            case Kind::object:
                if (!static_cast<const SortedObject*>(member.values)->textsAreUTF8()) return false;
                break;
            case Kind::texts: {
                const std::span<const std::string> values(static_cast<const std::string*>(member.values),
                                                          static_cast<std::size_t>(member.number));
                for (const std::string& value : values)
                    if (!unicode::isValidUTF8(value)) return false;
                break;
            }
            case Kind::textMap:
                for (const auto& [key, value] :
                     *static_cast<const std::map<std::string, std::string>*>(member.values)) {
                    if (!unicode::isValidUTF8(key) || !unicode::isValidUTF8(value)) return false;
                }
                break;
        }
    }
    return true;
}

JsonText& JsonArray::next() {
    // The comma goes before each element but the first, so the caller must write exactly one value
    // after each call.
    if (!empty_) out.text.push_back(',');
    empty_ = false;
    return out;
}

const JsonText& JsonArray::closed() {
    // Further calls add no second bracket. Elements have to be written before the first call,
    // since next() does not look at closed_.
    if (!closed_) out.text.push_back(']');
    closed_ = true;
    return out;
}

}  // namespace clientcore::ConfigBuilder::writer

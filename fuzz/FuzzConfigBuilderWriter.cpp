// The configuration's text writer against the JSON tree writer: for any keys and texts the
// writer gives the bytes json::dump gives, and notes non-UTF-8 text exactly when dump refuses.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "clientcore/support/Json.h"
#include "config/ConfigBuilderWriter.h"

namespace {

using clientcore::ConfigBuilder::writer::JsonText;
using clientcore::ConfigBuilder::writer::SortedObject;
using Json = clientcore::json::Json;

// Cuts at every separator and keeps empty pieces. Because start may equal input.size(), empty
// input gives one empty piece and "a," gives "a" and "". The pieces are views into input, which
// must outlive them.
std::vector<std::string_view> split(std::string_view input, char separator) {
    std::vector<std::string_view> result;
    for (std::size_t start = 0; start <= input.size();) {
        // With no separator left, find returns npos, which min turns into the end of the input;
        // start then passes size() and the loop ends.
        const std::size_t end = std::min(input.find(separator, start), input.size());
        result.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

}  // namespace

// Input: key NUL value NUL key NUL value ...; a value's first byte picks the member's kind,
// and list and map values are split at ','.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> parts =
        split(std::string_view(reinterpret_cast<const char*>(data), size), '\0');
    // Referenced values must stay where they are while members are added.
    std::deque<std::vector<std::string>> lists;
    // A deque's emplace_back leaves earlier elements in place, where a growing vector would move
    // them.
    std::deque<std::map<std::string, std::string>> maps;
    std::deque<SortedObject> nested;
    SortedObject object;
    Json tree = Json::object();
    // A last key without a value is dropped: "a", NUL, "b", NUL, "c" makes one member.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        const std::string_view key = parts[i];
        const std::string_view value = parts[i + 1];
        // A repeated key finds the same slot, so the tree keeps the last value and the writer has
        // to agree.
        Json& slot = tree[std::string(key)];
        // The picking byte stays part of the value: 'a' is 97, and 97 % 6 = 1 picks the integer.
        switch (value.empty() ? 0 : static_cast<unsigned char>(value.front()) % 6) {
            case 0:
                object.text(key, value);
                slot = std::string(value);
                break;
            case 1: {
                std::int64_t number = static_cast<std::int64_t>(value.size()) - 3;
                for (const char c : value) {
                    // Unsigned arithmetic wraps, where signed overflow would be undefined. For "a"
                    // the number starts at 1 - 3 = -2 and becomes -2 * 131 + 97 = -165, so
                    // negative numbers are reached too.
                    number = static_cast<std::int64_t>(static_cast<std::uint64_t>(number) * 131 +
                                                       static_cast<unsigned char>(c));
                }
                object.integer(key, number);
                slot = number;
                break;
            }
            case 2:
                object.boolean(key, value.size() % 2 == 0);
                slot = value.size() % 2 == 0;
                break;
            case 3: {
                std::vector<std::string>& list = lists.emplace_back();
                // split returns at least one piece, so the list is never empty.
                for (const std::string_view element : split(value, ',')) list.emplace_back(element);
                object.texts(key, list);
                slot = list;
                break;
            }
            case 4: {
                std::map<std::string, std::string>& map = maps.emplace_back();
                const std::vector<std::string_view> entries = split(value, ',');
                // Entries pair up as key and value, and an odd last one is dropped, so a value
                // without a comma gives an empty map.
                for (std::size_t e = 0; e + 1 < entries.size(); e += 2)
                    map[std::string(entries[e])] = entries[e + 1];
                object.textMap(key, map);
                slot = map;
                break;
            }
            default:
                // Key and value swap roles inside the nested object. An empty value went to case
                // 0, so the two nested keys always differ.
                object.object(key, nested.emplace_back().text(value, key).boolean("", true));
                slot = Json{{std::string(value), std::string(key)}, {"", true}};
                break;
        }
    }
    JsonText written;
    object.write(written);
    std::string dumped;
    try {
        dumped = clientcore::json::dump(tree);
    } catch (const clientcore::json::JsonError&) {
        // dump refused the tree, so the writer must have noted the bad text as well.
        if (written.isUTF8()) std::abort();
        return 0;
    }
    if (!written.isUTF8() || written.text != dumped) std::abort();
    return 0;
}

#pragma once
// Compact JSON written straight into text, for the bulk of the engine configuration: the
// bytes json::dump gives for the same value (keys sorted, UTF-8 kept, the same escapes),
// without building and freeing a tree for thousands of nodes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace clientcore::ConfigBuilder::writer {

// The text being written. A text value that is not UTF-8 is noted rather than thrown, so the
// build reports it where serialising would have: after every other step.
class JsonText {
   public:
    std::string text;

    void string(std::string_view value);
    void integer(std::int64_t value);
    void boolean(bool value);
    void raw(std::string_view compactJson) { text.append(compactJson); }
    // Text written on its own, with its UTF-8 note.
    void append(const JsonText& written);
    bool isUTF8() const { return isUTF8_; }
    // Throws json::JsonError, as json::dump does, when a text value was not UTF-8.
    void requireUTF8() const;

    // `lead`, the text as a JSON string, then `trail`; lead and trail are punctuation or none.
    static constexpr char none = '\0';
    void quoted(char lead, std::string_view value, char trail);

   private:
    bool isUTF8_ = true;
};

// One object's members, set in any order and written with sorted keys; setting a key again
// replaces its value. Keys and values are referenced, not copied: each must outlive write().
class SortedObject {
   public:
    SortedObject() = default;
    // The members live in the object's own storage.
    SortedObject(const SortedObject&) = delete;
    SortedObject& operator=(const SortedObject&) = delete;

    SortedObject& text(std::string_view key, std::string_view value);
    SortedObject& integer(std::string_view key, std::int64_t value);
    SortedObject& boolean(std::string_view key, bool value);
    SortedObject& texts(std::string_view key, std::span<const std::string> values);
    SortedObject& textMap(std::string_view key, const std::map<std::string, std::string>& values);
    SortedObject& object(std::string_view key, const SortedObject& value);
    // A value already written as compact JSON: a constant, or text written on its own.
    SortedObject& json(std::string_view key, std::string_view compactJson);
    SortedObject& json(std::string_view key, const JsonText& written);

    void write(JsonText& out) const;
    // Whether write() would note no text as not UTF-8, without writing anything.
    bool textsAreUTF8() const;

   private:
    enum class Kind { text, integer, boolean, texts, textMap, object, json, written };
    struct Member {
        std::string_view key;
        Kind kind = Kind::text;
        std::string_view text;
        std::int64_t number = 0;
        const void* values = nullptr;
    };

    Member& slot(std::string_view key, Kind kind);

    // Objects hold a dozen members at most: their room is part of the object, and only a
    // larger one takes memory from the heap.
    static constexpr std::size_t usualMembers = 16;
    alignas(Member) std::byte room_[usualMembers * sizeof(Member)];
    std::pmr::monotonic_buffer_resource arena_{room_, sizeof room_};
    std::pmr::vector<Member> members_{&arena_};
};

// An array whose elements the caller writes one by one into `out`, each after next().
class JsonArray {
   public:
    JsonArray() { out.text.push_back('['); }
    JsonText& next();
    // Closes the array once; the text is complete from then on.
    const JsonText& closed();

    JsonText out;

   private:
    bool empty_ = true;
    bool closed_ = false;
};

}  // namespace clientcore::ConfigBuilder::writer

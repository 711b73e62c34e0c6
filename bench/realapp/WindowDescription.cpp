/*
 * Turns the JSON document into three flat lists and answers lookups by searching them in document
 * order, so the first match wins. The pointers handed out lead into these lists: they hold only
 * while the description lives and its lists stay unchanged. A single lookup without a match gives
 * null.
 */
#include "WindowDescription.h"

#include <nlohmann/json.hpp>

namespace realapp {

namespace {

// The name and the four place numbers must be present, or `at` throws. The other keys fall back to
// defaults when absent, but a present value of the wrong type still throws.
Shown shown(const nlohmann::json& entry, const char* nameKey) {
    Shown item;
    item.name = entry.at(nameKey).get<std::string>();
    item.text = entry.value("text", "");
    item.window = entry.value("window", "");
    item.enabled = entry.value("enabled", true);
    item.active = entry.value("active", false);
    item.place = {entry.at("x").get<int>(), entry.at("y").get<int>(), entry.at("width").get<int>(),
                  entry.at("height").get<int>()};
    return item;
}

// A null `text` accepts any text, while a pointer to an empty string matches only items whose text
// is empty.
const Shown* find(const std::vector<Shown>& items, const std::string& name, const std::string* text) {
    for (const Shown& item : items)
        if (item.name == name && (text == nullptr || item.text == *text)) return &item;
    return nullptr;
}

}  // namespace

WindowDescription WindowDescription::parse(const std::string& document) {
    const nlohmann::json parsed = nlohmann::json::parse(document);
    WindowDescription description;
    for (const auto& entry : parsed.at("windows")) description.windows.push_back(shown(entry, "name"));
    for (const auto& entry : parsed.at("widgets")) description.widgets.push_back(shown(entry, "name"));
    for (const auto& entry : parsed.at("rows")) description.rows.push_back(shown(entry, "view"));
    return description;
}

const Shown* WindowDescription::window(const std::string& name) const { return find(windows, name, nullptr); }
const Shown* WindowDescription::widget(const std::string& name) const { return find(widgets, name, nullptr); }
const Shown* WindowDescription::widget(const std::string& name, const std::string& text) const {
    return find(widgets, name, &text);
}
// Has its own loop because `find` does not compare windows.
const Shown* WindowDescription::widgetIn(const std::string& window, const std::string& name) const {
    for (const Shown& item : widgets)
        if (item.window == window && item.name == name) return &item;
    return nullptr;
}
const Shown* WindowDescription::row(const std::string& view, const std::string& text) const {
    return find(rows, view, &text);
}

std::vector<const Shown*> WindowDescription::rowsOf(const std::string& view) const {
    std::vector<const Shown*> found;
    for (const Shown& item : rows)
        if (item.name == view) found.push_back(&item);
    return found;
}

// A missing widget and one with empty text give the same result; `widget` tells them apart.
std::string WindowDescription::text(const std::string& name) const {
    const Shown* found = widget(name);
    return found != nullptr ? found->text : std::string();
}

}  // namespace realapp

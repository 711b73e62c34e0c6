#pragma once
// What the application under "--ui-testing" says it shows ("windows.json"): its windows, its
// named widgets and the rows of its item views, each with its place on the screen.
#include <optional>
#include <string>
#include <vector>

namespace realapp {

struct Place {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
};

struct Shown {
    std::string name;  // a row's: its view's
    std::string text;
    std::string window;  // the window a widget is in
    Place place;
    bool enabled = true;
    bool active = false;
};

struct WindowDescription {
    std::vector<Shown> windows;
    std::vector<Shown> widgets;
    std::vector<Shown> rows;

    // Throws on a document that is not one (a driver then reads the next).
    static WindowDescription parse(const std::string& document);

    const Shown* window(const std::string& name) const;
    const Shown* widget(const std::string& name) const;
    // The first widget named `name` whose text is `text`.
    const Shown* widget(const std::string& name, const std::string& text) const;
    // The widget named `name` in the window named `window`; windows may share a widget's name.
    const Shown* widgetIn(const std::string& window, const std::string& name) const;
    const Shown* row(const std::string& view, const std::string& text) const;
    std::vector<const Shown*> rowsOf(const std::string& view) const;
    std::string text(const std::string& name) const;
};

}  // namespace realapp

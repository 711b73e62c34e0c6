#pragma once
// Under "--ui-testing" only: what the windows show, for a test that drives the real windows
// from outside with real input (a pointer and keys in the X server). Every 100 ms, when
// anything changed, a JSON document replaces "windows.json" in the UI-testing directory. It
// lists the shown top-level windows, each shown widget that has an object name (its class,
// window, the part of it on the screen, enabled state, and the text of a label, button or
// chip, never what an input field holds), the rows an item view shows and the tabs of a tab
// bar. It only writes: nothing is read from the file and no channel into the process is opened.
#include <QObject>
#include <QTimer>
#include <filesystem>
#include <optional>
#include <string>

namespace tavorin {

class WindowTreeDump : public QObject {
    Q_OBJECT
   public:
    static constexpr std::string_view fileName = "windows.json";

    // Starts writing to `file`; its directory is made (0700) when missing.
    explicit WindowTreeDump(std::filesystem::path file, QObject* parent = nullptr);

    // "windows.json" in the UI-testing directory; nullopt without a home.
    static std::optional<std::filesystem::path> defaultFile();
    // The document for the windows shown now.
    static std::string describe();

   private:
    void write();

    std::filesystem::path file_;
    std::string written_;
    QTimer timer_;
};

}  // namespace tavorin

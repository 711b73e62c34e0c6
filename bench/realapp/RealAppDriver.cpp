// Drives the real application through its screens with real input (xdotool in the X server
// named by DISPLAY), finding controls through the description it writes under "--ui-testing",
// and reports each step measured from the click: the longest turn of the main thread until it
// is idle again after the change (wall and processor time), and when the change was first seen
// on the screen (the description is written every 100 ms: an upper bound). bench/realapp/run
// starts everything it needs, the tunnel service of the connect step too; see README.md.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ApplicationProbe.h"
#include "ScreenWatch.h"
#include "WindowDescription.h"

extern char** environ;

namespace realapp {
namespace {

using namespace std::chrono_literals;
using Condition = std::function<bool(const WindowDescription&)>;

constexpr std::int64_t nsPerMs = 1'000'000;
constexpr auto screenLimit = 60s;
// An import or a subscription that writes a secret per node can hold the window for minutes.
constexpr auto storageLimit = 1800s;
// A connection reads the chosen node's secrets and hands the whole profile to the service.
constexpr auto connectLimit = 300s;
// The name the harness gives its subscription.
const std::string ownSubscription = "Bench subscription";

struct Options {
    std::string windows;
    std::string turns;
    pid_t application = 0;
    std::string links;
    std::string subscriptionURL;
    std::string serverLog;
    std::vector<std::string> steps;
};

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void run(const std::vector<std::string>& command) {
    std::vector<char*> arguments;
    for (const std::string& argument : command) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, arguments[0], nullptr, nullptr, arguments.data(), environ) != 0)
        throw Failure("cannot start " + command[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw Failure(command[0] + " failed");
}

class Session {
   public:
    explicit Session(const Options& options)
        : options_(options), probe_(options.application, options.turns) {}

    ApplicationProbe& probe() { return probe_; }
    const WindowDescription& shown() const { return shown_; }

    // Reads the description when it changed; false while there is none yet.
    bool read() {
        struct stat file {};
        if (::stat(options_.windows.c_str(), &file) != 0) return false;
        const auto stamp = std::make_pair(file.st_mtim.tv_sec, file.st_mtim.tv_nsec);
        if (stamp == stamp_ && file.st_size == size_) return described_;
        std::stringstream text;
        text << std::ifstream(options_.windows).rdbuf();
        try {
            shown_ = WindowDescription::parse(text.str());
            stamp_ = stamp;
            size_ = file.st_size;
            described_ = true;
        } catch (const std::exception&) {
            // Replaced while read: the next read has it whole.
        }
        return described_;
    }

    // Waits until the screen shows what `holds` asks for; gives the time it was first seen.
    std::int64_t waitFor(const std::string& what, const Condition& holds, std::chrono::seconds limit) {
        const std::int64_t end = monotonicNow() + std::chrono::nanoseconds(limit).count();
        while (monotonicNow() < end) {
            if (!probe_.running()) throw Failure("the application ended while waiting for " + what);
            if (read()) {
                if (shown_.window("errorAlert") != nullptr)
                    throw Failure("the error alert shows: " + shown_.text("qt_msgbox_label"));
                if (holds(shown_)) return monotonicNow();
            }
            std::this_thread::sleep_for(5ms);
        }
        std::string windows;
        for (const Shown& window : shown_.windows) windows += " " + window.name;
        throw Failure("not shown in time: " + what + " (windows:" + windows + ")");
    }

    // Until the main thread has done no turn of 5 ms of processor time for 400 ms and sleeps
    // (the backdrop's animation takes 2-4 ms a frame), at least 300 ms after `from`.
    std::int64_t waitUntilIdle(std::int64_t from) {
        const std::int64_t limit = monotonicNow() + 120'000 * nsPerMs;
        while (monotonicNow() < limit) {
            std::this_thread::sleep_for(20ms);
            const std::int64_t now = monotonicNow();
            if (now - from < 300 * nsPerMs || !probe_.mainThreadWaits()) continue;
            bool quiet = true;
            for (const Turn& turn : probe_.turns())
                if (turn.start + turn.wall >= now - 400 * nsPerMs && turn.processor >= 5 * nsPerMs)
                    quiet = false;
            if (quiet) return now;
        }
        return monotonicNow();
    }

    void xdotool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        run(arguments);
    }
    void pointAt(int x, int y) { xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)}); }
    void pointAt(const Shown& item) { pointAt(item.place.centreX(), item.place.centreY()); }
    void clickHere() { xdotool({"click", "1"}); }
    void click(const Shown& item) {
        pointAt(item);
        clickHere();
    }
    void click(const std::string& widget) { click(require(widget)); }
    void key(const std::string& name) { xdotool({"key", name}); }
    void type(const std::string& text) { xdotool({"type", "--delay", "2", "--", text}); }
    // Through the clipboard: keys typed into a sheet on a loaded machine can be lost.
    void paste(const std::string& text) {
        const std::string file = options_.turns + ".clipboard";
        std::ofstream(file) << text;
        run({"xclip", "-selection", "clipboard", "-i", file});
        key("ctrl+v");
    }

    // The widget of that name in the window named `window`, or in any window when none is named.
    const Shown& require(const std::string& widget, const std::string& window = {}) {
        const auto find = [&](const WindowDescription& now) {
            return window.empty() ? now.widget(widget) : now.widgetIn(window, widget);
        };
        waitFor(
            widget + " shown", [&](const WindowDescription& now) { return find(now) != nullptr; },
            screenLimit);
        return *find(shown_);
    }

   private:
    const Options& options_;
    ApplicationProbe probe_;
    WindowDescription shown_;
    std::pair<long, long> stamp_{-1, -1};
    long size_ = -1;
    bool described_ = false;
};

struct Result {
    std::string step;
    std::int64_t start = 0;  // the input, CLOCK_MONOTONIC ns
    double shownMs = 0;
    double idleMs = 0;
    Turn longest;
    long rssKiB = 0;
    // The process's peak so far: the step that raised it is the one to look at.
    long peakKiB = 0;
};

std::vector<Result> results;

double ms(std::int64_t ns) { return static_cast<double>(ns) / static_cast<double>(nsPerMs); }

// Prints and keeps a step that began at `start` and was seen at `seen`, once the main thread is
// idle again.
void record(Session& session, const std::string& step, std::int64_t start, std::int64_t seen);

// One measured step: the pointer is already where `press` clicks (or presses), so the span
// starts at the input itself.
void measure(Session& session, const std::string& step, const std::function<void()>& press,
             const std::string& what, const Condition& holds, std::chrono::seconds limit = screenLimit) {
    const std::int64_t start = monotonicNow();
    press();
    const std::int64_t seen = session.waitFor(what, holds, limit);
    record(session, step, start, seen);
}

void record(Session& session, const std::string& step, std::int64_t start, std::int64_t seen) {
    const std::int64_t idle = session.waitUntilIdle(seen);
    Result result{step,
                  start,
                  ms(seen - start),
                  ms(idle - start),
                  session.probe().longestTurn(start, idle),
                  session.probe().memoryKiB("VmRSS"),
                  session.probe().memoryKiB("VmHWM")};
    std::printf(
        "%-22s shown %8.0f ms   idle %8.0f ms   longest turn %8.1f ms (processor %7.1f ms)   RSS %4ld MiB "
        "(peak %4ld)\n",
        step.c_str(), result.shownMs, result.idleMs, ms(result.longest.wall), ms(result.longest.processor),
        result.rssKiB / 1024, result.peakKiB / 1024);
    std::fflush(stdout);
    results.push_back(result);
}

// Where each step's time went, for a profile of the same run (perf on CLOCK_MONOTONIC): one
// line per step, "step input_ns longest_turn_start_ns longest_turn_ns".
void writeSteps(const std::filesystem::path& file) {
    std::ofstream steps(file);
    for (const Result& result : results)
        steps << result.step << ' ' << result.start << ' ' << result.longest.start << ' '
              << result.longest.wall << '\n';
}

bool pickerOpen(const WindowDescription& now) {
    return now.window("nodePicker") != nullptr && !now.rowsOf("nodeList").empty();
}
bool pickerClosed(const WindowDescription& now) { return now.window("nodePicker") == nullptr; }

// The main window's tab of that title.
void pointAtTab(Session& session, const std::string& title) {
    session.waitFor(
        "the tab " + title, [&](const WindowDescription& now) { return now.row("mainTabBar", title); },
        screenLimit);
    session.pointAt(*session.shown().row("mainTabBar", title));
}

// The keyboard to the one window shown over the main one (titled "… — Pellux"; the main
// window's title is "Pellux"; xdotool matches titles byte by byte): without a window manager
// nothing hands it the focus when a sheet over it closes.
void focusSheet(Session& session) {
    session.xdotool({"search", "--onlyvisible", "--name", "^.+ Pellux$", "windowfocus", "--sync"});
}

void openPicker(Session& session) {
    session.click("selectNode");
    session.waitFor("the node picker", pickerOpen, screenLimit);
}

void closePicker(Session& session) {
    // Esc goes to the window with the keyboard focus.
    focusSheet(session);
    session.key("Escape");
    session.waitFor("the node picker closed", pickerClosed, screenLimit);
}

// A row of the picker's list other than the current choice and the groups: a node (below the
// groups, so the list scrolls down until one is in sight).
Shown nodeRow(Session& session) {
    const std::string current = session.shown().text("selectedNodeName");
    for (int attempt = 0; attempt < 40; ++attempt) {
        session.read();
        const auto rows = session.shown().rowsOf("nodeList");
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            if ((*it)->text != current && (*it)->text.find(" | ") != std::string::npos &&
                (*it)->place.height >= 20)
                return **it;
        if (attempt == 0) session.pointAt(*session.shown().widget("nodeList"));
        session.xdotool({"click", "--repeat", "3", "--delay", "10", "5"});
        std::this_thread::sleep_for(150ms);
    }
    throw Failure("the picker shows no node row");
}

// Points at the button once it can be pressed (a sheet's save waits for its fields).
void pointAtWhenEnabled(Session& session, const std::string& button) {
    session.waitFor(
        button + " enabled",
        [&button](const WindowDescription& now) {
            const Shown* shown = now.widget(button);
            return shown != nullptr && shown->enabled;
        },
        screenLimit);
    session.pointAt(*session.shown().widget(button));
}

// How often the local subscription server has served its document (its log has a line each).
std::size_t fetchesServed(const Options& options) {
    std::ifstream log(options.serverLog);
    std::size_t served = 0;
    for (std::string line; std::getline(log, line);)
        if (line.rfind("FILE:", 0) == 0) ++served;
    return served;
}

void openAddMenuEntry(Session& session, int position) {
    session.click("addMenu");
    std::this_thread::sleep_for(300ms);  // the menu has no name to wait for
    for (int i = 0; i < position; ++i) session.key("Down");
    session.key("Return");
}

// Scrolls the home until the subscription's row and its update button are in sight.
const Shown& updateButtonOf(Session& session, const std::string& name) {
    const Shown home = session.require("homeColumn");
    session.pointAt(home.place.centreX(), home.place.y + 200);
    for (int turn = 0; turn < 400; ++turn) {
        session.read();
        if (const Shown* label = session.shown().widget("subscriptionName", name)) {
            const auto inside = [](const Place& outer, const Shown& item) {
                return item.place.centreX() >= outer.x && item.place.centreX() < outer.x + outer.width &&
                       item.place.centreY() >= outer.y && item.place.centreY() < outer.y + outer.height;
            };
            for (const Shown& row : session.shown().widgets) {
                if (row.name != "subscriptionRow" || !inside(row.place, *label)) continue;
                for (const Shown& item : session.shown().widgets)
                    if (item.name == "updateSubscription" && item.enabled && item.place.height >= 20 &&
                        inside(row.place, item))
                        return item;
            }
        }
        session.xdotool({"click", "--repeat", "5", "--delay", "10", "5"});
        std::this_thread::sleep_for(150ms);
    }
    throw Failure("the subscription " + name + " has no update button in sight");
}

// The home back at its top, where the orb is: a step before may have scrolled it down. The
// wheel turns over the scroll bar, where no control under the pointer takes it.
void scrollHomeToTop(Session& session) {
    const Shown bar = session.require("qt_scrollarea_vcontainer", "mainWindow");
    session.pointAt(bar);
    for (int turn = 0; turn < 400; ++turn) {
        session.read();
        if (session.shown().widget("connectVPN") != nullptr) break;
        session.xdotool({"click", "--repeat", "5", "--delay", "10", "4"});
        std::this_thread::sleep_for(150ms);
    }
    // The rest of the way up (past the top the wheel does nothing), and the place described
    // after the scroll has ended.
    session.xdotool({"click", "--repeat", "20", "--delay", "10", "4"});
    session.waitUntilIdle(monotonicNow());
}

// The orb, with the fake tunnel behind the service: measured until the home says "已连接";
// the orb then disconnects again, so that the steps after find the home as before.
void connectStep(Session& session, const std::string& step) {
    const auto says = [](const char* status) {
        return [status](const WindowDescription& now) { return now.text("connectionStatus") == status; };
    };
    scrollHomeToTop(session);
    session.waitFor("the home disconnected", says("未连接"), screenLimit);
    session.pointAt(session.require("connectVPN"));
    measure(
        session, step, [&] { session.clickHere(); }, "the connection up", says("已连接"), connectLimit);
    session.click("connectVPN");
    // The home can scroll away from its top as the connection goes down: its status is read
    // there.
    session.waitFor(
        "the connection going down",
        [](const WindowDescription& now) { return now.text("connectionStatus") != "已连接"; }, screenLimit);
    scrollHomeToTop(session);
    session.waitFor("the connection down", says("未连接"), screenLimit);
}

// The picker's steps timed to the frame: from a key the driver presses itself to the first new
// picture of the picker's list on the screen.
ScreenWatch& screenWatch() {
    static ScreenWatch watch;
    return watch;
}

void measureToFrame(Session& session, const std::string& step, const std::string& key, const Place& list) {
    // Each key meets a quiet application.
    session.waitUntilIdle(monotonicNow() - 300 * nsPerMs);
    const std::int64_t start = screenWatch().press(key);
    const std::optional<std::int64_t> painted = screenWatch().firstChangeIn(list, 60'000);
    if (!painted) throw Failure(step + ": the list never showed the key " + key);
    record(session, step + "/" + key, start, *painted);
}

// In the open picker, the search focused and the pointer on it, away from the rows: a search
// typed a character at a time and deleted again, each key narrowing or widening the list.
void searchKeystrokes(Session& session, const std::string& step) {
    focusSheet(session);
    session.click("nodeSearch");
    const Place list = session.require("nodeList").place;
    for (const char* key : {"1", "2", "3", "BackSpace", "BackSpace", "BackSpace"})
        measureToFrame(session, step, key, list);
}

// In the open picker, a node row far down the list made current by the keyboard and deleted
// with the Delete key: the save, the new node list and its picture.
void deleteFromTheKeyboard(Session& session, const std::string& step) {
    focusSheet(session);
    session.click("nodeSearch");
    const Place list = session.require("nodeList").place;
    session.key("Down");
    session.key("End");
    for (int page = 0; page < 5; ++page) session.key("Prior");
    measureToFrame(session, step, "Delete", list);
}

const std::vector<std::string> everyStep = {"home",
                                            "picker",
                                            "configuration",
                                            "records",
                                            "mine",
                                            "groupEditor",
                                            "groupCreated",
                                            "nodeChosen",
                                            "groupChosen",
                                            "routingMode",
                                            "nodeEdited",
                                            "nodeDeleted",
                                            "picker-search",
                                            "picker-list-changed",
                                            "import",
                                            "subscriptionAdd",
                                            "subscriptionRefresh",
                                            "connect"};

void runStep(Session& session, const Options& options, const std::string& step) {
    if (step == "home") {
        const Shown skip = session.require("skipAuth");
        session.pointAt(skip);
        measure(
            session, step, [&] { session.clickHere(); }, "the home with its node",
            [](const WindowDescription& now) {
                return now.widget("skipAuth") == nullptr && !now.text("selectedNodeName").empty();
            });
    } else if (step == "picker") {
        session.pointAt(session.require("selectNode"));
        measure(
            session, step, [&] { session.clickHere(); }, "the node picker", pickerOpen);
        closePicker(session);
    } else if (step == "configuration" || step == "records" || step == "mine") {
        const char* title = step == "configuration" ? "配置" : step == "records" ? "记录" : "我的";
        const char* page = step == "configuration" ? "configurationTab"
                           : step == "records"     ? "activityView"
                                                   : "aboutTab";
        pointAtTab(session, title);
        measure(
            session, step, [&] { session.clickHere(); }, page,
            [page](const WindowDescription& now) { return now.widget(page) != nullptr; });
        pointAtTab(session, "连接");
        session.clickHere();
        session.require("selectNode");
    } else if (step == "groupEditor") {
        openPicker(session);
        session.pointAt(session.require("newGroup"));
        measure(
            session, step, [&] { session.clickHere(); }, "the group editor",
            [](const WindowDescription& now) {
                return now.window("groupEditor") != nullptr && now.widget("groupName") != nullptr;
            });
        session.click("cancelGroup");
        session.waitFor(
            "the group editor closed",
            [](const WindowDescription& now) { return now.window("groupEditor") == nullptr; }, screenLimit);
        closePicker(session);
    } else if (step == "groupCreated") {
        openPicker(session);
        session.click("newGroup");
        session.waitFor(
            "the group editor",
            [](const WindowDescription& now) {
                return now.window("groupEditor") != nullptr && now.widget("groupName") != nullptr;
            },
            screenLimit);
        session.click("groupName");
        session.type("Trip");
        // A subscription as its members: the list of subscriptions comes before the nodes'.
        session.waitFor(
            "the subscriptions to choose from",
            [](const WindowDescription& now) { return !now.rowsOf("groupSubscriptions").empty(); },
            screenLimit);
        session.click(*session.shown().rowsOf("groupSubscriptions").front());
        pointAtWhenEnabled(session, "saveGroup");
        measure(
            session, step, [&] { session.clickHere(); }, "the new group in the picker",
            [](const WindowDescription& now) {
                return now.window("groupEditor") == nullptr && now.row("nodeList", "Trip") != nullptr;
            });
        closePicker(session);
    } else if (step == "nodeChosen" || step == "groupChosen") {
        openPicker(session);
        const Shown row = step == "nodeChosen" ? nodeRow(session) : [&] {
            const Shown* group = session.shown().row("nodeList", "常用");
            if (group == nullptr) throw Failure("the picker shows no group 常用");
            return *group;
        }();
        // The row's choice is everything left of its trailing buttons.
        session.pointAt(row.place.x + row.place.width / 3, row.place.centreY());
        measure(
            session, step, [&] { session.clickHere(); }, "the choice on the home",
            [name = row.text](const WindowDescription& now) {
                return pickerClosed(now) && now.text("selectedNodeName") == name;
            });
    } else if (step == "routingMode") {
        session.pointAt(session.require("routingMode.global"));
        // The segment's look is not described: shown is when the main thread is idle again.
        measure(
            session, step, [&] { session.clickHere(); }, "the home",
            [](const WindowDescription&) { return true; });
    } else if (step == "nodeEdited") {
        // A node chosen in the picker, then its server changed in the editor the home opens.
        openPicker(session);
        const Shown row = nodeRow(session);
        session.pointAt(row.place.x + row.place.width / 3, row.place.centreY());
        session.clickHere();
        session.waitFor(
            "the node chosen",
            [name = row.text](const WindowDescription& now) {
                return pickerClosed(now) && now.text("selectedNodeName") == name;
            },
            screenLimit);
        session.click("editCurrentNode");
        session.waitFor(
            "the connection editor",
            [](const WindowDescription& now) {
                const Shown* editor = now.window("connectionEditor");
                return editor != nullptr && editor->active && now.widget("connectionHost") != nullptr;
            },
            screenLimit);
        focusSheet(session);
        session.click("connectionHost");
        session.key("ctrl+a");
        // The paste is done within its key press (Qt fetches the clipboard there), so the
        // click that follows finds the new server in the field.
        session.paste("edited.bench.example.com");
        pointAtWhenEnabled(session, "saveConnection");
        measure(
            session, step, [&] { session.clickHere(); }, "the edited node saved",
            [](const WindowDescription& now) { return now.window("connectionEditor") == nullptr; });
    } else if (step == "nodeDeleted") {
        // "删除", the last entry of a node row's menu in the picker.
        openPicker(session);
        const Shown row = nodeRow(session);
        session.pointAt(row.place.x + row.place.width / 3, row.place.centreY());
        session.xdotool({"click", "3"});
        std::this_thread::sleep_for(300ms);  // the menu has no name to wait for
        session.key("Up");
        measure(
            session, step, [&] { session.key("Return"); }, "the node deleted",
            [name = row.text](const WindowDescription& now) { return now.row("nodeList", name) == nullptr; });
        closePicker(session);
    } else if (step == "picker-search" || step == "picker-list-changed") {
        openPicker(session);
        if (step == "picker-search")
            searchKeystrokes(session, step);
        else
            deleteFromTheKeyboard(session, step);
        closePicker(session);
    } else if (step == "import") {
        openAddMenuEntry(session, 1);
        session.click("nodeURL");
        run({"xclip", "-selection", "clipboard", "-i", options.links});
        session.key("ctrl+v");
        pointAtWhenEnabled(session, "saveNode");
        measure(
            session, step, [&] { session.clickHere(); }, "the import done",
            [](const WindowDescription& now) { return now.window("importNodes") == nullptr; }, storageLimit);
    } else if (step == "subscriptionAdd" || step == "subscriptionRefresh") {
        if (options.subscriptionURL.empty()) {
            std::printf("%-22s skipped: no local subscription server\n", step.c_str());
            return;
        }
        if (step == "subscriptionAdd") {
            // The home's subscription rows name their labels as the sheet names its field: the
            // fields are the sheet's.
            const std::string sheet = "subscriptionImport";
            openAddMenuEntry(session, 3);
            session.waitFor(
                "the subscription sheet",
                [&sheet](const WindowDescription& now) {
                    const Shown* shown = now.window(sheet);
                    return shown != nullptr && shown->active &&
                           now.widgetIn(sheet, "subscriptionName") != nullptr;
                },
                screenLimit);
            // Pasted again when the sheet did not take it all.
            const auto ready = [](const WindowDescription& now) {
                const Shown* save = now.widget("saveSubscription");
                return save != nullptr && save->enabled && now.widget("subscriptionError") == nullptr;
            };
            for (int attempt = 0;; ++attempt) {
                focusSheet(session);
                for (const auto& [field, text] :
                     {std::pair<std::string, std::string>{"subscriptionName", ownSubscription},
                      {"subscriptionURL", options.subscriptionURL}}) {
                    session.click(session.require(field, sheet));
                    session.key("ctrl+a");
                    session.paste(text);
                }
                try {
                    session.waitFor("the subscription ready", ready, std::chrono::seconds(10));
                    break;
                } catch (const Failure&) {
                    const std::string said = session.shown().text("subscriptionError");
                    if (attempt == 2)
                        throw Failure("the subscription sheet never got ready" +
                                      (said.empty() ? std::string() : ": it says " + said));
                }
            }
            session.pointAt(*session.shown().widget("saveSubscription"));
            measure(
                session, step, [&] { session.clickHere(); }, "the subscription added",
                [](const WindowDescription& now) { return now.window("subscriptionImport") == nullptr; },
                storageLimit);
        } else {
            session.pointAt(updateButtonOf(session, ownSubscription));
            // Started once the server has served the document again (the row's updating look
            // can come and go between two descriptions), finished when that look is gone.
            const std::size_t servedBefore = fetchesServed(options);
            bool started = false;
            measure(
                session, step, [&] { session.clickHere(); }, "the refresh finished",
                [&](const WindowDescription& now) {
                    if (now.widget("cancelSubscriptionUpdate") != nullptr ||
                        fetchesServed(options) > servedBefore)
                        started = true;
                    return started && now.widget("cancelSubscriptionUpdate") == nullptr;
                },
                storageLimit);
        }
    } else if (step == "connect") {
        connectStep(session, step);
    } else {
        throw Failure("no step " + step);
    }
}

Options parse(int argc, char** argv) {
    Options options;
    std::map<std::string, std::string*> named = {{"--windows", &options.windows},
                                                 {"--turns", &options.turns},
                                                 {"--links", &options.links},
                                                 {"--subscription", &options.subscriptionURL},
                                                 {"--served", &options.serverLog}};
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--pid" && i + 1 < argc) {
            options.application = static_cast<pid_t>(std::stol(argv[++i]));
        } else if (named.count(argument) != 0 && i + 1 < argc) {
            *named[argument] = argv[++i];
        } else {
            options.steps.push_back(argument);
        }
    }
    if (options.steps.empty()) options.steps = everyStep;
    if (options.windows.empty() || options.turns.empty() || options.application == 0)
        throw Failure(
            "usage: realapp-driver --windows FILE --turns FILE --pid PID [--links FILE] "
            "[--subscription URL --served LOG] [STEP...]");
    return options;
}

}  // namespace
}  // namespace realapp

int main(int argc, char** argv) {
    using namespace realapp;
    try {
        const Options options = parse(argc, argv);
        Session session(options);
        session.waitFor(
            "the window", [](const WindowDescription& now) { return now.window("mainWindow") != nullptr; },
            std::chrono::seconds(300));
        for (const std::string& step : options.steps) {
            // The screens before a step that needs them.
            if (step != "home" && session.shown().widget("skipAuth") != nullptr)
                runStep(session, options, "home");
            runStep(session, options, step);
        }
        std::printf("VmHWM %ld MiB, VmRSS %ld MiB at the end\n", session.probe().memoryKiB("VmHWM") / 1024,
                    session.probe().memoryKiB("VmRSS") / 1024);
        writeSteps(std::filesystem::path(options.turns).parent_path() / "steps.log");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "realapp-driver: %s\n", error.what());
        return 1;
    }
    return 0;
}

// The description of the shown windows that the end-to-end run reads: what it lists, where,
// and what it never writes (an input field's content may be a secret).
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Kit/StatusChip.h"
#include "Shell/Window/WindowTreeDump.h"
#include "clientcore/support/Json.h"
#include "support/WaitFor.h"

namespace tavorin {
namespace {

namespace json = clientcore::json;

// Gives the first entry whose value under the key equals the name, or null when none does. The
// pointer points into the list, so the parsed document must outlive it. Each entry looked at is
// expected to carry the key.
const json::Json* entryNamed(const json::Json& list, const std::string& key, const std::string& name) {
    for (const auto& entry : list)
        if (entry.at(key) == name) return &entry;
    return nullptr;
}

TEST(WindowTreeDump, listsShownNamedWidgetsWithTheirTextsButNeverWhatAnInputHolds) {
    QWidget window;
    window.setObjectName("someWindow");
    window.setWindowTitle("Window title");
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel("Tokyo & more");
    // The expected text keeps its ampersand, so a dump that dropped it or read it as a shortcut
    // mark would fail here.
    label->setObjectName("nodeName");
    layout->addWidget(label);
    auto* button = new QPushButton("连接");
    button->setObjectName("connect");
    // Disabled on purpose: an entry that always reported an enabled widget would fail the check
    // further down.
    button->setEnabled(false);
    layout->addWidget(button);
    auto* chip = new StatusChip("clock", "0:42");
    chip->setObjectName("uptime");
    layout->addWidget(chip);
    auto* line = new QLineEdit("line-secret");
    line->setObjectName("password");
    layout->addWidget(line);
    auto* text = new QPlainTextEdit("ss://text-secret@host:1");
    text->setObjectName("link");
    layout->addWidget(text);
    auto* hidden = new QLabel("hidden text");
    hidden->setObjectName("hidden");
    // An explicit hide() outlasts the show() of the parent window, so this label stays out of
    // sight while its siblings appear.
    hidden->hide();
    layout->addWidget(hidden);
    // This label is shown but has no object name, so only the missing name can keep its text out.
    layout->addWidget(new QLabel("nameless text"));
    // Only the part a scroll area shows counts; rows of an item view are listed as shown.
    auto* scroll = new QScrollArea;
    // The area is at most 100 pixels high and the button in it 1000, so most of the button is cut
    // off and its own height can't be mistaken for the height in sight.
    scroll->setFixedSize(200, 100);
    auto* tall = new QPushButton("tall");
    tall->setObjectName("tall");
    tall->setFixedSize(150, 1000);
    scroll->setWidget(tall);
    layout->addWidget(scroll);
    auto* list = new QListWidget;
    list->setObjectName("nodes");
    list->addItems({"Osaka", "Kyoto"});
    layout->addWidget(list);
    window.show();
    // Positions on the screen and the layout's sizes are compared below, so the window has to be
    // up before the description is taken.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const std::string document = WindowTreeDump::describe();
    // The raw document is searched rather than its parsed entries, so a secret written under any
    // key is found. Only a fragment of the link is sought, which also catches a link written in
    // part.
    for (const char* absent : {"line-secret", "text-secret", "hidden text", "nameless text"})
        EXPECT_EQ(document.find(absent), std::string::npos) << absent;
    const json::Json tree = json::parse(document);
    const json::Json* shown = entryNamed(tree.at("windows"), "name", "someWindow");
    // The entry is dereferenced next, so its absence has to end the test here.
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->at("title"), "Window title");
    const json::Json& widgets = tree.at("widgets");
    ASSERT_NE(entryNamed(widgets, "name", "nodeName"), nullptr);
    EXPECT_EQ(entryNamed(widgets, "name", "nodeName")->at("text"), "Tokyo & more");
    EXPECT_EQ(entryNamed(widgets, "name", "connect")->at("enabled"), false);
    EXPECT_EQ(entryNamed(widgets, "name", "uptime")->at("text"), "0:42");
    // Both inputs must still be listed by name; what their entries must lack is the text key
    // itself, not just its value.
    EXPECT_FALSE(entryNamed(widgets, "name", "password")->contains("text"));
    EXPECT_FALSE(entryNamed(widgets, "name", "link")->contains("text"));
    EXPECT_EQ(entryNamed(widgets, "name", "hidden"), nullptr);
    // The scroll area stands at its top, so the button's corner is the viewport's corner, and the
    // height in sight is the viewport's instead of 1000.
    const json::Json& clipped = *entryNamed(widgets, "name", "tall");
    const QPoint viewport = scroll->viewport()->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(clipped.at("x"), viewport.x());
    EXPECT_EQ(clipped.at("y"), viewport.y());
    EXPECT_EQ(clipped.at("height"), scroll->viewport()->height());
    const json::Json* row = entryNamed(tree.at("rows"), "text", "Kyoto");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->at("view"), "nodes");
    // Item 1 is Kyoto. Its rectangle is in the coordinates of the list's viewport, so it is mapped
    // through the viewport; mapping through the list would be off by the frame.
    const QRect rect = list->visualItemRect(list->item(1));
    EXPECT_EQ(row->at("y"), list->viewport()->mapToGlobal(rect.topLeft()).y());
}

// A long list scrolled to its middle, by its own scroll bar or, standing at its full height,
// by the scroll area that shows it: the rows in sight are listed, from the one cut by the top
// edge to the one cut by the bottom, and no other.
TEST(WindowTreeDump, listsTheRowsInSightOfAScrolledList) {
    for (const bool inScrollArea : {false, true}) {
        QWidget window;
        window.setObjectName("someWindow");
        auto* layout = new QVBoxLayout(&window);
        auto* list = new QListWidget;
        list->setObjectName("nodes");
        for (int row = 0; row < 2000; ++row) list->addItem(QStringLiteral("node %1").arg(row));
        auto* scroll = new QScrollArea;
        if (inScrollArea) {
            // Room for each row plus the frame above and below, so the list has nothing left to
            // scroll itself. With rows of 17 pixels and a frame of 1 that is 17 * 2000 + 2 =
            // 34002.
            list->setFixedSize(200, list->sizeHintForRow(0) * list->count() + 2 * list->frameWidth());
            scroll->setWidget(list);
            layout->addWidget(scroll);
        } else {
            layout->addWidget(list);
            // Nothing owns the unused area in this branch, so it is deleted here. Later lines
            // touch it only when inScrollArea is true.
            delete scroll;
        }
        window.resize(240, 200);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QScrollBar* bar = inScrollArea ? scroll->verticalScrollBar() : list->verticalScrollBar();
        // Set only after the window is shown, because the bar's maximum depends on the laid-out
        // sizes.
        bar->setValue(bar->maximum() / 2 + 3);  // a row cut at the top

        // The window's area in the coordinates of the list's viewport, the same ones
        // visualItemRect uses.
        const QRect shown(list->viewport()->mapFrom(&window, QPoint(0, 0)), window.size());
        std::vector<int> expected;
        for (int row = 0; row < list->count(); ++row) {
            // A row counts when any part of it is in sight: one 17 pixels high that starts at -5
            // still reaches down to 11. For the list at full height the first test passes for its
            // rows, and the scroll area's viewport does the cutting.
            const QRect rect = list->visualItemRect(list->item(row));
            if (rect.intersects(list->viewport()->rect()) &&
                rect.intersects(inScrollArea
                                    ? QRect(list->viewport()->mapFrom(scroll->viewport(), QPoint(0, 0)),
                                            scroll->viewport()->size())
                                    : shown))
                expected.push_back(row);
        }
        // With more than three rows in sight there are whole rows between the first and the last,
        // not just the cut ones.
        ASSERT_GT(expected.size(), 3u);
        // Shows that the scrolling took effect: the middle of 2000 rows is near row 1000, whereas
        // an unmoved list would start at 0 and prove nothing.
        ASSERT_GT(expected.front(), 500);
        const json::Json tree = json::parse(WindowTreeDump::describe());
        std::vector<int> listed;
        for (const json::Json& entry : tree.at("rows"))
            if (entry.at("view").get<std::string>() == "nodes") listed.push_back(entry.at("row").get<int>());
        // Comparing the whole vectors also catches a row listed twice or out of order.
        EXPECT_EQ(listed, expected) << (inScrollArea ? "in a scroll area" : "scrolled itself");
    }
}

// A tab is no widget: a named tab bar lists its shown tabs as rows, each where it is drawn.
TEST(WindowTreeDump, listsTheShownTabsOfANamedTabBar) {
    QTabWidget tabs;
    tabs.setObjectName("someWindow");
    tabs.tabBar()->setObjectName("tabBar");
    for (const char* title : {"连接", "配置", "记录"}) tabs.addTab(new QWidget, QString::fromUtf8(title));
    // Hiding the middle tab leaves the indexes alone: the last tab is still 2, so a dump that
    // numbered only the shown tabs would take the wrong rectangle.
    tabs.setTabVisible(1, false);
    tabs.resize(400, 300);
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    const json::Json tree = json::parse(WindowTreeDump::describe());
    std::vector<std::string> listed;
    for (const json::Json& entry : tree.at("rows"))
        if (entry.at("view").get<std::string>() == "tabBar")
            listed.push_back(entry.at("text").get<std::string>());
    EXPECT_EQ(listed, (std::vector<std::string>{"连接", "记录"}));
    const json::Json* last = entryNamed(tree.at("rows"), "text", "记录");
    ASSERT_NE(last, nullptr);
    // tabRect is relative to the tab bar, so its corner is mapped to the screen while its size
    // stays as it is.
    const QRect drawn(tabs.tabBar()->mapToGlobal(tabs.tabBar()->tabRect(2).topLeft()),
                      tabs.tabBar()->tabRect(2).size());
    EXPECT_EQ(QRect(last->at("x").get<int>(), last->at("y").get<int>(), last->at("width").get<int>(),
                    last->at("height").get<int>()),
              drawn);
}

TEST(WindowTreeDump, writesTheFileWhenTheWindowsChange) {
    QTemporaryDir scratch;
    // The test doesn't create the "ui" directory, so the dump has to make it before it can write.
    const std::filesystem::path file =
        std::filesystem::path(scratch.path().toStdString()) / "ui" / "windows.json";
    QLabel label("first");
    label.setObjectName("status");
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    WindowTreeDump dump(file);
    // Reads the file afresh on each call. A file that doesn't exist yet gives an empty string, so
    // polling may begin before the first write.
    const auto contents = [&] {
        std::stringstream text;
        text << std::ifstream(file).rdbuf();
        return text.str();
    };
    ASSERT_TRUE(test::waitUntil([&] { return contents().find("first") != std::string::npos; }));
    // The mask leaves out the set-id and sticky bits; the rest must be exactly 0700, since the
    // file holds text from the user's windows.
    EXPECT_EQ(std::filesystem::status(file.parent_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // The dump isn't called here: the change of text alone has to bring about the new write.
    label.setText("second");
    EXPECT_TRUE(test::waitUntil([&] { return contents().find("second") != std::string::npos; }));
}

}  // namespace
}  // namespace tavorin

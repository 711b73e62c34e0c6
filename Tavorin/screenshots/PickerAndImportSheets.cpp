// The node picker with 1,000 nodes in three subscriptions and two groups (as opened,
// searching, testing, in latency order, by keyboard, after a row's menu) and in a hundred subscriptions with
// region groups (as opened, searching), the import sheet's three roads (pasted text, the
// file chooser, a picture without a QR code, and the subscription question) and its links
// reached by the keyboard, and the
// subscription sheet with an error.
#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "../../bench/ProfileFixture.h"
#include "../tests/FakePickerLatency.h"
#include "Platform/Preferences.h"
#include "Shell/Import/ImportLogic.h"
#include "Shell/Import/ImportView.h"
#include "Shell/Import/SubscriptionImportLogic.h"
#include "Shell/Import/SubscriptionImportView.h"
#include "Shell/Picker/NodePickerListModel.h"
#include "Shell/Picker/NodePickerLogic.h"
#include "Shell/Picker/NodePickerView.h"
#include "State/AppModel.h"
#include "State/ClientFeatures.h"
#include "clientcore/ProfileStore.h"
#include "screenshots/PictureScratch.h"
#include "screenshots/ScreenshotRegistry.h"

using namespace tavorin;
using screenshots::State;

namespace {

namespace fs = std::filesystem;

// A shared directory of the pictures' own.
const fs::path& scratch() {
    // Made on the first call and kept until the program ends, so the returned reference stays
    // valid and the sheets' profiles, sample files and blank picture all lie under one directory.
    static const screenshots::Scratch directory{screenshots::makeScratchStorage("tavorin-shots-")};
    return directory.path;
}

// The profiles the pictures show: three subscriptions and two groups besides the built-in
// fastest one, or a hundred subscriptions with region groups chosen by keyword.
enum class Shape { groups, regions };

// A model over a profile of `nodes` nodes, owned by `owner`.
AppModel* modelFor(QObject* owner, std::size_t nodes, const char* file, Shape shape = Shape::groups) {
    // The file name alone decides which profile is loaded. When the file exists, the node count
    // and the shape are ignored, so a different count or shape needs a file name of its own.
    const fs::path path = scratch() / "shared" / file;
    // Generated once and then reused: the pictures of the 1,000-node picker open the same file,
    // which spares making the profile again but also means that a change saved by one would be
    // seen by the next.
    if (!fs::exists(path))
        clientcore::ProfileStore(path).save(shape == Shape::groups
                                                ? benchfixture::makeProfile(nodes, 3, 3)
                                                : benchfixture::makeSubscribedProfile(nodes));
    auto* model = new AppModel(path);
    // The owner deletes the model, so callers hold a plain pointer and must keep the owner alive
    // as long as they use it.
    model->setParent(owner);
    return model;
}

// The view owns the latency source; the pointer beside it is borrowed and is good only while the
// view lives. Releasing the view into another pointer does not disturb it.
struct Picker {
    std::unique_ptr<NodePickerView> view;
    testing::FakePickerLatency* latency;
};

// The picker is built on a host whose model and flags it outlives.
Picker picker(Shape shape = Shape::groups) {
    // Owns the model and the features until the view exists to take them over.
    auto* host = new QObject;
    AppModel* model = modelFor(host, 1'000, shape == Shape::groups ? "picker.json" : "regions.json", shape);
    ClientFeatures* features = screenshots::featuresWith(host, preferencekeys::subscriptions);
    auto latency = std::make_unique<testing::FakePickerLatency>();
    // Taken before the move below, after which the unique pointer is empty.
    testing::FakePickerLatency* steered = latency.get();
    auto view = std::make_unique<NodePickerView>(*model, *features, std::move(latency), false);
    // As a child of the view, the host is deleted by the base class's destructor, after the view's
    // own members are gone. The model and features those members refer to are therefore still
    // there while they are destroyed.
    host->setParent(view.get());
    view->resize(540, 640);
    return {std::move(view), steered};
}

// Measured results for the first nodes, failures now and then, the rest still testing.
void someResults(const Picker& sheet, std::size_t count) {
    const auto& nodes = sheet.view->logic().model().snapshot().nodes;
    // The run starts for the whole list before results are handed in, so nodes beyond the count
    // are left waiting for theirs.
    sheet.view->logic().testAll();
    for (std::size_t i = 0; i < count && i < nodes.size(); ++i) {
        // Indexes 4, 13, 22 and so on fail. The others get spread-out values from 18 to 657 ms
        // that are the same on each run: 18, 155, 292 and 429 for the first four, then a failure,
        // then 63 for index 5.
        const auto result = i % 9 == 4
                                ? NodeLatencyResult::failed()
                                : NodeLatencyResult::ms(static_cast<std::int64_t>((i * 137) % 640 + 18));
        sheet.latency->set(nodes[i].id, result);
    }
}

// The focus on `target` as after a Tab, once the window is up (showing it resets both).
void byKeyboard(QWidget& target) {
    // The target is captured by reference, which refers to the widget itself and not to this
    // function's parameter. As the timer's context it also cancels the call if it is destroyed
    // within the 50 ms.
    QTimer::singleShot(50, &target, [&target] {
        target.window()->setAttribute(Qt::WA_KeyboardFocusChange);
        target.setFocus(Qt::TabFocusReason);
    });
}

std::unique_ptr<ImportView> importSheet() {
    auto* host = new QObject;
    // An own file for the import sheet, asked for with no nodes, so it never meets the picker's
    // large profile.
    AppModel* model = modelFor(host, 0, "import.json");
    auto sheet =
        std::make_unique<ImportView>(*model, *screenshots::featuresWith(host, preferencekeys::subscriptions));
    // The same hand-over as in picker(): the host and all it owns go when the sheet goes.
    host->setParent(sheet.get());
    sheet->resize(540, 640);
    return sheet;
}

std::vector<State> states() {
    return {
        {"picker-1000", "节点选择：1,000 个节点、三个订阅、两个代理组",
         [] { return std::unique_ptr<QWidget>(picker().view.release()); }, 400},
        {"picker-regions", "节点选择：100 个订阅、按关键字选节点的地区代理组（各 125 个节点）",
         [] { return std::unique_ptr<QWidget>(picker(Shape::regions).view.release()); }, 400},
        {"picker-regions-search", "节点选择：搜索 “香港 1”",
         [] {
             // The struct is local, but its view is released into the returned pointer, and the
             // host goes along as the view's child.
             Picker sheet = picker(Shape::regions);
             sheet.view->findChild<QLineEdit*>(QStringLiteral("nodeSearch"))
                 ->setText(QStringLiteral("香港 1"));
             return std::unique_ptr<QWidget>(sheet.view.release());
         },
         400},
        {"picker-search", "节点选择：搜索 “HK 1”",
         [] {
             Picker sheet = picker();
             sheet.view->findChild<QLineEdit*>(QStringLiteral("nodeSearch"))->setText(QStringLiteral("HK 1"));
             return std::unique_ptr<QWidget>(sheet.view.release());
         },
         600},
        {"picker-testing", "节点选择：全部测速进行中",
         [] {
             Picker sheet = picker();
             // Five results give four latencies and one failure. finish() is not called, so the
             // run stays open.
             someResults(sheet, 5);
             return std::unique_ptr<QWidget>(sheet.view.release());
         },
         400},
        {"picker-latency-order", "节点选择：测速完成后按延迟排序",
         [] {
             Picker sheet = picker();
             // The count covers the whole profile: of 1,000 nodes, 111 fail and 889 have a latency
             // to sort by.
             someResults(sheet, 1'000);
             // Comes after the results, since the order by latency is shown for a completed run.
             sheet.latency->finish();
             return std::unique_ptr<QWidget>(sheet.view.release());
         },
         600},
        {"picker-keyboard-row", "节点选择：键盘焦点在节点行上",
         [] {
             Picker sheet = picker();
             QListView& list = sheet.view->list();
             // The row is looked up by the node's id, because a node's place in the snapshot need
             // not be its row in the list. The current row is set before the focus arrives, so the
             // focus lands on that row.
             list.setCurrentIndex(sheet.view->listModel().index(
                 sheet.view->listModel().rowOfNode(sheet.view->logic().model().snapshot().nodes[1].id)));
             byKeyboard(list);
             return std::unique_ptr<QWidget>(sheet.view.release());
         },
         400},
        {"picker-keyboard-edit", "节点选择：键盘焦点在节点行的“编辑”上（Tab 两次）",
         [] {
             Picker sheet = picker();
             QListView& list = sheet.view->list();
             const QModelIndex row = sheet.view->listModel().index(
                 sheet.view->listModel().rowOfNode(sheet.view->logic().model().snapshot().nodes[1].id));
             list.setCurrentIndex(row);
             byKeyboard(list);
             // Later than the 50 ms of byKeyboard, so the list already has the focus when the two
             // presses arrive.
             QTimer::singleShot(80, &list, [&list] {
                 for (int press = 0; press < 2; ++press) {
                     QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                     // sendEvent delivers at once and returns after the event is handled, so an
                     // event on the stack is enough. It goes straight to the list, whichever
                     // widget has the focus.
                     QApplication::sendEvent(&list, &tab);
                 }
             });
             return std::unique_ptr<QWidget>(sheet.view.release());
         },
         400},
        {"picker-keyboard-scrolled", "节点选择：列表滚到中间后按 Tab，焦点在看得见的第一行",
         [] {
             Picker sheet = picker();
             QListView& list = sheet.view->list();
             auto* search = sheet.view->findChild<QLineEdit*>(QStringLiteral("nodeSearch"));
             QTimer::singleShot(50, &list, [&list, search] {
                 // Scrolled first, because the row that Tab reaches depends on what is visible at
                 // that moment. The value is half of the scroll range.
                 list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum() / 2);
                 search->setFocus(Qt::TabFocusReason);
                 QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                 // Sent to the search field, so the focus enters the list as it would for someone
                 // tabbing out of the search.
                 QApplication::sendEvent(search, &tab);
             });
             return std::unique_ptr<QWidget>(sheet.view.release());
         },
         400},
        {"picker-keyboard-new-group", "节点选择：键盘焦点在“新建代理组”上",
         [] {
             Picker sheet = picker();
             byKeyboard(*sheet.view->findChild<QPushButton*>(QStringLiteral("newGroup")));
             return std::unique_ptr<QWidget>(sheet.view.release());
         },
         400},
        {"picker-keyboard-tab-to-nodes",
         "节点选择：从搜索按 Tab 四次，经过“新建代理组”“全部测速”到第一个节点行",
         [] {
             Picker sheet = picker();
             auto* search = sheet.view->findChild<QLineEdit*>(QStringLiteral("nodeSearch"));
             byKeyboard(*search);
             // Waits until byKeyboard has put the focus on the search field, from which the four
             // presses are counted.
             QTimer::singleShot(80, search, [search] {
                 for (int press = 0; press < 4; ++press) {
                     QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                     // Asks for the focused widget again at each press, since the press before may
                     // have moved the focus. Sending all four to the search field would not walk
                     // along the chain. The field is the fallback when nothing has the focus.
                     QApplication::sendEvent(
                         QApplication::focusWidget() ? QApplication::focusWidget() : search, &tab);
                 }
             });
             return std::unique_ptr<QWidget>(sheet.view.release());
         },
         400},
        {"picker-keyboard-test", "节点选择：键盘焦点在“全部测速”上，焦点环是胶囊的轮廓",
         [] {
             Picker sheet = picker();
             byKeyboard(*sheet.view->findChild<QPushButton*>(QStringLiteral("testLatency")));
             return std::unique_ptr<QWidget>(sheet.view.release());
         },
         400},
        {"picker-menu-closed-elsewhere", "节点选择：节点行的菜单打开时指针移开，菜单关上后删除按钮随之消失",
         [] {
             Picker sheet = picker();
             QListView& list = sheet.view->list();
             // A plain model index is found now and used 50 ms later, which holds only as long as
             // the model's rows do not change in between.
             const QModelIndex row = sheet.view->listModel().index(
                 sheet.view->listModel().rowOfNode(sheet.view->logic().model().snapshot().nodes[1].id));
             QTimer::singleShot(50, &list, [&list, row] {
                 const QPoint over = list.visualRect(row).center();
                 // The pointer is really moved, and a matching move event is sent by hand as well,
                 // so the hover does not depend on the platform reporting the jump.
                 QCursor::setPos(list.viewport()->mapToGlobal(over));
                 QMouseEvent move(QEvent::MouseMove, over, list.viewport()->mapToGlobal(over), Qt::NoButton,
                                  Qt::NoButton, Qt::NoModifier);
                 QApplication::sendEvent(list.viewport(), &move);
                 // The pointer goes up to the search while the menu is open; the menu closes.
                 QTimer::singleShot(100, &list, [&list] {
                     // Twenty pixels above the top edge of the list, halfway along it.
                     QCursor::setPos(list.mapToGlobal(QPoint(list.width() / 2, -20)));
                     // With no popup open this is null and nothing is closed.
                     if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
                 });
                 // Emitted after the closing timer is armed: if the menu runs an event loop of its
                 // own, this line returns only once the menu has closed. For a scroll area the
                 // position is in the viewport's coordinates, as visualRect gives it.
                 Q_EMIT list.customContextMenuRequested(over);
             });
             return std::unique_ptr<QWidget>(sheet.view.release());
         },
         500},
        {"import-empty", "添加节点：没有文字时“导入”不可用",
         [] { return std::unique_ptr<QWidget>(importSheet().release()); }, 300},
        {"import-text", "添加节点：粘贴的链接",
         [] {
             auto sheet = importSheet();
             // Three kinds of link, one to a line. The adjacent literals join into one text, so
             // the line breaks inside the first two are what separate the links.
             sheet->findChild<QPlainTextEdit*>(QStringLiteral("nodeURL"))
                 ->setPlainText(QStringLiteral("ss://YWVzLTI1Ni1nY206cGFzcw@203.0.113.10:8388#Tokyo%2001\n"
                                               "trojan://secret@edge.example.com:443#Osaka\n"
                                               "socks5://203.0.113.12:1080#Lab"));
             return std::unique_ptr<QWidget>(sheet.release());
         }},
        {"import-keyboard-links", "添加节点：键盘焦点在“节点链接”上（与单行字段相同的薄荷色边）",
         [] {
             auto sheet = importSheet();
             auto* links = sheet->findChild<QPlainTextEdit*>(QStringLiteral("nodeURL"));
             links->setPlainText(QStringLiteral("trojan://secret@edge.example.com:443#Osaka"));
             byKeyboard(*links);
             return std::unique_ptr<QWidget>(sheet.release());
         },
         300},
        {"import-refused-then-replaced", "添加节点：导入被拒绝后整段替换文字，错误行消失",
         [] {
             auto sheet = importSheet();
             sheet->show();
             auto* editor = sheet->findChild<QPlainTextEdit*>(QStringLiteral("nodeURL"));
             editor->setPlainText(QStringLiteral("ss://broken"));
             ImportView* shown = sheet.get();
             // The text is handed to the logic directly, without a press of the button. The
             // replacement runs when that task has finished, so it meets the refusal already
             // shown; replacing the text sooner would leave no error to clear. The sheet is the
             // context, so nothing runs after it is gone.
             QCoro::connect(shown->logic().handle("ss://broken"), shown, [editor] {
                 editor->setPlainText(QStringLiteral("trojan://secret@edge.example.com:443#Osaka"));
             });
             return std::unique_ptr<QWidget>(sheet.release());
         },
         500},
        {"import-file", "添加节点：从文件导入",
         [] {
             const fs::path folder = scratch() / "files";
             fs::create_directories(folder);
             // The stream is a temporary that closes at the end of the statement, so the file is
             // complete before the chooser lists the folder.
             std::ofstream(folder / "nodes.txt") << "trojan://secret@edge.example.com:443#Osaka\n";
             std::ofstream(folder / "clash.yaml") << "proxies: []\n";
             std::unique_ptr<QFileDialog> chooser(ImportView::makeFileChooser(nullptr));
             // A native dialog is drawn by the system and not by the widget, so it could not be
             // pictured. The option is set before the directory, since Qt wants options in place
             // before other properties change.
             chooser->setOption(QFileDialog::DontUseNativeDialog);
             chooser->setDirectory(QString::fromStdString(folder.string()));
             return std::unique_ptr<QWidget>(chooser.release());
         }},
        {"import-picture", "添加节点：从图片识别二维码（没有二维码的图片）",
         [] {
             const fs::path picture = scratch() / "blank.png";
             QImage blank(320, 240, QImage::Format_RGB32);
             // A new QImage has undefined pixels, so without the fill the picture would hold
             // whatever was in memory.
             blank.fill(Qt::white);
             // Written to disk because the import takes a path and not an image.
             blank.save(QString::fromStdString(picture.string()));
             auto sheet = importSheet();
             sheet->logic().importPicture(picture);
             return std::unique_ptr<QWidget>(sheet.release());
         },
         500},
        {"import-subscription", "添加节点：识别到订阅地址",
         [] {
             auto sheet = importSheet();
             sheet->show();
             sheet->logic().handle("https://sub.example.net/s/abcdef");
             // Looked up right after handle() returns, so the question has to be open by then,
             // without a turn of the event loop in between.
             std::unique_ptr<QWidget> question(
                 sheet->findChild<QMessageBox*>(QStringLiteral("subscriptionQuestion")));
             // Must come before the sheet is destroyed. As a child, the question would be deleted
             // with the sheet, and the returned pointer would then delete it a second time.
             question->setParent(nullptr);
             sheet.reset();
             return question;
         }},
        {"subscription-error", "添加订阅：地址不是 HTTPS",
         [] {
             auto* host = new QObject;
             // Its own file again, so neither the picker's nor the import sheet's profile is
             // opened here.
             AppModel* model = modelFor(host, 0, "subscription.json");
             auto sheet = std::make_unique<SubscriptionImportView>(
                 *model, *screenshots::featuresWith(host, preferencekeys::subscriptions),
                 "http://sub.example.net/list");
             host->setParent(sheet.get());
             sheet->resize(540, 640);
             sheet->show();
             // The name is filled in before the import starts, so the address, which is plain
             // http, is what the error is about.
             sheet->logic().setName("Example");
             sheet->logic().startImport();
             return std::unique_ptr<QWidget>(sheet.release());
         },
         300},
    };
}

}  // namespace

// This states() and the one for the main window can share a name, as each is local to its own
// file.
TAVORIN_SCREENSHOTS(states);

#include "Shell/Window/WindowTreeDump.h"

#include <sys/stat.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QTabBar>
#include <QWidget>
#include <QWindow>

#include "Kit/StatusChip.h"
#include "State/SharedStorage.h"
#include "clientcore/support/AtomicFile.h"
#include "clientcore/support/Json.h"

namespace tavorin {

namespace {

namespace json = clientcore::json;
namespace fs = std::filesystem;

constexpr int intervalMs = 100;

json::Json place(const QRect& rect) {
    return {{"x", rect.x()}, {"y", rect.y()}, {"width", rect.width()}, {"height", rect.height()}};
}

QRect onScreen(const QWidget& widget) { return {widget.mapToGlobal(QPoint(0, 0)), widget.size()}; }

// The part of the widget its ancestors do not clip away (a scroll area shows only part of
// its content), in screen coordinates.
QRect shownPart(const QWidget& widget) {
    QRect shown = onScreen(widget);
    for (const QWidget* ancestor = widget.isWindow() ? nullptr : widget.parentWidget(); ancestor != nullptr;
         ancestor = ancestor->isWindow() ? nullptr : ancestor->parentWidget())
        shown &= onScreen(*ancestor);
    return shown;
}

// What a label, a button or a chip shows; input fields are left out, as they may hold secrets.
std::optional<QString> shownText(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) return button->text();
    if (const auto* chip = qobject_cast<const StatusChip*>(&widget)) return chip->text();
    return std::nullopt;
}

// The rows in sight, from the first one at the top of the part shown to the last above its
// bottom (a view may stand taller than the scroll area that shows it): a list of a hundred
// thousand nodes is never walked whole.
void describeRows(const QAbstractItemView& view, json::Json& rows) {
    const QAbstractItemModel* model = view.model();
    if (model == nullptr) return;
    const QRect viewport = shownPart(*view.viewport());
    if (viewport.isEmpty()) return;
    const QRect shown(view.viewport()->mapFromGlobal(viewport.topLeft()), viewport.size());
    const QModelIndex top = view.indexAt(QPoint(shown.center().x(), shown.top()));
    for (int row = top.isValid() ? top.row() : 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        const QRect inView = view.visualRect(index);
        if (!inView.isEmpty() && inView.top() > shown.bottom()) break;
        const QRect rect = QRect(view.viewport()->mapToGlobal(inView.topLeft()), inView.size()) & viewport;
        if (rect.isEmpty()) continue;
        json::Json entry = {{"view", view.objectName().toStdString()},
                            {"row", row},
                            {"text", index.data(Qt::DisplayRole).toString().toStdString()}};
        entry.update(place(rect));
        rows.push_back(std::move(entry));
    }
}

// A tab bar's tabs, as rows of it: a tab is no widget of its own.
void describeTabs(const QTabBar& bar, json::Json& rows) {
    for (int index = 0; index < bar.count(); ++index) {
        if (!bar.isTabVisible(index)) continue;
        const QRect tab = bar.tabRect(index);
        json::Json entry = {{"view", bar.objectName().toStdString()},
                            {"row", index},
                            {"text", bar.tabText(index).toStdString()}};
        entry.update(place(QRect(bar.mapToGlobal(tab.topLeft()), tab.size()) & shownPart(bar)));
        rows.push_back(std::move(entry));
    }
}

void describeWidget(const QWidget& widget, const QWidget& window, json::Json& widgets, json::Json& rows) {
    if (widget.objectName().isEmpty() || !widget.isVisible()) return;
    const QRect shown = shownPart(widget);
    if (shown.isEmpty()) return;
    json::Json entry = {{"name", widget.objectName().toStdString()},
                        {"class", widget.metaObject()->className()},
                        {"window", window.objectName().toStdString()},
                        {"enabled", widget.isEnabled()}};
    entry.update(place(shown));
    if (const auto text = shownText(widget)) entry["text"] = text->toStdString();
    if (!widget.accessibleName().isEmpty()) entry["accessibleName"] = widget.accessibleName().toStdString();
    widgets.push_back(std::move(entry));
    if (const auto* view = qobject_cast<const QAbstractItemView*>(&widget)) describeRows(*view, rows);
    if (const auto* bar = qobject_cast<const QTabBar*>(&widget)) describeTabs(*bar, rows);
}

}  // namespace

WindowTreeDump::WindowTreeDump(fs::path file, QObject* parent) : QObject(parent), file_(std::move(file)) {
    std::error_code ignored;
    if (fs::create_directories(file_.parent_path(), ignored)) ::chmod(file_.parent_path().c_str(), 0700);
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, &WindowTreeDump::write);
    timer_.start();
}

std::optional<fs::path> WindowTreeDump::defaultFile() {
    const std::optional<fs::path> dataHome = SharedStorage::detail::dataHome();
    if (!dataHome) return std::nullopt;
    return *dataHome / SharedStorage::uiTestingDirectoryName / fileName;
}

std::string WindowTreeDump::describe() {
    json::Json windows = json::Json::array();
    json::Json widgets = json::Json::array();
    json::Json rows = json::Json::array();
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        // A window the server has not drawn yet takes no input either.
        if (!window->isVisible() || window->windowHandle() == nullptr || !window->windowHandle()->isExposed())
            continue;
        json::Json entry = {{"name", window->objectName().toStdString()},
                            {"class", window->metaObject()->className()},
                            {"title", window->windowTitle().toStdString()},
                            {"active", window->isActiveWindow()}};
        entry.update(place(onScreen(*window)));
        windows.push_back(std::move(entry));
        describeWidget(*window, *window, widgets, rows);
        for (const QWidget* child : window->findChildren<QWidget*>()) {
            if (child->window() == window) describeWidget(*child, *window, widgets, rows);
        }
    }
    return json::dump({{"windows", windows}, {"widgets", widgets}, {"rows", rows}});
}

void WindowTreeDump::write() {
    // Places follow the latest change: a widget just shown or moved is laid out first, as the
    // event loop would do next, so the test never clicks where it used to be.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    std::string document = describe();
    if (document == written_) return;
    // A failed write is tried again at the next turn. Only a driver that runs beside the
    // application reads the file, so the main thread never waits for the disk to hold it.
    if (!clientcore::files::writeAtomically(file_, document, 0600, clientcore::files::Durability::unsynced))
        written_ = std::move(document);
}

}  // namespace tavorin

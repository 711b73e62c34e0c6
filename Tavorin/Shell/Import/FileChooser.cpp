#include "Shell/Import/FileChooser.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QListView>
#include <QScreen>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTreeView>

#include "Kit/ScreenText.h"

namespace tavorin::FileChooser {
namespace {

QString& lastFolder() {
    static QString folder;
    return folder;
}

// A file's type is its kind from the desktop's type database, in the user's language; Qt's
// own text for a folder ("Folder") has no Chinese translation.
class TypeTexts final : public QFileIconProvider {
   public:
    QString type(const QFileInfo& info) const override {
        if (info.isDir()) return screenText("文件夹");
        return QFileIconProvider::type(info);
    }
};

// Owns the type texts for as long as the chooser that shows them.
class TypeTextsHolder final : public QObject {
   public:
    using QObject::QObject;
    TypeTexts texts;
};

// The room a column keeps on each side of its text, and the side bar after its longest name:
// the style's own margin leaves the last column's text against the list's right edge.
constexpr int columnRoom = 6;

class RoomyColumns final : public QStyledItemDelegate {
   public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(2 * columnRoom, 0);
    }
};

// On the chooser's first show, when its default size and the side bar's places are known: the
// side bar as wide as its longest place (the home folder's whole name), up to a third of the
// screen, the chooser wider by as much so the list keeps its room.
class SideBarFit final : public QObject {
   public:
    explicit SideBarFit(QFileDialog& chooser) : QObject(&chooser), chooser_(chooser) {
        chooser.installEventFilter(this);
    }

   protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &chooser_ && event->type() == QEvent::Show) {
            chooser_.removeEventFilter(this);
            fit();
        }
        return false;
    }

   private:
    void fit() {
        auto* sideBar = chooser_.findChild<QListView*>(QStringLiteral("sidebar"));
        auto* splitter = chooser_.findChild<QSplitter*>(QStringLiteral("splitter"));
        if (!sideBar || !splitter || splitter->count() != 2) return;
        const QList<int> sizes = splitter->sizes();
        const int bound = chooser_.screen()->availableGeometry().width() / 3;
        const int wanted =
            std::min(sideBar->sizeHintForColumn(0) + columnRoom + 2 * sideBar->frameWidth(), bound);
        const int growth = wanted - sizes.at(0);
        if (growth <= 0) return;
        chooser_.resize(chooser_.width() + growth, chooser_.height());
        splitter->setSizes({wanted, sizes.at(1)});
    }

    QFileDialog& chooser_;
};

}  // namespace

QString startFolder() {
    const QString& last = lastFolder();
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    return QDir::homePath();
}

QFileDialog* make(QWidget* parent, const QString& title, const QString& identifier,
                  const QStringList& nameFilters) {
    auto* chooser = new QFileDialog(parent, title, startFolder());
    chooser->setObjectName(identifier);
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->setNameFilters(nameFilters);
    chooser->setIconProvider(&(new TypeTextsHolder(chooser))->texts);
    chooser->setViewMode(QFileDialog::Detail);
    if (auto* list = chooser->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = list->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        list->setItemDelegate(new RoomyColumns(list));
    }
    new SideBarFit(*chooser);
    QObject::connect(chooser, &QFileDialog::fileSelected, chooser,
                     [](const QString& chosen) { lastFolder() = QFileInfo(chosen).absolutePath(); });
    return chooser;
}

}  // namespace tavorin::FileChooser

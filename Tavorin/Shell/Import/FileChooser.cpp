#include "Shell/Import/FileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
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
    }
    QObject::connect(chooser, &QFileDialog::fileSelected, chooser,
                     [](const QString& chosen) { lastFolder() = QFileInfo(chosen).absolutePath(); });
    return chooser;
}

}  // namespace tavorin::FileChooser

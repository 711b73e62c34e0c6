// The import sheet's file choosers: they open in the user's home, then in the folder a file was
// last chosen from; their columns fit and their type texts are in the application's language.
#include <gtest/gtest.h>

#include <QAbstractFileIconProvider>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QListView>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <memory>

#include "Shell/Import/ImportView.h"
#include "Shell/Import/SubscriptionImportView.h"

namespace tavorin {
namespace {

TEST(FileChooser, OpensInTheHomeThenInTheFolderLastChosenFrom) {
    std::unique_ptr<QFileDialog> first(ImportView::makeFileChooser(nullptr));
    EXPECT_EQ(first->directory().absolutePath(), QDir::homePath());

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString chosen = folder.filePath(QStringLiteral("nodes.yaml"));
    Q_EMIT first->fileSelected(chosen);
    std::unique_ptr<QFileDialog> next(ImportView::makePictureChooser(nullptr));
    EXPECT_EQ(next->directory().absolutePath(), QDir(folder.path()).absolutePath());
}

TEST(FileChooser, ColumnsFitAndTypesAreInTheApplicationsLanguage) {
    std::unique_ptr<QFileDialog> chooser(ImportView::makeFileChooser(nullptr));
    auto* list = chooser->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(chooser->viewMode(), QFileDialog::Detail);
    const QHeaderView& header = *list->header();
    EXPECT_EQ(header.sectionResizeMode(0), QHeaderView::Stretch);
    for (int column = 1; column < header.count(); ++column)
        EXPECT_EQ(header.sectionResizeMode(column), QHeaderView::ResizeToContents) << column;

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("nodes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QAbstractFileIconProvider* types = chooser->iconProvider();
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->type(QFileInfo(folder.path())), QStringLiteral("文件夹"));
    EXPECT_EQ(types->type(QFileInfo(file.fileName())),
              QMimeDatabase().mimeTypeForFile(QFileInfo(file.fileName())).comment());
}

// As the user first sees it: a home folder with a long name in the side bar, and a folder
// whose files fill every column.
TEST(FileChooser, AtItsDefaultSizeTheSideBarAndTheColumnsShowTheirWholeTexts) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString home = scratch.filePath(QStringLiteral("a-home-folder-with-a-long-name"));
    ASSERT_TRUE(QDir().mkpath(home));
    for (const char* name : {"nodes.txt", "clash.yaml"}) {
        QFile file(home + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("proxies: []\n");
    }
    std::unique_ptr<QFileDialog> chooser(ImportView::makeFileChooser(nullptr));
    chooser->setSidebarUrls({QUrl(QStringLiteral("file:")), QUrl::fromLocalFile(home)});
    chooser->setDirectory(home);
    chooser->show();
    auto* list = chooser->findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* sideBar = chooser->findChild<QListView*>(QStringLiteral("sidebar"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(sideBar, nullptr);
    QAbstractItemModel& files = *list->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return files.rowCount(list->rootIndex()) == 2; }, 5'000));
    QCoreApplication::processEvents();

    // Every place's name whole: no row wider than the side bar.
    EXPECT_GE(sideBar->viewport()->width(), sideBar->sizeHintForColumn(0));
    // Each column clear of its texts, the last one inside the list's right edge.
    const QHeaderView& header = *list->header();
    const int last = header.count() - 1;
    EXPECT_LE(header.sectionViewportPosition(last) + header.sectionSize(last), list->viewport()->width());
    const QFontMetrics metrics(list->font());
    for (int row = 0; row < 2; ++row)
        for (int column = 1; column <= last; ++column) {
            const QString text = files.index(row, column, list->rootIndex()).data().toString();
            EXPECT_GE(header.sectionSize(column), metrics.horizontalAdvance(text) + 12)
                << column << " " << text.toStdString();
        }
}

}  // namespace
}  // namespace tavorin

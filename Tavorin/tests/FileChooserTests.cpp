// The import sheet's file choosers: they open in the user's home, then in the folder a file was
// last chosen from; their columns fit and their type texts are in the application's language.
#include <gtest/gtest.h>

#include <QAbstractFileIconProvider>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QMimeDatabase>
#include <QTemporaryDir>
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

}  // namespace
}  // namespace tavorin

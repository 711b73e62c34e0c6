// The kit's rows and sheets as a user meets them: a form action button and a navigation link
// cover their row and keep the focus ring off their text; sheet windows follow one title rule and ask for a
// dialog's decorations only.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>

#include "Kit/FormActionButton.h"
#include "Kit/GlassForm.h"
#include "Kit/PelluxTheme.h"
#include "Kit/SheetFrame.h"

namespace tavorin {
namespace {

// The first column from the leading edge where text of `colour` shows.
int firstTextColumn(const QImage& image, const QColor& colour) {
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) {
            const QColor pixel = image.pixelColor(x, y);
            const int distance = std::abs(pixel.red() - colour.red()) +
                                 std::abs(pixel.green() - colour.green()) +
                                 std::abs(pixel.blue() - colour.blue());
            if (distance < 60) return x;
        }
    return -1;
}

TEST(KitRows, FormRowButtonsCoverTheirRowAndTheirTextKeepsTheRowsInset) {
    const auto action = [](const QString& text, const QString& identifier) {
        return makeFormActionButton(text, identifier);
    };
    const struct {
        QPushButton* (*make)(const QString&, const QString&);
        QColor text;
    } cases[] = {{action, PelluxTheme::accent()}, {makeFormNavigationLink, PelluxTheme::ink()}};
    for (const auto& item : cases) {
        GlassForm form;
        GlassFormSection* section = form.addSection();
        QPushButton* button = item.make(QStringLiteral("退出登录"), QStringLiteral("logout"));
        section->addRow(button);
        form.resize(540, 300);
        form.show();
        QCoreApplication::processEvents();
        // The button is the row: as wide as the section, so its focus ring follows the row.
        EXPECT_EQ(button->width(), section->width());
        EXPECT_EQ(button->mapTo(section, QPoint(0, 0)).x(), 0);
        const QImage drawn = button->grab().toImage();
        const int text = firstTextColumn(drawn, item.text);
        ASSERT_GE(text, 0) << "no text drawn";
        // The text starts at the rows' inset, well clear of a ring drawn just inside the row.
        EXPECT_GE(text, GlassFormSection::rowInset - 1);
        EXPECT_LE(text, GlassFormSection::rowInset + 4);
    }
}

TEST(KitRows, SheetWindowsFollowOneTitleRule) {
    const struct {
        QString title;
        QString shown;
    } cases[] = {
        {QStringLiteral("添加节点"), QStringLiteral("添加节点 — Pellux")},
        {QString(), QStringLiteral("Pellux")},
        {QStringLiteral("Pellux"), QStringLiteral("Pellux")},
        {QStringLiteral("节点 — Pellux"), QStringLiteral("节点 — Pellux")},  // never twice
    };
    for (const auto& item : cases)
        EXPECT_EQ(sheetWindowTitle(item.title), item.shown) << item.title.toStdString();
}

TEST(KitRows, SheetsAndAlertsAskForADialogsDecorationsOnly) {
    QWidget window;
    window.resize(460, 640);
    QDialog sheet(&window);
    sheet.setWindowTitle(QStringLiteral("前置代理"));
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("删除代理组"), QStringLiteral("删除？"),
                      QMessageBox::NoButton, &window);
    for (QDialog* dialog : {static_cast<QDialog*>(&sheet), static_cast<QDialog*>(&alert)}) {
        dialogOfWindow(*dialog);
        // Qt writes these as the dialog window type and Motif hints without minimise or maximise.
        EXPECT_EQ(dialog->windowType(), Qt::Dialog);
        EXPECT_TRUE(dialog->windowFlags() & Qt::CustomizeWindowHint);
        EXPECT_TRUE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(dialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        dialogOfWindow(*dialog);  // a second call changes nothing
    }
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("前置代理 — Pellux"));
    EXPECT_EQ(alert.windowTitle(), QStringLiteral("删除代理组 — Pellux"));
}

}  // namespace
}  // namespace tavorin

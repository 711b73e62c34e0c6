#pragma once
// The frame of a sheet that is one page: window-modal, of the kit's look and size, a column
// headed by its SheetBar. The caller adds the bar's buttons and what goes below it.
#include <QString>

class QDialog;
class QVBoxLayout;

namespace tavorin {

class SheetBar;

struct SheetFrame {
    SheetBar* bar;
    QVBoxLayout* layout;  // below the bar
};

// `identifier` names the sheet; `title` is both the window's title and the bar's. Return that
// reaches the sheet presses nothing until the sheet names its primary (Kit/SheetReturn.h).
SheetFrame frameSheet(QDialog& sheet, const QString& identifier, const QString& title);

// Before it is shown: the sheet (or alert, or chooser) becomes a dialog of its window under a
// window manager: titled by sheetWindowTitle() of its own title, a dialog window whose hints
// ask for a close button but no minimise or maximise, never wider than its window; QDialog
// centres it on the window when shown.
void dialogOfWindow(QDialog& sheet);

// One rule for the titles of the windows of sheets: "<title> — Pellux", or "Pellux" for an
// untitled one (the main window is "Pellux").
QString sheetWindowTitle(const QString& title);

}  // namespace tavorin

#include "Kit/SheetFrame.h"

#include <QDialog>
#include <QVBoxLayout>
#include <algorithm>

#include "Kit/ScreenText.h"
#include "Kit/SheetBar.h"
#include "Kit/SheetReturn.h"
#include "Kit/SurfaceFrame.h"

namespace tavorin {

SheetFrame frameSheet(QDialog& sheet, const QString& identifier, const QString& title) {
    sheet.setObjectName(identifier);
    sheet.setWindowTitle(title);
    sheet.setWindowModality(Qt::WindowModal);
    SurfaceFrame::apply(sheet);
    sheet.resize(SurfaceFrame::idealSize);
    auto* layout = new QVBoxLayout(&sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new SheetBar(title);
    layout->addWidget(bar);
    pressPrimaryOnReturn(sheet, nullptr);
    return {bar, layout};
}

QString sheetWindowTitle(const QString& title) {
    const QString product = screenText("Pellux");
    const QString suffix = QStringLiteral(" — ") + product;
    if (title.isEmpty() || title == product || title.endsWith(suffix))
        return title.isEmpty() ? product : title;
    return title + suffix;
}

void dialogOfWindow(QDialog& sheet) {
    // A dialog window with only a title and a close button: X window managers read this as the
    // dialog window type and Motif hints that offer closing, moving and resizing only.
    sheet.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint);
    sheet.setWindowTitle(sheetWindowTitle(sheet.windowTitle()));
    // The outermost window: a chooser opened from a sheet still fits the main window.
    const QWidget* window = sheet.parentWidget();
    while (window != nullptr && window->window()->parentWidget() != nullptr)
        window = window->window()->parentWidget();
    if (window != nullptr) sheet.resize(std::min(sheet.width(), window->window()->width()), sheet.height());
}

}  // namespace tavorin

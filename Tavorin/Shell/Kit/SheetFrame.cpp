/*
 * Prepares a dialog as a window-modal sheet with a title bar on top, and returns the bar and
 * layout.
 */
#include "Shell/Kit/SheetFrame.h"

#include <QDialog>
#include <QVBoxLayout>

#include "Shell/Kit/SurfaceFrame.h"
#include "Shell/Kit/SheetBar.h"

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
    // The sheet owns both; content the caller appends to the layout lands below the bar.
    return {bar, layout};
}

}  // namespace tavorin

#include "Kit/SheetFrame.h"

#include <QDialog>
#include <QVBoxLayout>
#include <algorithm>

#include "Kit/ScreenText.h"
#include "Kit/SheetBar.h"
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
    return {bar, layout};
}

void dialogOfWindow(QDialog& sheet) {
    sheet.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint);
    sheet.setWindowTitle(screenText("Pellux"));
    // The outermost window: a chooser opened from a sheet still fits the main window.
    const QWidget* window = sheet.parentWidget();
    while (window != nullptr && window->window()->parentWidget() != nullptr)
        window = window->window()->parentWidget();
    if (window != nullptr) sheet.resize(std::min(sheet.width(), window->window()->width()), sheet.height());
}

}  // namespace tavorin

/*
 * Frames the dialog as a sheet and ties the bar's button to accept(), so the page closes with the
 * accepted result; the caller puts its content into the returned layout.
 */
#include "Screens/Configuration/TunnelPageFrame.h"

#include <QDialog>
#include <QPushButton>

#include "Kit/ScreenText.h"
#include "Kit/SheetBar.h"
#include "Kit/SheetFrame.h"

namespace tavorin {

QVBoxLayout* frameTunnelPage(QDialog& page, const QString& identifier, const QString& title,
                             const QString& doneIdentifier) {
    const SheetFrame frame = frameSheet(page, identifier, title);
    QPushButton* done = frame.bar->addConfirmation(screenText("完成"), doneIdentifier);
    QObject::connect(done, &QPushButton::clicked, &page, &QDialog::accept);
    return frame.layout;
}

}  // namespace tavorin

#include "Tunnel/TunnelPageFrame.h"

#include <QDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "Shell/Kit/SurfaceFrame.h"
#include "Shell/ScreenText.h"
#include "Shell/SheetBar.h"

namespace tavorin {

QVBoxLayout* frameTunnelPage(QDialog& page, const QString& identifier, const QString& title,
                             const QString& doneIdentifier) {
    page.setObjectName(identifier);
    page.setWindowTitle(title);
    page.setWindowModality(Qt::WindowModal);
    SurfaceFrame::apply(page);
    page.resize(SurfaceFrame::idealSize);
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new SheetBar(title);
    QPushButton* done = bar->addConfirmation(screenText("完成"), doneIdentifier);
    QObject::connect(done, &QPushButton::clicked, &page, &QDialog::accept);
    layout->addWidget(bar);
    return layout;
}

}  // namespace tavorin

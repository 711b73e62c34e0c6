/*
 * Builds a page of text that names what belongs there, and a window-modal sheet that puts this
 * page above a close button wired to reject().
 */
#include "Shell/Window/Placeholder.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "Shell/Kit/SurfaceFrame.h"
#include "Shell/Window/PlainPage.h"
#include "Shell/Kit/ScreenText.h"

namespace tavorin {

QString placeholderText(const QString& what) { return screenText("此处将是“%@”", {what.toStdString()}); }

PlaceholderSheet::PlaceholderSheet(const QString& what, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("placeholderSheet"));
    setWindowModality(Qt::WindowModal);
    // The sheet deletes itself when closed, so a pointer kept beyond that must be able to notice.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(what);
    SurfaceFrame::apply(*this);
    resize(SurfaceFrame::idealSize);
    auto* layout = new QVBoxLayout(this);
    // Stretch 1 gives the page all the spare height; the button keeps its own.
    layout->addWidget(new PlainPage(placeholderText(what), this), 1);
    auto* close = new QPushButton(screenText("关闭"), this);
    close->setObjectName(QStringLiteral("closeSheet"));
    layout->addWidget(close, 0, Qt::AlignRight);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace tavorin

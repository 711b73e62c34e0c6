/*
 * Shows a page naming the privacy notice above two buttons. Closing rejects the dialog and stores
 * nothing, while agreeing stores the accepted version, runs the caller's action and then accepts
 * the dialog.
 */
#include "Shell/Window/PrivacyNoticeSheet.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "Shell/Kit/SurfaceFrame.h"
#include "Shell/Window/Placeholder.h"
#include "Shell/Window/PlainPage.h"
#include "Shell/Kit/ScreenText.h"

namespace tavorin {

PrivacyNoticeSheet::PrivacyNoticeSheet(std::function<void()> accept, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("privacyNotice"));
    setWindowTitle(screenText("隐私说明"));
    SurfaceFrame::apply(*this);
    resize(SurfaceFrame::idealSize);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new PlainPage(placeholderText(screenText("隐私说明")), this), 1);
    auto* buttons = new QHBoxLayout;
    auto* close = new QPushButton(screenText("关闭"), this);
    close->setObjectName(QStringLiteral("closeSheet"));
    auto* agree = new QPushButton(screenText("同意并继续"), this);
    agree->setObjectName(QStringLiteral("acceptPrivacy"));
    buttons->addWidget(close);
    buttons->addStretch(1);
    buttons->addWidget(agree);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // The action is moved into the connection and lives as long as the sheet. It must not be
    // empty, since calling an empty std::function throws.
    connect(agree, &QPushButton::clicked, this, [this, accept = std::move(accept)] {
        // Stored before accept() runs, so an action that reads the version, as the power button's
        // does, already finds 1.
        Preferences::standard().setInteger(preferencekeys::privacyVersion, 1);
        // The caller's accept runs before the sheet reports that it closed.
        accept();
        QDialog::accept();
    });
}

}  // namespace tavorin

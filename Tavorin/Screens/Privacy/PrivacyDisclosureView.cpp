#include "Screens/Privacy/PrivacyDisclosureView.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "Kit/GlassForm.h"
#include "Kit/PrimaryGlowButton.h"
#include "Kit/ScreenText.h"
#include "Kit/SectionNote.h"
#include "Kit/SheetBar.h"
#include "Kit/SheetFrame.h"
#include "Kit/SheetReturn.h"
#include "Screens/Privacy/PrivacyDisclosureLogic.h"
#include "Screens/Privacy/PrivacySectionsForm.h"

namespace tavorin {

PrivacyDisclosureView::PrivacyDisclosureView(std::function<void()> accept, ClientFeatures& features,
                                             QWidget* parent, Preferences& defaults)
    : QDialog(parent), logic_(new PrivacyNotice(features, std::move(accept), defaults, this)) {
    const SheetFrame frame =
        frameSheet(*this, QStringLiteral("privacyNotice"), screenText("连接前的隐私说明"));
    QPushButton* cancel = frame.bar->addCancellation(screenText("取消"), QString());
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    content_ = new PrivacySectionsForm([this](GlassForm& form) {
        PrivacySectionsForm::addSections(form, logic_->sections());
        if (const auto footnote = logic_->footnote())
            form.addSection()->addRow(new SectionNote(QString::fromStdString(*footnote)));
    });
    frame.layout->addWidget(content_, 1);
    connect(logic_, &PrivacyNotice::changed, content_, &PrivacySectionsForm::rebuild);

    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("privacyAcceptBar"));
    auto* barLayout = new QVBoxLayout(bar);
    barLayout->setContentsMargins(20, 10, 20, 16);
    auto* agree = new PrimaryGlowButton(screenText("我已了解，继续连接"));
    agree->setObjectName(QStringLiteral("acceptPrivacy"));
    agree->setAccessibleName(agree->text());
    agree->setDefault(true);
    pressPrimaryOnReturn(*this, agree);
    barLayout->addWidget(agree);
    frame.layout->addWidget(bar);
    // It opens on its default: the first Tab would otherwise land on "取消", where Return declines.
    agree->setFocus();
    connect(agree, &QPushButton::clicked, this, [this] {
        // The write and the window's action come before the sheet reports that it closed.
        logic_->accept();
        QDialog::accept();
    });
}

void PrivacyDisclosureView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The focus on the default shows its ring before any key: showing a window forgets that a
    // key moved the focus.
    setAttribute(Qt::WA_KeyboardFocusChange);
}

}  // namespace tavorin

/*
 * Shows a form with two buttons, each opening its settings page as a dialog over the window. A
 * page is made anew on each click and is not kept afterwards.
 */
#include "Shell/Window/ConfigurationPlaceholder.h"

#include <QDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "Platform/Preferences.h"
#include "Shell/Kit/FormActionButton.h"
#include "Shell/Kit/GlassForm.h"
#include "Shell/Window/Placeholder.h"
#include "Shell/Kit/ScreenText.h"
#include "Shell/Kit/SheetFrame.h"
#include "Screens/Configuration/OnDemandView.h"
#include "Screens/Configuration/TunnelOptionsView.h"

namespace tavorin {
namespace {

// The page must be allocated with new: open returns at once, and the dialog deletes itself when
// closed.
void present(QDialog* page) {
    dialogOfWindow(*page);
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->open();
}

}  // namespace

ConfigurationPlaceholder::ConfigurationPlaceholder(VPNController& vpn, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("configurationPlaceholder"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new GlassForm;
    GlassFormSection* rows = form->addSection({}, placeholderText(screenText("配置")));
    QPushButton* onDemand = makeFormActionButton(screenText("自动连接"), QStringLiteral("onDemandSettings"));
    QPushButton* options = makeFormActionButton(screenText("连接保护"), QStringLiteral("tunnelOptions"));
    rows->addRow(onDemand);
    rows->addRow(options);
    // The form was made without a parent; adding it to the layout hands it to this widget.
    layout->addWidget(form);
    // The controller is captured by reference, so it must outlive this widget.
    connect(onDemand, &QPushButton::clicked, this, [this, &vpn] { present(new OnDemandView(vpn, this)); });
    // The options as stored at this moment, each time the page opens.
    connect(options, &QPushButton::clicked, this,
            [this] { present(new TunnelOptionsView(TunnelOptions::load(Preferences::standard()), this)); });
}

}  // namespace tavorin

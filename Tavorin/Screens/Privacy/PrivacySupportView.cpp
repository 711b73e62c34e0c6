/*
 * Draws the page from top to bottom inside one fill function: public links, statements, support
 * texts, closing note. PrivacySectionsForm runs that function once while it is built and again on
 * each changed() from the logic, so every widget in the form is short-lived and no pointer to one
 * is kept.
 */
#include "Screens/Privacy/PrivacySupportView.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Kit/FormActionButton.h"
#include "Kit/GlassForm.h"
#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Kit/ScreenText.h"
#include "Kit/SectionNote.h"
#include "Kit/Symbols.h"
#include "Screens/Privacy/PrivacySectionsForm.h"
#include "Screens/Privacy/PrivacySupportLogic.h"

namespace tavorin {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

QLabel* bodyText(const std::string& text) {
    auto* label = new QLabel(qt(text));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(KitLook::body());
    return label;
}

void addPublicPages(GlassForm& form) {
    const std::vector<PrivacySupport::Link> links = PrivacySupport::links();
    if (links.empty()) return;  // a build without the managed service has no public pages
    GlassFormSection* section = form.addSection(screenText("服务方公开资料"));
    for (const PrivacySupport::Link& link : links) {
        QPushButton* button = makeFormActionButton(qt(link.title), qt(link.identifier));
        button->setIcon(Symbols::icon(QStringLiteral("arrow.up.forward.app"), PelluxTheme::accent()));
        // The visible title does not tell where the button leads, so assistive tools get the
        // address as its description.
        button->setAccessibleDescription(link.url.toString());
        // The address is copied into the handler, because links is a local list that is gone long
        // before the click.
        QObject::connect(button, &QPushButton::clicked, button,
                         [url = link.url] { QDesktopServices::openUrl(url); });
        section->addRow(button);
    }
    section->addRow(
        new SectionNote(screenText("运营主体、联系方式和数据保留说明以公开页面为准。资料尚未发布时，页面会明"
                                   "确提示；也可直接联系向你提供订阅的服务方。")));
}

}  // namespace

PrivacySupportView::PrivacySupportView(ClientFeatures& features, QWidget* parent)
    : QWidget(parent), logic_(new PrivacySupport(features, this)) {
    setObjectName(QStringLiteral("privacySupportPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Runs before content_ is assigned, so it may use logic_, set in the initializer list, but not
    // content_.
    content_ = new PrivacySectionsForm([this](GlassForm& form) {
        addPublicPages(form);
        // Only this part changes with the flag, yet the sections around it are remade with it,
        // which keeps the order fixed.
        PrivacySectionsForm::addSections(form, logic_->sections());
        GlassFormSection* support = form.addSection(screenText("支持"));
        for (const std::string& text : PrivacySupport::supportTexts()) support->addRow(bodyText(text));
        support->addRow(new SectionNote(qt(PrivacySupport::supportNote())));
    });
    layout->addWidget(content_);
    connect(logic_, &PrivacySupport::changed, content_, &PrivacySectionsForm::rebuild);
}

}  // namespace tavorin

/*
 * Holds one form at a time and replaces it whole: rebuild() makes a new form, lets the stored fill
 * draw into it and swaps it for the old one.
 */
#include "Screens/Privacy/PrivacySectionsForm.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Kit/GlassForm.h"
#include "Kit/KitLook.h"

namespace tavorin {

PrivacySectionsForm::PrivacySectionsForm(Fill fill, QWidget* parent)
    : QWidget(parent), fill_(std::move(fill)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The fill already runs inside the constructor, so what it captures must be ready before this
    // object is made.
    rebuild();
}

void PrivacySectionsForm::rebuild() {
    auto* made = new GlassForm;
    // form_ still names the old form here, or null the first time, so a fill must draw into its
    // argument and not through form().
    fill_(*made);
    if (form_) {
        delete layout()->replaceWidget(form_, made);  // the old form's layout item
        delete form_;
        made->show();  // at once, not on a later turn of the event loop
    } else {
        layout()->addWidget(made);
    }
    form_ = made;
}

void PrivacySectionsForm::addSections(GlassForm& form, const std::vector<PrivacySection>& sections) {
    for (const PrivacySection& section : sections) {
        GlassFormSection* rows = form.addSection(QString::fromStdString(section.title));
        for (const std::string& statement : section.statements) {
            auto* text = new QLabel(QString::fromStdString(statement));
            text->setObjectName(QStringLiteral("privacyStatement"));
            text->setTextFormat(Qt::PlainText);
            text->setWordWrap(true);
            text->setFont(KitLook::body());
            rows->addRow(text);
        }
    }
}

}  // namespace tavorin

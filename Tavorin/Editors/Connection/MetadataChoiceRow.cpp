/*
 * Offers a value as a picker entry or as free text and hands each edit to write_ as a string. The
 * owner pushes the current value and the choices in through refresh(), which rebuilds the entries
 * and shows the text field only in custom mode. The mode is kept in custom_ and not derived from
 * the value, so typing a value that equals a listed choice leaves the field open.
 */
#include "Editors/Connection/MetadataChoiceRow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Editors/Connection/ConnectionAdvancedLogic.h"
#include "Editors/Connection/EditorFields.h"
#include "Kit/ScreenText.h"

namespace tavorin {

namespace {

// Item data of the custom entry, which marks a mode and is not passed to write_ by the picker.
const QString customTag = QStringLiteral("__custom");

}  // namespace

MetadataChoiceRow::MetadataChoiceRow(Definition definition, std::function<void(const std::string&)> write,
                                     QWidget* parent)
    : QWidget(parent),
      definition_(std::move(definition)),
      write_(std::move(write)),
      picker_(EditorFields::picker(definition_.title, definition_.identifier + QStringLiteral("Choice"))),
      field_(
          EditorFields::text(definition_.placeholder.isEmpty() ? definition_.title : definition_.placeholder,
                             definition_.identifier)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    auto* title = new QLabel(definition_.title);
    title->setTextFormat(Qt::PlainText);
    top->addWidget(title);
    top->addStretch(1);
    top->addWidget(picker_);
    layout->addLayout(top);
    layout->addWidget(field_);
    field_->hide();
    // Long values (pins, addresses) would stretch the picker past the row.
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker_->setMinimumContentsLength(18);
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const QString tag = picker_->itemData(index).toString();
        custom_ = tag == customTag;
        // Entering custom mode writes nothing, so the field starts from the current value.
        if (!custom_) write_(tag.toStdString());
        refresh(value_, choices_);
    });
    // textEdited skips programmatic changes, so the text set by refresh() is not written back.
    connect(field_, &QLineEdit::textEdited, this,
            [this](const QString& text) { write_(text.toStdString()); });
}

// Only the flag changes; picker and field follow at the next refresh().
void MetadataChoiceRow::reset() { custom_ = false; }

void MetadataChoiceRow::refresh(const std::string& value, const std::vector<std::string>& choices) {
    value_ = value;
    choices_ = choices;
    std::vector<std::pair<QString, QString>> entries{
        {definition_.emptyLabel, QString::fromStdString(definition_.defaultValue)}};
    for (const std::string& entry :
         ConnectionAdvancedSettings::choiceValues(choices, value, definition_.defaultValue))
        entries.emplace_back(QString::fromStdString(entry), QString::fromStdString(entry));
    entries.emplace_back(screenText("自定义"), customTag);
    EditorFields::showEntries(*picker_, entries, custom_ ? customTag : QString::fromStdString(value));
    field_->setVisible(custom_);
    if (custom_) EditorFields::showText(*field_, value);
}

}  // namespace tavorin

#pragma once
// A row of a form section that opens or starts something: a flat button in the accent colour,
// its text at the leading edge, as tall as a touch row. It covers its whole row, so its focus
// ring follows the row with room before the text; its padding keeps the text at the rows'
// inset. The identifier is its object name.
#include <QString>

class QPushButton;

namespace tavorin {

// The text's colour: the accent of an action, or the primary colour of a row that opens
// something in place (a disclosure row).
enum class FormActionText { accent, primary };

QPushButton* makeFormActionButton(const QString& text, const QString& identifier,
                                  FormActionText colour = FormActionText::accent);
// A row that opens a page: the same row with its text in the ink colour and a chevron at the
// trailing inset.
QPushButton* makeFormNavigationLink(const QString& text, const QString& identifier);

}  // namespace tavorin

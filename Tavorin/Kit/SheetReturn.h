#pragma once
// Return in a sheet. A single-line field passes Return on to its sheet, where QDialog pressed
// its default push button: the first one in the focus order that takes Return, often "取消",
// which closed the sheet and threw the edit away. A sheet answers Return itself instead: it
// presses the sheet's primary button, as a click does with the same checks and messages, while
// that button is in view and enabled, and does nothing otherwise. Esc stays the sheet's
// cancellation.
class QDialog;
class QPushButton;

namespace tavorin {

// frameSheet() does this without a primary; a sheet with a primary action names its button
// (nullptr again for none). A focused button still takes its own Return first.
void pressPrimaryOnReturn(QDialog& sheet, QPushButton* primary);

}  // namespace tavorin

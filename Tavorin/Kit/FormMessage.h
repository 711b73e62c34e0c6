#pragma once
// The line a form shows after an action (a refusal, a failure, a result). Its text is also its
// accessible description and is announced to screen readers; a new text is scrolled into
// view, so the line is seen at any size of the sheet and the button never seems to do nothing.
#include <QString>
#include <optional>

class QLabel;
class QWidget;

namespace tavorin {

// Shows `text` in `line` (hides it when absent). `row` is what is shown or hidden with the
// line (its section or row); the line itself when absent.
void showFormMessage(QLabel& line, const std::optional<QString>& text, QWidget* row = nullptr);

}  // namespace tavorin

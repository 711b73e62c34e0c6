#pragma once
// The line a form shows after an action (a refusal, a failure, a result). Its text is also its
// accessible description and is announced to screen readers; a new text is scrolled into
// view, so the line is seen at any size of the sheet and the button never seems to do nothing.
// A message may quote outside text: the line lays out at most a few lines' worth of it. An
// error is drawn in the kit's error colour, a result in a calmer one.
#include <optional>
#include <string>

class QLabel;
class QWidget;

namespace tavorin {

enum class FormMessageTone { result, error };

// Shows `text` in `line` (hides it when absent), cut at a whole character with "…" where it
// is longer than a line holds, in the colour of `tone`. `row` is what is shown or hidden with
// the line (its section or row); the line itself when absent.
void showFormMessage(QLabel& line, const std::optional<std::string>& text, FormMessageTone tone,
                     QWidget* row = nullptr);

}  // namespace tavorin

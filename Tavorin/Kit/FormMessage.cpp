/*
 * Fills a form's message line and decides whether the change is worth announcing. The text is
 * shortened first and compared in that form with what the line holds; a message that is new or was
 * hidden then raises an accessibility alert and is scrolled to.
 */
#include "Kit/FormMessage.h"

#include <QAccessible>
#include <QLabel>
#include <string_view>

#include "Kit/PelluxTheme.h"
#include "Kit/ScrollIntoView.h"
#include "clientcore/support/Unicode.h"

namespace tavorin {
namespace {

// The longest of our messages takes two or three lines of a form; wrapping a megabyte of
// quoted text would hold the window for seconds.
constexpr std::size_t maxShownCharacters = 300;
constexpr std::size_t maxShownBytes = 900;
constexpr std::string_view ellipsis = "…";

QString shownText(std::string_view text) {
    namespace unicode = clientcore::unicode;
    std::string_view shown = unicode::characterPrefix(text, maxShownCharacters, maxShownBytes);
    if (shown.size() == text.size())
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // The ellipsis needs one character and 3 UTF-8 bytes, so the text is cut again to 299
    // characters and 897 bytes, which keeps the whole within both limits.
    shown = unicode::characterPrefix(text, maxShownCharacters - 1, maxShownBytes - ellipsis.size());
    return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size())) +
           QString::fromUtf8(ellipsis.data(), static_cast<qsizetype>(ellipsis.size()));
}

}  // namespace

void showFormMessage(QLabel& line, const std::optional<std::string>& text, FormMessageTone tone,
                     QWidget* row) {
    QWidget& shown = row ? *row : line;
    QPalette colours = line.palette();
    colours.setColor(QPalette::WindowText,
                     tone == FormMessageTone::error ? SystemColors::red() : SystemColors::secondary());
    line.setPalette(colours);
    const QString lineText = text ? shownText(*text) : QString();
    // Must be worked out before setText() and setVisible() overwrite the state it compares.
    // Repeating the same text on a line already shown stays silent.
    const bool appears = text && (shown.isHidden() || line.text() != lineText);
    line.setText(lineText);
    line.setAccessibleDescription(lineText);
    shown.setVisible(text.has_value());
    if (!appears) return;
    QAccessibleEvent announcement(&line, QAccessible::Alert);
    QAccessible::updateAccessibility(&announcement);
    scrollIntoView(line);
}

}  // namespace tavorin

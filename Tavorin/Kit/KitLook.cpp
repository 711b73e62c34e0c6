/*
 * Installs the kit's style with a fixed dark palette and builds the kit's fonts. Each named font
 * starts from the application's font at the time of the call and changes just its size and weight,
 * so it takes on the family in force then, and a font already handed out does not follow a later
 * change.
 */
#include "Kit/KitLook.h"

#include <QApplication>
#include <QPalette>

#include "Kit/KitStyle.h"
#include "Kit/PelluxTheme.h"

namespace tavorin::KitLook {
namespace {

QColor withAlpha(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

QPalette darkPalette() {
    const QColor text(242, 242, 247);
    const QColor base(28, 32, 58);
    QPalette palette;
    palette.setColor(QPalette::Window, PelluxTheme::night());
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    // The shades derive from `base` by scaling its brightness, 58: `lighter(150)` gives 87 and
    // `darker(150)` about 39, so changing `base` moves them all.
    palette.setColor(QPalette::AlternateBase, base.lighter(115));
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, withAlpha(QColor(235, 235, 245), 0.6));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, base);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, SystemColors::red());
    palette.setColor(QPalette::Highlight, PelluxTheme::accent());
    palette.setColor(QPalette::HighlightedText, PelluxTheme::onAccent());
    palette.setColor(QPalette::Link, PelluxTheme::accent());
    palette.setColor(QPalette::LinkVisited, PelluxTheme::accent());
    palette.setColor(QPalette::Light, base.lighter(150));
    palette.setColor(QPalette::Midlight, base.lighter(125));
    palette.setColor(QPalette::Mid, base.darker(120));
    palette.setColor(QPalette::Dark, base.darker(150));
    palette.setColor(QPalette::Shadow, Qt::black);
    const QColor disabledText = withAlpha(text, 0.35);
    // The calls above set a colour for every state, so these overrides for disabled widgets must
    // come after them.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    return palette;
}

QFont sized(int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = QApplication::font();
    // A pixel size replaces the point size of the copied font, so the text no longer scales with
    // the desktop's font size.
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

}  // namespace

void apply(QApplication& application) {
    // Changing the style puts the palette back to its initial colours, so the palette is set
    // second. The application takes ownership of the style.
    application.setStyle(new KitStyle);
    application.setPalette(darkPalette());
}

QFont caption() { return sized(11); }
QFont subheadline() { return sized(12); }
QFont body() { return sized(13); }
QFont headline() { return sized(14, QFont::DemiBold); }
QFont title() { return sized(20, QFont::Bold); }

QFont weighted(QFont font, QFont::Weight weight) {
    font.setWeight(weight);
    return font;
}

}  // namespace tavorin::KitLook

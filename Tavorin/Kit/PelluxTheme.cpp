/*
 * Hands out the palette through functions. Fixed colours are statics built on first use, so their
 * references stay valid and start-up order does not matter; text colours are read from the
 * application palette at each call and returned by value.
 */
#include "Kit/PelluxTheme.h"

#include <QGuiApplication>
#include <QPalette>

namespace tavorin {
namespace {

// White at a given alpha, from 0 to 1, so that what lies behind shows through.
QColor white(double opacity) {
    QColor colour(255, 255, 255);
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

}  // namespace

namespace PelluxTheme {

const QColor& mint() {
    static const QColor colour(92, 242, 200);
    return colour;
}
// This and the next two return mint's own object: changing mint changes them all.
const QColor& accent() { return mint(); }
const QColor& blue() { return mint(); }
const QColor& success() { return mint(); }
const QColor& warning() {
    static const QColor colour(255, 194, 84);
    return colour;
}
const QColor& night() {
    static const QColor colour(8, 11, 31);
    return colour;
}
const QColor& onAccent() {
    static const QColor colour(4, 38, 29);
    return colour;
}
QColor ink() { return SystemColors::primary(); }
const QColor& glassEdge() {
    static const QColor colour = white(0.18);
    return colour;
}
const QColor& rowGlass() {
    static const QColor colour = white(0.08);
    return colour;
}
const QColor& fieldGlass() { return rowGlass(); }
const QColor& opaqueGlass() {
    static const QColor colour(28, 32, 58);
    return colour;
}

}  // namespace PelluxTheme

namespace SystemColors {

// The red and orange of a dark desktop theme; Qt's palette has no roles for them.
const QColor& red() {
    static const QColor colour(255, 69, 58);
    return colour;
}
const QColor& orange() {
    static const QColor colour(255, 159, 10);
    return colour;
}
QColor primary() { return QGuiApplication::palette().color(QPalette::WindowText); }
// The placeholder role stands in for secondary text, so a palette must set it apart from
// WindowText.
QColor secondary() { return QGuiApplication::palette().color(QPalette::PlaceholderText); }

}  // namespace SystemColors
}  // namespace tavorin

#pragma once
// The colours every screen draws with. Nothing else in the application picks a colour of its
// own: accents come from here, and red, orange and the label colours from SystemColors.
#include <QColor>

namespace tavorin::PelluxTheme {

const QColor& mint();
const QColor& accent();
const QColor& blue();
const QColor& success();
const QColor& warning();
const QColor& night();
const QColor& onAccent();
QColor ink();  // the application palette's primary text colour
const QColor& glassEdge();
const QColor& rowGlass();
const QColor& fieldGlass();

// Fill of glass surfaces when transparency is reduced.
const QColor& opaqueGlass();

}  // namespace tavorin::PelluxTheme

// The desktop's own colours for errors, medium latency and text, taken from the dark palette.
namespace tavorin::SystemColors {

const QColor& red();
const QColor& orange();
QColor primary();
QColor secondary();

}  // namespace tavorin::SystemColors

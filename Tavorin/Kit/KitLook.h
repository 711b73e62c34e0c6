#pragma once
// The application-wide look: the kit's style (Fusion with glass controls) and its dark palette, and the few
// text styles the screens use (sizes in pixels, so a layout measures the same on every desktop).
#include <QFont>

class QApplication;

namespace tavorin::KitLook {

// The kit's style and the dark palette; call once after the QApplication is made.
void apply(QApplication& application);

QFont caption();      // small notes, chips, pills
QFont subheadline();  // figures on cards
QFont body();
QFont headline();  // card titles
QFont title();     // page titles

// A copy of the font with the given weight.
QFont weighted(QFont font, QFont::Weight weight);

}  // namespace tavorin::KitLook

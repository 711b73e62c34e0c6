#pragma once
// Return and Enter press the focused push or tool button, as Space does. Qt answers Return on a
// push button only inside a dialog (and on a tool button never), so outside one a focused button
// ignored it. One filter on the application serves every button; a switch or a radio button
// still leaves Return to its sheet (Kit/SheetReturn.h).
class QApplication;

namespace tavorin::ButtonKeys {

// Once, after the QApplication is made.
void install(QApplication& application);

}  // namespace tavorin::ButtonKeys

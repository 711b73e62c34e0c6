#pragma once
// The question before an action that cannot be undone: it opens on "取消" (Return and Esc
// answer it, so a key pressed from habit changes nothing), the action's button is drawn in
// red, the question is plain text, and the window's title is the action's short name, which
// no title bar cuts. A window-modal dialog of its window (SheetFrame's dialogOfWindow, which
// titles it); it deletes itself when closed.
#include <QString>

class QMessageBox;
class QPushButton;
class QWidget;

namespace tavorin {

struct DestructiveQuestion {
    QString identifier;  // the dialog's
    QString windowTitle;
    QString text;
    QString action;  // the destructive button's text
    QString actionIdentifier;
    QString cancelIdentifier;
};

struct AskedQuestion {
    QMessageBox* box;
    QPushButton* action;
    QPushButton* cancel;
};

// Built, not yet opened: the caller connects to the buttons and opens it.
AskedQuestion askDestructive(const DestructiveQuestion& question, QWidget* parent);

// A button of a destructive action: its text in the system's red.
void drawDestructive(QPushButton& button);

}  // namespace tavorin

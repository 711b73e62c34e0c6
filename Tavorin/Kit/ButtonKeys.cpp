#include "Kit/ButtonKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace tavorin::ButtonKeys {
namespace {

class ReturnPressesButtons final : public QObject {
   public:
    using QObject::QObject;

   protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        QAbstractButton* button = qobject_cast<QPushButton*>(watched);
        if (!button) button = qobject_cast<QToolButton*>(watched);
        // A key event travels up to the parents too: only the focused button takes it (its
        // window's focus, which an inactive window keeps as well).
        if (!button || button->window()->focusWidget() != button || !button->isEnabled()) return false;
        // A held key presses once, as Space does; never on to a dialog's default button.
        if (!key->isAutoRepeat()) button->click();
        return true;
    }
};

}  // namespace

void install(QApplication& application) {
    application.installEventFilter(new ReturnPressesButtons(&application));
}

}  // namespace tavorin::ButtonKeys

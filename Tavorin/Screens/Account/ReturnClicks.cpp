/*
 * Turns an unmodified Return or Enter press on a focused button into an animated click, through an
 * event filter owned by the button.
 */
#include "Screens/Account/ReturnClicks.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace tavorin {
namespace {

class ReturnFilter final : public QObject {
   public:
    using QObject::QObject;

   protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The keypad's Enter carries KeypadModifier, so that one is masked out; with Shift, Ctrl
        // and the like the key passes on unchanged.
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        auto* button = static_cast<QAbstractButton*>(watched);
        if (button->isEnabled()) button->animateClick();
        return true;  // never on to a dialog's default handling
    }
};

}  // namespace

void clickOnReturn(QAbstractButton& button) { button.installEventFilter(new ReturnFilter(&button)); }

}  // namespace tavorin

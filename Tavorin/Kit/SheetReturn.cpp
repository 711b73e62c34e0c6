#include "Kit/SheetReturn.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace tavorin {
namespace {

class ReturnPressesPrimary final : public QObject {
    Q_OBJECT

   public:
    explicit ReturnPressesPrimary(QDialog& sheet) : QObject(&sheet) { sheet.installEventFilter(this); }

    void setPrimary(QPushButton* primary) { primary_ = primary; }

   protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != parent() || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The keys QDialog gives to its default button, and only those.
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        // A held key presses once; a button on a page pushed over it is not in view.
        if (primary_ && primary_->isVisible() && primary_->isEnabled() && !key->isAutoRepeat())
            primary_->click();
        return true;
    }

   private:
    QPointer<QPushButton> primary_;
};

}  // namespace

void pressPrimaryOnReturn(QDialog& sheet, QPushButton* primary) {
    auto* keys = sheet.findChild<ReturnPressesPrimary*>(QString(), Qt::FindDirectChildrenOnly);
    if (keys == nullptr) keys = new ReturnPressesPrimary(sheet);
    keys->setPrimary(primary);
}

}  // namespace tavorin

#include "SheetReturn.moc"

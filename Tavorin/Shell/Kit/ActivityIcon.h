#pragma once
// The small progress indicator of a button that is at work: a turning mint arc given as the
// button's icon. Turning repaints only the button (the icon's size never changes, so nothing
// is laid out again), once per step of the arc; with reduced motion the arc stands still.
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <memory>

class QWidget;

namespace tavorin {

class ActivityIcon final : public QObject {
    Q_OBJECT
   public:
    explicit ActivityIcon(QWidget& target);

    // The icon to show while working; it draws the arc at the current angle.
    const QIcon& icon() const { return icon_; }
    void setRunning(bool running);
    bool turning() const { return turn_.state() == QAbstractAnimation::Running; }

    // The arc's step and the frames drawn for it, shared with every copy of the icon.
    struct Arc;

   private:
    QPointer<QWidget> target_;
    QVariantAnimation turn_;
    std::shared_ptr<Arc> arc_;
    QIcon icon_;
};

}  // namespace tavorin

#pragma once
// The small progress indicator of a button that is at work: a turning mint arc given as the
// button's icon. Turning repaints only the icon's square of a push button (the whole target
// otherwise; the icon's size never changes, so nothing is laid out again), once per step of the
// arc; with reduced motion the arc stands still.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

class QWidget;

namespace tavorin {

class ActivityIcon final : public QObject {
    Q_OBJECT
   public:
    // The arc is drawn in `colour` (mint over glass; the dark text colour over a mint face).
    explicit ActivityIcon(QWidget& target, const QColor& colour = {});

    // The icon to show while working; it draws the arc at the current angle.
    const QIcon& icon() const { return icon_; }
    void setRunning(bool running);
    bool turning() const { return step_.isActive(); }

    // The arc's step and the frames drawn for it, shared with every copy of the icon.
    struct Arc;

   private:
    // Where the target shows the icon; measured again only when its text, font or size change.
    QRect arcArea();

    // What a push button's icon place follows.
    struct Placement {
        QString text;
        QFont font;
        QSize size;
        QSize iconSize;
        bool operator==(const Placement&) const = default;
    };

    QPointer<QWidget> target_;
    std::optional<Placement> placed_;
    QRect area_;
    QTimer step_;
    std::shared_ptr<Arc> arc_;
    QIcon icon_;
};

}  // namespace tavorin

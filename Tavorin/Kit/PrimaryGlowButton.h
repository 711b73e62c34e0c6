#pragma once
// The primary call to action: a full-width mint button that glows while hovered, shrinks a
// little while pressed and fades when disabled. The glow needs room below and around the
// mint shape, which the button keeps inside its own rectangle.
#include <QPixmap>
#include <QPushButton>
#include <QVariantAnimation>

#include "Kit/PrimaryGlowLook.h"

namespace tavorin {

class PrimaryGlowButton : public QPushButton {
    Q_OBJECT
   public:
    explicit PrimaryGlowButton(const QString& text, QWidget* parent = nullptr);

    PrimaryGlowLook targetLook() const;
    bool hovering() const { return hovering_; }
    // The mint shape inside the glow margins.
    QRectF faceRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // While busy the button shows a turning progress arc in place of its label (which stays
    // its accessible name); the caller disables it meanwhile.
    void setBusy(bool busy);
    bool busy() const { return busy_; }

    // For pictures of the states: shows the look of a hovered button without a pointer.
    void setHoveringForPicture(bool hovering);
    void setPressedForPicture(bool pressed);

   protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

   private:
    void setHovering(bool hovering);
    void followState();

    bool hovering_ = false;
    bool busy_ = false;
    QWidget* spinner_;
    PrimaryGlowLook shown_;
    QVariantAnimation press_;
    QVariantAnimation hover_;
    QPixmap glow_;
};

}  // namespace tavorin

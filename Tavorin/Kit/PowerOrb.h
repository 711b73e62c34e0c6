#pragma once
// The face of the big connect button (the caller wraps it in its own button). The orb is
// 196 pixels across; the widget keeps a margin around it for the halo's blur and breathing.
// Only what moves animates: the busy arc turns once per 1.1 s, the lit halo breathes every
// 2.4 s, and a change of mode blends over 0.3 s. Reduced motion stills the arc and the halo.
#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>

#include "Kit/PowerOrbLook.h"
#include "Tunnel/PowerOrbMode.h"

namespace tavorin {

class PowerOrb : public QWidget {
    Q_OBJECT
   public:
    using Mode = PowerOrbMode;
    static constexpr int diameter = 196;
    static constexpr int margin = 34;
    static constexpr int ringDiameter = 182;  // the outer ring, the orb's visible edge

    explicit PowerOrb(Mode mode = Mode::off, QWidget* parent = nullptr);

    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    // The look the orb settles at for its mode (what the tests read).
    PowerOrbLook look() const;
    bool spinnerTurning() const { return spin_.state() == QAbstractAnimation::Running; }
    bool haloBreathing() const { return breathe_.state() == QAbstractAnimation::Running; }
    double haloScale() const { return haloScale_; }
    // The keyboard focus of the button the orb is the face of: a round ring around the orb.
    void setFocusRing(bool shown);
    bool focusRing() const { return focusRing_; }

    QSize sizeHint() const override { return {diameter + 2 * margin, diameter + 2 * margin}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

   protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

   private:
    void followMotion();
    const QPixmap& halo(const QColor& tint);

    Mode mode_;
    PowerOrbLook from_;
    double blend_ = 1;
    double haloScale_ = 1;
    double spinAngle_ = 0;
    QVariantAnimation modeChange_;
    QVariantAnimation breathe_;
    QVariantAnimation settle_;
    QVariantAnimation spin_;
    QPixmap halo_;
    QRgb haloTint_ = 0;
    bool focusRing_ = false;
};

}  // namespace tavorin

#pragma once
// The night backdrop with three soft glows. Lit raises the first glow over 0.8 s; an animated
// backdrop sways its glows back and forth every 9 s unless motion is reduced. The still,
// unlit variant behind lists and forms never animates.
#include <QVariantAnimation>
#include <QWidget>

#include "Kit/AuroraRenderer.h"

namespace tavorin {

// Off by default: the still, unlit backdrop.
struct AuroraOptions {
    bool lit = false;
    bool animated = false;
};

class AuroraBackground : public QWidget {
    Q_OBJECT
   public:
    explicit AuroraBackground(AuroraOptions options = {}, QWidget* parent = nullptr);

    // Puts a backdrop behind everything `host` shows and keeps it the host's size.
    static AuroraBackground* installBehind(QWidget& host, AuroraOptions options = {});

    bool lit() const { return lit_; }
    void setLit(bool lit);
    bool animated() const { return animated_; }
    // True while the glows sway (animated, motion allowed, and shown).
    bool drifting() const;

   protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

   private:
    bool lit_;
    bool animated_;
    qreal litAmount_;
    qreal driftAmount_ = 0;
    QVariantAnimation lighting_;
    QVariantAnimation drift_;
    AuroraRenderer renderer_;
};

}  // namespace tavorin

#include "Kit/AuroraBackground.h"

#include <QEvent>
#include <QPainter>
#include <cmath>

#include "Kit/AuroraLook.h"
#include "Kit/KitAccessibility.h"
#include "Kit/KitMotion.h"

namespace tavorin {

AuroraBackground::AuroraBackground(AuroraOptions options, QWidget* parent)
    : QWidget(parent), lit_(options.lit), animated_(options.animated), litAmount_(options.lit ? 1 : 0) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString());
    lighting_.setDuration(AuroraLook::lightingChangeMs);
    lighting_.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&lighting_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        litAmount_ = value.toReal();
        update();
    });
    drift_.setStartValue(0.0);
    drift_.setEndValue(1.0);
    drift_.setDuration(2 * AuroraLook::driftHalfCycleMs);
    drift_.setEasingCurve(KitMotion::reversingEaseInOut());
    drift_.setLoopCount(-1);
    connect(&drift_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The sway is a few pixels a second: repaint only when the glows reach a new step.
        const int previous = AuroraRenderer::driftStep(driftAmount_);
        driftAmount_ = value.toReal();
        if (AuroraRenderer::driftStep(driftAmount_) != previous) update();
    });
}

AuroraBackground* AuroraBackground::installBehind(QWidget& host, AuroraOptions options) {
    auto* backdrop = new AuroraBackground(options, &host);
    backdrop->setGeometry(host.rect());
    backdrop->lower();
    host.installEventFilter(backdrop);
    return backdrop;
}

bool AuroraBackground::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void AuroraBackground::setLit(bool lit) {
    if (lit == lit_) return;
    lit_ = lit;
    lighting_.stop();
    lighting_.setStartValue(litAmount_);
    lighting_.setEndValue(lit ? 1.0 : 0.0);
    lighting_.start();
}

bool AuroraBackground::drifting() const { return drift_.state() == QAbstractAnimation::Running; }

void AuroraBackground::showEvent(QShowEvent*) {
    if (animated_ && !KitAccessibility::reduceMotion() && !drifting()) drift_.start();
}

void AuroraBackground::hideEvent(QHideEvent*) {
    // A hidden backdrop costs nothing; the sway starts again from rest when shown.
    drift_.stop();
    driftAmount_ = 0;
}

void AuroraBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    renderer_.paint(painter, rect(), litAmount_, driftAmount_);
    // A backdrop that never sways composes again only for a new size or lighting: between
    // those it holds its frame alone (a tab or a sheet would otherwise keep some 7 MB of glows).
    if (!animated_ && lighting_.state() != QAbstractAnimation::Running) renderer_.releaseSprites();
}

}  // namespace tavorin

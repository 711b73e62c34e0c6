#include "Kit/GlassTextArea.h"

#include <QEvent>
#include <QPainter>
#include <QPlainTextEdit>

#include "Kit/KitControlPaint.h"

namespace tavorin {
namespace {

// The text over the kit's text-field glass. The glass is painted on the area itself, under
// its transparent viewport, so it spans the scroll bar too.
class GlassPlainTextEdit final : public QPlainTextEdit {
   public:
    GlassPlainTextEdit() {
        setFrameShape(QFrame::NoFrame);
        setAttribute(Qt::WA_TranslucentBackground);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
        // With the document's own margin, the single-line field's inset of its text.
        setViewportMargins(6, 2, 6, 2);
    }

   protected:
    bool event(QEvent* event) override {
        // The area's own paint event is handled by the scroll area, not paintEvent (that one
        // paints the viewport).
        if (event->type() == QEvent::Paint) {
            QPainter painter(this);
            KitControlPaint::paintTextField(painter, QRectF(rect()), KitControlPaint::fieldRadius,
                                            hasFocus());
        }
        return QPlainTextEdit::event(event);
    }
    // The edge is the area's, outside the viewport the editor repaints on its own.
    void focusInEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusOutEvent(event);
        update();
    }
};

}  // namespace

QPlainTextEdit* makeGlassTextArea(const QString& identifier, const QString& accessibleName) {
    auto* edit = new GlassPlainTextEdit;
    edit->setObjectName(identifier);
    edit->setAccessibleName(accessibleName);
    edit->setTabChangesFocus(true);
    edit->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    return edit;
}

}  // namespace tavorin

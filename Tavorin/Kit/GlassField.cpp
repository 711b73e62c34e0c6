/*
 * Makes line edits that paint the kit's glass beneath Qt's own drawing of the text. The style
 * sheet clears the native background and border, which would otherwise cover the glass, and its
 * padding keeps the text off the edge.
 */
#include "Kit/GlassField.h"

#include <QLineEdit>
#include <QPainter>

#include "Kit/KitControlPaint.h"

namespace tavorin {
namespace {

// The text over the kit's text-field glass, which shows the focus the way every field does.
class GlassLineEdit final : public QLineEdit {
   public:
    GlassLineEdit() {
        setFrame(false);
        setAttribute(Qt::WA_TranslucentBackground);
        setStyleSheet(
            QStringLiteral("QLineEdit { background: transparent; border: none; padding: 6px 8px; }"));
    }

   protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The inner scope ends this painter before the base class opens its own, since Qt
            // allows one active painter on a widget at a time. The glass goes first so that the
            // text lies over it.
            QPainter painter(this);
            KitControlPaint::paintTextField(painter, QRectF(rect()), KitControlPaint::fieldRadius,
                                            hasFocus());
        }
        QLineEdit::paintEvent(event);
    }
};

}  // namespace

QLineEdit* makeGlassField(const QString& identifier, const QString& accessibleName) {
    auto* edit = new GlassLineEdit;
    edit->setObjectName(identifier);
    edit->setAccessibleName(accessibleName);
    edit->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    return edit;
}

QLineEdit* makePlaceholderGlassField(const QString& identifier, const QString& placeholder) {
    QLineEdit* edit = makeGlassField(identifier, placeholder);
    edit->setPlaceholderText(placeholder);
    return edit;
}

}  // namespace tavorin

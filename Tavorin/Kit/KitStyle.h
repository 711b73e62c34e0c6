#pragma once
// The kit's look for Qt's standard controls, application-wide: a check box is a glass switch
// (its text at the leading edge, the switch at the trailing one), a combo box a rounded glass
// picker with a popup of dark glass, a progress bar a slim mint capsule, scroll bars slim
// capsules laid over the content, focus a rounded ring in the accent colour, and a disabled
// control is drawn dimmed, dividers are hairlines. Everything else is Fusion's.
#include <QProxyStyle>

namespace tavorin {

class KitStyle final : public QProxyStyle {
    Q_OBJECT
   public:
    KitStyle();

    // Opacity of a disabled control's drawing.
    static constexpr qreal disabledOpacity = 0.45;

    void polish(QWidget* widget) override;
    using QProxyStyle::polish;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    // Text of a disabled control, also where a style sheet draws the control (its colours
    // come from the sheet): the enabled colour, dimmed.
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                      const QString& text, QPalette::ColorRole textRole) const override;
    // A disabled icon is the enabled one, dimmed, as the text is.
    QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap,
                                const QStyleOption* option) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
};

}  // namespace tavorin

#pragma once
// A row of the sheet "复用已有配置": the name, then the protocol and address in caption size
// and the secondary colour, leading-aligned, at least 44 high.
#include "Kit/GlassList.h"

namespace tavorin {

class SavedConnectionDelegate final : public GlassRowDelegate {
    Q_OBJECT
   public:
    using GlassRowDelegate::GlassRowDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace tavorin

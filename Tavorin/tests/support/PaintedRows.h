#pragma once
// Where a widget paints: the rows of pixels that hold paint in its picture, drawn over nothing
// and without its background.
#include <QImage>
#include <QWidget>
#include <optional>
#include <utility>

namespace tavorin::test {

inline bool rowPainted(const QImage& picture, int y) {
    for (int x = 0; x < picture.width(); ++x)
        if (qAlpha(picture.pixel(x, y)) != 0) return true;
    return false;
}

// The first and the last painted row, in the widget's coordinates; none when nothing is painted.
inline std::optional<std::pair<int, int>> paintedRows(QWidget& widget) {
    QImage picture(widget.size(), QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    widget.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    std::optional<std::pair<int, int>> rows;
    for (int y = 0; y < picture.height(); ++y) {
        if (!rowPainted(picture, y)) continue;
        rows = rows ? std::pair{rows->first, y} : std::pair{y, y};
    }
    return rows;
}

}  // namespace tavorin::test

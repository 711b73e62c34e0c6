#pragma once
// A latency label in a coloured capsule: secondary while unknown or testing, mint up to
// 199 ms, orange up to 499 ms, red from 500 ms and on failure. Rows paint it directly;
// cards use the widget.
#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

#include "Tunnel/NodeLatencyResult.h"

class QPainter;

namespace tavorin {

struct LatencyPill {
    QString text;
    QColor color;

    // No label, no pill.
    static std::optional<LatencyPill> make(const std::optional<NodeLatencyResult>& result,
                                           const std::optional<QString>& label);
    static QColor colorFor(const std::optional<NodeLatencyResult>& result);
    static QColor colorForMilliseconds(std::int64_t milliseconds);

    QSize sizeHint() const;
    // Draws the pill centred vertically in `rect`, at its leading edge.
    void paint(QPainter& painter, const QRect& rect) const;

    friend bool operator==(const LatencyPill&, const LatencyPill&) = default;
};

class LatencyPillWidget : public QWidget {
    Q_OBJECT
   public:
    explicit LatencyPillWidget(QWidget* parent = nullptr);

    // Hidden while there is no pill.
    void setPill(const std::optional<LatencyPill>& pill);
    const std::optional<LatencyPill>& pill() const { return pill_; }

    QSize sizeHint() const override;

   protected:
    void paintEvent(QPaintEvent* event) override;

   private:
    std::optional<LatencyPill> pill_;
};

}  // namespace tavorin

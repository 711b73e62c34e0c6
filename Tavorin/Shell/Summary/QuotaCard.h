#pragma once
// The plan and quota card of the home page: plan name, state badge, expiry, and either the
// provider note or the use with its bar and what is left. The level, the expiry and their
// colours are re-evaluated every hour. With an open action the card is one big button.
#include <QDateTime>
#include <QTimeZone>
#include <QTimer>
#include <functional>

#include "Kit/GlassSurface.h"
#include "Shell/Summary/QuotaSummary.h"

class QLabel;

namespace tavorin {

class QuotaProgressBar;

class QuotaCard : public GlassSurface {
    Q_OBJECT
   public:
    using Clock = std::function<QDateTime()>;

    QuotaCard(QuotaSummary summary, std::function<void()> open, QWidget* parent = nullptr);

    void setSummary(QuotaSummary summary);
    const QuotaSummary& summary() const { return summary_; }
    QuotaSummary::Level level() const { return level_; }
    // The clock and zone the card reads (the system's by default); re-evaluates at once.
    void setClock(Clock clock, QTimeZone zone);
    static QColor levelColor(QuotaSummary::Level level);

   protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

   private:
    void build();
    void refresh();

    QuotaSummary summary_;
    std::function<void()> open_;
    Clock clock_;
    QTimeZone zone_;
    QuotaSummary::Level level_ = QuotaSummary::Level::normal;
    QTimer hourly_;
    QLabel* plan_ = nullptr;
    QLabel* stateBadge_ = nullptr;
    QLabel* expiry_ = nullptr;
    QLabel* chevron_ = nullptr;
    QLabel* unmeteredNote_ = nullptr;
    QuotaProgressBar* bar_ = nullptr;
    QWidget* usageRow_ = nullptr;
    QLabel* used_ = nullptr;
    QLabel* unlimited_ = nullptr;
    QLabel* remaining_ = nullptr;
};

}  // namespace tavorin

#pragma once
// A capsule chip: a mint symbol and a short text on row glass with a light edge.
#include <QString>
#include <QWidget>

namespace tavorin {

class StatusChip : public QWidget {
    Q_OBJECT
   public:
    StatusChip(QString symbol, QString text, QWidget* parent = nullptr);

    QString symbol() const { return symbol_; }
    QString text() const { return text_; }
    void setSymbol(const QString& symbol);
    void setText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

   protected:
    void paintEvent(QPaintEvent* event) override;

   private:
    QString symbol_;
    QString text_;
};

}  // namespace tavorin

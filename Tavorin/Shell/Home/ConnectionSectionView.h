/*
 * Holds one ConnectionSection value, handed in through show() and readable through shown(), and
 * passes presses on as signals without arguments, so the owner decides what each press leads to.
 */
#pragma once
// Draws the connection section; every control only reports back what it was asked to do.
#include <QWidget>

#include "Shell/Home/ConnectionSectionLogic.h"

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QTimer;

namespace tavorin {

class PowerOrb;
class StatusChip;
class FlowRow;

class ConnectionSectionView : public QWidget {
    Q_OBJECT
   public:
    explicit ConnectionSectionView(QWidget* parent = nullptr);

    // Hides QWidget::show() for calls through this type; to make the widget visible, use
    // setVisible(true) or call through a QWidget pointer.
    void show(const ConnectionSection& section);
    // Refers to the view's own member, so copy the value if it must outlive the widget.
    const ConnectionSection& shown() const { return section_; }

   Q_SIGNALS:
    void powerPressed();
    void firstImportPressed();
    void recheckPressed();

   private:
    void showUptime();

    ConnectionSection section_;
    bool first_ = true;
    QWidget* hero_;
    QWidget* orbStack_ = nullptr;
    QPushButton* orbButton_;
    PowerOrb* orb_;
    QGraphicsOpacityEffect* orbOpacity_;
    QLabel* status_;
    QLabel* detail_;
    QPushButton* firstImport_;
    QWidget* facts_;
    StatusChip* network_;
    StatusChip* latency_;
    StatusChip* uptime_;
    QTimer* uptimeTicks_;
    QWidget* traffic_;
    QLabel* uplink_;
    QLabel* downlink_;
    QLabel* total_;
    QPushButton* recheck_;
    QLabel* paused_;
};

}  // namespace tavorin

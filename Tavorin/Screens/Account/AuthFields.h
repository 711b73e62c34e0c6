#pragma once
// The sign-in card and its inputs: a text field in the common field look (symbol, borderless
// input, glass fill and a border that turns mint while focused), the send-code button in the
// same glass shape, whose label is the cooldown, and the card, which paints the focused
// field's glow under it (a widget can carry only one graphics effect, and the blocks' fade
// already is one).
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include "Kit/GlassSurface.h"

class QLabel;
class QLineEdit;

namespace tavorin {

class AuthField final : public QWidget {
    Q_OBJECT
   public:
    // `secret` puts the input in Password mode; secrets and codes also ask input methods not
    // to learn or suggest them.
    enum class Kind { plain, code, secret };

    AuthField(const QString& symbol, const QString& placeholder, Kind kind, const QString& identifier,
              QWidget* parent = nullptr);

    QLineEdit& input() const { return *input_; }
    bool focused() const;

   Q_SIGNALS:
    void focusChanged();

   protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

   private:
    void showFocus();

    QString symbol_;
    QLabel* icon_;
    QLineEdit* input_;
};

class AuthCard final : public GlassSurface {
    Q_OBJECT
   public:
    explicit AuthCard(QWidget* parent = nullptr);
    // A field whose glow the card paints while it has the focus.
    void addGlowing(AuthField* field);

   protected:
    void paintEvent(QPaintEvent* event) override;

   private:
    QList<AuthField*> fields_;
    QPixmap glow_;  // made once per field size
    QSize glowSize_;
};

class SendCodeButton final : public QPushButton {
    Q_OBJECT
   public:
    explicit SendCodeButton(QWidget* parent = nullptr);
    // The label and whether it is the call to send (mint) or a count (secondary).
    void setLabel(const QString& text, bool counting);
    bool counting() const { return counting_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

   protected:
    void paintEvent(QPaintEvent* event) override;

   private:
    bool counting_ = false;
};

}  // namespace tavorin

#pragma once
// A settings or navigation row: the symbol in the accent colour in a 26-pixel box, the title
// and, when given, a detail of at most two lines under it; a navigation row ends in a
// chevron. The whole row is the button; a row that opens nothing takes no focus or clicks. A
// row reached by the keyboard shows it with the glass of a list row in focus.
#include <QPushButton>
#include <optional>

class QLabel;

namespace tavorin {

class SettingsRow final : public QPushButton {
    Q_OBJECT
   public:
    enum class Trailing { none, chevron };

    // The identifier is the object name; the title is already localized, the detail plain.
    SettingsRow(const QString& title, const QString& systemImage, std::optional<QString> detail,
                Trailing trailing, const QString& identifier, QWidget* parent = nullptr);

    void setDetail(const QString& detail);
    QString detail() const;
    // A row that only shows its texts: no focus, no clicks.
    void setInert();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

   protected:
    void paintEvent(QPaintEvent* event) override;

   private:
    QLabel* detail_ = nullptr;
};

}  // namespace tavorin

#pragma once
// The standard form: sections of translucent rows over the still, unlit aurora, scrolling
// when taller than the surface. A section has an optional header and an optional note.
#include <QScrollArea>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace tavorin {

class GlassFormSection : public QWidget {
    Q_OBJECT
   public:
    explicit GlassFormSection(QWidget* parent = nullptr);

    // A row holding one widget, or a label on the left and a field on the right.
    void addRow(QWidget* row);
    void addRow(const QString& label, QWidget* field);
    int rowCount() const;
    // Shows or hides the section with its header and note.
    void setSectionVisible(bool visible);
    // Replaces the header's text; only for a section made with a header.
    void setHeaderText(const QString& text);

   protected:
    void paintEvent(QPaintEvent* event) override;

   private:
    friend class GlassForm;
    QVBoxLayout* rows_;
    QLabel* header_ = nullptr;
    QWidget* note_ = nullptr;
};

class GlassForm : public QWidget {
    Q_OBJECT
   public:
    explicit GlassForm(QWidget* parent = nullptr);

    GlassFormSection* addSection(const QString& header = {}, const QString& note = {});
    QSize sizeHint() const override;

   private:
    QScrollArea* scroll_;
    QVBoxLayout* sections_;
};

}  // namespace tavorin

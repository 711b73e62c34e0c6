#pragma once
// The standard form: sections of translucent rows over the still, unlit aurora, scrolling
// when taller than the surface, in a column at most 760 wide, centred. A section has an
// optional header and an optional note.
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <vector>

class QLabel;
class QPainter;
class QVBoxLayout;

namespace tavorin {

class SectionNote;

class GlassFormSection : public QWidget {
    Q_OBJECT
   public:
    explicit GlassFormSection(QWidget* parent = nullptr);

    // A row holding one widget, or a label on the left and a field on the right. A widget
    // marked with fillRow() covers its whole row and keeps the rows' inset itself.
    void addRow(QWidget* row);
    void addRow(const QString& label, QWidget* field);
    int rowCount() const;
    // The horizontal inset of a row's content.
    static constexpr int rowInset = 14;
    // Marks `widget` as covering its whole row (a button whose focus ring follows the row).
    static void fillRow(QWidget& widget);
    // Shows or hides the row that holds `row` (a widget given to addRow).
    static void setRowVisible(QWidget* row, bool visible);
    // The header's text, for a section whose header follows its content.
    void setHeader(const QString& header);
    // Shows or hides the section with its header and note.
    void setSectionVisible(bool visible);

    // For a widget that holds rows of its own inside one row of a section: a row of the
    // section's look around `content` (covering it when marked with fillRow()), and the lines
    // a section draws between its shown rows, painted on the rows' parent.
    static QWidget* makeRow(QWidget* content);
    static void paintSeparators(QPainter& painter, int width, const std::vector<QWidget*>& rows);

   protected:
    void paintEvent(QPaintEvent* event) override;

   private:
    friend class GlassForm;
    QVBoxLayout* rows_;
    QPointer<QLabel> header_;
    QPointer<QWidget> note_;
};

class GlassForm : public QWidget {
    Q_OBJECT
   public:
    explicit GlassForm(QWidget* parent = nullptr);

    static constexpr int maximumColumnWidth = 760;

    GlassFormSection* addSection(const QString& header = {}, const QString& note = {});
    // A note under the last section whose text the caller changes, or hides when it has none.
    SectionNote* addNote(const QString& text = {});
    // A block of the caller's own below the sections so far (sections it rebuilds itself).
    void addBlock(QWidget* block);
    // A section header of the form's look, for sections placed in such a block.
    static QLabel* sectionHeader(const QString& header);
    QSize sizeHint() const override;

   private:
    QScrollArea* scroll_;
    QVBoxLayout* sections_;
};

}  // namespace tavorin

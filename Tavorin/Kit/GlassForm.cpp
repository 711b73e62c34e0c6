/*
 * Lays out a scrolling column of sections, each a stack of row holders over one rounded glass
 * panel. Sections, notes and blocks are inserted before a stretch that closes the column, so they
 * stack from the top in the order of the calls. A widget given to a section is wrapped in a
 * holder, which supplies the margins and minimum height and is what the separators are measured
 * from.
 */
#include "Kit/GlassForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Kit/AuroraBackground.h"
#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Kit/PlainLabel.h"
#include "Kit/SectionNote.h"
#include "Kit/SurfaceFrame.h"

namespace tavorin {
namespace {

constexpr qreal sectionRadius = 10;
constexpr int rowMinimumHeight = 44;
constexpr const char* fillsRowProperty = "glassFormFillsRow";

}  // namespace

GlassFormSection::GlassFormSection(QWidget* parent) : QWidget(parent), rows_(new QVBoxLayout(this)) {
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
}

// The holder becomes the parent of the content but has no parent itself, so the caller must place
// it in a layout or own it.
QWidget* GlassFormSection::makeRow(QWidget* content) {
    auto* holder = new QWidget;
    holder->setMinimumHeight(rowMinimumHeight);
    auto* layout = new QHBoxLayout(holder);
    // The mark is read only here; calling fillRow() once the row exists does not change its
    // margins.
    if (content->property(fillsRowProperty).toBool())
        layout->setContentsMargins(0, 0, 0, 0);
    else
        layout->setContentsMargins(rowInset, 6, rowInset, 6);
    layout->addWidget(content);
    return holder;
}

void GlassFormSection::paintSeparators(QPainter& painter, int width, const std::vector<QWidget*>& rows) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(PelluxTheme::glassEdge(), 0.5));
    // A separator under every shown row but the last shown one.
    const QWidget* previous = nullptr;
    for (const QWidget* row : rows) {
        if (!row || row->isHidden()) continue;
        // The line below a row waits until a later shown row is found. With rows A, B and C and B
        // hidden, a single line is drawn, under A.
        if (previous) {
            // bottom() is the last pixel inside the row: a row 44 high at 0 gives 43.5, the middle
            // of that pixel line.
            const qreal y = previous->geometry().bottom() + 0.5;
            painter.drawLine(QPointF(rowInset, y), QPointF(width, y));
        }
        previous = row;
    }
    painter.restore();
}

void GlassFormSection::addRow(QWidget* row) {
    rows_->addWidget(makeRow(row));
    update();
}

void GlassFormSection::addRow(const QString& label, QWidget* field) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* title = plainLabel(KitLook::body(), PelluxTheme::ink(), {}, false);
    title->setText(label);
    layout->addWidget(title);
    layout->addStretch(1);
    layout->addWidget(field);
    addRow(row);
}

int GlassFormSection::rowCount() const { return rows_->count(); }

void GlassFormSection::fillRow(QWidget& widget) { widget.setProperty(fillsRowProperty, true); }

void GlassFormSection::setRowVisible(QWidget* row, bool visible) {
    // For a widget added alone the parent is its holder. Hiding that instead of the widget also
    // removes the 44 minimum height and the separator.
    if (QWidget* holder = row->parentWidget()) holder->setVisible(visible);
}

void GlassFormSection::setHeader(const QString& header) {
    // Only a section added with a header text has a label; for the others this does nothing.
    if (header_) header_->setText(header);
}

// The header and note are siblings of the section in the form's column, not its children, so
// hiding the section alone would leave them standing.
void GlassFormSection::setSectionVisible(bool visible) {
    setVisible(visible);
    if (header_) header_->setVisible(visible);
    if (note_) note_->setVisible(visible);
}

void GlassFormSection::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PelluxTheme::rowGlass());
    painter.drawRoundedRect(QRectF(rect()), sectionRadius, sectionRadius);
    std::vector<QWidget*> rows;
    rows.reserve(static_cast<std::size_t>(rows_->count()));
    for (int i = 0; i < rows_->count(); ++i) rows.push_back(rows_->itemAt(i)->widget());
    paintSeparators(painter, width(), rows);
}

GlassForm::GlassForm(QWidget* parent) : QWidget(parent), scroll_(new QScrollArea(this)) {
    SurfaceFrame::apply(*this);
    AuroraBackground::installBehind(*this);
    auto* content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    // The column grows to its cap; the space beyond it goes to both sides alike.
    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->setSpacing(0);
    auto* column = new QWidget;
    column->setAttribute(Qt::WA_TranslucentBackground);
    column->setMaximumWidth(maximumColumnWidth);
    // The column holds the only stretch factor above zero, so it takes the width first. With 1000
    // available it stops at 760 and each side gets 120.
    centring->addStretch(0);
    centring->addWidget(column, 1);
    centring->addStretch(0);
    sections_ = new QVBoxLayout(column);
    sections_->setContentsMargins(20, 20, 20, 20);
    sections_->setSpacing(6);
    // Takes up the spare height so that short forms stay at the top. The insertions below count on
    // it being the last item.
    sections_->addStretch(1);
    scroll_->setWidget(content);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // No Tab stop of its own (it showed no focus); Page Up/Down still reach it from a control.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
}

GlassFormSection* GlassForm::addSection(const QString& header, const QString& note) {
    // In an empty form the stretch is the only item, so this is 0: the header goes to 0, the
    // section to 1, and the stretch moves to 2.
    const int at = sections_->count() - 1;  // before the closing stretch
    int inserted = 0;
    QLabel* headerLabel = nullptr;
    if (!header.isEmpty()) {
        QLabel* title = sectionHeader(header);
        sections_->insertWidget(at + inserted++, title);
        headerLabel = title;
    }
    auto* section = new GlassFormSection;
    section->header_ = headerLabel;
    sections_->insertWidget(at + inserted++, section);
    // addNote() inserts just before the stretch, so it has to run after the section is in place
    // for the note to land beneath it.
    if (!note.isEmpty()) section->note_ = addNote(note);
    return section;
}

SectionNote* GlassForm::addNote(const QString& text) {
    auto* note = new SectionNote(text);
    note->setContentsMargins(14, 2, 14, 8);
    sections_->insertWidget(sections_->count() - 1, note);
    return note;
}

QLabel* GlassForm::sectionHeader(const QString& header) {
    QLabel* title = plainLabel(KitLook::weighted(KitLook::caption(), QFont::DemiBold),
                               SystemColors::secondary(), {}, false);
    title->setText(header);
    title->setContentsMargins(14, 12, 0, 2);
    return title;
}

// The column becomes the block's parent on insertion and deletes it along with the form.
void GlassForm::addBlock(QWidget* block) { sections_->insertWidget(sections_->count() - 1, block); }

QSize GlassForm::sizeHint() const { return SurfaceFrame::idealSize; }

}  // namespace tavorin

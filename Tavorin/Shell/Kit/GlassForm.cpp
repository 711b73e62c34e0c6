/*
 * Builds a scrolling form out of glass-like sections. GlassForm keeps its headers, sections and
 * notes in one vertical layout that ends in a stretch, and inserts each new piece just before that
 * stretch, so pieces stay packed at the top in call order. A GlassFormSection stacks padded row
 * holders and paints the rounded backing and the separators itself, reading the row positions from
 * its layout.
 */
#include "Shell/Kit/GlassForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Shell/Kit/AuroraBackground.h"
#include "Shell/Kit/KitLook.h"
#include "Shell/Kit/PelluxTheme.h"
#include "Shell/Kit/SectionNote.h"
#include "Shell/Kit/SurfaceFrame.h"

namespace tavorin {
namespace {

constexpr qreal sectionRadius = 10;
constexpr int rowMinimumHeight = 44;

// Plain text format keeps markup characters in a label visible as typed. The label has no parent
// yet; the layout it is added to takes it over.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    return label;
}

}  // namespace

GlassFormSection::GlassFormSection(QWidget* parent) : QWidget(parent), rows_(new QVBoxLayout(this)) {
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
}

// The holder gives each row the same padding and least height whatever widget it carries. The
// section paints the backing and separators, so it asks for a repaint here.
void GlassFormSection::addRow(QWidget* row) {
    auto* holder = new QWidget;
    holder->setMinimumHeight(rowMinimumHeight);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(14, 6, 14, 6);
    layout->addWidget(row);
    rows_->addWidget(holder);
    update();
}

// The stretch pushes the field to the right edge. Margins are zero because the one-widget addRow,
// called last, adds the padding.
void GlassFormSection::addRow(const QString& label, QWidget* field) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plainLabel(label, KitLook::body(), PelluxTheme::ink()));
    layout->addStretch(1);
    layout->addWidget(field);
    addRow(row);
}

// Hidden rows count too, since they stay in the layout.
int GlassFormSection::rowCount() const { return rows_->count(); }

void GlassFormSection::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PelluxTheme::rowGlass());
    painter.drawRoundedRect(QRectF(rect()), sectionRadius, sectionRadius);
    painter.setPen(QPen(PelluxTheme::glassEdge(), 0.5));
    // A separator between shown rows only: a hidden row takes no room.
    QLayoutItem* above = nullptr;
    for (int i = 0; i < rows_->count(); ++i) {
        QLayoutItem* row = rows_->itemAt(i);
        if (row->widget() && row->widget()->isHidden()) continue;
        if (above) {
            // The line sits on the last pixel row of the shown row above: a row at y 0 with height
            // 44 has bottom 43, so it is drawn at 43.5. With the middle of three rows hidden, one
            // line remains, under the first.
            const qreal y = above->geometry().bottom() + 0.5;
            painter.drawLine(QPointF(14, y), QPointF(width(), y));
        }
        above = row;
    }
}

GlassForm::GlassForm(QWidget* parent) : QWidget(parent), scroll_(new QScrollArea(this)) {
    SurfaceFrame::apply(*this);
    AuroraBackground::installBehind(*this, false, false);
    auto* content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    sections_ = new QVBoxLayout(content);
    sections_->setContentsMargins(20, 20, 20, 20);
    sections_->setSpacing(6);
    // This stretch must stay the last item, because the insertions below count back from it.
    sections_->addStretch(1);
    scroll_->setWidget(content);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area, its viewport and the content must all leave their background unpainted, or the
    // aurora behind would be covered.
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
}

GlassFormSection* GlassForm::addSection(const QString& header, const QString& note) {
    // Each piece goes before the closing stretch.
    if (!header.isEmpty()) {
        QLabel* title = plainLabel(header, KitLook::weighted(KitLook::caption(), QFont::DemiBold),
                                   SystemColors::secondary());
        title->setContentsMargins(14, 12, 0, 2);
        sections_->insertWidget(sections_->count() - 1, title);
    }
    auto* section = new GlassFormSection;
    // In an empty form the count is 1, so a header goes to 0, the section to 1 and its note to 2,
    // with the stretch pushed to 3.
    sections_->insertWidget(sections_->count() - 1, section);
    if (!note.isEmpty()) addNote(note);
    return section;
}

SectionNote* GlassForm::addNote(const QString& text) {
    auto* note = new SectionNote(text);
    note->setContentsMargins(14, 2, 14, 8);
    sections_->insertWidget(sections_->count() - 1, note);
    return note;
}

QSize GlassForm::sizeHint() const { return SurfaceFrame::idealSize; }

}  // namespace tavorin

/*
 * Builds the current-node card once in the constructor and refills it from a CurrentNodeCard on
 * each show(). The large select button, itself a container of labels, holds the region badge,
 * title, subtitle lines and latency pill; below it sits a block for adding or importing a node,
 * visible when the card asks for it. Subtitle lines are the one part recreated later, and only
 * when they differ from those last shown. Presses leave as the view's own signals.
 */
#include "Shell/Home/CurrentNodeCardView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "Kit/FormActionButton.h"
#include "Kit/GlassForm.h"
#include "Kit/KitControlPaint.h"
#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Kit/ScreenText.h"
#include "Kit/Symbols.h"
#include "Shell/Home/HomeCard.h"
#include "Shell/Summary/NodeRegion.h"
#include "Shell/Summary/RegionBadge.h"

namespace tavorin {

namespace {

// A button drawn by the labels it holds: as tall as its row, and only a focus ring of its own
// (no style sheet, so the labels keep their colours).
class RowButton : public QPushButton {
   public:
    using QPushButton::QPushButton;
    // QPushButton measures its own text and icon, which are unset here, so the size has to come
    // from the layout holding the labels. The base hint serves only while no layout is installed.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override {
        return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint();
    }

   protected:
    // The base class is deliberately not called, so no button frame or background appears behind
    // the labels. Qt sets WA_KeyboardFocusChange on the window when focus was last moved by
    // keyboard, so a mouse click that gives focus draws no ring.
    void paintEvent(QPaintEvent*) override {
        if (!hasFocus() || !window()->testAttribute(Qt::WA_KeyboardFocusChange)) return;
        QPainter painter(this);
        KitControlPaint::paintRowFocusRing(painter, QRectF(rect()));
    }
};

// "导入节点" over "链接、二维码或文件" in the caption font and the secondary colour.
QPushButton* importButton(QWidget* parent) {
    auto* button = new RowButton(parent);
    button->setObjectName(QStringLiteral("importNode"));
    // The button has no text of its own, the words being in child labels, so a screen reader needs
    // the name and description set here.
    button->setAccessibleName(screenText("导入节点"));
    button->setAccessibleDescription(screenText("链接、二维码或文件"));
    button->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(button);
    // The symbol where the row above starts its own.
    row->setContentsMargins(GlassFormSection::rowInset, 6, GlassFormSection::rowInset, 6);
    row->setSpacing(6);
    auto* icon = new QLabel(button);
    icon->setPixmap(Symbols::pixmap(QStringLiteral("qrcode.viewfinder"), 16, PelluxTheme::accent(),
                                    button->devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = homeLabel(KitLook::body(), PelluxTheme::ink(), false, button);
    title->setText(screenText("导入节点"));
    texts->addWidget(title);
    auto* caption = homeLabel(KitLook::caption(), SystemColors::secondary(), false, button);
    caption->setText(screenText("链接、二维码或文件"));
    texts->addWidget(caption);
    row->addLayout(texts, 1);
    // Runs after the labels exist, because findChildren() sees only present children. Mouse events
    // then pass through them to the button, which handles the press anywhere on the row.
    for (QWidget* child : button->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    return button;
}

QPushButton* rowButton(const QString& identifier, const QString& symbol, const QString& text,
                       QWidget* parent) {
    auto* button = new QPushButton(Symbols::icon(symbol, PelluxTheme::accent()), text, parent);
    button->setObjectName(identifier);
    button->setFlat(true);
    button->setMinimumHeight(44);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 4px; }"));
    return button;
}

// Wrapped lines may take several rows, while eliding ones stay on one; the chosen label kind
// settles this, so a change of fit needs a new label rather than new text.
QLabel* lineLabel(const CurrentNodeCard::Line& line, QWidget* parent) {
    const QColor colour =
        line.style == CurrentNodeCard::LineStyle::blue ? PelluxTheme::blue() : SystemColors::secondary();
    QLabel* label = line.fit == CurrentNodeCard::LineFit::wraps
                        ? homeWrappedNameLabel(KitLook::caption(), colour, parent)
                        : homeNameLabel(KitLook::caption(), colour, parent);
    label->setText(QString::fromStdString(line.text));
    return label;
}

}  // namespace

// Members are initialised in the order the class declares them, whatever the order written here.
// select_ must therefore be declared before region_, title_ and latency_, and emptyActions_ before
// importNode_, since each is passed on as a parent. subtitle_ and newConnection_ start without a
// parent and get one when added to a layout below.
CurrentNodeCardView::CurrentNodeCardView(QWidget* parent)
    : QWidget(parent),
      edit_(rowButton(QStringLiteral("editCurrentNode"), QStringLiteral("pencil"), screenText("编辑"), this)),
      activeNote_(homeLabel(KitLook::caption(), SystemColors::secondary(), true, this)),
      select_(new RowButton(this)),
      region_(new RegionBadge(std::nullopt, select_)),
      title_(homeWrappedNameLabel(KitLook::headline(), PelluxTheme::ink(), select_)),
      subtitle_(new QVBoxLayout),
      latency_(new LatencyPillWidget(select_)),
      emptyActions_(new QWidget(this)),
      newConnection_(makeFormActionButton(screenText("手动添加节点"), QStringLiteral("newConnection"),
                                          FormActionText::primary)),
      importNode_(importButton(emptyActions_)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(rowBleed, 0, rowBleed, 0);
    auto* heading = homeLabel(KitLook::weighted(KitLook::caption(), QFont::DemiBold),
                              SystemColors::secondary(), false, this);
    heading->setText(screenText("当前节点"));
    header->addWidget(heading);
    header->addStretch(1);
    header->addWidget(edit_);
    layout->addLayout(header);

    activeNote_->setText(screenText("修改配置请先断开连接"));
    activeNote_->setContentsMargins(rowBleed, 0, rowBleed, 0);
    layout->addWidget(activeNote_);

    select_->setObjectName(QStringLiteral("selectNode"));
    select_->setMinimumHeight(44);
    // A button keeps to its texts by default; this one narrows to the card and grows taller as
    // its name wraps.
    select_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    select_->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(select_);
    row->setContentsMargins(rowBleed, 4, rowBleed, 4);
    row->setSpacing(12);
    row->addWidget(region_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    title_->setObjectName(QStringLiteral("selectedNodeName"));
    texts->addWidget(title_);
    subtitle_->setSpacing(5);
    texts->addLayout(subtitle_);
    row->addLayout(texts, 1);
    latency_->setObjectName(QStringLiteral("currentNodeLatency"));
    row->addWidget(latency_);
    auto* chevron = new QLabel(select_);
    chevron->setPixmap(
        Symbols::pixmap(QStringLiteral("chevron.right"), 12, SystemColors::secondary(), devicePixelRatioF()));
    row->addWidget(chevron);
    // Covers only the children made so far: the badge, title, pill and chevron. Subtitle labels
    // come later, so show() sets the same attribute on them itself.
    for (QWidget* child : select_->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(select_);

    auto* empty = new QVBoxLayout(emptyActions_);
    empty->setContentsMargins(0, 0, 0, 0);
    auto* divider = new QFrame(emptyActions_);
    divider->setFrameShape(QFrame::HLine);
    // The divider gets a row of its own so that it is inset by rowBleed while the two buttons keep
    // the full width of the block.
    auto* dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(rowBleed, 0, rowBleed, 0);
    dividerRow->addWidget(divider);
    empty->addLayout(dividerRow);
    newConnection_->setIcon(Symbols::icon(QStringLiteral("plus.circle"), PelluxTheme::accent()));
    empty->addWidget(newConnection_);
    importNode_->setMinimumHeight(44);
    empty->addWidget(importNode_);
    layout->addWidget(emptyActions_);

    // Signals are connected straight to signals: the view keeps no state about a press and leaves
    // the reaction to whoever listens.
    connect(edit_, &QPushButton::clicked, this, &CurrentNodeCardView::editPressed);
    connect(select_, &QPushButton::clicked, this, &CurrentNodeCardView::selectPressed);
    connect(newConnection_, &QPushButton::clicked, this, &CurrentNodeCardView::newConnectionPressed);
    connect(importNode_, &QPushButton::clicked, this, &CurrentNodeCardView::importPressed);
}

// Can be called repeatedly with a full card. locked disables the edit, select, add and import
// buttons but hides nothing; visibility comes from the card alone. The note about disconnecting
// follows showsActiveNote, not locked.
void CurrentNodeCardView::show(const CurrentNodeCard& card, const std::optional<LatencyPill>& measured,
                               bool locked) {
    edit_->setVisible(card.showsEdit);
    edit_->setEnabled(!locked);
    activeNote_->setVisible(card.showsActiveNote);
    select_->setEnabled(!locked);
    std::optional<NodeRegion> region;
    // The assignment inside the condition keeps the first region found. If no name yields one,
    // region ends up empty, and the badge is set to that as well.
    for (const auto& name : card.regionNames)
        if ((region = NodeRegion::detect(name))) break;
    if (region != region_->region()) region_->setRegion(region);
    title_->setText(QString::fromStdString(card.title));
    select_->setAccessibleName(QString::fromStdString(card.title));
    // Unchanged lines keep their widgets, so a refresh that alters only the latency does not
    // rebuild the subtitle. hasLines_ forces the first pass, when shownLines_ holds nothing that
    // was really shown.
    if (!hasLines_ || shownLines_ != card.subtitle) {
        // takeAt() hands over the layout item, and deleting an item does not delete its widget, so
        // both are deleted here. For a chain line the widget is the container, which takes its
        // symbol and label with it.
        while (QLayoutItem* item = subtitle_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (std::size_t index = 0; index < card.subtitle.size(); ++index) {
            const auto& line = card.subtitle[index];
            QLabel* label = lineLabel(line, select_);
            QWidget* shown = label;
            // A chain line needs a symbol beside its text, so the label is moved into a container
            // and the container becomes the subtitle entry. The symbol is aligned to the top to
            // stay level with the first row when the text wraps.
            if (line.chain) {
                shown = new QWidget(select_);
                shown->setObjectName(QStringLiteral("currentNodeChain"));
                shown->setAccessibleName(label->text());
                auto* chainRow = new QHBoxLayout(shown);
                chainRow->setContentsMargins(0, 0, 0, 0);
                chainRow->setSpacing(4);
                auto* symbol = new QLabel(shown);
                symbol->setPixmap(Symbols::pixmap(QStringLiteral("arrow.triangle.branch"), 12,
                                                  PelluxTheme::blue(), devicePixelRatioF()));
                chainRow->addWidget(symbol, 0, Qt::AlignTop);
                label->setParent(shown);
                chainRow->addWidget(label, 1);
            } else if (index == 0 && card.showsEdit) {
                label->setObjectName(QStringLiteral("currentNodeKind"));
            }
            // findChildren() does not include the widget it is called on, hence the separate call
            // for shown itself. A plain label has no children here, so the loop matters for chain
            // lines.
            for (QWidget* part : shown->findChildren<QWidget*>())
                part->setAttribute(Qt::WA_TransparentForMouseEvents);
            shown->setAttribute(Qt::WA_TransparentForMouseEvents);
            subtitle_->addWidget(shown);
        }
        // Recorded only after the rebuild, so the next comparison is against the lines now on
        // screen.
        shownLines_ = card.subtitle;
        hasLines_ = true;
    }
    // The tunnel's verified delay overrides the measured one: with 120 verified and a measured
    // pill of 300, the pill shows 120 in the success colour. With neither, an empty value is
    // passed on.
    std::optional<LatencyPill> pill = measured;
    if (card.verifiedLatency)
        pill = LatencyPill{QString::fromStdString(card.verifiedLatency->text),
                           verifiedLatencyColor(card.verifiedLatency->milliseconds)};
    latency_->setPill(pill);
    emptyActions_->setVisible(card.showsEmptyActions);
    newConnection_->setEnabled(!locked);
    importNode_->setEnabled(!locked);
}

}  // namespace tavorin

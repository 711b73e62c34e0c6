#pragma once
// The choice rows of the group screens (the editor's subscriptions and nodes, the group page's
// members, the upstream candidates): a mark (or a trailing switch), the title over an optional
// caption, and a trailing figure in its own colour; the keyboard's row is ringed. Models fill the roles;
// ChoiceRows::list puts such a model in a glass list whose rows react to a click, Return or Space.
#include <QStyledItemDelegate>
#include <functional>

class QAbstractItemModel;
class QListView;

namespace tavorin {

class GlassList;

namespace ChoiceRows {

enum Role {
    DetailRole = Qt::UserRole + 1,  // QString under the title; empty for none
    TrailingRole,                   // QString at the trailing edge
    TrailingColourRole,             // QColor of it
    MarkedRole,                     // bool: "checkmark.circle.fill" rather than "circle"
    IdentifierRole,                 // QString: the row's identifier for tests
    SwitchRole,                     // bool: the mark is the kit's switch at the trailing edge
};

class Delegate final : public QStyledItemDelegate {
    Q_OBJECT
   public:
    // Without `rowGlass` the rows lie on a glass the caller draws (a form section).
    Delegate(bool rowGlass, QObject* parent) : QStyledItemDelegate(parent), rowGlass_(rowGlass) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

   private:
    bool rowGlass_;
};

// Shows `model` in `view` with the delegate; `chosen` runs for an enabled row the user picks.
void attach(QListView& view, QAbstractItemModel& model, bool rowGlass, std::function<void(int row)> chosen);
// A glass list over `model`, attached as above.
GlassList* list(QAbstractItemModel& model, bool backdrop, std::function<void(int row)> chosen);

}  // namespace ChoiceRows
}  // namespace tavorin

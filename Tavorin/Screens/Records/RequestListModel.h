#pragma once
// The requests pane's rows: one per listed record, keyed by the record's identifier. Each
// report, search or renaming is applied as row changes, removes and inserts, never a reset,
// so the selection and the scroll position stay.
#include <QString>
#include <string>

#include "Kit/KeyedListModel.h"

namespace tavorin {

class ActivityLogic;

struct RequestRow {
    std::string id;
    QString host;
    QString time;  // createdAt as the time of day
    bool open = false;
    QString route;
    bool direct = false;
    QString network;  // upper case
    QString rule;
    QString figure;
    const std::string& key() const { return id; }
    friend bool operator==(const RequestRow&, const RequestRow&) = default;
};

class RequestListModel final : public KeyedListModel<RequestRow> {
    Q_OBJECT
   public:
    enum Role {
        TimeRole = Qt::UserRole + 1,
        OpenRole,
        RouteRole,
        DirectRole,
        NetworkRole,
        RuleRole,
        FigureRole,
        IdentifierRole,
    };

    explicit RequestListModel(ActivityLogic& logic, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    void refresh();

   private:
    ActivityLogic& logic_;
};

}  // namespace tavorin

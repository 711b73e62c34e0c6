/*
 * Turns the logic's current list of connection records into display-ready rows and serves them by
 * role. A change signal leads to refresh(), which builds the whole list anew and hands it to the
 * keyed base class; data() then only reads stored fields, so painting formats almost nothing.
 */
#include "Screens/Records/RequestListModel.h"

#include "Kit/Formatters.h"
#include "Screens/Records/ActivityLogic.h"

namespace tavorin {

RequestListModel::RequestListModel(ActivityLogic& logic, QObject* parent)
    : KeyedListModel(parent), logic_(logic) {
    connect(&logic_, &ActivityLogic::requestsChanged, this, &RequestListModel::refresh);
    // The signal reports later changes only, so the first rows are fetched here.
    refresh();
}

void RequestListModel::refresh() {
    const auto listed = logic_.connections();
    std::vector<RequestRow> next;
    next.reserve(listed.size());
    // The records are borrowed pointers; each row copies its strings and needs no record
    // afterwards.
    for (const TunnelStatsReport::Connection* record : listed) {
        next.push_back(
            {record->id, QString::fromStdString(record->host),
             Formatters::timeOfDay(Formatters::localDateTime(record->createdAt).time()),
             !record->closedAt.has_value(), QString::fromStdString(logic_.outboundLabel(record->outbound)),
             record->outbound == "direct", QString::fromStdString(record->network).toUpper(),
             QString::fromStdString(record->rule),
             QString::fromStdString(ActivityLogic::requestFigure(record->uplink, record->downlink))});
    }
    replaceRows(std::move(next));
}

QVariant RequestListModel::data(const QModelIndex& index, int role) const {
    // An invalid or outdated index yields an empty value instead of reading past the rows.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const RequestRow& request = row(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return request.host;
        case TimeRole:
            return request.time;
        case OpenRole:
            return request.open;
        case RouteRole:
            return request.route;
        case DirectRole:
            return request.direct;
        case NetworkRole:
            return request.network;
        case RuleRole:
            return request.rule;
        case FigureRole:
            return request.figure;
        case IdentifierRole:
            return QStringLiteral("request-") + QString::fromStdString(request.id);
        default:
            return {};
    }
}

}  // namespace tavorin

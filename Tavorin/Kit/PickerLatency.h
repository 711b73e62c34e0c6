#pragma once
// What the node picker uses of a latency prober: its results and labels, whether a test
// runs, and starting a test of every node. The sheet's own NodeLatency stands behind it;
// tests and benchmarks feed results of their own. In the kit because the group page, an
// editor, shows the same results.
#include <QObject>
#include <optional>
#include <string>
#include <vector>

#include "Kit/LatencyPill.h"
#include "Tunnel/NodeLatencyResult.h"
#include "clientcore/Models.h"

namespace tavorin {

class PickerLatency : public QObject {
    Q_OBJECT

   public:
    using QObject::QObject;

    virtual const NodeLatencyResults& results() const = 0;
    virtual bool running() const = 0;
    // The text of a node's result; absent while it was never tested.
    virtual std::optional<std::string> label(const clientcore::Uuid& node) const = 0;
    virtual void test(const std::vector<clientcore::NodeProfile>& nodes) = 0;

    bool hasResults() const { return !results().empty(); }
    // A node's pill: absent without a label.
    std::optional<LatencyPill> pill(const clientcore::Uuid& node) const;

   Q_SIGNALS:
    // Results arrive one at a time, each named by its node; listeners coalesce them.
    void resultChanged(const clientcore::Uuid& node);
    void runningChanged();
};

}  // namespace tavorin

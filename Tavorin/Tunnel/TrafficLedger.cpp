/*
 * Names the kinds of network for display and ties a ledger to its store. The ledger keeps no
 * figures of its own: it passes each change signal of the store on under the same name, so a
 * change made through one ledger also reaches the views of the others over that store.
 */
#include "Tunnel/TrafficLedger.h"

#include "Platform/AppMessages.h"

namespace tavorin {

std::string TrafficLedger::label(Kind kind) {
    switch (kind) {
        case Kind::wifi:
            return "Wi-Fi";
        case Kind::cellular:
            return localized("蜂窝");  // Network type: cellular data
        case Kind::other:
            break;
    }
    return localized("其他");  // Network type: other (neither Wi-Fi nor cellular)
}

TrafficLedger::TrafficLedger(Preferences& defaults, QObject* parent)
    : TrafficLedger(TrafficLedgerStore::shared(defaults), parent) {}

TrafficLedger::TrafficLedger(std::shared_ptr<TrafficLedgerStore> store, QObject* parent)
    : QObject(parent), store_(std::move(store)) {
    // With `this` as receiver, Qt drops these connections when the ledger dies, even if other
    // owners keep the store alive.
    connect(store_.get(), &TrafficLedgerStore::todayChanged, this, &TrafficLedger::todayChanged);
    connect(store_.get(), &TrafficLedgerStore::allTimeChanged, this, &TrafficLedger::allTimeChanged);
    connect(store_.get(), &TrafficLedgerStore::sinceChanged, this, &TrafficLedger::sinceChanged);
    connect(store_.get(), &TrafficLedgerStore::networkChanged, this, &TrafficLedger::networkChanged);
    connect(store_.get(), &TrafficLedgerStore::saveErrorChanged, this, &TrafficLedger::saveErrorChanged);
}

}  // namespace tavorin

/*
 * Passes the prober's two signals on as those of PickerLatency, so listeners need to know only the
 * base class.
 */
#include "Shell/Picker/ProberLatency.h"

namespace tavorin {

ProberLatency::ProberLatency(Clock& clock, NodeLatency::Options options, QObject* parent)
    : PickerLatency(parent), prober_(clock, std::move(options)) {
    connect(&prober_, &NodeLatency::resultsChanged, this, &PickerLatency::resultChanged);
    connect(&prober_, &NodeLatency::runningChanged, this, &PickerLatency::runningChanged);
}

}  // namespace tavorin

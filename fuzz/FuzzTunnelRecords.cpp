// Feeds arbitrary bytes to every decoder of the tunnel link's records, as the application and
// the tunnel read what the other process sent. What a decoder accepts must encode without
// failing, decode again to the same record and encode again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "Records/EnterpriseAuthSubmission.h"
#include "Records/EnterpriseStatus.h"
#include "Records/ProviderMessages.h"
#include "Records/TunnelGroupCommand.h"
#include "Records/TunnelSecrets.h"
#include "Records/TunnelStatsReport.h"
#include "clientcore/ConnectivityReport.h"

namespace {

template <typename Record>
void roundTrip(std::string_view datum) {
    const std::optional<Record> first = Record::decode(datum);
    if (!first) return;
    // Outside any try: encoding an accepted record must never throw.
    const std::string written = first->encode();
    const std::optional<Record> second = Record::decode(written);
    if (!second || !(*second == *first)) std::abort();
    if (second->encode() != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view datum(reinterpret_cast<const char*>(data), size);
    roundTrip<clientcore::ConnectivityReport>(datum);
    roundTrip<tavorin::TunnelStatsReport>(datum);
    roundTrip<tavorin::EnterpriseStatus>(datum);
    roundTrip<tavorin::EnterpriseAuthSubmission>(datum);
    roundTrip<tavorin::TunnelGroupCommand>(datum);
    roundTrip<tavorin::TunnelHandoff::Secrets>(datum);
    static_cast<void>(tavorin::identifyProviderRequest(datum));
    return 0;
}

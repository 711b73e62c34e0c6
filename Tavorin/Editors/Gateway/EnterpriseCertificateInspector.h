#pragma once
// Looks at the certificate an SSL-VPN gateway presents before the user pins it: a TLS
// handshake to the gateway's host and port only, verified against the system's trust store
// for its host, closed before any application data, so no credential and no HTTP request
// ever reaches the gateway. Nothing is kept between looks.
#include <QString>
#include <chrono>
#include <optional>
#include <string_view>

#include "Editors/Gateway/EnterpriseCertificateInspection.h"
#include "Platform/Async.h"
#include "Platform/TlsPeerChain.h"

namespace tavorin::EnterpriseCertificateInspector {

// One deadline for the lookup, the connection and the handshake; tests shorten it and bring
// their own trust store.
using Options = TlsPeerChainSettings;

// "https://" + the gateway's display address + "/": what the user is shown as checked.
QString target(const clientcore::EnterpriseGateway& gateway);

// The gateway's certificate, trusted or not (an untrusted one is a result, not an error).
// Throws EnterpriseCertificateError network or invalidCertificate, or CancellationError once
// `token` is cancelled. Parallel looks share nothing.
QCoro::Task<EnterpriseCertificateInspection> inspect(clientcore::EnterpriseGateway gateway,
                                                     CancellationToken token = {}, Options options = {});

}  // namespace tavorin::EnterpriseCertificateInspector

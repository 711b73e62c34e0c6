/*
 * Turns one TLS handshake into an inspection record: the gateway's host and port go to
 * readTlsPeerChain, and the first certificate of the chain goes on to inspectionOf with the trust
 * verdict.
 */
#include "Editors/Gateway/EnterpriseCertificateInspector.h"

#include <utility>

namespace tavorin::EnterpriseCertificateInspector {

using clientcore::EnterpriseGateway;

QString target(const EnterpriseGateway& gateway) {
    return QStringLiteral("https://") + QString::fromStdString(gateway.displayAddress()) + QLatin1Char('/');
}

QCoro::Task<EnterpriseCertificateInspection> inspect(EnterpriseGateway gateway, CancellationToken token,
                                                     Options options) {
    TlsPeerChain chain;
    try {
        chain =
            co_await readTlsPeerChain(QString::fromStdString(gateway.host()),
                                      static_cast<std::uint16_t>(gateway.port()), std::move(options), token);
    } catch (const TlsPeerChainError&) {
        // Only this type is translated; any other exception, cancellation included, passes to the
        // awaiting caller.
        throw EnterpriseCertificateError(EnterpriseCertificateError::Case::network);
    }
    // A handshake that yields no certificate bytes is reported as a bad certificate, not as a
    // network failure.
    if (chain.certificates.empty() || chain.certificates.front().isEmpty())
        throw EnterpriseCertificateError(EnterpriseCertificateError::Case::invalidCertificate);
    const QByteArray& leaf = chain.certificates.front();
    co_return inspectionOf(std::string_view(leaf.constData(), static_cast<std::size_t>(leaf.size())), gateway,
                           chain.trusted ? SystemTrust::trusted : SystemTrust::untrusted);
}

}  // namespace tavorin::EnterpriseCertificateInspector

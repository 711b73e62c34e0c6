/*
 * Runs one certificate check at a time for the typed gateway and turns its result into state a
 * view can show. inspect() starts runCheck(), which comes back later and stores either an
 * inspection or an error text; confirm() then hands the shown key to the editor. The token check_
 * and the counter run_ decide whether a late result still counts. State changes are announced
 * through changed(), after the fields are set.
 */
#include "Editors/Gateway/EnterpriseCertificateSectionLogic.h"

#include <QPointer>
#include <utility>

namespace tavorin {

using clientcore::EnterpriseGateway;

namespace {

// Turns a parse failure into an empty value, for callers that need no reason. confirm() parses for
// itself because it shows the message.
std::optional<EnterpriseGateway> parsed(const std::string& host) {
    try {
        return EnterpriseGateway::parse(host);
    } catch (const clientcore::Error&) {
        return std::nullopt;
    }
}

}  // namespace

EnterpriseCertificateSection::EnterpriseCertificateSection(EnterprisePinBinding& editor, Inspect inspect,
                                                           std::string host, QObject* parent)
    : QObject(parent), editor_(editor), inspect_(std::move(inspect)), host_(std::move(host)) {}

EnterpriseCertificateSection::~EnterpriseCertificateSection() { check_.cancel(); }

void EnterpriseCertificateSection::setHost(std::string host) {
    // The raw text is compared, so the same string set again keeps the inspection and a running
    // check.
    if (host == host_) return;
    host_ = std::move(host);
    reset();
    Q_EMIT changed();  // the button follows the text
}

void EnterpriseCertificateSection::setIndependentlyVerified(bool verified) {
    if (verified == independentlyVerified_) return;
    independentlyVerified_ = verified;
    Q_EMIT changed();
}

bool EnterpriseCertificateSection::canInspect() const { return !inspecting_ && parsed(host_).has_value(); }

void EnterpriseCertificateSection::inspect() {
    const auto gateway = parsed(host_);
    if (!gateway) return;
    // Clears the old result and cancels the old check before the new state is set; called later,
    // it would undo inspecting_.
    reset();
    editor_.setError(std::nullopt);
    inspecting_ = true;
    // reset() has just cancelled the previous token, so the new check needs its own.
    check_ = CancellationToken();
    const std::uint64_t run = ++run_;
    Q_EMIT changed();
    // The coroutine takes its arguments by value and reaches the section through a QPointer, so it
    // can outlive this object.
    runCheck(QPointer<EnterpriseCertificateSection>(this), run, *gateway, check_, inspect_);
}

QCoro::Task<void> EnterpriseCertificateSection::runCheck(QPointer<EnterpriseCertificateSection> self,
                                                         std::uint64_t run, EnterpriseGateway gateway,
                                                         CancellationToken token, Inspect inspect) {
    std::optional<EnterpriseCertificateInspection> result;
    std::optional<std::string> failure;
    try {
        result = co_await inspect(gateway, token);
    } catch (const CancellationError&) {
        co_return;  // never shown
    } catch (const clientcore::Error& error) {
        failure = error.message();
    } catch (const std::exception&) {
        failure = EnterpriseCertificateError(EnterpriseCertificateError::Case::network).message();
    }
    // The pointer is tested first because run_ is read through it. The token catches a reset()
    // with no new check after it; the number catches a newer check, as when run 1 returns while
    // run_ is 2.
    if (!self || token.isCancelled() || self->run_ != run) co_return;
    self->inspecting_ = false;
    if (failure) {
        self->editor_.setError(std::move(failure));
    } else {
        // Applied only while the text still names the gateway that was checked.
        const auto current = parsed(self->host_);
        if (current && *current == gateway) self->inspection_ = std::move(result);
    }
    Q_EMIT self->changed();
}

void EnterpriseCertificateSection::reset() {
    check_.cancel();
    // Read before the fields are cleared, so that a reset with nothing to clear emits no signal.
    const bool shown = inspection_ || inspecting_ || independentlyVerified_;
    inspection_.reset();
    inspecting_ = false;
    independentlyVerified_ = false;
    if (shown) Q_EMIT changed();
}

void EnterpriseCertificateSection::confirm() {
    if (!inspection_) return;
    std::optional<EnterpriseGateway> typed;
    try {
        typed = EnterpriseGateway::parse(host_);
    } catch (const clientcore::Error& error) {
        editor_.setError(error.message());
        return;
    }
    // A changed gateway is reported ahead of a missing verification when both apply.
    const bool sameGateway = *typed == inspection_->gateway;
    if (!sameGateway || !independentlyVerified_) {
        editor_.setError(
            EnterpriseCertificateError(sameGateway ? EnterpriseCertificateError::Case::verificationRequired
                                                   : EnterpriseCertificateError::Case::gatewayChanged)
                .message());
        return;
    }
    editor_.pin(inspection_->publicKeyPin, inspection_->gateway);
    Q_EMIT changed();
}

void EnterpriseCertificateSection::editorChanged() { Q_EMIT changed(); }

}  // namespace tavorin

// The SSL-VPN certificate section (idle with a pin, checking, trusted, untrusted with the
// toggle on, a failed check on the form's error line) and the gateway authentication sheet
// (text, password, select and unlabelled fields, "继续" disabled). Results are made up.
#include <QCheckBox>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>

#include "Editors/Gateway/EnterpriseAuthView.h"
#include "Editors/Gateway/EnterpriseCertificateSectionLogic.h"
#include "Editors/Gateway/EnterpriseCertificateSectionView.h"
#include "Kit/GlassForm.h"
#include "Kit/PelluxTheme.h"
#include "Kit/ScreenText.h"
#include "Kit/SurfaceFrame.h"
#include "screenshots/ScreenshotRegistry.h"

using namespace tavorin;
using clientcore::EnterpriseGateway;
using screenshots::State;

namespace {

// untrusted and unverified get the same certificate from the inspector and differ only in the
// user's toggle, which is on for untrusted. With none, no check is started.
enum class Outcome { none, checking, trusted, untrusted, unverified, failed };

// A form holding the section and an editor's red error line, as the connection editor does.
class SectionPage final : public QWidget, public EnterprisePinBinding {
   public:
    // The section is given this page as its binding while the error label does not exist yet. That
    // is why the check starts only at the end of the constructor.
    SectionPage(Outcome outcome, std::string pin) : pin_(std::move(pin)) {
        SurfaceFrame::apply(*this);
        resize(540, 640);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* form = new GlassForm;
        section_ = new EnterpriseCertificateSection(*this, inspector(outcome), "vpn.example.test:8443", this);
        form->addSection(screenText("服务器证书"))->addRow(new EnterpriseCertificateSectionView(*section_));
        error_ = new QLabel;
        // QLabel guesses the format by default and would take text with angle brackets for markup.
        error_->setTextFormat(Qt::PlainText);
        error_->setWordWrap(true);
        QPalette red = error_->palette();
        red.setColor(QPalette::WindowText, SystemColors::red());
        error_->setPalette(red);
        errorSection_ = form->addSection();
        errorSection_->addRow(error_);
        errorSection_->hide();
        layout->addWidget(form);
        // A failed check reports through setError, which uses the label and its section. The
        // failing inspector throws without waiting, so both must exist before this call.
        if (outcome != Outcome::none) section_->inspect();
        if (outcome == Outcome::untrusted) section_->setIndependentlyVerified(true);
    }

    std::string serverPin() const override { return pin_; }
    // No value clears the text and hides the section. An empty string that is present still shows
    // the section, because visibility follows the optional and not the text.
    void setError(std::optional<std::string> error) override {
        error_->setText(QString::fromStdString(error.value_or("")));
        errorSection_->setVisible(error.has_value());
    }
    // Kept in the page only, so serverPin() returns the new pin from then on; the gateway details
    // are not used.
    void pin(const std::string& pin, const EnterpriseGateway&) override { pin_ = pin; }

   private:
    static EnterpriseCertificateSection::Inspect inspector(Outcome outcome) {
        return [outcome](EnterpriseGateway gateway,
                         CancellationToken) -> QCoro::Task<EnterpriseCertificateInspection> {
            // Keeps the checking picture in that state, as an hour passes long after it is taken.
            if (outcome == Outcome::checking) co_await QCoro::sleepFor(std::chrono::hours(1));
            if (outcome == Outcome::failed)
                throw EnterpriseCertificateError(EnterpriseCertificateError::Case::network);
            co_return EnterpriseCertificateInspection{
                gateway, outcome == Outcome::trusted ? "vpn.example.test" : "FortiGate <self-signed>",
                "3f6c1e0a9b27d4c85e01f9a2b7c34d6e8a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d",
                "sha256:9a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9",
                outcome == Outcome::trusted};
        };
    }

    std::string pin_;
    EnterpriseCertificateSection* section_;
    QLabel* error_;
    GlassFormSection* errorSection_;
};

// Turns one outcome into a picture. The builder copies the outcome and the pin, so a page can be
// made after this function has returned.
State section(const char* name, const char* title, Outcome outcome, std::string pin = {}) {
    return {QString::fromLatin1(name), QString::fromUtf8(title),
            [outcome, pin] { return std::unique_ptr<QWidget>(new SectionPage(outcome, pin)); }};
}

std::unique_ptr<QWidget> authSheet() {
    using Kind = EnterpriseChallenge::Field::Kind;
    // One field for each input kind. Only the select field carries choices; the others pass no
    // value there.
    EnterpriseChallenge challenge{
        "c1",
        {{"username", "用户名", Kind::text, std::nullopt},
         {"password", "密码", Kind::password, std::nullopt},
         {"realm", "认证域", Kind::select,
          std::vector<EnterpriseChallenge::Choice>{{"corp", "公司网络"}, {"lab", "实验室"}}},
         {"otp", "", Kind::token, std::nullopt}}};
    auto sheet = std::make_unique<EnterpriseAuthView>(
        std::move(challenge), [](const std::string&, const std::map<std::string, std::string>&) {}, [] {});
    // A modal dialog would block input to the application's other windows, so both modality
    // settings are turned off before the sheet is returned.
    sheet->setModal(false);
    sheet->setWindowModality(Qt::NonModal);
    return sheet;
}

std::vector<State> states() {
    return {
        section("gateway-section-pinned", "服务器证书：未检查，已有固定公钥", Outcome::none,
                "sha256:" + std::string(64, 'e')),
        section("gateway-section-checking", "服务器证书：正在检查", Outcome::checking),
        section("gateway-section-trusted", "服务器证书：系统信任", Outcome::trusted),
        section("gateway-section-unverified", "服务器证书：未通过系统验证，未勾选核对（固定按钮变暗）",
                Outcome::unverified),
        section("gateway-section-untrusted", "服务器证书：未通过系统验证，已勾选核对", Outcome::untrusted),
        section("gateway-section-error", "服务器证书：检查失败，错误在表单中", Outcome::failed),
        {QStringLiteral("gateway-auth-sheet"), QStringLiteral("SSL-VPN 认证：文本、密码、选择与无标签字段"),
         authSheet},
    };
}

TAVORIN_SCREENSHOTS(states);

}  // namespace

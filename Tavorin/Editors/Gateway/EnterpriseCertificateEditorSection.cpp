/*
 * Joins the certificate section to the connection editor. The section reads the pin and reports
 * errors and confirmed pins through a binding that forwards to the editor, while draft changes
 * flow back through draftChanged. The widget built here owns the binding, the section and its
 * rows, and holds the editor by reference.
 */
#include "Editors/Gateway/EnterpriseCertificateEditorSection.h"

#include <QVBoxLayout>

#include "Editors/Connection/ConnectionEditorLogic.h"
#include "Editors/Gateway/EnterpriseCertificateInspector.h"
#include "Editors/Gateway/EnterpriseCertificateSectionView.h"

namespace tavorin {

namespace {

// Keeps no state of its own: the pin is read from the draft at each call, so the section sees the
// editor's current value.
class EditorPinBinding final : public EnterprisePinBinding {
   public:
    explicit EditorPinBinding(ConnectionEditorLogic& editor) : editor_(editor) {}

    std::string serverPin() const override { return editor_.draft().serverPin; }
    void setError(std::optional<std::string> error) override { editor_.setError(std::move(error)); }
    void pin(const std::string& pin, const clientcore::EnterpriseGateway& gateway) override {
        editor_.confirmPin(pin, gateway);
    }

   private:
    ConnectionEditorLogic& editor_;
};

class EditorSection final : public QWidget {
   public:
    // binding_ must stay declared before section_, since members are built in that order and the
    // section is given the binding.
    EditorSection(ConnectionEditorLogic& editor, EnterpriseCertificateSection::Inspect inspect)
        : binding_(editor),
          section_(
              new EnterpriseCertificateSection(binding_, std::move(inspect), editor.draft().host, this)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        view_ = new EnterpriseCertificateSectionView(*section_);
        layout->addWidget(view_);
        connect(&editor, &ConnectionEditorLogic::draftChanged, section_, [this, &editor] {
            // The host goes in first, so editorChanged already runs against the draft's current
            // host.
            section_->setHost(editor.draft().host);
            section_->editorChanged();
        });
    }

    // The rows go while the binding they read through is still there.
    ~EditorSection() override { delete view_; }

   private:
    EditorPinBinding binding_;
    EnterpriseCertificateSection* section_;
    EnterpriseCertificateSectionView* view_;
};

}  // namespace

EnterpriseCertificateSection::Inspect systemCertificateInspection() {
    // The lambda leaves out the inspector's third argument, so its default options apply.
    return [](clientcore::EnterpriseGateway gateway, CancellationToken token) {
        return EnterpriseCertificateInspector::inspect(std::move(gateway), std::move(token));
    };
}

QWidget* makeEnterpriseCertificateSection(ConnectionEditorLogic& editor,
                                          EnterpriseCertificateSection::Inspect inspect) {
    // Created without a parent: the caller has to place it in a widget tree or delete it.
    return new EditorSection(editor, std::move(inspect));
}

}  // namespace tavorin

#pragma once
// The rows of the "服务器证书" section, bound to its logic: the check button and its note,
// the certificate shown (gateway, subject, verdict, both fingerprints selectable), the
// independent-check toggle and the pin button for an untrusted certificate, and the pinned
// label. The subject and the fingerprints come from the server and are shown as plain text.
#include <QPointer>
#include <QWidget>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tavorin {

class EnterpriseCertificateSection;

class EnterpriseCertificateSectionView final : public QWidget {
    Q_OBJECT
   public:
    explicit EnterpriseCertificateSectionView(EnterpriseCertificateSection& section,
                                              QWidget* parent = nullptr);

   protected:
    // Leaving the screen forgets the shown certificate and cancels a running check.
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

   private:
    void refresh();

    QPointer<EnterpriseCertificateSection> section_;
    std::vector<QWidget*> rows_;            // in order, each a row of the form's look
    std::vector<QWidget*> inspectionRows_;  // shown while an inspection is held
    QPushButton* inspect_;
    QLabel* gateway_;
    QLabel* subject_;
    QLabel* verdict_;
    QLabel* certificateSHA256_;
    QLabel* publicKeyPin_;
    QCheckBox* verified_;
    QPushButton* confirm_;
    QWidget* pinned_;
};

}  // namespace tavorin

#pragma once
// The "服务器证书" section as the connection editor's SSL-VPN form holds it: the section's
// logic over the editor's draft (its host and pin) and error line, and its rows.
#include <QWidget>

#include "Editors/Gateway/EnterpriseCertificateSectionLogic.h"

namespace tavorin {

class ConnectionEditorLogic;

// The system's inspection with the standard deadline and trust store.
EnterpriseCertificateSection::Inspect systemCertificateInspection();

// A new section for `editor`, which must outlive it; checks run through `inspect`.
QWidget* makeEnterpriseCertificateSection(
    ConnectionEditorLogic& editor,
    EnterpriseCertificateSection::Inspect inspect = systemCertificateInspection());

}  // namespace tavorin

#pragma once
// Stand-ins for screens and sheets that later parts of the application provide: each names
// what will be there, so the places that open them already work.
#include <QDialog>
#include <QString>

namespace tavorin {

// "此处将是“<what>”".
QString placeholderText(const QString& what);

// A window-modal sheet holding such a page and a close button.
class PlaceholderSheet : public QDialog {
    Q_OBJECT
   public:
    PlaceholderSheet(const QString& what, QWidget* parent);
};

}  // namespace tavorin

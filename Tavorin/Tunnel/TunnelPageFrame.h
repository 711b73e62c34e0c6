#pragma once
// The frame both tunnel pages share: a window-modal sheet of the kit's size with the title
// bar and its "完成" button. Returns the layout below the bar.
#include <QString>

class QDialog;
class QVBoxLayout;

namespace tavorin {

QVBoxLayout* frameTunnelPage(QDialog& page, const QString& identifier, const QString& title,
                             const QString& doneIdentifier);

}  // namespace tavorin

#pragma once
// The file choosers of the import sheet: window-modal over their parent, opening in the folder
// a file was last chosen from in this session, else in the user's home (never the working
// directory); a detailed list whose name column takes the room and whose other columns fit
// their contents with room to spare, with the type texts in the user's language; a side bar
// wide enough for its places' names.
#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace tavorin::FileChooser {

QFileDialog* make(QWidget* parent, const QString& title, const QString& identifier,
                  const QStringList& nameFilters);
// The folder the next chooser opens in.
QString startFolder();

}  // namespace tavorin::FileChooser

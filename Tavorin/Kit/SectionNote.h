#pragma once
// A small explanatory note under a form or list section: caption text in the secondary
// colour, wrapped, full width. Its text is always plain.
#include <QLabel>

namespace tavorin {

class SectionNote : public QLabel {
    Q_OBJECT
   public:
    explicit SectionNote(const QString& text, QWidget* parent = nullptr);
};

}  // namespace tavorin

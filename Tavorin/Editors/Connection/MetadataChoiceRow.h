#pragma once
// One choice row of the advanced settings: a picker of the default, the values saved peers
// use and "自定义", and, while "自定义" is chosen, a text field editing the value directly.
// Whether "自定义" is chosen is the row's own state: false whenever the row comes into being.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;

namespace tavorin {

class MetadataChoiceRow final : public QWidget {
    Q_OBJECT

   public:
    struct Definition {
        QString title;
        QString identifier;  // the text field's; the picker's adds "Choice"
        QString emptyLabel;
        std::string defaultValue;
        QString placeholder;  // empty: the title labels the field
    };

    MetadataChoiceRow(Definition definition, std::function<void(const std::string&)> write,
                      QWidget* parent = nullptr);

    // `value` is the draft's current one, `choices` the peers' values.
    void refresh(const std::string& value, const std::vector<std::string>& choices);
    // The row came into being again (its condition turned true).
    void reset();
    bool custom() const { return custom_; }

   private:
    Definition definition_;
    std::function<void(const std::string&)> write_;
    QComboBox* picker_;
    QLineEdit* field_;
    bool custom_ = false;
    std::string value_;
    std::vector<std::string> choices_;
};

}  // namespace tavorin

#pragma once
// The upstream picker's rows: "不使用（直接连接）", then each candidate with its protocol and
// host, the stored upstream marked. Follows the snapshot with row-level changes.
#include <QString>
#include <optional>

#include "Kit/KeyedListModel.h"
#include "clientcore/Models.h"

namespace tavorin {

class ViaPickerLogic;

struct ViaChoiceRow {
    std::optional<clientcore::Uuid> via;  // absent: the row without an upstream
    QString title;
    QString detail;
    bool marked = false;
    // The nil identifier stands for the row without an upstream; no node has it.
    clientcore::Uuid key() const { return via.value_or(clientcore::Uuid{}); }
    friend bool operator==(const ViaChoiceRow&, const ViaChoiceRow&) = default;
};

class ViaChoiceModel final : public KeyedListModel<ViaChoiceRow> {
    Q_OBJECT
   public:
    explicit ViaChoiceModel(ViaPickerLogic& logic, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    void refresh();

   private:
    ViaPickerLogic& logic_;
};

}  // namespace tavorin

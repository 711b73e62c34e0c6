/*
 * Assembles the upstream sheet and wires it to its logic and row model. Activating a row starts a
 * choice; the logic answers with a dismissal, which accepts the dialog, or with an error change,
 * which fills the label under the list. The logic is created first because the row model and the
 * footer read from it.
 */
#include "Editors/Group/ViaPickerView.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include "Editors/Group/ChoiceRows.h"
#include "Editors/Group/ViaChoiceModel.h"
#include "Editors/Group/ViaPickerLogic.h"
#include "Kit/AuroraBackground.h"
#include "Kit/FormMessage.h"
#include "Kit/GlassList.h"
#include "Kit/KitLook.h"
#include "Kit/ListHeight.h"
#include "Kit/ScreenText.h"
#include "Kit/SectionNote.h"
#include "Kit/SheetBar.h"
#include "Kit/SheetFrame.h"

namespace tavorin {

ViaPickerView::ViaPickerView(AppModel& model, clientcore::NodeProfile node, QWidget* parent)
    : QDialog(parent), logic_(new ViaPickerLogic(model, std::move(node), this)) {
    choices_ = new ViaChoiceModel(*logic_, this);
    const SheetFrame frame = frameSheet(*this, QStringLiteral("viaPicker"), screenText("前置代理"));
    QPushButton* done = frame.bar->addConfirmation(screenText("完成"), QStringLiteral("viaDone"));
    // The button and a successful choice both end in accept(), so the dialog's result does not
    // tell whether anything was changed.
    connect(done, &QPushButton::clicked, this, &QDialog::accept);

    auto* body = new QWidget;
    AuroraBackground::installBehind(*body);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(0);
    GlassList* glass =
        ChoiceRows::list(*choices_, false, [this](int row) { logic_->choose(choices_->row(row).via); });
    glass->layout()->setContentsMargins(16, 16, 16, 4);
    list_ = glass->view();
    list_->setObjectName(QStringLiteral("viaChoices"));
    // The footer and the error line sit under the last row.
    keepHeightToRows(*glass);
    layout->addWidget(glass, 1);
    auto* note = new SectionNote(QString::fromStdString(logic_->footer()));
    note->setContentsMargins(30, 0, 30, 8);
    layout->addWidget(note);
    error_ = new QLabel;
    error_->setObjectName(QStringLiteral("viaError"));
    // Keeps the label from guessing the format and treating characters in the text as markup.
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setContentsMargins(30, 6, 30, 0);
    // Hidden explicitly, because a child that was not would appear together with the dialog as an
    // empty padded line.
    error_->hide();
    layout->addWidget(error_);
    layout->addStretch();  // takes the room once the list has all its rows
    frame.layout->addWidget(body, 1);

    connect(logic_, &ViaPickerLogic::dismissRequested, this, &QDialog::accept);
    // Connected after the label exists, since the handler dereferences it. The logic signals only
    // when the text differs, so a repeated refusal leaves the shown message as it is.
    connect(logic_, &ViaPickerLogic::errorChanged, this,
            [this] { showFormMessage(*error_, logic_->error(), FormMessageTone::error); });
}

// The raw pointers need no deletion here: the logic and the row model are children of the dialog,
// and the widgets belong to their parents.
ViaPickerView::~ViaPickerView() = default;

}  // namespace tavorin

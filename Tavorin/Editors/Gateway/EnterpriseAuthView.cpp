/*
 * Shows a gateway question as a form and keeps its widgets in step with EnterpriseAuthLogic, which
 * holds the values. An edit by the user goes to the logic, whose valuesChanged signal brings
 * showValues to refresh the widgets and the confirm button. A changed question rebuilds the whole
 * form through buildFields. Widgets report only the user's own edits, so a refresh never feeds
 * back into the logic.
 */
#include "Editors/Gateway/EnterpriseAuthView.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Kit/GlassField.h"
#include "Kit/GlassForm.h"
#include "Kit/ScreenText.h"
#include "Kit/SectionNote.h"
#include "Kit/SheetBar.h"
#include "Kit/SheetFrame.h"
#include "Kit/SheetReturn.h"

namespace tavorin {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

QString identifier(const EnterpriseChallenge::Field& field) {
    return QStringLiteral("enterpriseField-") + qt(field.key);
}

}  // namespace

EnterpriseAuthView::EnterpriseAuthView(EnterpriseChallenge challenge, EnterpriseAuthLogic::Submit submit,
                                       EnterpriseAuthLogic::Cancel cancel, QWidget* parent)
    : QDialog(parent),
      logic_(new EnterpriseAuthLogic(std::move(challenge), std::move(submit), std::move(cancel), this)) {
    const SheetFrame frame = frameSheet(*this, QStringLiteral("enterpriseAuth"), screenText("SSL-VPN 认证"));
    QPushButton* cancelButton =
        frame.bar->addCancellation(screenText("取消连接"), QStringLiteral("cancelEnterpriseAuth"));
    submit_ = frame.bar->addConfirmation(screenText("继续"), QStringLiteral("submitEnterpriseAuth"));
    pressPrimaryOnReturn(*this, submit_);
    connect(cancelButton, &QPushButton::clicked, logic_, &EnterpriseAuthLogic::cancel);
    connect(submit_, &QPushButton::clicked, logic_, &EnterpriseAuthLogic::submit);
    body_ = frame.layout;
    connect(logic_, &EnterpriseAuthLogic::challengeChanged, this, &EnterpriseAuthView::buildFields);
    connect(logic_, &EnterpriseAuthLogic::valuesChanged, this, &EnterpriseAuthView::showValues);
    // The logic sends no signal for the question it was built with, so the first form is built by
    // hand. It needs submit_ and body_, which must be set by now.
    buildFields();
}

void EnterpriseAuthView::reject() {}

void EnterpriseAuthView::closeEvent(QCloseEvent* event) {
    // The desktop's close button asks spontaneously; the window's own close() does not.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    // QDialog closes through reject(), which Esc must not reach.
    QDialog::reject();
    // The dialog is already hidden here, so the base handler accepts the event. Were it still
    // visible, the handler would call the empty reject() and ignore the close.
    QDialog::closeEvent(event);
}

void EnterpriseAuthView::hideEvent(QHideEvent* event) {
    emptyTextFields();
    QDialog::hideEvent(event);
}

// Replaces the whole form. A question that keeps its id keeps its values in the logic, and the
// closing showValues puts them into the new widgets. The two lists are cleared before the form is
// deleted, because they point to its widgets and to fields of the earlier question.
void EnterpriseAuthView::buildFields() {
    emptyTextFields();
    texts_.clear();
    pickers_.clear();
    delete form_;
    auto* form = new GlassForm;
    form_ = form;
    form->addSection()->addRow(
        new SectionNote(screenText("网关需要补充认证。密码及验证码仅用于本次登录，不写入日志或配置文件。")));
    for (const EnterpriseChallenge::Field& field : logic_->challenge().fields) {
        const QString label = qt(field.label);
        GlassFormSection* section = form->addSection(label.isEmpty() ? screenText("认证信息") : label);
        QWidget* control = nullptr;
        if (field.kind == EnterpriseChallenge::Field::Kind::select) {
            auto* picker = new QComboBox;
            picker->setObjectName(identifier(field));
            picker->setAccessibleName(label);
            // A field without choices gets an empty picker; its value stays empty, so canSubmit
            // holds the confirm button disabled.
            for (const auto& choice : field.choices.value_or(std::vector<EnterpriseChallenge::Choice>{}))
                picker->addItem(qt(choice.label), qt(choice.value));
            // activated fires only when the user picks, not on setCurrentIndex, so showValues can
            // select an entry without storing it as an answer.
            connect(picker, &QComboBox::activated, this, [this, key = field.key, picker](int index) {
                logic_->setValue(key, picker->itemData(index).toString().toStdString());
            });
            pickers_.emplace_back(&field, picker);
            control = picker;
        } else {
            // Full width under its header, the label as its placeholder, as the editor's fields.
            QLineEdit* edit = makePlaceholderGlassField(identifier(field), label);
            edit->setInputMethodHints(edit->inputMethodHints() | Qt::ImhSensitiveData);
            // Any kind other than plain text is masked, which also covers a kind added later.
            if (field.kind != EnterpriseChallenge::Field::Kind::text) edit->setEchoMode(QLineEdit::Password);
            connect(edit, &QLineEdit::textEdited, this, [this, key = field.key](const QString& text) {
                logic_->setValue(key, text.toStdString());
            });
            // The pointer leads into the logic's own challenge, not a copy, so it is good only
            // until the next setChallenge; buildFields then renews it.
            texts_.emplace_back(&field, edit);
            control = edit;
        }
        const bool labelled = !label.isEmpty() && field.kind == EnterpriseChallenge::Field::Kind::select;
        if (labelled)
            section->addRow(label, control);
        else
            section->addRow(control);
    }
    body_->addWidget(form, 1);
    showValues();
}

void EnterpriseAuthView::showValues() {
    for (const auto& [field, edit] : texts_) {
        const QString value = qt(logic_->effectiveValue(*field));
        // setText, unlike clear(), leaves no undo step that would bring an answer back.
        if (edit->text() != value) edit->setText(value);
    }
    for (const auto& [field, picker] : pickers_) {
        // findData gives -1 when no choice has the value, which leaves the picker with nothing
        // selected.
        const int index = picker->findData(qt(logic_->effectiveValue(*field)));
        if (picker->currentIndex() != index) picker->setCurrentIndex(index);
    }
    submit_->setEnabled(logic_->canSubmit());
}

// setText does not raise textEdited, so emptying the edits writes nothing back to the logic. That
// is what lets values outlast a rebuild for the same question.
void EnterpriseAuthView::emptyTextFields() {
    for (const auto& [field, edit] : texts_) edit->setText(QString());
}

}  // namespace tavorin

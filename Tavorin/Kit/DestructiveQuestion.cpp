/*
 * Assembles a warning box and returns it with its two buttons, which the box owns, so closing it
 * ends all three pointers.
 */
#include "Kit/DestructiveQuestion.h"

#include <QMessageBox>
#include <QPushButton>

#include "Kit/PelluxTheme.h"
#include "Kit/ScreenText.h"
#include "Kit/SheetFrame.h"

namespace tavorin {

AskedQuestion askDestructive(const DestructiveQuestion& question, QWidget* parent) {
    auto* box = new QMessageBox(QMessageBox::Warning, question.windowTitle, question.text,
                                QMessageBox::NoButton, parent);
    box->setObjectName(question.identifier);
    // Keeps markup in the question's text literal; QMessageBox would otherwise guess the format
    // from the text.
    box->setTextFormat(Qt::PlainText);
    dialogOfWindow(*box);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* action = box->addButton(question.action, QMessageBox::DestructiveRole);
    action->setObjectName(question.actionIdentifier);
    drawDestructive(*action);
    QPushButton* cancel = box->addButton(screenText("取消"), QMessageBox::RejectRole);
    cancel->setObjectName(question.cancelIdentifier);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    return {box, action, cancel};
}

void drawDestructive(QPushButton& button) {
    QPalette colours = button.palette();
    // Only the text colour of these two groups changes; the Disabled group keeps its own, so a
    // button that is switched off still looks it.
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        colours.setColor(group, QPalette::ButtonText, SystemColors::red());
    button.setPalette(colours);
}

}  // namespace tavorin

#pragma once
// A push button outside a dialog answers only Space, and the account screens' buttons are
// no dialog defaults (Return in a field must submit nothing): this lets a focused button
// answer Return and Enter as well, as the rows of a list do.
class QAbstractButton;

namespace tavorin {

void clickOnReturn(QAbstractButton& button);

}  // namespace tavorin

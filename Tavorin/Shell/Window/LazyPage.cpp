/*
 * Keeps a factory and turns it into the page's single child on the first build().
 */
#include "Shell/Window/LazyPage.h"

#include <QVBoxLayout>
#include <utility>

namespace tavorin {

LazyPage::LazyPage(std::function<QWidget*()> make, QWidget* parent)
    : QWidget(parent), make_(std::move(make)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void LazyPage::build() {
    if (!make_) return;
    // make_ is emptied before the factory runs, so a further build() returns at once.
    layout()->addWidget(std::exchange(make_, nullptr)());
}

}  // namespace tavorin

#include "Kit/PageStack.h"

#include <QApplication>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "Kit/SheetBar.h"

namespace tavorin {
namespace {

constexpr const char* contentProperty = "pageStackContent";

QWidget* headed(QWidget* content, SheetBar* bar) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(content, 1);
    page->setProperty(contentProperty, QVariant::fromValue(static_cast<QObject*>(content)));
    return page;
}

}  // namespace

PageStack::PageStack(QWidget* root, const QString& title, QWidget* parent)
    : QStackedWidget(parent), back_(new QShortcut(QKeySequence(Qt::Key_Escape), this)) {
    setObjectName(QStringLiteral("pageStack"));
    addWidget(title.isEmpty() ? root : headed(root, new SheetBar(title)));
    // Wherever the focus is in the window: a pushed page may hold none of it. A stack on a tab
    // that is not shown takes no keys, and on the root Esc stays the window's.
    back_->setContext(Qt::WindowShortcut);
    back_->setEnabled(false);
    connect(back_, &QShortcut::activated, this, &PageStack::pop);
}

void PageStack::push(QWidget* content, const QString& title, const QString& backIdentifier) {
    auto* bar = new SheetBar(title);
    QPushButton* back = bar->addBack(backIdentifier);
    QWidget* page = headed(content, bar);
    focusBeforePush_.emplace_back(QApplication::focusWidget());
    addWidget(page);
    setCurrentWidget(page);
    back_->setEnabled(true);
    connect(back, &QPushButton::clicked, this, &PageStack::pop);
}

void PageStack::pop() {
    if (count() < 2) return;
    QWidget* page = widget(count() - 1);
    setCurrentIndex(count() - 2);
    removeWidget(page);
    // The back button that asked for this may still be on the stack of the call.
    page->deleteLater();
    const QPointer<QWidget> focus = focusBeforePush_.back();
    focusBeforePush_.pop_back();
    back_->setEnabled(depth() > 0);
    if (focus && focus->isVisible()) focus->setFocus(Qt::OtherFocusReason);
}

QWidget* PageStack::top() const {
    if (count() < 2) return nullptr;
    return qobject_cast<QWidget*>(widget(count() - 1)->property(contentProperty).value<QObject*>());
}

}  // namespace tavorin

#pragma once
// A navigation stack for a tab or a sheet: the root page, and pages pushed over it, each
// headed by a SheetBar with its title and a back button. Esc goes back as the button does,
// before a sheet's own Esc; going back returns the focus to where it was at the push.
// Going back deletes the page, so each push starts a page afresh.
#include <QPointer>
#include <QStackedWidget>
#include <vector>

class QShortcut;

namespace tavorin {

class PageStack final : public QStackedWidget {
    Q_OBJECT
   public:
    // With a title the root is headed by a bar of its own; without one it is shown as given.
    explicit PageStack(QWidget* root, const QString& title = {}, QWidget* parent = nullptr);

    // Shows `content` over the current page; the stack owns it. The back button carries
    // `backIdentifier` as its object name.
    void push(QWidget* content, const QString& title, const QString& backIdentifier);
    // Back to the page below the current one; nothing on the root.
    void pop();
    // The pushed content on top (nullptr on the root).
    QWidget* top() const;
    int depth() const { return count() - 1; }

   private:
    QShortcut* back_;
    std::vector<QPointer<QWidget>> focusBeforePush_;  // one per pushed page
};

}  // namespace tavorin

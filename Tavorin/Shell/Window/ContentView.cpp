/*
 * Builds the main window's content: the tabs, and the sheets, question and error box that appear
 * over them. Sheets are driven by state: other code sets a flag on the window root, its signal
 * leads to showSheets, and closing the sheet clears the flag. One sheet is open at a time, and
 * flags set meanwhile wait until it closes. The deletion question and the error box have pointers
 * of their own and do not queue with the sheets. Work that the first frame does not need is
 * started by appearSoon.
 */
#include "Shell/Window/ContentView.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <chrono>

#include "Editors/Connection/ConnectionEditorView.h"
#include "Editors/Gateway/EnterpriseAuthView.h"
#include "Editors/Gateway/EnterpriseCertificateEditorSection.h"
#include "Editors/Group/GroupDetailView.h"
#include "Editors/Group/GroupEditorView.h"
#include "Editors/Group/ViaPickerView.h"
#include "Kit/DestructiveQuestion.h"
#include "Kit/GlassForm.h"
#include "Kit/GlassTabs.h"
#include "Kit/PelluxTheme.h"
#include "Kit/PlainPage.h"
#include "Kit/ScreenText.h"
#include "Kit/SheetFrame.h"
#include "Kit/Symbols.h"
#include "Kit/UnbrokenTerms.h"
#include "Platform/FreedMemory.h"
#include "Platform/LaunchArguments.h"
#include "Screens/About/AboutView.h"
#include "Screens/Account/AccountSectionView.h"
#include "Screens/Account/UsageAccountView.h"
#include "Screens/Configuration/RulesLogic.h"
#include "Screens/Configuration/RulesView.h"
#include "Screens/Privacy/PrivacyDisclosureView.h"
#include "Screens/Records/ActivityView.h"
#include "Shell/Home/HomePage.h"
#include "Shell/Import/ImportView.h"
#include "Shell/Import/SubscriptionImportView.h"
#include "Shell/Picker/NodePickerView.h"
#include "Shell/Picker/ProberLatency.h"
#include "Shell/Window/LazyPage.h"
#include "Shell/Window/WindowRoot.h"

namespace tavorin {

namespace {

// Only the clock's address is stored, so the clock must outlive the root that receives these
// services.
WindowRoot::Services services(Clock& clock) {
    WindowRoot::Services services;
    services.clock = &clock;
    return services;
}

// The configuration tab asks the window for the editor sheet and follows its locked flag.
QWidget* configurationTab(WindowRoot& root) {
    auto* view = new RulesView(root.features(), root.model(), root.vpn(), root.locked());
    QObject::connect(&view->logic(), &RulesLogic::newConnectionRequested, &root,
                     [&root] { root.setShowingConnectionEditor(true); });
    QObject::connect(&view->logic(), &RulesLogic::editConnectionRequested, &root,
                     [&root](const clientcore::NodeProfile& node) { root.setEditingNode(node); });
    // The view got the locked flag by value when it was made; this passes on later changes. With
    // the view as context, the connection ends when the view goes.
    QObject::connect(&root, &WindowRoot::lockedChanged, view,
                     [view, &root] { view->setLocked(root.locked()); });
    return view;
}

// The picker's group pages: the editor of a new group, a group's page with a prober of its
// own, and a node's upstream choice.
NodePickerPages groupPages(WindowRoot& root, Clock& clock) {
    // The callbacks hold the root and clock by reference, so both must outlive the picker. The
    // connection editor is left unset here, since it comes from a ContentView method; showSheets
    // adds it.
    NodePickerPages pages;
    pages.groupEditor = [&root](QWidget* parent) -> QDialog* {
        return new GroupEditorView(root.model(), root.features(), std::nullopt, parent);
    };
    pages.groupPage = [&root, &clock](const clientcore::Uuid& group, bool locked) -> QWidget* {
        return new GroupDetailView(root.model(), root.features(), root.vpn(),
                                   std::make_unique<ProberLatency>(clock), clock, group, locked);
    };
    pages.viaPicker = [&root](QWidget* parent, const clientcore::NodeProfile& node) -> QDialog* {
        return new ViaPickerView(root.model(), node, parent);
    };
    return pages;
}

// The title, a blank line, then the outside text; the box shows it all as plain text. A wrap
// never splits a name, address or command in it ("sing-box", "enable --now").
QString titledText(const QString& title, const std::string& message) {
    return title + QStringLiteral("\n\n") + withUnbrokenTerms(QString::fromStdString(message));
}

}  // namespace

ContentView::ContentView(AccountStore& account, std::unique_ptr<AppModel> model, QWidget* parent)
    : ContentView(std::unique_ptr<WindowRoot>(), std::move(model), account, parent) {}

ContentView::ContentView(AccountStore& account, QWidget* parent)
    : ContentView(account, AppModel::readingInBackground(), parent) {}

// Reading root->account() beside std::move(root) works because the target takes the pointer by
// rvalue reference, so nothing has moved yet. With a by-value parameter the pointer could be empty
// by then. The root must not be null.
ContentView::ContentView(std::unique_ptr<WindowRoot> root, QWidget* parent)
    : ContentView(std::move(root), nullptr, root->account(), parent) {}

// All the other constructors end here. A root that is handed in is used as it is, and the model
// and account arguments then go unused; otherwise a root is made from them. The home page is built
// from *root_, so root_ has to be initialized before home_.
ContentView::ContentView(std::unique_ptr<WindowRoot>&& made, std::unique_ptr<AppModel> model,
                         AccountStore& account, QWidget* parent)
    : QWidget(parent),
      root_(made ? std::move(made)
                 : std::make_unique<WindowRoot>(account, ClientFeatures::shared(), LaunchArguments::current(),
                                                std::move(model), services(clock_))),
      tabs_(new GlassTabWidget(this)),
      home_(new HomePage(*root_)) {
    setObjectName(QStringLiteral("contentView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_->setObjectName(QStringLiteral("mainTabs"));
    tabs_->tabBar()->setObjectName(QStringLiteral("mainTabBar"));
    const auto tab = [this](QWidget* page, const char* symbol, std::string_view title) {
        tabs_->addTab(page, Symbols::icon(QString::fromLatin1(symbol), PelluxTheme::accent()),
                      screenText(title));
    };
    tab(home_, "power.circle", "连接");
    WindowRoot& shown = *root_;
    // Wrapped in a LazyPage, as are the two tabs after it, so their content waits until the tab is
    // first chosen; the home page is made at once.
    tab(new LazyPage([&shown] { return configurationTab(shown); }), "slider.horizontal.3", "配置");
    tab(new LazyPage([&shown] { return new ActivityView(shown.model(), shown.vpn(), shown.vpn().ledger()); }),
        "list.bullet.rectangle", "记录");
    tab(new LazyPage([this, &shown] {
            return new AboutView(shown.features(), [this, &shown](GlassForm& form, PageStack&) {
                new AccountSection(*form.addSection(), shown.account(), shown.features(), clock_);
            });
        }),
        "person.crop.circle", "我的");
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        // The cast gives null for the home page, which needs no building. This runs on each switch
        // to a tab, so build has to cope with repeated calls.
        if (auto* page = qobject_cast<LazyPage*>(tabs_->widget(index))) page->build();
    });
    layout->addWidget(tabs_);

    WindowRoot* root = root_.get();
    // These signals share one handler because showSheets reads the flags afresh and does not need
    // to know which one changed.
    for (auto changed : {&WindowRoot::showingNodesChanged, &WindowRoot::editingNodeChanged,
                         &WindowRoot::showingConnectionEditorChanged, &WindowRoot::showingImportChanged,
                         &WindowRoot::showingSubscriptionChanged, &WindowRoot::accountSubscriptionChanged,
                         &WindowRoot::showingPrivacyChanged})
        connect(root, changed, this, &ContentView::showSheets);
    connect(&root->vpn(), &VPNController::authChallengeChanged, this, &ContentView::showChallenge);
    connect(root, &WindowRoot::deletingSubscriptionChanged, this, &ContentView::showDeletion);
    connect(&root->model(), &AppModel::errorChanged, this, &ContentView::showAlert);
    // The root is the context object, so the application, which lives longer, stops calling once
    // the root is gone.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, root,
            [root](Qt::ApplicationState state) { root->setSceneActive(state == Qt::ApplicationActive); });
    // The signal reports only changes, so the present state is passed on by hand.
    root->setSceneActive(QGuiApplication::applicationState() == Qt::ApplicationActive);
    // Shows an error the model already held before its signal was connected.
    showAlert();
}

// The home cards and the lifecycle work (account sync and its event-log lines, quota,
// latency) come on turns of the event loop after the window's first frame, so that frame does
// not wait for them.
void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (appearing_) return;
    QWindow* window = this->window()->windowHandle();
    // Without a native window there is no expose event to wait for, and an exposed window need not
    // wait for one, so the work starts now.
    if (!window || window->isExposed()) {
        appearSoon();
        return;
    }
    exposing_ = window;
    window->installEventFilter(this);
    // A window the desktop does not draw soon (minimised, or its handle replaced) still has
    // its work started.
    QTimer::singleShot(std::chrono::milliseconds(500), this, &ContentView::appearSoon);
}

bool ContentView::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the event before the window does. appearSoon only queues work, so the event
    // goes on and the frame is painted first.
    if (watched == exposing_ && event->type() == QEvent::Expose)
        appearSoon();  // the frame is painted when this returns
    return QWidget::eventFilter(watched, event);
}

void ContentView::appearSoon() {
    // The show event, the expose event and the timer can all lead here; the first to arrive starts
    // the work and the others do nothing.
    if (appearing_) return;
    if (exposing_) exposing_->removeEventFilter(this);
    exposing_ = nullptr;
    appearing_ = true;
    // The home cards, then the lifecycle work, each on a turn of its own.
    QTimer::singleShot(0, home_, [this] {
        home_->showCards();
        // Queued from inside the first callback, so the event loop can handle input and painting
        // between the two steps.
        QTimer::singleShot(0, root_.get(), &WindowRoot::appear);
    });
}

ContentView::~ContentView() {
    // Sheets and dialogs refer to the root; they go first.
    delete sheet_;
    delete deletion_;
    delete alert_;
    // The pages refer to the root as well. Left to the QWidget destructor, they would go only
    // after root_, a member, had been destroyed.
    delete tabs_;
}

// Opens a sheet as the window's current one. The closed callback has to clear the state that asked
// for the sheet, or the showSheets call after it would open the same sheet again.
void ContentView::present(QDialog* sheet, std::function<void()> closed) {
    sheet_ = sheet;
    dialogOfWindow(*sheet);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    handBackFreedMemoryWhenGone(*sheet);
    connect(sheet, &QDialog::finished, this, [this, closed = std::move(closed)] {
        // Cleared before closed runs, because showSheets returns early while a sheet is set, and
        // the flag change in closed may already lead there.
        sheet_ = nullptr;
        closed();
        // Picks up requests that came while this sheet was open, as their own signals had no
        // effect then.
        showSheets();
    });
    sheet->open();
}

// The order of the branches is the priority. With both the node picker and the import requested,
// the picker opens first, and the import follows when it closes. An authentication question comes
// before them all.
void ContentView::showSheets() {
    if (sheet_) return;
    if (root_->vpn().authChallenge()) {
        showChallenge();
        return;
    }
    WindowRoot& root = *root_;
    AppModel& model = root.model();
    if (root.showingNodes()) {
        NodePickerPages pages = groupPages(root, clock_);
        pages.connectionEditor = [this](QWidget* parent, const clientcore::NodeProfile& node, bool locked) {
            return connectionEditor(parent, node, locked);
        };
        present(new NodePickerView(model, root.features(), std::make_unique<ProberLatency>(clock_),
                                   root.locked(), std::move(pages), this),
                [&root] { root.setShowingNodes(false); });
    } else if (root.editingNode()) {
        present(connectionEditor(this, root.editingNode(), root.locked()),
                [&root] { root.setEditingNode(std::nullopt); });
    } else if (root.showingConnectionEditor()) {
        present(connectionEditor(this, std::nullopt, root.locked()),
                [&root] { root.setShowingConnectionEditor(false); });
    } else if (root.showingImport()) {
        present(new ImportView(model, root.features(), this), [&root] { root.setShowingImport(false); });
    } else if (root.showingSubscription()) {
        present(new SubscriptionImportView(model, root.features(), {}, this),
                [&root] { root.setShowingSubscription(false); });
    } else if (root.accountSubscription()) {
        present(new UsageAccountView(*root.accountSubscription(), model.sharedCredentials(), root.features(),
                                     clock_, this),
                [&root] { root.setAccountSubscription(std::nullopt); });
    } else if (root.showingPrivacy()) {
        // Accepting and closing are reported separately: privacyClosed runs however the sheet
        // ends, accepted or not.
        present(new PrivacyDisclosureView([&root] { root.acceptPrivacy(); }, root.features(), this),
                [&root] { root.privacyClosed(); });
    }
}

// Makes the editor both for the window's own sheets and for the node picker, which passes itself
// as parent. An empty node is passed when a new connection is wanted. The caller opens the dialog.
QDialog* ContentView::connectionEditor(QWidget* parent, std::optional<clientcore::NodeProfile> node,
                                       bool locked) {
    WindowRoot& root = *root_;
    auto* editor = new ConnectionEditorView(
        root.model(), root.features(), locked, std::move(node), parent,
        [](ConnectionEditorLogic& logic) { return makeEnterpriseCertificateSection(logic); },
        &root.savedEndpoints());
    // The window's flag follows the tunnel and subscription updates while the sheet is open.
    connect(&root, &WindowRoot::lockedChanged, editor, [editor, &root] { editor->setLocked(root.locked()); });
    return editor;
}

// Brings the sheet in line with the controller's present question, whether that is new, replaced
// or gone. challengeShown_ is set only while the open sheet is the authentication one, which tells
// it from other sheets.
void ContentView::showChallenge() {
    VPNController& vpn = root_->vpn();
    const auto& challenge = vpn.authChallenge();
    if (sheet_ && challengeShown_) {
        if (challenge) {
            // A new question goes into the open sheet, which empties its entries.
            if (auto* answering = qobject_cast<EnterpriseAuthView*>(sheet_.data()))
                answering->logic().setChallenge(*challenge);
            challengeShown_ = challenge->id;
            return;
        }
        // The sheet never closes itself: it goes when the question does.
        QDialog* old = sheet_;
        sheet_ = nullptr;
        challengeShown_.reset();
        // Cuts the finished handler off before closing: sheet_ and challengeShown_ are already
        // reset here, and the handler must not run for the old sheet later.
        old->disconnect(this);
        old->close();
    }
    // If another sheet is open the question waits; when that sheet finishes, showSheets comes back
    // here first.
    if (!challenge || sheet_) return;
    challengeShown_ = challenge->id;
    // The callbacks check this pointer, as the controller may be gone when an answer or a cancel
    // arrives.
    const QPointer<VPNController> controller(&vpn);
    present(new EnterpriseAuthView(
                *challenge,
                [controller](const std::string& id, const std::map<std::string, std::string>& answers) {
                    if (controller) controller->submitEnterpriseAuth(id, answers);
                },
                [controller] {
                    if (controller) controller->disconnect();
                },
                this),
            [this] { challengeShown_.reset(); });
}

void ContentView::showDeletion() {
    WindowRoot& root = *root_;
    // A question already on screen stays as it is; a second one is not stacked on it.
    if (!root.deletingSubscription() || deletion_) return;
    const AskedQuestion question = askDestructive(
        {.identifier = QStringLiteral("deleteSubscriptionDialog"),
         .windowTitle = screenText("删除订阅及其全部节点？"),
         .text = titledText(screenText("删除订阅及其全部节点？"), root.deletingSubscription()->name),
         .action = screenText("删除订阅和节点"),
         .actionIdentifier = QStringLiteral("confirmDeleteSubscription"),
         .cancelIdentifier = QStringLiteral("cancelDeleteSubscription")},
        this);
    deletion_ = question.box;
    QPushButton* remove = question.action;
    connect(deletion_, &QMessageBox::finished, this, [this, remove, &root] {
        // Only a click on the delete button confirms. Cancel, Escape or closing the box drops the
        // request instead.
        const bool confirmed = deletion_ && deletion_->clickedButton() == remove;
        // Cleared before the root is told, so that a further request raised by that call is not
        // turned away by the check at the top.
        deletion_ = nullptr;
        if (confirmed)
            root.confirmDeletion();
        else
            root.setDeletingSubscription(std::nullopt);
    });
    deletion_->open();
}

void ContentView::showAlert() {
    const auto& error = root_->model().error();
    if (!error) {
        // The error went away by other means, so the box closes too; its finished handler then
        // does the tidying up.
        if (alert_) alert_->close();
        return;
    }
    if (alert_) {
        // A newer error replaces the text in the open box, so errors do not pile up as separate
        // boxes.
        alert_->setText(titledText(screenText("操作未完成"), *error));
        return;
    }
    alert_ = new QMessageBox(QMessageBox::Warning, screenText("操作未完成"),
                             titledText(screenText("操作未完成"), *error), QMessageBox::NoButton, this);
    alert_->setObjectName(QStringLiteral("errorAlert"));
    // The message comes from outside, so any markup in it is shown literally instead of being
    // rendered.
    alert_->setTextFormat(Qt::PlainText);
    dialogOfWindow(*alert_);
    alert_->setWindowModality(Qt::WindowModal);
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    alert_->addButton(screenText("知道了"), QMessageBox::RejectRole)
        ->setObjectName(QStringLiteral("dismissError"));
    connect(alert_, &QMessageBox::finished, this, [this] {
        // Cleared before dismissError, so an errorChanged signal from that call finds no box to
        // close or rewrite.
        alert_ = nullptr;
        root_->dismissError();
    });
    alert_->open();
}

}  // namespace tavorin

// The design kit in each of its states.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>
#include <tuple>

#include "Kit/AuroraBackground.h"
#include "Kit/GlassForm.h"
#include "Kit/GlassList.h"
#include "Kit/GlassSurface.h"
#include "Kit/KitAccessibility.h"
#include "Kit/KitLook.h"
#include "Kit/LatencyPill.h"
#include "Kit/PelluxMark.h"
#include "Kit/PelluxTheme.h"
#include "Kit/PowerOrb.h"
#include "Kit/PrimaryGlowButton.h"
#include "Kit/SectionNote.h"
#include "Kit/StatusChip.h"
#include "Kit/Symbols.h"
#include "Shell/Summary/QuotaCard.h"
#include "Shell/Summary/RegionBadge.h"
#include "screenshots/ScreenshotRegistry.h"

using namespace tavorin;
using screenshots::State;

namespace {

// A page on the aurora with the given content laid out on it.
class Backdrop : public QWidget {
   public:
    // The background is installed behind the page itself, so a caller can give the page an
    // ordinary layout and need not know of the aurora.
    Backdrop(bool lit, QSize size) {
        resize(size);
        AuroraBackground::installBehind(*this, {.lit = lit});
    }
};

// Returned without a parent. Adding it to a layout that is set on a widget makes it that widget's
// child, which then deletes it.
QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    // A QLabel guesses by default whether its text is rich text. Fixing the format shows node and
    // symbol names exactly as they are.
    label->setTextFormat(Qt::PlainText);
    label->setFont(KitLook::caption());
    label->setAlignment(Qt::AlignCenter);
    // Changes a copy of the label's palette and only the role its text is drawn with, so the other
    // colours stay as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, SystemColors::secondary());
    label->setPalette(palette);
    return label;
}

// The aurora is lit for the `on` mode only; off, busy and warning stand on the dim one. The equal
// stretches above and below keep orb and caption together in the middle of the page.
std::unique_ptr<QWidget> orbPage(PowerOrbMode mode, const QString& label) {
    auto page = std::make_unique<Backdrop>(mode == PowerOrbMode::on, QSize(420, 420));
    auto* layout = new QVBoxLayout(page.get());
    layout->addStretch(1);
    layout->addWidget(new PowerOrb(mode), 0, Qt::AlignCenter);
    layout->addWidget(caption(label));
    layout->addStretch(1);
    return page;
}

// The index ties each name to its state, so the list and the three conditions must keep the same
// order: index 2 is captioned 按下 and is drawn pressed. Index 0 meets none of the conditions and
// stays normal.
std::unique_ptr<QWidget> buttonsPage() {
    auto page = std::make_unique<Backdrop>(false, QSize(420, 480));
    auto* layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(24, 24, 24, 24);
    const char* const names[] = {"正常", "悬停", "按下", "停用"};
    for (int i = 0; i < 4; ++i) {
        auto* button = new PrimaryGlowButton(QStringLiteral("连接 %1").arg(QString::fromUtf8(names[i])));
        // Hover and press normally come from the pointer, which a picture does not have, so they
        // are forced through setters made for pictures. The disabled state is an ordinary widget
        // property and needs none.
        if (i == 1) button->setHoveringForPicture(true);
        if (i == 2) button->setPressedForPicture(true);
        if (i == 3) button->setEnabled(false);
        layout->addWidget(caption(QString::fromUtf8(names[i])));
        layout->addWidget(button);
    }
    layout->addStretch(1);
    return page;
}

// Here the aurora is the page itself rather than something installed behind a Backdrop, so it is
// seen without any content on it.
std::unique_ptr<QWidget> auroraPage(bool lit) {
    auto page = std::make_unique<AuroraBackground>(AuroraOptions{.lit = lit});
    page->resize(860, 780);
    return page;
}

// Three rows from top to bottom: the mark at three sizes, the chips, and a note. The stretch at
// the end of each horizontal row takes the spare width, so marks and chips keep their own size at
// the left.
std::unique_ptr<QWidget> chipsPage() {
    auto page = std::make_unique<Backdrop>(false, QSize(560, 360));
    auto* layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(24, 24, 24, 24);
    auto* marks = new QHBoxLayout;
    for (const int size : {28, 44, 64}) marks->addWidget(new PelluxMark(size));
    marks->addStretch(1);
    layout->addLayout(marks);
    auto* chips = new QHBoxLayout;
    chips->addWidget(new StatusChip(QStringLiteral("clock"), QStringLiteral("01:23:45")));
    chips->addWidget(new StatusChip(QStringLiteral("arrow.up"), QStringLiteral("1.2 MB/s")));
    chips->addWidget(new StatusChip(QStringLiteral("wifi"), QStringLiteral("Wi-Fi")));
    chips->addWidget(new StatusChip(QStringLiteral("bolt.fill"), QStringLiteral("42 ms")));
    chips->addStretch(1);
    layout->addLayout(chips);
    // Added straight to the vertical layout, so it gets the full width between the margins, 560 -
    // 48 = 512 pixels. The text is long enough to show how it wraps there.
    layout->addWidget(new SectionNote(QStringLiteral(
        "节点测速只做 TCP 握手，不经过隧道。A section note wraps across the full width of its section, "
        "in the caption font and the secondary colour.")));
    layout->addStretch(1);
    return page;
}

// A grid with the pills in row 0, the region badges in row 1 and the badges' names in row 2. Pills
// and names are both five, so they fill the same columns.
std::unique_ptr<QWidget> pillsPage() {
    auto page = std::make_unique<Backdrop>(false, QSize(560, 260));
    auto* grid = new QGridLayout(page.get());
    grid->setContentsMargins(24, 24, 24, 24);
    using R = NodeLatencyResult;
    // The text is given beside the result and not derived from it, so a changed number has to be
    // changed in both places.
    const std::pair<std::optional<R>, const char*> pills[] = {{R::ms(42), "42 ms"},
                                                              {R::ms(260), "260 ms"},
                                                              {R::ms(740), "740 ms"},
                                                              {R::testing(), "测速中"},
                                                              {R::failed(), "超时"}};
    int column = 0;
    for (const auto& [result, text] : pills) {
        auto* pill = new LatencyPillWidget;
        pill->setPill(LatencyPill::make(result, QString::fromUtf8(text)));
        grid->addWidget(pill, 0, column++, Qt::AlignCenter);
    }
    const char* const names[] = {"🇯🇵 东京 01", "香港 IPLC", "印度尼西亚-01", "GER-01", "Plus 01"};
    // Starts again at the left for the badges. In the loop only the caption's line advances the
    // column, so a badge and its name always land in the same one.
    column = 0;
    for (const char* name : names) {
        // The badge depends on the name alone: detect() is given the raw text, with a flag,
        // Chinese, Latin letters or a short code in it. The caption below shows what it had to
        // work from.
        grid->addWidget(new RegionBadge(NodeRegion::detect(name)), 1, column, Qt::AlignCenter);
        grid->addWidget(caption(QString::fromUtf8(name)), 2, column++);
    }
    return page;
}

// Shows one card for the given account. An openable card gets a callback that does nothing, the
// other an empty std::function, which converts to false when tested.
std::unique_ptr<QWidget> quotaPage(UsageAccount account, bool openable) {
    auto page = std::make_unique<Backdrop>(false, QSize(480, 200));
    auto* layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(20, 20, 20, 20);
    auto* card = new QuotaCard(QuotaSummary(account),
                               openable ? std::function<void()>([] {}) : std::function<void()>());
    layout->addWidget(card);
    layout->addStretch(1);
    return page;
}

// The base account for the quota pictures: 37 GiB used this month and 900 MiB today, with the
// limits left at their defaults. Callers set a limit when their picture needs one.
UsageAccount plan(std::string state, int daysLeft, bool managed) {
    // A 64-bit constant, so the products below are computed in 64 bits. The month's 37 GiB are
    // 39,728,447,488 bytes, far more than a 32-bit integer holds.
    constexpr std::int64_t MiB = 1024 * 1024;
    UsageAccount account;
    account.planName = "专业版 Pro";
    account.state = std::move(state);
    // Milliseconds since the Unix epoch, counted from the current time, so the days left are the
    // same whenever the pictures are taken. A negative number of days gives a date in the past.
    account.expiresAt =
        static_cast<double>(QDateTime::currentDateTime().addDays(daysLeft).toMSecsSinceEpoch());
    account.policy.managed = managed;
    account.usage.month.totalBytes = 37 * 1024 * MiB;
    account.usage.day.totalBytes = 900 * MiB;
    return account;
}

std::unique_ptr<QWidget> listPage() {
    auto list = std::make_unique<GlassList>(true);
    // Made a child of the list because setModel does not take ownership; the model then lives
    // exactly as long as the list. The items belong to the model once they are appended.
    auto* model = new QStandardItemModel(list.get());
    const char* const rows[] = {"东京 01", "香港 IPLC 02", "Singapore 03", "Frankfurt-DE", "Office gateway"};
    for (const char* row : rows)
        model->appendRow(new QStandardItem(Symbols::icon(QStringLiteral("server.rack"), PelluxTheme::blue()),
                                           QString::fromUtf8(row)));
    list->view()->setModel(model);
    list->resize(540, 640);
    return list;
}

std::unique_ptr<QWidget> formPage() {
    auto form = std::make_unique<GlassForm>();
    // This section is given a note after its title and the second one is not, so the page shows
    // both kinds.
    GlassFormSection* routing =
        form->addSection(QStringLiteral("路由"), QStringLiteral("规则模式按规则分流，其余直连。"));
    auto* mode = new QLabel(QStringLiteral("规则"));
    routing->addRow(QStringLiteral("模式"), mode);
    routing->addRow(QStringLiteral("DNS"), new QLabel(QStringLiteral("1.1.1.1")));
    GlassFormSection* about = form->addSection(QStringLiteral("关于"));
    about->addRow(QStringLiteral("版本"), new QLabel(QStringLiteral("1.0.0")));
    form->resize(540, 640);
    return form;
}

// Qt's standard controls in the kit's style: switches, pickers, progress, a menu (the look of
// a picker's popup), each normal, disabled and with keyboard focus.
std::unique_ptr<QWidget> controlsPage() {
    auto form = std::make_unique<GlassForm>();
    GlassFormSection* switches = form->addSection(QStringLiteral("开关"));
    // Picks the box that gets the keyboard focus: the first one that is switched on. The first box
    // is off, so the second is taken, and the third, also on, no longer counts. The chosen box
    // must be enabled, as a disabled widget cannot take focus.
    QCheckBox* focused = nullptr;
    for (const auto& [text, on, enabled] :
         {std::tuple{"关", false, true}, std::tuple{"开（焦点）", true, true},
          std::tuple{"停用", true, false}}) {
        auto* box = new QCheckBox(QString::fromUtf8(text));
        box->setChecked(on);
        box->setEnabled(enabled);
        if (!focused && on) focused = box;
        switches->addRow(box);
    }
    GlassFormSection* pickers = form->addSection(QStringLiteral("选择"));
    for (const auto& [label, enabled] : {std::pair{"Wi-Fi", true}, std::pair{"有线网络（停用）", false}}) {
        auto* picker = new QComboBox;
        picker->addItems({QStringLiteral("自动连接"), QStringLiteral("自动断开"), QStringLiteral("不处理")});
        picker->setEnabled(enabled);
        pickers->addRow(QString::fromUtf8(label), picker);
    }
    GlassFormSection* progress = form->addSection(QStringLiteral("进度"));
    // Two bars: this one stands at 62 of 100. Its own text is off because the row's label already
    // gives the figure.
    auto* part = new QProgressBar;
    part->setRange(0, 100);
    part->setValue(62);
    part->setTextVisible(false);
    progress->addRow(QStringLiteral("62%"), part);
    auto* busy = new QProgressBar;
    // Equal minimum and maximum of zero make Qt show a busy indicator instead of a share done.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    progress->addRow(QStringLiteral("进行中"), busy);
    auto* menu = new QMenu;
    // A QMenu is a popup window by default. With the plain widget flag it can be laid out as an
    // ordinary child and appears inside the form.
    menu->setWindowFlags(Qt::Widget);
    for (const char* choice : {"添加顺序", "延迟从低到高"}) {
        QAction* action = menu->addAction(QString::fromUtf8(choice));
        action->setCheckable(true);
        // Both choices can be ticked and nothing makes them exclusive here, so the comparison with
        // the text ticks just the second.
        action->setChecked(QString::fromUtf8(choice) == QStringLiteral("延迟从低到高"));
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("退出 Pellux"));
    auto* menuRow = new QWidget;
    auto* menuLayout = new QHBoxLayout(menuRow);
    menuLayout->addWidget(menu, 0, Qt::AlignLeft);  // at its own size, as it pops up
    form->addSection(QStringLiteral("菜单"))->addRow(menuRow);
    // Keyboard focus once the window is up, as after a Tab.
    QTimer::singleShot(100, focused, [focused] {
        // The window is asked for when the timer fires and not before, so it is the one the form
        // is in by then. The box is the timer's context, so nothing runs if the form is gone.
        focused->window()->activateWindow();
        // Marks the window as used by keyboard, which Qt does itself only for real key presses.
        // Styles may leave out the focus ring without it.
        focused->window()->setAttribute(Qt::WA_KeyboardFocusChange);
        focused->setFocus(Qt::TabFocusReason);
    });
    form->resize(540, 760);
    return form;
}

// Builds the page from the resource directory and not from a list of names, so an added symbol
// appears without a change here.
std::unique_ptr<QWidget> symbolsPage() {
    Symbols::exists(QStringLiteral("power"));  // registers the resources before they are listed
    auto page = std::make_unique<Backdrop>(false, QSize(900, 620));
    auto* grid = new QGridLayout(page.get());
    const QStringList names = QDir(QStringLiteral(":/symbols")).entryList();
    int at = 0;
    for (QString name : names) {
        // Removes a dot and a three-letter extension, so files in that directory need an extension
        // of that length. The loop takes each name by value because it is cut here.
        name.chop(4);
        auto* cell = new QWidget;
        auto* column = new QVBoxLayout(cell);
        auto* icon = new QLabel;
        icon->setPixmap(Symbols::pixmap(name, 28, PelluxTheme::mint(), 1));
        icon->setAlignment(Qt::AlignCenter);
        column->addWidget(icon);
        QLabel* label = caption(name);
        // Lets a long name break over several lines where it can, so that it does not widen its
        // column.
        label->setWordWrap(true);
        column->addWidget(label);
        // Eight cells to a row: the eleventh symbol, with `at` 10, goes to row 1, column 2.
        grid->addWidget(cell, at / 8, at % 8);
        ++at;
    }
    return page;
}

std::unique_ptr<QWidget> opaqueGlassPage() {
    // Set before the surface is made. It belongs to the class and not to this page, and it stays
    // on after the return, as painting comes later. The state that uses it stands last in the
    // list, after this file's other pages.
    KitAccessibility::setReduceTransparency(true);
    auto page = std::make_unique<Backdrop>(true, QSize(420, 200));
    auto* layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(20, 20, 20, 20);
    auto* surface = new GlassSurface(22);
    // The layout is set on the surface, so the label becomes a child of the glass and is drawn on
    // top of it.
    auto* inner = new QVBoxLayout(surface);
    inner->setContentsMargins(18, 18, 18, 18);
    inner->addWidget(new QLabel(QStringLiteral("透明度降低时，玻璃为不透明 #1C203A")));
    layout->addWidget(surface);
    return page;
}

// Pages without arguments are listed by function name, the others are wrapped in a lambda that
// supplies them. Either way a page is built only when its function is called.
std::vector<State> kitStates() {
    std::vector<State> states{
        {QStringLiteral("kit-orb-off"), QStringLiteral("Power orb: off"),
         [] { return orbPage(PowerOrbMode::off, QStringLiteral("off")); }},
        {QStringLiteral("kit-orb-busy"), QStringLiteral("Power orb: busy"),
         [] { return orbPage(PowerOrbMode::busy, QStringLiteral("busy")); }, 400},
        {QStringLiteral("kit-orb-on"), QStringLiteral("Power orb: on"),
         [] { return orbPage(PowerOrbMode::on, QStringLiteral("on")); }, 600},
        {QStringLiteral("kit-orb-warning"), QStringLiteral("Power orb: warning"),
         [] { return orbPage(PowerOrbMode::warning, QStringLiteral("warning")); }},
        {QStringLiteral("kit-buttons"), QStringLiteral("Primary button: normal, hover, pressed, disabled"),
         buttonsPage, 400},
        {QStringLiteral("kit-aurora-lit"), QStringLiteral("Aurora, lit (860 x 780)"),
         [] { return auroraPage(true); }},
        {QStringLiteral("kit-aurora-dim"), QStringLiteral("Aurora, dim (860 x 780)"),
         [] { return auroraPage(false); }},
        {QStringLiteral("kit-chips"), QStringLiteral("Marks, status chips and a section note"), chipsPage},
        {QStringLiteral("kit-pills"), QStringLiteral("Latency pills and region badges"), pillsPage},
        {QStringLiteral("kit-quota-normal"),
         QStringLiteral("Quota card: normal, month without limit, openable"),
         [] { return quotaPage(plan("active", 40, true), true); }},
        {QStringLiteral("kit-quota-warning"),
         QStringLiteral("Quota card: warning, day limit 1 GiB with 900 MiB used"),
         [] {
             // The base account has 900 MiB used today. Against a day limit of 1024 MiB that is
             // about 88 per cent, while the month still has no limit of its own.
             UsageAccount account = plan("active", 40, true);
             account.usage.day.limitBytes = 1024LL * 1024 * 1024;
             return quotaPage(account, true);
         }},
        {QStringLiteral("kit-quota-critical"), QStringLiteral("Quota card: critical, expired"),
         [] {
             // Critical in two ways: the plan ran out a day ago, and the 37 GiB used exceed the
             // month's limit of 30 GiB.
             UsageAccount account = plan("expired", -1, true);
             account.usage.month.limitBytes = 30LL * 1024 * 1024 * 1024;
             return quotaPage(account, false);
         }},
        {QStringLiteral("kit-quota-unmetered"), QStringLiteral("Quota card: not metered, expiring in 5 days"),
         [] { return quotaPage(plan("active", 5, false), false); }},
        {QStringLiteral("kit-list"), QStringLiteral("Glass list over the still aurora"), listPage},
        {QStringLiteral("kit-form"), QStringLiteral("Glass form with sections and notes"), formPage},
        {QStringLiteral("kit-controls"),
         QStringLiteral("Standard controls in the kit's style: switches, pickers, progress, a menu"),
         controlsPage, 300},
        {QStringLiteral("kit-symbols"), QStringLiteral("Every symbol"), symbolsPage},
        {QStringLiteral("kit-glass-opaque"), QStringLiteral("Glass under reduced transparency"),
         opaqueGlassPage},
    };
    return states;
}

}  // namespace

TAVORIN_SCREENSHOTS(kitStates);

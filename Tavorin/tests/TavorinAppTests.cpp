// The application as a process offscreen: the tray icon at start, closing the window with and
// without a tray, the icon drawn from the kit's mark, Qt's own texts in the application's
// language, and sheets as dialogs of their window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTest>
#include <QTimer>
#include <cmath>

#include "AppModelFixture.h"
#include "Kit/PelluxMark.h"
#include "Platform/FakeClock.h"
#include "Platform/FakeTunnelSystem.h"
#include "Shell/Tray/MenuBarTray.h"
#include "Shell/Tray/TrayPresence.h"
#include "Shell/Window/ContentView.h"
#include "Shell/Window/MainWindow.h"
#include "Shell/Window/TavorinApp.h"
#include "Shell/Window/WindowRoot.h"
#include "Tunnel/SystemExtensionActivator.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

class TavorinAppTest : public AppModelTest {
   protected:
    void SetUp() override {
        AppModelTest::SetUp();
        TunnelSystem::setShared(std::make_shared<FakeTunnelSystem>(clock));
    }
    void TearDown() override {
        app.reset();
        TunnelSystem::setShared(nullptr);
        AppModelTest::TearDown();
    }

    // An application whose desktop shows tray icons while `tray` holds.
    TavorinApp& started() {
        app =
            std::make_unique<TavorinApp>(*preferences, LaunchArguments({"tavorin"}), [this] { return tray; });
        app->start();
        return *app;
    }

    // Runs the application's event loop with `steps`; the loop's exit code, or `stillRunning`
    // when `steps` ran to their end and nothing quit.
    static constexpr int stillRunning = 5;
    static int run(std::function<void()> steps) {
        QTimer::singleShot(0, [steps = std::move(steps)] {
            steps();
            // Queued after anything the steps posted, a quit among it.
            QTimer::singleShot(0, [] { QCoreApplication::exit(stillRunning); });
        });
        return QApplication::exec();
    }

    static void settle() {
        for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
    }

    FakeClock clock;
    bool tray = true;
    std::unique_ptr<TavorinApp> app;
};

TEST_F(TavorinAppTest, TheTrayIconShowsAtStartWithTheMark) {
    TavorinApp& shown = started();
    EXPECT_TRUE(shown.tray().icon().isVisible());
    EXPECT_TRUE(shown.window().isVisible());
    EXPECT_FALSE(shown.tray().icon().icon().isNull());
    EXPECT_EQ(shown.tray().icon().toolTip(), "Pellux");
}

TEST_F(TavorinAppTest, ClosingTheWindowQuitsOnlyWithoutATray) {
    tray = true;
    TavorinApp& withTray = started();
    EXPECT_EQ(run([&] { withTray.window().close(); }), stillRunning);
    EXPECT_FALSE(withTray.window().isVisible());
    // "打开 Pellux" brings it back.
    withTray.tray().menu().findChild<QAction*>(QStringLiteral("trayOpen"))->trigger();
    EXPECT_TRUE(withTray.window().isVisible());

    tray = false;
    TavorinApp& alone = started();
    EXPECT_EQ(run([&] { alone.window().close(); }), 0);
}

TEST_F(TavorinAppTest, ATrayGoingAwayQuitsOnceTheWindowIsClosed) {
    TavorinApp& shown = started();
    // Gone while the window shows: the application runs on, and closing the window quits.
    EXPECT_EQ(run([&] {
                  tray = false;
                  shown.trayPresence().recheck();
              }),
              stillRunning);
    tray = true;
    shown.trayPresence().recheck();

    // Gone while the window is closed: nothing could bring it back.
    EXPECT_EQ(run([&] {
                  shown.window().close();
                  tray = false;
                  shown.trayPresence().recheck();
              }),
              0);
}

TEST(TrayPresenceTest, TellsOnlyChanges) {
    bool available = false;
    TrayPresence presence([&] { return available; });
    std::vector<bool> told;
    QObject::connect(&presence, &TrayPresence::changed, [&](bool now) { told.push_back(now); });
    presence.recheck();
    available = true;
    presence.recheck();
    presence.recheck();
    available = false;
    presence.recheck();
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

// The installed SVG and the kit's painted mark are one picture.
TEST(ApplicationIcon, TheInstalledPictureIsTheKitsMark) {
    QSvgRenderer svg(QStringLiteral(PELLUX_RESOURCES "/tavorin.svg"));
    ASSERT_TRUE(svg.isValid());
    for (const int size : {32, 128}) {
        QImage fromFile(size, size, QImage::Format_ARGB32_Premultiplied);
        fromFile.fill(Qt::transparent);
        QPainter onFile(&fromFile);
        svg.render(&onFile);
        onFile.end();
        const QImage drawn =
            PelluxMark::icon().pixmap(size, size).toImage().convertToFormat(fromFile.format());
        ASSERT_EQ(drawn.size(), fromFile.size());
        double difference = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QColor a = fromFile.pixelColor(x, y), b = drawn.pixelColor(x, y);
                difference += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                              std::abs(a.blue() - b.blue()) + std::abs(a.alpha() - b.alpha());
            }
        EXPECT_LT(difference / (size * size * 4), 2.0) << size;
    }
}

// Every window's title and icon, and Qt's own texts (the choosers' buttons) in Chinese, the
// language of the application's texts.
TEST(ApplicationSettings, TitleIconAndQtsOwnTexts) {
    TavorinApp::configure(*qApp);
    EXPECT_EQ(QApplication::applicationDisplayName(), "Pellux");
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "取消");
}

class SheetWindowTest : public TavorinAppTest {};

TEST_F(SheetWindowTest, SheetsAreDialogsOfTheirWindowTitledByOneRule) {
    auto account = std::make_unique<AccountStore>(AppAccountAPI(), *preferences,
                                                  LaunchArguments({"tavorin", "--ui-testing"}));
    MainWindow window(*account);
    window.resize(MainWindow::smallestSize);
    window.show();
    ContentView& view = *window.root();
    view.root().setSceneActive(false);
    ASSERT_TRUE(test::waitUntil([&] { return !view.root().model().loading(); }));
    settle();
    QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("importNode")), Qt::LeftButton);
    QDialog* sheet = view.sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowType(), Qt::Dialog);
    EXPECT_FALSE(sheet->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(sheet->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(sheet->windowTitle(), "添加节点 — Pellux");
    EXPECT_LE(sheet->width(), window.width());
    EXPECT_EQ(sheet->parentWidget()->window(), &window);
    sheet->reject();

    settle();
    view.root().model().setError("失败");
    settle();
    ASSERT_NE(view.alert(), nullptr);
    EXPECT_EQ(view.alert()->windowTitle(), "操作未完成 — Pellux");
    EXPECT_TRUE(view.alert()->text().startsWith("操作未完成"));
}

// Reopening never starts a missing service: the text names it and how to start it.
TEST(ActivationErrorText, NoServiceNamesTheServiceAndItsCommands) {
    const std::string text = ActivationError(ActivationError::Case::failed).message();
    for (const char* part : {"tavorin-tunneld 没有运行", "cmake --install", "systemctl daemon-reload",
                             "systemctl enable --now tavorin-tunneld.service"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace tavorin::testing

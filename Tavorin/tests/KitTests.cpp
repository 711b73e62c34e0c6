/*
 * Holds the kit's widgets and painters to exact numbers: sizes, colours, opacities, line breaks,
 * and which animations run. Looks are tested as plain values first, through functions such as
 * PowerOrbLook::of and AuroraLook::glows, and the widgets are then asked for their state, geometry
 * or pixels. Whether an animation runs depends on the widget being shown as well as on its mode,
 * so those tests show and hide it in a set order. The reduced motion and transparency switches are
 * static and shared by all tests, and the fixture resets them around each one.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "Kit/ActivityIcon.h"
#include "Kit/AuroraBackground.h"
#include "Kit/AuroraLook.h"
#include "Kit/AuroraRenderer.h"
#include "Kit/FormMessage.h"
#include "Kit/GlassForm.h"
#include "Kit/GlassList.h"
#include "Kit/GlassSurface.h"
#include "Kit/KitAccessibility.h"
#include "Kit/PelluxTheme.h"
#include "Kit/PowerOrb.h"
#include "Kit/PowerOrbLook.h"
#include "Kit/PrimaryGlowButton.h"
#include "Kit/PrimaryGlowLook.h"
#include "Kit/Symbols.h"
#include "Kit/WrappedLabel.h"

using namespace tavorin;

namespace {

// Puts both accessibility switches to off before and after each test, so a test may turn one on
// and leave it on.
class Kit : public ::testing::Test {
   protected:
    void SetUp() override {
        KitAccessibility::setReduceMotion(false);
        KitAccessibility::setReduceTransparency(false);
    }
    // The reset also runs after a failed ASSERT has left the test body early, so a switch turned
    // on here does not leak into another suite of the same process.
    void TearDown() override { SetUp(); }
};

}  // namespace

// A wrapped label shows its whole text: it breaks at spaces, inside a word only when that word
// is wider than the line, and grows taller as it narrows; nothing is cut.
TEST_F(Kit, WrappedLabelShowsTheWholeTextAndBreaksWordsOnlyWhenTheyAreWiderThanTheLine) {
    struct Case {
        const char* what;
        QString text;
    };
    // Three ways to break: at spaces only, inside a single run with no space, and a short word
    // followed by one wider than the whole line.
    const Case cases[] = {
        {"words", QStringLiteral("Tokyo relay node number seven over the fast line")},
        {"one unbroken run", QString(1'000, QLatin1Char('W'))},
        {"a long host after a word",
         QStringLiteral("via ") + QString(300, QLatin1Char('h')) + QStringLiteral(".example")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WrappedLabel label;
        label.setText(c.text);
        const int width = 160;
        // The label's minimum width must not grow with its longest word, or a layout could not
        // narrow it to 160 and the run of 1,000 letters would push the window wide.
        EXPECT_LE(label.minimumSizeHint().width(), width);
        label.resize(width, label.heightForWidth(width));
        const QStringList lines = label.shownLines();
        // A line keeps the space it was broken at, so joining the lines with nothing between them
        // has to give back the exact text.
        EXPECT_EQ(lines.join(QString()), c.text) << "every character is shown";
        // The space kept at a line's end may hang past the width, so each line is measured without
        // it.
        for (const QString& line : lines)
            EXPECT_LE(label.fontMetrics().horizontalAdvance(line.trimmed()), width) << line.toStdString();
        // The height asked for must hold all the lines found above, or the last ones would be
        // clipped.
        EXPECT_GE(label.heightForWidth(width), static_cast<int>(lines.size()) * label.fontMetrics().height());
        EXPECT_GT(label.heightForWidth(width / 2), label.heightForWidth(width)) << "narrower is taller";
        // Assistive tools get the text as it was set, not the pieces it was wrapped into.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&label);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), c.text);
    }
    WrappedLabel words;
    words.setText(QStringLiteral("alpha beta gamma delta epsilon"));
    // Wide enough for three words and two pixels more, so "delta" has to start the second line.
    // The break leaves "gamma" its trailing space, as the expected first line shows.
    words.resize(words.fontMetrics().horizontalAdvance(QStringLiteral("alpha beta gamma")) + 2, 200);
    EXPECT_EQ(words.shownLines(),
              (QStringList{QStringLiteral("alpha beta gamma "), QStringLiteral("delta epsilon")}))
        << "words are not split while they fit a line";
    WrappedLabel markup;
    markup.setText(QStringLiteral("<b>bold</b>"));
    // Names can come from outside, and as plain text the tags are shown as characters instead of
    // being taken as formatting.
    EXPECT_EQ(markup.textFormat(), Qt::PlainText);
}

TEST_F(Kit, ThemeColours) {
    struct Case {
        const QColor& colour;
        QColor expected;
    };
    // The first four names share one mint, so changing one of them alone fails here. The glass
    // colours are white with a low alpha: 46 of 255 is about 18 percent, 20 of 255 about 8.
    const Case cases[] = {
        {PelluxTheme::mint(), QColor(92, 242, 200)},
        {PelluxTheme::accent(), QColor(92, 242, 200)},
        {PelluxTheme::blue(), QColor(92, 242, 200)},
        {PelluxTheme::success(), QColor(92, 242, 200)},
        {PelluxTheme::warning(), QColor(255, 194, 84)},
        {PelluxTheme::night(), QColor(8, 11, 31)},
        {PelluxTheme::onAccent(), QColor(4, 38, 29)},
        {PelluxTheme::glassEdge(), QColor(255, 255, 255, 46)},
        {PelluxTheme::rowGlass(), QColor(255, 255, 255, 20)},
        {PelluxTheme::fieldGlass(), QColor(255, 255, 255, 20)},
    };
    // Compared as 8-bit values, alpha included. QColor's own comparison looks at 16 bits a channel
    // and could tell apart two colours that paint the same.
    for (const auto& c : cases)
        EXPECT_EQ(c.colour.rgba(), c.expected.rgba()) << c.expected.name(QColor::HexArgb).toStdString();
    // The ink has no number of its own here: it has to equal the system's primary colour.
    EXPECT_EQ(PelluxTheme::ink(), SystemColors::primary());
}

TEST_F(Kit, EverySymbolTheScreensNameIsShipped) {
    // The list is kept by hand, so a symbol that a screen starts to use has to be added here to be
    // checked.
    const char* const names[] = {"antenna.radiowaves.left.and.right",
                                 "arrow.clockwise",
                                 "arrow.down",
                                 "arrow.right",
                                 "arrow.triangle.2.circlepath",
                                 "arrow.triangle.branch",
                                 "arrow.up",
                                 "arrow.up.forward.app",
                                 "bolt.fill",
                                 "bolt.horizontal",
                                 "cable.connector",
                                 "chart.bar",
                                 "chart.bar.xaxis",
                                 "checkmark.circle",
                                 "checkmark.circle.fill",
                                 "chevron.left",
                                 "chevron.left.forwardslash.chevron.right",
                                 "chevron.right",
                                 "chevron.up.chevron.down",
                                 "circle",
                                 "clock",
                                 "clock.arrow.2.circlepath",
                                 "clock.badge.exclamationmark",
                                 "doc",
                                 "doc.on.doc",
                                 "envelope",
                                 "exclamationmark.circle.fill",
                                 "globe",
                                 "hand.raised",
                                 "info.circle",
                                 "link.badge.plus",
                                 "list.bullet.rectangle",
                                 "lock",
                                 "lock.shield",
                                 "network",
                                 "network.badge.shield.half.filled",
                                 "number",
                                 "pause.circle",
                                 "pencil",
                                 "person.crop.circle",
                                 "person.crop.circle.fill",
                                 "photo",
                                 "plus",
                                 "plus.circle",
                                 "power",
                                 "power.circle",
                                 "puzzlepiece.extension",
                                 "qrcode.viewfinder",
                                 "server.rack",
                                 "slider.horizontal.3",
                                 "speedometer",
                                 "square.and.arrow.down",
                                 "square.stack.3d.up",
                                 "square.stack.3d.up.slash",
                                 "trash",
                                 "wifi",
                                 "wifi.circle",
                                 "wifi.slash",
                                 "xmark"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // A missing symbol ends the test at once, since there would be no picture to examine; the
        // names after it are then not tried.
        ASSERT_TRUE(Symbols::exists(QString::fromLatin1(name)));
        const QImage image = Symbols::pixmap(QString::fromLatin1(name), 24, PelluxTheme::mint()).toImage();
        ASSERT_EQ(image.size(), QSize(24, 24));
        int inked = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Faint edge pixels are skipped because colour is lost when it is stored
                // multiplied by a low alpha. From 128 up, a rounding error of half a step grows to
                // about one step when divided out again, which the tolerance of 2 covers.
                if (pixel.alpha() < 128) continue;
                ++inked;
                EXPECT_NEAR(pixel.red(), PelluxTheme::mint().red(), 2);
                EXPECT_NEAR(pixel.green(), PelluxTheme::mint().green(), 2);
                EXPECT_NEAR(pixel.blue(), PelluxTheme::mint().blue(), 2);
            }
        // Without this an empty picture would pass, as the colour checks above run only on inked
        // pixels.
        EXPECT_GT(inked, 10);
        EXPECT_FALSE(Symbols::icon(QString::fromLatin1(name), PelluxTheme::mint()).isNull());
    }
}

TEST_F(Kit, UnknownSymbolDrawsNothing) {
    EXPECT_FALSE(Symbols::exists(QStringLiteral("no.such.symbol")));
    // A name with path parts is not a symbol, even though its last part, "power", is one.
    EXPECT_FALSE(Symbols::exists(QStringLiteral("../symbols/power")));
    // An unknown name gives a null pixmap, not a blank one of the asked size, so a caller can tell
    // the two apart.
    EXPECT_TRUE(Symbols::pixmap(QStringLiteral("no.such.symbol"), 24, Qt::white).isNull());
    EXPECT_TRUE(Symbols::icon(QString(), Qt::white).isNull());
}

TEST_F(Kit, FilledSymbolsCutTheirInnerMarkOut) {
    // The whole symbol takes one tint, so a mark painted on the disc in that tint could not be
    // seen; it has to be a hole. The two sample points below belong to a size of 48 and move if it
    // changes.
    const QImage image = Symbols::pixmap(QStringLiteral("checkmark.circle.fill"), 48, Qt::white).toImage();
    EXPECT_GT(image.pixelColor(4, 24).alpha(), 200);  // inside the disc, left of the mark
    EXPECT_LT(image.pixelColor(22, 31).alpha(), 60);  // on the checkmark's stroke
}

TEST_F(Kit, PrimaryButtonLooks) {
    struct Case {
        bool enabled, pressed, hovering, reduceMotion;
        PrimaryGlowLook look;
    };
    // In each look the first number drops to 0.98 while pressed, unless reduced motion holds it at
    // 1. The second is 0.85 when pressed and 0.45 when disabled, and disabled wins if both hold.
    // The third, the glow, is 0.45 under the pointer and 0 once disabled, whatever the pointer
    // does.
    const Case cases[] = {
        {true, false, false, false, {1, 1, 0}},      {true, false, true, false, {1, 1, 0.45}},
        {true, true, false, false, {0.98, 0.85, 0}}, {true, true, true, false, {0.98, 0.85, 0.45}},
        {true, true, false, true, {1, 0.85, 0}},     {false, false, true, false, {1, 0.45, 0}},
        {false, true, true, false, {0.98, 0.45, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrimaryGlowLook::of(c.enabled, c.pressed, c.hovering, c.reduceMotion), c.look)
            << c.enabled << c.pressed << c.hovering << c.reduceMotion;
}

TEST_F(Kit, PrimaryButtonFollowsPointerAndDisabling) {
    PrimaryGlowButton button(QStringLiteral("连接"));
    button.resize(300, button.sizeHint().height());
    // The face has a fixed height of its own, apart from the widget's height, which comes from the
    // size hint.
    EXPECT_EQ(button.faceRect().height(), 50);
    EXPECT_EQ(button.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    button.setHoveringForPicture(true);
    EXPECT_EQ(button.targetLook().glowOpacity, 0.45);
    // The hover set above is not taken back; disabling alone must put the glow out and dim the
    // button.
    button.setEnabled(false);
    EXPECT_EQ(button.targetLook(), (PrimaryGlowLook{1, 0.45, 0}));
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);
    button.setEnabled(true);
    // Enabled again, the same button counts one click, which shows that the zero above came from
    // its being disabled and not from a missing connection.
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.faceRect().center().toPoint());
    EXPECT_EQ(clicks, 1);
}

TEST_F(Kit, ContainersHaveTheSurfaceSizes) {
    GlassList list(true);
    GlassList bare(false);
    GlassForm form;
    // The list and the form share one preferred and one minimum size, so all three surfaces go
    // through the same checks; the casts give the braces a single element type.
    for (QWidget* surface :
         {static_cast<QWidget*>(&list), static_cast<QWidget*>(&bare), static_cast<QWidget*>(&form)}) {
        EXPECT_EQ(surface->sizeHint(), QSize(540, 640));
        EXPECT_EQ(surface->minimumSize(), QSize(460, 520));
    }
    EXPECT_TRUE(list.hasBackdrop());
    EXPECT_FALSE(bare.hasBackdrop());
    GlassFormSection* section = form.addSection(QStringLiteral("标题"), QStringLiteral("说明"));
    section->addRow(QStringLiteral("名称"), new QWidget);
    // The section's title and explanation are not counted as rows.
    EXPECT_EQ(section->rowCount(), 1);
}

TEST_F(Kit, FormTabWalksItsControlsOnlyAndPageDownStillScrolls) {
    GlassForm form;
    form.resize(540, 520);
    GlassFormSection* section = form.addSection(QStringLiteral("标题"), QString());
    auto* first = new QLineEdit;
    auto* last = new QLineEdit;
    section->addRow(QStringLiteral("一"), first);
    // Thirty rows of plain text make the form taller than its 520 pixels, so there is something to
    // scroll, and they put stops between the two fields that Tab has to pass over.
    for (int row = 0; row < 30; ++row)
        section->addRow(QStringLiteral("行"), new QLabel(QStringLiteral("文字")));
    section->addRow(QStringLiteral("二"), last);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    first->setFocus();
    // With two fields, four presses go past the last one and round again, so the wrap is covered
    // too. Each key goes to whichever widget has the focus by then.
    for (int press = 0; press < 4; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(qobject_cast<QScrollArea*>(QApplication::focusWidget()), nullptr);
    }
    first->setFocus();
    auto* area = form.findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    QTest::keyClick(first, Qt::Key_PageDown);  // the field ignores it; the form takes it
    EXPECT_GT(area->verticalScrollBar()->value(), 0);
}

TEST_F(Kit, AuroraGlowsFollowLightingAndDrift) {
    const QSizeF size(860, 780);
    // The arguments after the size are the lighting and the drift, both at rest here.
    const auto still = AuroraLook::glows(size, 0, 0);
    EXPECT_DOUBLE_EQ(still[0].opacity, 0.34);
    EXPECT_DOUBLE_EQ(still[1].opacity, 0.5);
    EXPECT_DOUBLE_EQ(still[2].opacity, 0.4);
    // Diameters follow the width alone: 0.95 of 860 is 817, whatever the height.
    EXPECT_DOUBLE_EQ(still[0].diameter, 0.95 * 860);
    EXPECT_DOUBLE_EQ(still[1].diameter, 1.05 * 860);
    EXPECT_DOUBLE_EQ(still[2].diameter, 0.9 * 860);
    EXPECT_EQ(still[0].color, QColor(23, 224, 176));
    EXPECT_EQ(still[1].color, QColor(58, 91, 255));
    EXPECT_EQ(still[2].color, QColor(138, 61, 255));
    const auto lit = AuroraLook::glows(size, 1, 0);
    EXPECT_DOUBLE_EQ(lit[0].opacity, 0.62);
    // Lighting raises the first glow only, from 0.34 to 0.62; the other two keep their opacity
    // exactly.
    for (std::size_t i = 1; i < 3; ++i) EXPECT_EQ(lit[i].opacity, still[i].opacity);
    // At full drift the first glow moves 26 to the right, the second 30 to the left and the third
    // 24 upwards.
    const auto swayed = AuroraLook::glows(size, 0, 1);
    EXPECT_DOUBLE_EQ(swayed[0].offset.x() - still[0].offset.x(), 26);
    EXPECT_DOUBLE_EQ(swayed[1].offset.x() - still[1].offset.x(), -30);
    EXPECT_DOUBLE_EQ(swayed[2].offset.y() - still[2].offset.y(), -24);
    // Resting offsets scale with the side they run along: -0.34 of the height 780 is 265.2
    // upwards, and -0.3 of the width 860 is 258 to the left.
    EXPECT_DOUBLE_EQ(still[0].offset.y(), -0.34 * 780);
    EXPECT_DOUBLE_EQ(still[1].offset.y(), -0.02 * 780);
    EXPECT_DOUBLE_EQ(still[2].offset.x(), -0.3 * 860);
}

TEST_F(Kit, AuroraFrameIsComposedOnlyWhenAGlowMoves) {
    AuroraRenderer renderer;
    const QImage& first = renderer.frame(QSize(200, 180), 1, 0, 0);
    // The cache key names the image's pixel data, so an equal key later means the same frame was
    // handed out again and nothing was painted.
    const qint64 key = first.cacheKey();
    // The widest sway tested above is 30, and a thousandth of it is 0.03 of a pixel.
    EXPECT_EQ(renderer.frame(QSize(200, 180), 1, 0, 0.001).cacheKey(), key);  // less than a pixel
    // The frame comes back as a reference into the renderer, and the next call may paint over it,
    // so both pictures are copied before they are compared.
    const QImage unlit = renderer.frame(QSize(200, 180), 1, 0, 0).copy();
    const QImage lit = renderer.frame(QSize(200, 180), 1, 1, 0).copy();
    // Glow A sits top left: lighting brightens it there and leaves the bottom right nearly alone.
    EXPECT_GT(lit.pixelColor(30, 20).green(), unlit.pixelColor(30, 20).green() + 10);
    // The frame covers its ground completely, even in a corner.
    EXPECT_EQ(unlit.pixelColor(0, 0).alpha(), 255);
    // A widget without a size yet gets a null image instead of an error.
    EXPECT_TRUE(renderer.frame(QSize(), 1, 0, 0).isNull());
}

TEST_F(Kit, AuroraRenderersOfOneSizeShareTheirFrame) {
    const QSize size(200, 180);
    AuroraRenderer tab;
    AuroraRenderer form;
    const QImage& shown = tab.frame(size, 1, 0, 0);
    // Two renderers that return this key hold one image between them, which saves both the
    // painting and the memory of a second.
    const qint64 key = shown.cacheKey();
    const QImage still = shown.copy();
    EXPECT_EQ(form.frame(size, 1, 0, 0).cacheKey(), key);
    // One that moves on composes a frame of its own; the other's stays as it was.
    EXPECT_NE(form.frame(size, 1, 0, 1).cacheKey(), key);
    // The form's move must not paint into the shared image: the tab still gets the same key, and
    // below the same pixels.
    EXPECT_EQ(tab.frame(size, 1, 0, 0).cacheKey(), key);
    EXPECT_EQ(tab.frame(size, 1, 0, 0), still);
    // Without its sprites a renderer at rest still paints its frame.
    tab.releaseSprites();
    // An equal key shows that the frame was kept and not composed again, which would need the
    // sprites.
    EXPECT_EQ(tab.frame(size, 1, 0, 0).cacheKey(), key);
    // A frame composed again in place is no longer found as the one it was.
    AuroraRenderer alone;
    // A width of 210 keeps this part apart from the frames of width 200 that the two renderers
    // above still hold.
    const QImage swayed = alone.frame(QSize(210, 180), 1, 0, 1).copy();
    // No other renderer shares this frame, so it may be painted over in place. If it were still on
    // record under drift 1, the later renderer asking for drift 1 would be given the picture of
    // drift 0.
    alone.frame(QSize(210, 180), 1, 0, 0);
    AuroraRenderer later;
    EXPECT_EQ(later.frame(QSize(210, 180), 1, 0, 1), swayed);
}

TEST_F(Kit, OrbModeTable) {
    using M = PowerOrbMode;
    const QColor mint = PelluxTheme::mint();
    const QColor warning = PelluxTheme::warning();
    // The warning mode draws its disc's edge in its own colour at 55 percent, where the other
    // modes use the glass edge.
    QColor warningEdge = warning;
    warningEdge.setAlphaF(0.55f);
    struct Case {
        M mode;
        bool reduceMotion;
        QColor tint;
        double halo;
        bool breathing;
        double ring;
        QColor edge;
        double fill;
        double spinner;
        bool turning;
        QColor symbol;
    };
    // Off and busy differ only in the spinner, and on is the one mode with a filled disc, which is
    // why its symbol takes the colour meant for the accent. Reduced motion changes just the two
    // motion flags: a busy orb still shows its arc at full opacity, and an orb that is on keeps
    // its halo at 0.34.
    const Case cases[] = {
        {M::off, false, mint, 0.1, false, 0.14, PelluxTheme::glassEdge(), 0, 0, false, mint},
        {M::busy, false, mint, 0.1, false, 0.14, PelluxTheme::glassEdge(), 0, 1, true, mint},
        {M::busy, true, mint, 0.1, false, 0.14, PelluxTheme::glassEdge(), 0, 1, false, mint},  // a still arc
        {M::on, false, mint, 0.34, true, 0.4, PelluxTheme::glassEdge(), 1, 0, false, PelluxTheme::onAccent()},
        {M::on, true, mint, 0.34, false, 0.4, PelluxTheme::glassEdge(), 1, 0, false, PelluxTheme::onAccent()},
        {M::warning, false, warning, 0.22, false, 0.4, warningEdge, 0, 0, false, warning},
    };
    for (const auto& c : cases) {
        const PowerOrbLook look = PowerOrbLook::of(c.mode, c.reduceMotion);
        SCOPED_TRACE(static_cast<int>(c.mode));
        EXPECT_EQ(look.tint, c.tint);
        EXPECT_DOUBLE_EQ(look.haloOpacity, c.halo);
        EXPECT_EQ(look.haloBreathing, c.breathing);
        EXPECT_DOUBLE_EQ(look.ringOpacity, c.ring);
        EXPECT_EQ(look.discEdge.rgba(), c.edge.rgba());
        EXPECT_DOUBLE_EQ(look.discFillOpacity, c.fill);
        EXPECT_DOUBLE_EQ(look.spinnerOpacity, c.spinner);
        EXPECT_EQ(look.spinnerTurning, c.turning);
        EXPECT_EQ(look.symbolColor, c.symbol);
    }
    // Numbers are mixed evenly: the halo goes from 0.1 to 0.34, so halfway is 0.1 + 0.24 * 0.5 =
    // 0.22. The breathing flag cannot be mixed and already has the value of the look being
    // approached.
    const PowerOrbLook halfway =
        PowerOrbLook::blended(PowerOrbLook::of(M::off, false), PowerOrbLook::of(M::on, false), 0.5);
    EXPECT_DOUBLE_EQ(halfway.haloOpacity, 0.22);
    EXPECT_DOUBLE_EQ(halfway.discFillOpacity, 0.5);
    EXPECT_TRUE(halfway.haloBreathing);
}

TEST_F(Kit, OrbAnimatesOnlyWhatMoves) {
    PowerOrb orb(PowerOrbMode::off);
    // Shown first, because the animations run only while the orb can be seen.
    orb.show();
    EXPECT_FALSE(orb.spinnerTurning());
    EXPECT_FALSE(orb.haloBreathing());
    orb.setMode(PowerOrbMode::busy);
    EXPECT_TRUE(orb.spinnerTurning());
    orb.setMode(PowerOrbMode::on);
    EXPECT_FALSE(orb.spinnerTurning());
    EXPECT_TRUE(orb.haloBreathing());
    orb.hide();
    EXPECT_FALSE(orb.haloBreathing());  // nothing runs while hidden

    // Set before the orb and the backdrop below are made, so they start out under reduced motion.
    // The fixture turns it off again.
    KitAccessibility::setReduceMotion(true);
    PowerOrb still(PowerOrbMode::busy);
    still.show();
    EXPECT_FALSE(still.spinnerTurning());
    still.setMode(PowerOrbMode::on);
    EXPECT_FALSE(still.haloBreathing());
    // With no breathing the halo rests at exactly its own size, not at some point of the swing.
    EXPECT_EQ(still.haloScale(), 1);
    // Asking for animation is not enough: reduced motion overrides the option.
    AuroraBackground aurora({.lit = true, .animated = true});
    aurora.show();
    EXPECT_FALSE(aurora.drifting());
}

TEST_F(Kit, BackdropFollowsItsHost) {
    QWidget host;
    host.resize(300, 200);
    // Qt holds resize events back while a widget is hidden, so the host has to be shown before the
    // resize below can reach the backdrop.
    host.show();
    AuroraBackground* backdrop = AuroraBackground::installBehind(host, {.lit = true});
    EXPECT_EQ(backdrop->geometry(), QRect(0, 0, 300, 200));
    host.resize(500, 400);
    EXPECT_EQ(backdrop->geometry(), QRect(0, 0, 500, 400));
    EXPECT_TRUE(backdrop->lit());
    GlassList list(true);
    list.show();
    list.resize(600, 700);
    // A list made with a backdrop carries it as a child widget, and it follows the list's size as
    // it does any host's.
    ASSERT_NE(list.findChild<AuroraBackground*>(), nullptr);
    EXPECT_EQ(list.findChild<AuroraBackground*>()->size(), QSize(600, 700));
}

TEST_F(Kit, AuroraDriftsOnlyWhenAnimated) {
    AuroraBackground animated({.animated = true});
    // With default options the backdrop stays still, even when shown.
    AuroraBackground still;
    animated.show();
    still.show();
    EXPECT_TRUE(animated.drifting());
    EXPECT_FALSE(still.drifting());
    animated.hide();
    EXPECT_FALSE(animated.drifting());
}

TEST_F(Kit, GlassFallsBackToOpaqueUnderReducedTransparency) {
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    for (const bool reduce : {false, true}) {
        // Cleared on each round, so the alpha read below belongs to this round's glass and not to
        // a layer left from the one before.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        Glass::paint(painter, QRectF(0, 0, 40, 40), 10, reduce);
        painter.end();
        // The centre is well away from the edge line, so it shows the glass fill alone.
        const QColor centre = image.pixelColor(20, 20);
        if (reduce) {
            EXPECT_EQ(centre.rgba(), PelluxTheme::opaqueGlass().rgba());
        } else {
            // Ordinary glass stays under 40 of 255, about 16 percent, so most of what lies behind
            // it shows through.
            EXPECT_LT(centre.alpha(), 40);
        }
    }
}

TEST_F(Kit, ActivityIconTurnsOnlyWhileRunningAndNeverUnderReducedMotion) {
    // Declared before the icon that takes it by reference, so it is destroyed after it.
    QWidget button;
    ActivityIcon activity(button);
    EXPECT_FALSE(activity.icon().isNull());
    activity.setRunning(true);
    EXPECT_TRUE(activity.turning());
    activity.setRunning(false);
    EXPECT_FALSE(activity.turning());
    KitAccessibility::setReduceMotion(true);
    activity.setRunning(true);
    EXPECT_FALSE(activity.turning()) << "a still arc";
    // Running without turning still has to give a picture, or the button would show nothing while
    // it works.
    EXPECT_FALSE(activity.icon().pixmap(16).isNull());
}

// A form's message line shows our messages whole and lays out no more than a few lines of a
// long one: a quoted outside text is cut at a whole character, with "…". Errors are red.
TEST_F(Kit, AFormMessageLineShowsAtMostAFewLinesOfText) {
    QLabel line;
    showFormMessage(line, std::string("已下载：a.txt 1 条\n配置已保存，下次连接生效。"),
                    FormMessageTone::result);
    EXPECT_EQ(line.text(), QStringLiteral("已下载：a.txt 1 条\n配置已保存，下次连接生效。"));
    // A label with no parent counts as hidden until it is shown, so this proves that the call
    // itself reveals the line.
    EXPECT_FALSE(line.isHidden());
    EXPECT_EQ(line.palette().color(QPalette::WindowText), SystemColors::secondary());

    // The bytes are UTF-8, and the loop adds two for each mark, so a single character grows to
    // about two megabytes.
    std::string marked = "第 1 行：未知规则类型 a";
    for (int i = 0; i < 1000000; ++i) marked += "\xCC\x81";  // combining acute: one character
    showFormMessage(line, marked, FormMessageTone::error);
    // The letter and its marks are dropped together, since keeping the bare letter would cut
    // inside a character. The text before it, with its space, stays.
    EXPECT_EQ(line.text(), QStringLiteral("第 1 行：未知规则类型 …"));
    // The description gets the shortened text too, so a screen reader is not handed the million
    // marks.
    EXPECT_EQ(line.accessibleDescription(), line.text());
    EXPECT_EQ(line.palette().color(QPalette::WindowText), SystemColors::red());

    showFormMessage(line, std::string(5000, 'x'), FormMessageTone::error);
    // The mark counts towards the limit: 299 letters and the "…" make 300 characters.
    EXPECT_EQ(line.text(), QString(299, 'x') + QStringLiteral("…"));

    // No message hides the line that the calls before had shown, so it leaves no gap in the form.
    showFormMessage(line, std::nullopt, FormMessageTone::result);
    EXPECT_TRUE(line.isHidden());
}

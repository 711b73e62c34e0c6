// The screens' multi-line fields (the import sheet's links, the routing page's rules) show
// the focus as every single-line kit field does: the mint edge, not the caret alone.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "AppModelFixture.h"
#include "Kit/GlassField.h"
#include "Kit/KitLook.h"
#include "Screens/Configuration/RoutingSettingsView.h"
#include "Shell/Import/ImportView.h"
#include "Shell/Import/SubscriptionImportView.h"
#include "State/ClientFeatures.h"

namespace tavorin::testing {
namespace {

// The middle of a field's top edge, where its edge is drawn, over a black ground.
QColor topEdge(QWidget& field) {
    QImage image(field.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    field.render(&image, {}, {}, QWidget::DrawChildren);
    return image.pixelColor(image.width() / 2, 0);
}

class MultiLineFieldTest : public AppModelTest {};

TEST_F(MultiLineFieldTest, showsTheSingleLineFieldsFocusEdge) {
    KitLook::apply(*qApp);
    const auto model = makeModel();
    InMemoryPreferences flags;
    ClientFeatures features(flags, LaunchArguments({"tavorin"}));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QLineEdit* single = makeGlassField(QStringLiteral("host"), QStringLiteral("服务器域名或 IP"));
    layout->addWidget(single);
    window.resize(640, 900);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    single->setFocus(Qt::TabFocusReason);
    const QColor focused = topEdge(*single);

    const struct {
        const char* identifier;
        std::function<QWidget*()> screen;
    } cases[] = {
        {"nodeURL", [&]() -> QWidget* { return new ImportView(*model, features); }},
        {"rulesEditor", [&]() -> QWidget* { return new RoutingSettingsView(*model, false); }},
    };
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.identifier);
        QWidget* screen = scenario.screen();
        layout->addWidget(screen);
        auto* field = screen->findChild<QPlainTextEdit*>(QString::fromLatin1(scenario.identifier));
        ASSERT_NE(field, nullptr);
        single->setFocus(Qt::TabFocusReason);
        EXPECT_NE(topEdge(*field), focused);
        field->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(field->hasFocus());
        EXPECT_EQ(topEdge(*field), focused);
        delete screen;
    }
}

}  // namespace
}  // namespace tavorin::testing

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "Kit/ButtonKeys.h"

// App suites need a Qt application on the main thread; GUI suites run offscreen, with the
// keys the application gives every button.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tavorin::ButtonKeys::install(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

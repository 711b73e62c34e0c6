#include <QApplication>

#include "Shell/Window/TavorinApp.h"
#include "Tunnel/VPNIntents.h"

int main(int argc, char** argv) {
    // `tavorin connect|disconnect|toggle|--help` runs without a window.
    if (const std::optional<int> status = tavorin::VPNIntents::runIfAsked(argc, argv)) return *status;
    QApplication application(argc, argv);
    tavorin::TavorinApp::configure(application);
    tavorin::TavorinApp app;
    app.start();
    QApplication::exec();
    return 0;
}

#include <malloc.h>

#include <QApplication>
#include <cstdio>

#include "Platform/SingleInstance.h"
#include "Shell/Window/MainWindow.h"
#include "Shell/Window/TavorinApp.h"
#include "Tunnel/VPNIntents.h"

int main(int argc, char** argv) {
    // One heap for every thread: the saves, imports and reads of a large profile run on
    // workers, and in heaps of their own what they freed stayed resident where no other
    // thread reused it (a session at 100,000 nodes kept 70 MiB more).
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MXFAST, 0);
    // `tavorin connect|disconnect|toggle|--help` runs without a window.
    if (const std::optional<int> status = tavorin::VPNIntents::runIfAsked(argc, argv)) return *status;
    QApplication application(argc, argv);
    tavorin::TavorinApp::configure(application);
    // A second launch brings the running application forward and ends.
    tavorin::SingleInstance instance;
    switch (instance.claim()) {
        case tavorin::SingleInstance::Role::first:
            break;
        case tavorin::SingleInstance::Role::forwarded:
            return 0;
        case tavorin::SingleInstance::Role::unanswered:
            std::fputs("tavorin: Pellux is already running but does not answer\n", stderr);
            return 1;
    }
    tavorin::TavorinApp app;
    QObject::connect(&instance, &tavorin::SingleInstance::activated, &app.window(),
                     &tavorin::MainWindow::bringForward);
    app.start();
    QApplication::exec();
    return 0;
}

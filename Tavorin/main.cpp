#include <malloc.h>

#include <QApplication>
#include <cstdio>

#include "Platform/SingleInstance.h"
#include "Shell/Window/MainWindow.h"
#include "Shell/Window/TavorinApp.h"
#include "Tunnel/VPNIntents.h"

int main(int argc, char** argv) {
    // The allocator as a large profile needs it: one heap for every thread (the saves,
    // imports and reads of 100,000 nodes run on workers, and what they freed in heaps of their
    // own stayed resident: 70 MiB in a session), no bins of small blocks left for later (the
    // main thread's next large request coalesced all that a worker had freed: 30-50 ms), and
    // blocks from 256 KiB on mapped on their own, so a freed node list or index goes back to
    // the system at once.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MXFAST, 0);
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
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

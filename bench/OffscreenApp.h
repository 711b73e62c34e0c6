#pragma once
// The one application of a window benchmark: offscreen unless a platform is named, in the
// kit's look, named after the benchmark's program.
#include <errno.h>

#include <QApplication>

#include "Kit/KitLook.h"

namespace benchprobe {

inline QApplication& offscreenApplication() {
    static int argc = 1;
    static char* argv[] = {program_invocation_short_name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = [] {
        auto* made = new QApplication(argc, argv);
        tavorin::KitLook::apply(*made);
        return made;
    }();
    return *app;
}

}  // namespace benchprobe

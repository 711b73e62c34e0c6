#include "Platform/FreedMemory.h"

#include <malloc.h>

#include <QObject>
#include <QTimer>

namespace tavorin {

void handBackFreedMemoryWhenGone(QObject& screen) {
    // `destroyed` comes before the screen's children are deleted.
    QObject::connect(&screen, &QObject::destroyed, [] { QTimer::singleShot(0, [] { malloc_trim(0); }); });
}

}  // namespace tavorin

#pragma once
// What a closed screen freed goes back to the system once the screen is gone. The picker and
// the editors of a long profile free tens of MB in the middle of the heap, which the allocator
// would keep resident for the rest of the session: at 100,000 nodes a closed picker left 24 MB.
class QObject;

namespace tavorin {

// On a later turn of the main thread, after `screen` and its children are deleted.
void handBackFreedMemoryWhenGone(QObject& screen);

}  // namespace tavorin

/*
 * Measures how long a key press takes to show on the screen. Function pointers loaded at run time
 * drive two server extensions over one connection: a key press goes out, and damage events come
 * back in the same queue. `press` empties that queue, reads the clock and sends the key;
 * `firstChangeIn` then reads events until one overlaps the area. Both return readings of the same
 * clock, so their difference is the delay.
 */
#include "ScreenWatch.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <poll.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "ApplicationProbe.h"

namespace realapp {
namespace {

// The parts of libXtst and libXdamage used here, looked up when the watch is made: they come
// without headers or development links, and only these steps need them.

using FakeKeyEvent = int (*)(Display*, unsigned int keycode, Bool press, unsigned long delay);
using QueryTest = Bool (*)(Display*, int* event, int* error, int* major, int* minor);
using QueryDamage = Bool (*)(Display*, int* event, int* error);
using CreateDamage = XID (*)(Display*, Drawable, int level);
using DestroyDamage = void (*)(Display*, XID damage);

template <typename Function>
Function lookUp(void* library, const char* name) {
    // A null handle must not reach dlsym: glibc reads it as RTLD_DEFAULT and would search the
    // whole process. A missing library thus ends in the same exception as a missing function.
    void* symbol = library ? dlsym(library, name) : nullptr;
    if (symbol == nullptr) throw std::runtime_error(std::string("no ") + name + " (libXtst, libXdamage)");
    Function function = nullptr;
    // dlsym gives an object pointer; POSIX lets it hold a function's address.
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

struct Extensions {
    Extensions()
        : test(dlopen("libXtst.so.6", RTLD_NOW)),
          damage(dlopen("libXdamage.so.1", RTLD_NOW)),
          fakeKeyEvent(lookUp<FakeKeyEvent>(test, "XTestFakeKeyEvent")),
          queryTest(lookUp<QueryTest>(test, "XTestQueryExtension")),
          queryDamage(lookUp<QueryDamage>(damage, "XDamageQueryExtension")),
          createDamage(lookUp<CreateDamage>(damage, "XDamageCreate")),
          destroyDamage(lookUp<DestroyDamage>(damage, "XDamageDestroy")) {}
    // The handles stay declared before the pointers: members are initialised in this order, and
    // each lookup needs its library open.
    void* test;
    void* damage;
    FakeKeyEvent fakeKeyEvent;
    QueryTest queryTest;
    QueryDamage queryDamage;
    CreateDamage createDamage;
    DestroyDamage destroyDamage;
};

const Extensions& extensions() {
    static const Extensions loaded;
    return loaded;
}

// At this level the server reports each damaged rectangle, so nothing has to be subtracted between
// events.
constexpr int reportRawRectangles = 0;
constexpr int damageNotify = 0;

// The layout of the extension's notify event (Xdamage.h).
struct DamageNotify {
    int type;
    unsigned long serial;
    Bool sendEvent;
    Display* display;
    Drawable drawable;
    XID damage;
    int level;
    Bool more;
    Time timestamp;
    XRectangle area;
    XRectangle geometry;
};

// Edges that only touch do not count: a change at x 10, 5 wide, misses an area starting at x 15,
// since 15 < 15 is false.
bool overlaps(const XRectangle& changed, const Place& area) {
    return changed.x < area.x + area.width && area.x < changed.x + changed.width &&
           changed.y < area.y + area.height && area.y < changed.y + changed.height;
}

}  // namespace

ScreenWatch::ScreenWatch() {
    // Comes before the connection is opened, so a failed lookup leaves nothing to close.
    const Extensions& x = extensions();
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) throw std::runtime_error("no X display");
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!x.queryTest(display_, &event, &error, &major, &minor) ||
        !x.queryDamage(display_, &damageEvents_, &error)) {
        // The destructor does not run when a constructor throws.
        XCloseDisplay(display_);
        throw std::runtime_error("the X server lacks XTest or DAMAGE");
    }
    // The root window's damage holds every window's drawing, in screen coordinates.
    damage_ = x.createDamage(display_, DefaultRootWindow(display_), reportRawRectangles);
    XSync(display_, False);
}

ScreenWatch::~ScreenWatch() {
    extensions().destroyDamage(display_, damage_);
    XCloseDisplay(display_);
}

void ScreenWatch::forgetChanges() {
    // The round trip brings in the events of all earlier requests; XNextEvent would block on an
    // empty queue, hence the XPending test.
    XSync(display_, False);
    while (XPending(display_) > 0) {
        XEvent ignored;
        XNextEvent(display_, &ignored);
    }
}

std::int64_t ScreenWatch::press(const std::string& key) {
    const KeySym symbol = XStringToKeysym(key.c_str());
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display_, symbol);
    if (code == 0) throw std::runtime_error("no key " + key);
    // Done before the clock is read, so the round trip is not counted in the delay.
    forgetChanges();
    const std::int64_t pressed = monotonicNow();
    extensions().fakeKeyEvent(display_, code, True, CurrentTime);
    extensions().fakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
    return pressed;
}

std::optional<std::int64_t> ScreenWatch::firstChangeIn(const Place& area, int limitMs) {
    // Widened before multiplying: as int, a limit of 2148 ms would already overflow in
    // nanoseconds.
    const std::int64_t end = monotonicNow() + static_cast<std::int64_t>(limitMs) * 1'000'000;
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    while (monotonicNow() < end) {
        // Empty Xlib's queue before polling: events it has already read no longer make the socket
        // readable. The poll lasts at most 1 ms, so the limit is soon tested again.
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != damageEvents_ + damageNotify) continue;
            const auto& notify = reinterpret_cast<const DamageNotify&>(event);
            if (overlaps(notify.area, area)) return monotonicNow();
        }
        ::poll(&connection, 1, 1);
    }
    return std::nullopt;
}

}  // namespace realapp

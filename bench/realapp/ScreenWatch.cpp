#include "ScreenWatch.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <stdexcept>

#include "ApplicationProbe.h"

// The parts of libXtst and libXdamage used here; their headers are not installed with them.
extern "C" {
int XTestFakeKeyEvent(Display* display, unsigned int keycode, Bool press, unsigned long delay);
Bool XTestQueryExtension(Display* display, int* event, int* error, int* major, int* minor);
Bool XDamageQueryExtension(Display* display, int* event, int* error);
XID XDamageCreate(Display* display, Drawable drawable, int level);
void XDamageDestroy(Display* display, XID damage);
}

namespace realapp {
namespace {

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

bool overlaps(const XRectangle& changed, const Place& area) {
    return changed.x < area.x + area.width && area.x < changed.x + changed.width &&
           changed.y < area.y + area.height && area.y < changed.y + changed.height;
}

}  // namespace

ScreenWatch::ScreenWatch() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) throw std::runtime_error("no X display");
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor) ||
        !XDamageQueryExtension(display_, &damageEvents_, &error)) {
        XCloseDisplay(display_);
        throw std::runtime_error("the X server lacks XTest or DAMAGE");
    }
    // The root window's damage holds every window's drawing, in screen coordinates.
    damage_ = XDamageCreate(display_, DefaultRootWindow(display_), reportRawRectangles);
    XSync(display_, False);
}

ScreenWatch::~ScreenWatch() {
    XDamageDestroy(display_, damage_);
    XCloseDisplay(display_);
}

void ScreenWatch::forgetChanges() {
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
    forgetChanges();
    const std::int64_t pressed = monotonicNow();
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
    return pressed;
}

std::optional<std::int64_t> ScreenWatch::firstChangeIn(const Place& area, int limitMs) {
    const std::int64_t end = monotonicNow() + static_cast<std::int64_t>(limitMs) * 1'000'000;
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    while (monotonicNow() < end) {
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

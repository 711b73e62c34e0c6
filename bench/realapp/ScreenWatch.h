#pragma once
// The driver's own connection to the X server for steps timed to the frame: it presses keys
// itself (XTest), so a step starts at the key and not at a helper program's start, and hears
// from the server's DAMAGE extension when pixels inside a part of the screen change, that is
// when the application's new picture has arrived.
#include <cstdint>
#include <optional>
#include <string>

#include "WindowDescription.h"

struct _XDisplay;

namespace realapp {

class ScreenWatch {
   public:
    // The display named by DISPLAY; throws when it lacks XTest or DAMAGE.
    ScreenWatch();
    ~ScreenWatch();
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    // Forgets the changes seen so far, presses and releases the key of that X key name
    // ("1", "BackSpace", "Delete"); gives the time just before the press was sent.
    std::int64_t press(const std::string& key);
    // The first change inside `area` (screen coordinates) after the last press, or none
    // within `limitMs`.
    std::optional<std::int64_t> firstChangeIn(const Place& area, int limitMs);

   private:
    void forgetChanges();

    _XDisplay* display_ = nullptr;
    int damageEvents_ = 0;
    unsigned long damage_ = 0;
};

}  // namespace realapp

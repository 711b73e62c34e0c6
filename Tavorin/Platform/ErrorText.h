#pragma once
// The text a screen shows for a failure it caught: the error's own localized message, or a
// general one for anything else (a raw exception text is never shown). A write that found no
// room says so, since retrying alone will not help.
#include <exception>
#include <string>

namespace tavorin {

std::string errorText(const std::exception& error);
// The current exception's text; call only inside a catch block.
std::string currentErrorText();
// For a save that failed for want of room (clientcore::files::isOutOfSpace).
std::string outOfSpaceText();
// The current exception's own text for a log line (our errors carry no secrets, addresses or
// answers), or "unknown error"; call only inside a catch block.
std::string currentErrorLogText();

}  // namespace tavorin

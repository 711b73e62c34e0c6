#pragma once
// The text a screen shows for a failure it caught: the error's own localized message, or a
// general one for anything else (a raw exception text is never shown). A write that found no
// room says so, since retrying alone will not help.
#include <exception>
#include <string>
#include <string_view>

namespace tavorin {

std::string errorText(const std::exception& error);
// The current exception's text; call only inside a catch block.
std::string currentErrorText();
// For a save that failed for want of room (clientcore::files::isOutOfSpace).
inline constexpr std::string_view outOfSpaceKey = "磁盘空间不足，无法保存。请释放空间后重试。";
std::string outOfSpaceText();
// A system error that came of a full disk (our own errors carry their text instead).
bool foundNoRoom(const std::exception& error);
// The current exception's own text for a log line (our errors carry no secrets, addresses or
// answers), or "unknown error"; call only inside a catch block.
std::string currentErrorLogText();

}  // namespace tavorin

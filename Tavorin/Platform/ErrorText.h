#pragma once
// The text a screen shows for a failure it caught: the error's own localized message, or a
// general one for anything else (a raw exception text is never shown).
#include <exception>
#include <string>

namespace tavorin {

std::string errorText(const std::exception& error);
// The current exception's text; call only inside a catch block.
std::string currentErrorText();
// The current exception's own text for a log line (our errors carry no secrets, addresses or
// answers), or "unknown error"; call only inside a catch block.
std::string currentErrorLogText();

}  // namespace tavorin

#pragma once
// Texts with addresses and commands in them: a wrap must not split "https://dns.google/dns-query"
// after a slash, "--install" after its dashes or "sing-box" at its hyphen.
#include <QString>

namespace tavorin {

// The text with each address (a "://" inside), command option (a leading "-") and hyphenated
// name joined by invisible word joiners (U+2060), so a line breaks only around it. A term
// longer than a line may hold is left to break.
QString withUnbrokenTerms(const QString& text);

}  // namespace tavorin

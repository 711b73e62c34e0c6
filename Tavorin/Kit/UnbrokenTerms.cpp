/*
 * Splits a text into runs of printable ASCII and copies it, putting word joiners inside the short
 * runs that look like addresses, options or hyphenated names.
 */
#include "Kit/UnbrokenTerms.h"

namespace tavorin {
namespace {

constexpr qsizetype longestJoinedTerm = 48;
constexpr QChar wordJoiner(0x2060);

bool inTerm(QChar character) { return character.unicode() > 0x20 && character.unicode() < 0x7f; }

bool isTerm(QStringView run) {
    if (run.contains(QStringLiteral("://")) || run.startsWith(QLatin1Char('-'))) return true;
    // The hyphen needs a letter or digit on both sides: "sing-box" counts, "a--b" does not.
    for (qsizetype at = 1; at + 1 < run.size(); ++at)
        if (run[at] == QLatin1Char('-') && run[at - 1].isLetterOrNumber() && run[at + 1].isLetterOrNumber())
            return true;
    return false;
}

}  // namespace

QString withUnbrokenTerms(const QString& text) {
    QString joined;
    joined.reserve(text.size());
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = at;
        while (end < text.size() && inTerm(text[end])) ++end;
        if (end == at) {
            joined += text[at++];
            continue;
        }
        const QStringView run = QStringView(text).mid(at, end - at);
        // The length is taken before joiners are added: a term of 48 characters gains 47 joiners,
        // one of 49 is copied unchanged.
        const bool join = run.size() <= longestJoinedTerm && isTerm(run);
        for (qsizetype inside = 0; inside < run.size(); ++inside) {
            if (join && inside > 0) joined += wordJoiner;
            joined += run[inside];
        }
        at = end;
    }
    return joined;
}

}  // namespace tavorin

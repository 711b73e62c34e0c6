// Addresses, command options and hyphenated names never split at a wrap, whatever the width:
// the routing page's DNS hint and the alert of a missing tunnel service.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTextLayout>

#include "Kit/KitLook.h"
#include "Kit/UnbrokenTerms.h"
#include "Tunnel/SystemExtensionActivator.h"

using namespace tavorin;

namespace {

// Every line the text takes at `width`, with the joiners taken out again.
std::vector<QString> linesAt(const QString& text, int width) {
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WordWrap);
    QTextLayout layout(text, KitLook::caption());
    layout.setTextOption(wrapping);
    std::vector<QString> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.push_back(text.mid(line.textStart(), line.textLength()).remove(QChar(0x2060)).trimmed());
    }
    layout.endLayout();
    return lines;
}

TEST(UnbrokenTerms, NoLineEndsOrStartsInsideATerm) {
    KitLook::apply(*qApp);
    const QString noService =
        QString::fromStdString(ActivationError(ActivationError::Case::failed).message());
    const struct {
        QString text;
        std::vector<QString> terms;
    } cases[] = {
        {QStringLiteral(
             "填写 IP，或加密 DNS：https://dns.google/dns-query、h3://cloudflare-dns.com/dns-query。"),
         {QStringLiteral("https://dns.google/dns-query"),
          QStringLiteral("h3://cloudflare-dns.com/dns-query")}},
        {noService,
         {QStringLiteral("--install"), QStringLiteral("--now"), QStringLiteral("tavorin-tunneld.service"),
          QStringLiteral("daemon-reload")}},
        {QStringLiteral("找不到隧道引擎 sing-box：PATH 中没有这个程序"), {QStringLiteral("sing-box")}},
    };
    for (const auto& [text, terms] : cases) {
        const QString shown = withUnbrokenTerms(text);
        EXPECT_EQ(QString(shown).remove(QChar(0x2060)), text) << "only joiners are added";
        for (int width = 20; width < 400; width += 3) {
            const std::vector<QString> lines = linesAt(shown, width);
            for (std::size_t next = 1; next < lines.size(); ++next)
                for (const QString& term : terms)
                    for (qsizetype cut = 1; cut < term.size(); ++cut)
                        EXPECT_FALSE(lines[next - 1].endsWith(term.left(cut)) &&
                                     lines[next].startsWith(term.mid(cut)))
                            << term.toStdString() << " split at width " << width;
        }
    }
    // Plain words and a term too long for any line are left as they are.
    const QString longAddress =
        QStringLiteral("https://") + QString(60, QLatin1Char('a')) + QStringLiteral(".example");
    EXPECT_EQ(withUnbrokenTerms(longAddress), longAddress);
    EXPECT_EQ(withUnbrokenTerms(QStringLiteral("<b>节点</b> & 失败")), QStringLiteral("<b>节点</b> & 失败"));
}

}  // namespace

/*
 * Both process signals lead to take(), which redacts each line before it is logged or kept, so
 * lastLines() returns redacted text too. The object is a Qt child of the QProcess it reads and is
 * destroyed with it.
 */
#include "ChildLog.h"

#include <cstdio>

namespace tavorin::tunnel {

namespace {

constexpr qsizetype keptLines = 8;

}  // namespace

void logLine(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

ChildLog::ChildLog(QProcess& process, QString name, std::shared_ptr<const SecretRedaction> redaction)
    : QObject(&process), process_(process), name_(std::move(name)), redaction_(std::move(redaction)) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    connect(&process_, &QProcess::readyReadStandardOutput, this, [this] { take(false); });
    connect(&process_, &QProcess::finished, this, [this] { take(true); });
}

QString ChildLog::lastLines() const { return recent_.join(QLatin1Char('\n')); }

void ChildLog::take(bool atEnd) {
    // With the channels merged, this also returns what the child wrote to standard error.
    const QByteArray bytes = process_.readAllStandardOutput();
    std::vector<std::string> lines =
        lines_.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // A last line without a newline is picked up only here, once the process has finished.
    if (atEnd) {
        if (std::string rest = lines_.rest(); !rest.empty()) lines.push_back(std::move(rest));
    }
    for (const std::string& raw : lines) {
        const QString line = QString::fromUtf8(redaction_->apply(raw));
        if (line.trimmed().isEmpty()) continue;
        logLine(name_ + QStringLiteral(": ") + line);
        recent_.append(line);
        // A ninth line pushes out the oldest of the eight.
        if (recent_.size() > keptLines) recent_.removeFirst();
    }
}

}  // namespace tavorin::tunnel

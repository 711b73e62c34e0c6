#pragma once
// Forwards what a child program writes to the tunnel's standard error (the service's log),
// line by line, each prefixed with the child's name and with every known secret blanked.
#include <QObject>
#include <QProcess>
#include <QString>
#include <memory>

#include "SecretRedaction.h"

namespace tavorin::tunnel {

// Writes one line of the tunnel's own log.
void logLine(const QString& line);

class ChildLog : public QObject {
   public:
    // Follows the merged output channel of `process` (set to MergedChannels here).
    ChildLog(QProcess& process, QString name, std::shared_ptr<const SecretRedaction> redaction);

    // The last lines written, already redacted: the reason a program gives when it fails.
    QString lastLines() const;

   private:
    void take(bool atEnd);

    QProcess& process_;
    QString name_;
    std::shared_ptr<const SecretRedaction> redaction_;
    LineSplitter lines_;
    QStringList recent_;
};

}  // namespace tavorin::tunnel

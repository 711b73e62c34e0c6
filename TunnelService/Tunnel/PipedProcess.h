#pragma once
// Starting a child program with a configuration it reads from an inherited pipe
// ("-c /dev/fd/N"), so a configuration holding secrets never touches the disk, the command
// line or the environment. Every child of the tunnel starts as tieToTunnel() sets it up.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <string>

namespace tavorin::tunnel {

// Makes `process` start with default signals and get SIGTERM when the tunnel dies; it inherits
// `inherited` (when not -1) besides its standard streams.
void tieToTunnel(QProcess& process, int inherited = -1);

// In `arguments`, this stands for the pipe's path.
inline const QString configPathPlaceholder = QStringLiteral("{config}");

// Starts `process` (its channels as the caller set them) and writes `payload` into the pipe
// as the child reads it, closing the pipe at the end. A child that never reads or exits early
// simply ends the writing. Throws TunnelError when no pipe can be made.
void startWithConfig(QProcess& process, const QString& program, QStringList arguments, std::string payload);

}  // namespace tavorin::tunnel

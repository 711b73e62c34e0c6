// tavorin-tunnel: started by tavorin-tunneld for one configuration (see Wire/TunnelProcess.h
// for its arguments and channel).
#include <fcntl.h>

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QStringList>
#include <csignal>
#include <cstdio>

#include "TunnelProgram.h"
#include "Wire/TunnelProcess.h"

namespace {

namespace process = tavorin::wire::tunnelprocess;

QString option(const QStringList& arguments, std::string_view name) {
    const qsizetype at =
        arguments.indexOf(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

int descriptor(const QStringList& arguments, std::string_view name) {
    bool ok = false;
    const int fd = option(arguments, name).toInt(&ok);
    return ok && fd >= 0 ? fd : -1;
}

}  // namespace

int main(int argc, char** argv) {
    // A peer that went away (the service, a child's pipe) must end a write, not this process.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int channel = descriptor(arguments, process::channelFdArgument);
    if (channel < 0) {
        std::fputs("tavorin-tunnel: started by tavorin-tunneld only (no --channel-fd)\n", stderr);
        return 2;
    }
    tavorin::tunnel::TunnelSession::Settings settings;
    settings.engine = option(arguments, process::engineArgument);
    settings.directoryFd = descriptor(arguments, process::directoryFdArgument);
    // Inherited without close-on-exec: the engine and the bridges must get neither the
    // channel to the service nor the user's directory.
    for (const int inherited : {channel, settings.directoryFd})
        if (inherited >= 0) ::fcntl(inherited, F_SETFD, FD_CLOEXEC);
    // For tests: the connectivity check's address and the root certificate it trusts.
    settings.checkURL = QUrl(option(arguments, "--check-url"));
    if (const QString roots = option(arguments, "--check-roots"); !roots.isEmpty())
        settings.checkRoots = QSslCertificate::fromPath(roots);
    tavorin::tunnel::TunnelProgram program(channel, std::move(settings));
    return app.exec();
}

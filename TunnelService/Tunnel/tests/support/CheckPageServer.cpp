/*
 * Serves a small HTTPS page from inside the test process, with a fresh key and certificate written
 * to a scratch directory. The constructor does the whole setup: it runs openssl, loads the two
 * files into the server's TLS configuration and then listens. Requests are answered from signal
 * handlers, so the test's event loop must run while a client waits.
 */
#include "CheckPageServer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

namespace tavorin::tunnel::test {

CheckPageServer::CheckPageServer(int status) : status_(status) {
    const QString key = scratch_.filePath(QStringLiteral("key.pem"));
    const QString certificate = rootsFile();
    QProcess openssl;
    // -nodes leaves the key unencrypted, so QSslKey can read it without a passphrase. The
    // alternative name must match the host in url(), or a client that checks names refuses the
    // page.
    openssl.start(
        QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
         QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate, QStringLiteral("-days"),
         QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
         QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost")});
    EXPECT_TRUE(openssl.waitForFinished(20000) && openssl.exitCode() == 0)
        << openssl.readAllStandardError().toStdString();
    QFile keyFile(key);
    keyFile.open(QIODevice::ReadOnly);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate::fromPath(certificate).value(0));
    // QSsl::Ec has to agree with the "ec" key type requested from openssl; a mismatch gives a null
    // key.
    configuration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    server_.setSslConfiguration(configuration);
    QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                if (!socket->readAll().contains("\r\n\r\n")) return;
                ++requests_;
                socket->write("HTTP/1.1 " + QByteArray::number(status_) +
                              " Status\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                // Closes only after the pending reply is written out.
                socket->disconnectFromHost();
            });
            // Sockets belong to the server, so without this they would pile up until it is
            // destroyed.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    // Port 0 lets the system pick a free port, which url() reads back; parallel tests do not
    // collide.
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
}

QString CheckPageServer::url() const {
    return QStringLiteral("https://localhost:%1/generate_204").arg(server_.serverPort());
}

QString CheckPageServer::rootsFile() const { return scratch_.filePath(QStringLiteral("certificate.pem")); }

}  // namespace tavorin::tunnel::test

#pragma once
// The connectivity check's test page: HTTPS on 127.0.0.1 with a self-signed certificate for
// "localhost" made by the openssl command at run time, answering every request with `status`.
#include <QSslServer>
#include <QString>
#include <QTemporaryDir>

namespace tavorin::tunnel::test {

class CheckPageServer {
   public:
    explicit CheckPageServer(int status = 204);

    QString url() const;        // https://localhost:PORT/generate_204
    QString rootsFile() const;  // the certificate, to be trusted as the only root
    int requests() const { return requests_; }

   private:
    QTemporaryDir scratch_;
    QSslServer server_;
    int status_;
    int requests_ = 0;
};

}  // namespace tavorin::tunnel::test

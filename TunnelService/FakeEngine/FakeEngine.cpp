// The fake engine. Script keys (all optional):
//   "version": text printed by `version`; "versionExit": its exit code
//   "checkRefusal": `check` prints it and exits 1
//   "runOutput": lines `run` prints at start; "exitAfterMs" + "exitCode": `run` ends by itself
//   (SIGUSR1 ends it the same way at once, for a test that ends it after an event of its own)
//   "connections", "proxies": what GET /connections and GET /proxies answer (proxies change with
//   PUT /proxies/TAG); "groupDelay": the answer of GET /group/TAG/delay, also written into the
//   members' history; "proxyDelay": the delay of GET /proxies/TAG/delay; "traffic": {"up","down"}
//   "record": a directory where it writes check-N.json, run.json, run.pid and requests.log
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <csignal>
#include <cstdio>

namespace {

// Filled once at start-up and then read by the commands. A key that is missing falls back to the
// default at the place where it is read.
QJsonObject script;
QString recordDirectory;

void loadScript() {
    const QByteArray path = qgetenv("PELLUX_FAKE_ENGINE_SCRIPT");
    // Without a script both globals stay empty: defaults apply and nothing is recorded. A file
    // that cannot be read or parsed also leaves the script empty.
    if (path.isEmpty()) return;
    QFile file(QString::fromLocal8Bit(path));
    if (file.open(QIODevice::ReadOnly)) script = QJsonDocument::fromJson(file.readAll()).object();
    recordDirectory = script.value(QStringLiteral("record")).toString();
}

// Does nothing without a record directory. The directory has to exist, since opening a file does
// not create it. Without append an earlier file of the same name is replaced. The file is closed
// on return, so a test can read it while the engine still runs.
void record(const QString& name, const QByteArray& bytes, bool append = false) {
    if (recordDirectory.isEmpty()) return;
    QFile file(recordDirectory + QLatin1Char('/') + name);
    if (file.open(append ? QIODevice::Append : QIODevice::WriteOnly)) file.write(bytes);
}

void printError(const QString& text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

// Gives back empty bytes when -c is missing, has no value or names an unreadable file. The check
// command turns that into a refusal, while run carries on with an empty document.
QByteArray readConfiguration(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("-c"));
    if (at < 0 || at + 1 >= arguments.size()) return {};
    QFile file(arguments.at(at + 1));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

QString rfc3339Now() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

// The control API: one request per connection, answered and closed (the traffic stream stays).
class ControlApi : public QObject {
   public:
    ControlApi(QString secret, QObject* parent) : QObject(parent), secret_(std::move(secret)) {
        // This is a working copy: selections and measured delays change it, and the script stays
        // as it was loaded.
        proxies_ = script.value(QStringLiteral("proxies")).toObject();
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { take(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    bool listen(const QString& address) {
        const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
        return server_.listen(QHostAddress(address.left(colon)), address.mid(colon + 1).toUShort());
    }

   private:
    // Runs for each arrival of data and returns early until the request is complete, so a request
    // may come in several pieces.
    void take(QTcpSocket* socket) {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) return;
        // Splitting at the line feed leaves a carriage return on each line; the trimming further
        // down removes it.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        qsizetype length = 0;
        QByteArray authorization;
        for (const QByteArray& line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            // HTTP header names do not depend on case, so they are compared in lower case.
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") length = value.toLongLong();
            if (name == "authorization") authorization = value;
        }
        // The 4 stands for the blank line that ends the header. With a header end at 100 and a
        // Content-Length of 15, the request is complete at 119 bytes. Without that header the
        // length stays 0 and no body is awaited.
        if (buffer.size() < headerEnd + 4 + length) return;
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        const QByteArray body = buffer.mid(headerEnd + 4, length);
        // The buffer is a reference into this hash, so it is dead from here on. The request line
        // and the body were copied out before.
        buffers_.remove(socket);
        const QString method = QString::fromLatin1(requestLine.value(0));
        const QString target = QString::fromLatin1(requestLine.value(1));
        // Written before the authorization check, so refused requests appear in the log as well.
        record(QStringLiteral("requests.log"),
               (method + QLatin1Char(' ') + target + QLatin1Char(' ')).toUtf8() + body + '\n', true);
        if (authorization != "Bearer " + secret_.toUtf8())
            return answer(socket, 401, R"({"message":"Unauthorized"})");
        route(socket, method, QUrl(target), body);
    }

    void route(QTcpSocket* socket, const QString& method, const QUrl& url, const QByteArray& body) {
        // The path is percent-decoded and comes without the query, so a tag sent with %20 matches
        // its name with a space, and parameters of a delay request are ignored.
        const QStringList parts = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (method == QLatin1String("GET") && url.path() == QLatin1String("/connections")) {
            // A value that is not an object, or a missing one, gives the idle answer with zero
            // totals.
            const QJsonValue connections = script.value(QStringLiteral("connections"));
            return answer(socket, 200,
                          connections.isObject()
                              ? QJsonDocument(connections.toObject()).toJson(QJsonDocument::Compact)
                              : R"({"downloadTotal":0,"uploadTotal":0,"connections":null})");
        }
        if (method == QLatin1String("GET") && url.path() == QLatin1String("/traffic"))
            return streamTraffic(socket);
        if (method == QLatin1String("GET") && url.path() == QLatin1String("/proxies"))
            return answer(socket, 200,
                          QJsonDocument(QJsonObject{{QStringLiteral("proxies"), proxies_}})
                              .toJson(QJsonDocument::Compact));
        if (method == QLatin1String("PUT") && parts.size() == 2 && parts[0] == QLatin1String("proxies")) {
            // Qt hands out JSON values as copies, so a changed group has to be inserted again to
            // take effect. An unknown tag gives an empty object, which leads to the 404.
            QJsonObject group = proxies_.value(parts[1]).toObject();
            const QString name =
                QJsonDocument::fromJson(body).object().value(QStringLiteral("name")).toString();
            if (group.isEmpty()) return answer(socket, 404, R"({"message":"Resource not found"})");
            // The name must be listed in the group's "all". With ["a","b"], choosing b sets "now"
            // to b, while c is answered with 400 and changes nothing.
            if (group.value(QStringLiteral("type")).toString() != QLatin1String("Selector") ||
                !group.value(QStringLiteral("all")).toArray().contains(name))
                return answer(socket, 400, R"({"message":"Selector update error: not found"})");
            group.insert(QStringLiteral("now"), name);
            proxies_.insert(parts[1], group);
            return answer(socket, 204, {});
        }
        if (method == QLatin1String("GET") && parts.size() == 3 && parts[0] == QLatin1String("group") &&
            parts[2] == QLatin1String("delay")) {
            const QJsonObject group = proxies_.value(parts[1]).toObject();
            // Having "all" is what marks an entry as a group; a plain proxy or an unknown tag is
            // answered with 404.
            if (!group.contains(QStringLiteral("all")))
                return answer(socket, 404, R"({"message":"Resource not found"})");
            const QJsonObject delays = script.value(QStringLiteral("groupDelay")).toObject();
            // The delays come from the script whatever group was asked for. With {"a":12}, an
            // entry with the current time and delay 12 is added to the history of a, so a later
            // GET /proxies shows it. A key without a proxy entry gets a new one holding just that
            // history.
            for (auto it = delays.begin(); it != delays.end(); ++it) {
                QJsonObject member = proxies_.value(it.key()).toObject();
                QJsonArray history = member.value(QStringLiteral("history")).toArray();
                history.append(QJsonObject{{QStringLiteral("time"), rfc3339Now()},
                                           {QStringLiteral("delay"), it.value()}});
                member.insert(QStringLiteral("history"), history);
                proxies_.insert(it.key(), member);
            }
            return answer(socket, 200, QJsonDocument(delays).toJson(QJsonDocument::Compact));
        }
        if (method == QLatin1String("GET") && parts.size() == 3 && parts[0] == QLatin1String("proxies") &&
            parts[2] == QLatin1String("delay")) {
            if (!proxies_.contains(parts[1]))
                return answer(socket, 404, R"({"message":"Resource not found"})");
            // Unlike the group test, this leaves the history alone. The delay is 1 when the script
            // sets none.
            return answer(socket, 200,
                          QJsonDocument(QJsonObject{{QStringLiteral("delay"),
                                                     script.value(QStringLiteral("proxyDelay")).toInt(1)}})
                              .toJson(QJsonDocument::Compact));
        }
        answer(socket, 404, R"({"message":"Resource not found"})");
    }

    // Sends the first line at once and another one every second. The response has no end of its
    // own, which is why it is chunked and does not go through answer().
    void streamTraffic(QTcpSocket* socket) {
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
        const auto send = [socket] {
            const QJsonObject traffic = script.value(QStringLiteral("traffic")).toObject();
            const QByteArray line = QJsonDocument(traffic).toJson(QJsonDocument::Compact) + '\n';
            // A chunk is its size in hexadecimal, the data and a line end. The line
            // {"down":2,"up":1} has 18 bytes with its newline, so the size is written as 12.
            socket->write(QByteArray::number(line.size(), 16) + "\r\n" + line + "\r\n");
        };
        send();
        // As a child of the socket the timer ends with it, so it cannot write to a socket that is
        // gone.
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, send);
        timer->start(1000);
    }

    void answer(QTcpSocket* socket, int status, const QByteArray& body) {
        const QByteArray reason = status == 200 ? "OK" : status == 204 ? "No Content" : "Error";
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nConnection: close\r\n";
        // A 204 response carries no body, so neither its type nor its length is announced.
        if (status != 204)
            head += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                    "\r\n";
        socket->write(head + "\r\n" + (status == 204 ? QByteArray() : body));
        // Qt sends what is still waiting to be written before it closes, so the body is not cut
        // off.
        socket->disconnectFromHost();
    }

    QString secret_;
    QJsonObject proxies_;
    QTcpServer server_;
    // Holds requests that are still incomplete, by connection; a finished one is taken out before
    // it is answered.
    QHash<QTcpSocket*, QByteArray> buffers_;
};

// The check inbound: SOCKS5 CONNECT (no authentication) relayed straight to the target.
class Socks5Inbound : public QObject {
   public:
    // With `login` (RFC 1929: 1, name length, name, password length, password) only that user
    // is served; without, anyone.
    Socks5Inbound(QByteArray login, QObject* parent) : QObject(parent), login_(std::move(login)) {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = server_.nextPendingConnection()) serve(client);
        });
    }
    // Listens on the loopback address, so other machines cannot reach it.
    bool listen(quint16 port) { return server_.listen(QHostAddress::LocalHost, port); }

   private:
    // Takes one connection through greeting, optional login and CONNECT, then relays. The two
    // flags tell how far the handshake is, and the state of the upstream socket marks the change
    // to relaying.
    void serve(QTcpSocket* client) {
        // The upstream socket is a child of the client socket, so deleting the client ends both.
        auto* upstream = new QTcpSocket(client);
        auto* buffer = new QByteArray;
        auto* greeted = new bool(false);
        auto* loginPending = new bool(false);
        // The slots share these three allocations, which have no parent object, so they are
        // released when the connection ends.
        connect(client, &QTcpSocket::disconnected, client, [client, buffer, greeted, loginPending] {
            delete buffer;
            delete greeted;
            delete loginPending;
            client->deleteLater();
        });
        // Success is reported once the target is really connected. The length is given because the
        // reply contains zero bytes.
        connect(upstream, &QTcpSocket::connected, client,
                [client] { client->write(QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10)); });
        // A failure reply makes sense while the target is not connected. Afterwards the client
        // reads relayed data, and such a reply would be mixed into it, so the connection is just
        // closed.
        connect(upstream, &QTcpSocket::errorOccurred, client, [client, upstream] {
            if (upstream->state() != QAbstractSocket::ConnectedState)
                client->write(QByteArray("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10));
            client->disconnectFromHost();
        });
        connect(upstream, &QTcpSocket::readyRead, client,
                [client, upstream] { client->write(upstream->readAll()); });
        connect(
            client, &QTcpSocket::readyRead, client, [this, client, upstream, buffer, greeted, loginPending] {
                // From connectToHost() on, the upstream is no longer unconnected and the client's
                // bytes are passed on unread.
                if (upstream->state() != QAbstractSocket::UnconnectedState) {
                    upstream->write(client->readAll());
                    return;
                }
                // The handshake messages can arrive in pieces or several at once. Bytes are
                // therefore collected, each step returns while its message is incomplete, and what
                // is left over serves the next step.
                buffer->append(client->readAll());
                if (!*greeted) {
                    // Version 5, the count of methods, the methods: "no authentication" is chosen, or
                    // "user name and password" when the inbound has a user.
                    if (buffer->size() < 2 || buffer->size() < 2 + static_cast<unsigned char>(buffer->at(1)))
                        return;
                    // The greeting 05 02 00 02 offers methods 0 and 2. Without a user the answer
                    // is 05 00, with one it is 05 02.
                    const QByteArray methods = buffer->mid(2, static_cast<unsigned char>(buffer->at(1)));
                    const char wanted = login_.isEmpty() ? '\x00' : '\x02';
                    if (!methods.contains(wanted)) {
                        // SOCKS5 uses ff to say that none of the offered methods is acceptable.
                        client->write(QByteArray("\x05\xff", 2));
                        client->disconnectFromHost();
                        return;
                    }
                    // Just the greeting is removed; a login or CONNECT sent along with it stays
                    // for the steps below.
                    buffer->remove(0, 2 + methods.size());
                    client->write(QByteArray("\x05", 1).append(wanted));
                    *greeted = true;
                    if (!login_.isEmpty()) *loginPending = true;
                }
                if (*loginPending) {
                    // The expected login is one prepared message, so the name and password are
                    // compared as a whole, lengths included.
                    if (buffer->size() < login_.size()) return;
                    const bool accepted = buffer->left(login_.size()) == login_;
                    buffer->remove(0, login_.size());
                    client->write(accepted ? QByteArray("\x01\x00", 2) : QByteArray("\x01\x01", 2));
                    if (!accepted) {
                        client->disconnectFromHost();
                        return;
                    }
                    *loginPending = false;
                }
                // CONNECT with a domain name: 5, 1, 0, 3, length, name, port.
                if (buffer->size() < 5) return;
                // The cast matters where char is signed: a length byte of 200 would otherwise turn
                // negative.
                const int length = static_cast<unsigned char>(buffer->at(4));
                // Five bytes come before the name and two after it. For "example.com" with its 11
                // characters the request takes 18 bytes.
                if (buffer->size() < 5 + length + 2) return;
                const QString host = QString::fromLatin1(buffer->mid(5, length));
                // The port has its high byte first: 01 bb is 1 * 256 + 187, which is 443.
                const quint16 port =
                    static_cast<quint16>((static_cast<unsigned char>(buffer->at(5 + length)) << 8) |
                                         static_cast<unsigned char>(buffer->at(6 + length)));
                buffer->clear();
                // Recorded before connecting, so a target that cannot be reached is in the log
                // too.
                record(QStringLiteral("requests.log"),
                       QStringLiteral("SOCKS %1:%2\n").arg(host).arg(port).toUtf8(), true);
                upstream->connectToHost(host, port);
            });
    }

    QByteArray login_;
    QTcpServer server_;
};

// The RFC 1929 request that the inbound's first user would send.
QByteArray loginOf(const QJsonObject& inbound) {
    // Without users Qt gives an undefined value here, which becomes an empty object and so an
    // empty login: the inbound is open to anyone.
    const QJsonObject user = inbound.value(QStringLiteral("users")).toArray().at(0).toObject();
    if (user.isEmpty()) return {};
    const QByteArray name = user.value(QStringLiteral("username")).toString().toUtf8();
    const QByteArray password = user.value(QStringLiteral("password")).toString().toUtf8();
    // The lengths take one byte each, so name and password may have up to 255 bytes. User "ab"
    // with password "xyz" gives 01 02 a b 03 x y z, eight bytes.
    return QByteArray(1, '\x01') + static_cast<char>(name.size()) + name +
           static_cast<char>(password.size()) + password;
}

int version() {
    const QString text = script.value(QStringLiteral("version"))
                             .toString(QStringLiteral("sing-box version 1.14.0\n\nEnvironment: fake\n"));
    // Unlike puts, fputs adds no newline, so a scripted text has to bring its own.
    std::fputs(text.toUtf8().constData(), stdout);
    return script.value(QStringLiteral("versionExit")).toInt(0);
}

int check(const QStringList& arguments) {
    const QByteArray configuration = readConfiguration(arguments);
    int index = 0;
    // Finds the first free number, so that repeated checks leave check-0.json, check-1.json and so
    // on beside each other. Without a record directory the search is skipped.
    if (!recordDirectory.isEmpty()) {
        while (QFile::exists(recordDirectory + QStringLiteral("/check-%1.json").arg(index))) ++index;
    }
    // Saved before the verdict, so a refused configuration can be inspected as well.
    record(QStringLiteral("check-%1.json").arg(index), configuration);
    if (configuration.isEmpty()) {
        printError(QStringLiteral("FATAL[0000] read config: empty"));
        return 1;
    }
    // The presence of the key decides, so an empty text refuses too.
    if (script.contains(QStringLiteral("checkRefusal"))) {
        printError(script.value(QStringLiteral("checkRefusal")).toString());
        return 1;
    }
    return 0;
}

// Global because a signal handler has no captures. The handlers write to end 1 and the event loop
// reads from end 0.
int terminationPipe[2];

// Opens the control API and the inbounds, then stays in the event loop until a signal or the
// scripted end. A listener that cannot open ends the command with 1 before the loop starts.
int run(QCoreApplication& app, const QStringList& arguments) {
    const QByteArray configuration = readConfiguration(arguments);
    record(QStringLiteral("run.json"), configuration);
    // Written before the ports are open and the signal handlers are in place, so the file alone
    // does not show that the engine is ready.
    record(QStringLiteral("run.pid"), QByteArray::number(::getpid()));
    for (const QJsonValue line : script.value(QStringLiteral("runOutput")).toArray())
        printError(line.toString());
    const QJsonObject document = QJsonDocument::fromJson(configuration).object();
    const QJsonObject api = document.value(QStringLiteral("experimental"))
                                .toObject()
                                .value(QStringLiteral("clash_api"))
                                .toObject();
    auto* control = new ControlApi(api.value(QStringLiteral("secret")).toString(), &app);
    if (!control->listen(api.value(QStringLiteral("external_controller")).toString())) {
        printError(QStringLiteral("FATAL[0000] start service: clash api: listen failed"));
        return 1;
    }
    for (const QJsonValue inbound : document.value(QStringLiteral("inbounds")).toArray()) {
        const QJsonObject fields = inbound.toObject();
        // Inbounds of other types are passed over without an error.
        if (fields.value(QStringLiteral("type")).toString() != QLatin1String("mixed")) continue;
        auto* socks = new Socks5Inbound(loginOf(fields), &app);
        if (!socks->listen(static_cast<quint16>(fields.value(QStringLiteral("listen_port")).toInt()))) {
            printError(QStringLiteral("FATAL[0000] start inbound/mixed: listen failed"));
            return 1;
        }
    }
    // Shared by the timer and SIGUSR1. It relies on a running event loop, as exit() has no effect
    // before exec(); a timer of 0 ms also fires inside the loop.
    const auto scriptedEnd = [&app] {
        printError(QStringLiteral("FATAL[0001] scripted end"));
        app.exit(script.value(QStringLiteral("exitCode")).toInt(1));
    };
    if (script.contains(QStringLiteral("exitAfterMs")))
        QTimer::singleShot(script.value(QStringLiteral("exitAfterMs")).toInt(), &app, scriptedEnd);
    // SIGTERM ends the run cleanly, as the engine closes its inbounds and exits.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, terminationPipe) != 0) return 1;
    // A handler may call few functions; write() is one of them, while file access through Qt and
    // app.exit() are not. It therefore sends one byte and leaves the work to the event loop. The
    // socket pair has to exist before the handlers are installed.
    std::signal(SIGTERM, [](int) { (void)!::write(terminationPipe[1], "t", 1); });
    std::signal(SIGUSR1, [](int) { (void)!::write(terminationPipe[1], "u", 1); });
    auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, scriptedEnd] {
        char which = 0;
        // One byte is taken per activation. If two signals came close together, the notifier fires
        // again for the second.
        if (::read(terminationPipe[0], &which, 1) != 1) return;
        if (which == 'u') {
            scriptedEnd();
            return;
        }
        // Going into the same log as the requests, this line shows what was asked before the stop.
        record(QStringLiteral("requests.log"), "SIGTERM\n", true);
        app.exit(0);
    });
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Comes before the commands, since they all read the script.
    loadScript();
    const QStringList arguments = app.arguments().mid(1);
    // Without arguments this is an empty string, which ends as an unknown command with exit code
    // 2.
    const QString command = arguments.value(0);
    if (command == QLatin1String("version")) return version();
    if (command == QLatin1String("check")) return check(arguments);
    if (command == QLatin1String("run")) return run(app, arguments);
    printError(QStringLiteral("unknown command"));
    return 2;
}

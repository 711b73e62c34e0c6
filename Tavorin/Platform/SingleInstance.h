#pragma once
// One application per desktop session. The first launch owns the application's well-known name
// on the session bus and answers org.freedesktop.Application's Activate there; a later launch
// asks that owner to come forward instead of starting beside it. Without a session bus, or
// where the bus lets no one own the name, every launch runs on its own.
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace tavorin {

class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
   public:
    enum class Role {
        first,       // this process runs the application
        forwarded,   // the running one came forward; this launch ends
        unanswered,  // another process owns the name but did not answer
    };

    // `name`: the well-known bus name, the application's identifier unless given.
    explicit SingleInstance(QString name = defaultName(), QDBusConnection bus = QDBusConnection::sessionBus(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    Role claim();

    static QString defaultName();
    // The object path the name's owner answers on: the name with "/" for ".".
    static QString objectPath(const QString& name);

    // How long a later launch waits for the running one to answer.
    static constexpr int answerTimeoutMs = 10'000;

   public Q_SLOTS:
    // Called over the bus by a later launch.
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData);

   Q_SIGNALS:
    void activated();

   private:
    QString name_;
    QString path_;
    QDBusConnection bus_;
    bool owner_ = false;
};

}  // namespace tavorin

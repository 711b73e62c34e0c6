#pragma once
// A scratch directory with a script for the fake engine (named in the environment, which the
// engine inherits), its record directory, and readers of what the engine received.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>
#include <string>

namespace tavorin::tunnel::test {

class FakeEngineScript {
   public:
    explicit FakeEngineScript(QJsonObject script = {});
    ~FakeEngineScript();

    void write(QJsonObject script);
    QString directory() const { return scratch_.path(); }
    QString engine() const { return QStringLiteral(PELLUX_FAKE_ENGINE); }

    // What the engine recorded: "check-0.json", "run.json", "requests.log".
    QByteArray recorded(const QString& name) const;
    nlohmann::json recordedJson(const QString& name) const;
    // Ends the running engine now as "exitAfterMs" would: a test ends it after the event it
    // waited for, whatever the time the machine took to get there.
    void endEngine() const;

   private:
    QTemporaryDir scratch_;
};

}  // namespace tavorin::tunnel::test

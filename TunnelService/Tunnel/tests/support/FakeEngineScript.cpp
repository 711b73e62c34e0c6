/*
 * Passes a JSON script to the fake engine through a file and an environment variable, and reads
 * back the files the engine leaves in the record directory. The variable is shared by the whole
 * process, so the latest write() wins and a child must be started after it to inherit the path.
 */
#include "FakeEngineScript.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <csignal>

namespace tavorin::tunnel::test {

FakeEngineScript::FakeEngineScript(QJsonObject script) {
    QDir(scratch_.path()).mkdir(QStringLiteral("record"));
    write(std::move(script));
}

FakeEngineScript::~FakeEngineScript() { qunsetenv("PELLUX_FAKE_ENGINE_SCRIPT"); }

void FakeEngineScript::write(QJsonObject script) {
    script.insert(QStringLiteral("record"), scratch_.path() + QStringLiteral("/record"));
    QFile file(scratch_.path() + QStringLiteral("/script.json"));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QJsonDocument(script).toJson());
    qputenv("PELLUX_FAKE_ENGINE_SCRIPT", file.fileName().toLocal8Bit());
}

QByteArray FakeEngineScript::recorded(const QString& name) const {
    QFile file(scratch_.path() + QStringLiteral("/record/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

nlohmann::json FakeEngineScript::recordedJson(const QString& name) const {
    const QByteArray bytes = recorded(name);
    // Parsing without exceptions turns a missing or broken record into a discarded value.
    return nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
}

void FakeEngineScript::endEngine() const {
    bool known = false;
    const pid_t pid = static_cast<pid_t>(recorded(QStringLiteral("run.pid")).toLongLong(&known));
    // Returns before kill(), where a pid of 0 or below would signal a group of processes.
    ASSERT_TRUE(known && pid > 0) << "the engine never ran";
    ::kill(pid, SIGUSR1);
}

}  // namespace tavorin::tunnel::test

#pragma once
// The log lines written while one of these lives, with their categories: what a user who
// reports a fault would send. One at a time, on the main thread.
#include <QString>
#include <QtGlobal>
#include <string>
#include <vector>

namespace tavorin::test {

class LogLines {
   public:
    struct Line {
        std::string category;
        std::string text;
    };

    LogLines() : previous_(qInstallMessageHandler(&LogLines::record)) { current() = this; }
    ~LogLines() {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    const std::vector<Line>& lines() const { return lines_; }

   private:
    static LogLines*& current() {
        static LogLines* instance = nullptr;
        return instance;
    }
    static void record(QtMsgType, const QMessageLogContext& context, const QString& message) {
        current()->lines_.push_back({context.category ? context.category : "", message.toStdString()});
    }

    QtMessageHandler previous_;
    std::vector<Line> lines_;
};

}  // namespace tavorin::test

#pragma once
// The log lines written while one of these lives, with their categories: what a user who
// reports a fault would send. One at a time, made on the main thread; lines may come from
// any thread.
#include <QString>
#include <QtGlobal>
#include <mutex>
#include <string>
#include <string_view>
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

    std::vector<Line> lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }
    // How many lines hold `text`.
    std::size_t count(std::string_view text) const {
        const std::lock_guard lock(mutex_);
        std::size_t found = 0;
        for (const Line& line : lines_) found += line.text.find(text) != std::string::npos ? 1 : 0;
        return found;
    }

   private:
    static LogLines*& current() {
        static LogLines* instance = nullptr;
        return instance;
    }
    static void record(QtMsgType, const QMessageLogContext& context, const QString& message) {
        LogLines* self = current();
        const std::lock_guard lock(self->mutex_);
        self->lines_.push_back({context.category ? context.category : "", message.toStdString()});
    }

    QtMessageHandler previous_;
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

}  // namespace tavorin::test

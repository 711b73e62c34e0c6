// Shows every registered state in a window and writes build/screenshots/<name>.png with an
// index. Usage: tavorin-screenshots <output directory> [name filter]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <QThread>
#include <cstdio>

#include "Kit/ButtonKeys.h"
#include "Kit/KitAccessibility.h"
#include "Kit/KitLook.h"
#include "screenshots/ScreenshotRegistry.h"

namespace tavorin::screenshots {

// Collects the registered states and turns each into a picture. Registration objects in the screen
// files run during static initialisation and append to the one list inside registry(); a
// function-local static exists on first use, so the order in which those files initialise does not
// matter. main then walks the list in registration order: it builds a state's widget, shows it,
// lets settle() run its events, grabs it and adds a line to the index. A failed save ends the run
// at once.
std::vector<State>& registry() {
    static std::vector<State> states;
    return states;
}

Registration::Registration(std::vector<State> (*states)()) {
    // states() runs here before main has made its QApplication, so a state may carry strings and a
    // build function but must not make a widget until build is called.
    for (auto& state : states()) registry().push_back(std::move(state));
}

}  // namespace tavorin::screenshots

namespace {

// Keeps timers, paints and animations running while it waits, which a plain sleep would stop. The
// wait is a minimum: an event handler that runs long stretches it.
void settle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    tavorin::KitLook::apply(application);
    tavorin::ButtonKeys::install(application);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output directory> [name filter]\n", argv[0]);
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));
    if (!output.mkpath(QStringLiteral("."))) return 1;
    const QString filter = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QFile index(output.filePath(QStringLiteral("index.html")));
    if (!index.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    QTextStream html(&index);
    html << "<!doctype html><meta charset=\"utf-8\"><title>Tavorin screenshots</title>"
            "<body style=\"background:#111;color:#eee;font-family:sans-serif\">\n";
    int written = 0;
    for (const auto& state : tavorin::screenshots::registry()) {
        // A case-sensitive substring match: "routing" takes "routing-saved" and "routing-missing"
        // alike.
        if (!filter.isEmpty() && !state.name.contains(filter)) continue;
        // A state that shows the reduced-transparency look must not leave it to the next ones.
        tavorin::KitAccessibility::setReduceMotion(false);
        tavorin::KitAccessibility::setReduceTransparency(false);
        // The widget dies at the end of its round, with whatever it owns, before the next state is
        // built, so two states never share the process-wide settings at the same time.
        std::unique_ptr<QWidget> widget = state.build();
        widget->setWindowTitle(state.title);
        widget->show();
        settle(state.settleMs);
        const QString file = state.name + QStringLiteral(".png");
        if (!widget->grab().save(output.filePath(file))) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(file));
            return 1;
        }
        html << "<h3>" << state.title.toHtmlEscaped() << "</h3><img src=\"" << file << "\">\n";
        std::printf("%s\n", qPrintable(file));
        ++written;
    }
    html << "</body>\n";
    std::printf("%d pictures in %s\n", written, qPrintable(output.absolutePath()));
    // A filter that matches nothing is a failure too.
    return written > 0 ? 0 : 1;
}

#pragma once
// The states the screenshot tool pictures. Each screen adds a source file here that
// registers its states with TAVORIN_SCREENSHOTS; the tool shows each state in a real window
// and writes one PNG per state.
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace tavorin::screenshots {

struct State {
    QString name;   // file name without ".png"
    QString title;  // line in the index
    std::function<std::unique_ptr<QWidget>()> build;
    int settleMs = 150;  // how long animations run before the picture
};

std::vector<State>& registry();

struct Registration {
    explicit Registration(std::vector<State> (*states)());
};

}  // namespace tavorin::screenshots

#define TAVORIN_SCREENSHOTS_JOIN2(a, b) a##b
#define TAVORIN_SCREENSHOTS_JOIN(a, b) TAVORIN_SCREENSHOTS_JOIN2(a, b)
#define TAVORIN_SCREENSHOTS(function)                                                                  \
    static const ::tavorin::screenshots::Registration TAVORIN_SCREENSHOTS_JOIN(screenshotRegistration, \
                                                                               __LINE__)(function)

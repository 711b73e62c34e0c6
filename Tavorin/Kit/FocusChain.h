#pragma once
// Tab order in reading order: the controls of a page are chained as its layouts place them
// (each layout's items in order, a scroll area's content where the area stands), whatever
// order they were made or shown in. A page whose parts are rebuilt chains again afterwards.
class QWidget;

namespace tavorin::FocusChain {

// Chains every control under `root` that takes Tab focus; returns how many there are.
int orderByLayout(QWidget& root);

}  // namespace tavorin::FocusChain

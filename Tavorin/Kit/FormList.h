#pragma once
// A list that is part of the scrolling form holding it: as tall as all its rows, with no
// scroll bar of its own, so no cut row looks like the end and the wheel over it moves the
// page; the row the keyboard reaches, by the arrows or by Tab, is brought into the page's
// view. The height follows the model's rows as they change.
class QListView;

namespace tavorin {

// Called once the list has its model; `rowHeight` is the height of every row.
void makePartOfForm(QListView& list, int rowHeight);

}  // namespace tavorin

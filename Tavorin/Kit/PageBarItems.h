#pragma once
// The toolbar of a page that is pushed inside a sheet: the page holds its buttons in a row
// of its own, shown at its top while nothing else takes them; the sheet that pushes the page
// moves that row into the bar heading it, beside the title, as a toolbar's place is.
class QWidget;

namespace tavorin {

class SheetBar;

namespace PageBarItems {

// `row` (a child of `page` in its layout) holds the page's toolbar buttons.
void offer(QWidget& page, QWidget& row);
// Moves the row `page` offers, if any, to the trailing edge of `bar`.
void place(QWidget& page, SheetBar& bar);

}  // namespace PageBarItems
}  // namespace tavorin

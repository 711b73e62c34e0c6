#pragma once
// A glass list as tall as its rows, up to the room its layout gives it: the note or line
// below it sits under the last row rather than at the sheet's bottom edge, and a long list
// still fills the room and scrolls. The height follows the model's rows as they change.
namespace tavorin {

class GlassList;

void keepHeightToRows(GlassList& list);

}  // namespace tavorin

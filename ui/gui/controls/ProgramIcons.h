// The program's icons by their resource number, taken from the desktop's icon theme.
#pragma once

#include <initializer_list>
#include <wx/bitmap.h>
#include <wx/imaglist.h>

// The program's icon `iconId` at `size` pixels: the first icon of its theme names that the theme
// has, else the art provider's stand-in. Unknown numbers give the "missing image" picture.
wxBitmap ProgramIcon(int iconId, int size = 16);

// The first of the named theme icons that the icon theme has, at `size` pixels; the missing-image
// picture when none is there.
wxBitmap ThemeIcon(std::initializer_list<const char*> names, int size);

// An image list of `size`-pixel icons holding `iconIds` in that order (image i is iconIds[i]).
wxImageList* MakeProgramImageList(std::initializer_list<int> iconIds, int size = 16);

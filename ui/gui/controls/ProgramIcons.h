// The program's icons by their resource number, taken from the desktop's icon theme.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>
#include <wx/bitmap.h>
#include <wx/imaglist.h>

// The program's icon `iconId` at `size` pixels: the first icon of its theme names that the theme
// has, else the art provider's stand-in. Unknown numbers give the "missing image" picture.
wxBitmap ProgramIcon(int iconId, int size = 16);

// The first of the named theme icons that the icon theme has, at `size` pixels; the missing-image
// picture when none is there.
wxBitmap ThemeIcon(std::initializer_list<const char*> names, int size);

// The icon of a file type at `size` pixels: the type's own icon name (a theme name; may be empty),
// else the theme's icon of the MIME type or of its major type, else a plain document. Made once per
// type and size. An invalid bitmap when the theme has none of them.
wxBitmap FileTypeIcon(const std::string& mimeType, const std::string& iconName, int size = 16);

// The first of the named theme icons that the theme has, at `size` pixels; false when none is there.
bool FindThemeIcon(const std::vector<std::string>& names, int size, wxBitmap& bitmap);

// The names the program's icon `iconId` is looked up by, in their order (theme names, the last may
// be the art provider's stand-in); empty for an unknown number.
std::vector<std::string> ProgramIconNames(int iconId);

// An image list of `size`-pixel icons holding `iconIds` in that order (image i is iconIds[i]).
wxImageList* MakeProgramImageList(const std::vector<int>& iconIds, int size = 16);

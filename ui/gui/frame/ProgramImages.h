// Pictures the windows show (splash, icons), read from the program's data folder.
#pragma once

#include <string>
#include <wx/bitmap.h>

// The picture of that file name in the program's data folder (PNG); an invalid bitmap, without a
// message, when the file is missing or unreadable.
wxBitmap LoadProgramBitmap(const std::string& fileName);

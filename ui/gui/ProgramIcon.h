// The program's icon, drawn at run time: a rounded blue square with a white quill-like "Q".
#pragma once

#include <wx/bitmap.h>
#include <wx/iconbndl.h>

wxBitmap MakeProgramBitmap(int size);
wxIcon MakeProgramIcon(int size = 32);
// The icon in the sizes window managers ask for.
wxIconBundle MakeProgramIcons();

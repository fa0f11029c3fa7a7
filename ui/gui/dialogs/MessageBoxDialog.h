// The toolkit's message box for a message box of ShowMessageBox (core/MessageBox.h): the main
// window's, and start-up's before the main window exists.
#pragma once

#include "core/MessageBox.h"

class wxWindow;

// Shows the request's text with the program's title, its buttons and its icon, over `owner` (null:
// no owner), and returns the button pressed (IDOK, IDCANCEL, IDYES, IDNO); closing the box gives the
// answer that changes nothing.
int ShowMessageBoxDialog(wxWindow* owner, const MessageBoxRequest& request);

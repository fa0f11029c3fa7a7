// The window that a message box or dialog opened now belongs to. The box or dialog is made with it
// as its parent, so that the toolkit makes it transient for that window (a window manager keeps it
// above its owner) and, on a display without one, it opens over its owner and leaves it in front:
// the innermost modal dialog that is up (a box asked for while the user is in a dialog is that
// dialog's), else the program's window that holds the focus (the publishing window beside the main
// one), else the main window while it is shown; nullptr when there is none, and the box stands
// alone.
#pragma once

class wxWindow;

wxWindow* DialogOwner();

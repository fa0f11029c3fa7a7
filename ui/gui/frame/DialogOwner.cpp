#include "ui/gui/frame/DialogOwner.h"

#include <wx/dialog.h>
#include <wx/frame.h>

#include "ui/gui/frame/MainFrame.h"

wxWindow* DialogOwner()
{
    // The innermost modal dialog was made last among those up.
    for (auto node = wxTopLevelWindows.GetLast(); node; node = node->GetPrevious()) {
        auto* dialog = dynamic_cast<wxDialog*>(node->GetData());
        if (dialog && dialog->IsModal() && dialog->IsShown() && !dialog->IsBeingDeleted())
            return dialog;
    }
    // A window of the program's own with the focus; the splash and the notification popups (tool
    // windows) own nothing.
    if (wxWindow* focus = wxWindow::FindFocus())
        if (auto* frame = dynamic_cast<wxFrame*>(wxGetTopLevelParent(focus));
            frame && frame->IsShown() && !frame->IsBeingDeleted() && !frame->HasFlag(wxFRAME_TOOL_WINDOW))
            return frame;
    CMainFrame* frame = CMainFrame::Get();
    return frame && frame->IsShown() && !frame->IsBeingDeleted() ? frame : nullptr;
}

#include "ui/gui/frame/DialogOwner.h"

#include <wx/dialog.h>

#include "ui/gui/frame/MainFrame.h"

wxWindow* DialogOwner()
{
    // The innermost modal dialog was made last among those up.
    for (auto node = wxTopLevelWindows.GetLast(); node; node = node->GetPrevious()) {
        auto* dialog = dynamic_cast<wxDialog*>(node->GetData());
        if (dialog && dialog->IsModal() && dialog->IsShown() && !dialog->IsBeingDeleted())
            return dialog;
    }
    CMainFrame* frame = CMainFrame::Get();
    return frame && frame->IsShown() && !frame->IsBeingDeleted() ? frame : nullptr;
}

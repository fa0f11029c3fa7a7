#include "ui/gui/dialogs/ModalLoops.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>

namespace {

struct SLoop {
    wxDialog* dialog = nullptr;       // a modal dialog's loop
    const void* wait = nullptr;       // else a wait's, with its cancel
    std::function<void()> cancel;
};

class CLoopStack : public wxModalDialogHook {
public:
    std::vector<SLoop> loops; // the innermost last
    std::function<void()> onEnded;
    bool watching = false;

    void Push(SLoop loop) { loops.push_back(std::move(loop)); }
    void Pop(wxDialog* dialog, const void* wait)
    {
        auto it = std::find_if(loops.rbegin(), loops.rend(),
                               [&](const SLoop& loop) { return loop.dialog == dialog && loop.wait == wait; });
        if (it != loops.rend())
            loops.erase(std::next(it).base());
        if (!onEnded)
            return;
        auto call = std::move(onEnded);
        onEnded = nullptr;
        call();
    }

protected:
    int Enter(wxDialog* dialog) override
    {
        Push({dialog, nullptr, {}});
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override { Pop(dialog, nullptr); }
};

CLoopStack& Loops()
{
    static CLoopStack stack;
    return stack;
}

} // namespace

void CModalLoops::Watch()
{
    CLoopStack& stack = Loops();
    std::erase_if(stack.loops, [](const SLoop& loop) { return loop.dialog != nullptr; });
    if (!stack.watching)
        stack.Register();
    stack.watching = true;
}

void CModalLoops::Unwatch()
{
    CLoopStack& stack = Loops();
    if (stack.watching)
        stack.Unregister();
    stack.watching = false;
    stack.onEnded = nullptr;
}

int CModalLoops::Depth() { return static_cast<int>(Loops().loops.size()); }

void CModalLoops::CancelInnermost()
{
    CLoopStack& stack = Loops();
    if (stack.loops.empty())
        return;
    const SLoop& loop = stack.loops.back();
    if (loop.cancel) {
        loop.cancel();
    } else if (loop.dialog->IsModal()) {
        loop.dialog->EndModal(wxID_CANCEL);
    } else if (auto* widget = static_cast<GtkWidget*>(loop.dialog->GetHandle()); widget && GTK_IS_DIALOG(widget)) {
        gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
    }
}

void CModalLoops::WhenOneEnds(std::function<void()> then) { Loops().onEnded = std::move(then); }

CModalLoops::CWait::CWait(std::function<void()> cancel) { Loops().Push({nullptr, this, std::move(cancel)}); }

CModalLoops::CWait::~CWait() { Loops().Pop(nullptr, this); }

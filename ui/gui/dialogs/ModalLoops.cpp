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

bool CModalLoops::CloseMenus()
{
    // Each open menu has a toplevel window of its own holding it. A submenu closes with its menu,
    // and a menu of the menu bar with the bar, so the shell that opened it is cancelled.
    std::vector<GtkWidget*> open;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* it = toplevels; it; it = it->next) {
        GtkWidget* child = GTK_IS_BIN(it->data) ? gtk_bin_get_child(GTK_BIN(it->data)) : nullptr;
        if (child && GTK_IS_MENU(child) && gtk_widget_get_visible(child)) {
            g_object_ref(child);
            open.push_back(child);
        }
    }
    g_list_free(toplevels);
    for (GtkWidget* menu : open) {
        if (gtk_widget_get_visible(menu)) {
            GtkWidget* root = menu;
            while (GtkWidget* parent = gtk_menu_shell_get_parent_shell(GTK_MENU_SHELL(root)))
                root = parent;
            gtk_menu_shell_cancel(GTK_MENU_SHELL(root));
            // A menu whose shell was not active (its grab failed) is hidden all the same.
            if (gtk_widget_get_visible(menu))
                gtk_menu_popdown(GTK_MENU(menu));
        }
        g_object_unref(menu);
    }
    return !open.empty();
}

bool CModalLoops::InNestedLoop()
{
    // The main loop's own steps dispatch at depth 1 (0 outside any step: a test's code).
    return g_main_depth() > 1;
}

void CModalLoops::OnLaterStep(std::function<void()> then, unsigned delayMs)
{
    // A source added now is dispatched by a later step, never by the one that runs. A few
    // milliseconds apart, so that waiting on a loop that ends late costs no processor.
    auto* call = new std::function<void()>(std::move(then));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT_IDLE, delayMs,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        call, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

CModalLoops::CWait::CWait(std::function<void()> cancel) { Loops().Push({nullptr, this, std::move(cancel)}); }

CModalLoops::CWait::~CWait() { Loops().Pop(nullptr, this); }

// The user before the program's real message boxes, in window tests: each box the program shows is
// read (its text recorded) and answered with the simulated mouse on one of its buttons, once the box
// is on the screen. Registered for its lifetime.
#pragma once

#include <gtk/gtk.h>

#include <mutex>
#include <string>
#include <vector>

#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/uiaction.h>

namespace quillet::test {

class MessageBoxClicker : public wxModalDialogHook {
public:
    // `response`: the GTK response of the button to click (GTK_RESPONSE_OK for OK).
    explicit MessageBoxClicker(int response = GTK_RESPONSE_OK) : m_response(response) { Register(); }
    ~MessageBoxClicker() override
    {
        Unregister();
        if (m_source)
            g_source_remove(m_source);
    }
    MessageBoxClicker(const MessageBoxClicker&) = delete;
    MessageBoxClicker& operator=(const MessageBoxClicker&) = delete;

    // True while a box is up.
    bool BoxShown() const { return m_box != nullptr; }
    std::vector<std::string> Texts() const
    {
        std::lock_guard lk(m_lock);
        return m_texts;
    }

protected:
    int Enter(wxDialog* dialog) override
    {
        auto* box = dynamic_cast<wxMessageDialogBase*>(dialog);
        if (!box)
            return wxID_NONE;
        {
            std::lock_guard lk(m_lock);
            m_texts.push_back(box->GetMessage().utf8_string());
        }
        m_box = dialog;
        m_step = 0;
        if (!m_source)
            m_source = g_timeout_add(100, &MessageBoxClicker::Tick, this);
        return wxID_NONE; // the box runs as usual; the click answers it
    }
    void Exit(wxDialog* dialog) override
    {
        if (dialog == m_box)
            m_box = nullptr;
    }

private:
    // Moves the pointer over the button once the box is mapped, then clicks (again a while later
    // should the first click land before the box took input).
    static gboolean Tick(gpointer data)
    {
        auto* self = static_cast<MessageBoxClicker*>(data);
        if (!self->m_box) {
            self->m_source = 0;
            return G_SOURCE_REMOVE;
        }
        GtkWidget* native = self->m_box->GetHandle();
        GtkWidget* button = native && GTK_IS_DIALOG(native)
                                ? gtk_dialog_get_widget_for_response(GTK_DIALOG(native), self->m_response)
                                : nullptr;
        if (!button || !gtk_widget_get_mapped(button))
            return G_SOURCE_CONTINUE;
        GtkAllocation area;
        gtk_widget_get_allocation(button, &area);
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(button), &x, &y);
        wxUIActionSimulator input;
        if (self->m_step % 5 == 0)
            input.MouseMove(x + area.x + area.width / 2, y + area.y + area.height / 2);
        else if (self->m_step % 5 == 2)
            input.MouseClick();
        ++self->m_step;
        return G_SOURCE_CONTINUE;
    }

    int m_response;
    wxDialog* m_box = nullptr;
    int m_step = 0;
    guint m_source = 0;
    mutable std::mutex m_lock;
    std::vector<std::string> m_texts;
};

} // namespace quillet::test

// The user before the program's real message boxes, in window tests: each box the program shows is
// read (its text and the window it is transient for recorded) and answered with the simulated mouse
// on one of its buttons, once the box is on the screen. A box that the click does not reach (another
// window lies over it) is closed after a while without an answer, and recorded as such. With
// QUILLET_SCREENSHOT_DIR set and a picture name given, the screen is saved there as that PNG while
// the first box (or the box numbered `pictured`, from 1) is up. Registered for its lifetime.
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/uiaction.h>

#include "support/TestEnvironment.h"

namespace quillet::test {

class MessageBoxClicker : public wxModalDialogHook {
public:
    // `response`: the GTK response of the button to click (GTK_RESPONSE_OK for OK).
    explicit MessageBoxClicker(int response = GTK_RESPONSE_OK, std::string picture = {})
        : MessageBoxClicker(std::vector<int>{response}, std::move(picture))
    {
    }
    // The boxes answered in turn: the first with the first response, and so on; the boxes after the
    // last response with that one.
    MessageBoxClicker(std::vector<int> responses, std::string picture, size_t pictured = 1)
        : m_responses(std::move(responses)), m_picture(std::move(picture)), m_pictured(pictured)
    {
        Register();
    }
    ~MessageBoxClicker() override
    {
        Unregister();
        if (m_source)
            g_source_remove(m_source);
    }
    MessageBoxClicker(const MessageBoxClicker&) = delete;
    MessageBoxClicker& operator=(const MessageBoxClicker&) = delete;

    struct Box {
        std::string text;
        GtkWindow* owner = nullptr; // the window the box is transient for, once it was mapped
        bool clicked = false;       // answered by the click on its button
    };

    // True while a box is up.
    bool BoxShown() const { return m_box != nullptr; }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const Box& box : Boxes())
            texts.push_back(box.text);
        return texts;
    }
    std::vector<Box> Boxes() const
    {
        std::lock_guard lk(m_lock);
        return m_boxes;
    }

protected:
    int Enter(wxDialog* dialog) override
    {
        auto* box = dynamic_cast<wxMessageDialogBase*>(dialog);
        if (!box)
            return wxID_NONE;
        {
            std::lock_guard lk(m_lock);
            m_boxes.push_back({box->GetMessage().utf8_string()});
        }
        m_box = dialog;
        m_step = 0;
        m_giveUpAt = g_get_monotonic_time() + ScaledMs(20000) * G_GINT64_CONSTANT(1000);
        if (!m_source)
            m_source = g_timeout_add(100, &MessageBoxClicker::Tick, this);
        return wxID_NONE; // the box runs as usual; the click answers it
    }
    void Exit(wxDialog* dialog) override
    {
        if (dialog != m_box)
            return;
        m_box = nullptr;
        std::lock_guard lk(m_lock);
        m_boxes.back().clicked = !m_gaveUp;
        m_gaveUp = false;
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
        if (!native || !GTK_IS_DIALOG(native))
            return G_SOURCE_CONTINUE;
        if (g_get_monotonic_time() > self->m_giveUpAt) {
            self->m_gaveUp = true;
            gtk_dialog_response(GTK_DIALOG(native), GTK_RESPONSE_DELETE_EVENT);
            return G_SOURCE_CONTINUE;
        }
        const size_t number = self->Boxes().size();
        const int response = self->m_responses[std::min(number, self->m_responses.size()) - 1];
        GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(native), response);
        if (!button || !gtk_widget_get_mapped(button))
            return G_SOURCE_CONTINUE;
        if (self->m_step == 0) {
            std::lock_guard lk(self->m_lock);
            self->m_boxes.back().owner = gtk_window_get_transient_for(GTK_WINDOW(native));
        }
        GtkAllocation area;
        gtk_widget_get_allocation(button, &area);
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(button), &x, &y);
        wxUIActionSimulator input;
        if (self->m_step % 5 == 0)
            input.MouseMove(x + area.x + area.width / 2, y + area.y + area.height / 2);
        else if (self->m_step % 5 == 2) {
            if (self->m_step == 2 && number == self->m_pictured)
                self->SavePicture(); // drawn by now, before the click takes it away
            input.MouseClick();
        }
        ++self->m_step;
        return G_SOURCE_CONTINUE;
    }

    void SavePicture() const
    {
        const char* dir = std::getenv("QUILLET_SCREENSHOT_DIR");
        if (!dir || m_picture.empty())
            return;
        const std::string command = "import -window root '" + std::string(dir) + "/" + m_picture + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            ADD_FAILURE() << "no picture: " << command;
    }

    std::vector<int> m_responses;
    std::string m_picture;
    size_t m_pictured = 1;
    wxDialog* m_box = nullptr;
    int m_step = 0;
    gint64 m_giveUpAt = 0;
    bool m_gaveUp = false;
    guint m_source = 0;
    mutable std::mutex m_lock;
    std::vector<Box> m_boxes;
};

} // namespace quillet::test

// HTML controls destroyed at any moment of their start-up: right after they were made, while their
// web process is still starting, with several starting at once, with the windows that hold them, and
// when the web process connects back to the program only after its view is gone. A fault here
// corrupts the heap and kills the process.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include <gio/gio.h>

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/webview.h>

#include "HtmlTestSupport.h"

using namespace quillet::test;

namespace {

// Holds the web processes' connections to the program in their handshake (on the server's worker
// thread) while closed, and watches the connections handed over to the program.
class ConnectionGate {
public:
    ConnectionGate()
    {
        // Signals exist once their class is made.
        m_classes[0] = g_type_class_ref(G_TYPE_DBUS_AUTH_OBSERVER);
        m_classes[1] = g_type_class_ref(G_TYPE_DBUS_SERVER);
        m_authorizeSignal = g_signal_lookup("authorize-authenticated-peer", G_TYPE_DBUS_AUTH_OBSERVER);
        m_authorizeHook = g_signal_add_emission_hook(m_authorizeSignal, 0, &ConnectionGate::OnAuthorize, this, nullptr);
        m_newConnectionSignal = g_signal_lookup("new-connection", G_TYPE_DBUS_SERVER);
        m_newConnectionHook =
            g_signal_add_emission_hook(m_newConnectionSignal, 0, &ConnectionGate::OnNewConnection, this, nullptr);
    }
    ~ConnectionGate()
    {
        Open();
        PumpUntil([&] { return Held() == 0; });
        g_signal_remove_emission_hook(m_authorizeSignal, m_authorizeHook);
        g_signal_remove_emission_hook(m_newConnectionSignal, m_newConnectionHook);
        for (GWeakRef& ref : m_connections)
            g_weak_ref_clear(&ref);
        for (gpointer klass : m_classes)
            g_type_class_unref(klass);
    }
    void Close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void Open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    // Connections waiting in their handshake.
    int Held()
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    size_t HandedOver() const { return m_connections.size(); }
    // Every connection handed over is gone or closed.
    bool AllDropped()
    {
        for (GWeakRef& ref : m_connections) {
            if (GObject* connection = static_cast<GObject*>(g_weak_ref_get(&ref))) {
                bool closed = g_dbus_connection_is_closed(G_DBUS_CONNECTION(connection));
                g_object_unref(connection);
                if (!closed)
                    return false;
            }
        }
        return true;
    }

private:
    static gboolean OnAuthorize(GSignalInvocationHint*, guint, const GValue*, gpointer data)
    {
        auto* gate = static_cast<ConnectionGate*>(data);
        std::unique_lock lock(gate->m_mutex);
        ++gate->m_held;
        gate->m_changed.wait_for(lock, Scaled(std::chrono::seconds(30)), [gate] { return gate->m_open; });
        --gate->m_held;
        return TRUE;
    }
    static gboolean OnNewConnection(GSignalInvocationHint*, guint, const GValue* values, gpointer data)
    {
        auto* gate = static_cast<ConnectionGate*>(data);
        gate->m_connections.emplace_back();
        g_weak_ref_init(&gate->m_connections.back(), g_value_get_object(&values[1]));
        return TRUE;
    }

    gpointer m_classes[2] = {};
    guint m_authorizeSignal = 0;
    gulong m_authorizeHook = 0;
    guint m_newConnectionSignal = 0;
    gulong m_newConnectionHook = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;
    int m_held = 0;
    std::deque<GWeakRef> m_connections; // main thread only
};

const char kPage[] = "<html><body><p>short-lived page</p></body></html>";

class HtmlCtrlLifetimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_frame = new wxFrame(nullptr, wxID_ANY, "lifetime", wxDefaultPosition, wxSize(480, 360));
        m_frame->SetSizer(new wxBoxSizer(wxVERTICAL));
        m_frame->Show();
    }
    void TearDown() override
    {
        m_frame->Destroy();
        PumpFor(200);
    }
    CHtmlCtrl* Make(wxWindow* parent)
    {
        auto* ctrl = new CHtmlCtrl;
        EXPECT_TRUE(ctrl->Create(parent, wxID_ANY));
        if (parent->GetSizer()) {
            parent->GetSizer()->Add(ctrl, 1, wxEXPAND);
            parent->Layout();
        }
        ctrl->LoadHTML(kPage);
        return ctrl;
    }
    // A control that has fully started still shows its page after the others went.
    void ExpectWorkingControl()
    {
        CHtmlCtrl* ctrl = Make(m_frame);
        EXPECT_TRUE(WaitForPage(ctrl, "short-lived page")) << "a new control shows its page";
        ctrl->Destroy();
    }

    wxFrame* m_frame = nullptr;
};

} // namespace

TEST_F(HtmlCtrlLifetimeTest, ControlsDestroyedAtAnyMomentOfTheirStartLeaveTheProgramRunning)
{
    // The web process of a new view connects back some 100 ms after the view was made. One view
    // alone, and several starting together.
    for (int views : {1, 3}) {
        for (int delayMs : {0, 10, 50, 80, 100, 120, 150, 200, 300}) {
            SCOPED_TRACE(testing::Message() << views << " destroyed after " << delayMs << " ms");
            std::vector<CHtmlCtrl*> ctrls;
            for (int i = 0; i < views; ++i)
                ctrls.push_back(Make(m_frame));
            PumpFor(delayMs);
            for (CHtmlCtrl* ctrl : ctrls)
                ctrl->Destroy();
        }
    }
    PumpFor(1000);
    ExpectWorkingControl();
}

TEST_F(HtmlCtrlLifetimeTest, ConnectionOfAWebProcessArrivingAfterItsViewWentIsDropped)
{
    // Each round holds the web processes' connections in their handshake until the views are
    // destroyed, then lets them through: they reach the program only after their views are gone.
    ConnectionGate gate;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        gate.Close();
        std::vector<CHtmlCtrl*> ctrls;
        for (int i = 0; i < 2; ++i)
            ctrls.push_back(Make(m_frame));
        ASSERT_TRUE(PumpUntil([&] { return gate.Held() > 0; })) << "a web process connects back";
        for (CHtmlCtrl* ctrl : ctrls)
            ctrl->Destroy();
        gate.Open();
        EXPECT_TRUE(PumpUntil([&] { return gate.Held() == 0 && gate.HandedOver() > 0; }))
            << "the held connections go through";
        PumpFor(200);
    }
    EXPECT_GT(gate.HandedOver(), 0u);
    EXPECT_TRUE(PumpUntil([&] { return gate.AllDropped(); })) << "no connection is kept for a view that is gone";
    ExpectWorkingControl();
}

TEST_F(HtmlCtrlLifetimeTest, WindowsHoldingStartingControlsAreDestroyedWithThem)
{
    for (int delayMs : {0, 20, 90, 140}) {
        SCOPED_TRACE(testing::Message() << "closed after " << delayMs << " ms");
        // A dialog with a page, and a frame with two, closed like the user closes them.
        auto* dialog = new wxDialog(m_frame, wxID_ANY, "page", wxDefaultPosition, wxSize(320, 240));
        dialog->SetSizer(new wxBoxSizer(wxVERTICAL));
        Make(dialog);
        dialog->Show();
        auto* frame = new wxFrame(nullptr, wxID_ANY, "pages", wxDefaultPosition, wxSize(320, 240));
        frame->SetSizer(new wxBoxSizer(wxVERTICAL));
        Make(frame);
        Make(frame);
        frame->Show();
        PumpFor(delayMs);
        dialog->Destroy();
        frame->Destroy();
    }
    PumpFor(1000);
    ExpectWorkingControl();
}

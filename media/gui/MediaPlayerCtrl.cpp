#include "media/gui/MediaPlayerCtrl.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <wx/dcclient.h>
#include <wx/nativewin.h>
#include <wx/sizer.h>

#include "core/ErrorReport.h"
#include "core/MessageBox.h"
#include "media/gui/MediaToolBar.h"

namespace {

// The window a back end draws its picture into: black while nothing is drawn, and handing every
// uncovering and resize to the back end so that it redraws the picture.
class CVideoWindow : public wxWindow {
public:
    CVideoWindow(wxWindow* parent, wxWindowID id, CMediaCtrl* backEnd)
        : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxCLIP_SIBLINGS), m_backEnd(backEnd)
    {
        SetBackgroundColour(*wxBLACK);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxPaintDC dc(this);
            if (m_backEnd->GetState() == MS_STOPPED || m_backEnd->GetState() == MS_NONE) {
                dc.SetBackground(*wxBLACK_BRUSH);
                dc.Clear();
            }
            m_backEnd->RedrawVideo();
        });
        Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
            event.Skip();
            m_backEnd->RedrawVideo();
        });
    }

    // The picture is drawn by the back end straight into the native window, which learns its size
    // only when asked: tell it when that window's real size changed (GTK gives a window its size
    // some time after it was mapped, a tab brought forward or the pane resized).
    void CheckNativeSize()
    {
        GdkWindow* window = GTKGetDrawingWindow();
        if (!window)
            return;
        const wxSize size(gdk_window_get_width(window), gdk_window_get_height(window));
        if (size == m_nativeSize)
            return;
        m_nativeSize = size;
        m_backEnd->RedrawVideo();
    }

    // The X11 id of the window's own native window (made native here); 0 where there is none.
    uintptr_t NativeHandle()
    {
#ifdef GDK_WINDOWING_X11
        GtkWidget* widget = GetHandle();
        if (!widget)
            return 0;
        gtk_widget_realize(widget);
        GdkWindow* window = GTKGetDrawingWindow();
        if (!window)
            window = gtk_widget_get_window(widget);
        if (!window || !GDK_IS_X11_WINDOW(window) || !gdk_window_ensure_native(window))
            return 0;
        return static_cast<uintptr_t>(gdk_x11_window_get_xid(window));
#else
        return 0;
#endif
    }

private:
    CMediaCtrl* m_backEnd;
    wxSize m_nativeSize;
};

// Child ids of the back ends' windows, by name.
int BackEndWindowId(const std::string& name)
{
    if (name == MEDIA_BACKEND_QUICKTIME)
        return 2024;
    if (name == MEDIA_BACKEND_FLASH)
        return 2025;
    if (name == MEDIA_BACKEND_REALPLAYER)
        return 2026;
    return 2023;
}

} // namespace

CMediaPlayerCtrl::CMediaPlayerCtrl() : m_player(std::make_unique<CMediaPlayer>(*this)) {}

CMediaPlayerCtrl::~CMediaPlayerCtrl()
{
    // The back ends go before their windows.
    m_player.reset();
}

bool CMediaPlayerCtrl::Create(wxWindow* parent, wxWindowID id)
{
    if (!wxWindow::Create(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxCLIP_CHILDREN)) {
        ReportError("CMediaPlayerCtrl::OnCreate", "Fatal error.", 4);
        return false;
    }
    SetBackgroundColour(*wxBLACK);
    m_toolBar = new CMediaToolBar;
    if (!m_toolBar->Create(this, 1)) {
        ReportError("CMediaPlayerCtrl::OnCreate", "Unable to create playlist toolbar.", 4);
        return false;
    }
    m_toolBar->onPlayerCommand = [this](int command) {
        if (command == ID_MEDIA_PLAY)
            m_player->PlayPause();
        else if (command == ID_MEDIA_MUTE)
            m_player->OnMuteCommand();
    };
    m_toolBar->onSlider = [this](int sliderId, uint32_t value) { m_player->OnSliderNotify(sliderId, value); };
    if (!m_player->CreateBackEnds())
        return false;
    for (const auto& [name, backEnd] : m_player->GetBackEnds()) {
        auto* window = new CVideoWindow(this, BackEndWindowId(name), backEnd.get());
        // The picture goes into a toolkit widget where the back end has one (drawn with the rest of
        // the window), else straight into the window's native window.
        if (auto* widget = static_cast<GtkWidget*>(backEnd->CreateVideoWidget())) {
            auto* sizer = new wxBoxSizer(wxVERTICAL);
            sizer->Add(new wxNativeWindow(window, wxID_ANY, widget), 1, wxEXPAND);
            window->SetSizer(sizer);
        }
        window->Show(name == MEDIA_BACKEND_WINDOWS_MEDIA);
        m_videoWindows[backEnd.get()] = window;
    }
    Bind(wxEVT_SIZE, &CMediaPlayerCtrl::OnSize, this);
    Layout(GetClientSize());
    return true;
}

void CMediaPlayerCtrl::SetMainCommandHandler(std::function<void(int command)> handler)
{
    m_toolBar->onMainCommand = std::move(handler);
}

wxWindow* CMediaPlayerCtrl::GetVideoWindow(CMediaCtrl* backEnd) const
{
    auto found = m_videoWindows.find(backEnd);
    return found != m_videoWindows.end() ? found->second : nullptr;
}

void CMediaPlayerCtrl::OnSize(wxSizeEvent& event)
{
    Layout(event.GetSize());
    event.Skip();
}

void CMediaPlayerCtrl::Layout(const wxSize& size)
{
    if (m_toolBar)
        m_toolBar->SetSize(0, size.y - MEDIA_TOOLBAR_HEIGHT, size.x, MEDIA_TOOLBAR_HEIGHT);
    const int videoHeight = std::max(0, size.y - MEDIA_TOOLBAR_HEIGHT);
    for (const auto& [backEnd, window] : m_videoWindows)
        window->SetSize(0, 0, size.x, videoHeight);
}

void CMediaPlayerCtrl::SetToolBarState(int state)
{
    m_toolBar->SetState(state);
}

void CMediaPlayerCtrl::SetToolBarDuration(int64_t duration)
{
    m_toolBar->SetDuration(duration);
}

void CMediaPlayerCtrl::SetToolBarTime(int64_t position)
{
    m_toolBar->SetTime(position);
    if (CMediaCtrl* current = m_player->GetCurrent())
        if (auto* window = static_cast<CVideoWindow*>(GetVideoWindow(current)); window && window->IsShownOnScreen())
            window->CheckNativeSize();
}

void CMediaPlayerCtrl::SetToolBarVolume(int volume)
{
    m_toolBar->SetVolume(volume);
}

void CMediaPlayerCtrl::SetToolBarItem(CLibraryItem* item)
{
    m_toolBar->SetItem(item);
}

void CMediaPlayerCtrl::ShowBackEnd(CMediaCtrl* backEnd, bool show)
{
    auto* window = static_cast<CVideoWindow*>(GetVideoWindow(backEnd));
    if (!window)
        return;
    window->Show(show);
    if (show && window->GetChildren().empty()) {
        backEnd->SetWindowHandle(window->NativeHandle());
        window->Refresh();
    }
}

void CMediaPlayerCtrl::ShowItemFacts(CLibraryItem* item)
{
    if (m_itemFacts)
        m_itemFacts(item);
}

void CMediaPlayerCtrl::ShowError(const std::string& text)
{
    ShowMessageBox(text, MB_OK | MB_ICONERROR);
}

/*
 * Shows a small borderless window in the bottom right corner of the owner's display, painted by a
 * replaceable theme from a list of items. The control owns the items, the settings and the state;
 * the inner window draws the items and turns mouse input into hovering, clicks or dragging. One
 * timer drives the states in turn: Expanding, Shown, Collapsing, Closed, with the animated ones
 * skipped when animation is off. The window holds a bare pointer to the item under the mouse, so
 * items must be removed through RemoveAllItems, which makes it forget that pointer.
 */
#include "ui/gui/controls/PopupControl.h"

#include <algorithm>
#include <wx/control.h>
#include <wx/dcbuffer.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/time.h>
#include <wx/tokenzr.h>

#include "ui/gui/controls/Gripper.h"

wxDEFINE_EVENT(EVT_QLT_POPUP_ITEM_CLICK, wxCommandEvent);

namespace {
// Only the pace of the redraws: progress is worked out from elapsed time, so late ticks make the
// movement coarser but not longer. An animation of 400 ms gets about 26 steps.
constexpr int ANIMATION_STEP_MS = 15;
} // namespace

// ---------------------------------------------------------------------------------------------
// Items

CPopupItem::CPopupItem(const wxRect& rect, const std::string& caption, const wxColour& background,
                       const wxColour& border)
    : m_rect(rect), m_caption(caption), m_background(background), m_border(border)
{
}

CPopupItem::~CPopupItem() = default;

// ---------------------------------------------------------------------------------------------
// Themes

CPopupTheme::~CPopupTheme() = default;

void CPopupTheme::DrawBackground(wxDC& dc, const wxRect& rect)
{
    dc.GradientFillLinear(rect, wxColour(0xF4, 0xF8, 0xFE), wxColour(0xC6, 0xDA, 0xF5), wxSOUTH);
    dc.SetPen(wxPen(wxColour(0x3B, 0x6F, 0xC0)));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(rect);
}

// Paints from back to front: background, border, icon, text. A colour or icon that is not Ok means
// the item has none, and that layer is skipped. Icon and text both start at the item's top left
// corner.
void CPopupTheme::DrawItem(wxDC& dc, const CPopupItem& item, bool hot)
{
    const wxRect& rect = item.GetRect();
    if (item.GetBackgroundColour().IsOk()) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(item.GetBackgroundColour()));
        dc.DrawRectangle(rect);
    }
    if (item.GetBorderColour().IsOk()) {
        dc.SetPen(wxPen(item.GetBorderColour()));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(rect);
    }
    if (item.GetIcon().IsOk())
        dc.DrawBitmap(item.GetIcon(), rect.GetTopLeft(), true);
    if (item.GetCaption().empty()) {
        // A button drawn as its picture alone shows a frame under the mouse.
        if (item.IsHyperLink() && hot) {
            dc.SetPen(wxPen(wxColour(0x80, 0x80, 0x80)));
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            dc.DrawRectangle(wxRect(rect).Inflate(1));
        }
        return;
    }
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (item.IsBold())
        font.MakeBold();
    if (item.IsHyperLink() && hot)
        font.MakeUnderlined();
    // Set before any measuring, because GetTextExtent and Ellipsize below work with the font of
    // the dc, and bold text is wider.
    dc.SetFont(font);
    dc.SetTextForeground(item.GetTextColour());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    // Cuts off wrapped lines that run past the item's bottom and words wider than the item, which
    // would otherwise paint over neighbouring items.
    wxDCClipper clip(dc, rect);
    const int align = (item.IsCentred() ? wxALIGN_CENTER_HORIZONTAL : wxALIGN_LEFT) | wxALIGN_TOP;
    if (item.IsWordWrap()) {
        // Lines broken at blanks; a word wider than the item is cut at its end.
        wxString lines, line;
        wxStringTokenizer words(wxString::FromUTF8(item.GetCaption()), " \t\r\n", wxTOKEN_STRTOK);
        while (words.HasMoreTokens()) {
            const wxString word = words.GetNextToken();
            const wxString longer = line.empty() ? word : line + " " + word;
            // The test for an empty line lets a word that is too wide stand on a line of its own
            // instead of leaving a blank line before it. With room for five equal characters, "aa
            // bb cc" becomes "aa bb" and "cc".
            if (!line.empty() && dc.GetTextExtent(longer).x > rect.width) {
                lines += line + "\n";
                line = word;
            } else {
                line = longer;
            }
        }
        // The loop stores a line only when the next word overflows it, so the last one is still
        // pending here.
        lines += line;
        dc.DrawLabel(lines, rect, align);
        return;
    }
    const wxString text = wxControl::Ellipsize(wxString::FromUTF8(item.GetCaption()), dc, wxELLIPSIZE_END,
                                               rect.width, wxELLIPSIZE_FLAGS_NONE);
    dc.DrawLabel(text, rect, align);
}

CPopupTheme2005::CPopupTheme2005()
    : m_gradientFrom(0x2F, 0x5A, 0xA8), m_gradientTo(0x7D, 0xA7, 0xE3)
{
}

// Only stores the colours; they show at the next repaint.
void CPopupTheme2005::SetGradient(const wxColour& from, const wxColour& to)
{
    m_gradientFrom = from;
    m_gradientTo = to;
}

void CPopupTheme2005::DrawBackground(wxDC& dc, const wxRect& popup)
{
    // A copy, because it is shrunk by the frame's width further down.
    wxRect rect = popup;
    dc.GradientFillLinear(rect, m_gradientFrom, m_gradientTo, wxEAST);

    // A one-pixel raised frame.
    const wxColour light = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
    const wxColour dark = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    dc.SetPen(wxPen(light));
    // Light on the left and top edges and dark on the right and bottom ones makes the frame look
    // raised.
    dc.DrawLine(rect.GetLeft(), rect.GetBottom(), rect.GetLeft(), rect.GetTop());
    dc.DrawLine(rect.GetLeft(), rect.GetTop(), rect.GetRight(), rect.GetTop());
    dc.SetPen(wxPen(dark));
    dc.DrawLine(rect.GetRight(), rect.GetTop(), rect.GetRight(), rect.GetBottom());
    // DrawLine leaves out its end point, so the line aims one pixel past the left edge to cover
    // the corner.
    dc.DrawLine(rect.GetRight(), rect.GetBottom(), rect.GetLeft() - 1, rect.GetBottom());
    rect.Deflate(1);

    // The white body under the title.
    wxRect body = rect;
    // In a popup of 340 x 180 the frame leaves 338 x 178 at (1, 1). Taking 20 off the top and 4
    // from each side puts the body at (5, 25), 330 x 150.
    body.y += 20;
    body.height -= 20;
    body.Deflate(4);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.SetPen(*wxBLACK_PEN);
    dc.DrawRoundedRectangle(body, 3); // corners 6 pixels across

    // The top band with its gripper.
    const wxRect band(rect.x, rect.y, rect.width, 7);
    dc.GradientFillLinear(band, m_gradientFrom, m_gradientTo, wxSOUTH);
    DrawGripper(dc, rect.x + GripperStart(rect.width), rect.y + 1);
}

// ---------------------------------------------------------------------------------------------
// The popup window

class CPopupControl::CPopupWindow : public wxFrame {
public:
    CPopupWindow(CPopupControl& control, wxWindow* parent, const wxRect& rect)
        : m_control(control)
    {
        // wxFRAME_FLOAT_ON_PARENT is added only with a parent, since wxWidgets requires one for
        // that style.
        Create(parent, wxID_ANY, wxEmptyString, rect.GetPosition(), rect.GetSize(),
               wxBORDER_NONE | wxSTAY_ON_TOP | wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR |
                   (parent ? wxFRAME_FLOAT_ON_PARENT : 0));
        // wxAutoBufferedPaintDC needs this style. It also stops the background being erased before
        // each paint, which would flicker.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &CPopupWindow::OnPaint, this);
        Bind(wxEVT_MOTION, &CPopupWindow::OnMotion, this);
        Bind(wxEVT_LEAVE_WINDOW, &CPopupWindow::OnLeave, this);
        Bind(wxEVT_LEFT_DOWN, &CPopupWindow::OnLeftDown, this);
        Bind(wxEVT_LEFT_UP, &CPopupWindow::OnLeftUp, this);
        // wxWidgets demands a handler for lost capture from a window that captures the mouse;
        // losing it simply ends the drag.
        Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_moving = false; });
    }

    // The control's items were replaced: the one under the mouse is gone.
    void ForgetItems()
    {
        m_hot = nullptr;
        SetCursor(wxNullCursor);
        Refresh(false);
    }

private:
    void OnPaint(wxPaintEvent&)
    {
        wxAutoBufferedPaintDC dc(this);
        m_control.GetTheme().DrawBackground(dc, wxRect(GetClientSize()));
        // Items are painted in the order they were added, so a later one covers an earlier one.
        for (size_t i = 0; i < m_control.GetItemCount(); ++i) {
            const CPopupItem* item = m_control.GetItem(i);
            m_control.GetTheme().DrawItem(dc, *item, item == m_hot);
        }
    }
    // Returns early when nothing changed, so moving the mouse within one item causes no repaints.
    void SetHot(CPopupItem* item)
    {
        if (item == m_hot)
            return;
        m_hot = item;
        SetCursor(item ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
        Refresh(false);
    }
    void OnMotion(wxMouseEvent& event)
    {
        // Keeps the grabbed point under the mouse: grabbed at (10, 5) with the mouse now at screen
        // position (500, 300), the window goes to (490, 295). Hovering is not updated during a
        // drag.
        if (m_moving) {
            Move(ClientToScreen(event.GetPosition()) - m_moveOffset);
            return;
        }
        SetHot(m_control.HitTest(event.GetPosition()));
    }
    void OnLeave(wxMouseEvent&)
    {
        if (!m_moving)
            SetHot(nullptr);
    }
    void OnLeftDown(wxMouseEvent& event)
    {
        // Links come first, so a drag can start only where there is no link.
        if (CPopupItem* item = m_control.HitTest(event.GetPosition())) {
            // The owner's handler runs inside this call and may refill the popup, which frees the
            // item; it must not be used after this.
            m_control.NotifyClick(*item);
            return;
        }
        if (m_control.m_movable) {
            m_moving = true;
            // The window has no border, so a client position also serves as the offset from the
            // window's corner.
            m_moveOffset = event.GetPosition();
            CaptureMouse();
        }
    }
    void OnLeftUp(wxMouseEvent&)
    {
        if (m_moving) {
            m_moving = false;
            // The capture may be gone already, and ReleaseMouse asserts when the window does not
            // hold it.
            if (HasCapture())
                ReleaseMouse();
        }
    }

    CPopupControl& m_control;
    // Points into the control's items without owning one; null when the mouse is over no link.
    CPopupItem* m_hot = nullptr;
    bool m_moving = false;
    wxPoint m_moveOffset;
};

// ---------------------------------------------------------------------------------------------
// The control

CPopupControl::CPopupControl() : m_theme(std::make_unique<CPopupTheme>()), m_timer(this)
{
    Bind(wxEVT_TIMER, &CPopupControl::OnTimer, this);
}

CPopupControl::~CPopupControl()
{
    // The window paints from this object's items: it goes now, not at the next idle time.
    m_timer.Stop();
    if (CPopupWindow* window = Window())
        delete window;
}

CPopupControl::CPopupWindow* CPopupControl::Window() const
{
    // Show is where the window is stored, and it stores a CPopupWindow, so the downcast holds.
    return static_cast<CPopupWindow*>(m_window.get());
}

// Null is ignored: the theme in use, at first the constructor's default, stays, so there is one to
// paint with.
void CPopupControl::SetTheme(std::unique_ptr<CPopupTheme> theme)
{
    if (theme)
        m_theme = std::move(theme);
}

// Takes ownership; the item must not be null. The returned pointer lasts until RemoveAllItems, as
// adding more items moves only the owning pointers. It does not repaint, so items go in before
// Show.
CPopupItem* CPopupControl::AddItem(std::unique_ptr<CPopupItem> item)
{
    item->m_control = this;
    m_items.push_back(std::move(item));
    return m_items.back().get();
}

void CPopupControl::RemoveAllItems()
{
    m_items.clear();
    if (CPopupWindow* window = Window(); window && !window->IsBeingDeleted())
        window->ForgetItems();
}

// Only links can be hit; where two overlap, the one added first is returned.
CPopupItem* CPopupControl::HitTest(const wxPoint& point) const
{
    for (const auto& item : m_items)
        if (item->IsHyperLink() && item->GetRect().Contains(point))
            return item.get();
    return nullptr;
}

void CPopupControl::RedrawControl()
{
    if (wxWindow* window = GetPopupWindow())
        window->Refresh(false);
}

// Gives the window only while the popup is open. The hidden window kept after Close counts as
// none, so callers can use null as the test for a closed popup.
wxWindow* CPopupControl::GetPopupWindow() const
{
    CPopupWindow* window = Window();
    return window && !window->IsBeingDeleted() && m_state != State::Closed ? window : nullptr;
}

// Takes one of three ways: a window with another parent is replaced, an open popup keeps its place
// and starts its time again, and a closed one is placed and opened. The items must already be in
// place.
bool CPopupControl::Show(wxWindow* owner)
{
    wxWindow* parent = owner ? wxGetTopLevelParent(owner) : nullptr;
    CPopupWindow* window = Window();
    if (window && (window->IsBeingDeleted() || window->GetParent() != parent)) {
        window->Destroy();
        // With the pointer null the code below opens a new window, whatever state the old one was
        // in.
        window = nullptr;
    }
    m_owner = owner;
    if (window && m_state != State::Closed) {
        // Open already: it shows the new items where it is, for its whole time again. One popup
        // window at a time, however fast the news come.
        if (m_state == State::Collapsing) {
            // While collapsing, m_animationFrom lies one popup height below the resting place.
            // With a height of 180 and a value of 1040, the window returns to 860.
            if (m_animation == ANIMATION_SLIDE)
                window->Move(m_animationFrom - wxPoint(0, m_size.y));
            else if (m_animation == ANIMATION_FADE && window->CanSetTransparent())
                window->SetTransparent(static_cast<wxByte>(m_transparency));
            m_state = State::Shown;
        }
        // A popup still expanding is left alone, since OnTimer starts its display time once it has
        // arrived. The lower bound of 1 keeps the interval positive; wxTimer reads -1 as a request
        // to reuse the previous interval.
        if (m_state == State::Shown)
            m_timer.StartOnce(std::max(1, m_showDelay));
        window->Refresh(false);
        return true;
    }

    int display = owner ? wxDisplay::GetFromWindow(owner) : wxNOT_FOUND;
    if (display == wxNOT_FOUND)
        display = 0;
    const wxRect area = wxDisplay(static_cast<unsigned>(display)).GetClientArea();
    // GetRight and GetBottom name the last pixel inside, hence the + 1. A client area of 1920 x
    // 1040 at the origin puts a popup of 340 x 180 at (1580, 860).
    m_target = wxRect(area.GetRight() + 1 - m_size.x, area.GetBottom() + 1 - m_size.y, m_size.x, m_size.y);

    const bool animate = m_animateDelay > 0 && m_animation != ANIMATION_NONE;
    m_animationFrom = m_target.GetPosition();
    if (animate && m_animation == ANIMATION_SLIDE)
        m_animationFrom.y += m_size.y; // rises out of the bottom edge
    // The window is made once and kept, hidden while the popup is closed.
    if (window) {
        window->SetSize(wxRect(m_animationFrom, m_size));
        window->Refresh(false);
    } else {
        window = new CPopupWindow(*this, parent, wxRect(m_animationFrom, m_size));
        m_window = window;
    }
    // The opacity is set before the window is shown, so a fading popup does not flash up fully
    // visible first.
    const bool translucent = window->CanSetTransparent();
    if (translucent)
        window->SetTransparent(static_cast<wxByte>(animate && m_animation == ANIMATION_FADE ? 0 : m_transparency));
    // Leaves the keyboard focus in the window the user is working in.
    window->ShowWithoutActivating();

    if (animate) {
        m_state = State::Expanding;
        m_animationStart = wxGetLocalTimeMillis().GetValue();
        m_timer.Start(ANIMATION_STEP_MS);
    } else {
        m_state = State::Shown;
        m_timer.StartOnce(std::max(1, m_showDelay));
    }
    return true;
}

// Hides the window but keeps it and the items, so the next Show can use it again. The state
// changes even when the window is already gone.
void CPopupControl::Close()
{
    m_timer.Stop();
    m_state = State::Closed;
    if (CPopupWindow* window = Window(); window && !window->IsBeingDeleted())
        window->Hide();
}

// Calls the owner's handler directly, before returning. The item pointer in the event is valid
// only until the items are removed, so a handler should take what it needs from it first. Without
// an owner the click does nothing.
void CPopupControl::NotifyClick(CPopupItem& item)
{
    wxWindow* owner = m_owner;
    if (!owner)
        return;
    wxCommandEvent event(EVT_QLT_POPUP_ITEM_CLICK, item.GetID());
    event.SetClientData(&item);
    event.SetEventObject(GetPopupWindow());
    owner->GetEventHandler()->ProcessEvent(event);
}

// Moves (slide) or fades (fade) the window between where it comes from and the target; progress 0
// is the start of the way in, 1 fully shown.
void CPopupControl::Animate(double progress)
{
    wxWindow* window = GetPopupWindow();
    if (!window)
        return;
    // A late tick overshoots: 410 ms of 400 gives 1.025 on the way in and -0.025 on the way out.
    progress = std::clamp(progress, 0.0, 1.0);
    if (m_animation == ANIMATION_SLIDE) {
        const wxPoint hidden = m_animationFrom;
        // On the way out the shown place is derived from m_animationFrom rather than m_target, as
        // the user may have dragged the window. Between 1040 hidden and 860 shown, progress 0.5
        // gives 950.
        const wxPoint shown = m_state == State::Collapsing ? hidden - wxPoint(0, m_size.y) : m_target.GetPosition();
        window->Move(hidden.x + static_cast<int>((shown.x - hidden.x) * progress),
                     hidden.y + static_cast<int>((shown.y - hidden.y) * progress));
    } else if (m_animation == ANIMATION_FADE && window->CanSetTransparent()) {
        window->SetTransparent(static_cast<wxByte>(m_transparency * progress));
    }
}

void CPopupControl::StartCollapsing()
{
    wxWindow* window = GetPopupWindow();
    // Without animation there is nothing to play, so the popup closes at once.
    if (!window || m_animateDelay <= 0 || m_animation == ANIMATION_NONE) {
        Close();
        return;
    }
    m_state = State::Collapsing;
    // Slides down out of wherever the user left it.
    m_animationFrom = window->GetPosition() + wxPoint(0, m_size.y);
    m_animationStart = wxGetLocalTimeMillis().GetValue();
    m_timer.Start(ANIMATION_STEP_MS);
}

void CPopupControl::OnTimer(wxTimerEvent&)
{
    // The window can go away while the timer runs; closing here stops the ticks and resets the
    // state.
    if (!GetPopupWindow()) {
        Close();
        return;
    }
    const double elapsed = static_cast<double>(wxGetLocalTimeMillis().GetValue() - m_animationStart);
    switch (m_state) {
    case State::Expanding:
        // Dividing is sound because both animated states are entered only with a delay above 0.
        Animate(elapsed / m_animateDelay);
        if (elapsed >= m_animateDelay) {
            m_state = State::Shown;
            // Replaces the repeating animation timer with a single shot for the display time.
            m_timer.StartOnce(std::max(1, m_showDelay));
        }
        break;
    // The single shot has fired, so the display time is over.
    case State::Shown:
        StartCollapsing();
        break;
    case State::Collapsing:
        // Runs the same movement backwards, from 1 down to 0.
        Animate(1.0 - elapsed / m_animateDelay);
        if (elapsed >= m_animateDelay)
            Close();
        break;
    case State::Closed:
        m_timer.Stop();
        break;
    }
}

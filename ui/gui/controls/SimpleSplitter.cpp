/*
 * Divides a window into panes with draggable bars: the layout object holds the bar positions, and
 * this code turns them into pane rectangles, painting and mouse handling. Create must follow the
 * constructor, because it makes the tracker and binds the handlers. A change of size or weights
 * recalculates the positions first and then moves the panes to them. During a drag only the
 * tracker moves; the layout takes the new position at the release, so a lost capture leaves the
 * panes unchanged.
 */
#include "ui/gui/controls/SimpleSplitter.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include "ui/gui/controls/Gripper.h"

CSimpleSplitter::CSimpleSplitter(int paneCount, int orientation, int minimumSize, int barWidth)
    : m_layout(paneCount, minimumSize, barWidth), m_orientation(orientation),
      m_panes(m_layout.GetPaneCount())
{
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    m_barTop = face.ChangeLightness(115);
    m_barBottom = face.ChangeLightness(88);
}

CSimpleSplitter::~CSimpleSplitter() = default;

bool CSimpleSplitter::Create(wxWindow* parent, wxWindowID id)
{
    if (!wxWindow::Create(parent, id, wxPoint(0, 0), parent->GetClientSize(),
                          wxBORDER_NONE | wxCLIP_CHILDREN | wxFULL_REPAINT_ON_RESIZE))
        return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetCursor(wxCursor(IsSideBySide() ? wxCURSOR_SIZEWE : wxCURSOR_SIZENS));
    m_tracker = new wxWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    m_tracker->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    m_tracker->Hide();

    Bind(wxEVT_SIZE, &CSimpleSplitter::OnSize, this);
    Bind(wxEVT_PAINT, &CSimpleSplitter::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CSimpleSplitter::OnLeftDown, this);
    Bind(wxEVT_MOTION, &CSimpleSplitter::OnMotion, this);
    Bind(wxEVT_LEFT_UP, &CSimpleSplitter::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CSimpleSplitter::OnCaptureLost, this);
    RecalcLayout();
    return true;
}

int CSimpleSplitter::ClientLength() const
{
    const wxSize size = GetClientSize();
    // An empty client area in either direction counts as length 0, so 300 by 0 gives 0 even when
    // side by side.
    if (size.x <= 0 || size.y <= 0)
        return 0;
    return IsSideBySide() ? size.x : size.y;
}

void CSimpleSplitter::SetPaneSizes(const std::vector<int>& weights)
{
    m_layout.SetPaneSizes(weights);
    RecalcLayout();
    ResizePanes();
}

wxRect CSimpleSplitter::GetPaneRect(int index) const
{
    const wxSize client = GetClientSize();
    const int start = m_layout.PaneStart(index);
    const int length = std::max(0, m_layout.PaneEnd(index) - start);
    return IsSideBySide() ? wxRect(start, 0, length, client.y) : wxRect(0, start, client.x, length);
}

void CSimpleSplitter::SetPane(int index, wxWindow* window)
{
    if (index < 0 || index >= m_layout.GetPaneCount())
        return;
    // The slot is a weak reference: null empties it, and it turns null by itself when the window
    // is destroyed. The window it held before is neither hidden nor moved.
    m_panes[index] = window;
    if (window)
        window->SetSize(GetPaneRect(index));
}

wxWindow* CSimpleSplitter::GetPane(int index) const
{
    if (index < 0 || index >= m_layout.GetPaneCount())
        return nullptr;
    return m_panes[index];
}

void CSimpleSplitter::RecalcLayout()
{
    m_layout.RecalcLayout(ClientLength());
}

void CSimpleSplitter::ResizePanes()
{
    for (int i = 0; i < m_layout.GetPaneCount(); ++i)
        if (wxWindow* pane = m_panes[i]) {
            pane->SetSize(GetPaneRect(i));
            pane->Refresh();
        }
    Refresh();
}

bool CSimpleSplitter::BeginDrag(int m)
{
    const int bar = m_layout.HitBar(m);
    if (bar < 0)
        return false;
    m_dragBar = bar;
    m_dragPosition = m_layout.GetPositions()[bar];
    // Distance from the bar's end to the mouse, kept so that the bar does not jump to the pointer:
    // a press at 203 on a bar ending at 205 gives -2, and a move to 303 then asks for 305.
    m_dragOffset = m - m_dragPosition;
    if (!HasCapture())
        CaptureMouse();
    MoveTracker();
    m_tracker->Show();
    // Brings the tracker above the pane windows, which are normally its siblings and could cover
    // it.
    m_tracker->Raise();
    return true;
}

void CSimpleSplitter::DragTo(int m)
{
    if (!IsDragging())
        return;
    m_dragPosition = m_layout.ClampDrag(m_dragBar, m - m_dragOffset);
    MoveTracker();
}

void CSimpleSplitter::EndDrag(int m)
{
    if (!IsDragging())
        return;
    // Takes the release point into account even if no motion event came for it.
    DragTo(m);
    // StopDrag sets m_dragBar to 0, so the number is saved for the layout; m_dragPosition keeps
    // its value.
    const int bar = m_dragBar;
    StopDrag();
    m_layout.EndDrag(bar, m_dragPosition);
    ResizePanes();
}

void CSimpleSplitter::StopDrag()
{
    m_dragBar = 0;
    m_tracker->Hide();
    // After a lost capture there is nothing to release, and ReleaseMouse asserts in that case.
    if (HasCapture())
        ReleaseMouse();
}

// The tracker stands where the bar would be after the drag, across the whole window.
void CSimpleSplitter::MoveTracker()
{
    const wxSize client = GetClientSize();
    const int bar = m_layout.GetBarWidth();
    const int start = m_dragPosition - bar;
    m_tracker->SetSize(IsSideBySide() ? wxRect(start, 0, bar, client.y) : wxRect(0, start, client.x, bar));
}

void CSimpleSplitter::OnSize(wxSizeEvent& event)
{
    event.Skip();
    RecalcLayout();
    ResizePanes();
}

void CSimpleSplitter::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxSize client = GetClientSize();
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.Clear();
    const int barWidth = m_layout.GetBarWidth();
    // Bars are numbered from 1 and a position is the bar's far end, so m_dragBar can use 0 for no
    // drag.
    for (int i = 1; i < m_layout.GetPaneCount(); ++i) {
        const int end = m_layout.GetPositions()[i];
        if (IsSideBySide())
            continue; // side-by-side bars are the plain face colour of the background
        const wxRect bar(0, end - barWidth, client.x, barWidth);
        dc.GradientFillLinear(bar, m_barTop, m_barBottom, wxSOUTH);
        DrawGripper(dc, GripperStart(client.x), bar.y + bar.height / 2 - 1);
    }
}

void CSimpleSplitter::OnLeftDown(wxMouseEvent& event)
{
    BeginDrag(AxisOf(event.GetPosition()));
}

void CSimpleSplitter::OnMotion(wxMouseEvent& event)
{
    if (IsDragging() && HasCapture())
        DragTo(AxisOf(event.GetPosition()));
}

void CSimpleSplitter::OnLeftUp(wxMouseEvent& event)
{
    if (IsDragging())
        EndDrag(AxisOf(event.GetPosition()));
}

void CSimpleSplitter::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    if (IsDragging())
        StopDrag(); // the bar stays where it was
}

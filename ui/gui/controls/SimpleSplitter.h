// A light splitter: one child window that divides its client area into a fixed number of panes, side
// by side or stacked, separated by bars the user drags. Each pane shows one window given by the owner
// (normally a child of the splitter); the splitter never deletes them itself. Sizes are kept as shares
// (ui/SplitterLayout), so the panes keep their proportions when the window is resized.
#pragma once

#include <vector>
#include <wx/weakref.h>
#include <wx/window.h>

#include "ui/SplitterLayout.h"

class CSimpleSplitter : public wxWindow {
public:
    // Orientation: panes side by side (split along the width); any other value stacks them.
    static constexpr int SIDE_BY_SIDE = 1;

    CSimpleSplitter(int paneCount, int orientation, int minimumSize, int barWidth);
    ~CSimpleSplitter() override;

    // A child covering the parent's client area, with the sizing cursor of the orientation.
    bool Create(wxWindow* parent, wxWindowID id);

    // Shares in proportion to the weights, one per pane; then the panes are laid out again.
    void SetPaneSizes(const std::vector<int>& weights);
    // Puts a window into pane i (not owned) and moves it to the pane's rectangle.
    void SetPane(int index, wxWindow* window);
    wxWindow* GetPane(int index) const;
    bool IsSideBySide() const { return m_orientation == SIDE_BY_SIDE; }
    const CSplitterLayout& GetLayout() const { return m_layout; }
    // The rectangle of pane i in client coordinates.
    wxRect GetPaneRect(int index) const;

    void RecalcLayout();
    void ResizePanes();

    // Dragging, by the coordinate along the split axis (the mouse handlers call these). A press that
    // hits no bar starts nothing; a move clamps the bar to the minimums; a release keeps it there.
    bool BeginDrag(int m);
    void DragTo(int m);
    void EndDrag(int m);
    bool IsDragging() const { return m_dragBar > 0; }
    // The tracker shown during a drag (a thin window over the panes), for tests.
    wxWindow* GetTracker() const { return m_tracker; }

private:
    int AxisOf(const wxPoint& point) const { return IsSideBySide() ? point.x : point.y; }
    int ClientLength() const;
    void MoveTracker();
    void StopDrag();

    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);

    CSplitterLayout m_layout;
    int m_orientation;
    std::vector<wxWeakRef<wxWindow>> m_panes;
    wxColour m_barTop, m_barBottom; // gradient of stacked bars, from the theme at construction
    wxWindow* m_tracker = nullptr;
    int m_dragBar = 0;
    int m_dragPosition = 0;
    int m_dragOffset = 0;
};

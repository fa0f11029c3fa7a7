// The main window's drop target: links dragged from a browser become a download (media) or a
// subscription offer (anything else); files dragged from a file manager are local names, which the
// window never takes. The rules are those of ui/FrameDrop.h. The toolkit hands a drag's data over
// only at the drop, so while the drag moves the window accepts whatever carries a URI list or text
// (as a link where the source allows one); the drop then decides.
#pragma once

#include <functional>

#include <wx/dnd.h>

#include "ui/FrameDrop.h"

class CQLTDoc;

class CFrameDropTarget : public wxDropTarget {
public:
    // `document` gives the document the drops go to (null: the drop does nothing).
    explicit CFrameDropTarget(std::function<CQLTDoc*()> document);

    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override;
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;

    // Carries out a drop: downloads through the document (it asks the user), a subscription through
    // its offer of handed-over URLs. True when anything was done.
    static bool Carry(CQLTDoc* doc, const DroppedData& data);

private:
    std::function<CQLTDoc*()> m_document;
    wxCustomDataObject* m_uriList = nullptr; // owned by the composite data object
    wxTextDataObject* m_text = nullptr;
};

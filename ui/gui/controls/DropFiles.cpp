/*
 * Collects library items and offers their files under readable names in one of two ways. StartDrag
 * runs the whole drag itself with a local name holder, while BeginOffer keeps the holder in
 * m_offer until EndOffer, because the drag then runs elsewhere. Both read m_items, and neither
 * clears it.
 */
#include "ui/gui/controls/DropFiles.h"

#include <wx/app.h>
#include <wx/dataobj.h>
#include <wx/window.h>

#include "transfers/LibraryItem.h"
#include "ui/DropFileNames.h"

CDropFiles::CDropFiles() = default;

CDropFiles::~CDropFiles() { EndOffer(); }

wxDataObject* CDropFiles::BeginOffer()
{
    // An earlier offer ends first, so its files have their stored names back before they are moved
    // again.
    EndOffer();
    m_offer = std::make_unique<CReadableFileNames>();
    auto files = std::make_unique<wxFileDataObject>();
    for (const std::string& path : m_offer->MoveToReadableNames(m_items))
        files->AddFile(wxString::FromUTF8(path));
    if (m_offer->GetOfferedPaths().empty()) {
        m_offer.reset();
        return nullptr;
    }
    return files.release();
}

void CDropFiles::EndOffer() { m_offer.reset(); }

void CDropFiles::AddItem(CLibraryItem* item)
{
    if (item && !item->GetFileName().empty())
        m_items.push_back(item);
}

void CDropFiles::AddItems(const std::vector<CLibraryItem*>& items)
{
    for (CLibraryItem* item : items)
        AddItem(item);
}

wxDragResult CDropFiles::StartDrag(wxWindow* origin)
{
    if (!origin)
        origin = wxWindow::GetCapture();
    if (!origin)
        origin = wxWindow::FindFocus();
    if (!origin && wxTheApp)
        origin = wxTheApp->GetTopWindow();
    if (!origin || m_items.empty())
        return wxDragNone;

    // The files go back to their stored names when this ends, also when the drag throws.
    CReadableFileNames names;
    wxFileDataObject files;
    for (const std::string& path : names.MoveToReadableNames(m_items))
        files.AddFile(wxString::FromUTF8(path));
    // Having items does not mean a file could be offered, so the result is checked before a drag
    // starts.
    if (names.GetOfferedPaths().empty())
        return wxDragNone;
    wxDropSource source(files, origin);
    return source.DoDragDrop(wxDrag_CopyOnly);
}

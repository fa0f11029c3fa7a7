// Drags library files out of the program to any window or program that takes files (a file manager,
// a player, a folder on the desktop). For the duration of the drag each file carries its readable
// name in its own folder (see ui/DropFileNames.h); the drag offers the files as a file list
// (text/uri-list), for copying only, and every file gets its stored name back when the drag ends,
// whether it was dropped, cancelled or failed.
//
// Window thread only: the drag runs the toolkit's drag loop and returns when it has ended.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <wx/dnd.h>

class CLibraryItem;
class CReadableFileNames;
class wxWindow;

class CDropFiles {
public:
    CDropFiles();
    CDropFiles(const CDropFiles&) = delete;
    CDropFiles& operator=(const CDropFiles&) = delete;
    // The items stay their owner's; files still offered get their stored names back.
    ~CDropFiles();

    // Adds the item unless it has no file.
    void AddItem(CLibraryItem* item);
    // AddItem for each, in order.
    void AddItems(const std::vector<CLibraryItem*>& items);
    const std::vector<CLibraryItem*>& GetItems() const { return m_items; }

    // Moves the files to their readable names, drags them from `origin` (by default the window that
    // holds the mouse or the focus, else the main window) and moves them back. Nothing happens without
    // items or without a window to drag from (wxDragNone).
    wxDragResult StartDrag(wxWindow* origin = nullptr);

    // For a control whose own drag gesture carries the drag (a list's rows): moves the files to their
    // readable names and returns the data to offer (the caller's), null when no file could be
    // offered. The files keep those names until EndOffer (or the destruction).
    wxDataObject* BeginOffer();
    void EndOffer();

private:
    std::vector<CLibraryItem*> m_items;
    std::unique_ptr<CReadableFileNames> m_offer;
};

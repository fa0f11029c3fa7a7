// The "Synchronize" dialog: the user sends chosen library items to one or more known devices. Two
// check-box lists: the devices the plug-in manager knows (unchecked at first) and the audio and video
// items among those given (checked at first). OK asks the document for a sync task of every checked
// item on every checked device (device-major order).
#pragma once

#include <vector>

#include <wx/dialog.h>

class CQLTDoc;
class CLibraryItem;
struct CDeviceSyncManagerInfo;
class wxListCtrl;

class CDeviceSyncDialog : public wxDialog {
public:
    // The items stay their owner's; the dialog keeps its own list of the pointers.
    CDeviceSyncDialog(CQLTDoc* doc, const std::vector<CLibraryItem*>& items, wxWindow* parent);

    wxListCtrl* GetDeviceList() const { return m_deviceList; }
    wxListCtrl* GetItemList() const { return m_itemList; }

private:
    void OnOK(wxCommandEvent& event);

    CQLTDoc* m_doc;
    std::vector<CLibraryItem*> m_items;
    std::vector<CDeviceSyncManagerInfo*> m_devices; // of the device rows
    std::vector<CLibraryItem*> m_rows;              // of the item rows
    wxListCtrl* m_deviceList = nullptr;
    wxListCtrl* m_itemList = nullptr;
};

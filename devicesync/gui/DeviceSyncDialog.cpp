/*
 * Builds the dialog's two check lists and, on OK, turns the checked rows into sync tasks through
 * the document. The constructor lays out the controls, asks the document for the devices and
 * filters the given items by content type. Rows carry no pointer of their own: a row number is an
 * index into m_devices or m_rows, and OnOK relies on this to find the device and the item. The
 * dialog itself neither creates nor owns tasks, items or devices.
 */
#include "devicesync/gui/DeviceSyncDialog.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "channels/ContentType.h"
#include "core/gui/QLTDoc.h"
#include "devicesync/DeviceSyncPluginManager.h"
#include "transfers/LibraryItem.h"

namespace {
wxString W(const std::string& text) { return wxString::FromUTF8(text); }
} // namespace

CDeviceSyncDialog::CDeviceSyncDialog(CQLTDoc* doc, const std::vector<CLibraryItem*>& items, wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Synchronize", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_doc(doc), m_items(items)
{
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(new wxStaticText(this, wxID_ANY, "Devices to synchronize to:"), 0, wxLEFT | wxRIGHT | wxTOP, 10);
    m_deviceList = new wxListCtrl(this, 1095, wxDefaultPosition, FromDIP(wxSize(480, 100)), wxLC_REPORT);
    m_deviceList->EnableCheckBoxes(true);
    m_deviceList->AppendColumn("Available Devices", wxLIST_FORMAT_LEFT, FromDIP(300));
    m_deviceList->AppendColumn("Manufacturer", wxLIST_FORMAT_LEFT, FromDIP(150));
    outer->Add(m_deviceList, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    outer->Add(new wxStaticText(this, wxID_ANY, "Media items to synchronize:"), 0, wxLEFT | wxRIGHT | wxTOP, 10);
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    m_itemList = new wxListCtrl(this, 1096, wxDefaultPosition, FromDIP(wxSize(560, 260)), wxLC_REPORT);
    m_itemList->EnableCheckBoxes(true);
    m_itemList->AppendColumn("Channel Name", wxLIST_FORMAT_LEFT, FromDIP(180));
    m_itemList->AppendColumn("Item Title", wxLIST_FORMAT_LEFT, FromDIP(220));
    m_itemList->AppendColumn("Media Type", wxLIST_FORMAT_LEFT, FromDIP(140));
    bottom->Add(m_itemList, 1, wxEXPAND);
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    buttons->AddStretchSpacer();
    auto* ok = new wxButton(this, wxID_OK, "OK");
    ok->SetDefault();
    buttons->Add(ok, 0, wxBOTTOM, 6);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"));
    bottom->Add(buttons, 0, wxEXPAND | wxLEFT, 10);
    // The item list and the buttons follow the dialog's lower right corner.
    outer->Add(bottom, 1, wxEXPAND | wxALL, 10);
    SetSizerAndFit(outer);

    // Without a document the device list stays empty and OnOK only closes the dialog.
    if (m_doc)
        m_doc->GetAllSyncManagers(m_devices);
    // Rows are appended in vector order, so device row n is m_devices[n]. Sorting the list or
    // removing a row would break that match.
    for (CDeviceSyncManagerInfo* device : m_devices)
        m_deviceList->InsertItem(m_deviceList->GetItemCount(), W(device->DeviceName));
    for (CLibraryItem* item : m_items) {
        // A null item, a file name with no known content type, and a type that is neither audio
        // nor video are left out, so item rows can be fewer than m_items.
        const CContentType* type = item ? FindContentType(item->GetFileName()) : nullptr;
        if (!type || (type->MediaKind != MEDIA_KIND_VIDEO && type->MediaKind != MEDIA_KIND_AUDIO))
            continue;
        const long row = m_itemList->InsertItem(m_itemList->GetItemCount(), W(item->GetFeedTitle()));
        m_itemList->SetItem(row, 1, W(item->GetItemTitle()));
        m_itemList->SetItem(row, 2, W(type->Description));
        m_itemList->CheckItem(row, true);
        // Pushed only for items that got a row, which keeps m_rows in step with the list. If the
        // second of three items is skipped, row 1 is the third item; indexing m_items there would
        // give the wrong one.
        m_rows.push_back(item);
    }
    Bind(wxEVT_BUTTON, &CDeviceSyncDialog::OnOK, this, wxID_OK);
    CentreOnParent();
}

void CDeviceSyncDialog::OnOK(wxCommandEvent&)
{
    if (m_doc) {
        for (long d = 0; d < m_deviceList->GetItemCount(); ++d) {
            if (!m_deviceList->IsItemChecked(d))
                continue;
            // With device row 1 and item rows 0 and 2 checked, this adds m_rows[0] and then
            // m_rows[2] for m_devices[1].
            for (long i = 0; i < m_itemList->GetItemCount(); ++i)
                if (m_itemList->IsItemChecked(i))
                    m_doc->AddSyncTask(m_devices[static_cast<size_t>(d)]->DeviceID, m_rows[static_cast<size_t>(i)]);
        }
    }
    // The handler does not skip the event, so wxDialog's own OK handling does not run and the
    // dialog has to be ended here.
    EndModal(wxID_OK);
}

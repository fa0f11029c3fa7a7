// A one-time hint: a small dialog that shows one of the program's tip pages with a "Do not show this
// tip again" box. Whether a tip is shown is the integer setting named by its number (1, or no setting:
// shown; 0: never again).
#pragma once

#include <wx/dialog.h>

class wxCheckBox;
class CHtmlCtrl;

// Tip numbers.
enum : int {
    TIP_CHANNEL_DISCOVERY = 224, // the address does not look like a channel; items will be discovered
};

class CTipDialog : public wxDialog {
public:
    enum : int { IDC_TIP_PAGE = 1074, IDC_DONT_SHOW = 1066 };

    CTipDialog(int tip, wxWindow* parent);

    // Runs the tip's dialog modally unless its setting says never again; true when it was shown.
    static bool ShowTip(int tip, wxWindow* parent);
    // The setting that keeps a tip from coming again.
    static bool IsTipWanted(int tip);

    int GetTip() const { return m_tip; }
    wxCheckBox* GetDontShowBox() const { return m_dontShow; }
    CHtmlCtrl* GetPage() const { return m_page; }

private:
    void OnOK(wxCommandEvent& event);

    int m_tip;
    CHtmlCtrl* m_page = nullptr;
    wxCheckBox* m_dontShow = nullptr;
};

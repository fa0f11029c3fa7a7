// The About box: the product's name, logo, version, copyright line, web address and e-mail address
// (the address the feedback mail goes to).
#pragma once

#include <wx/dialog.h>

class CAboutDlg : public wxDialog {
public:
    explicit CAboutDlg(wxWindow* parent);
};

/*
 * Builds the whole dialog in its constructor: a bitmap beside a column of texts, with the OK
 * button below. The windows belong to the dialog, and the nested sizers to the top one, which the
 * dialog takes over at the end.
 */
#include "core/gui/AboutDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "services/AccountCommands.h"
#include "ui/gui/frame/ProgramImages.h"

CAboutDlg::CAboutDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "About Quillet")
{
    CQLTApp* app = GetQLTApp();
    // Without a program object the version stays empty, and the mail address below falls back to
    // its default.
    std::string version = app ? app->GetVersion() : std::string();
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(this, wxID_ANY, LoadProgramBitmap("Quillet32.png")), 0, wxALL, 10);
    auto* texts = new wxBoxSizer(wxVERTICAL);
    auto* name = new wxStaticText(this, wxID_ANY, "Quillet Media Aggregator");
    name->SetFont(name->GetFont().Bold().Larger());
    texts->Add(name, 0, wxBOTTOM, 6);
    texts->Add(new wxStaticText(this, 1009, wxString::FromUTF8("Version " + version)), 0, wxBOTTOM, 6);
    texts->Add(new wxStaticText(this, wxID_ANY, "Copyright (C) The Quillet developers"), 0, wxBOTTOM, 6);
    const std::string mail =
        app ? app->GetSettings().GetString(FEEDBACK_ADDRESS_SETTING, DEFAULT_FEEDBACK_ADDRESS) : DEFAULT_FEEDBACK_ADDRESS;
    texts->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(std::string("Web: ") + QUILLET_WEB_ADDRESS)), 0);
    texts->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8("E-mail: " + mail)), 0);
    row->Add(texts, 1, wxALL, 10);
    top->Add(row, 1, wxEXPAND);
    top->Add(CreateStdDialogButtonSizer(wxOK), 0, wxEXPAND | wxALL, 10);
    // Comes after every Add and the font change, because it sizes the dialog to its contents;
    // centring then uses that final size.
    SetSizerAndFit(top);
    CentreOnParent();
}

// "Tag This!": asks for the tags to give the chosen items (a comma-separated list; spaces are
// allowed inside a tag), then hands them to the document's tagging.
#pragma once

#include <string>

#include <wx/dialog.h>

#include "channels/TagItems.h"

class wxTextCtrl;

// The tag edit's control id.
inline constexpr int ID_TAG_LIST_EDIT = 1087;

class CTagListDialog : public wxDialog {
public:
    // `items` is not owned and outlives the dialog.
    CTagListDialog(const CTagItemList* items, wxWindow* parent);

    // The edit's text as the user left it when OK was pressed (not trimmed, not split); empty until
    // then and after Cancel.
    const std::string& GetTags() const { return m_tags; }
    wxTextCtrl* GetEdit() const { return m_edit; }
    const CTagItemList* GetItems() const { return m_items; }

    // The tag command of the item and library lists: runs the dialog for the items and, after OK,
    // tags them through the active document.
    static void TagItems(wxWindow* parent, const CTagItemList& items);

private:
    const CTagItemList* m_items;
    wxTextCtrl* m_edit = nullptr;
    std::string m_tags;
};

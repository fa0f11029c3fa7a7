// The search box of the main tool bar: an editable combo box (its drop-down holds the texts searched
// for since the program started) and the "Search" button beside it, whose drop-down chooses the mode:
// "Yahoo! Media Search" (the outside video-search service, the first mode) or "Local Search" (the
// stored items). Enter or the button searches: the views get HINT_NEW_SEARCH with the new search, and
// the search list adds, loads and shows it. The rules are ui/search/SearchBox.h's.
#pragma once

#include <string>

#include <wx/combobox.h>

#include "ui/search/SearchBox.h"

class wxToolBar;

class CSearchCtrl : public wxComboBox {
public:
    // Adds the box (control ID_SEARCH_BOX) and the button (ID_SEARCH, with its mode menu) at the end of
    // the tool bar, which owns them. The caller realises the bar.
    static CSearchCtrl* AddTo(wxToolBar* bar);

    // The box's text as it is searched for (trimmed), recorded in the drop-down list.
    std::string GetSearchText();
    // Searches for the box's text in the current mode; nothing for an empty text.
    void Search();
    int GetMode() const { return m_mode; }
    // Chooses the mode (SEARCH_MODE_LOCAL or SEARCH_MODE_WEB) and shows it on the button.
    void SetMode(int mode);
    // The size of the button's image (the tool bar's icon size, in pixels).
    void SetIconSize(int size);
    const CSearchHistory& GetHistory() const { return m_history; }

private:
    explicit CSearchCtrl(wxToolBar* bar);

    wxToolBar* m_bar;
    CSearchHistory m_history;
    int m_mode = SEARCH_MODE_WEB;
    int m_iconSize = 16;
};

// The channel tree's outline (ui/tree/ChannelOutline.h) as a wxDataViewModel with one column, and
// the renderer of that column: icon with its load overlay, an optional check box, the label (bold
// while there is a counts text) and the counts text in blue after it.
#pragma once

#include <functional>
#include <string>
#include <unordered_set>

#include <wx/bitmap.h>
#include <wx/dataview.h>

#include "ui/tree/ChannelOutline.h"

class CChannelTreeModel : public wxDataViewModel {
public:
    explicit CChannelTreeModel(CChannelOutline& outline) : m_outline(outline) { TrackAll(); }

    static wxDataViewItem ToItem(const CChannelTreeItem* item)
    {
        return wxDataViewItem(const_cast<CChannelTreeItem*>(item));
    }
    static CChannelTreeItem* FromItem(const wxDataViewItem& item)
    {
        return static_cast<CChannelTreeItem*>(item.GetID());
    }
    // The toolkit's parent of an item: null for the top level, and for an item the tree no longer
    // has, which is looked up and never read: the control asks for the parents of the item it last
    // brought into view again at its next idle time, when the item may have been deleted.
    wxDataViewItem ParentOf(const CChannelTreeItem* item) const;
    // The items the tree has, as the view hears of them: all of them anew (after the outline was
    // reset), or one with its branch added or about to be removed.
    void TrackAll();
    void TrackAdded(const CChannelTreeItem* item);
    void TrackRemoved(const CChannelTreeItem* item);

    // A label edit ended with `text`: the view renames (and may refuse).
    std::function<void(CChannelTreeItem*, const std::string&)> onRename;

    unsigned int GetColumnCount() const override { return 1; }
    wxString GetColumnType(unsigned int) const override { return "void*"; }
    void GetValue(wxVariant& variant, const wxDataViewItem& item, unsigned int col) const override;
    bool SetValue(const wxVariant& variant, const wxDataViewItem& item, unsigned int col) override;
    wxDataViewItem GetParent(const wxDataViewItem& item) const override;
    bool IsContainer(const wxDataViewItem& item) const override;
    unsigned int GetChildren(const wxDataViewItem& item, wxDataViewItemArray& children) const override;

private:
    CChannelOutline& m_outline;
    std::unordered_set<const CChannelTreeItem*> m_live;
};

class CChannelLabelRenderer : public wxDataViewCustomRenderer {
public:
    explicit CChannelLabelRenderer(CChannelOutline& outline);

    bool SetValue(const wxVariant& value) override;
    bool GetValue(wxVariant& value) const override;
    wxSize GetSize() const override;
    bool Render(wxRect cell, wxDC* dc, int state) override;
    bool ActivateCell(const wxRect& cell, wxDataViewModel* model, const wxDataViewItem& item, unsigned int col,
                      const wxMouseEvent* mouseEvent) override;
    bool HasEditorCtrl() const override { return true; }
    wxWindow* CreateEditorCtrl(wxWindow* parent, wxRect labelRect, const wxVariant& value) override;
    bool GetValueFromEditorCtrl(wxWindow* editor, wxVariant& value) override;

    // A click on a check box: the view toggles the subscription.
    std::function<void(CChannelTreeItem*)> onCheckClick;

private:
    int IconX() const; // where the icon starts, after the check box when there is one

    CChannelOutline& m_outline;
    CChannelTreeItem* m_item = nullptr;
    wxBitmap m_icons[4];    // library, queue, category, channel
    wxBitmap m_overlays[4]; // none, queued, loading, error (small)
};

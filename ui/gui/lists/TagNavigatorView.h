// The "Tags" page of the shortcut bar: the user's tags of the online service, each with the number of
// items stored for it. It is filled from the user's tag list at start-up and kept current by the tag
// loads; a click shows a tag's items in the content pane; the menu refreshes and removes tags. The
// rows are ui/lists/SearchTagLists.h's.
#pragma once

#include <memory>

#include "ui/gui/lists/FeedCountListView.h"

class CFeedsDoc;
class CTagFeed;
class CXMLDoc;

class CTagNavigatorView : public CFeedCountListView<CTagItemRecord> {
public:
    CTagNavigatorView();
    ~CTagNavigatorView() override;

    void OnUpdate(wxView* sender, wxObject* hint) override;

    // Hint 10534: a row for every tag of the list (null: none), which the view keeps (sharing its
    // document). A failure on the way is reported ("Unable to load tags for user [<list's path>].",
    // level 2); the rows made until then stay.
    void ImportTagList(const CXMLDoc* list);
    // The tag list imported last; null before one was.
    const CFeedsDoc* GetTagList() const { return m_tagList.get(); }
    // Hint 10530: a row for a copy of the tag, selected and shown.
    void AddTag(const CTagFeed& tag);
    // Hint 10531: the row of the loaded tag's URL counts again; a row is made when there is none.
    void UpdateTag(const std::string& url);
    // Hint 10533: the first row with the tag's label goes.
    void RemoveTag(const CTagFeed& tag);

    // The tags of the rows in the order shown, and of the selected rows.
    std::vector<CTagFeed*> GetShownTags() const { return GetShownFeeds(); }
    std::vector<CTagFeed*> GetSelectedTags() const { return GetSelectedFeeds(); }

protected:
    void ShowFeed(CQLTDoc& doc, CTagFeed* tag) override;
    void RefreshFeed(CQLTDoc& doc, CTagFeed& tag) override;
    void RemoveFeed(CQLTDoc& doc, CTagFeed& tag) override;
    int CountItems(CQLTDoc& doc, CTagFeed& tag) override;

private:
    CTagItemRecord* MakeRow(const std::string& url);

    std::unique_ptr<CFeedsDoc> m_tagList;
};

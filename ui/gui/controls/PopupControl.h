// Small desktop notification windows shown in the corner above the task bar (the bottom right of
// the display's client area): items with texts and icons, some of them links that report a click to
// the popup's owner; shown for a while, then closed on their own. Painting is done by a theme.
#pragma once

#include <memory>
#include <string>
#include <vector>
#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/timer.h>
#include <wx/weakref.h>

class wxDC;
class wxWindow;
class CPopupControl;

// One item of a popup: a rectangle relative to the popup with a caption and/or an icon. A link item
// reports a click to the popup's owner.
class CPopupItem {
public:
    explicit CPopupItem(const wxRect& rect, const std::string& caption = {},
                        const wxColour& background = wxNullColour, const wxColour& border = wxNullColour);
    virtual ~CPopupItem();

    const wxRect& GetRect() const { return m_rect; }
    const std::string& GetCaption() const { return m_caption; }
    const wxColour& GetBackgroundColour() const { return m_background; }
    const wxColour& GetBorderColour() const { return m_border; }
    void SetIcon(const wxBitmap& icon) { m_icon = icon; }
    const wxBitmap& GetIcon() const { return m_icon; }
    void SetBold(bool bold) { m_bold = bold; }
    bool IsBold() const { return m_bold; }
    void SetTextColour(const wxColour& colour) { m_textColour = colour; }
    const wxColour& GetTextColour() const { return m_textColour; }
    // The caption centred in the item's width, and broken into lines at blanks to fit it.
    void SetCentred(bool centred) { m_centred = centred; }
    bool IsCentred() const { return m_centred; }
    void SetWordWrap(bool wrap) { m_wordWrap = wrap; }
    bool IsWordWrap() const { return m_wordWrap; }
    void SetHyperLink(bool link) { m_hyperLink = link; }
    bool IsHyperLink() const { return m_hyperLink; }
    void SetID(int id) { m_id = id; }
    int GetID() const { return m_id; }
    // A further text (empty unless set).
    void SetText(const std::string& text) { m_text = text; }
    const std::string& GetText() const { return m_text; }
    CPopupControl* GetPopupControl() const { return m_control; }

private:
    friend class CPopupControl;
    wxRect m_rect;
    std::string m_caption;
    wxColour m_background;
    wxColour m_border;
    wxBitmap m_icon;
    bool m_bold = false;
    wxColour m_textColour = *wxBLACK;
    bool m_hyperLink = false;
    bool m_centred = false;
    bool m_wordWrap = false;
    int m_id = 0;
    std::string m_text;
    CPopupControl* m_control = nullptr;
};

// An item that names a channel or a page.
class CURLPopupItem : public CPopupItem {
public:
    using CPopupItem::CPopupItem;
    void SetURL(const std::string& url) { m_url = url; }
    const std::string& GetURL() const { return m_url; }

private:
    std::string m_url;
};

// An item that names one item of a channel.
class CFeedItemPopupItem : public CPopupItem {
public:
    using CPopupItem::CPopupItem;
    void SetURL(const std::string& url) { m_url = url; }
    const std::string& GetURL() const { return m_url; }
    void SetItemGUID(const std::string& guid) { m_guid = guid; }
    const std::string& GetItemGUID() const { return m_guid; }

private:
    std::string m_url;
    std::string m_guid;
};

// How a popup paints: a soft vertical gradient with a border, items as text and icons.
class CPopupTheme {
public:
    virtual ~CPopupTheme();
    virtual void DrawBackground(wxDC& dc, const wxRect& rect);
    // The item; a link under the mouse (hot) is underlined.
    virtual void DrawItem(wxDC& dc, const CPopupItem& item, bool hot);
};

// The new-items look: a horizontal gradient, a white rounded body under a gradient band with a
// gripper.
class CPopupTheme2005 : public CPopupTheme {
public:
    CPopupTheme2005();
    void DrawBackground(wxDC& dc, const wxRect& rect) override;
    void SetGradient(const wxColour& from, const wxColour& to);

private:
    wxColour m_gradientFrom;
    wxColour m_gradientTo;
};

// A click on a link item, sent to the popup's owner: GetId() is the item's id, GetClientData() the
// CPopupItem (valid until the popup's items change), GetEventObject() the popup window.
wxDECLARE_EVENT(EVT_QLT_POPUP_ITEM_CLICK, wxCommandEvent);

class CPopupControl : public wxEvtHandler {
public:
    enum class State { Closed, Expanding, Shown, Collapsing };
    enum Animation { ANIMATION_NONE = 0, ANIMATION_FADE = 1, ANIMATION_SLIDE = 2 };

    CPopupControl();
    ~CPopupControl() override;
    CPopupControl(const CPopupControl&) = delete;
    CPopupControl& operator=(const CPopupControl&) = delete;

    void SetPopupSize(const wxSize& size) { m_size = size; }
    const wxSize& GetPopupSize() const { return m_size; }
    // How long the popup stays once shown, and how long it takes to come and go (milliseconds).
    void SetShowDelay(int ms) { m_showDelay = ms; }
    int GetShowDelay() const { return m_showDelay; }
    void SetAnimateDelay(int ms) { m_animateDelay = ms; }
    int GetAnimateDelay() const { return m_animateDelay; }
    // Opacity 0-255, where the display can make windows translucent.
    void SetTransparency(int alpha) { m_transparency = alpha; }
    void SetPopupAnimation(int animation) { m_animation = animation; }
    // The user may drag the popup to another place.
    void AllowMove(bool allow) { m_movable = allow; }
    void SetTheme(std::unique_ptr<CPopupTheme> theme);
    CPopupTheme& GetTheme() const { return *m_theme; }

    // Items; the popup owns them.
    CPopupItem* AddItem(std::unique_ptr<CPopupItem> item);
    void RemoveAllItems();
    size_t GetItemCount() const { return m_items.size(); }
    CPopupItem* GetItem(size_t index) const { return m_items[index].get(); }
    // The link item at a point of the popup, or null.
    CPopupItem* HitTest(const wxPoint& point) const;
    // Repaints the open popup.
    void RedrawControl();

    // Opens the popup in the bottom right corner of the client area of the display the owner is on;
    // a popup still open shows its new items where it stands, for its whole time again. The owner
    // receives the link clicks; it may be null. The popup has one window, made at its first showing
    // and kept (hidden while closed) until the control goes: news that come faster than the window's
    // idle time never pile windows up.
    bool Show(wxWindow* owner);
    // Closes the popup at once (hides its window).
    void Close();
    State GetPopupState() const { return m_state; }
    // The popup's window while it is open, else null.
    wxWindow* GetPopupWindow() const;
    wxWindow* GetOwner() const { return m_owner; }
    // Where the popup stands when fully shown.
    wxRect GetTargetRect() const { return m_target; }

    // Called by the popup window when a link item is clicked.
    void NotifyClick(CPopupItem& item);

private:
    class CPopupWindow;
    // The popup's window (open or hidden), or null before its first showing.
    CPopupWindow* Window() const;
    void OnTimer(wxTimerEvent& event);
    void StartCollapsing();
    void Animate(double progress);

    wxSize m_size{340, 74};
    int m_showDelay = 5000;
    int m_animateDelay = 400;
    int m_transparency = 255;
    int m_animation = ANIMATION_SLIDE;
    bool m_movable = true;
    std::unique_ptr<CPopupTheme> m_theme;
    std::vector<std::unique_ptr<CPopupItem>> m_items;

    State m_state = State::Closed;
    wxWeakRef<wxWindow> m_owner;
    wxWeakRef<wxWindow> m_window;
    wxRect m_target;
    wxPoint m_animationFrom;
    wxTimer m_timer;
    long long m_animationStart = 0;
};

#include "ui/gui/frame/FrameDropTarget.h"

#include "channels/ChannelURL.h"
#include "core/gui/QLTDoc.h"
#include "platform/AsciiText.h"

CFrameDropTarget::CFrameDropTarget(std::function<CQLTDoc*()> document) : m_document(std::move(document))
{
    auto* composite = new wxDataObjectComposite;
    m_uriList = new wxCustomDataObject(wxDataFormat("text/uri-list"));
    m_text = new wxTextDataObject;
    composite->Add(m_uriList, true);
    composite->Add(m_text);
    SetDataObject(composite);
}

wxDragResult CFrameDropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult def) { return OnDragOver(x, y, def); }

wxDragResult CFrameDropTarget::OnDragOver(wxCoord, wxCoord, wxDragResult def)
{
    // A link where the source allows it (browsers do), else what it offers (a copy).
    if (GetMatchingPair() == wxFormatInvalid)
        return wxDragNone;
    return def == wxDragNone ? wxDragLink : def;
}

wxDragResult CFrameDropTarget::OnData(wxCoord, wxCoord, wxDragResult def)
{
    if (!GetData())
        return wxDragNone;
    DroppedData data;
    auto* composite = static_cast<wxDataObjectComposite*>(GetDataObject());
    if (composite->GetReceivedFormat() == m_uriList->GetFormat()) {
        data = ParseDroppedUriList(std::string(static_cast<const char*>(m_uriList->GetData()), m_uriList->GetSize()));
    } else {
        // Plain text counts when it is written as a link to a channel, as a link of a URI list does
        // (the channel tree then reads it as every road does).
        const std::string text = TrimBlanks(std::string(m_text->GetText().utf8_str()));
        if (NamesWebAddress(text))
            data.url = text;
    }
    // Nothing is taken from the source: a move is answered as a copy, so that it deletes nothing.
    if (!Carry(m_document ? m_document() : nullptr, data))
        return wxDragNone;
    return def == wxDragMove ? wxDragCopy : def;
}

bool CFrameDropTarget::Carry(CQLTDoc* doc, const DroppedData& data)
{
    if (!doc)
        return false;
    DropAction action = DecideDrop(data);
    for (const std::string& url : action.downloads)
        doc->DownloadURL(url);
    if (!action.subscribe.empty())
        doc->OpenURL(action.subscribe);
    return !action.downloads.empty() || !action.subscribe.empty();
}

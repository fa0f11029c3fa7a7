/*
 * Hides, shows and restyles the buttons of one tool bar while keeping their original order. The
 * constructor records the bar's tools in m_items, and later changes are worked out against that
 * list, so the bar must be complete before the customizer is made and still exist when it is
 * changed. Load turns the stored text into ids for SetHiddenTools; Save goes the other way.
 */
#include "ui/gui/frame/ToolBarCustomizer.h"

#include <algorithm>
#include <cstdlib>

#include <wx/image.h>
#include <wx/toolbar.h>

#include "platform/ConfigStore.h"
#include "ui/CustomizeCommands.h"

namespace {
const char* const BARS_SECTION = "CommandBars";
const char* const HIDDEN_VALUE = "HiddenTools";
} // namespace

std::string FormatToolIds(const std::vector<int>& ids)
{
    std::string text;
    for (int id : ids)
        text += (text.empty() ? "" : ",") + std::to_string(id);
    return text;
}

std::vector<int> ParseToolIds(const std::string& text)
{
    std::vector<int> ids;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos)
            end = text.size();
        std::string part = text.substr(at, end - at);
        char* stop = nullptr;
        long value = std::strtol(part.c_str(), &stop, 10);
        // strtol has to reach the end of the part, so "10030,x5,7y,57612" gives 10030 and 57612;
        // empty parts are dropped too.
        if (!part.empty() && stop && *stop == '\0')
            ids.push_back(static_cast<int>(value));
        at = end + 1;
    }
    return ids;
}

CToolBarCustomizer::CToolBarCustomizer(wxToolBar* bar) : m_bar(bar)
{
    for (size_t i = 0; bar && i < bar->GetToolsCount(); ++i) {
        wxToolBarToolBase* tool = const_cast<wxToolBarToolBase*>(bar->GetToolByPos(static_cast<int>(i)));
        m_items.push_back({tool->GetId(), tool, tool->IsSeparator(), false, tool->GetNormalBitmap(),
                           std::string(tool->GetShortHelp().utf8_str())});
    }
}

CToolBarCustomizer::~CToolBarCustomizer()
{
    // Tools on the bar are deleted by the bar; those taken off it have no other owner.
    for (Item& item : m_items)
        if (item.removed)
            delete item.tool;
}

std::vector<std::pair<int, std::string>> CToolBarCustomizer::GetTools() const
{
    std::vector<std::pair<int, std::string>> tools;
    for (const Item& item : m_items)
        if (!item.separator)
            tools.emplace_back(item.id, std::string(item.tool->GetLabel().utf8_str()));
    return tools;
}

std::vector<int> CToolBarCustomizer::GetHiddenTools() const
{
    std::vector<int> ids;
    for (const Item& item : m_items)
        if (item.removed)
            ids.push_back(item.id);
    return ids;
}

void CToolBarCustomizer::SetHiddenTools(const std::vector<int>& ids)
{
    if (!m_bar)
        return;
    // Example: of the buttons 11, 12 and 13 with 12 hidden, showing 12 again counts 11 first and
    // inserts 12 at position 1, before 13.
    size_t position = 0; // of the next item among those on the bar
    for (Item& item : m_items) {
        const bool hide = !item.separator && std::find(ids.begin(), ids.end(), item.id) != ids.end();
        if (hide && !item.removed) {
            // RemoveTool only detaches the tool, so the pointer stays good for a later InsertTool;
            // DeleteTool would destroy it.
            m_bar->RemoveTool(item.id);
            item.removed = true;
        } else if (!hide && item.removed) {
            m_bar->InsertTool(position, item.tool);
            item.removed = false;
        }
        if (!item.removed)
            ++position;
    }
    m_bar->Realize();
}

void CToolBarCustomizer::Load()
{
    // With no stored value the bar stays as it is.
    if (auto text = CConfigStore::Instance().ReadString(BARS_SECTION, HIDDEN_VALUE))
        SetHiddenTools(ParseToolIds(*text));
}

void CToolBarCustomizer::Save() const
{
    CConfigStore::Instance().WriteString(BARS_SECTION, HIDDEN_VALUE, FormatToolIds(GetHiddenTools()));
}

void CToolBarCustomizer::ApplyOptions(const SCustomizeOptions& options, const std::map<int, std::string>& shortcuts)
{
    if (!m_bar)
        return;
    const int size = options.IconSize();
    for (Item& item : m_items) {
        if (item.separator || item.tool->IsControl())
            continue;
        auto shortcut = shortcuts.find(item.id);
        const wxString tip =
            wxString::FromUTF8(options.ToolTip(item.help, shortcut == shortcuts.end() ? std::string() : shortcut->second));
        // Scaling starts from the image kept at construction, so repeated size changes do not blur
        // it further.
        wxBitmap image = item.image;
        if (image.IsOk() && image.GetHeight() != size)
            image = wxBitmap(image.ConvertToImage().Rescale(size, size, wxIMAGE_QUALITY_HIGH));
        // The bar's setters look a tool up by id and would not find a hidden one, so it is changed
        // directly and comes back with the new look.
        if (item.removed) {
            item.tool->SetNormalBitmap(image);
            item.tool->SetShortHelp(tip);
        } else {
            m_bar->SetToolNormalBitmap(item.id, image);
            m_bar->SetToolShortHelp(item.id, tip);
        }
    }
    m_bar->SetToolBitmapSize(wxSize(size, size));
    m_bar->Realize();
}

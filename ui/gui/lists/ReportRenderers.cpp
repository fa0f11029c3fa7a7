#include "ui/gui/lists/ReportRenderers.h"

#include <algorithm>
#include <map>

#include <wx/dc.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include "channels/ContentType.h"
#include "transfers/MediaFileInfo.h"
#include "ui/lists/LibraryList.h"
#include "ui/lists/ReportPreview.h"
#include "ui/gui/controls/ProgramIcons.h"
#include "ui/gui/lists/StatusImageLists.h"

namespace {
constexpr int kIconSize = 16;
constexpr int kGap = 4;

// The room the toolkit leaves on both sides of a text it draws in a cell, together.
int TextPadding()
{
#ifdef __WXGTK__
    static const int padding = [] {
        GtkCellRenderer* text = gtk_cell_renderer_text_new();
        g_object_ref_sink(text);
        gint xpad = 0;
        gtk_cell_renderer_get_padding(text, &xpad, nullptr);
        g_object_unref(text);
        return 2 * xpad;
    }();
    return padding;
#else
    return 0;
#endif
}
} // namespace

bool CReportCellData::Eq(wxVariantData& data) const
{
    auto* other = dynamic_cast<CReportCellData*>(&data);
    return other && other->m_place == m_place && other->m_cell.caption == m_cell.caption && other->m_cell.icon == m_cell.icon &&
           other->m_cell.bar.done == m_cell.bar.done && other->m_cell.bar.total == m_cell.bar.total &&
           other->m_cell.progress == m_cell.progress && other->m_cell.count == m_cell.count &&
           other->m_cell.preview == m_cell.preview && other->m_cell.previewOf == m_cell.previewOf &&
           other->m_cell.previewColour == m_cell.previewColour &&
           other->m_cell.thumbnail == m_cell.thumbnail;
}

wxString CReportCellData::GetType() const
{
    // Asked for every cell the control measures or draws: made once.
    static const wxString type("reportcell");
    return type;
}

wxVariant MakeCellVariant(SReportCell cell, SReportCellPlace place)
{
    return wxVariant(new CReportCellData(std::move(cell), place));
}

int ReportExpanderWidth(wxWindow* control)
{
#ifdef __WXGTK__
    // The tree view's own room for an expander: its style's expander size and half its horizontal
    // separator.
    if (auto* ctrl = dynamic_cast<wxDataViewCtrl*>(control)) {
        gint size = 0, separator = 0;
        gtk_widget_style_get(ctrl->GtkGetTreeView(), "expander-size", &size, "horizontal-separator", &separator,
                             nullptr);
        if (size > 0)
            return size + separator / 2;
    }
#endif
    return control ? control->FromDIP(18) : 18;
}

void DrawReportExpander(wxWindow* control, wxDC& dc, const wxRect& rect, bool open)
{
    // The toolkit's own expander, as its trees draw it.
    wxRendererNative::Get().DrawTreeItemButton(control, dc, rect, open ? static_cast<int>(wxCONTROL_EXPANDED) : 0);
}

CReportCellRenderer::CReportCellRenderer(wxDataViewCellMode mode) : wxDataViewCustomRenderer("reportcell", mode) {}

bool CReportCellRenderer::SetValue(const wxVariant& value)
{
    auto* data = dynamic_cast<CReportCellData*>(value.GetData());
    m_cell = data ? data->GetCell() : SReportCell();
    m_place = data ? data->GetPlace() : SReportCellPlace();
    return true;
}

bool CReportCellRenderer::GetValue(wxVariant& value) const
{
    value = MakeCellVariant(m_cell, m_place);
    return true;
}

int CReportCellRenderer::PlaceWidth() const
{
    if (m_place.depth <= 0)
        return 0;
    wxDataViewCtrl* ctrl = GetOwner() ? GetOwner()->GetOwner() : nullptr;
    return m_place.depth * ReportExpanderWidth(ctrl);
}

int CReportCellRenderer::PreviewLineCount() const
{
    if (!HasPreviewText(m_cell))
        return 0;
    const std::string text = PreviewTextOf(m_cell);
    return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

void CReportCellRenderer::MeasureFont() const
{
    if (m_lineHeight > 0)
        return;
    const wxSize wide = GetTextExtent("W");
    m_charWidth = std::max(wide.x, 1);
    m_lineHeight = std::max(GetTextExtent("Ag").y, 1);
}

int CReportCellRenderer::LineHeight() const
{
    MeasureFont();
    return m_lineHeight;
}

int CReportCellRenderer::CaptionWidth(const std::string& caption) const
{
    // Never less than the caption needs (the widest letter for each byte): the control gives a cell
    // no more room than its size, and a column is never wider for it than its own width.
    MeasureFont();
    return static_cast<int>(std::min<size_t>(caption.size(), 1000)) * m_charWidth;
}

int CReportCellRenderer::PreviewHeight(int line) const
{
    const int text = PreviewLineCount() * line;
    const int thumbnail = m_cell.thumbnail ? m_cell.thumbnail->GetHeight() : 0;
    return thumbnail > 0 ? LibraryPreviewHeight(text, line, thumbnail) : text;
}

wxSize CReportCellRenderer::GetSize() const
{
    wxSize size = ContentSize();
    size.x += PlaceWidth();
    return size;
}

wxSize CReportCellRenderer::ContentSize() const
{
    const int line = LineHeight();
    int width = CaptionWidth(m_cell.caption);
    if (m_cell.thumbnail)
        width = std::max(width, m_cell.thumbnail->GetWidth() + kGap + 2);
    return wxSize(width + kIconSize + kGap, std::max(line, kIconSize) + PreviewHeight(line));
}

#ifdef __WXGTK__
void CReportCellRenderer::SetAttr(const wxDataViewItemAttr& attr)
{
    // The toolkit's text renderer paints a background over the whole cell each time it draws text,
    // so over the icons drawn before: the attributes it is given keep no background, and Render
    // paints the background first.
    wxDataViewCustomRenderer::SetAttr(attr);
    m_background = attr.HasBackgroundColour() ? attr.GetBackgroundColour() : wxColour();
    m_foreground = attr.HasColour() ? attr.GetColour() : wxColour();
    wxDataViewItemAttr text = attr;
    text.SetBackgroundColour(wxColour());
    text.SetColour(wxColour());
    wxDataViewCustomRendererBase::SetAttr(text);
}
#endif

bool CReportCellRenderer::Render(wxRect rect, wxDC* dc, int state)
{
#ifdef __WXGTK__
    if (m_background.IsOk()) {
        // An empty text with the background: the whole cell, padding included, is painted.
        wxDataViewItemAttr attr = GetAttr();
        attr.SetBackgroundColour(m_background);
        wxDataViewCustomRendererBase::SetAttr(attr);
        RenderText(wxString(), 0, rect, dc, state);
        attr.SetBackgroundColour(wxColour());
        wxDataViewCustomRendererBase::SetAttr(attr);
    }
#endif
    const wxRect line = rect;
    if (const int indent = PlaceWidth(); indent > 0) {
        // As a tree draws its expander column: a heading's expander in the room of its own level,
        // the cell after the room of every level down to its own.
        wxDataViewCtrl* ctrl = GetOwner() ? GetOwner()->GetOwner() : nullptr;
        const int step = indent / m_place.depth;
        if (m_place.expander != SReportCellPlace::None) {
            const int top = rect.y + std::max(0, (std::min(rect.height, std::max(LineHeight(), kIconSize)) - step) / 2);
            DrawReportExpander(ctrl, *dc, wxRect(rect.x + indent - step, top, step, step),
                               m_place.expander == SReportCellPlace::Open);
        }
        rect.x += indent;
        rect.width = std::max(0, rect.width - indent);
    }
#ifdef __WXGTK__
    if (m_foreground.IsOk() && !(state & wxDATAVIEW_CELL_SELECTED)) {
        wxDataViewItemAttr attr = GetAttr();
        attr.SetColour(m_foreground);
        wxDataViewCustomRendererBase::SetAttr(attr);
        DrawCell(rect, *dc, state);
        attr.SetColour(wxColour());
        wxDataViewCustomRendererBase::SetAttr(attr);
    } else {
        DrawCell(rect, *dc, state);
    }
#else
    DrawCell(rect, *dc, state);
#endif
    if (m_place.underline.IsOk()) {
        // A heading's line along the bottom of the row, across the whole cell: the control gives the
        // room the content takes, aligned in the cell, and clips the drawing to the cell, so the line
        // is drawn a column's width to either side.
        const int width = GetOwner() ? std::max(GetOwner()->GetWidth(), line.width) : line.width;
        wxDCPenChanger pen(*dc, *wxTRANSPARENT_PEN);
        wxDCBrushChanger brush(*dc, wxBrush(m_place.underline));
        dc->DrawRectangle(line.x - width, line.GetBottom() + 1 - kReportHeadingLineHeight, 3 * width,
                          kReportHeadingLineHeight);
    }
    return true;
}

void CReportCellRenderer::DrawCell(wxRect rect, wxDC& dc, int state)
{
    DrawCaption(wxString::FromUTF8(m_cell.caption), rect, dc, state);
}

void CReportCellRenderer::DrawCaption(const wxString& caption, wxRect rect, wxDC& dc, int state)
{
    const int lines = PreviewLineCount();
    if (lines == 0 && !m_cell.bold && !m_cell.thumbnail) {
        RenderText(caption, 0, rect, &dc, state);
        return;
    }
    const int line = dc.GetTextExtent("Ag").y;
    wxRect top = rect;
    top.height = std::min(rect.height, std::max(line, kIconSize));
    if (m_cell.bold) {
        wxDCFontChanger bold(dc, dc.GetFont().Bold());
        RenderText(caption, 0, top, &dc, state);
    } else {
        RenderText(caption, 0, top, &dc, state);
    }
    // The preview in grey (or the cell's own colour), line by line, under the caption.
    const int32_t rgb = m_cell.previewColour;
    const wxColour colour = rgb >= 0 ? ReportColour(static_cast<uint32_t>(rgb)) : wxColour(128, 128, 128);
    wxDCTextColourChanger grey(dc, (state & wxDATAVIEW_CELL_SELECTED) ? dc.GetTextForeground() : colour);
    wxFont normal = dc.GetFont(); // the preview is never bold, whatever the caption
    normal.SetWeight(wxFONTWEIGHT_NORMAL);
    wxDCFontChanger previewFont(dc, normal);
    int y = top.GetBottom() + 1;
    int x = rect.x + 2;
    if (m_cell.thumbnail && !m_cell.thumbnail->IsEmpty()) {
        // Cut to the room the row has (no clipping region: the control's own is not given back
        // whole after one).
        // A stored image that can no longer be read leaves its room blank.
        const wxBitmap bitmap = ThumbnailBitmap(m_cell.thumbnail);
        const int width = bitmap.IsOk() ? std::min(bitmap.GetWidth(), rect.GetRight() - x) : 0;
        const int height = bitmap.IsOk() ? std::min(bitmap.GetHeight(), rect.GetBottom() - y) : 0;
        if (width > 0 && height > 0)
            dc.DrawBitmap(width == bitmap.GetWidth() && height == bitmap.GetHeight()
                              ? bitmap
                              : bitmap.GetSubBitmap(wxRect(0, 0, width, height)),
                          x + 1, y + 1, false);
        x += m_cell.thumbnail->GetWidth() + kGap;
    }
    wxString preview = wxString::FromUTF8(PreviewTextOf(m_cell));
    for (const wxString& text : wxSplit(preview, '\n', '\0')) {
        if (y + line > rect.GetBottom() + 1)
            break;
        dc.DrawText(text, x, y);
        y += line;
    }
}

wxBitmap ThumbnailBitmap(const std::shared_ptr<const CStoredThumbnail>& stored)
{
    if (!stored || stored->IsEmpty())
        return wxBitmap();
    // Rows are drawn again and again: the bitmaps of the rows drawn last are kept, in the order they
    // were last drawn (an entry whose thumbnail is gone is never met again: its key may be reused).
    struct Entry {
        std::weak_ptr<const CStoredThumbnail> thumbnail;
        wxBitmap bitmap;
        uint64_t used = 0;
    };
    static std::map<const CStoredThumbnail*, Entry> cache;
    static uint64_t clock = 0;
    auto it = cache.find(stored.get());
    if (it != cache.end() && it->second.thumbnail.lock() == stored) {
        it->second.used = ++clock;
        return it->second.bitmap;
    }
    if (cache.size() >= kThumbnailBitmapsKept) {
        // Drop the older half.
        std::vector<uint64_t> uses;
        for (const auto& [key, entry] : cache)
            uses.push_back(entry.used);
        std::nth_element(uses.begin(), uses.begin() + uses.size() / 2, uses.end());
        const uint64_t median = uses[uses.size() / 2];
        for (auto i = cache.begin(); i != cache.end();)
            i = i->second.used < median || i->second.thumbnail.expired() ? cache.erase(i) : std::next(i);
    }
    const CThumbnail thumbnail = stored->Decode();
    if (thumbnail.IsEmpty())
        return wxBitmap();
    const int w = thumbnail.GetWidth(), h = thumbnail.GetHeight();
    wxImage image(w, h, false);
    unsigned char* rgb = image.GetData();
    const std::vector<uint8_t>& bits = thumbnail.GetBits();
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = &bits[static_cast<size_t>(h - 1 - y) * static_cast<size_t>(thumbnail.GetStride())];
        for (int x = 0; x < w; ++x, rgb += 3) {
            rgb[0] = row[x * 4 + 2];
            rgb[1] = row[x * 4 + 1];
            rgb[2] = row[x * 4 + 0];
        }
    }
    wxBitmap bitmap(image);
    cache[stored.get()] = Entry{stored, bitmap, ++clock};
    return bitmap;
}

wxFont CWrappedPreviewRenderer::PreviewFont() const
{
    wxDataViewCtrl* ctrl = GetOwner() ? GetOwner()->GetOwner() : nullptr;
    wxFont font = ctrl ? ctrl->GetFont() : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetWeight(wxFONTWEIGHT_NORMAL);
    return font;
}

int CWrappedPreviewRenderer::TextWidth(const std::string& line) const
{
    wxDataViewCtrl* ctrl = GetOwner() ? GetOwner()->GetOwner() : nullptr;
    if (!ctrl)
        return 0;
    const wxFont font = PreviewFont();
    int width = 0, height = 0;
    ctrl->GetTextExtent(wxString::FromUTF8(line), &width, &height, nullptr, nullptr, &font);
    return width;
}

int CWrappedPreviewRenderer::CellWidth() const
{
    wxDataViewColumn* column = GetOwner();
    if (!column)
        return 0;
    int width = column->GetWidth();
#ifdef __WXGTK__
    // A column not laid out yet: the width it was given.
    if (width <= 1)
        width = gtk_tree_view_column_get_fixed_width(GTK_TREE_VIEW_COLUMN(column->GetGtkHandle()));
#endif
    int inset = m_inset;
    if (inset < 0) {
        // Not drawn yet: the tree's separator between columns and the cell's padding.
        inset = TextPadding();
#ifdef __WXGTK__
        gint separator = 0;
        if (wxDataViewCtrl* ctrl = column->GetOwner())
            gtk_widget_style_get(ctrl->GtkGetTreeView(), "horizontal-separator", &separator, nullptr);
        inset += separator;
#endif
    }
    return std::max(0, width - inset);
}

const CWrappedPreviewRenderer::SWrapped& CWrappedPreviewRenderer::Wrap(int width) const
{
    // Sizes are asked for again and again as rows are laid out and drawn.
    auto key = std::make_pair(m_cell.preview, width);
    if (auto it = m_wrapped.find(key); it != m_wrapped.end())
        return it->second;
    if (m_wrapped.size() >= 512)
        m_wrapped.clear();
    const TextWidthFunction measure = [this](const std::string& line) { return TextWidth(line); };
    SWrapped wrapped;
    wrapped.text = WrappedPreviewLines(m_cell.preview, width, measure);
    return m_wrapped.emplace(std::move(key), std::move(wrapped)).first->second;
}

wxSize CWrappedPreviewRenderer::ContentSize() const
{
    const int line = LineHeight();
    const int cell = CellWidth();
    // The cell is drawn in the whole column, after its place (the control gives it no more room than
    // its size).
    const int width = std::max(CaptionWidth(m_cell.caption) + kIconSize + kGap, cell - PlaceWidth());
    int height = std::max(line, kIconSize);
    if (!m_cell.preview.empty()) {
        wxDataViewCtrl* ctrl = GetOwner() ? GetOwner()->GetOwner() : nullptr;
        const wxFont font = PreviewFont();
        int blankWidth = 0, blank = line;
        if (ctrl)
            ctrl->GetTextExtent(" ", &blankWidth, &blank, nullptr, nullptr, &font);
        const int lines = static_cast<int>(Wrap(WrappedPreviewTextWidth(cell, PlaceWidth())).text.size());
        height += WrappedPreviewHeight(m_cell.preview, lines, blank);
    }
    return wxSize(width, height);
}

void CWrappedPreviewRenderer::DrawCell(wxRect rect, wxDC& dc, int state)
{
    const int line = LineHeight();
    wxRect top = rect;
    top.height = std::min(rect.height, std::max(line, kIconSize));
    RenderText(wxString::FromUTF8(m_cell.caption), 0, top, &dc, state);
    if (m_cell.preview.empty())
        return;
    if (wxDataViewColumn* column = GetOwner(); column && column->GetWidth() > 1)
        m_inset = std::max(0, column->GetWidth() - (rect.width + PlaceWidth()));
    // The item's rectangle under the caption, less the preview's indent.
    const SReportPreviewIndent& indent = REPORT_PREVIEW_INDENT;
    const wxRect text(rect.x + indent.left, top.GetBottom() + 1 + indent.top, rect.width - indent.left - indent.right,
                      rect.GetBottom() - top.GetBottom() - indent.top - indent.bottom);
    if (text.width <= 0 || text.height <= 0)
        return;
    const SWrapped& wrapped = Wrap(text.width);
    const int32_t rgb = m_cell.previewColour;
    const wxColour colour = rgb >= 0 ? ReportColour(static_cast<uint32_t>(rgb)) : wxColour(128, 128, 128);
    wxDCTextColourChanger ink(dc, (state & wxDATAVIEW_CELL_SELECTED) ? dc.GetTextForeground() : colour);
    wxDCFontChanger font(dc, PreviewFont());
    // Line by line as wrapped, without any mnemonic processing, cut where the row ends (no clipping
    // region: the control's own is not given back whole after one).
    const int blank = std::max(dc.GetTextExtent(" ").y, 1);
    int y = text.y;
    for (size_t i = 0; i < wrapped.text.size(); ++i, y += blank) {
        if (y + blank > text.GetBottom() + 1)
            break;
        dc.DrawText(wxString::FromUTF8(wrapped.text[i]), text.x, y);
    }
}

CStatusCellRenderer::CStatusCellRenderer() : CReportCellRenderer(wxDATAVIEW_CELL_ACTIVATABLE) {}

bool CStatusCellRenderer::ActivateCell(const wxRect&, wxDataViewModel*, const wxDataViewItem& item, unsigned int col,
                                       const wxMouseEvent*)
{
    if (onClick)
        onClick(item, col);
    return false; // the value did not change
}

void CStatusCellRenderer::DrawCell(wxRect rect, wxDC& dc, int state)
{
    if (m_cell.progress) {
        CProgressCellRenderer::DrawProgress(m_cell.bar, rect, dc, GetOwner() ? GetOwner()->GetOwner() : nullptr);
        return;
    }
    const wxString caption = wxString::FromUTF8(m_cell.caption);
    wxImageList* icons = GetStatusImageList();
    if (m_cell.icon >= 0 && icons && m_cell.icon < icons->GetImageCount() && rect.width > kIconSize &&
        rect.height > kIconSize) {
        // The caption shows whole beside the icon, at the left, or not at all: the icon is then centred.
        const bool withCaption = !caption.empty() && 1 + kIconSize + 1 + dc.GetTextExtent(caption).GetWidth() +
                                                             TextPadding() <= rect.width;
        const int x = withCaption ? rect.x + 1 : rect.x + (rect.width - kIconSize) / 2;
        icons->Draw(m_cell.icon, dc, x, rect.y + (rect.height - kIconSize) / 2, wxIMAGELIST_DRAW_TRANSPARENT);
        if (!withCaption)
            return;
        rect.x = x + kIconSize + 1;
        rect.width = std::max(0, rect.GetRight() - rect.x);
    }
    DrawCaption(caption, rect, dc, state);
}

int StatusColumnWidth(wxDataViewCtrl* ctrl, const std::vector<std::string>& captions)
{
    int widest = 0;
    for (const std::string& caption : captions)
        widest = std::max(widest, ctrl->GetTextExtent(wxString::FromUTF8(caption)).GetWidth());
    // As DrawCell places them: the icon one pixel in, the caption one pixel after it.
    int width = 1 + kIconSize + 1 + widest;
#ifdef __WXGTK__
    // The toolkit's room around a cell: the tree's separator between columns, the cell's own padding
    // and that of the text drawn in it.
    gint separator = 0;
    gtk_widget_style_get(ctrl->GtkGetTreeView(), "horizontal-separator", &separator, nullptr);
    gint cellPad = 0;
    CStatusCellRenderer cell;
    gtk_cell_renderer_get_padding(cell.GetGtkHandle(), &cellPad, nullptr);
    width += separator + 2 * cellPad;
#endif
    width += TextPadding();
    return ctrl->ToDIP(width);
}

std::vector<SReportColumnDef> WithStatusColumnFitted(std::vector<SReportColumnDef> columns, int itemIndex,
                                                     wxDataViewCtrl* ctrl, const std::vector<std::string>& captions)
{
    for (SReportColumnDef& column : columns)
        if (column.itemIndex == itemIndex)
            column.minWidth = StatusColumnWidth(ctrl, captions);
    return columns;
}

bool CProgressCellRenderer::DrawBar(wxRect rect, wxDC& dc, const std::function<int(int)>& filledPixels,
                                    const wxColour& light, const wxColour& dark, wxRect* barOut)
{
    wxRect bar(rect.x + 2, rect.y + 3, rect.width - 4, rect.height - 7);
    if (bar.width <= 2 || bar.height <= 2)
        return false;
    wxDCPenChanger pen(dc, *wxTRANSPARENT_PEN);
    wxDCBrushChanger grey(dc, wxBrush(wxColour(164, 164, 164)));
    dc.DrawRectangle(bar);
    wxRect fill = bar.Deflate(1);
    fill.width = filledPixels(fill.width);
    if (fill.width > 0)
        dc.GradientFillLinear(fill, light, dark, wxSOUTH);
    if (barOut)
        *barOut = bar;
    return true;
}

void CProgressCellRenderer::DrawProgress(const SReportProgress& progress, wxRect rect, wxDC& dc, wxWindow* window)
{
    // Nothing is drawn for an unknown length (-1) or 0, and nothing is divided by it.
    if (!progress.IsDrawn())
        return;
    const wxColour dark = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    wxRect bar;
    if (!DrawBar(rect, dc, [&](int width) { return progress.FilledPixels(width); }, dark.ChangeLightness(150), dark,
                 &bar))
        return;
    if (!progress.showPercent)
        return;
    wxFont small = dc.GetFont();
    small.SetPointSize(std::max(6, small.GetPointSize() - 2));
    wxDCFontChanger font(dc, small);
    wxDCTextColourChanger colour(dc, *wxBLACK);
    const wxString text = wxString::FromUTF8(progress.PercentText());
    const wxSize extent = dc.GetTextExtent(text);
    dc.DrawText(text, bar.x + (bar.width - extent.x) / 2, bar.y + (bar.height - extent.y) / 2);
}

void CProgressCellRenderer::DrawCell(wxRect rect, wxDC& dc, int)
{
    DrawProgress(m_cell.bar, rect, dc, GetOwner() ? GetOwner()->GetOwner() : nullptr);
}

void CFileNameCellRenderer::DrawCell(wxRect rect, wxDC& dc, int state)
{
    // A plain text in a file-name column (an item title among file rows) has no icon.
    if (m_cell.kind == EReportCellKind::Text) {
        CReportCellRenderer::DrawCell(rect, dc, state);
        return;
    }
    // The type by its MIME type, else by the name's extension.
    const CContentType* type = m_cell.mimeType.empty() ? nullptr : FindContentTypeByMimeType(m_cell.mimeType);
    if (!type)
        type = FindContentType(m_cell.caption);
    if (rect.width >= kIconSize + 1 && rect.height >= kIconSize + 1) {
        wxBitmap icon = FileTypeIcon(type ? type->MimeType : m_cell.mimeType, type ? type->SmallIcon : "", kIconSize);
        if (icon.IsOk())
            dc.DrawBitmap(icon, rect.x + 1, rect.y + (std::min(rect.height, std::max(kIconSize, dc.GetTextExtent("Ag").y)) - kIconSize) / 2, true);
    }
    rect.x += kIconSize + 1;
    rect.width = std::max(0, rect.width - kIconSize - 1);
    DrawCaption(wxString::FromUTF8(m_cell.caption), rect, dc, state);
}

void CLabelCountCellRenderer::DrawCell(wxRect rect, wxDC& dc, int state)
{
    wxString text = wxString::FromUTF8(m_cell.caption);
    if (m_cell.count >= 0)
        text += wxString::Format(" (%lld)", static_cast<long long>(m_cell.count));
    DrawCaption(text, rect, dc, state);
}

CReportCellRenderer* MakeCellRenderer(EReportCellKind kind)
{
    switch (kind) {
    case EReportCellKind::Status:
        return new CStatusCellRenderer;
    case EReportCellKind::Progress:
        return new CProgressCellRenderer;
    case EReportCellKind::FileName:
        return new CFileNameCellRenderer;
    case EReportCellKind::LabelCount:
        return new CLabelCountCellRenderer;
    case EReportCellKind::Text:
    default:
        return new CReportCellRenderer;
    }
}

// How the cells of the lists are drawn in a wxDataViewCtrl: one renderer per cell kind, each taking
// the engine's SReportCell (ui/lists/ReportTable.h) as its value. Text cells may carry grey preview
// lines under their caption, with a thumbnail at their left, which make their row taller.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <wx/dataview.h>

#include "ui/lists/ReportLayout.h"
#include "ui/lists/ReportTable.h"

// Where a cell stands in its list: in the expander column of a list that draws its own expanders (a
// flat model, ReportDataModel.h), its depth (1 for the outer headings, and for the rows of a list
// without headings; 0 for any other cell) and a heading's expander; in a heading's row, the colour of
// the line under the row (invalid: none).
struct SReportCellPlace {
    enum EExpander { None, Closed, Open };
    int depth = 0;
    EExpander expander = None;
    wxColour underline;
    bool operator==(const SReportCellPlace&) const = default;
};

// A colour written as 0xRRGGBB.
inline wxColour ReportColour(uint32_t rgb)
{
    return wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// How tall the line under a heading's row is.
inline constexpr int kReportHeadingLineHeight = 2;

// The value of a list cell inside a wxVariant (type "reportcell").
class CReportCellData : public wxVariantData {
public:
    explicit CReportCellData(SReportCell cell, SReportCellPlace place = {}) : m_cell(std::move(cell)), m_place(place) {}
    const SReportCell& GetCell() const { return m_cell; }
    const SReportCellPlace& GetPlace() const { return m_place; }
    bool Eq(wxVariantData& data) const override;
    wxString GetType() const override;
    wxVariantData* Clone() const override { return new CReportCellData(m_cell, m_place); }

private:
    SReportCell m_cell;
    SReportCellPlace m_place;
};

wxVariant MakeCellVariant(SReportCell cell, SReportCellPlace place = {});

// The width a level of a tree's rows is indented by in the control's expander column (the room
// of one expander), as the toolkit draws its trees.
int ReportExpanderWidth(wxWindow* control);
// Draws a heading's expander (open or closed) in `rect`.
void DrawReportExpander(wxWindow* control, wxDC& dc, const wxRect& rect, bool open);

// The base renderer: the caption (bold when asked), with its preview lines under it.
class CReportCellRenderer : public wxDataViewCustomRenderer {
public:
    explicit CReportCellRenderer(wxDataViewCellMode mode = wxDATAVIEW_CELL_INERT);

    bool SetValue(const wxVariant& value) override;
    bool GetValue(wxVariant& value) const override;
    // The content's size with the room of the cell's place at its left: the control gives the cell
    // no more room than this, and Render draws the content after its place.
    wxSize GetSize() const final;
    bool Render(wxRect rect, wxDC* dc, int state) override;
#ifdef __WXGTK__
    // A row's own background (a shaded row's) is painted under the whole cell first, never by the
    // text drawn beside an icon, which would cover the icon; a row's own text colour gives way to the
    // selection's.
    void SetAttr(const wxDataViewItemAttr& attr) override;
#endif

    const SReportCell& Cell() const { return m_cell; }
    const SReportCellPlace& Place() const { return m_place; }

protected:
    // The size of what DrawCell draws: the caption (and the preview lines under it), after an icon.
    virtual wxSize ContentSize() const;
    // The height of a line of text and the width of the widest letter in the control's font,
    // measured once (sizes are asked for every row of a list, so captions are not measured there).
    int LineHeight() const;
    int CaptionWidth(const std::string& caption) const;
    // Draws the cell in `rect` (the caption at its left edge).
    virtual void DrawCell(wxRect rect, wxDC& dc, int state);
    // The caption and the preview lines (beside the thumbnail, when there is one) in `rect`.
    void DrawCaption(const wxString& caption, wxRect rect, wxDC& dc, int state);
    int PreviewLineCount() const;
    // The height the preview lines and the thumbnail take under the caption (0: none).
    int PreviewHeight(int line) const;

    SReportCell m_cell;
    SReportCellPlace m_place;

    // The room the cell's place takes at its left (its depth's indentation; 0 for none).
    int PlaceWidth() const;

private:
    void MeasureFont() const;
    wxColour m_background; // the row's own background, painted under the cell (invalid: none)
    wxColour m_foreground; // the row's own text colour, unless it is selected (invalid: none)
    mutable int m_lineHeight = 0;
    mutable int m_charWidth = 0;
};

// The caption with the cell's preview under it, word-wrapped in the column's width (at most twelve
// lines; the rules are ui/lists/ReportPreview.h), in the control's font without bold. The row is as
// tall as the preview needs at the column's width as it is now; a list whose row heights follow its
// column widths (CXTPReportViewEx::RowHeightsFollowWidths) measures its rows again when it changes.
class CWrappedPreviewRenderer : public CReportCellRenderer {
protected:
    wxSize ContentSize() const override;
    void DrawCell(wxRect rect, wxDC& dc, int state) override;

private:
    struct SWrapped {
        std::vector<std::string> text; // the wrapped lines the row makes room for
    };
    // The preview of the cell wrapped in `width` (the text's own width in the cell).
    const SWrapped& Wrap(int width) const;
    wxFont PreviewFont() const;
    int TextWidth(const std::string& line) const;
    // The width the cell is drawn in: the column's own less the room the control keeps around it.
    int CellWidth() const;

    mutable std::map<std::pair<std::string, int>, SWrapped> m_wrapped; // by text and width
    mutable int m_inset = -1; // the column's width less the cell's, as last drawn (-1: not drawn yet)
};

// An icon of the status list and the caption, or a progress bar with its percentage. Clicks on it
// are passed to the list (`onClick`), as a click on the status column.
class CStatusCellRenderer : public CReportCellRenderer {
public:
    CStatusCellRenderer();
    bool ActivateCell(const wxRect& cell, wxDataViewModel* model, const wxDataViewItem& item, unsigned int col,
                      const wxMouseEvent* mouseEvent) override;
    std::function<void(const wxDataViewItem&, unsigned)> onClick;

protected:
    void DrawCell(wxRect rect, wxDC& dc, int state) override;
};

// The width (pixels at 96 dpi) a status column of `ctrl` takes to show each of `captions` whole
// beside its icon, with the padding the toolkit gives a cell.
int StatusColumnWidth(wxDataViewCtrl* ctrl, const std::vector<std::string>& captions);
// `columns` with the status column `itemIndex` made at least that wide (its minimum width), so that
// it holds its longest caption, also over a narrower stored width.
std::vector<SReportColumnDef> WithStatusColumnFitted(std::vector<SReportColumnDef> columns, int itemIndex,
                                                     wxDataViewCtrl* ctrl, const std::vector<std::string>& captions);

// A bar of done / total with its percentage; nothing when the total is unknown or 0.
class CProgressCellRenderer : public CReportCellRenderer {
public:
    // Draws the bar and its percentage in `rect`; nothing when the progress has no bar.
    static void DrawProgress(const SReportProgress& progress, wxRect rect, wxDC& dc, wxWindow* window);
    // The bar of a progress cell: a grey frame with its first filledPixels(inner width) pixels shaded from
    // light to dark. False when the cell is too small to hold one.
    static bool DrawBar(wxRect rect, wxDC& dc, const std::function<int(int)>& filledPixels, const wxColour& light,
                        const wxColour& dark, wxRect* bar = nullptr);

protected:
    void DrawCell(wxRect rect, wxDC& dc, int state) override;
};

// The icon of the file's type, then the caption.
class CFileNameCellRenderer : public CReportCellRenderer {
protected:
    void DrawCell(wxRect rect, wxDC& dc, int state) override;
};

// The caption followed by its count: "Channels (12)".
class CLabelCountCellRenderer : public CReportCellRenderer {
protected:
    void DrawCell(wxRect rect, wxDC& dc, int state) override;
};

// The renderer of a cell kind.
CReportCellRenderer* MakeCellRenderer(EReportCellKind kind);

// A stored thumbnail (bottom-up BGRX rows) as a bitmap: its stored image decoded, never the media
// file; the bitmaps of the thumbnails drawn last are kept (a few screens of rows), the others made
// again when drawn. Not IsOk() when there is no thumbnail or its image cannot be read.
wxBitmap ThumbnailBitmap(const std::shared_ptr<const CStoredThumbnail>& thumbnail);
inline constexpr size_t kThumbnailBitmapsKept = 256;

/*
 * Builds a grid from row frames stacked in a body frame below a header row, and keeps cell
 * positions, body height and the reported scroll cells in step. The element tree holds the frames,
 * while the rows and cells lists are indexes into it, so code that adds or removes one must change
 * the other. UpdateLayout places the header and the body, and UpdateBodyHeight stacks the visible
 * rows. Changes of table size, screen size, row visibility or a row's own layout lead back to
 * these two. The scroller measures rows through RowSource, which reads the same list.
 */
#include "ui/controls/standard/table.h"

#include "ui/controls/standard/advanced_label.h"
#include "ui/drawing.h"

#include <algorithm>

namespace UI::Controls::Standard
{
    namespace
    {
        const std::uint16_t kRowTag = MakeTag("TableRow");
        const std::uint16_t kFieldTag = MakeTag("Field");
        const std::uint16_t kFieldLabelTag = MakeTag("FieldLabel");

        // Unknown values end up with no anchor, just as kAlignNone does. The two layout passes
        // skip kAlignNone before they call this, but SetCellText does not and relies on the
        // default.
        std::int32_t AnchorFor(std::int32_t alignment)
        {
            switch (alignment)
            {
            case Table::kAlignLeft: return kAnchorInsideLeft;
            case Table::kAlignCentre: return kAnchorCentre;
            case Table::kAlignRight: return kAnchorInsideRight;
            default: return kAnchorNone;
            }
        }

        // The frame of the rows. Its height follows the rows as they come, and the rows hang from
        // its width only, so a change of height alone is not passed down to every row: that made
        // filling a table quadratic.
        class TableBody final : public Frame
        {
        public:
            bool HasUpdateWork() const override { return FrameUpdateWork<TableBody>(); }
            TableBody() = default;
            Element* Clone() const override { return new TableBody(*this); }
            void OnSizeChanged() override
            {
                // Only a new width takes the full base path, which reaches the rows.
                if (GetWidth() != rowsWidth)
                {
                    rowsWidth = GetWidth();
                    Frame::OnSizeChanged();
                    return;
                }
                // The base handler is skipped on this path, so the body's own anchor and the event
                // are handled here. Without them a change of height alone would go unnoticed by
                // listeners.
                ApplyHorizontalAnchor();
                SizeChanged.Raise(this);
            }

        private:
            TableBody(const TableBody&) = default;
            // Negative, so that the first size change takes the full path even when the width is
            // 0.
            float rowsWidth = -1.0f;
        };

        // Looks at direct children only and returns the first match in child order, or null when
        // there is none.
        Element* FirstWithTag(const Element& parent, std::uint16_t tag)
        {
            for (Element* child : parent.children.Items())
                if (child->tag == tag)
                    return child;
            return nullptr;
        }
    }

    // --- Rows ----------------------------------------------------------------------------------------

    Table::Row::Row() { SizeChanged.Subscribe(this, &Row::OnResized); }

    // The source's cell pointers would lead into the source row, so the list is rebuilt from this
    // row's own children. Their order gives the column order. The table pointer stays null until
    // the copying Table sets it.
    Table::Row::Row(const Row& other) : Frame(other)
    {
        for (Element* child : children.Items())
            if (child->tag == kFieldTag)
                if (auto* cell = dynamic_cast<Frame*>(child))
                    cells.push_back(cell);
        SizeChanged.Subscribe(this, &Row::OnResized);
    }

    Table::Row::~Row() { SizeChanged.Unsubscribe(this, &Row::OnResized); }

    // Only the height is passed on: cell widths belong to the columns and are set by AddCell and
    // SetColumnWidth.
    void Table::Row::OnResized(Element*)
    {
        for (Frame* cell : cells)
            cell->SetHeight(GetHeight());
    }

    // Null for a column past the last cell and also for a cell that has no label yet, so callers
    // must check the result.
    Element* Table::Row::GetCellContent(std::size_t column) const
    {
        return column < cells.size() ? FirstWithTag(*cells[column], kFieldLabelTag) : nullptr;
    }

    // The header row is given no table and a removed row has lost its own, so both give -1.
    std::int32_t Table::Row::GetIndex() const { return table != nullptr ? table->IndexOfRow(this) : -1; }

    // The cell starts at the row's present height, and OnResized keeps it there later. Its place
    // in the list is its column index, so cells must be added in column order.
    void Table::Row::AddCell(float width)
    {
        auto* cell = new Frame();
        cell->tag = kFieldTag;
        cell->SetSizeXY(width, GetHeight());
        children.Append(cell);
        cells.push_back(cell);
        PlaceCells();
    }

    // Widths of 100, 50 and 80 give x positions of 0, 101 and 152.
    void Table::Row::PlaceCells()
    {
        float x = 0.0f;
        for (std::size_t i = 0; i < cells.size(); ++i)
        {
            // The previous cell's real position is read back instead of adding up widths, because
            // an anchored cell may not have moved to the x it was given.
            if (i > 0)
                x = cells[i - 1]->GetPosition().x + cells[i - 1]->GetWidth() + 1.0f;
            cells[i]->SetX(x);  // an anchored cell keeps its x
        }
    }

    // --- The table -----------------------------------------------------------------------------------

    FloatRect Table::RowSource::GetCellRect(unsigned, unsigned row) const
    {
        // Counts visible rows only, so the index differs from one into the rows list as soon as a
        // row is hidden. With rows A, B (hidden) and C, index 1 gives C.
        unsigned n = 0;
        for (const Row* r : table.rows)
        {
            if (!r->IsVisible())
                continue;
            if (n++ == row)
            {
                const FloatPoint p = r->GetPosition();
                return {p.x, p.y, p.x + r->GetWidth(), p.y + r->GetHeight()};
            }
        }
        // An index past the last visible row gives an empty rectangle.
        return {};
    }

    Table::Table()
    {
        columnHeadersFrame = new Frame();
        // The names matter: the copy constructor finds the cloned parts by them.
        columnHeadersFrame->SetName(L"columnHeadersFrame");
        children.Append(columnHeadersFrame);
        bodyFrame = new TableBody();
        bodyFrame->SetName(L"bodyFrame");
        children.Append(bodyFrame);
        headerRow = new Row();
        headerRow->SetName(L"headerRow");
        headerRow->tag = kRowTag;
        columnHeadersFrame->children.Append(headerRow);
        activeLayout = &rowSource;
    }

    // The parts are looked up again among this table's own children, since the source's pointers
    // lead to the source's frames. The rows list and rowSource are left out of the initialiser
    // list for the same reason: the first is refilled below, the second binds to this table by its
    // default initialiser.
    Table::Table(const Table& other)
        : ScrollableFrame(other), columns(other.columns), rowHeight(other.rowHeight), headerHeight(other.headerHeight),
          columnBorder(other.columnBorder), showColumnBorders(other.showColumnBorders)
    {
        // A copy whose source lost a part gets an empty one: the table never runs without them.
        columnHeadersFrame = dynamic_cast<Frame*>(children.FindByPath(L"columnHeadersFrame"));
        if (columnHeadersFrame == nullptr)
        {
            columnHeadersFrame = new Frame();
            columnHeadersFrame->SetName(L"columnHeadersFrame");
            children.Append(columnHeadersFrame);
        }
        bodyFrame = dynamic_cast<Frame*>(children.FindByPath(L"bodyFrame"));
        if (bodyFrame == nullptr)
        {
            bodyFrame = new TableBody();
            bodyFrame->SetName(L"bodyFrame");
            children.Append(bodyFrame);
        }
        headerRow = dynamic_cast<Row*>(columnHeadersFrame->children.FindByPath(L"headerRow"));
        if (headerRow == nullptr)
        {
            headerRow = new Row();
            headerRow->SetName(L"headerRow");
            headerRow->tag = kRowTag;
            columnHeadersFrame->children.Append(headerRow);
        }
        // Child order in the body becomes row order. The tag and the cast together keep out other
        // children.
        for (Element* child : bodyFrame->children.Items())
            if (child->tag == kRowTag)
                if (auto* row = dynamic_cast<Row*>(child))
                {
                    row->table = this;
                    rows.push_back(row);
                }
        // Must point at this object's own source, or the copy would measure the rows of the table
        // it came from.
        activeLayout = &rowSource;
    }

    // Existing rows and the header each gain one cell, which keeps cell indexes equal to column
    // indexes. The new column starts left-aligned.
    std::int32_t Table::AddColumn(const std::wstring& name, float width)
    {
        const auto index = static_cast<std::int32_t>(columns.size());
        columns.push_back({name, width, kAlignLeft, index});
        for (Row* row : rows)
            row->AddCell(width);
        auto* label = new AdvancedLabel();
        // Automatic sizing is off because UpdateLayout sizes the label to its cell.
        label->SetAutoSize(false, false);
        label->SetName(L"label");
        static_cast<TextSource*>(label)->SetText(name);
        headerRow->AddCell(width);
        headerRow->cells.back()->children.Append(label);
        // The hook runs once the header and the rows all have the new cell.
        OnColumnAdded();
        return index;
    }

    // The comparison is exact, and of several columns with the same name the first is found.
    std::int32_t Table::FindColumn(const std::wstring& name) const
    {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i].name == name)
                return static_cast<std::int32_t>(i);
        return -1;
    }

    // The column index is not checked and must be valid.
    void Table::SetColumnWidth(std::size_t column, float width)
    {
        columns[column].width = width;
        auto resize = [&](Row& row) {
            if (column < row.cells.size())
                row.cells[column]->SetWidth(width);
            // The cells to the right have to shift too: widening column 0 from 100 to 120 moves
            // column 1 from x 101 to 121.
            row.PlaceCells();
        };
        for (Row* row : rows)
            resize(*row);
        resize(*headerRow);
    }

    void Table::UpdateLayout()
    {
        // The body starts below the border and a visible header. With a border of 2 and a header
        // at y 0 of height 200, that is 202; with neither, 0.
        float top = showColumnBorders ? columnBorder.TopThickness() : 0.0f;
        if (columnHeadersFrame->IsVisible())
        {
            columnHeadersFrame->SetSizeXY(GetWidth(), headerHeight);
            top += columnHeadersFrame->GetPosition().y + columnHeadersFrame->GetHeight();
        }
        headerRow->SetSize(columnHeadersFrame->GetSize());
        for (std::size_t i = 0; i < columns.size() && i < headerRow->cells.size(); ++i)
        {
            Frame& cell = *headerRow->cells[i];
            Element* label = cell.children.FindByPath(L"label");
            if (label == nullptr)
                continue;
            label->SetSize(cell.GetSize());
            if (columns[i].alignment != kAlignNone)
                label->SetHorizontalAnchor(AnchorFor(columns[i].alignment), label->anchorOffset);
        }
        bodyFrame->SetWidth(GetWidth());
        bodyFrame->SetPosition(0.0f, top);
    }

    // Hidden rows take no space: with heights 100, 100 (hidden) and 100, the shown rows sit at 0
    // and 100 and the body is 200 high. Without visible rows the body height is 0.
    void Table::UpdateBodyHeight()
    {
        float y = 0.0f, bottom = 0.0f;
        for (Row* row : rows)
        {
            if (!row->IsVisible())
                continue;
            row->SetY(y);
            y += row->GetHeight();
            // Read back from the row, so the body ends where the last visible row really sits.
            bottom = row->GetPosition().y + row->GetHeight();
        }
        // Alignment is applied to hidden rows as well, so they are right when shown again.
        for (Row* row : rows)
            for (std::size_t c = 0; c < columns.size() && c < row->cells.size(); ++c)
                if (columns[c].alignment != kAlignNone)
                    for (Element* child : row->cells[c]->children.Items())
                        child->SetHorizontalAnchor(AnchorFor(columns[c].alignment), child->anchorOffset);
        bodyFrame->SetHeight(bottom);
    }

    Table::Row* Table::AddRow()
    {
        auto* row = new Row();
        row->tag = kRowTag;
        bodyFrame->children.Append(row);
        row->table = this;
        // The row leaves room for the vertical scroll bar.
        row->SetSizeXY(GetWidth() - verticalBar->GetWidth(), rowHeight);
        for (const Column& column : columns)
            row->AddCell(column.width);
        rows.push_back(row);
        ReportRows(rows.size());
        // Only the new row needs a place, below the last shown row: re-stacking every row here made
        // filling a table quadratic. Its cells are empty, so no anchor needs applying yet.
        float y = 0.0f;
        // Starts at the row before the new one and walks upwards: with three rows it tries 1, then
        // 0. For the first row it does not run and y stays 0.
        for (std::size_t i = rows.size() - 1; i-- > 0;)
            if (rows[i]->IsVisible())
            {
                y = rows[i]->GetPosition().y + rows[i]->GetHeight();
                break;
            }
        if (row->IsVisible())
        {
            row->SetY(y);
            bodyFrame->SetHeight(row->GetPosition().y + row->GetHeight());
        }
        OnRowAdded(row);
        return row;
    }

    // The index counts hidden rows too and must be valid.
    void Table::RemoveRow(std::size_t index)
    {
        ReportRows(rows.size() - 1);
        Row* row = rows[index];
        row->table = nullptr;
        bodyFrame->children.Detach(row);
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
        UpdateBodyHeight();
        // The row has left the body and the list but still exists, so the hook may read it. Its
        // GetIndex gives -1, and the pointer must not be kept, as the row is deleted next.
        OnRowRemoved(row);
        delete row;
    }

    void Table::HideRow(std::size_t index)
    {
        Row* row = rows[index];
        // Hiding a hidden row must not lower the count a second time. ShowRow has the same check
        // for the opposite case.
        if (!row->IsVisible())
            return;
        row->SetVisible(false);
        ReportRows(GetRowCount() - 1);
        UpdateBodyHeight();
    }

    void Table::ShowRow(std::size_t index)
    {
        Row* row = rows[index];
        if (row->IsVisible())
            return;
        row->SetVisible(true);
        ReportRows(GetRowCount() + 1);
        UpdateBodyHeight();
    }

    std::int32_t Table::IndexOfRow(const Row* row) const
    {
        const auto found = std::find(rows.begin(), rows.end(), row);
        return found == rows.end() ? -1 : static_cast<std::int32_t>(found - rows.begin());
    }

    // Takes the column first and the row second, the reverse of GetCellLabel. Neither index is
    // checked. The label is anchored here because AddRow applies no alignment.
    AdvancedLabel* Table::SetCellText(std::size_t column, std::size_t row, const std::wstring& text)
    {
        auto* label = new AdvancedLabel();
        label->tag = kFieldLabelTag;
        rows[row]->cells[column]->children.Append(label);
        static_cast<TextSource*>(label)->SetText(text);
        label->SetHorizontalAnchor(AnchorFor(columns[column].alignment), label->anchorOffset);
        return label;
    }

    AdvancedLabel* Table::GetCellLabel(std::size_t row, std::size_t column) const
    {
        return dynamic_cast<AdvancedLabel*>(rows[row]->GetCellContent(column));
    }

    // Columns and header stay. The list is emptied along with the body's children, since it points
    // to them, and OnRowRemoved is not called.
    void Table::Clear()
    {
        SetScrollCells(0, 0);
        bodyFrame->children.Clear();
        rows.clear();
        bodyFrame->SetHeight(0.0f);
    }

    void Table::Draw(const DrawContext& context)
    {
        ScrollableFrame::Draw(context);
        if (!showColumnBorders)
            return;
        float left = 0.0f;
        for (std::size_t i = 0; i < columns.size(); ++i)
        {
            // The last column's border reaches the table's right edge whatever its width: widths
            // of 100 and 50 in a table 400 wide give boxes 0 to 100 and 100 to 400.
            const float right = i + 1 == columns.size() ? GetWidth() : left + columns[i].width;
            DrawBorder(columnBorder, {left, 0.0f, right, GetHeight()}, context, false);
            left = right;
        }
    }

    void Table::OnSizeChanged()
    {
        Element::OnSizeChanged();
        // Null skips the row branch of SetLayoutDirty, as the rows are stacked again below anyway.
        SetLayoutDirty(nullptr);
        UpdateLayout();
        UpdateBodyHeight();
    }

    void Table::OnScreenResized(FloatSize size)
    {
        ScrollableFrame::OnScreenResized(size);
        UpdateLayout();
        UpdateBodyHeight();
    }

    void Table::SetLayoutDirty(Element* changed)
    {
        ScrollableFrame::SetLayoutDirty(changed);
        // A row reports its own change here, and the rows below it must then move. bodyFrame is
        // null until a constructor has made or found it.
        if (changed != nullptr && changed->tag == kRowTag && bodyFrame != nullptr)
            UpdateBodyHeight();
    }
}

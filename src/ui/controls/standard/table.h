/*
 * Describes a table that keeps its contents twice: as frames in the element tree, and as plain
 * lists of rows and cells for access by index. Column settings are the source of widths and
 * alignments, and the methods push them into the frames. The fields are public, so code that
 * changes an alignment directly must call UpdateLayout for the header and UpdateBodyHeight for the
 * rows before it shows.
 */
#pragma once
// A scrollable grid of text: named columns with widths and alignments, a header row showing the
// names, and rows of one cell frame per column (one unit apart) holding rich-text labels. The
// table scrolls by whole visible rows.

#include "ui/controls/border_definition.h"
#include "ui/controls/standard/scrollable_frame.h"

#include <string>
#include <vector>

namespace UI::Controls::Standard
{
    class AdvancedLabel;

    class Table : public ScrollableFrame
    {
    public:
        enum ColumnAlignment : std::int32_t
        {
            kAlignLeft = 0,
            kAlignCentre = 1,
            kAlignRight = 2,
            // Leaves the anchors of labels as they are, instead of clearing them, when the table
            // is laid out.
            kAlignNone = 3,
        };
        struct Column
        {
            std::wstring name;
            float width = 0.0f;
            std::int32_t alignment = kAlignLeft;
            std::int32_t cellIndex = 0;
        };

        // Used for the header as well as for the body rows; cells[i] belongs to column i.
        class Row : public Frame
        {
        public:
            Row();
            ~Row() override;
            Element* Clone() const override { return new Row(*this); }
            bool HasUpdateWork() const override { return FrameUpdateWork<Row>(); }
            Element* GetCellContent(std::size_t column) const;
            std::int32_t GetIndex() const;
            void AddCell(float width);
            // Each cell one unit after the previous one; anchored cells keep their x.
            void PlaceCells();

            // Set by the owning table for body rows only; null in the header row, in a removed row
            // and in a fresh copy.
            Table* table = nullptr;
            std::vector<Frame*> cells;

        protected:
            Row(const Row& other);

        private:
            void OnResized(Element*);
        };

        Table();
        ~Table() override = default;
        Element* Clone() const override { return new Table(*this); }
        bool HasUpdateWork() const override { return ScrollableUpdateWork<Table>(); }

        std::int32_t AddColumn(const std::wstring& name, float width);
        std::int32_t FindColumn(const std::wstring& name) const;
        void SetColumnWidth(std::size_t column, float width);
        void UpdateLayout();
        void UpdateBodyHeight();
        Row* AddRow();
        void RemoveRow(std::size_t index);
        void HideRow(std::size_t index);
        void ShowRow(std::size_t index);
        std::int32_t IndexOfRow(const Row* row) const;
        AdvancedLabel* SetCellText(std::size_t column, std::size_t row, const std::wstring& text);
        AdvancedLabel* GetCellLabel(std::size_t row, std::size_t column) const;
        void Clear();

        // Empty hooks for subclasses, called from the methods that change the columns and rows.
        virtual void OnColumnAdded() {}
        virtual void OnSpare() {}
        virtual void OnRowAdded(Row*) {}
        virtual void OnRowRemoved(Row*) {}

        void Draw(const DrawContext& context) override;
        void OnSizeChanged() override;
        void OnScreenResized(FloatSize size) override;
        void SetLayoutDirty(Element* changed) override;

        // These three are also children in the element tree, so the pointers only serve quick
        // access.
        Frame* columnHeadersFrame = nullptr;
        Frame* bodyFrame = nullptr;
        Row* headerRow = nullptr;
        // In order from top to bottom, hidden rows included.
        std::vector<Row*> rows;
        std::vector<Column> columns;
        // Read when a row is added; rows already there keep their height.
        float rowHeight = 100.0f;
        float headerHeight = 200.0f;
        BorderDefinition columnBorder;
        bool showColumnBorders = false;

    protected:
        Table(const Table& other);

    protected:
        // The active layout is rowSource, a member of this table.
        bool ActiveLayoutIsOwn() const override { return true; }

    private:
        // The visible rows as the scrolling cells, in the body frame's units.
        class RowSource : public Layout::ScrollLayoutProperties
        {
        public:
            // Keeps a reference, so a source serves one table for its whole life.
            explicit RowSource(const Table& table) : table(table) {}
            FloatRect GetCellRect(unsigned column, unsigned row) const override;

        private:
            const Table& table;
        };
        // Only rows are reported as scroll cells; the column count is 0.
        void ReportRows(std::size_t count) { SetScrollCells(0, static_cast<unsigned>(count)); }

        // The initialiser also runs in the copy constructor, which binds the source to the new
        // table.
        RowSource rowSource{*this};
    };

    namespace
    {
        // In an unnamed namespace of a header, this runs once for each source file that includes
        // it.
        [[maybe_unused]] const bool kTableRegistered = ControlFactory::Register<Table>(L"Table");
    }
}

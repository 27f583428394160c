/*
 * Checks a table control on its rows, columns, cells, header border and cloning. Each test starts
 * with a new, empty table appended to the fixture's top control, with rows 20 high, a header 30
 * high and a size of 300 by 200. Cell positions, row tops and the body height are read straight
 * after a change, without an UpdateLayout call, so the table must keep them current itself. The
 * header-border test is the one that calls UpdateLayout before it reads.
 */
#include "control_fixture.h"
#include "ui/controls/control_factory.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/table.h"

#include <memory>

namespace UI::Controls::Standard
{
    namespace
    {
        // Cell texts are rich labels: the fixture's pack has the named-colour file they read.
        class TableTest : public UITest::ControlTest
        {
        protected:
            void SetUp() override
            {
                UITest::ControlTest::SetUp();
                table = new Table();
                Top().children.Append(table);
                table->rowHeight = 20;
                table->headerHeight = 30;
                table->SetSizeXY(300, 200);
            }
            // Hidden rows are left out rather than given a marker, so one comparison checks both
            // how many rows show and where: at a row height of 20, three visible rows give 0, 20,
            // 40 and two give 0, 20.
            std::vector<float> RowTops() const
            {
                std::vector<float> tops;
                for (const Table::Row* row : table->rows)
                    if (row->IsVisible())
                        tops.push_back(row->GetPosition().y);
                return tops;
            }
            Table* table = nullptr;
        };
    }

    TEST_F(TableTest, ColumnsGiveEveryRowACellOneUnitApart)
    {
        std::unique_ptr<Element> made(ControlFactory::Create(L"Table"));
        ASSERT_NE(dynamic_cast<Table*>(made.get()), nullptr);

        // The row exists before any column, so AddColumn has to add a cell to the rows already
        // there.
        Table::Row* early = table->AddRow();
        EXPECT_TRUE(early->cells.empty());
        EXPECT_EQ(table->AddColumn(L"Name", 100), 0);
        EXPECT_EQ(table->AddColumn(L"Level", 50), 1);
        ASSERT_EQ(early->cells.size(), 2u);
        EXPECT_EQ(early->cells[0]->GetPosition().x, 0.0f);
        // One unit separates neighbouring cells: 100 + 1 = 101 here, and 80 + 1 = 81 once the
        // first column is narrowed.
        EXPECT_EQ(early->cells[1]->GetPosition().x, 101.0f);
        EXPECT_EQ(early->cells[1]->GetHeight(), 20.0f);
        ASSERT_EQ(table->headerRow->cells.size(), 2u);
        auto* header = table->headerRow->cells[1]->children.FindByPath(L"label");
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->GetTextSource()->GetText(), L"Level");
        EXPECT_EQ(table->FindColumn(L"Level"), 1);
        EXPECT_EQ(table->FindColumn(L"level"), -1);

        table->SetColumnWidth(0, 80);
        EXPECT_EQ(early->cells[1]->GetPosition().x, 81.0f);
        EXPECT_EQ(table->headerRow->cells[1]->GetPosition().x, 81.0f);

        // SetCellText takes the column first, GetCellLabel the row, so (1, 0) and (0, 1) name the
        // same cell. The second text must reuse the label of the first.
        AdvancedLabel* first = table->SetCellText(1, 0, L"12");
        table->SetCellText(1, 0, L"13");
        EXPECT_EQ(early->cells[1]->children.Size(), 2u);
        EXPECT_EQ(table->GetCellLabel(0, 1), first);
        early->SetHeight(35);
        EXPECT_EQ(early->cells[0]->GetHeight(), 35.0f) << "cells follow the row's height";
    }

    TEST_F(TableTest, HiddenRowsTakeNoRoomAndAreNoScrollItems)
    {
        table->AddColumn(L"A", 40);
        for (int i = 0; i < 3; ++i)
            table->AddRow();
        EXPECT_EQ(RowTops(), (std::vector<float>{0, 20, 40}));
        EXPECT_EQ(table->bodyFrame->GetHeight(), 60.0f);
        table->HideRow(1);
        // Hiding a hidden row must not take its height off again: the body goes from 60 to 40, not
        // to 20.
        table->HideRow(1);
        EXPECT_EQ(RowTops(), (std::vector<float>{0, 20}));
        EXPECT_EQ(table->bodyFrame->GetHeight(), 40.0f);
        EXPECT_EQ(table->activeLayout->GetCellRect(0, 1).top, 20.0f) << "the second visible row is the third";
        EXPECT_EQ(table->activeLayout->GetCellRect(0, 2), FloatRect{});
        table->ShowRow(1);
        table->ShowRow(1);
        EXPECT_EQ(RowTops(), (std::vector<float>{0, 20, 40}));
        EXPECT_EQ(table->bodyFrame->GetHeight(), 60.0f);

        Table::Row* second = table->rows[1];
        table->RemoveRow(0);
        EXPECT_EQ(table->rows[0], second);
        EXPECT_EQ(second->GetIndex(), 0);
        EXPECT_EQ(RowTops(), (std::vector<float>{0, 20}));

        table->Clear();
        EXPECT_TRUE(table->rows.empty());
        EXPECT_EQ(table->bodyFrame->GetHeight(), 0.0f);
        EXPECT_EQ(table->AddRow()->cells.size(), 1u) << "the columns stay";
    }

    TEST_F(TableTest, BodySitsBelowTheHeaderAndItsBorder)
    {
        table->UpdateLayout();
        EXPECT_EQ(table->columnHeadersFrame->GetSize(), (FloatSize{300, 30}));
        EXPECT_EQ(table->bodyFrame->GetPosition().y, 30.0f);
        // The image is 8 high, so the body moves from 30 to 30 + 8 = 38.
        ImageLibrary::Get().AddDefinition(L"BorderTop", {L"Art/b.dds", 0, 0, 4, 8});
        table->columnBorder = BorderDefinition(L"", L"BorderTop", L"", L"", L"", L"", L"", L"");
        table->showColumnBorders = true;
        table->UpdateLayout();
        EXPECT_EQ(table->bodyFrame->GetPosition().y, 38.0f);
    }

    TEST_F(TableTest, CopyFindsItsRowsAndParts)
    {
        table->AddColumn(L"A", 40);
        table->AddRow();
        table->AddRow();
        std::unique_ptr<Table> copy(static_cast<Table*>(table->Clone()));
        ASSERT_EQ(copy->rows.size(), 2u);
        EXPECT_NE(copy->rows[0], table->rows[0]);
        EXPECT_EQ(copy->rows[1]->GetIndex(), 1);
        EXPECT_EQ(copy->rows[0]->cells.size(), 1u);
        EXPECT_NE(copy->headerRow, table->headerRow);
        EXPECT_EQ(copy->columns.size(), 1u);
    }
}

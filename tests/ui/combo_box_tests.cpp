/*
 * Drives a combo box through its items, drop-down geometry, mouse, keyboard, wheel, focus and
 * editable mode. The fixture appends one combo box to the window's top element and counts its
 * selection and highlight events. Most input goes straight to the control's handlers in local
 * coordinates, while focus and capture are read from the shared ui object. A list is filled first,
 * then opened by a press or the Down key; moving the highlight leaves the selection alone until a
 * choice is made, which raises SelectionChanged and closes the list.
 */
#include "control_fixture.h"
#include "platform/input/window_messages.h"
#include "ui/controls/control_factory.h"
#include "ui/controls/standard/combo_box.h"
#include "ui/controls/standard/scrollbar.h"
#include "ui/controls/standard/text_box.h"

#include <memory>
#include <string>
#include <vector>

namespace UI::Controls::Standard
{
    namespace
    {
        // A combo box 200 x 30 at (100, 100) in a 16-unit font, on an 800 x 600 reference.
        class ComboBoxTest : public UITest::ControlTest
        {
        protected:
            void SetUp() override
            {
                UITest::ControlTest::SetUp();
                ImageLibrary::Get().AddDefinition(L"Art/2DArt/UIImages/Buttons/ComboBoxButtonNormal", {L"Art/b.dds", 0, 0, 8, 8});
                combo = new ComboBox();
                Top().children.Append(combo);
                combo->SetFont(font);
                combo->SetPosition(100, 100);
                combo->SetSizeXY(200, 30);
                combo->SelectionChanged.SubscribeFunctor([this](ComboBox*) { ++selectionChanges; });
                combo->HighlightChanged.SubscribeFunctor([this](ComboBox*, std::int32_t) { ++highlightChanges; });
            }
            // Gives items the values 0, 10, 20 and so on, because the size is read before the item
            // is added. The counters are cleared last, so a test counts only the events it causes
            // itself.
            void Fill(std::initializer_list<const wchar_t*> texts)
            {
                for (const wchar_t* text : texts)
                    combo->AddItem(text, static_cast<std::int32_t>(combo->items.size()) * 10);
                combo->Update(0.0f, 0.0f);
                selectionChanges = highlightChanges = 0;
            }
            // Here an item's value equals its index. Ten rows of 16 units are more than the list
            // can show, which the scrolling checks need.
            void FillTen()
            {
                for (int i = 0; i < 10; ++i)
                    combo->AddItem(L"item " + std::to_wstring(i), i);
                combo->Update(0.0f, 0.0f);
                selectionChanges = highlightChanges = 0;
            }
            // Local point of the combo box.
            MouseEventArgs At(float x, float y)
            {
                // The screen point is the local one plus the combo box's position (100, 100), so
                // it matches only while the control stays there.
                MouseEventArgs args;
                args.localX = x;
                args.localY = y;
                args.screenX = 100.0f + x;
                args.screenY = 100.0f + y;
                args.button = 1;
                return args;
            }
            // Press and release get separate arguments, so a handled flag set by the press does
            // not carry over to the release.
            void Click(float x, float y)
            {
                auto down = At(x, y);
                combo->OnMouseDown(down);
                auto up = At(x, y);
                combo->OnMouseUp(up);
            }
            void LayOutRows()
            {
                BeginDraws();
                combo->DrawOverlay(Context());
                EndDraws();
            }
            // Pass a key code for a command key, or 0 and a character for typed text. The tests
            // read the result as whether the combo box used the key.
            bool Key(std::uint32_t key, char16_t character = 0)
            {
                return UITest::KeyTo(*combo, key, character);
            }
            ComboBox* combo = nullptr;
            int selectionChanges = 0, highlightChanges = 0;
        };
    }

    TEST_F(ComboBoxTest, ItemsAndSelectionRaiseNothing)
    {
        std::unique_ptr<Element> made(ControlFactory::Create(L"ComboBox"));
        ASSERT_NE(dynamic_cast<ComboBox*>(made.get()), nullptr);
        EXPECT_EQ(combo->GetSelectedText(), L"");
        // With no items even index 0 is out of range and is refused.
        EXPECT_FALSE(combo->SetSelectedIndex(0));
        EXPECT_EQ(combo->FindItem(L"x"), -1);
        combo->AddItem(L"", 5);
        EXPECT_EQ(combo->FindItem(L""), -1) << "the empty text finds nothing, even an empty item";
        combo->ClearItems();
        Fill({L"Alpha", L"Beta"});
        EXPECT_EQ(combo->selected, 0) << "the first item is selected at once";
        EXPECT_EQ(combo->highlighted, 0);
        // The value 10 belongs to the second item, index 1.
        EXPECT_TRUE(combo->SelectByValue(10));
        EXPECT_EQ(combo->GetSelectedText(), L"Beta");
        EXPECT_FALSE(combo->SelectByText(L"beta")) << "case matters";
        EXPECT_FALSE(combo->SetSelectedIndex(-1));
        EXPECT_EQ(selectionChanges, 0);
        EXPECT_EQ(static_cast<TextSource*>(combo)->GetText(), L"Beta") << "list mode: the selected text";
    }

    TEST_F(ComboBoxTest, DropGeometryBelowAndAbove)
    {
        FillTen();
        // min(100, 10 x 16 + 20) = 100 below the control; the rows start 10 lower: 90 units, 5 rows.
        EXPECT_EQ(combo->GetListArea().top, 30);
        EXPECT_EQ(combo->GetListArea().bottom, 130);
        EXPECT_EQ(combo->GetRowArea().Height(), 90);
        // Only whole rows count for the page: 90 / 16 = 5.6, so 5.
        EXPECT_EQ(combo->scrollbar->model.page, 5);
        EXPECT_EQ(combo->GetTextArea().left, 1);
        Click(50, 15);
        ASSERT_TRUE(combo->IsOpen());
        combo->Update(0.0f, 0.0f);
        EXPECT_TRUE(combo->scrollbar->IsVisible()) << "ten items do not fit five rows";
        EXPECT_EQ(combo->GetListArea().right, 200 - combo->GetScrollbarWidth());

        // A negative drop height opens the list upwards: it ends at the control's top edge, local
        // y 0, and starts 100 above it.
        static_cast<ComboBoxProperties*>(combo)->SetDropHeight(-100);
        EXPECT_EQ(combo->GetListArea().top, -100);
        EXPECT_EQ(combo->GetListArea().bottom, 0);
        // The height is positive again, so the upward list below comes from the lack of room and
        // not from the sign.
        static_cast<ComboBoxProperties*>(combo)->SetDropHeight(100);
        combo->SetPosition(100, 500);  // 530 + 100 would end below 600
        combo->UpdateLayout();
        EXPECT_EQ(combo->GetListArea().top, -100);

        combo->ClearItems();
        combo->AddItem(L"only", 1);
        combo->SetPosition(100, 100);
        combo->UpdateLayout();
        EXPECT_EQ(combo->GetListArea().bottom - combo->GetListArea().top, 36) << "1 x 16 + 20";
    }

    TEST_F(ComboBoxTest, ChoosingARowWithTheMouse)
    {
        FillTen();
        Click(50, 15);
        ASSERT_TRUE(combo->IsOpen());
        EXPECT_EQ(ui->GetFocusedControl(), combo);
        EXPECT_EQ(ui->GetCapturedControl(), nullptr);
        LayOutRows();
        // Rows from y 40, 16 apart, from x 20.
        auto hover = At(50, 40 + 16 * 3 + 4);
        // y = 92 lies in row (92 - 40) / 16 = 3, rounded down. The press and release below use y =
        // 76, row 2, so the row under the release is chosen and not the one highlighted here.
        combo->OnMouseMove(hover);
        EXPECT_EQ(combo->highlighted, 3);
        EXPECT_EQ(highlightChanges, 1);
        auto press = At(50, 40 + 16 * 2 + 4);
        combo->OnMouseDown(press);
        EXPECT_TRUE(press.handled);
        EXPECT_TRUE(combo->IsOpen()) << "chosen on release";
        auto release = At(50, 40 + 16 * 2 + 4);
        combo->OnMouseUp(release);
        EXPECT_FALSE(combo->IsOpen());
        EXPECT_EQ(combo->selected, 2);
        EXPECT_EQ(selectionChanges, 1);
        // Choosing in list mode also gives up the focus.
        EXPECT_EQ(ui->GetFocusedControl(), nullptr);

        Click(50, 15);
        Click(50, 15);
        EXPECT_FALSE(combo->IsOpen()) << "a second press closes";
    }

    TEST_F(ComboBoxTest, KeysMoveTheHighlightAndReturnChooses)
    {
        FillTen();
        EXPECT_FALSE(Key(Platform::Key::kReturn)) << "closed: nothing";
        EXPECT_TRUE(Key(Platform::Key::kDown));
        EXPECT_TRUE(combo->IsOpen());
        EXPECT_EQ(ui->GetFocusedControl(), combo);
        EXPECT_EQ(combo->highlighted, 0) << "opening does not move";
        // Six steps from row 0 reach row 6. With five rows in view the first must be 6 - 5 + 1 =
        // 2, so rows 2 to 6 show.
        for (int i = 0; i < 6; ++i)
            Key(Platform::Key::kDown);
        EXPECT_EQ(combo->highlighted, 6);
        EXPECT_EQ(combo->scrollbar->model.position, 2) << "the highlight is kept in view";
        // The highlight goes back to 5, which Return then selects.
        Key(Platform::Key::kUp);
        EXPECT_TRUE(Key(Platform::Key::kReturn));
        EXPECT_FALSE(combo->IsOpen());
        EXPECT_EQ(combo->selected, 5);
        EXPECT_EQ(selectionChanges, 1);
    }

    TEST_F(ComboBoxTest, FirstLetterSearchWraps)
    {
        Fill({L"Alpha", L"beta", L"Bravo", L"Charlie", L"bob"});
        EXPECT_FALSE(Key(0, u'b')) << "closed: nothing";
        Key(Platform::Key::kDown);
        // The search starts after the highlighted item and ignores case. From beta at 1 it finds
        // Bravo at 2 and bob at 4, then wraps round to beta.
        combo->highlighted = 1;
        std::vector<std::int32_t> seen;
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_TRUE(Key(0, u'b'));
            seen.push_back(combo->highlighted);
        }
        EXPECT_EQ(seen, (std::vector<std::int32_t>{2, 4, 1}));
        Key(0, u'c');
        EXPECT_EQ(combo->highlighted, 3);
        Key(0, u'C');
        EXPECT_EQ(combo->highlighted, 3) << "the only match: back to itself";
    }

    TEST_F(ComboBoxTest, WheelOverAClosedBoxSteps)
    {
        Fill({L"a", L"b", L"c"});
        auto away = At(10, 10);
        // Negative lines step towards the first item. The event is marked handled even though the
        // selection cannot move.
        away.wheelLines = -3;
        combo->OnMouseWheel(away);
        EXPECT_TRUE(away.handled);
        EXPECT_EQ(combo->selected, 0) << "the first item: nothing before it";
        EXPECT_EQ(selectionChanges, 0);
        auto towards = At(10, 10);
        // Three lines make one step, not three, and that step raises both events once.
        towards.wheelLines = 3;
        combo->OnMouseWheel(towards);
        EXPECT_EQ(combo->selected, 1);
        EXPECT_EQ(selectionChanges, 1);
        EXPECT_EQ(highlightChanges, 1);
    }

    TEST_F(ComboBoxTest, FocusLossOutsideClosesEscapeAloneDoesNot)
    {
        FillTen();
        auto* outside = new Frame();
        outside->acceptsFocus = true;
        Top().children.Append(outside);
        Click(50, 15);
        ASSERT_TRUE(combo->IsOpen());
        combo->Update(0.0f, 0.0f);  // shows the list's scroll bar
        // The combo box loses the focus here, but to its own child, so the list must stay open.
        // When the focus then leaves the child for outside, it is the scroll bar that loses it,
        // and the list still stays open.
        ui->SetFocus(combo->scrollbar);
        ASSERT_EQ(ui->GetFocusedControl(), combo->scrollbar);
        EXPECT_TRUE(combo->IsOpen()) << "the focus stayed inside the combo box";
        ui->SetFocus(outside);
        EXPECT_TRUE(combo->IsOpen()) << "the combo box itself did not lose the focus";
        combo->highlighted = 4;
        // Escape puts the highlight back from 4 to the selected item, whether or not the list
        // closes.
        EXPECT_TRUE(Key(Platform::Key::kEscape));
        EXPECT_TRUE(combo->IsOpen()) << "Escape with the focus elsewhere keeps the list open";
        EXPECT_EQ(combo->highlighted, combo->selected);
        // The combo box must hold the focus itself before losing it to an outside control closes
        // the list.
        ui->SetFocus(combo);
        ui->SetFocus(outside);
        EXPECT_FALSE(combo->IsOpen());

        Click(50, 15);
        ASSERT_EQ(ui->GetFocusedControl(), combo);
        Key(Platform::Key::kEscape);
        EXPECT_FALSE(combo->IsOpen()) << "Escape clears the focus it holds, which closes";
    }

    TEST_F(ComboBoxTest, ComboModeTypesIntoTheField)
    {
        Fill({L"Alpha", L"Beta"});
        static_cast<ComboBoxProperties*>(combo)->SetComboMode(ComboBox::kComboMode);
        EXPECT_TRUE(combo->textField->IsVisible());
        // Setting a text that matches an item also selects that item. Gamma below matches none, so
        // the field and the selection then differ: the field reads Gamma while index 1 stays
        // selected.
        static_cast<TextSource*>(combo)->SetText(L"Beta");
        EXPECT_EQ(combo->selected, 1);
        EXPECT_EQ(combo->textField->GetText(), L"Beta");
        static_cast<TextSource*>(combo)->SetText(L"Gamma");
        EXPECT_EQ(combo->selected, 1) << "an unknown text selects nothing";
        EXPECT_EQ(static_cast<TextSource*>(combo)->GetText(), L"Gamma");
        // The layout pass lines the text field up with the left edge of the text area.
        combo->UpdateLayout();
        EXPECT_EQ(combo->textField->GetPosition().x, static_cast<float>(combo->GetTextArea().left));

        // Open with the drop button, then a press on the text area closes and chooses.
        const IntRect button = combo->GetButtonArea();
        // One unit inside the button's corner is enough to hit it.
        Click(static_cast<float>(button.left + 1), static_cast<float>(button.top + 1));
        ASSERT_TRUE(combo->IsOpen());
        auto onText = At(10, 15);
        combo->OnMouseDown(onText);
        EXPECT_FALSE(combo->IsOpen());
        EXPECT_EQ(selectionChanges, 1);
        // In combo mode the focus goes to the text field after a choice, where list mode clears
        // it.
        EXPECT_EQ(ui->GetFocusedControl(), combo->textField);

        // The clone belongs to the caller, here the unique_ptr. It has its own text field, which
        // reads Beta, the selected item, although Gamma was set before the list was opened.
        std::unique_ptr<ComboBox> copy(static_cast<ComboBox*>(combo->Clone()));
        EXPECT_EQ(copy->items.size(), 2u);
        EXPECT_EQ(copy->selected, 1);
        EXPECT_NE(copy->textField, combo->textField);
        EXPECT_EQ(copy->textField->GetText(), L"Beta");
    }
}

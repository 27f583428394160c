// The editable rich label: editing through the window as in the plain box, the change records its
// BeforeTextChange handlers may rewrite, region frames that scroll with the text, drawing.
#include "text_box_test_fixture.h"
#include "ui/controls/control_factory.h"
#include "ui/controls/standard/advanced_text_box.h"

using namespace UI;
using namespace UI::Controls;
using Standard::AdvancedTextBox;
using Standard::TextBox;
namespace Key = Platform::Key;

namespace
{
    // The arguments are copied while the handler runs, so a record shows them as they were at that
    // moment, whatever becomes of the event's own object afterwards.
    struct Record
    {
        std::string event;
        TextChangeEventArgs args;
    };

    class AdvancedTextBoxTest : public UITest::InputTest
    {
    protected:
        // Each of the four handlers appends to the same list, so the order of the records is the
        // order in which the box raised its events. SetText can add records as well, which is why
        // tests clear the list before the step they check.
        AdvancedTextBox* AddBox(float width = 200.0f)
        {
            auto* box = new AdvancedTextBox();
            box->SetPosition(100.0f, 100.0f);
            box->SetWidth(width);
            Top().children.Append(box);
            box->SetFont(font);
            box->BeforeTextChange.SubscribeFunctor([this](AdvancedTextBox*, TextChangeEventArgs* a) { records.push_back({"before", *a}); });
            box->TextDeleted.SubscribeFunctor([this](AdvancedTextBox*, TextChangeEventArgs* a) { records.push_back({"deleted", *a}); });
            box->TextInserted.SubscribeFunctor([this](AdvancedTextBox*, TextChangeEventArgs* a) { records.push_back({"inserted", *a}); });
            // This event comes from the label base class and carries no change record, so empty
            // arguments are stored for it.
            box->TextChanged.SubscribeFunctor([this](Standard::AdvancedLabel*) { records.push_back({"changed", {}}); });
            return box;
        }
        // The screen x of the caret in front of a character. GetCaretPoint answers relative to the
        // box and follows its scrolling, so the value has to be asked for again after the text has
        // scrolled.
        float ScreenX(AdvancedTextBox* box, std::int32_t index)
        {
            float x = 0.0f;
            box->GetCaretPoint(index, false, x, true);
            return box->GetScreenPosition().x + x;
        }
        float MiddleY(AdvancedTextBox* box) { return box->GetScreenPosition().y + box->GetHeight() / 2.0f; }
        std::vector<std::string> Events()
        {
            std::vector<std::string> names;
            for (const Record& r : records)
                names.push_back(r.event);
            return names;
        }
        // The field called after is 0 in the record sent before a change and 1 in the one sent
        // when it is done. A removal that only makes room for an insertion also carries 0, because
        // the change is not complete yet.
        static void ExpectRecord(const TextChangeEventArgs& a, std::int32_t after, std::int32_t kind, std::int32_t position, std::int32_t count,
                                 std::int32_t replaced = 0)
        {
            EXPECT_EQ(a.after, after);
            EXPECT_EQ(a.kind, kind);
            EXPECT_EQ(a.position, position);
            EXPECT_EQ(a.count, count);
            EXPECT_EQ(a.replaced, replaced);
        }

        std::vector<Record> records;
    };

    using Names = std::vector<std::string>;

    TEST_F(AdvancedTextBoxTest, TypingKeysAndTheChangeRecords)
    {
        AdvancedTextBox* box = AddBox();
        ui->Update(16);
        EXPECT_GT(box->GetHeight(), 10.0f) << "an empty box is as tall as its line";
        // Typed characters and keys go through the window to the focused control, so the focus
        // must be set first.
        ui->SetFocus(box);
        Type(u"hello world");
        EXPECT_EQ(box->GetText(), L"hello world");
        EXPECT_EQ(box->GetCaret(), 11);
        // Eleven characters raise three events each. Record 4 is thus the second event of the
        // second character, an insertion at position 1.
        ASSERT_EQ(records.size(), 33u);
        EXPECT_EQ((Names{records[0].event, records[1].event, records[2].event}), (Names{"before", "inserted", "changed"}));
        ExpectRecord(records[0].args, 0, TextChangeEventArgs::kInsertion, 0, 1);
        ExpectRecord(records[4].args, 1, TextChangeEventArgs::kInsertion, 1, 1);

        // Control+Left from inside the first word reaches 0; Shift+End selects to the end; Delete.
        PressKeys({Key::kHome, Key::kRight, Key::kRight});
        // Hold takes Shift first and Control second, and the state lasts until the next Hold. The
        // caret stands at 2 here, after Home and two steps right.
        Hold(false, true);
        PressKey(Key::kLeft);
        EXPECT_EQ(box->GetCaret(), 0);
        PressKey(Key::kRight);
        // Control+Right goes past the space to the start of the next word, so the caret lands on 6
        // and not on 5.
        EXPECT_EQ(box->GetCaret(), 6);
        Hold(true, false);
        PressKey(Key::kEnd);
        Hold(false, false);
        EXPECT_EQ(box->GetSelectionAnchor(), 6);
        EXPECT_EQ(box->GetCaret(), 11);
        records.clear();
        PressKey(Key::kDelete);
        EXPECT_EQ(box->GetText(), L"hello ");
        EXPECT_EQ(Events(), (Names{"before", "deleted", "changed"}));
        // The selection from 6 to 11 goes as one removal of five characters, not as five single
        // ones.
        ExpectRecord(records[1].args, 1, TextChangeEventArgs::kRemoval, 6, 5);

        Backspace();
        EXPECT_EQ(box->GetText(), L"hello");
        EXPECT_EQ(box->GetCaret(), 5);
        PressKey(Key::kHome);
        records.clear();
        Backspace();
        EXPECT_TRUE(records.empty()) << "Backspace at 0 changes nothing";

        // At the maximum length a typed character raises nothing, yet the caret moves on.
        box->maximumLength = 5;
        PressKey(Key::kRight);
        Type(u"x");
        EXPECT_EQ(box->GetText(), L"hello");
        EXPECT_TRUE(records.empty());
        // Right took the caret from 0 to 1, and the refused character moves it to 2. The digits
        // below are therefore inserted after "he".
        EXPECT_EQ(box->GetCaret(), 2);

        // Digits only; white space refused.
        box->maximumLength = 100;
        box->SetPasswordMode(TextBox::kDigitsOnly);
        Type(u"a1");
        box->SetPasswordMode(TextBox::kNormal);
        box->allowWhiteSpace = false;
        Type(u" 2");
        // The 1 went in at 2 and the 2 at 3. The refused letter and space left the caret where it
        // was, unlike the character refused for length above, or the digits would not stand side
        // by side.
        EXPECT_EQ(box->GetText(), L"he12llo");
        EXPECT_FALSE(PressKey(0x74)) << "F5 is left to the key bindings";
    }

    TEST_F(AdvancedTextBoxTest, BeforeTextChangeRewritesTheChange)
    {
        AdvancedTextBox* box = AddBox();
        ui->SetFocus(box);
        box->SetText(L"abcdef");
        PressKeys({Key::kHome, Key::kRight, Key::kRight});
        ASSERT_EQ(box->GetCaret(), 2);
        // The handler changes only insertions, and does so through the pointer it is given: the
        // box reads the arguments back after the event. Typing x at 2 now also takes out the three
        // characters "cde", which leaves "ab", x and "f".
        box->BeforeTextChange.SubscribeFunctor([](AdvancedTextBox*, TextChangeEventArgs* a) {
            if (a->kind == TextChangeEventArgs::kInsertion)
                a->replaced = 3;
        });
        records.clear();
        Type(u"x");
        EXPECT_EQ(box->GetText(), L"abxf");
        EXPECT_EQ(box->GetCaret(), 3);
        ASSERT_EQ(Events(), (Names{"before", "deleted", "inserted", "changed"}));
        // The replaced characters go first, in a removal of their own, and the insertion that
        // follows still reports how many it replaced. A handler that tracks positions must expect
        // both records from one keystroke.
        ExpectRecord(records[1].args, 0, TextChangeEventArgs::kRemoval, 2, 3);
        ExpectRecord(records[2].args, 1, TextChangeEventArgs::kInsertion, 2, 1, 3);
    }

    TEST_F(AdvancedTextBoxTest, RemovalsKeepTheCaretInTheText)
    {
        AdvancedTextBox* box = AddBox();
        // The removal covers 2 to 5. A caret up to 2 stays, one inside the range or at its end
        // falls back to 2, and one behind it moves left by the three removed characters, so 6
        // becomes 3.
        const struct
        {
            std::int32_t caret, after;
        } cases[] = {{3, 2}, {2, 2}, {5, 2}, {6, 3}, {1, 1}};
        for (const auto& c : cases)
        {
            box->SetText(L"abcdef");
            box->PlaceCaret(c.caret);
            // Caret and anchor start together, so the checks show that both are moved by the same
            // rule.
            box->SetSelectionAnchor(c.caret);
            EXPECT_TRUE(box->DeleteText(2, 3));
            EXPECT_EQ(box->GetText(), L"abf");
            EXPECT_EQ(box->GetCaret(), c.after) << "caret at " << c.caret;
            EXPECT_EQ(box->GetSelectionAnchor(), c.after);
        }
        // A removal that runs past the end removes what there is and says so.
        box->SetText(L"abcdef");
        records.clear();
        // Only two characters follow position 4, so the record counts 2 and not the 5 asked for.
        // The text is still changed although the call returns false.
        EXPECT_FALSE(box->DeleteText(4, 5));
        EXPECT_EQ(box->GetText(), L"abcd");
        ExpectRecord(records.at(1).args, 1, TextChangeEventArgs::kRemoval, 4, 2);

        // A handler that widens an insertion past the characters given inserts only those.
        box->SetText(L"ab");
        const auto widen = [](AdvancedTextBox*, TextChangeEventArgs* a) { a->count = 50; };
        box->BeforeTextChange.SubscribeFunctor(widen);
        // InsertText takes the count first and the position second, while DeleteText above takes
        // the position first. Two characters of "xyz" go in at 1, and the z stays out although the
        // handler asks for 50: the limit is the count passed in, not the length of the string.
        EXPECT_TRUE(box->InsertText(2, 1, u"xyz"));
        EXPECT_EQ(box->GetText(), L"axyb");
    }

    TEST_F(AdvancedTextBoxTest, AHandlerThatPlacesTheCaretKeepsIt)
    {
        AdvancedTextBox* box = AddBox();
        ui->SetFocus(box);
        box->SetText(L"abc");
        // Without the flag the box would put the caret behind the typed character, at 4, and undo
        // what the handler did.
        box->TextInserted.SubscribeFunctor([box](AdvancedTextBox*, TextChangeEventArgs* a) {
            box->PlaceCaret(0);
            a->caretPlaced = true;
        });
        PressKey(Key::kEnd);
        Type(u"d");
        EXPECT_EQ(box->GetText(), L"abcd");
        EXPECT_EQ(box->GetCaret(), 0);
    }

    TEST_F(AdvancedTextBoxTest, MouseSelectionShiftClickAndDoubleClick)
    {
        AdvancedTextBox* box = AddBox();
        box->SetText(L"hello brave world");
        ui->Update(16);
        const float y = MiddleY(box);
        // The index under the pointer rounds to the nearer edge of the character.
        ClickAt(ScreenX(box, 3) + 1.0f, y);
        EXPECT_EQ(ui->focused, box);
        EXPECT_EQ(box->GetCaret(), 3);
        EXPECT_EQ(box->GetSelectionAnchor(), 3);
        // Shift must be held before the press, and released again before the plain click that
        // follows, or that click would extend the selection too.
        Hold(true, false);
        ClickAt(ScreenX(box, 9) + 1.0f, y);
        Hold(false, false);
        EXPECT_EQ(box->GetCaret(), 9);
        EXPECT_EQ(box->GetSelectionAnchor(), 3) << "Shift+click extends from the anchor";
        ClickAt(ScreenX(box, 10) + 1.0f, y);
        EXPECT_EQ(box->GetSelectionAnchor(), 10) << "a plain click moves the anchor";

        Send({{Platform::Message::kLeftButtonDown, 1, PointAt(ScreenX(box, 1) + 1.0f, y)}});
        // Checked between the press and the move, because the box keeps the pointer captured only
        // until the button is released.
        EXPECT_EQ(ui->captured, box);
        Send({{Platform::Message::kMouseMove, 1, PointAt(ScreenX(box, 7) + 1.0f, y)}, {Platform::Message::kLeftButtonUp, 0, PointAt(ScreenX(box, 7) + 1.0f, y)}});
        EXPECT_EQ(box->GetSelectionAnchor(), 1);
        EXPECT_EQ(box->GetCaret(), 7);
        EXPECT_EQ(ui->captured, nullptr);

        int doubles = 0;
        box->MouseDoubleClick.SubscribeFunctor([&](Element*, MouseEventArgs*) { ++doubles; });
        EXPECT_EQ(Send({{0x0203, 1, PointAt(ScreenX(box, 8) + 1.0f, y)}}), std::vector<bool>{true});
        // Index 8 lies in "brave", which starts at 6. The selection takes the space after the word
        // with it and so ends at 12, with the caret at the start and the anchor at the end.
        EXPECT_EQ(box->GetCaret(), 6);
        EXPECT_EQ(box->GetSelectionAnchor(), 12);
        EXPECT_EQ(doubles, 1);
    }

    TEST_F(AdvancedTextBoxTest, ScrollingMovesTheTextAndItsRegionFrames)
    {
        AdvancedTextBox* box = AddBox(60.0f);
        ui->SetFocus(box);
        auto* popup = new UI::Controls::Standard::Frame();
        ui->Update(16);
        // The height of the empty box serves as the height of one line, to show below that a long
        // text doesn't wrap.
        const float lineHeight = box->GetHeight();
        box->SetText(L"the quick brown fox jumps");
        // The region covers "quick", characters 4 to 8, and ends in front of character 9. It is
        // added after the text, since a new text drops the regions.
        box->AddTextRegion(4, 5, popup);
        ui->Update(16);
        EXPECT_EQ(box->GetHeight(), lineHeight) << "a text wider than the box stays on one line";
        ASSERT_EQ(box->GetLines().size(), 1u);
        const auto& frames = box->GetRegionFrames(popup);
        ASSERT_EQ(frames.size(), 1u);
        const float before = frames[0]->GetScreenPosition().x;
        EXPECT_NEAR(before, ScreenX(box, 4), 1.0f);
        EXPECT_NEAR(frames[0]->GetWidth(), ScreenX(box, 9) - ScreenX(box, 4), 1.0f) << "the region ends before its end character";

        PressKey(Key::kEnd);
        ui->Update(16);
        EXPECT_GT(box->GetFirstVisible(), 0);
        // Scrolling to the end shifts the content to the left, which makes the offset negative.
        EXPECT_LT(box->GetContentOffset().x, 0.0f);
        float caretX = 0.0f;
        box->GetCaretPoint(box->GetCaret(), false, caretX, true);
        EXPECT_LE(caretX, box->GetWidth()) << "the caret is in view";
        // The frames are fetched again, since the update after scrolling has placed them anew.
        const auto& moved = box->GetRegionFrames(popup);
        ASSERT_EQ(moved.size(), 1u);
        EXPECT_NEAR(moved[0]->GetScreenPosition().x, ScreenX(box, 4), 1.0f) << "the region frame moves with the text";
        EXPECT_LT(moved[0]->GetScreenPosition().x, before);

        // A press on the region frame reaches the box.
        PressKey(Key::kHome);
        ui->Update(16);
        EXPECT_EQ(box->GetContentOffset().x, 0.0f);
        const float y = box->GetScreenPosition().y + 5.0f;
        // Character 6 lies inside the region, so the pointer is over its frame and not over bare
        // text. The box must still get the focus and place the caret.
        ClickAt(ScreenX(box, 6) + 1.0f, y);
        EXPECT_EQ(ui->focused, box);
        EXPECT_EQ(box->GetCaret(), 6);
    }

    TEST_F(AdvancedTextBoxTest, ClipboardAndPasswordMode)
    {
        auto& clipboard = Platform::GetLocalClipboard();
        AdvancedTextBox* box = AddBox();
        ui->SetFocus(box);
        box->SetText(L"hello world");
        PressKey(Key::kEnd);
        Hold(true, true);
        PressKey(Key::kLeft);
        // Shift and Control were held together, so Left selected the whole last word, from 11 back
        // to 6.
        Hold(false, false);
        ControlLetter('C');
        EXPECT_EQ(clipboard.GetText(), u"world");
        ControlLetter('X');
        EXPECT_EQ(box->GetText(), L"hello ");
        // The literal is split because a hexadecimal escape takes in every hex digit that follows:
        // written in one piece, the b would become part of the character code. Pasting drops the
        // control character and inserts only "ab".
        clipboard.SetText(u"a\x01" u"b");
        ControlLetter('V');
        EXPECT_EQ(box->GetText(), L"hello ab");
        EXPECT_EQ(box->GetCaret(), 8);

        // Password mode refuses copying but shows the text as it is.
        box->SetPasswordMode(TextBox::kPassword);
        box->SelectAll();
        ControlLetter('C');
        // The clipboard still holds the earlier string with its control character. Had the copy
        // gone through, it would hold "hello ab".
        EXPECT_EQ(clipboard.GetText(), u"a\x01" u"b");
        EXPECT_EQ(box->GetPlainText(), L"hello ab");
    }

    TEST_F(AdvancedTextBoxTest, PasteNearTheMaximumInsertsWhatFitsAfterTheSelection)
    {
        AdvancedTextBox* box = AddBox();
        box->maximumLength = 20;
        ui->SetFocus(box);
        static_cast<TextSource*>(box)->SetText(L"abcdefghijklmnop");
        PressKey(Platform::Key::kEnd);
        Hold(true, false);
        PressKeys({Platform::Key::kLeft, Platform::Key::kLeft});
        Hold(false, false);
        Platform::GetLocalClipboard().SetText(u"0123456789");
        ControlLetter('V');
        // The two selected characters go first, which leaves 14 and room for 20 - 14 = 6 digits.
        // Measured before the removal, there would have been room for only four.
        EXPECT_EQ(box->GetPlainText(), L"abcdefghijklmn012345");
        EXPECT_EQ(box->GetCaret(), 20);
    }

    TEST_F(AdvancedTextBoxTest, TallBoxCentresItsLineAndDrawsTheCaret)
    {
        AdvancedTextBox* box = AddBox();
        // Auto-size is turned off first, or the height would follow the text and leave no space to
        // centre the line in.
        box->SetAutoSize(false, false);
        box->SetHeight(60.0f);
        box->SetText(L"Hx");
        // A colour used for nothing else in this test, so that the caret can be picked out of the
        // recorded fills by it.
        box->SetCaretColour(0xFF00FF00u);
        ui->SetFocus(box);
        box->PlaceCaret(1);
        box->Update(5.0f, 0.0f);
        // The search below needs a caret that is drawn. With a hidden one, caretLeft would keep
        // its starting value of 1e9.
        ASSERT_TRUE(box->IsCaretVisible());
        const float h = box->GetMeasuredSize().height;
        ASSERT_GT(h, 5.0f);
        BeginDraws();
        ui->DrawTopLevelControl(*box);
        const UITest::Box text = Bounds();
        float caretLeft = 1e9f;
        for (const auto& draw : device.draws)
            for (const auto& fill : draw.fills)
                for (std::size_t i = 0; i < fill.points.size(); ++i)
                    if (fill.colours[i] == 0xFF00FF00u)
                        caretLeft = std::min(caretLeft, fill.points[i].x);
        EndDraws();
        const float top = box->GetScreenPosition().y + (60.0f - h) / 2.0f;
        EXPECT_GE(text.top, top - 1.0f) << "the line starts (60 - h) / 2 down";
        EXPECT_LE(text.bottom, top + h + 1.0f);
        EXPECT_NEAR(caretLeft, ScreenX(box, 1), 1.0f);
    }

    TEST_F(AdvancedTextBoxTest, FactoryLoaderAndLimits)
    {
        ASSERT_TRUE(ControlFactory::Exists(L"AdvancedTextBox"));
        std::unique_ptr<Element> made(ControlFactory::Create(L"AdvancedTextBox"));
        auto* created = dynamic_cast<AdvancedTextBox*>(made.get());
        ASSERT_NE(created, nullptr);
        // The properties objects act on the box itself, so a value set through them is read back
        // from the box.
        created->GetTextBoxProperties()->SetPasswordMode(1);
        EXPECT_EQ(created->GetPasswordMode(), 1);
        created->GetSelectionColourProperties()->SetSelectionColour(0xFF112233u);
        EXPECT_EQ(created->GetSelectionColour(), 0xFF112233u);

        // A single character stops at 65,534 units (a box without a font shapes nothing).
        auto* box = new AdvancedTextBox();
        Top().children.Append(box);
        box->SetWidth(100.0f);
        ui->SetFocus(box);
        box->SetText(std::wstring(65533, L'a'));
        PressKey(Key::kEnd);
        Type(u"b");
        EXPECT_EQ(box->GetText().size(), 65534u);
        // The b filled the last place, so this character is refused. The last character is checked
        // as well, because the length alone would not show a c that had replaced the b.
        Type(u"c");
        EXPECT_EQ(box->GetText().size(), 65534u);
        EXPECT_EQ(box->GetText().back(), L'b');
    }
}

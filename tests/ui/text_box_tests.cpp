// The edit buffer and the single-line edit box, driven through the headless window: typing, caret
// keys, selection by keys and mouse, the clipboard, the modes, the length limits and scrolling.
#include "text_box_test_fixture.h"
#include "ui/controls/control_factory.h"
#include "ui/controls/standard/advanced_text_box.h"
#include "ui/controls/standard/text_box.h"
#include "ui/edit_buffer.h"

#include <chrono>
#include <fstream>
#include <set>
#include <iterator>

using namespace UI;
using namespace UI::Controls;
using Standard::TextBox;
namespace Key = Platform::Key;

namespace
{
    // Exercises the buffer with no control and no messages. The control fixture supplies the
    // loaded font that analysis, caret offsets and word stops need; the first test sets no font,
    // because inserting and removing work without one.
    class EditBufferTest : public UITest::ControlTest
    {
    };

    TEST_F(EditBufferTest, InsertionsRemovalsAndTheLengthLimit)
    {
        EditBuffer buffer;
        EXPECT_FALSE(buffer.RemoveChar(0)) << "nothing to remove";
        // The text grows from b to bd, then bcd, then abcd. An insertion may go at any index from
        // 0 to the length, so at length 2 index 3 is refused, and a refused call changes nothing.
        EXPECT_TRUE(buffer.InsertChar(0, u'b'));
        EXPECT_TRUE(buffer.InsertChar(1, u'd')) << "at the length: appends";
        EXPECT_FALSE(buffer.InsertChar(3, u'x')) << "past the length";
        EXPECT_FALSE(buffer.InsertChar(-1, u'x'));
        EXPECT_TRUE(buffer.InsertChar(1, u'c'));
        EXPECT_TRUE(buffer.InsertString(0, u"a", -1));
        EXPECT_EQ(buffer.GetText(), u"abcd");
        EXPECT_FALSE(buffer.InsertString(5, u"x", 1));
        EXPECT_FALSE(buffer.InsertString(-1, u"x", 1)) << "no write before the text";
        EXPECT_FALSE(buffer.InsertString(0, nullptr, 2));
        // Cleared by hand, so that the check below can only pass if the insertion of zero units
        // sets it again. The zz is not written: the text is still abcd.
        buffer.analysisRequired = false;
        EXPECT_TRUE(buffer.InsertString(2, u"zz", 0));
        EXPECT_TRUE(buffer.analysisRequired) << "an empty insertion still flags the analysis";
        // Removal needs an index below the length, unlike insertion. The first call takes the d
        // and leaves length 3, so the same index is then out of range.
        EXPECT_TRUE(buffer.RemoveChar(3));
        EXPECT_FALSE(buffer.RemoveChar(3));
        EXPECT_EQ(buffer.GetText(), u"abc");

        // 65534 units at most, whichever way they come.
        std::u16string big(std::size_t(EditBuffer::kMaximumLength - 3), u'x');
        // The text abc leaves room for the maximum less 3, which is just the size of big. One unit
        // more is refused as a whole: had a part been stored, big would no longer fit in the next
        // line.
        EXPECT_FALSE(buffer.InsertString(1, std::u16string(big.size() + 1, u'y').c_str(), -1));
        ASSERT_TRUE(buffer.InsertString(1, big.c_str(), std::int32_t(big.size())));
        EXPECT_EQ(buffer.GetLength(), EditBuffer::kMaximumLength);
        EXPECT_EQ(buffer.GetText().substr(0, 2), u"ax");
        EXPECT_EQ(buffer.GetText().substr(buffer.GetText().size() - 3), u"xbc");
        EXPECT_FALSE(buffer.InsertChar(0, u'q'));
        EXPECT_FALSE(buffer.InsertString(0, u"q", 1));
        EXPECT_TRUE(buffer.RemoveChar(0));
        EXPECT_TRUE(buffer.InsertChar(0, u'q'));
        EXPECT_FALSE(buffer.SetText(std::u16string(std::size_t(EditBuffer::kMaximumLength) + 1, u'a')));
        EXPECT_EQ(buffer.GetText()[0], u'q');
    }

    TEST_F(EditBufferTest, AnalysisMasksThePasswordAndClampsHitTests)
    {
        EditBuffer plain, masked;
        plain.font = masked.font = &font;
        plain.SetText(u"***");
        masked.SetText(u"abc");
        masked.passwordChar = u'*';
        ASSERT_TRUE(masked.Analyse());
        EXPECT_EQ(masked.GetAnalysedText(), u"***");
        std::int32_t px = 0, mx = 0, wide = 0;
        // The second argument picks the edge of the character: false for its left, true for its
        // right. Index 3 is the length, so its left edge is the width of the whole text. CPtoX
        // runs the analysis itself when it is due, as plain was never analysed here.
        ASSERT_TRUE(plain.CPtoX(3, false, px));
        ASSERT_TRUE(masked.CPtoX(3, false, mx));
        EXPECT_EQ(mx, px) << "caret positions are those of the masked text";
        EXPECT_GT(mx, 0);

        EditBuffer text;
        text.font = &font;
        // A narrow letter between two wide ones: x1 and x2 are the two edges of the i, so x1 + 1
        // falls just inside its left edge and x2 - 1 just inside its right edge.
        text.SetText(u"WiW");
        ASSERT_TRUE(text.CPtoX(3, false, wide));
        std::int32_t x1 = 0, x2 = 0;
        ASSERT_TRUE(text.CPtoX(1, false, x1));
        ASSERT_TRUE(text.CPtoX(1, true, x2));
        EXPECT_LT(x1, x2);
        const struct
        {
            // Left of the text the hit is clamped to index 0. At the end or past it the index is
            // the length, 3, and trailing is 1, so a caller that adds the two gets 4 and has to
            // limit the sum to the length.
            std::int32_t x, index, trailing;
        } cases[] = {{-20, 0, 0}, {0, 0, 0}, {x1 + 1, 1, 0}, {x2 - 1, 1, 1}, {wide, 3, 1}, {wide + 50, 3, 1}};
        for (const auto& c : cases)
        {
            std::int32_t index = -7, trailing = -7;
            text.XtoCP(c.x, index, trailing);
            EXPECT_EQ(index, c.index) << "x " << c.x;
            EXPECT_EQ(trailing, c.trailing) << "x " << c.x;
        }

        // Without a loaded font there is no analysis: no offsets, hits at 0, the analysis still due.
        const UI::FontDescriptor missing;
        EditBuffer none;
        none.font = &missing;
        none.SetText(u"abc");
        std::int32_t x = 5, index = 5, trailing = 5;
        EXPECT_FALSE(none.CPtoX(1, false, x));
        none.XtoCP(40, index, trailing);
        EXPECT_EQ(index, 0);
        EXPECT_EQ(trailing, 0);
        EXPECT_TRUE(none.analysisRequired);
        none.GetNextWordStop(1, index);
        EXPECT_EQ(index, 1) << "no analysis: the index itself";
    }

    TEST_F(EditBufferTest, WordStops)
    {
        EditBuffer buffer;
        buffer.font = &font;
        buffer.SetText(u"hello big  world");
        ASSERT_TRUE(buffer.Analyse());
        const struct
        {
            // The words start at 0, 6 and 11 and the text ends at 16. From 8 the next stop is 11,
            // past both spaces, and the prior one is 6; from a word's own start, such as 6, the
            // prior stop is the word before. At the two ends the stops stay at 0 and 16.
            std::int32_t index, next, prior;
        } cases[] = {{0, 6, 0}, {3, 6, 0}, {6, 11, 0}, {8, 11, 6}, {10, 11, 6}, {13, 16, 11}, {16, 16, 11}};
        for (const auto& c : cases)
        {
            std::int32_t out = -1;
            buffer.GetNextWordStop(c.index, out);
            EXPECT_EQ(out, c.next) << "next from " << c.index;
            buffer.GetPriorWordStop(c.index, out);
            EXPECT_EQ(out, c.prior) << "prior from " << c.index;
        }
        // A masked text has the stops of the mask, not of the words under it.
        buffer.passwordChar = u'*';
        ASSERT_TRUE(buffer.Analyse());
        // The reference holds sixteen real asterisks, as many as the text has units, so both
        // buffers analyse the same string.
        EditBuffer mask;
        mask.font = &font;
        mask.SetText(std::u16string(16, u'*'));
        ASSERT_TRUE(mask.Analyse());
        for (std::int32_t i = 0; i <= 16; ++i)
        {
            std::int32_t a = -1, b = -2;
            buffer.GetNextWordStop(i, a);
            mask.GetNextWordStop(i, b);
            EXPECT_EQ(a, b) << i;
            buffer.GetPriorWordStop(i, a);
            mask.GetPriorWordStop(i, b);
            EXPECT_EQ(a, b) << i;
        }
    }

    // Adds to the message-sending fixture a box maker, screen positions of characters and a record
    // of the box's events. The record grows through the whole test, so a test clears changes or
    // changed just before the step it checks.
    class TextBoxTest : public UITest::InputTest
    {
    protected:
        // The box goes at 100, 100 and is 30 high. Insertions and deletions go into one list in
        // the order they come, told apart by their kind, and are copied so that they can be read
        // after the event has returned. The box is handed to the top control's children; tests do
        // not delete it.
        TextBox* AddBox(float width = 200.0f)
        {
            auto* box = new TextBox();
            box->SetName(L"box");
            box->SetPosition(100.0f, 100.0f);
            box->SetSizeXY(width, 30.0f);
            Top().children.Append(box);
            box->SetFont(font);
            box->TextChanged.SubscribeFunctor([this](TextBox*) { ++changed; });
            box->TextInserted.SubscribeFunctor([this](TextBox*, TextChangeEventArgs* a) { changes.push_back(*a); });
            box->TextDeleted.SubscribeFunctor([this](TextBox*, TextChangeEventArgs* a) { changes.push_back(*a); });
            return box;
        }
        void Focus(TextBox* box)
        {
            ui->SetFocus(box);
            ASSERT_EQ(ui->focused, box);
        }
        // The screen x of the caret position before a character of the box.
        float ScreenX(TextBox* box, std::int32_t index)
        {
            // Buffer offsets count from the start of the text, so the offset of the first visible
            // character is taken off to allow for scrolling. The result is the left edge of the
            // character; tests add 1 to it so that a click lands inside the character and puts the
            // caret before it.
            std::int32_t x = 0, x1 = 0;
            box->GetBuffer().CPtoX(index, false, x);
            box->GetBuffer().CPtoX(box->GetFirstVisible(), false, x1);
            return box->GetScreenPosition().x + box->GetClientRect(true, false).left + float(box->GetInset()) + float(x - x1);
        }
        float MiddleY(TextBox* box) { return box->GetScreenPosition().y + 15.0f; }
        std::u16string Text(TextBox* box) { return box->GetBuffer().GetText(); }
        // The caret lies in the shown part of the text.
        void ExpectCaretShown(TextBox* box)
        {
            std::int32_t x = 0, x1 = 0;
            box->GetBuffer().CPtoX(box->GetCaret(), false, x);
            box->GetBuffer().CPtoX(box->GetFirstVisible(), false, x1);
            const FloatRect client = box->GetClientRect(true, false);
            EXPECT_LE(box->GetFirstVisible(), box->GetCaret());
            EXPECT_LE(x - x1, std::int32_t(client.right - client.left) - box->GetInset()) << "caret " << box->GetCaret();
        }

        int changed = 0;
        std::vector<TextChangeEventArgs> changes;
    };

    TEST_F(TextBoxTest, TypingCaretKeysAndKeyboardSelection)
    {
        TextBox* box = AddBox();
        Focus(box);
        Type(u"hello world");
        EXPECT_EQ(Text(box), u"hello world");
        EXPECT_EQ(box->GetCaret(), 11);
        EXPECT_EQ(changed, 11);
        ASSERT_EQ(changes.size(), 11u);
        EXPECT_EQ(changes[4].after, 1);
        EXPECT_EQ(changes[4].kind, TextChangeEventArgs::kInsertion);
        EXPECT_EQ(changes[4].position, 4);
        EXPECT_EQ(changes[4].count, 1);

        EXPECT_TRUE(PressKey(Key::kLeft));
        EXPECT_TRUE(PressKey(Key::kLeft));
        EXPECT_EQ(box->GetCaret(), 9);
        EXPECT_EQ(box->GetSelectionAnchor(), 9);
        Hold(true, false);
        PressKey(Key::kLeft);
        Hold(false, false);
        EXPECT_EQ(box->GetCaret(), 8);
        EXPECT_EQ(box->GetSelectionAnchor(), 9) << "Shift+Left extends from the anchor";

        // Control+arrows go by word stops; from inside the first word Control+Left reaches 0.
        Hold(false, true);
        // The caret starts at 8, inside world, whose start at 6 is the stop before it; from 6 the
        // next stop is the end of the text, 11.
        PressKey(Key::kLeft);
        EXPECT_EQ(box->GetCaret(), 6);
        PressKey(Key::kRight);
        EXPECT_EQ(box->GetCaret(), 11);
        Hold(false, false);
        PressKeys({Key::kHome, Key::kRight, Key::kRight});
        Hold(false, true);
        PressKey(Key::kLeft);
        EXPECT_EQ(box->GetCaret(), 0);
        EXPECT_TRUE(PressKey(Key::kControl)) << "Control alone is consumed";

        // Shift+End selects to the end; Delete removes the selection.
        Hold(false, false);
        // Three steps from 0 put the anchor at 3, and Shift+End leaves it there while the caret
        // goes to 11. The deletion is one event for all 11 - 3 = 8 units, not one for each unit.
        PressKeys({Key::kRight, Key::kRight, Key::kRight});
        Hold(true, false);
        PressKey(Key::kEnd);
        Hold(false, false);
        EXPECT_EQ(box->GetSelectionAnchor(), 3);
        EXPECT_EQ(box->GetCaret(), 11);
        changes.clear();
        EXPECT_TRUE(PressKey(Key::kDelete));
        EXPECT_EQ(Text(box), u"hel");
        EXPECT_EQ(box->GetCaret(), 3);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].kind, TextChangeEventArgs::kRemoval);
        EXPECT_EQ(changes[0].position, 3);
        EXPECT_EQ(changes[0].count, 8);

        // Typing over a selection replaces it.
        Hold(false, false);
        PressKey(Key::kHome);
        Hold(true, false);
        PressKey(Key::kRight);
        Hold(false, false);
        Type(u"J");
        EXPECT_EQ(Text(box), u"Jel");
        EXPECT_EQ(box->GetCaret(), 1);
    }

    // Characters that come with no key-down between them (an input method's commit, the two halves
    // of a character outside the basic plane) all reach the box; clicks anywhere on a character of
    // several units (a letter and its combining mark, a surrogate pair) never put the caret inside it.
    TEST_F(TextBoxTest, CommittedTextArrivesWholeAndClicksKeepCharactersWhole)
    {
        namespace Message = Platform::Message;
        TextBox* box = AddBox(300.0f);
        Focus(box);
        Send({{Message::kChar, 0x65E5, 1}, {Message::kChar, 0x672C, 1}});
        EXPECT_EQ(Text(box), u"\u65E5\u672C");
        Send({{Message::kKeyDown, 0xE5, 1}, {Message::kChar, 0xD83D, 1}, {Message::kChar, 0xDE00, 1}, {Message::kKeyUp, 0xE5, 0xC0000001}});
        EXPECT_EQ(Text(box), u"\u65E5\u672C\U0001F600");
        PressKey(Key::kHome);
        // The Home key-down above was consumed and had no character of its own. The box must not
        // go on waiting for one, or it would swallow the a.
        Send({{Message::kChar, u'a', 1}, {Message::kChar, u'b', 1}});
        EXPECT_EQ(Text(box), u"ab\u65E5\u672C\U0001F600") << "a commit after a consumed key-down, not taken for that key";

        // The units are a at 0, e at 1, its accent at 2, the pair at 3 and 4, and x at 5, so the
        // length is 6 and indexes 2 and 4 are inside a character.
        box->SetText(L"ae\u0301\U0001F600x");
        ui->Update(16);
        const std::int32_t inside[] = {2, 4};  // after the e, between the surrogates
        for (float x = ScreenX(box, 0); x <= ScreenX(box, 6) + 2.0f; x += 1.0f)
        {
            ClickAt(x, MiddleY(box));
            EXPECT_TRUE(std::find(std::begin(inside), std::end(inside), box->GetCaret()) == std::end(inside)) << "caret " << box->GetCaret() << " at x " << x;
        }

        auto* rich = new Standard::AdvancedTextBox();
        rich->SetPosition(100.0f, 200.0f);
        rich->SetWidth(300.0f);
        Top().children.Append(rich);
        rich->SetFont(font);
        rich->SetText(L"ae\u0301\U0001F600x");
        ui->Update(16);
        const float y = rich->GetScreenPosition().y + rich->GetHeight() / 2.0f;
        float left = 0.0f, right = 0.0f;
        ASSERT_TRUE(rich->GetCaretPoint(0, false, left, true));
        ASSERT_TRUE(rich->GetCaretPoint(6, false, right, true));
        // Collecting the positions also shows that every boundary can be reached, which the loop
        // over the first box does not check.
        std::set<std::int32_t> carets;
        for (float x = left; x <= right + 2.0f; x += 1.0f)
        {
            ClickAt(rich->GetScreenPosition().x + x, y);
            carets.insert(rich->GetCaret());
        }
        EXPECT_EQ(carets, (std::set<std::int32_t>{0, 1, 3, 5, 6})) << "every grapheme boundary and nothing inside";
        Send({{Message::kChar, 0x65E5, 1}, {Message::kChar, 0x672C, 1}});
        EXPECT_EQ(rich->GetText(), L"ae\u0301\U0001F600x\u65E5\u672C");
    }

    // A character outside the basic plane is two units: the arrows step over it whole, Backspace
    // and Delete remove it whole, in both edit boxes.
    TEST_F(TextBoxTest, ArrowsAndDeletionKeepCharactersOutsideTheBasicPlaneWhole)
    {
        auto* rich = new Standard::AdvancedTextBox();
        rich->SetPosition(100.0f, 200.0f);
        rich->SetWidth(300.0f);
        Top().children.Append(rich);
        rich->SetFont(font);
        TextBox* box = AddBox(300.0f);
        // Each box is listed twice over, as the element that takes the focus and as the editing
        // interface that gives caret and anchor, so one loop body serves both kinds.
        const std::pair<Element*, Standard::TextEditing*> boxes[] = {{box, box}, {rich, rich}};
        for (const auto& [element, editing] : boxes)
        {
            SCOPED_TRACE(element == box ? "TextBox" : "AdvancedTextBox");
            auto text = [&] { return element == box ? box->GetText() : rich->GetText(); };
            auto setText = [&](const std::wstring& value) { element == box ? box->SetText(value) : rich->SetText(value); };
            ui->SetFocus(element);
            ASSERT_EQ(ui->focused, element);
            // The characters start at 0, 1, 3 and 4 and the length is 6. Left from the end
            // therefore stops at 4, 3, 1, 0, and Right from the start at 1, 3, 4, 6.
            setText(L"a\U0001F600b\U0001F600");
            ui->Update(16);
            PressKey(Key::kEnd);
            ASSERT_EQ(editing->GetCaret(), 6);
            std::vector<std::int32_t> carets;
            for (int i = 0; i < 4; ++i)
            {
                PressKey(Key::kLeft);
                carets.push_back(editing->GetCaret());
            }
            EXPECT_EQ(carets, (std::vector<std::int32_t>{4, 3, 1, 0}));
            carets.clear();
            for (int i = 0; i < 4; ++i)
            {
                PressKey(Key::kRight);
                carets.push_back(editing->GetCaret());
            }
            EXPECT_EQ(carets, (std::vector<std::int32_t>{1, 3, 4, 6}));

            // The caret is at 6 after the last Right; Backspace takes units 4 and 5 together and
            // leaves it at 4. After Home and Right it is at 1, where Delete takes both units of
            // the first pair and the caret stays.
            Backspace();
            EXPECT_EQ(text(), L"a\U0001F600b");
            EXPECT_EQ(editing->GetCaret(), 4);
            PressKeys({Key::kHome, Key::kRight, Key::kDelete});
            EXPECT_EQ(text(), L"ab");
            EXPECT_EQ(editing->GetCaret(), 1);
            // Shift with an arrow selects the whole character too.
            setText(L"\U0001F600");
            PressKey(Key::kHome);
            Hold(true, false);
            PressKey(Key::kRight);
            Hold(false, false);
            EXPECT_EQ(editing->GetSelectionAnchor(), 0);
            EXPECT_EQ(editing->GetCaret(), 2);
        }
    }

    TEST_F(TextBoxTest, BackspaceDeleteAndKeysLeftToOthers)
    {
        TextBox* box = AddBox();
        Focus(box);
        Type(u"abc");
        PressKey(Key::kHome);
        changes.clear();
        changed = 0;
        Backspace();
        EXPECT_EQ(Text(box), u"abc") << "Backspace at 0 removes nothing";
        EXPECT_EQ(changed, 0);
        // No Update runs between the key and this check, so a blink that has just restarted still
        // reads as not visible.
        EXPECT_FALSE(box->IsCaretVisible()) << "but restarts the blink";
        PressKey(Key::kEnd);
        Backspace();
        EXPECT_EQ(Text(box), u"ab");
        EXPECT_EQ(box->GetCaret(), 2);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].position, 2);
        PressKeys({Key::kHome, Key::kDelete});
        EXPECT_EQ(Text(box), u"b");
        PressKey(Key::kEnd);
        changed = 0;
        PressKey(Key::kDelete);
        EXPECT_EQ(changed, 0) << "Delete at the end removes nothing";

        // F5 goes to the key bindings; Enter passes on after the box's KeyDown event.
        EXPECT_FALSE(PressKey(0x74));
        int keyDowns = 0;
        box->KeyDown.SubscribeFunctor([&](Element*, KeyEventArgs* a) { keyDowns += a->character == 13; });
        // KeyChar reports the result of the character message, not of the key-down: false means
        // the box let Enter pass, though its KeyDown event had been raised once for character 13
        // and no line break was stored.
        EXPECT_FALSE(KeyChar(Key::kReturn, 13));
        EXPECT_EQ(keyDowns, 1);
        EXPECT_EQ(Text(box), u"b");
    }

    TEST_F(TextBoxTest, MouseClickDragAndDoubleClickWordSelection)
    {
        TextBox* box = AddBox();
        box->SetText(L"hello brave world");
        const float y = MiddleY(box);
        // The words lie at 0 to 4, 6 to 10 and 12 to 16, and the length is 17. No Focus call comes
        // first: the click itself has to give the box the focus.
        ClickAt(ScreenX(box, 3) + 1.0f, y);
        EXPECT_EQ(ui->focused, box);
        EXPECT_EQ(box->GetCaret(), 3);
        EXPECT_EQ(box->GetSelectionAnchor(), 3);
        EXPECT_FALSE(box->IsDragging());
        EXPECT_EQ(ui->captured, nullptr);

        // Press, drag and release: the anchor stays where the press was.
        Send({{Platform::Message::kLeftButtonDown, 1, PointAt(ScreenX(box, 1) + 1.0f, y)}});
        // The box holds the mouse capture while the button is down, which lets a drag go on
        // outside it: the move to x + 400 is well beyond the width of 200 and still selects up to
        // 17.
        EXPECT_EQ(ui->captured, box);
        EXPECT_TRUE(box->IsDragging());
        Send({{Platform::Message::kMouseMove, 1, PointAt(ScreenX(box, 9) + 1.0f, y)}});
        EXPECT_EQ(box->GetCaret(), 9);
        Send({{Platform::Message::kMouseMove, 1, PointAt(box->GetScreenPosition().x + 400.0f, y)}});
        EXPECT_EQ(box->GetCaret(), 17) << "past the end: the end";
        Send({{Platform::Message::kLeftButtonUp, 0, PointAt(ScreenX(box, 9) + 1.0f, y)}});
        EXPECT_EQ(box->GetSelectionAnchor(), 1);
        EXPECT_EQ(box->GetCaret(), 17);
        EXPECT_EQ(ui->captured, nullptr);
        EXPECT_FALSE(box->IsDragging());

        // A double click inside a word selects it, the caret at its start.
        int downs = 0;
        box->MouseDown.SubscribeFunctor([&](Element*, MouseEventArgs*) { ++downs; });
        // Index 8 is in brave. The selection runs from its start, 6, to the start of the next
        // word, 12, so the space after it is included; the caret is at 6 and the anchor at 12. The
        // box's MouseDown event is still raised once.
        EXPECT_EQ(Send({{0x0203, 1, PointAt(ScreenX(box, 8) + 1.0f, y)}}), std::vector<bool>{true});
        EXPECT_EQ(box->GetCaret(), 6);
        EXPECT_EQ(box->GetSelectionAnchor(), 12);
        EXPECT_EQ(downs, 1);
        // With Shift held the double click is not the box's: it arrives as a press.
        Hold(true, false);
        Send({{0x0203, 1, PointAt(ScreenX(box, 14) + 1.0f, y)}, {Platform::Message::kLeftButtonUp, 0, PointAt(ScreenX(box, 14) + 1.0f, y)}});
        EXPECT_EQ(box->GetCaret(), 14);
        EXPECT_EQ(box->GetSelectionAnchor(), 14);

        // Losing the focus drops the selection; a lost capture ends a drag.
        Hold(false, false);
        Send({{Platform::Message::kLeftButtonDown, 1, PointAt(ScreenX(box, 2) + 1.0f, y)}});
        // The capture goes without a button-up, so the box has to end the drag on the loss itself;
        // otherwise the next move would select up to 12.
        ui->ReleaseMouseCapture();
        EXPECT_FALSE(box->IsDragging());
        Send({{Platform::Message::kMouseMove, 0, PointAt(ScreenX(box, 12) + 1.0f, y)}});
        EXPECT_EQ(box->GetCaret(), 2) << "moves after the lost capture select nothing";
        box->SelectAll();
        ui->ClearFocus();
        EXPECT_EQ(box->GetSelectionAnchor(), box->GetCaret());
    }

    TEST_F(TextBoxTest, CopyCutAndPasteThroughTheClipboard)
    {
        auto& clipboard = Platform::GetLocalClipboard();
        TextBox* box = AddBox();
        Focus(box);
        box->SetText(L"hello world");
        PressKey(Key::kEnd);
        Hold(true, true);
        PressKey(Key::kLeft);
        EXPECT_EQ(box->GetSelectionAnchor(), 11);
        EXPECT_EQ(box->GetCaret(), 6);
        // ControlLetter sets its own modifiers and lets both go afterwards, so the Shift held
        // above does not count here. Copying leaves the text as it was.
        EXPECT_TRUE(ControlLetter('C'));
        EXPECT_EQ(clipboard.GetText(), u"world");
        EXPECT_EQ(Text(box), u"hello world");
        Hold(false, false);
        // Without modifiers Home drops the selection, so Control+Shift+Right starts from 0 and
        // takes hello with its space, 6 units. Cutting leaves the caret at the start of what was
        // removed.
        PressKey(Key::kHome);
        Hold(true, true);
        PressKey(Key::kRight);
        Hold(false, false);
        EXPECT_TRUE(ControlLetter('X'));
        EXPECT_EQ(clipboard.GetText(), u"hello ");
        EXPECT_EQ(Text(box), u"world");
        EXPECT_EQ(box->GetCaret(), 0);
        PressKey(Key::kEnd);
        EXPECT_TRUE(ControlLetter('V'));
        EXPECT_EQ(Text(box), u"worldhello ");
        EXPECT_EQ(box->GetCaret(), 11);

        // Pasted text is filtered: control characters always, white space when not allowed, all but
        // digits in digits-only mode.
        clipboard.SetText(u"a\tb c\x01" u"7\0tail");
        box->allowWhiteSpace = false;
        box->SetText(L"");
        ControlLetter('V');
        EXPECT_EQ(Text(box), u"abc7") << "control characters and spaces are dropped; the text ends at its zero";
        EXPECT_EQ(box->GetCaret(), 4);
        box->SetPasswordMode(TextBox::kDigitsOnly);
        clipboard.SetText(u"x1 y22");
        box->SetText(L"");
        ControlLetter('V');
        EXPECT_EQ(Text(box), u"122");

        // Pasting an empty clipboard still deletes the selection.
        clipboard.Clear();
        box->SelectAll();
        ControlLetter('V');
        EXPECT_EQ(Text(box), u"");

        // A password box refuses to copy; the clipboard keeps what it had.
        clipboard.SetText(u"kept");
        box->SetPasswordMode(TextBox::kPassword);
        box->SetText(L"secret");
        box->SelectAll();
        ControlLetter('C');
        ControlLetter('X');
        EXPECT_EQ(clipboard.GetText(), u"kept");
        EXPECT_EQ(Text(box), u"") << "cut still deletes the selection";
        // Character 3 without Control held copies nothing but is still consumed.
        box->SetPasswordMode(TextBox::kNormal);
        box->SetText(L"abc");
        box->SelectAll();
        // The same character as Control+C sends, but no modifier is held: ControlLetter has let
        // both go. Control itself has to be down for a copy, not just the character code.
        EXPECT_TRUE(KeyChar('C', 3));
        EXPECT_EQ(clipboard.GetText(), u"kept");
    }

    TEST_F(TextBoxTest, DigitsOnlyAndPasswordModes)
    {
        TextBox* box = AddBox();
        Focus(box);
        box->SetPasswordMode(TextBox::kDigitsOnly);
        Type(u"a1 b2");
        EXPECT_EQ(Text(box), u"12");
        EXPECT_EQ(box->GetCaret(), 2);

        // Password: the text is kept as typed, analysed and drawn as the mask.
        box->SetPasswordMode(TextBox::kPassword);
        box->SetPasswordChar(u'#');
        box->SetText(L"");
        Type(u"pa ss");
        EXPECT_EQ(box->GetText(), L"pa ss");
        // The mask exists only in the analysed text, one # for each unit including the space;
        // GetText keeps what was typed. Going back to the normal mode therefore gives the real
        // text again after the next analysis.
        box->GetBuffer().Analyse();
        EXPECT_EQ(box->GetBuffer().GetAnalysedText(), u"#####");
        box->SetPasswordMode(TextBox::kNormal);
        box->GetBuffer().Analyse();
        EXPECT_EQ(box->GetBuffer().GetAnalysedText(), u"pa ss");

        // An empty password box shows the placeholder in italics until it has the focus.
        box->SetPasswordMode(TextBox::kPassword);
        box->SetText(L"");
        EXPECT_TRUE(box->GetPlaceholderFont().IsItalic());
        EXPECT_EQ(box->GetPlaceholderFont().GetFace(), font.GetFace());
        ui->ClearFocus();
        BeginDraws();
        ui->DrawTopLevelControl(Top());
        const std::size_t unfocused = Vertices().size();
        EndDraws();
        Focus(box);
        BeginDraws();
        ui->DrawTopLevelControl(Top());
        const std::size_t focused = Vertices().size();
        EndDraws();
        // At four vertices a glyph, 32 stand for eight glyphs. With the focus the placeholder is
        // gone, so the same box draws fewer.
        EXPECT_GE(unfocused, 4u * 8u) << "the placeholder's glyphs";
        EXPECT_LT(focused, unfocused);
    }

    TEST_F(TextBoxTest, MaximumLengthAndTheBufferLimit)
    {
        TextBox* box = AddBox();
        Focus(box);
        box->maximumLength = 5;
        box->SetText(L"abcde");
        // The caret is at 2 in a text already at its maximum of 5. Nothing is inserted and no
        // event comes, yet the caret moves to 3; at the end it has nowhere to go and stays at 5.
        PressKeys({Key::kHome, Key::kRight, Key::kRight});
        changes.clear();
        changed = 0;
        Type(u"x");
        EXPECT_EQ(Text(box), u"abcde");
        EXPECT_EQ(changed, 0);
        EXPECT_TRUE(changes.empty());
        EXPECT_EQ(box->GetCaret(), 3) << "the refused character still moves the caret";
        PressKey(Key::kEnd);
        Type(u"x");
        EXPECT_EQ(box->GetCaret(), 5);
        // Paste stops at the maximum; a text set longer than the maximum takes nothing more.
        box->SetText(L"ab");
        PressKey(Key::kEnd);
        Platform::GetLocalClipboard().SetText(u"123456");
        ControlLetter('V');
        EXPECT_EQ(Text(box), u"ab123");
        // SetText does not apply maximumLength: all 8 units are stored. The room is then below
        // zero and has to count as none, not wrap round to a large number.
        box->SetText(L"abcdefgh");
        PressKey(Key::kEnd);
        changed = 0;
        ControlLetter('V');
        Type(u"z");
        EXPECT_EQ(Text(box), u"abcdefgh");
        EXPECT_EQ(changed, 1) << "only the paste's empty deletion";
        // Zero means that nothing can be typed, not that there is no limit.
        box->maximumLength = 0;
        box->SetText(L"");
        Type(u"q");
        EXPECT_EQ(Text(box), u"");
    }

    // At the limit the box still answers at once: caret positions and hits are linear in the text.
    TEST_F(TextBoxTest, TheBufferHoldsAtMost65534Characters)
    {
        TextBox* box = AddBox();
        Focus(box);
        // SetText takes one unit less than the buffer: 65,533 against 65,534. One more character
        // can therefore still be typed.
        const std::wstring longest(TextBox::kMaximumSetTextLength, L'a');
        changed = 0;
        box->SetText(longest + L"b");
        EXPECT_EQ(box->GetLength(), 0) << "a text over 65,533 characters is not stored";
        EXPECT_EQ(changed, 1) << "but the change is still announced";
        box->SetText(longest);
        EXPECT_EQ(box->GetLength(), 65533);
        PressKey(Key::kEnd);
        EXPECT_EQ(box->GetCaret(), 65533);
        ExpectCaretShown(box);
        // The y fills the last unit and the z is refused. The caret must not step past the length
        // for it, unlike a refused character in the middle of a text.
        Type(u"yz");
        EXPECT_EQ(box->GetLength(), 65534);
        EXPECT_EQ(box->GetText().back(), L'y');
        EXPECT_EQ(box->GetCaret(), 65534) << "the refused character leaves the caret at the end";
        Platform::GetLocalClipboard().SetText(u"more");
        ControlLetter('V');
        EXPECT_EQ(box->GetLength(), 65534);
        // A click on the first character shown puts the caret there and brings it to the middle.
        const std::int32_t shown = box->GetFirstVisible();
        ClickAt(box->GetScreenPosition().x + 3.0f, MiddleY(box));
        EXPECT_EQ(box->GetCaret(), shown);
        EXPECT_LT(box->GetFirstVisible(), shown);
        ExpectCaretShown(box);

        // Anchors are kept inside the text, so that a selection never starts before it.
        box->SetSelectionAnchor(-5);
        EXPECT_EQ(box->GetSelectionAnchor(), 0);
        box->SetSelectionAnchor(70000);
        EXPECT_EQ(box->GetSelectionAnchor(), 65534);

        // A box without a font draws its frame only and places clicks at 0.
        auto* bare = new TextBox();
        Top().children.Append(bare);
        bare->SetPosition(0.0f, 300.0f);
        bare->SetSizeXY(200.0f, 30.0f);
        bare->SetText(L"abc");
        BeginDraws();
        ui->DrawTopLevelControl(*bare);
        EXPECT_TRUE(Vertices().empty());
        EndDraws();
        // The point is inside the box, which covers 0 to 200 across and 300 to 330 down. With no
        // font there are no character offsets to compare it with, so the caret goes to 0.
        ClickAt(150.0f, 315.0f);
        EXPECT_EQ(ui->focused, bare);
        EXPECT_EQ(bare->GetCaret(), 0);
    }

    // The paste takes what fits after the selection goes, whole surrogate pairs only; a long
    // selection goes in one step, so that deleting it is linear in its length.
    TEST_F(TextBoxTest, PasteNearTheLimitAndDeletingALongSelection)
    {
        TextBox* box = AddBox();
        Focus(box);
        auto& clipboard = Platform::GetLocalClipboard();
        box->SetText(std::wstring(65530, L'a'));
        PressKey(Key::kEnd);
        Hold(true, false);
        // Two units are selected, so 65,528 remain once they go and 65,534 - 65,528 = 6 units fit:
        // 012345 of the ten. The room has to be worked out after the deletion; before it there
        // would be space for 4 only.
        PressKeys({Key::kLeft, Key::kLeft});
        clipboard.SetText(u"0123456789");
        ControlLetter('V');
        EXPECT_EQ(box->GetLength(), EditBuffer::kMaximumLength);
        EXPECT_EQ(Text(box).substr(65528), u"012345");
        EXPECT_EQ(box->GetCaret(), EditBuffer::kMaximumLength);
        box->SetText(std::wstring(65533, L'a'));
        PressKey(Key::kEnd);
        // The pair needs two units and only one is free. Nothing is pasted, since half a pair is
        // not a character.
        clipboard.SetText(u"\U0001F600");
        ControlLetter('V');
        EXPECT_EQ(box->GetLength(), 65533) << "one unit of room: the pair is not cut";

        // Sets the text before the clock starts, so only selecting and deleting are timed. The one
        // event with the full count shows that the deletion was a single step.
        const auto deleteAll = [&](std::size_t length) {
            box->SetText(std::wstring(length, L'b'));
            changes.clear();
            const auto start = std::chrono::steady_clock::now();
            ControlLetter('A');
            Backspace();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_EQ(box->GetLength(), 0);
            EXPECT_EQ(changes.size(), 1u);
            if (!changes.empty())
            {
                EXPECT_EQ(changes.back().count, std::int32_t(length));
            }
            return seconds;
        };
        // Sixteen times the text: sixteen times the time when linear, 256 when quadratic.
        double small = 1e9, large = 1e9;
        for (int run = 0; run < 3; ++run)
        {
            // The fastest of three runs is kept, which drops runs slowed by other work on the
            // machine.
            small = std::min(small, deleteAll(4000));
            large = std::min(large, deleteAll(64000));
        }
        // The bound of 64 is four times the linear ratio of 16 and a quarter of the quadratic 256,
        // leaving an equal margin on either side.
        EXPECT_LT(large, small * 64.0) << small << " s for 4,000 units, " << large << " s for 64,000";
    }

    TEST_F(TextBoxTest, ScrollingKeepsTheCaretVisible)
    {
        TextBox* box = AddBox(60.0f);
        Focus(box);
        Type(u"the quick brown fox jumps");
        EXPECT_GT(box->GetFirstVisible(), 0);
        ExpectCaretShown(box);
        PressKey(Key::kHome);
        EXPECT_EQ(box->GetFirstVisible(), 0) << "Home scrolls back to the first character";
        // 25 steps are the whole length of the text, checked at each one, so a scroll that comes a
        // step late shows up; the same number of steps then leads back to 0.
        for (int i = 0; i < 25; ++i)
        {
            PressKey(Key::kRight);
            ExpectCaretShown(box);
        }
        EXPECT_GT(box->GetFirstVisible(), 0);
        for (int i = 0; i < 25; ++i)
        {
            PressKey(Key::kLeft);
            ExpectCaretShown(box);
        }
        EXPECT_EQ(box->GetFirstVisible(), 0);
        PressKey(Key::kEnd);
        ExpectCaretShown(box);
        const std::int32_t scrolled = box->GetFirstVisible();
        EXPECT_GT(scrolled, 0) << "End shows the end";
        // A click at the box's left edge hits the first visible character.
        ClickAt(box->GetScreenPosition().x + 2.0f, MiddleY(box));
        EXPECT_EQ(box->GetCaret(), scrolled);
        ExpectCaretShown(box);
    }

    TEST_F(TextBoxTest, SetTextPropertiesLoaderAndCopies)
    {
        TextBox* box = AddBox();
        box->SetText(L"same");
        // Moved off 0 so that the caret check below shows that SetText resets it, even for an
        // equal text.
        box->PlaceCaret(3);
        changed = 0;
        box->SetText(L"same");
        EXPECT_EQ(changed, 1) << "the same text again is announced again";
        EXPECT_EQ(box->GetCaret(), 0);
        box->ClearText();
        EXPECT_EQ(box->GetText(), L"");

        // The layout files reach the box through its interfaces.
        ASSERT_TRUE(ControlFactory::Exists(L"TextBox"));
        Fixtures::TestPack layouts({{L"Metadata/UI/t.ui",
                                     Fixtures::Utf16Text(L"<DEFINITIONS>\nbegin TextBox id = T; mode = password; password_char = \"#\";\n"
                                                         L"  selection_box_colour = argb(255, 16, 32, 48); caret_colour = rgb(64, 80, 96);\n"
                                                         L"  selection_colour = argb(255, 112, 128, 144); text = \"abc\"; end\n")}});
        const auto layoutReader = layouts.Open();
        // CurrentPack is a global pointer, so the test's pack is in place only for the load. The
        // fixture's reader goes back at once, since layoutReader is destroyed at the end of the
        // test.
        File::CurrentPack = layoutReader.get();
        Top().LoadLayout(L"Metadata/UI/t.ui");
        File::CurrentPack = reader.get();
        auto* loaded = dynamic_cast<TextBox*>(Top().children.FindByPath(L"T"));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetPasswordMode(), TextBox::kPassword);
        EXPECT_EQ(loaded->GetPasswordChar(), u'#');
        EXPECT_EQ(loaded->GetBuffer().passwordChar, u'#');
        // Colours are packed as alpha, red, green, blue: 16, 32, 48 is 10, 20, 30 in hexadecimal.
        // The caret colour comes from rgb, which has no alpha and gets FF.
        EXPECT_EQ(loaded->GetSelectionBoxColour(), 0xFF102030u);
        EXPECT_EQ(loaded->GetCaretColour(), 0xFF405060u);
        EXPECT_EQ(loaded->GetSelectionColour(), 0xFF708090u);
        EXPECT_EQ(loaded->GetText(), L"abc");

        // A copy has the text, caret and settings but no subscribers.
        loaded->maximumLength = 9;
        loaded->PlaceCaret(2);
        std::unique_ptr<Element> copy(loaded->Clone());
        auto* copied = dynamic_cast<TextBox*>(copy.get());
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(copied->GetText(), L"abc");
        EXPECT_EQ(copied->GetCaret(), 2);
        EXPECT_EQ(copied->maximumLength, 9u);
        EXPECT_EQ(copied->GetBuffer().passwordChar, u'#');
        EXPECT_EQ(copied->GetSelectionColour(), 0xFF708090u);
        EXPECT_TRUE(copied->TextChanged.Empty());
        EXPECT_TRUE(copied->tabStop);
    }

    TEST_F(TextBoxTest, DrawsSelectionAndCaretWhereTheBufferPutsThem)
    {
        TextBox* box = AddBox();
        box->SetSelectionBoxColour(0xFF0000FFu);
        box->SetCaretColour(0xFF00FF00u);
        box->SetText(L"hello world");
        Focus(box);
        box->PlaceCaret(2);
        // The selection runs from 2 to 7 with the caret at its left end, so caret and selection
        // start at the same x.
        box->SetSelectionAnchor(7);
        // The caret becomes visible only with an update, whose first argument is the time in
        // seconds; the later update adds just over one blink period to it.
        box->Update(1.0f, 0.0f);
        ASSERT_TRUE(box->IsCaretVisible());
        BeginDraws();
        ui->DrawTopLevelControl(*box);
        // Fills still waiting in the batch have to reach the device before its draws are read.
        Batch().Flush();
        UITest::Box selection, caret;
        for (const auto& draw : device.draws)
            for (const auto& fill : draw.fills)
                for (std::size_t i = 0; i < fill.points.size(); ++i)
                {
                    const std::uint32_t colour = fill.colours[i];
                    if (colour != 0xFF0000FFu && colour != 0xFF00FF00u)
                        continue;
                    // Each matching point widens its box, so the ends are the extremes of all the
                    // points of that colour; only the x range is needed.
                    UITest::Box& into = colour == 0xFF0000FFu ? selection : caret;
                    into.left = std::min(into.left, fill.points[i].x);
                    into.right = std::max(into.right, fill.points[i].x);
                }
        EndDraws();
        EXPECT_NEAR(selection.left, ScreenX(box, 2), 1.0f);
        EXPECT_NEAR(selection.right, ScreenX(box, 7), 1.0f);
        EXPECT_NEAR(caret.left, ScreenX(box, 2), 1.0f);
        EXPECT_NEAR(caret.Width(), 1.0f, 0.01f);
        // The blink hides the caret on the next period.
        box->Update(1.0f + float(Standard::kCaretBlinkSeconds) + 0.01f, 0.0f);
        EXPECT_FALSE(box->IsCaretVisible());
    }

    // The sample form of the content: three boxes reached by Tab, the second a password field.
    TEST_F(TextBoxTest, TheSampleFormTakesInput)
    {
        std::ifstream in(std::string(KESTRUNE_CONTENT_DIR) + "/Metadata/UI/Samples/TextEntry.ui", std::ios::binary);
        ASSERT_TRUE(in);
        Fixtures::TestPack layouts({{L"Metadata/UI/Samples/TextEntry.ui",
                                     std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())}});
        const auto layoutReader = layouts.Open();
        // As in the loader test, the sample's pack is current only while the layout loads.
        File::CurrentPack = layoutReader.get();
        Top().LoadLayout(L"Metadata/UI/Samples/TextEntry.ui");
        File::CurrentPack = reader.get();
        auto* name = dynamic_cast<TextBox*>(Top().children.FindByPath(L"textEntryFrame.nameField"));
        auto* password = dynamic_cast<TextBox*>(Top().children.FindByPath(L"textEntryFrame.passwordField"));
        ASSERT_NE(name, nullptr);
        ASSERT_NE(password, nullptr);
        EXPECT_EQ(password->GetPasswordMode(), TextBox::kPassword);
        ASSERT_NE(name->GetFont().GetFont(), nullptr) << "the boxes have the form's font";

        ui->Update(16);
        ClickAt(name->GetScreenPosition().x + 10.0f, name->GetScreenPosition().y + 10.0f);
        ASSERT_EQ(ui->focused, name);
        Type(u"Ada");
        PressKey(Key::kTab);
        EXPECT_EQ(ui->focused, password);
        Type(u"pw1");
        EXPECT_EQ(name->GetText(), L"Ada");
        EXPECT_EQ(password->GetText(), L"pw1");
        PressKey(Key::kTab);
        // The third field is the other kind of edit box, so Tab has to pass between both kinds and
        // the cast differs.
        auto* message = dynamic_cast<Standard::AdvancedTextBox*>(Top().children.FindByPath(L"textEntryFrame.messageField"));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(ui->focused, message);
        Type(u"hi there");
        EXPECT_EQ(message->GetText(), L"hi there");
        PressKey(Key::kTab);
        EXPECT_EQ(ui->focused, message) << "past the last stop Tab keeps the focus";
    }
}

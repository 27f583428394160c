// The chat's input line as the player types into it (channel prefixes, whisper names and their
// completion, Enter and the history keys) under the in-game UI root, and its item links: the text
// that names an item, links inserted, broken and recalled (read back from the instance peer), and
// the links of received lines.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat_test_support.h"
#include "in_game_ui_fixture.h"
#include "instance_server.h"
#include "items/inventory.h"
#include "platform/input/window_messages.h"
#include "ui/controls/standard/picture.h"
#include "ui/controls/style_variables.h"
#include "ui/ingame/chat/chat_window.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/ingame/dialogs/confirmation_window.h"
#include "ui/ingame/items/cursor_item_frame.h"
#include "ui/ingame/items/item_tooltip.h"
#include "utility/string_conversion.h"

namespace
{
    using namespace UI::Controls::InGame;
    namespace Standard = UI::Controls::Standard;
    using Peers::InstanceWriter;

    // Runs of the input's colouring over a text: (start, length, colour).
    std::vector<std::array<std::uint32_t, 3>> RunsOf(ChatInputBox& input, const std::wstring& text)
    {
        // Runs the box's colouring over a text given by the test, whatever the box itself
        // contains. The plain text is a required output of Parse and is dropped; the arrays make
        // whole results comparable.
        std::vector<UI::TextRun> runs;
        std::wstring plain;
        input.GetTextFormat()->Parse(runs, plain, text);
        std::vector<std::array<std::uint32_t, 3>> out;
        for (const UI::TextRun& run : runs)
            out.push_back({std::uint32_t(run.start), std::uint32_t(run.length), run.colour});
        return out;
    }

    // ---- typing under the in-game UI root -------------------------------------------------------

    struct ChatTypingTest : InGameUiTest
    {
        // Has to be called first in each test: until then the chat pointer is null. The session is
        // bound after entering the world, and the last call throws away what that sent, so later
        // checks see just the test's own messages.
        void Attach()
        {
            ui_ = Make();
            chat = ui_->GetChatWindow();
            EnterWorld();
            ui_->SetSession(session.get(), &world, nullptr);
            Requests();
        }
        // Online players as the server's player records announce them.
        void Record(const std::wstring& account, const std::wstring& character)
        {
            // Only the account and the character differ between calls; the other fields keep the
            // record complete for its reader.
            Deliver(InstanceWriter(61).String(account).String(L"").U8(1).String(character).U32(0).U8(1).U32(0).U8(0));
        }
        // The result tells whether the UI took the key; false leaves it to the game.
        bool KeyDown(std::int32_t key) { return ui->HandleWindowMessage(nullptr, Platform::Message::kKeyDown, Platform::WParam(key), 0); }
        bool Char(wchar_t c) { return ui->HandleWindowMessage(nullptr, Platform::Message::kChar, Platform::WParam(c), 0); }
        // A key and the character it makes, as the window delivers them.
        bool Press(std::int32_t key, wchar_t c)
        {
            // The result of the key message is ignored; Press reports what became of the
            // character.
            KeyDown(key);
            return Char(c);
        }
        void Type(const std::wstring& text)
        {
            // Letters a to z get their own key code, for example d gives 0x44. Any other
            // character, capitals and prefixes included, is sent with one fixed key code, since
            // the text comes from the character message.
            for (wchar_t c : text)
                Press(c >= L'a' && c <= L'z' ? std::int32_t(c - L'a' + L'A') : 0x33, c);
        }
        void Enter() { Press(13, L'\r'); }
        std::wstring Text() const { return chat->GetInput().GetText(); }
        // Message 4 is a chat line. Requests hands out each message once, so a second call returns
        // just the lines sent since the first, and messages of other kinds are lost here.
        std::vector<std::wstring> SentLines()
        {
            std::vector<std::wstring> lines;
            for (const auto& request : Requests())
                if (request.id == 4)
                    lines.push_back(request.strings.empty() ? std::wstring() : request.strings[0]);
            return lines;
        }

        ChatWindow* chat = nullptr;
    };

    TEST_F(ChatTypingTest, ThePrefixTypedChoosesTheChannel)
    {
        Attach();
        chat->ActivateInputOnChannel(kChatGlobal);
        ASSERT_TRUE(chat->GetInput().HasFocus());
        EXPECT_EQ(Text(), L"#");
        // "%" in front of "#": the new prefix replaces the old one.
        chat->GetInput().PlaceCaret(0);
        // For a moment the line would read "%#"; the prefix typed last wins and the old one is
        // removed, with the caret kept behind the new one.
        Type(L"%");
        EXPECT_EQ(Text(), L"%");
        EXPECT_EQ(chat->GetInput().GetCaret(), 1);
        EXPECT_EQ(ChatTesting::SelectedChannel(*chat), kChatParty);
        // A prefix typed after a lone prefix takes its place.
        Type(L"$");
        EXPECT_EQ(Text(), L"$");
        EXPECT_EQ(ChatTesting::SelectedChannel(*chat), kChatTrade);
        // Ordinary letters after the prefix leave the channel alone.
        Type(L"hi");
        EXPECT_EQ(ChatTesting::SelectedChannel(*chat), kChatTrade);

        // Typing "#" on a line with global chat hidden shows it again.
        chat->GetHideGlobalBox().SetChecked(true, true);
        // Makes sure the channel is really hidden, otherwise the check that typing shows it again
        // would prove nothing.
        ASSERT_FALSE(chat->GetOutput().IsChannelShown(kChatGlobal));
        // Moves away from Global first, so that the "#" below has a channel to change.
        chat->ActivateInputOnChannel(kChatLocal);
        chat->GetInput().SetText(L"");
        chat->GetInput().PlaceCaret(0);
        Type(L"#");
        EXPECT_EQ(ChatTesting::SelectedChannel(*chat), kChatGlobal);
        EXPECT_TRUE(chat->GetOutput().IsChannelShown(kChatGlobal));
        // Typing the prefix changes the stored setting as well as the output, so the two cannot
        // disagree.
        EXPECT_FALSE(settings.GetHideGlobalChat());

        // Whisper without a target: "@" with the caret after it.
        chat->ActivateInputOnChannel(kChatWhisper);
        EXPECT_EQ(Text(), L"@");
        EXPECT_EQ(chat->GetInput().GetCaret(), 1);
    }

    TEST_F(ChatTypingTest, WhisperNamesAreRespeltTaggedOrCompleted)
    {
        Attach();
        // The first pair fixes the element type for the rest of the list. Three names start with a
        // or A and one does not, which the completion checks below rely on.
        for (const auto& [account, character] : {std::pair{L"a1", L"Ann"}, {L"a2", L"andy"}, {L"a3", L"Bob"}, {L"a4", L"alice"}})
            Record(account, character);
        chat->ActivateInputOnChannel(kChatWhisper);
        Type(L"ann");
        EXPECT_EQ(Text(), L"@Ann") << "the stored spelling";
        EXPECT_EQ(chat->GetInput().GetCaret(), 4) << "the caret keeps its place";
        // The prefix length counts the "@" too: one sign and three letters make 4. It is set only
        // when the whole name is known, and the tag is drawn from it.
        EXPECT_EQ(chat->GetInput().GetPrefixLength(), 4);
        EXPECT_GT(chat->GetInput().GetTagRect().Width(), 0.0f);
        EXPECT_FALSE(chat->GetCompletionList().IsVisible());
        const std::uint32_t inputColour = UI::Controls::FindStyleColour(L"$inputTextColour").second;
        // A known name is coloured like the rest of the text, so only the tag marks it.
        EXPECT_EQ(RunsOf(chat->GetInput(), L"@Ann hi")[0][2], inputColour);
        // An unknown name is red over "@Zed", positions 0 to 3, and the ordinary colour begins
        // with the space at 4 and covers three characters.
        EXPECT_EQ(RunsOf(chat->GetInput(), L"@Zed hi"), (std::vector<std::array<std::uint32_t, 3>>{{0, 4, 0xFFED1C24u}, {4, 3, inputColour}}));

        // "@a" lists every name starting with a or A, ordered ignoring case.
        chat->GetInput().SetText(L"");
        Type(L"@a");
        ASSERT_TRUE(chat->GetCompletionList().IsVisible());
        // Ignoring case, "andy" comes before "Ann" because d precedes n; comparing character codes
        // would put the capital first.
        EXPECT_EQ(chat->GetCompletionNames(), (std::vector<std::wstring>{L"alice", L"andy", L"Ann"}));
        EXPECT_EQ(chat->GetInput().GetPrefixLength(), 0) << "no tag for a name not known";
        // Tab takes the first name of the list and adds a space, so the message can be typed
        // straight on.
        Press(9, L'\t');
        EXPECT_EQ(Text(), L"@alice ");
        EXPECT_FALSE(chat->GetCompletionList().IsVisible());

        // Escape closes the list and leaves the text; Enter with nothing selected closes it without sending.
        chat->GetInput().SetText(L"");
        Type(L"@an");
        EXPECT_EQ(chat->GetCompletionNames(), (std::vector<std::wstring>{L"andy", L"Ann"}));
        // Escape is used up by the open list. The input itself stays open, which the checks below
        // hold on to.
        Press(27, 27);
        EXPECT_FALSE(chat->GetCompletionList().IsVisible());
        EXPECT_EQ(Text(), L"@an");
        EXPECT_TRUE(chat->IsInputOpen());
        // One more letter opens the list again, so closing it with Escape does not turn completion
        // off for the rest of the name.
        Type(L"d");
        ASSERT_TRUE(chat->GetCompletionList().IsVisible());
        Enter();
        EXPECT_FALSE(chat->GetCompletionList().IsVisible());
        EXPECT_TRUE(chat->IsInputOpen());
        // The first Enter belongs to the list alone; a half typed name must not go out as a
        // message.
        EXPECT_TRUE(SentLines().empty());
    }

    TEST_F(ChatTypingTest, KeysStayInTheChatAndEnterSendsOnceAndUpRecalls)
    {
        Attach();
        chat->ActivateInputOnChannel(kChatGlobal);
        // A key the text box does not use is still the chat's, not the game's; Shift, Ctrl, Alt and
        // Escape are left to the game, whatever the text box makes of them.
        EXPECT_TRUE(KeyDown(0x71));
        struct KeyCase
        {
            std::int32_t key;
            bool handled;
        };
        // The codes are Shift, Ctrl, Alt and Escape, then A, F1, Pause and Delete. Each goes
        // straight to the box, so the flag is the box's own answer and no other handler can change
        // it.
        for (const KeyCase c : {KeyCase{0x10, false}, {0x11, false}, {0x12, false}, {0x1B, false}, {0x41, true}, {0x70, true}, {0x13, true}, {0x2E, true}})
        {
            UI::Controls::KeyEventArgs args;
            args.key = c.key;
            chat->GetInput().OnKeyDown(args);
            EXPECT_EQ(args.handled, c.handled) << c.key;
            EXPECT_TRUE(chat->IsInputOpen()) << c.key;
        }
        // Typing on while nothing has the focus goes on into the open input.
        ui->ClearFocus();
        Type(L"hello");
        EXPECT_TRUE(chat->GetInput().HasFocus());
        EXPECT_EQ(Text(), L"#hello");
        Enter();
        EXPECT_EQ(SentLines(), std::vector<std::wstring>{L"#hello"});
        EXPECT_FALSE(chat->IsInputOpen());
        // After sending, the input is closed but keeps the channel's prefix, so the next line goes
        // to the same channel.
        EXPECT_EQ(Text(), L"#");

        chat->ActivateInput();
        Type(L"again");
        Enter();
        chat->ActivateInput();
        // Up shows the newest line first and then older ones; Down walks back towards the newest
        // and stops there, without emptying the input.
        KeyDown(0x26);
        EXPECT_EQ(Text(), L"#again");
        KeyDown(0x26);
        EXPECT_EQ(Text(), L"#hello");
        KeyDown(0x28);
        EXPECT_EQ(Text(), L"#again");
        KeyDown(0x28);
        EXPECT_EQ(Text(), L"#again") << "Down on the newest entry does nothing";
    }

    // ---- item links ------------------------------------------------------------------------------

    constexpr std::int32_t kMainType = static_cast<std::int32_t>(Items::InventoryType::MainInventory);

    Data::Testing::DataFiles ChatItemRootFiles()
    {
        // The file set is assembled once per process and each fixture gets a copy, so a change
        // made by one test does not reach the next.
        static const Data::Testing::DataFiles files = [] {
            Data::Testing::DataFiles f = HudTest::ItemHudDataFiles();
            HudTest::AddSampleInGameContent(f);
            return f;
        }();
        return files;
    }

    // The in-game UI's own chat window over the item world, bound with the root to the session
    // on the peer; items are linked the way the item panels link them, through the root.
    struct ChatLinkTest : HudTest::ItemHudFixture
    {
        // The order matters: the image definitions and flask sizes are in place before the layout
        // is loaded, and the root is bound to the session before the bag arrives. Everything sent
        // during the setup is thrown away at the end.
        ChatLinkTest() : ItemHudFixture(ChatItemRootFiles())
        {
            UI::Renderer2D& renderer = UI::Renderer2D::Get();
            renderer.imageDefinitionFiles = {L"Metadata/UI/ImageDefinitions.txt"};
            UI::ImageLibrary::Get().LoadDefinitions(renderer);
            // The test flask art is smaller than the sample content's: its sizes come first, and
            // the layout keeps what is defined.
            UI::Controls::AddStyleNumber(L"$flask_width", float(HudTest::kFlaskArtWidth));
            UI::Controls::AddStyleNumber(L"$flask_bottom", float(HudTest::kFlaskArtHeight));
            Top().LoadLayout(L"Metadata/UI/InGameState/InGameState.ui");
            root = std::make_unique<InGameUI>(Top(), settings);
            root->SetSession(session.get(), &world, nullptr);
            chat = root->GetChatWindow();
            // The bag has inventory id 7, the number that appears in the links and in the messages
            // announcing them.
            bag = AddInventory(7, kMainType, 1, 12, 5);
            ui->Update(16);
            Requests();
        }
        // The session is taken away before the root is destroyed. The renderer is one object
        // shared by all tests, so the definition file list set in the constructor is emptied
        // again.
        ~ChatLinkTest() override
        {
            root->SetSession(nullptr, nullptr, nullptr);
            root.reset();
            UI::Renderer2D::Get().imageDefinitionFiles.clear();
        }
        void Link(bool ownInventory, std::uint32_t inventoryId, std::uint32_t itemKey) { root->LinkItemInChat(ownInventory, inventoryId, itemKey); }

        // The defaults give an identified sword without quality or affixes. Each prefix is added
        // with the single value 10.
        static std::unique_ptr<Items::Item> Sword(std::uint8_t rarity, std::uint32_t quality = 0, std::uint32_t identified = 1,
                                                  std::vector<std::uint32_t> words = {}, std::vector<std::uint32_t> prefixes = {})
        {
            ItemsTest::ModsRecord mods;
            mods.rarity = rarity;
            mods.identified = identified;
            mods.words = std::move(words);
            for (std::uint32_t prefix : prefixes)
                mods.explicits.push_back({prefix, {10}});
            return ItemsTest::ReadItem(ItemsTest::SwordRecord(mods, quality).data);
        }
        // Returns the messages of one kind and discards the others fetched with them, so a test
        // that needs two kinds has to ask for each before the other is sent.
        std::vector<Peers::InstanceClientMessage> Sent(std::uint8_t id)
        {
            std::vector<Peers::InstanceClientMessage> out;
            for (auto& request : Requests())
                if (request.id == id)
                    out.push_back(request);
            return out;
        }
        ChatInputBox& Input() { return chat->GetInput(); }
        std::wstring Text() { return Input().GetText(); }
        std::vector<Standard::Picture*> InputPictures()
        {
            std::vector<Standard::Picture*> pictures;
            // Finds the link icons among the box's children by their tag, which is also what makes
            // the cast below valid.
            for (UI::Controls::Element* child : Input().children.Items())
                if (child->tag == kChatPictureTag)
                    pictures.push_back(static_cast<Standard::Picture*>(child));
            return pictures;
        }

        // Declared before the root, which works with these settings, so that they outlive it.
        UI::Controls::InGame::InGameSettingsStore settings{{.showCornerMap = false}};
        std::unique_ptr<InGameUI> root;
        ChatWindow* chat = nullptr;
        std::shared_ptr<Items::Inventory> bag;
    };

    TEST_F(ChatLinkTest, AnItemsLinkTextAndColourFollowItsKindRarityAndQuality)
    {
        struct Case
        {
            const char* what;
            std::unique_ptr<Items::Item> item;
            const wchar_t* text;
            std::uint32_t colour;
        };
        // The four leading spaces leave room for the icon. "Superior" comes with quality on a
        // normal or unidentified item, but not on an identified rare one, which shows its words
        // instead. An unidentified rare item still has the rare colour, an unlisted rarity falls
        // back to the colour used for the scroll, and a base without a name leaves a single space.
        Case cases[] = {
            {"normal", Sword(0), L"    Rusted Sword", 0xFFC8C8C8u},
            {"normal with quality", Sword(0, 12), L"    Superior Rusted Sword", 0xFFC8C8C8u},
            {"magic, its affixes", Sword(1, 0, 1, {}, {ItemsTest::HeavyPrefix}), L"    Heavy Rusted Sword", 0xFF8888FFu},
            {"rare, its words", Sword(2, 12, 1, {7, 8}), L"    Doom Bane, Rusted Sword", 0xFFFFFF77u},
            {"unidentified rare with quality", Sword(2, 12, 0), L"    Superior Rusted Sword", 0xFFFFFF77u},
            {"unique", Sword(3), L"    Rusted Sword", 0xFFAF6025u},
            {"another rarity", Sword(7), L"    Rusted Sword", 0xFFAA9E82u},
            {"gem", ItemsTest::ReadItem(ItemsTest::GemRecord(0).data), L"    Fireball", 0xFF1BA29Bu},
            {"quest item", items.Make(ItemsTest::kKey), L"    Rusty Key", 0xFF4AE63Au},
            {"scroll", items.Make(ItemsTest::kScroll), L"    Scroll of Wisdom", 0xFFAA9E82u},
            {"a base without a name", items.Make(ItemsTest::kNameless), L" ", 0xFFAA9E82u},
        };
        for (const Case& c : cases)
        {
            // An item that could not be read is null and would be dereferenced below.
            ASSERT_NE(c.item, nullptr) << c.what;
            EXPECT_EQ(ChatWindow::BuildItemLinkText(*c.item), c.text) << c.what;
            EXPECT_EQ(ChatWindow::GetItemLinkColour(*c.item), c.colour) << c.what;
        }
    }

    TEST_F(ChatLinkTest, ReceivedLinksReplaceTheirPlaceholdersWithNameIconAndPreview)
    {
        ItemsTest::ModsRecord rareMods;
        rareMods.rarity = 2;
        rareMods.words = {7, 8};
        const auto rare = ItemsTest::ItemHeader(ItemsTest::kSword).raw(ItemsTest::BaseRecord(HudTest::kRedItemArt).data)
                              .raw(ItemsTest::Encode(rareMods).data).u32(0);
        const auto flask = ItemsTest::ItemHeader(ItemsTest::kFlask).raw(ItemsTest::BaseRecord(HudTest::kFlaskItemArt).data)
                               .raw(ItemsTest::Encode({}).data).u32(0).u32(3);
        // "look _ and _": placeholders at 5 and 11.
        Deliver(InstanceWriter(5).String(L"#Ann").String(L"look _ and _").U8(0).U8(2).U32(5).Raw(rare.data).U32(11).Raw(flask.data));
        ASSERT_EQ(ChatTesting::LineCount(*chat), 1u);
        const ChatOutput::LineInfo& line = chat->GetOutput().GetLines().back().info;
        const std::wstring sword = L"    Doom Bane, Rusted Sword", life = L"    Small Life Flask";
        EXPECT_EQ(line.label->GetText(), L"#Ann: look " + sword + L" and " + life);
        // "#Ann: " takes 6 characters and "look " 5, so the first link starts at 11. The sword's
        // text is 27 long and " and " takes 5, which puts the flask at 43. Positions in the
        // printed line thus differ from the 5 and 11 of the message.
        const std::int32_t swordAt = 11, flaskAt = 11 + std::int32_t(sword.size()) + 5;
        EXPECT_EQ(line.colouring->GetSpans(), (std::vector<ChatColourSpan>{{swordAt, std::int32_t(sword.size()), 0xFFFFFF77u},
                                                                           {flaskAt, std::int32_t(life.size()), 0xFFC8C8C8u}}));
        EXPECT_EQ(line.label->GetTextRegionCount(), 2) << "each link shows its item's preview when hovered";
        ASSERT_EQ(line.label->GetInlinePictures().size(), 2u);
        // The pictures are keyed by control, so their order is not fixed; each may be at either
        // link, and the flask's is picked out by its position.
        for (const auto& [picture, position] : line.label->GetInlinePictures())
        {
            EXPECT_TRUE(position == swordAt || position == flaskAt);
            if (position == flaskAt)
            {
                EXPECT_EQ(UI::GetTextureSize(picture->GetImage()), (UI::FloatSize{float(HudTest::kFlaskArtWidth), float(HudTest::kFlaskArtHeight)}))
                    << "a flask shows its front only";
            }
        }

        // Open, the chat's lines take the mouse: the pointer on a link's name shows its preview.
        chat->ActivateInput();
        ticks += 300;
        ui->Update(16);
        ui->Update(16);
        // Asserted because the hover below would reach nothing if the window had not finished
        // fading in.
        ASSERT_EQ(chat->GetCurrentAlpha(), 255);
        Standard::TextRegionFrame* region = nullptr;
        // Takes the first region frame among the label's children; either link would do, as both
        // have a preview.
        for (UI::Controls::Element* child : line.label->children.Items())
            if (auto* frame = dynamic_cast<Standard::TextRegionFrame*>(child); frame != nullptr && region == nullptr)
                region = frame;
        ASSERT_NE(region, nullptr);
        ASSERT_NE(region->GetPopup(), nullptr);
        // The preview exists already but must stay closed until the pointer comes, otherwise the
        // check after the move would pass by itself.
        EXPECT_FALSE(region->GetPopup()->IsShown());
        const UI::FloatRect r = region->GetScreenRect();
        ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0,
                                Platform::MakePointParam(std::int32_t(r.left + r.Width() / 2.0f), std::int32_t(r.top + r.Height() / 2.0f)));
        ui->Update(16);
        EXPECT_TRUE(region->GetPopup()->IsShown()) << "the item's preview";
    }

    // A linked item is described as the item it is: its preview, on a line received and in the
    // input before the line goes, never tells the reader that they cannot use it.
    TEST_F(ChatLinkTest, ALinksPreviewLeavesOutTheCannotUseNotice)
    {
        ItemsTest::ModsRecord ignored;
        // Sets the record's flag that would bring the notice into an ordinary tooltip; without it
        // the missing notice would prove nothing.
        ignored.ignored = 1;
        const auto sword = ItemsTest::ItemHeader(ItemsTest::kSword).raw(ItemsTest::BaseRecord(HudTest::kRedItemArt).data)
                               .raw(ItemsTest::Encode(ignored).data).u32(0);
        // The body's lines once the preview has been shown; none before it built.
        const auto shownLines = [this](UI::Controls::Element& preview) {
            std::vector<std::wstring> lines;
            // The tooltip is the preview's second child. If the structure differs, the result is
            // an empty list, and the check for "Requires" fails instead of the test crashing.
            auto* tooltip = preview.children.Size() > 1 ? dynamic_cast<UI::Controls::ItemControls::ItemTooltip*>(preview.children[1]) : nullptr;
            if (tooltip == nullptr)
                return lines;
            // Shown, as the pointer on the link shows it: the description is built then.
            preview.SetVisible(false);
            // Hidden first and then shown, so there is a real change to visible even if the
            // preview was already marked as visible.
            preview.SetVisible(true);
            ui->Update(16);
            if (tooltip->GetBody() != nullptr)
                for (const UI::Controls::Element* child : tooltip->GetBody()->children.Items())
                    if (const auto* label = dynamic_cast<const Standard::AdvancedLabel*>(child))
                        lines.push_back(label->GetText());
            return lines;
        };
        // Looks for a part of a line, so the wording around it may change.
        const auto says = [](const std::vector<std::wstring>& lines, const std::wstring& text) {
            return std::any_of(lines.begin(), lines.end(), [&](const std::wstring& line) { return line.find(text) != std::wstring::npos; });
        };
        const auto print = [](const std::vector<std::wstring>& lines) {
            std::wstring all;
            for (const std::wstring& line : lines)
                all += line + L"\n";
            return Utility::ToNarrowString(all);
        };

        Deliver(InstanceWriter(5).String(L"#Ann").String(L"see _").U8(0).U8(1).U32(4).Raw(sword.data));
        const ChatOutput::LineInfo& line = chat->GetOutput().GetLines().back().info;
        Standard::TextRegionFrame* region = nullptr;
        for (UI::Controls::Element* child : line.label->children.Items())
            if (auto* frame = dynamic_cast<Standard::TextRegionFrame*>(child); frame != nullptr && region == nullptr)
                region = frame;
        ASSERT_NE(region, nullptr);
        ASSERT_NE(region->GetPopup(), nullptr);
        const std::vector<std::wstring> received = shownLines(*region->GetPopup());
        // Shows that the description was built at all; an empty list would also lack the notice
        // and let the next check pass.
        EXPECT_TRUE(says(received, L"Requires")) << "the preview built its description:\n" << print(received);
        EXPECT_FALSE(says(received, L"You cannot use this item")) << print(received);

        PlaceItem(*bag, 42, ItemsTest::ReadItem(ItemsTest::SwordRecord(ignored).data), 0, 0);
        chat->ActivateInputOnChannel(kChatGlobal);
        // The second way a preview comes about: a link the player inserts, which is read from the
        // item in the bag instead of from a received record.
        Link(true, 7, 42);
        ASSERT_EQ(chat->GetItemLinks().size(), 1u);
        ASSERT_NE(chat->GetItemLinks().begin()->second.tooltip, nullptr);
        const std::vector<std::wstring> typed = shownLines(*chat->GetItemLinks().begin()->second.tooltip);
        EXPECT_TRUE(says(typed, L"Requires")) << "the preview built its description:\n" << print(typed);
        EXPECT_FALSE(says(typed, L"You cannot use this item")) << print(typed);
    }

    TEST_F(ChatLinkTest, LinksOutOfOrderOrPastTheTextEndTheLinksButTheLinePrints)
    {
        const auto ring = ItemsTest::ItemHeader(ItemsTest::kRing).raw(ItemsTest::BaseRecord().data).raw(ItemsTest::Encode({}).data);
        struct Case
        {
            std::vector<std::uint32_t> positions;
            std::size_t kept;
        };
        // The text "_ _" has placeholders at 0 and 2 and a length of 3. Positions have to rise and
        // lie inside the text: {2, 2} and {2, 0} stop at the second link, {0, 3} stops because 3
        // is just past the end, and {9, 0} stops at once, so even its valid 0 is not used.
        const Case cases[] = {{{0, 2}, 2}, {{2, 2}, 1}, {{2, 0}, 1}, {{9, 0}, 0}, {{0, 3}, 1}};
        for (const Case& c : cases)
        {
            // A new log for each case, so the warnings of one case are not counted in the next.
            HudTest::WarningLog warnings;
            InstanceWriter message(5);
            message.String(L"Bo").String(L"_ _").U8(0).U8(std::uint8_t(c.positions.size()));
            for (std::uint32_t position : c.positions)
                message.U32(position).Raw(ring.data);
            Deliver(message);
            const ChatOutput::LineInfo& line = chat->GetOutput().GetLines().back().info;
            EXPECT_EQ(line.colouring->GetSpans().size(), c.kept) << testing::PrintToString(c.positions);
            // One warning covers the whole message, however many links are given up: {9, 0} loses
            // two and still warns once.
            EXPECT_EQ(warnings.lines.size(), c.kept == c.positions.size() ? 0u : 1u) << testing::PrintToString(c.positions);
        }
    }

    TEST_F(ChatLinkTest, HostileSizesPrintWithoutFailing)
    {
        const auto ring = ItemsTest::ItemHeader(ItemsTest::kRing).raw(ItemsTest::BaseRecord().data).raw(ItemsTest::Encode({}).data);
        // 255 links, each on its placeholder.
        InstanceWriter many(5);
        // 255 is the most the one-byte link count can hold. Each placeholder becomes a whole item
        // name, so the printed line is far longer than the received text.
        many.String(L"#Bo").String(std::wstring(255, L'_')).U8(0).U8(255);
        for (std::uint32_t i = 0; i < 255; ++i)
            many.U32(i).Raw(ring.data);
        Deliver(many);
        ASSERT_EQ(ChatTesting::LineCount(*chat), 1u);
        EXPECT_EQ(chat->GetOutput().GetLines().back().info.colouring->GetSpans().size(), 255u);
        EXPECT_EQ(chat->GetOutput().GetLines().back().info.items.size(), 255u);
        // The longest text a message can name (more than the session's ring takes, so it comes
        // through the session's event), with a link at its last unit.
        Items::ItemEntryList longest;
        // 65534 is the last index of a text of 65535 characters, the highest position that is
        // still valid.
        longest.entries.push_back({65534, ItemsTest::ReadItem(ring.data)});
        session->ChatReceived.Raise(L"#Bo", std::wstring(65535, L'x'), longest, 0);
        ASSERT_EQ(ChatTesting::LineCount(*chat), 2u);
        EXPECT_EQ(chat->GetOutput().GetLines().back().info.colouring->GetSpans().size(), 1u);
        ui->Update(16);
        EXPECT_EQ(chat->GetOutput().GetLines().size(), 2u);

        // A flood while the player reads old lines stops at the flood limit, once warned.
        for (int i = 0; i < 60; ++i)
            session->ChatReceived.Raise(L"#Ann", L"line " + std::to_wstring(i), {}, 0);
        ui->Update(16);
        // Scrolled up by one step, the output counts as being read, and arriving lines are kept
        // instead of replacing old ones up to the limit.
        chat->GetOutput().verticalBar->ScrollBy(-1);
        ASSERT_FALSE(chat->GetOutput().IsAtBottom());
        // Created after the long messages, so that the single warning counted below comes from the
        // flood.
        HudTest::WarningLog warnings;
        // 62 lines are there already, and 5100 more carry the output past its limit. The count
        // must then be exactly the limit, and the lines turned away after that add no further
        // warnings.
        for (int i = 0; i < 5100; ++i)
            session->ChatReceived.Raise(L"$Bo", L"flood", {}, 0);
        ui->Update(16);
        EXPECT_EQ(chat->GetOutput().GetLines().size(), ChatOutput::kFloodLimit);
        EXPECT_EQ(warnings.lines.size(), 1u);
        EXPECT_TRUE(Requests().empty()) << "nothing of it goes back to the server";
    }

    TEST_F(ChatLinkTest, InsertedLinksAreAnnouncedEditAsBlocksAndAreSentAsPlaceholders)
    {
        Place(*bag, 40, ItemsTest::kSword, 0, 0);
        PlaceItem(*bag, 41, ReadWithArt(ItemsTest::kRing, HudTest::kRedItemArt), 2, 0);
        chat->ActivateInputOnChannel(kChatGlobal);
        // Clears whatever opening the channel sent, so that the announcement below is the first
        // message seen.
        Requests();
        Link(true, 7, 41);
        const std::wstring ring = L"    Iron Ring";
        EXPECT_EQ(Text(), L"#" + ring);
        ASSERT_EQ(chat->GetItemLinks().size(), 1u);
        // "#" is 1 character and the ring's text 13, so the caret is at 14, behind the link, ready
        // for more typing.
        EXPECT_EQ(Input().GetCaret(), 1 + std::int32_t(ring.size()));
        auto links = Sent(3);
        ASSERT_EQ(links.size(), 1u);
        // The numbers are the link's index in the line, the inventory, the item's key and a
        // closing 1. A released link has zeros after its index instead.
        EXPECT_EQ(links[0].numbers, (std::vector<std::uint64_t>{0, 7, 41, 1}));
        EXPECT_EQ(Input().GetTextRegionCount(), 1);
        // The icon centred on the leading edge of the link's third character, in the line's middle.
        const auto pictures = InputPictures();
        ASSERT_EQ(pictures.size(), 1u);
        float third = 0.0f;
        // The link begins at 1, so index 3 is its third character. Its leading edge is the middle
        // of the four spaces, which centres the icon over them.
        ASSERT_TRUE(Input().GetCaretPoint(3, false, third, false));
        EXPECT_FLOAT_EQ(pictures[0]->GetPosition().x + pictures[0]->GetWidth() / 2.0f, third);
        EXPECT_FLOAT_EQ(pictures[0]->GetPosition().y + pictures[0]->GetHeight() / 2.0f, Input().GetHeight() / 2.0f);

        // Typing in front of a link moves it; the caret never rests inside one.
        Input().PlaceCaret(1);
        // The link's start has to move from 1 to 2 along with the text, or its icon, its colour
        // and the placeholder sent later would be off by one.
        Input().InsertChar(1, u'x');
        EXPECT_EQ(chat->GetItemLinks().begin()->first, 2);
        Input().PlaceCaret(5);
        // The anchor is put on the caret so that nothing is selected; otherwise Left and Right
        // would act on a selection.
        Input().SetSelectionAnchor(5);
        UI::Controls::KeyEventArgs left;
        left.key = 0x25;
        Input().OnKeyDown(left);
        EXPECT_EQ(Input().GetCaret(), 2) << "Left from inside a link goes to its start";
        Input().PlaceCaret(5);
        UI::Controls::KeyEventArgs right;
        right.key = 0x27;
        Input().OnKeyDown(right);
        // The link now covers 2 to 14, so its end is 2 + 13 = 15.
        EXPECT_EQ(Input().GetCaret(), 2 + std::int32_t(ring.size())) << "Right from inside goes to its end";

        // A second link, then the line goes with one placeholder per link at the positions of the
        // indices it announced.
        Input().InsertText(5, Input().PlainLength(), u" and ");
        // A link goes in at the caret, which inserting text directly does not necessarily leave at
        // the end.
        Input().PlaceCaret(Input().PlainLength());
        Link(true, 7, 40);
        links = Sent(3);
        ASSERT_EQ(links.size(), 1u);
        EXPECT_EQ(links[0].numbers, (std::vector<std::uint64_t>{1, 7, 40, 1}));
        chat->SubmitInput();
        const auto lines = Sent(4);
        ASSERT_EQ(lines.size(), 1u);
        ASSERT_FALSE(lines[0].strings.empty());
        // Each item text shrinks to one "_" in the sent line. The numbers are the count 2 and the
        // positions 2 and 8 in the shortened text, not the places the links have in the input,
        // where the second starts at 20.
        EXPECT_EQ(lines[0].strings[0], L"#x_ and _");
        EXPECT_EQ(lines[0].numbers, (std::vector<std::uint64_t>{2, 2, 8}));
    }

    // A click inside a link's text puts the caret at the nearer end of the link; outside links it
    // lands where clicked.
    TEST_F(ChatLinkTest, AClickInsideALinkPutsTheCaretAtItsNearerEnd)
    {
        Place(*bag, 40, ItemsTest::kSword, 0, 0);
        chat->ActivateInputOnChannel(kChatGlobal);
        Link(true, 7, 40);
        // Plain text after the link gives the cases below something to click outside it.
        Input().InsertText(9, Input().PlainLength(), u" for sale");
        // The window takes the mouse once its fade has ended.
        ticks += 300;
        ui->Update(16);
        ui->Update(16);
        ASSERT_EQ(chat->GetCurrentAlpha(), 255);
        ASSERT_EQ(chat->GetItemLinks().size(), 1u);
        // The link starts at 1, behind the "#", and with 16 characters ends at 17.
        const std::int32_t start = chat->GetItemLinks().begin()->first;
        const std::int32_t end = start + std::int32_t(std::wstring(L"    Rusted Sword").size());
        const UI::FloatRect box = Input().GetScreenRect();
        // Clicks on the character at an index with real mouse messages and returns the caret. The
        // hit test is checked first, so that a wrong caret can be told from a click that missed
        // its character. The checks do not abort, as an assertion cannot be used in a function
        // that returns a value.
        const auto click = [&](std::int32_t index) {
            float left = 0.0f, right = 0.0f;
            EXPECT_TRUE(Input().GetCaretPoint(index, false, left, true));
            EXPECT_TRUE(Input().GetCaretPoint(index + 1, false, right, true));
            // A little into the character, on its leading half.
            const float x = left + (right - left) / 4.0f;
            std::int32_t hit = -1, trailing = 0;
            EXPECT_TRUE(Input().HitTestPoint(x, hit, trailing));
            EXPECT_EQ(hit, index) << "the click is on the character meant";
            const Platform::LParam at = Platform::MakePointParam(std::int32_t(box.left + x), std::int32_t((box.top + box.bottom) / 2.0f));
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, at);
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonDown, Platform::kMouseLeftButton, at);
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonUp, 0, at);
            return Input().GetCaret();
        };
        struct Case
        {
            std::int32_t clicked, caret;
        };
        // With the link from 1 to 17, index 7 is 6 from the start and 10 from the end, so the
        // caret goes to 1; index 12 is 11 from the start and 5 from the end, so it goes to 17.
        // Index 20 and index 0 are outside and stay as clicked.
        for (const Case c : {Case{start + 2, start}, {end - 2, end}, {start + 6, start}, {end - 5, end}, {end + 3, end + 3}, {0, 0}})
            EXPECT_EQ(click(c.clicked), c.caret) << c.clicked;
    }

    TEST_F(ChatLinkTest, AScrolledLineKeepsTheWhisperTagOnItsNameAndTheIconsOnTheirLinks)
    {
        // The tag is drawn for known names only, so the player has to be announced before the
        // whisper target is set.
        Deliver(InstanceWriter(61).String(L"a1").String(L"").U8(1).String(L"Ann").U32(0).U8(1).U32(0).U8(0));
        PlaceItem(*bag, 41, ReadWithArt(ItemsTest::kRing, HudTest::kRedItemArt), 2, 0);
        chat->ActivateInputOnChannel(kChatWhisper);
        chat->SetWhisperTarget(L"Ann");
        ASSERT_EQ(Text(), L"@Ann ");
        ASSERT_EQ(Input().GetPrefixLength(), 4);
        // A link, then enough text to scroll it out at the left, then a second link at the end.
        Link(true, 7, 41);
        Input().PlaceCaret(Input().PlainLength());
        // "@Ann " takes 5 characters and the ring's link 13, so the filler covers 18 to 167 and
        // the second link starts at 168.
        Input().InsertText(150, Input().PlainLength(), std::u16string(150, u'w').c_str());
        Input().PlaceCaret(Input().PlainLength());
        // The same item may be linked twice; each link has its own icon and place.
        Link(true, 7, 41);
        ui->Update(16);
        const std::int32_t first = Input().GetFirstVisible();
        // The first link ends at 18, so a first visible index above 30 means that none of it is in
        // view.
        ASSERT_GT(first, 30) << "the text scrolled past the first link";

        // The name is where the tag is drawn, at the left of the box, and the scrolled text
        // begins after the tag instead of under it.
        const UI::FloatRect tag = Input().GetTagRect();
        float nameLeft = 0.0f, nameRight = 0.0f, shownFirst = 0.0f, caretX = 0.0f;
        // Index 1 is the A behind the "@"; the trailing edge of index 3 is the right end of the
        // name. Both stay where they were although the text behind them has scrolled.
        ASSERT_TRUE(Input().GetCaretPoint(1, false, nameLeft, true));
        ASSERT_TRUE(Input().GetCaretPoint(3, true, nameRight, true));
        ASSERT_TRUE(Input().GetCaretPoint(first, false, shownFirst, true));
        ASSERT_TRUE(Input().GetCaretPoint(Input().GetCaret(), false, caretX, true));
        EXPECT_GE(nameLeft, tag.left);
        EXPECT_LE(nameRight, tag.right);
        // The visible text begins 1 unit before the tag's right edge, so the two meet without a
        // gap.
        EXPECT_NEAR(shownFirst, tag.right - 1.0f, 0.01f);
        EXPECT_LE(caretX, Input().GetWidth()) << "the caret at the end stays in view";
        std::int32_t index = -1, trailing = 0;
        // The hit test has to answer with the fixed name, not with the scrolled character that
        // would otherwise be at that spot.
        ASSERT_TRUE(Input().HitTestPoint((nameLeft + nameRight) / 2.0f, index, trailing));
        EXPECT_GE(index, 1);
        EXPECT_LE(index, 4) << "a click on the tag lands in the name";

        // The scrolled-out link's icon is hidden; the one in view sits on its link as shown.
        const auto pictures = InputPictures();
        ASSERT_EQ(pictures.size(), 2u);
        // Links are ordered by their start, so the last entry is the one at the end of the line.
        const auto [lastStart, lastLink] = *chat->GetItemLinks().rbegin();
        for (Standard::Picture* picture : pictures)
        {
            // True for whichever picture is further right. Comparing with both avoids relying on
            // the order of the children, as a picture is never to the right of itself.
            const bool last = picture->GetPosition().x > pictures[0]->GetPosition().x || picture->GetPosition().x > pictures[1]->GetPosition().x;
            EXPECT_EQ(picture->IsVisible(), last);
            if (!last)
                continue;
            float third = 0.0f;
            ASSERT_TRUE(Input().GetCaretPoint(lastStart + 2, false, third, true));
            // Compared in screen coordinates, because the icon has to follow the text as it is
            // shown after scrolling.
            EXPECT_NEAR(picture->GetScreenX() + picture->GetWidth() / 2.0f, Input().GetScreenX() + third, 0.01f);
        }
    }

    TEST_F(ChatLinkTest, BreakingALinkRemovesAndReleasesIt)
    {
        Place(*bag, 40, ItemsTest::kSword, 0, 0);
        chat->ActivateInputOnChannel(kChatGlobal);
        Link(true, 7, 40);
        Requests();
        // Backspace at the end of the name takes the whole link with it.
        UI::Controls::KeyEventArgs backspace;
        // Backspace arrives as a character, not as a key code; the caret is still behind the link
        // from inserting it.
        backspace.character = 8;
        Input().OnKeyDown(backspace);
        EXPECT_EQ(Text(), L"#");
        EXPECT_TRUE(chat->GetItemLinks().empty());
        EXPECT_TRUE(InputPictures().empty());
        const auto released = Sent(3);
        ASSERT_EQ(released.size(), 1u);
        // Index 0 followed by zeros releases the item, so the server does not hold a link the line
        // no longer has.
        EXPECT_EQ(released[0].numbers, (std::vector<std::uint64_t>{0, 0, 0, 0}));

        // Two links: breaking the first moves the second to index 0 on the server too.
        PlaceItem(*bag, 41, ReadWithArt(ItemsTest::kRing, HudTest::kRedItemArt), 2, 0);
        Link(true, 7, 40);
        Link(true, 7, 41);
        Requests();
        // Position 3 is inside the first link, which covers 1 to 16. Deleting one character there
        // removes all 16, and the ring's link moves from 17 to 1.
        Input().DeleteText(3, 1);
        ASSERT_EQ(chat->GetItemLinks().size(), 1u);
        EXPECT_EQ(chat->GetItemLinks().begin()->first, 1);
        const auto moved = Sent(3);
        // Indices have to stay without gaps. The ring is announced again at index 0 first, and
        // then index 1, which nothing uses any more, is released.
        ASSERT_EQ(moved.size(), 2u);
        EXPECT_EQ(moved[0].numbers, (std::vector<std::uint64_t>{0, 7, 41, 1}));
        EXPECT_EQ(moved[1].numbers, (std::vector<std::uint64_t>{1, 0, 0, 0}));

        // An item that is not there, or an 11th link, does nothing.
        const std::wstring before = Text();
        Link(true, 7, 99);
        // The same item key, but asked for outside the player's own inventories, where it is not
        // found.
        Link(false, 7, 40);
        EXPECT_EQ(Text(), before);
        // Closing and opening gives a line without the ring's link, so the ten links below count
        // from the start.
        chat->CloseInput();
        chat->ActivateInput();
        for (int i = 0; i < 10; ++i)
            Link(true, 7, 40);
        const std::wstring full = Text();
        // Beyond the limit the text must stay unchanged as well; a name without a link behind it
        // would go out as plain text.
        Link(true, 7, 40);
        EXPECT_EQ(chat->GetItemLinks().size(), ChatWindow::kLinkLimit);
        EXPECT_EQ(Text(), full);
    }

    TEST_F(ChatLinkTest, TheHistoryKeepsTheLatestTwoHundredLines)
    {
        // 201 lines are sent, numbered 1000 to 1200, one more than the history holds, so exactly
        // the first is dropped. The four-digit numbers keep each text 5 characters long, as the
        // insertion expects.
        for (int i = 0; i <= 200; ++i)
        {
            chat->ActivateInputOnChannel(kChatGlobal);
            Input().InsertText(5, 1, (u"l" + Utility::ToUtf16(std::to_wstring(1000 + i))).c_str());
            chat->SubmitInput();
        }
        ASSERT_EQ(chat->GetHistory().size(), 200u);
        EXPECT_EQ(chat->GetHistory().front().text, L"#l1001") << "the oldest went";
        EXPECT_EQ(chat->GetHistory().back().text, L"#l1200");
        // The cursor is one past the newest entry, at index 199, so the next step back recalls the
        // newest line.
        EXPECT_EQ(chat->GetHistoryCursor(), 200);
    }

    TEST_F(ChatLinkTest, ARecalledLineAnnouncesItsLinksAgainAndMarksVanishedOnes)
    {
        Place(*bag, 40, ItemsTest::kSword, 0, 0);
        PlaceItem(*bag, 41, ReadWithArt(ItemsTest::kRing, HudTest::kRedItemArt), 2, 0);
        chat->ActivateInputOnChannel(kChatGlobal);
        Link(true, 7, 40);
        Link(true, 7, 41);
        const std::wstring sent = Text();
        chat->SubmitInput();
        Items::InventoryChange change;
        change.removed = {40};
        // The change carries the revision that follows the bag's present one, as the next update
        // of the same inventory.
        change.revision = bag->GetRevision() + 1;
        bag->ApplyChange(change);
        // Discards the announcements and the sent line, so the messages counted below come from
        // recalling alone.
        Requests();
        chat->ActivateInput();
        chat->PreviousHistory();
        // The vanished item keeps its name as plain text, with "[stale link]" in place of the four
        // spaces for the icon.
        EXPECT_EQ(Text(), L"#[stale link]Rusted Sword    Iron Ring");
        ASSERT_EQ(chat->GetItemLinks().size(), 1u);
        // One for the "#", 12 for "[stale link]" and 12 for "Rusted Sword" put the ring's link at
        // 25.
        EXPECT_EQ(chat->GetItemLinks().begin()->first, 1 + 12 + 12);
        const auto announced = Sent(3);
        ASSERT_EQ(announced.size(), 1u);
        // The ring was index 1 when the line was first sent. With the sword gone it is the first
        // link that still exists, so it gets index 0.
        EXPECT_EQ(announced[0].numbers, (std::vector<std::uint64_t>{0, 7, 41, 1})) << "from index 0";
        EXPECT_NE(sent, Text());
    }
}

namespace
{
    // ---- commands that read the cursor, under the in-game UI root over the item world ----------

    struct ChatCursorCommandTest : ChatLinkTest
    {
        ChatCursorCommandTest() { cursor = AddInventory(5, static_cast<std::int32_t>(Items::InventoryType::Cursor), 12, 2, 4); }
        // Setting the text replaces the channel prefix that opening the input put there, so the
        // command is the whole line.
        void Submit(const std::wstring& text)
        {
            chat->ActivateInput();
            chat->GetInput().SetText(text);
            chat->SubmitInput();
        }
        std::vector<std::wstring> SentLines()
        {
            std::vector<std::wstring> lines;
            for (const auto& request : Requests())
                if (request.id == 4)
                    lines.push_back(request.strings.empty() ? std::wstring() : request.strings[0]);
            return lines;
        }
        static std::unique_ptr<Items::Item> SwordWithEffects(std::vector<std::uint32_t> effects)
        {
            ItemsTest::ModsRecord mods;
            // The level the first answer below has to show. The effects are passed in the base
            // record, and an empty list gives an ordinary sword.
            mods.itemLevel = 37;
            return ItemsTest::ReadItem(
                ItemsTest::ItemHeader(ItemsTest::kSword).raw(ItemsTest::BaseRecord(1, 0, std::move(effects)).data).raw(ItemsTest::Encode(mods).data).u32(0).data);
        }

        std::shared_ptr<Items::Inventory> cursor;
    };

    TEST_F(ChatCursorCommandTest, ItemLevelAnswersForTheSelectedItemAndDestroyRefusesCosmetics)
    {
        PlaceItem(*bag, 40, SwordWithEffects({}), 0, 0);
        Place(*bag, 41, ItemsTest::kScroll, 3, 0);
        struct Case
        {
            std::int32_t kind;
            std::uint32_t item;
            const wchar_t* answer;  // null: the line goes to the server
        };
        // The sword answers with its level. The scroll cannot have mods and gets the explanation
        // instead. With nothing selected the chat has no answer of its own, so the command goes
        // out unchanged.
        const Case cases[] = {
            {CursorItemFrame::kLocalSelection, 40, L"Item on cursor is level 37"},
            {CursorItemFrame::kLocalSelection, 41, L"Item on cursor doesn't have a level (it needs to be one that can get mods)"},
            {CursorItemFrame::kNothing, 0, nullptr},
        };
        for (const Case& c : cases)
        {
            root->GetCursorItemFrame()->SetItem(c.kind == 0 ? 0 : 7, c.kind, true, c.item, -1);
            // Counted before the command, so that the case without an answer can show that nothing
            // was printed.
            const std::size_t lines = ChatTesting::LineCount(*chat);
            Submit(L"/itemlevel");
            if (c.answer == nullptr)
            {
                EXPECT_EQ(SentLines(), std::vector<std::wstring>{L"/itemlevel"});
                EXPECT_EQ(ChatTesting::LineCount(*chat), lines);
                continue;
            }
            EXPECT_TRUE(SentLines().empty()) << c.item;
            EXPECT_EQ(ChatTesting::LastText(*chat), c.answer);
            EXPECT_EQ(ChatTesting::LastChannel(*chat), kChatGlobal);
        }

        // An item with a cosmetic effect of its own, or in a socket, in the cursor inventory.
        PlaceItem(*cursor, 50, SwordWithEffects({9000}), 0, 0);
        Submit(L"/destroy");
        EXPECT_TRUE(SentLines().empty());
        ConfirmationWindow& notice = *root->GetConfirmationWindow();
        ASSERT_TRUE(notice.IsVisible());
        EXPECT_EQ(notice.GetTitleTextLabel().GetText(), L"Items with cosmetic effects cannot be destroyed.");
        ASSERT_TRUE(root->shownConfirmation.has_value());
        EXPECT_EQ(root->shownConfirmation->cancelCaption, L"OK");
        // The confirmation window serves as a plain notice: there is nothing to confirm, so just
        // the button captioned OK remains.
        EXPECT_FALSE(notice.GetActionButton().IsVisible());
        // Closed by hand, so that the last check sees whether the second command opens it again.
        notice.SetVisible(false);

        Items::InventoryChange change;
        change.removed = {50};
        change.revision = cursor->GetRevision() + 1;
        // The first sword has to leave before the second is put into the same place.
        cursor->ApplyChange(change);
        PlaceItem(*cursor, 51, SwordWithEffects({}), 0, 0);
        Submit(L"/destroy");
        // Without an effect the command passes through unchanged, which shows that the refusal
        // comes from the effect and not from the item kind.
        EXPECT_EQ(SentLines(), std::vector<std::wstring>{L"/destroy"});
        EXPECT_FALSE(notice.IsVisible());
    }
}

// The chat window as the in-game UI builds it: its controls and layout, the fades on the tick
// clock, the channel filter and its settings, the lines the instance peer delivers, right-clicks on
// them, and the lines and commands the player submits.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat_test_support.h"
#include "file/sha256.h"
#include "game/components/player.h"
#include "in_game_ui_fixture.h"
#include "instance_server.h"
#include "platform/input/window_messages.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/image_library.h"
#include "ui/ingame/social/player_context_menu.h"
#include "utility/string_conversion.h"

namespace
{
    using namespace UI::Controls::InGame;
    using UI::Controls::Element;
    namespace Standard = UI::Controls::Standard;
    using Peers::InstanceWriter;

    struct ChatTest : InGameUiTest
    {
        // A fatal assertion leaves just the function it is in, so a failure here ends Build while
        // the calling test runs on.
        void Build()
        {
            ui_ = Make();
            chat = ui_->GetChatWindow();
            ASSERT_NE(chat, nullptr);
        }
        // The set-up for tests that need the peer: the world has to be entered before the session
        // is bound. The closing Requests() call discards what binding sent, so that SentLines
        // later sees the test's own lines alone.
        void Attach()
        {
            Build();
            EnterWorld();
            ui_->SetSession(session.get(), &world, nullptr);
            Requests();
        }
        // Adds to the tick clock, so successive steps accumulate. Step() with no argument runs a
        // frame in which no time passes, which is enough to apply pending layout and state.
        void Step(std::uint32_t milliseconds = 0)
        {
            ticks += milliseconds;
            ui->Update(16);
        }
        // Goes in as the instance peer's message 5, so the line takes the whole path through the
        // session, the chat window's decoration and its output, unlike a direct AddMessage.
        void Receive(const std::wstring& sender, const std::wstring& text, std::uint8_t flags = 0)
        {
            Deliver(InstanceWriter(5).String(sender).String(text).U8(flags).U8(0));
        }
        // Tells the client of a character and its account. Tests read this back as the stored
        // spelling of a whisper partner and as the account name in the context menu.
        void Record(const std::wstring& account, const std::wstring& character)
        {
            Deliver(InstanceWriter(61).String(account).String(L"").U8(1).String(character).U32(0).U8(1).U32(0).U8(0));
        }
        // SetText replaces whatever ActivateInput left in the box, such as the "#" of Global, so
        // the text has to bring its own channel prefix.
        void Submit(const std::wstring& text)
        {
            chat->ActivateInput();
            chat->GetInput().SetText(text);
            chat->SubmitInput();
        }
        // Picks the chat lines, request 4, out of what was sent since the last call. Requests()
        // hands each request out once, so a second call in a row returns nothing. A request
        // without strings still counts, as an empty line.
        std::vector<std::wstring> SentLines()
        {
            std::vector<std::wstring> lines;
            for (const auto& request : Requests())
                if (request.id == 4)
                    lines.push_back(request.strings.empty() ? std::wstring() : request.strings[0]);
            return lines;
        }
        // Needs at least one line, as back() on an empty list is undefined. The reference is good
        // until the output's lines change.
        const ChatOutput::Line& Last() const { return chat->GetOutput().GetLines().back(); }

        // Null until Build fetches it from ui_.
        ChatWindow* chat = nullptr;
    };

    TEST_F(ChatTest, TheRootBuildsItTransparentOnGlobalWithItsLayout)
    {
        Build();
        Step();
        // The height is made up of 50 for the options row, 540 for the output and 50 for the input
        // row.
        EXPECT_EQ(chat->GetSize(), (UI::FloatSize{1040.0f, 640.0f}));
        // Colours keep alpha in the top byte, so the shift by 24 leaves the opacity alone.
        EXPECT_EQ(chat->GetBackgroundColour() >> 24, 0u) << "transparent";
        EXPECT_EQ(chat->GetCurrentAlpha(), 0);
        EXPECT_FALSE(chat->IsInputOpen());
        // The element type is spelled out because the controls have different classes and the list
        // could not be deduced from their addresses.
        for (Element* hidden : std::initializer_list<Element*>{&chat->GetOptions(), &chat->GetChannelBox(), &chat->GetInput(), &chat->GetCompletionList()})
            EXPECT_FALSE(hidden->IsVisible());

        Standard::ComboBox& box = chat->GetChannelBox();
        std::vector<std::wstring> names;
        for (const auto& item : box.items)
            names.push_back(item.text);
        EXPECT_EQ(names, (std::vector<std::wstring>{L"Local", L"Global", L"Party", L"Whisper", L"Trade"}));
        EXPECT_EQ(box.GetDropHeight(), 600);
        EXPECT_EQ(box.GetSize(), (UI::FloatSize{200.0f, 50.0f}));
        // The box stands on the bottom edge: 640 - 50 = 590.
        EXPECT_EQ(box.GetPosition(), (UI::FloatPoint{0.0f, 590.0f}));
        EXPECT_EQ(chat->GetHideGlobalBox().GetSize(), (UI::FloatSize{40.0f, 40.0f}));
        EXPECT_EQ(chat->GetHideGlobalBox().GetPosition().x, 10.0f);
        EXPECT_EQ(chat->GetHideTradeBox().GetPosition().x, 290.0f);
        EXPECT_EQ(chat->GetHideGlobalLabel().GetText(), L"Hide global chat");
        EXPECT_EQ(chat->GetHideTradeLabel().GetText(), L"Hide trade chat");
        EXPECT_EQ(chat->GetHideGlobalLabel().GetPosition().x, 50.0f) << "right of its box";
        EXPECT_EQ(chat->GetInput().GetPosition(), (UI::FloatPoint{200.0f, 590.0f}));
        // The input takes the rest of the row beside the channel box, 1040 - 200 = 840.
        EXPECT_EQ(chat->GetInput().GetWidth(), 840.0f);
        EXPECT_EQ(chat->GetInput().maximumLength, 512u);
        EXPECT_EQ(chat->GetOutput().GetPosition(), (UI::FloatPoint{0.0f, 50.0f}));
        EXPECT_EQ(chat->GetOutput().GetSize(), (UI::FloatSize{1040.0f, 540.0f}));

        // With hide_global_chat off the root opened and closed the input on Global.
        EXPECT_EQ(ChatTesting::SelectedChannel(*chat), kChatGlobal);
        // The input was closed again, yet it keeps the prefix of the selected channel.
        EXPECT_EQ(chat->GetInput().GetText(), L"#");
        EXPECT_TRUE(chat->GetOutput().IsChannelShown(kChatGlobal));
        EXPECT_FALSE(chat->GetOutput().IsChannelShown(kChatTrade)) << "trade chat starts hidden";
        // The boxes say "hide", so checked means that the channel is not shown.
        EXPECT_TRUE(chat->GetHideTradeBox().IsChecked());
    }

    TEST_F(ChatTest, OpeningClosingAndHoveringFadeOnTheTickClock)
    {
        // The compact bar is as large as its art.
        for (const wchar_t* part : {L"Up", L"Down", L"End"})
            DefineImage(std::wstring(L"Art/2DArt/UIImages/CompactScrollbar") + part, 16, 16);
        // Built after the images are defined, so that the bar can take its size from them; without
        // a width there would be nothing to hover below.
        Build();
        Step();
        int fadeIns = 0, fadeOuts = 0, activations = 0;
        const auto countIn = [&] { ++fadeIns; };
        const auto countOut = [&] { ++fadeOuts; };
        const auto countActive = [&] { ++activations; };
        chat->FadeInStarted.SubscribeFunctor(countIn);
        chat->FadeOutStarted.SubscribeFunctor(countOut);
        chat->Activated.SubscribeFunctor(countActive);

        chat->ActivateInput();
        // The events come from the call itself; no update has run yet.
        EXPECT_EQ(fadeIns, 1);
        EXPECT_EQ(activations, 1);
        EXPECT_TRUE(chat->GetInput().HasFocus());
        for (Element* shown : std::initializer_list<Element*>{&chat->GetOptions(), &chat->GetChannelBox(), &chat->GetInput()})
            EXPECT_TRUE(shown->IsVisible());
        Step(100);
        // The opening fade rises by 70 in 100 ticks and ends at 140 after 200.
        EXPECT_EQ(chat->GetCurrentAlpha(), 70);
        EXPECT_EQ(chat->GetBackgroundColour() >> 24, 70u);
        Step(100);
        EXPECT_EQ(chat->GetBackgroundColour() >> 24, 140u);
        Step(10);
        // Two values part here: the background stays at its own limit of 140, while the alpha
        // handed to the lines jumps to 255 when the fade is over.
        EXPECT_EQ(chat->GetCurrentAlpha(), 255) << "lines show in full once the fade ended";
        EXPECT_TRUE(chat->mouseEnabled) << "the window takes the mouse only at full alpha";

        chat->CloseInput();
        EXPECT_EQ(fadeOuts, 1);
        EXPECT_FALSE(chat->GetInput().HasFocus());
        Step(100);
        // Closing starts from the background's 140, so half of the 200 ticks leaves 70. The lines
        // drop from 255 to that value at once, and the window gives up the mouse with it.
        EXPECT_EQ(chat->GetCurrentAlpha(), 70);
        EXPECT_FALSE(chat->mouseEnabled);
        Step(100);
        EXPECT_EQ(chat->GetBackgroundColour() >> 24, 0u);

        // Hovering the output's scroll bar shows every line over alpha 80 without opening.
        Standard::Scrollbar& bar = *chat->GetOutput().verticalBar;
        const UI::FloatRect barRect = bar.GetScreenRect();
        // Sends a real mouse message, so the UI finds the control under the pointer itself and
        // raises enter and leave as it would in play.
        const auto move = [&](float x, float y) {
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, Platform::MakePointParam(std::int32_t(x), std::int32_t(y)));
        };
        // Two ways to end the hover. Each pass finishes with the window faded out again, which is
        // the state the next one starts from.
        for (bool leaveEvent : {true, false})
        {
            ASSERT_GT(barRect.Width(), 0.0f);
            move((barRect.left + barRect.right) / 2.0f, (barRect.top + barRect.bottom) / 2.0f);
            // Hovering stops the lines' own fade at once, before any frame has run, and the input
            // stays closed.
            EXPECT_FALSE(chat->LinesFade());
            EXPECT_FALSE(chat->IsInputOpen());
            Step(200);
            EXPECT_EQ(chat->GetBackgroundColour() >> 24, 80u);
            // A further frame with no time passing: the lines' alpha is checked at 255 after it,
            // while the background rests at 80.
            Step(0);
            EXPECT_EQ(chat->GetCurrentAlpha(), 255) << "every line shows";
            EXPECT_EQ(chat->GetBackgroundColour() >> 24, 80u);
            if (leaveEvent)
                move(5.0f, 5.0f);
            else
            {
                // The pointer found elsewhere ends the hover even when no leave event came.
                ui->mouseX = 5;
                ui->mouseY = 5;
                // Writing the stored position raises no mouse event, so the update has to notice
                // by itself that the pointer has left the bar.
                Step(0);
            }
            EXPECT_TRUE(chat->LinesFade()) << leaveEvent;
            Step(200);
            EXPECT_EQ(chat->GetBackgroundColour() >> 24, 0u);
        }
    }

    TEST_F(ChatTest, TheWheelScrollsTheOutputExceptOverTheChannelBox)
    {
        Build();
        // Enough lines to overflow the output; with fewer the bar would have no position above 0
        // to scroll back from.
        for (int i = 0; i < 60; ++i)
            chat->AddMessage(kChatLocal, {}, L"line " + std::to_wstring(i));
        chat->ActivateInput();
        // 300 ticks take the window past its 200 tick fade, and the extra frame after it settles
        // the layout before the position is read.
        Step(300);
        Step();
        Standard::Scrollbar& bar = *chat->GetOutput().verticalBar;
        const std::int32_t atEnd = bar.model.position;
        ASSERT_GT(atEnd, 0);
        const UI::FloatRect output = chat->GetOutput().GetScreenRect(), box = chat->GetChannelBox().GetScreenRect();
        UI::Controls::MouseEventArgs overOutput;
        overOutput.screenX = output.left + 5.0f;
        overOutput.screenY = output.top + 5.0f;
        overOutput.wheelSteps = -3;
        // Called on the window itself, which decides from the screen position in the arguments
        // whether the output should scroll. Negative steps move towards older lines.
        chat->OnMouseWheel(overOutput);
        EXPECT_TRUE(overOutput.handled);
        EXPECT_LT(bar.model.position, atEnd);
        const std::int32_t scrolled = bar.model.position;
        UI::Controls::MouseEventArgs overBox;
        overBox.screenX = box.left + 5.0f;
        overBox.screenY = box.top + 5.0f;
        overBox.wheelSteps = -3;
        chat->OnMouseWheel(overBox);
        // Left unhandled, the event stays free for the channel box, and the output must not move
        // under it.
        EXPECT_FALSE(overBox.handled);
        EXPECT_EQ(bar.model.position, scrolled);
    }

    TEST_F(ChatTest, HidingTheSelectedChannelFallsBackToLocalAndIsSaved)
    {
        Build();
        std::vector<std::pair<std::int32_t, bool>> changes;
        chat->ChannelShownChanged.SubscribeFunctor([&](std::int32_t channel, bool shown) { changes.push_back({channel, shown}); });
        // Read after Build, so that saves made during construction do not count.
        const int saves = settings.saves;
        chat->GetHideGlobalBox().SetChecked(true, true);
        // The selected channel may not be a hidden one, so hiding Global moves the selection to
        // Local, which has no prefix.
        EXPECT_EQ(ChatTesting::SelectedChannel(*chat), kChatLocal);
        EXPECT_EQ(chat->GetInput().GetText(), L"") << "the Global prefix went with it";
        EXPECT_TRUE(settings.GetHideGlobalChat());
        EXPECT_GT(settings.saves, saves);
        // One event, for Global alone; the fallback to Local does not announce a change of its
        // own.
        EXPECT_EQ(changes, (std::vector<std::pair<std::int32_t, bool>>{{kChatGlobal, false}}));
        EXPECT_FALSE(chat->GetOutput().IsChannelShown(kChatGlobal));

        // The options panel changing the setting moves the box and the filter.
        settings.SetHideTradeChat(false);
        // The link between box and setting works in both directions: above the box wrote the
        // setting, here the setting moves the box.
        EXPECT_FALSE(chat->GetHideTradeBox().IsChecked());
        EXPECT_TRUE(chat->GetOutput().IsChannelShown(kChatTrade));

        // Choosing Global again shows it again.
        changes.clear();
        // Opening the input on a hidden channel shows that channel, and the change reaches the
        // setting and the box as well, again with a single event.
        chat->ActivateInputOnChannel(kChatGlobal);
        EXPECT_EQ(chat->GetInput().GetText(), L"#");
        EXPECT_TRUE(chat->GetOutput().IsChannelShown(kChatGlobal));
        EXPECT_FALSE(settings.GetHideGlobalChat());
        EXPECT_FALSE(chat->GetHideGlobalBox().IsChecked());
        EXPECT_EQ(changes, (std::vector<std::pair<std::int32_t, bool>>{{kChatGlobal, true}}));
    }

    TEST_F(ChatTest, ReceivedLinesTakeTheirChannelDecorationAndColours)
    {
        Attach();
        // Needed by the "@ann" case: the partner's name is looked up here and comes back as "Ann".
        Record(L"acc", L"Ann");
        std::vector<std::wstring> queued;
        // Replaces the sound output by a list, so the test can see which paths were requested.
        ui_->stateHooks.queueInterfaceSound = [&](const std::wstring& path) { queued.push_back(path); };
        struct Case
        {
            const wchar_t* sender;
            std::uint8_t flags;
            const wchar_t* line;
            std::int32_t channel;
            std::uint32_t senderColour, body;
            bool clickable;
        };
        // The sender's first character picks the channel: "#" Global, "%" Party, "*" Server, "@"
        // Whisper, none of these Local. Flag 1 adds "(Dev)" and flag 8 "(Mod)" after the name. A
        // bare "#" has no name to click, an empty sender prints neither name nor colon, and text
        // that looks like markup is shown as it came.
        const Case cases[] = {
            {L"#Ann", 0, L"#Ann: hi", kChatGlobal, 0xFFFF0000u, 0xFFFFFFFFu, true},
            {L"#", 0, L"#: hi", kChatGlobal, 0xFFFF0000u, 0xFFFFFFFFu, false},
            {L"", 0, L"hi", kChatLocal, 0xFF62CA32u, 0xFFFFFFFFu, false},
            {L"Bo", 1, L"Bo (Dev): hi", kChatLocal, 0xFF62CA32u, 0xFFF7C540u, true},
            {L"%Bo", 8, L"%Bo (Mod): hi", kChatParty, 0xFF1D8ECDu, 0xFF5EAFF2u, true},
            {L"*Server", 16, L"*Server: hi", kChatServer, 0xFF4AE63Au, 0xFF4AE63Au, false},
            {L"@ann", 0, L"@<\u2014ann: hi", kChatWhisper, 0xFF965AB4u, 0xFFFFFFFFu, true},
            {L"<red>{x}", 0, L"<red>{x}: hi", kChatLocal, 0xFF62CA32u, 0xFFFFFFFFu, true},
        };
        for (const Case& c : cases)
        {
            Receive(c.sender, L"hi", c.flags);
            // Fatal, because the checks below read the last line.
            ASSERT_FALSE(chat->GetOutput().GetLines().empty());
            EXPECT_EQ(ChatTesting::LastText(*chat), c.line);
            EXPECT_EQ(Last().info.channel, c.channel) << c.line;
            EXPECT_EQ(Last().info.colouring->GetSenderColour(), c.senderColour) << c.line;
            EXPECT_EQ(Last().info.colouring->GetBodyColour(), c.body) << c.line;
            EXPECT_EQ(Last().info.senderIndex != ChatOutput::kNoSender, c.clickable) << c.line;
        }
        // The line shows "ann" as received, but the reply target takes the spelling from the
        // player record.
        EXPECT_EQ(chat->GetWhisperTarget(), L"Ann") << "the stored spelling of the partner";
        // Eight lines came in and one sound was queued, the one for the whisper.
        EXPECT_EQ(queued, std::vector<std::wstring>{ChatWindow::kWhisperSound});

        // The key hashes the sender without "#", "$" or "@", but "%" stays.
        const auto key = [](const std::wstring& text) {
            // The hash runs over the UTF-16 little-endian bytes of sender and text, joined without
            // a separator.
            const std::vector<std::uint8_t> bytes = Utility::ToUtf16LE(text);
            return Utility::ComputeSha256(bytes.data(), bytes.size());
        };
        // "#Ann", "$Ann" and "@Ann" saying "hi" all hash "Annhi", so they share a key, while
        // "%Ann" gives a different one. The arrow drawn into a whisper's line plays no part in it.
        for (const auto& [sender, hashed] : {std::pair{L"#Ann", L"Annhi"}, {L"$Ann", L"Annhi"}, {L"@Ann", L"Annhi"}, {L"%Ann", L"%Annhi"}})
        {
            Receive(sender, L"hi");
            EXPECT_EQ(Last().info.key, key(hashed)) << sender;
        }
    }

    TEST_F(ChatTest, DoNotDisturbSuppressionAndTheFilter)
    {
        Attach();
        std::vector<std::wstring> queued;
        ui_->stateHooks.queueInterfaceSound = [&](const std::wstring& path) { queued.push_back(path); };
        Submit(L"/dnd");
        EXPECT_TRUE(ui_->doNotDisturb);
        EXPECT_EQ(ChatTesting::LastText(*chat), L"Do not disturb ON");
        // Counted after the command, as its own notice is a line too.
        const std::size_t before = ChatTesting::LineCount(*chat);
        Receive(L"@Ann", L"psst");
        EXPECT_EQ(ChatTesting::LineCount(*chat), before) << "an ordinary whisper is dropped in DnD";
        EXPECT_TRUE(queued.empty());
        // The player's own whisper passes in this mode. Its arrow points outwards, and the note in
        // brackets tells the player that answers will not show.
        Receive(L"@Ann", L"sent", kChatOwnEcho);
        EXPECT_EQ(ChatTesting::LastText(*chat), L"@\u2014>Ann (replies suppressed in DnD mode): sent");
        EXPECT_TRUE(queued.empty()) << "an own echo plays no sound";

        // An always-shown line shows in a hidden channel.
        chat->SetChannelShown(kChatGlobal, false);
        Receive(L"#Ann", L"always", kChatAlwaysShown);
        Receive(L"#Ann", L"filtered");
        // The filter is checked after a frame, when the labels' visibility has been brought up to
        // date.
        Step();
        const auto& lines = chat->GetOutput().GetLines();
        // Both lines were stored; a hidden channel hides its lines and does not drop them, so they
        // can be shown again later.
        EXPECT_TRUE(lines[lines.size() - 2].info.label->IsVisible());
        EXPECT_FALSE(lines.back().info.label->IsVisible());

        Submit(L"/nochat");
        EXPECT_EQ(ChatTesting::LastText(*chat), L"Chat suppression ON");
        const std::size_t suppressed = ChatTesting::LineCount(*chat);
        // Unlike the channel filter, suppression drops a received line altogether, so the count
        // stays as it was.
        Receive(L"Ann", L"dropped");
        EXPECT_EQ(ChatTesting::LineCount(*chat), suppressed);
        // AddMessage does not come from the peer, so suppression leaves it alone.
        chat->AddMessage(kChatGlobal, {}, L"Screenshot saved.");
        EXPECT_EQ(ChatTesting::LastText(*chat), L"Screenshot saved.") << "notices still print";
        // The same command switches suppression on and off.
        Submit(L"/nochat");
        EXPECT_EQ(ChatTesting::LastText(*chat), L"Chat suppression OFF");
    }

    TEST_F(ChatTest, RightClickingALineOpensTheMenuForItsSender)
    {
        Attach();
        Record(L"acc", L"Ann");
        PlayerContextMenu& menu = *ui_->GetPlayerContextMenu();
        // Button 2 is the right one and 1 the left. The press goes straight to the line's label,
        // so no layout or pointer position is needed.
        const auto rightClick = [&](UI::Controls::Element& label, std::int32_t button = 2) {
            UI::Controls::MouseEventArgs args;
            args.button = button;
            label.OnMouseDown(args);
        };
        Receive(L"#Ann", L"buy my stuff");
        rightClick(*Last().info.label);
        EXPECT_EQ(menu.GetCharacterName(), L"Ann");
        EXPECT_EQ(menu.GetAccountName(), L"acc");
        // The report holds the line as shown, with prefix and name, and the line's key goes along
        // as its context.
        EXPECT_EQ(menu.GetReportText(), L"#Ann: buy my stuff");
        EXPECT_EQ(menu.GetReportContext(), Last().info.key);
        // The menu is displayed through the root control's tooltip slot.
        EXPECT_EQ(ui->GetRootControl().GetTooltip(), &menu);

        // A Local line, or a developer's, opens the menu without a report.
        for (const auto& [sender, flags] : {std::pair{L"Ann", std::uint8_t(0)}, {L"#Ann", kChatFromDeveloper}})
        {
            // Empties the menu first; otherwise "Ann" left over from the previous click would
            // satisfy the check.
            menu.Open(L"", L"", false, false);
            Receive(sender, L"hello", flags);
            rightClick(*Last().info.label);
            EXPECT_EQ(menu.GetCharacterName(), L"Ann") << sender;
            EXPECT_TRUE(menu.GetReportText().empty()) << sender;
        }
        // Highlighted lines and the left button open nothing.
        for (const auto& [flags, button] : {std::pair{kChatHighlighted, 2}, {std::uint8_t(0), 1}})
        {
            // Emptied again, here because the check below expects the name to stay empty.
            menu.Open(L"", L"", false, false);
            Receive(L"#Ann", L"x", flags);
            rightClick(*Last().info.label, button);
            EXPECT_TRUE(menu.GetCharacterName().empty());
        }
    }

    TEST_F(ChatTest, SubmittedLinesAndCommands)
    {
        Attach();
        Record(L"acc", L"Ann");
        // Gives the clear command something to remove.
        chat->AddMessage(kChatLocal, {}, L"something");
        Submit(L"/CLS");
        EXPECT_EQ(ChatTesting::LineCount(*chat), 0u) << "commands compare in lower case";
        // This command is carried out by the client and does not reach the peer.
        EXPECT_TRUE(SentLines().empty());

        struct Case
        {
            const wchar_t* typed;
            std::vector<std::wstring> sent;
        };
        // A "/" line the client does not handle goes out as typed, capitals included. "#" alone
        // and "@Ann " have a channel but no message and are dropped, while "*" is sent as it is.
        // Outer blanks are trimmed. "/hidechat more" is handled locally, and it stands last
        // because the checks after the loop read its effect.
        const Case cases[] = {
            {L"/ITEMLEVEL", {L"/ITEMLEVEL"}},
            {L"#", {}},
            {L"*", {L"*"}},
            {L"@Ann ", {}},
            {L"@Ann hello", {L"@Ann hello"}},
            {L"  #hello  ", {L"#hello"}},
            {L"/hidechat more", {}},
        };
        for (const Case& c : cases)
        {
            Submit(c.typed);
            // Reading the sent lines also clears them, so each case is compared with its own
            // submission alone.
            EXPECT_EQ(SentLines(), c.sent) << testing::PrintToString(std::wstring(c.typed));
        }
        EXPECT_EQ(chat->GetOutput().GetHoldTime(), 0u) << "the fade command counts with words after it";
        EXPECT_EQ(chat->GetOutput().GetFadeTime(), 0u);
        // Puts back the default times that "/hidechat" had set to 0.
        Submit(L"/showchat");
        EXPECT_EQ(chat->GetOutput().GetHoldTime(), ChatOutput::kDefaultHold);
        EXPECT_EQ(chat->GetOutput().GetFadeTime(), ChatOutput::kDefaultFade);

        // After sending, a "/" line leaves nothing and a Global line its prefix.
        Submit(L"/played");
        EXPECT_EQ(chat->GetInput().GetText(), L"");
        Submit(L"#again");
        EXPECT_EQ(chat->GetInput().GetText(), L"#");
        // A line repeated goes into the history once.
        const std::size_t entries = chat->GetHistory().size();
        Submit(L"#again");
        EXPECT_EQ(chat->GetHistory().size(), entries);
        EXPECT_EQ(chat->GetHistory().back().text, L"#again");
    }

    TEST_F(ChatTest, TheInstancePeersEchoOfASentLineShowsAsTheOwnLine)
    {
        Attach();
        // The test server now answers chat lines itself, so the message makes the full round trip.
        server.SetChatEcho(true);
        Submit(L"#hello");
        // The answer takes an unknown number of rounds, so Pump runs until the line is there.
        // Fatal, since the checks below read that line.
        ASSERT_TRUE(Pump([&] { return ChatTesting::LineCount(*chat) == 1; }));
        const std::wstring shown = ChatTesting::LastText(*chat);
        // The name comes from the server's side, so the test compares only the channel prefix and
        // the end of the line.
        EXPECT_EQ(shown.front(), L'#');
        EXPECT_TRUE(shown.ends_with(L": hello")) << shown;
        EXPECT_EQ(Last().info.flags, kChatOwnEcho);
        EXPECT_EQ(Last().info.channel, kChatGlobal);
        // Commands and Server lines come back as nothing.
        Submit(L"/played");
        Submit(L"*ping");
        Submit(L"%party");
        // The party line was sent last. A count of 2 with Party at the end shows that the command
        // and the Server line before it added nothing.
        ASSERT_TRUE(Pump([&] { return ChatTesting::LineCount(*chat) == 2; }));
        EXPECT_EQ(Last().info.channel, kChatParty);
        EXPECT_TRUE(ChatTesting::LastText(*chat).ends_with(L": party"));
    }

    TEST_F(ChatTest, InlinePicturesCoverFourCharactersAndCarryTheChatTag)
    {
        EXPECT_EQ(kChatPictureTag, 0x7422);
        // Defined before the line is built, so that the library can find the picture when it is
        // asked for below.
        DefineImage(L"Art/2DArt/Test/Icon", 32, 32);
        Build();
        // The colon is at 4 and a blank at 5; the four blanks kept for the picture are 6 to 9, and
        // "Sword" starts at 10.
        ChatMessageLabel* label = chat->GetOutput().AddLine(kChatGlobal, L"#Ann:     Sword", false, {}, 0, nullptr, {});
        Step();
        UI::Controls::Standard::Picture* picture = label->AddInlinePicture(UI::ImageLibrary::Get().Find(L"Art/2DArt/Test/Icon"), 6);
        EXPECT_EQ(picture->tag, kChatPictureTag);
        // The picture lets the mouse through, so a click on it still belongs to the line.
        EXPECT_FALSE(picture->mouseEnabled);
        EXPECT_EQ(picture->GetParent(), label);
        std::int32_t x0 = 0, x1 = 0, y = 0, height = 0;
        // The leading edge of character 6 and the trailing edge of character 9 bound the gap. Both
        // calls fill y and height, and the second one's height is used below.
        ASSERT_TRUE(label->GetCaretPosition(6, false, x0, y, height));
        ASSERT_TRUE(label->GetCaretPosition(9, true, x1, y, height));
        ASSERT_GT(x1, x0);
        // A square icon inside the four spaces, centred on the line.
        EXPECT_GT(picture->GetWidth(), 0.0f);
        EXPECT_FLOAT_EQ(picture->GetWidth(), picture->GetHeight());
        EXPECT_GE(picture->GetPosition().x, float(x0));
        EXPECT_LE(picture->GetPosition().x + picture->GetWidth(), float(x1));
        EXPECT_FLOAT_EQ(picture->GetPosition().y + picture->GetHeight() / 2.0f, float(height) / 2.0f);
    }

    TEST_F(ChatTest, NearbyPlayersAreTakenAtBindingAndFollowTheRegistry)
    {
        Build();
        EnterWorld();
        // A player already in the area before the chat is bound.
        Game::GameObject& bob = HudFixture::Make(L"Metadata/LocalHero", {52, 50});
        GameTest::StreamPair pair;
        GameTest::Bytes b;
        // The name is written as a length of 3 and then three two-byte characters, low byte first.
        // The test relies on nothing but the name from this state.
        b.u16(3).u8('B').u8(0).u8('o').u8(0).u8('b').u8(0).u8(0).u32(0).u32(1);
        b.data.insert(b.data.end(), 192, 0);
        b.u8(0).u32(0);
        pair.Feed(b.data);
        // Reading the state is what gives the player its name, so it has to happen before the chat
        // collects names.
        bob.GetComponent<Game::Components::Player>("Player")->ReadState(*pair.stream);
        ui_->SetSession(session.get(), &world, nullptr);
        EXPECT_EQ(chat->GetSession(), session.get());
        EXPECT_TRUE(chat->GetNearbyPlayers().contains(L"Bob"));
        // The chat follows the registry, so the name goes at once, without a frame. bob must not
        // be used after this.
        world.GetRegistry().Delete(bob);
        EXPECT_FALSE(chat->GetNearbyPlayers().contains(L"Bob"));

        // Unbound, the session's lines reach it no more.
        ui_->SetSession(nullptr, nullptr, nullptr);
        EXPECT_EQ(chat->GetSession(), nullptr);
        const std::size_t lines = ChatTesting::LineCount(*chat);
        // The session itself is still alive and raises the event directly, so the unchanged count
        // shows that the chat has unsubscribed.
        session->ChatReceived.Raise(L"#Ann", L"late", Items::ItemEntryList{}, 0);
        EXPECT_EQ(ChatTesting::LineCount(*chat), lines);
    }
}

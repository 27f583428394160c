// The NPC dialogue as the in-game UI opens it on the instance server's messages (46): Ortwin's menu
// of talks by category with its greeting, a speech spoken for the player's class with its voice and
// scrolling text, and what each of them sends back (45, 47).
#include <gtest/gtest.h>

#include <map>

#include "audio/loopback_audio.h"
#include "audio/ogg_writer.h"
#include "data/audio_environment_tables.h"
#include "data/constants_talk_tables.h"
#include "data/npc_tables.h"
#include "game/components/player.h"
#include "game/game_object_register.h"
#include "game_test_support.h"
#include "in_game_ui_fixture.h"
#include "instance_server.h"
#include "platform/input/window_messages.h"
#include "session/instance_session.h"
#include "tests/fixtures/data/table_writer.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/ingame/world/npc_dialogue.h"

namespace
{
    using Data::Testing::List;
    using Data::Testing::Ref;
    using Data::Testing::TableWriter;
    using Peers::InstanceWriter;
    using UI::Controls::Element;
    using UI::Controls::InGame::NpcDialogue;
    namespace Standard = UI::Controls::Standard;
    using I = std::int64_t;

    constexpr const wchar_t* kOrtwin = L"Metadata/NPC/Harbourmaster";
    constexpr const wchar_t* kFerryman = L"Metadata/NPC/Ferryman";
    constexpr const wchar_t* kBruteVoice = L"Audio/NPC/brute.ogg";
    constexpr std::uint32_t kBruteClass = 1, kWandererClass = 0;
    // Ortwin's talks by number: the category each is listed under (no row field holds one).
    const std::map<std::int32_t, std::uint32_t> kCategories = {{0, 0}, {1, 0}, {2, 1}, {3, 3}, {4, 4}, {5, 2}, {6, 0}};

    // Ortwin greets with one of two files and has seven talks in four categories: 0 "Harbour" (a
    // line per class, the Brute's voiced), 1 "Rumours" (its flag 7, no linked row: grey once heard),
    // 2 "A Safe Harbour" (flag 7 with a linked quest: never grey), 3 "Trade" (category 3), 4 "Old
    // Tale" (no lines), 5 "Hidden" (needs flag 9) and 6 "Quiet" (one unvoiced line without spaces).
    // The Ferryman's talks name flags outside 1 to 512.
    Data::Testing::DataFiles DialogueDataFiles()
    {
        static const Data::Testing::DataFiles files = [] {
            Data::Testing::DataFiles f = HudTest::HudDataFiles();
            TableWriter npcs(Data::NPCs_Row::kLayout);
            npcs.AddRow().Set(L"Id", kOrtwin).Set(L"Name", L"Ortwin").Set(L"Greetings", List{std::wstring(L"Audio/NPC/Hi.ogg"), std::wstring(L"Audio/NPC/Hello.ogg")});
            npcs.AddRow().Set(L"Id", kFerryman).Set(L"Name", L"Ferryman");
            f[Data::NPCs_Row::kLayout.Path()] = npcs.Write();
            // Characters: row 0 the Brute (class 1), row 1 the Wanderer (class 0).
            TableWriter lines(Data::NPCTextAudio_Row::kLayout);
            lines.AddRow().Set(L"Id", L"HarbourWanderer").Set(L"Character", Ref{1}).Set(L"Text", L"The tide turns at dusk.");
            lines.AddRow().Set(L"Id", L"HarbourBrute").Set(L"Character", Ref{0}).Set(L"Text", L"Mind the nets, big one.")
                .Set(L"Audio", L"Audio\\\\NPC//brute.ogg");
            lines.AddRow().Set(L"Id", L"Quiet").Set(L"Text", L"Hm.");
            f[Data::NPCTextAudio_Row::kLayout.Path()] = lines.Write();
            TableWriter talks(Data::NPCTalk_Row::kLayout);
            const auto talk = [&](int npc, int number, const wchar_t* text) {
                return talks.AddRow().Set(L"Npc", Ref{static_cast<std::uint32_t>(npc)}).Set(L"Number", number).Set(L"Text", text).Set(L"QuestFlag", 485);
            };
            talk(0, 0, L"Harbour").Set(L"Lines", List{Ref{0}, Ref{1}});
            talk(0, 1, L"Rumours").Set(L"QuestFlag", 7);
            talk(0, 2, L"A Safe Harbour").Set(L"QuestFlag", 7).Set(L"Quest", Ref{0});
            talk(0, 3, L"Trade");
            talk(0, 4, L"Old Tale");
            talk(0, 5, L"Hidden").Set(L"RequiredFlags", List{I{9}});
            talk(0, 6, L"Quiet").Set(L"Lines", List{Ref{2}});
            talk(1, 0, L"Crossing").Set(L"ForbiddenFlags", List{I{0}}).Set(L"QuestFlag", 600);
            talk(1, 1, L"Toll").Set(L"RequiredFlags", List{I{513}});
            f[Data::NPCTalk_Row::kLayout.Path()] = talks.Write();
            f[L"Audio/NPC/Hi.ogg"] = Fixtures::EncodeTone({.seconds = 0.25f});
            f[L"Audio/NPC/Hello.ogg"] = Fixtures::EncodeTone({.seconds = 0.25f});
            f[kBruteVoice] = Fixtures::EncodeTone({.seconds = 0.75f});
            return f;
        }();
        return files;
    }

    struct DialogueTest : InGameUiTest
    {
        DialogueTest() : InGameUiTest(DialogueDataFiles())
        {
            for (const wchar_t* path : {kOrtwin, kFerryman})
            {
                Game::GetGameObjectRegister()->Insert(path, L"");
                w.env.AddType(path, L"Positioned { object_size = 1 }\nNPC { }");
            }
        }

        NpcDialogue& Dialogue() { return *ui_->GetNpcDialogue(); }

        // In the world with the player of that class, who has heard talk flag 7.
        void Attach(std::uint32_t playerClass = kBruteClass)
        {
            ui_ = Make();
            EnterWorld();
            SetClass(playerClass);
            ui_->SetSession(session.get(), &world, nullptr);
            Dialogue().talkCategory = [](const Data::NPCTalk_Row& row) { return kCategories.at(row.Number()); };
            Dialogue().random = [this] { return ++draws; };
            ortwin = &HudFixture::Make(kOrtwin, {52, 50});
            Requests();
        }
        void SetClass(std::uint32_t playerClass)
        {
            GameTest::Bytes b;
            b.u16(0).u8(static_cast<std::uint8_t>(playerClass)).u32(0).u32(1);
            std::array<std::uint8_t, 192> flags{};
            flags[0] = 1u << 6;  // flag 7
            b.data.insert(b.data.end(), flags.begin(), flags.end());
            b.u8(0).u32(0);
            GameTest::StreamPair pair;
            pair.Feed(b.data);
            hero->GetComponent<Game::Components::Player>("Player")->ReadState(*pair.stream);
        }
        void Talk(const Game::GameObject& npc, std::uint8_t index = 255) { Deliver(InstanceWriter(46).U32(npc.GetId()).U8(index)); }

        // The shown list's items: a label's text, "--" for a divider, "[speech]" for the speech.
        std::vector<std::wstring> Items()
        {
            std::vector<std::wstring> shown;
            Standard::ControlListBox* list = Dialogue().GetShownList();
            if (list == nullptr)
                return shown;
            for (const auto& item : list->items)
                if (auto* label = dynamic_cast<Standard::AdvancedLabel*>(item.control))
                    shown.push_back(label->GetText());
                else if (dynamic_cast<UI::Controls::Layout::LayoutFrame*>(item.control) != nullptr)
                    shown.push_back(L"[speech]");
                else
                    shown.push_back(L"--");
            return shown;
        }
        Standard::AdvancedLabel* Option(const std::wstring& text)
        {
            for (const auto& item : Dialogue().GetShownList()->items)
                if (auto* label = dynamic_cast<Standard::AdvancedLabel*>(item.control); label != nullptr && label->GetText() == text)
                    return label;
            ADD_FAILURE() << "no option " << Utility::ToNarrowString(text);
            return nullptr;
        }
        static Platform::LParam CentreOf(const Element& control)
        {
            const UI::FloatRect r = control.GetScreenRect();
            return Platform::MakePointParam(static_cast<std::int32_t>((r.left + r.right) / 2), static_cast<std::int32_t>((r.top + r.bottom) / 2));
        }
        // A frame passes before a player can click what was just shown.
        void Click(const Element& control)
        {
            ui->Update(0);
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, CentreOf(control));
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonDown, 1, CentreOf(control));
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonUp, 0, CentreOf(control));
        }
        // The client's requests since the last look: the id, and the value of a 45.
        std::vector<std::pair<std::uint8_t, std::uint64_t>> Answers()
        {
            std::vector<std::pair<std::uint8_t, std::uint64_t>> answers;
            for (const auto& request : Requests())
                answers.push_back({request.id, request.id == 45 && !request.numbers.empty() ? request.numbers[0] : 0});
            return answers;
        }

        int draws = 0;
        Game::GameObject* ortwin = nullptr;
    };

    using Answer = std::pair<std::uint8_t, std::uint64_t>;
    using Replies = std::vector<Answer>;

    // ---- the menu

    TEST_F(DialogueTest, ClickingOrtwinShowsHisTalksByCategoryAndAnOptionSendsItsNumber)
    {
        Attach();
        Talk(*ortwin);
        ASSERT_TRUE(ui_->IsNpcDialogueShown());
        ui->Update(0);
        NpcDialogue& d = Dialogue();
        EXPECT_EQ(d.GetWidth(), 344.0f);
        EXPECT_EQ(d.GetCharacter(), ortwin);
        EXPECT_EQ(d.GetTitleFrame().GetBackground(), UI::ImageLibrary::Get().Find(NpcDialogue::kMenuBar));
        EXPECT_EQ(d.GetTitleFrame().GetSize(), (UI::FloatSize{344.0f, 58.0f}));
        const Standard::AdvancedLabel& name = d.GetNameLabel();
        EXPECT_EQ(name.GetText(), L"Ortwin");
        EXPECT_EQ(name.GetForegroundColour(), 0xFFE3D7A6u);
        EXPECT_GT(name.GetHeight(), 0.0f);
        EXPECT_NEAR(name.GetPosition().y, 29.0f - name.GetHeight() / 2.0f, 0.5f);
        EXPECT_EQ(d.GetShownList(), d.GetOptionList());
        EXPECT_EQ(d.GetOptionList()->GetPosition().y, 71.0f);

        // Categories 0, 1, 3 and 4 have talks ("Hidden" waits for flag 9, so category 2 has none and
        // no divider); category 3 never gets a divider after it.
        EXPECT_EQ(Items(), (std::vector<std::wstring>{L"Harbour", L"Rumours", L"Quiet", L"--", L"A Safe Harbour", L"--", L"Trade", L"Old Tale", L"--",
                                                      L"Goodbye"}));
        // Heard (flag 7) and without a linked row: grey; the one with a linked quest stays beige.
        EXPECT_EQ(Option(L"Rumours")->GetForegroundColour(), 0xFF606060u);
        EXPECT_EQ(Option(L"A Safe Harbour")->GetForegroundColour(), 0xFFE3D7A6u);

        // Hovering lights an option by half again; leaving it gives its own colour back.
        Standard::AdvancedLabel* rumours = Option(L"Rumours");
        ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, CentreOf(*rumours));
        EXPECT_EQ(rumours->GetForegroundColour(), 0xFF909090u);
        ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, CentreOf(*Option(L"Harbour")));
        EXPECT_EQ(rumours->GetForegroundColour(), 0xFF606060u);
        EXPECT_EQ(Option(L"Harbour")->GetForegroundColour(), 0xFFFFFFF9u) << "clamped at 255";

        // A click on a talk sends its number (45), the panel stays for the server's answer.
        Click(*Option(L"A Safe Harbour"));
        ui->Update(0);
        EXPECT_EQ(Answers(), (Replies{{45, 2}}));
        EXPECT_TRUE(ui_->IsNpcDialogueShown());
    }

    TEST_F(DialogueTest, OrtwinGreetsOnceAndGoodbyeEndsTheTalk)
    {
        if (!Fixtures::LoopbackAudio::Available())
            GTEST_SKIP() << "OpenAL Soft with its loopback device is not present";
        Fixtures::LoopbackAudio audio;
        Attach();
        Talk(*ortwin);
        NpcDialogue& d = Dialogue();
        // The draw (1) picks the second greeting, played at once, not listened to.
        ASSERT_NE(d.GetVoice(), nullptr);
        EXPECT_EQ(d.GetVoice()->Path(), L"Audio/NPC/Hello.ogg");
        EXPECT_TRUE(d.GetVoice()->IsRegistered());
        EXPECT_EQ(d.GetVoiceTalkId(), NpcDialogue::kNoVoice);
        const Audio::Stream* greeting = d.GetVoice();

        // The server shows the menu again (an answer to a talk): the same character is not greeted again.
        Talk(*ortwin);
        EXPECT_EQ(draws, 1);
        EXPECT_EQ(d.GetVoice(), greeting);
        EXPECT_EQ(d.GetVoice()->Fade(), Audio::Stream::FadingOut) << "a menu shown over a playing voice fades it";

        // "Goodbye" closes at the next frame and ends the interaction once.
        Click(*Option(L"Goodbye"));
        EXPECT_TRUE(Answers().empty());
        ui->Update(16);
        EXPECT_EQ(Answers(), (Replies{{47, 0}}));
        EXPECT_FALSE(d.IsVisible());
        ui->Update(16);
        EXPECT_TRUE(Answers().empty());

        // The server ends the talk (46 naming 0): cleared; talking again greets again.
        Deliver(InstanceWriter(46).U32(0).U8(0));
        EXPECT_EQ(d.GetCharacter(), nullptr);
        EXPECT_EQ(d.GetOptionList()->GetItemCount(), 0u);
        Talk(*ortwin);
        EXPECT_EQ(draws, 2);
        EXPECT_EQ(d.GetVoice()->Path(), L"Audio/NPC/Hi.ogg");
    }

    // ---- the speech

    TEST_F(DialogueTest, ASpeechSpeaksTheClassesLineAfterHalfASecondAndItsEndsEachEndTheTalk)
    {
        if (!Fixtures::LoopbackAudio::Available())
            GTEST_SKIP() << "OpenAL Soft with its loopback device is not present";
        Fixtures::LoopbackAudio audio;
        Attach(kBruteClass);
        Talk(*ortwin, 0);
        ui->Update(0);
        NpcDialogue& d = Dialogue();
        ASSERT_TRUE(d.GetTalk());
        EXPECT_EQ(d.GetWidth(), 700.0f);
        EXPECT_EQ(d.GetTitleFrame().GetBackground(), UI::ImageLibrary::Get().Find(NpcDialogue::kSpeechBar));
        ASSERT_NE(d.GetSpeechList(), nullptr);
        EXPECT_EQ(d.GetShownList(), d.GetSpeechList());
        EXPECT_EQ(d.GetSpeechList()->GetPosition().y, 54.0f);
        EXPECT_FALSE(d.GetOptionList()->IsVisible());
        EXPECT_EQ(Items(), (std::vector<std::wstring>{L"[speech]", L"--", L"Continue"}));
        EXPECT_EQ(draws, 0) << "a speech is not greeted";

        // The Brute's line, its path's separators made one '/', waiting half a second.
        Audio::Stream* voice = d.GetVoice();
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(voice->Path(), kBruteVoice);
        EXPECT_FLOAT_EQ(voice->StartDelay(), 0.5f);
        EXPECT_EQ(d.GetVoiceTalkId(), 0);
        EXPECT_NEAR(d.GetSpeechSeconds(), 0.75f, 0.01f) << "the voice's length times the speech";
        ASSERT_NE(d.GetScrollingText(), nullptr);
        const auto* text = dynamic_cast<const Standard::AdvancedLabel*>(d.GetScrollingText()->children[0]);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->GetText(), L"Mind the nets, big one.");

        // The voice's end ends the talk (47) while it belongs to the shown talk; once only.
        d.OnStreamFinished(*voice);
        EXPECT_EQ(Answers(), (Replies{{47, 0}}));
        EXPECT_EQ(d.GetVoiceTalkId(), NpcDialogue::kNoVoice);
        d.OnStreamFinished(*voice);
        EXPECT_TRUE(Answers().empty());

        // The text's end ends it too, once, while the panel is shown.
        for (int frame = 0; frame < 200 && !d.GetScrollingText()->isFinished; ++frame)
            ui->Update(50);
        EXPECT_TRUE(d.GetScrollingText()->isFinished);
        EXPECT_EQ(Answers(), (Replies{{47, 0}}));
        ui->Update(50);
        EXPECT_TRUE(Answers().empty());

        // "Continue" closes and ends it as well.
        Click(*Option(L"Continue"));
        ui->Update(16);
        EXPECT_EQ(Answers(), (Replies{{47, 0}}));
        EXPECT_FALSE(d.IsVisible());
    }

    TEST_F(DialogueTest, TheLineIsTheClassesElseTheFirstAndUnvoicedTextLastsByItsSpaces)
    {
        struct Case
        {
            std::uint32_t playerClass;
            std::uint8_t talk;
            std::wstring text;
            float seconds;
        };
        // The Wanderer has an unvoiced line of four spaces; a class without a line gets the first;
        // a line without a space would last no time: it lasts one space's.
        const std::vector<Case> cases = {{kWandererClass, 0, L"The tide turns at dusk.", 4 * 0.3003003f},
                                         {5, 0, L"The tide turns at dusk.", 4 * 0.3003003f},
                                         {kWandererClass, 6, L"Hm.", 0.0f}};
        Attach();
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "class " << c.playerClass << ", talk " << int(c.talk));
            SetClass(c.playerClass);
            Talk(*ortwin, c.talk);
            NpcDialogue& d = Dialogue();
            EXPECT_EQ(d.GetVoice(), nullptr);
            EXPECT_FLOAT_EQ(d.GetSpeechSeconds(), c.seconds);
            ASSERT_NE(d.GetScrollingText(), nullptr);
            const auto& label = dynamic_cast<const Standard::AdvancedLabel&>(*d.GetScrollingText()->children[0]);
            EXPECT_EQ(label.GetText(), c.text);
            // The text runs from 250 − s down to above the top in the speech's time (one space's at least).
            const float s = static_cast<float>(label.GetFont().GetSize());
            EXPECT_FLOAT_EQ(label.GetPosition().y, 250.0f - s);
            const float seconds = c.seconds > 0.0f ? c.seconds : 0.3003003f;
            EXPECT_NEAR(d.GetScrollingText()->speed, (250.0f - 2.0f * s + label.GetHeight() - 40.0f) / seconds, 0.01f);
        }
    }

    TEST_F(DialogueTest, TheWheelMovesTheTextFourfoldAndBackOnlyWhileALineIsAboveTheTop)
    {
        Attach(kWandererClass);
        Talk(*ortwin, 0);
        ui->Update(0);
        NpcDialogue& d = Dialogue();
        auto& scrolling = *d.GetScrollingText();
        scrolling.speed = 0.0f;
        const Element& label = *scrolling.children[0];
        const float start = label.GetPosition().y;
        auto wheel = [&](std::int32_t steps) {
            UI::Controls::MouseEventArgs args;
            args.wheelSteps = steps;
            d.OnMouseWheel(args);
            EXPECT_TRUE(args.handled);
            ui->Update(10);
        };
        wheel(-3);
        EXPECT_FLOAT_EQ(label.GetPosition().y, start) << "nothing above the top: no going back";
        wheel(60);
        EXPECT_FLOAT_EQ(label.GetPosition().y, start - 240.0f);
        ASSERT_LT(label.GetPosition().y, 0.0f);
        wheel(-5);
        EXPECT_FLOAT_EQ(label.GetPosition().y, start - 220.0f);
    }

    TEST_F(DialogueTest, HidingInTheVoicesDelaySilencesItAndLaterFadesIt)
    {
        if (!Fixtures::LoopbackAudio::Available())
            GTEST_SKIP() << "OpenAL Soft with its loopback device is not present";
        Fixtures::LoopbackAudio audio;
        Attach(kBruteClass);
        Talk(*ortwin, 0);
        Audio::Stream* voice = Dialogue().GetVoice();
        ASSERT_NE(voice, nullptr);
        ASSERT_TRUE(voice->IsRegistered());
        // Escape ends the talk: within the delay the voice is stopped and off the sound system.
        Key(27);
        EXPECT_FALSE(ui_->IsNpcDialogueShown());
        EXPECT_EQ(Answers(), (Replies{{47, 0}}));
        EXPECT_FALSE(voice->IsRegistered());
        EXPECT_EQ(voice->Fade(), Audio::Stream::NoFade);

        // Shown again and hidden after the voice started: a fade of a second.
        Talk(*ortwin, 0);
        voice = Dialogue().GetVoice();
        audio.System().Update(0.6f);
        ASSERT_FLOAT_EQ(voice->StartDelay(), 0.0f);
        Deliver(InstanceWriter(46).U32(0).U8(0));
        EXPECT_FALSE(ui_->IsNpcDialogueShown());
        EXPECT_TRUE(voice->IsRegistered());
        EXPECT_EQ(voice->Fade(), Audio::Stream::FadingOut);
        EXPECT_TRUE(Answers().empty()) << "the server ended it";
    }

    // ---- the in-game UI's rules

    TEST_F(DialogueTest, ActingOnAnotherObjectEndsTheTalkButNotOnTheCharacterTalkedTo)
    {
        Attach();
        Game::GameObject* hovered = nullptr;
        ui_->stateHooks.hoveredObject = [&] { return hovered; };
        Talk(*ortwin);
        hovered = ortwin;
        ui_->CloseInteractionWindows();
        EXPECT_TRUE(ui_->IsNpcDialogueShown());
        EXPECT_TRUE(Answers().empty());
        hovered = nullptr;
        ui_->CloseInteractionWindows();
        EXPECT_FALSE(ui_->IsNpcDialogueShown());
        EXPECT_EQ(Answers(), (Replies{{47, 0}}));
    }

    // ---- hostile rows and objects

    TEST_F(DialogueTest, HostileRowsAndObjectsShowWhatTheyCanWithOneWarningEach)
    {
        Attach();
        HudTest::WarningLog log;
        // Flags outside 1 to 512 count as clear: "Crossing" (forbidden flag 0, own flag 600) shows
        // and is not grey; "Toll" (required flag 513) does not. One warning per row.
        Game::GameObject& ferryman = HudFixture::Make(kFerryman, {54, 50});
        Talk(ferryman);
        EXPECT_EQ(Items(), (std::vector<std::wstring>{L"Crossing", L"--", L"Goodbye"}));
        EXPECT_EQ(Option(L"Crossing")->GetForegroundColour(), 0xFFE3D7A6u);
        EXPECT_EQ(log.lines.size(), 2u);

        // A talk for an object that is no NPC: a warning, and only "Goodbye".
        log.lines.clear();
        Game::GameObject& rock = HudFixture::Make(L"Metadata/Rock", {56, 50});
        Talk(rock);
        EXPECT_TRUE(ui_->IsNpcDialogueShown());
        EXPECT_EQ(Items(), (std::vector<std::wstring>{L"Goodbye"}));
        EXPECT_EQ(log.lines.size(), 1u);

        // A talk without lines: a silent, empty speech that still ends the talk with "Continue".
        Talk(*ortwin, 4);
        NpcDialogue& d = Dialogue();
        EXPECT_EQ(d.GetVoice(), nullptr);
        EXPECT_EQ(Items(), (std::vector<std::wstring>{L"[speech]", L"--", L"Continue"}));
        ui->Update(16);
        Requests();
        Click(*Option(L"Continue"));
        ui->Update(16);
        EXPECT_EQ(Answers(), (Replies{{47, 0}}));
    }
}

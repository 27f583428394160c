// The in-game state against the instance test peer: entering an area, the in-world frame, the
// session events it follows, the way back to the pre-game state and the window's close; and the
// escape menu over it.

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pump_until.h"
#include "data/all_tables.h"
#include "area_run_support.h"
#include "instance_server.h"
#include "pack/pack_builder.h"
#include "particle_test_support.h"
#include "platform/device/null_device.h"
#include "renderer/environment_settings.h"
#include "renderer/lit_scene_frame.h"
#include "renderer/render_system.h"
#include "resource/manager.h"
#include "session_test_data.h"
#include "session_test_support.h"
#include "game/components/world_component_factories.h"
#include "game/components/targetable.h"
#include "game/client/doodad_disturbances.h"
#include "game/components/player.h"
#include "game/components/positioned.h"
#include "client_world/client_world.h"
#include "states/game/escape_state.h"
#include "states/game/in_game_state.h"
#include "states/game/pre_game_state.h"
#include "ui/controls/element.h"
#include "ui/controls/standard/button_base.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/chat/chat_window.h"
#include "ui/ingame/in_game_ui.h"
#include "ui/ingame/hud/minimap.h"
#include "ui/ingame/dialogs/skull_window.h"
#include "ui/ingame/hud/pvp_display.h"
#include "ui/ingame/common/hud_services.h"
#include "platform/window/headless_window.h"
#include "ui/ingame/options/options_panel.h"
#include "ui/ingame/options/options_sound_tab.h"
#include "audio/loopback_audio.h"
#include "audio/ogg_writer.h"
#include "test_folder.h"
#include "utility/log.h"
#include "world_test_support.h"
#include "state_stack_support.h"

namespace
{
    using Peers::InstanceWriter;
    using Sessions::InstanceSession;
    using Bytes = std::vector<std::uint8_t>;
    using StatesTest::AreaLoading;
    using StatesTest::TestStack;

    // The in-world frame's steps as they run.
    class TracedGame : public States::InGameState
    {
    public:
        using InGameState::InGameState;
        // Step names in call order. A step marks that its override was entered, so tests clear the
        // list just before the frame they want to look at; entering the area already runs frames
        // that fill it.
        std::vector<std::string> steps;

    protected:
        // Records the call and does not run the base step, so no ground point is worked out under
        // this class. One frame enters it twice, before the camera step and after the zoom step.
        void UpdateGroundPoint() override { steps.push_back("ground"); }
        void UpdateCameraAndListener(float dt) override
        {
            steps.push_back("camera");
            InGameState::UpdateCameraAndListener(dt);
        }
        void UpdateEffects(float dt) override
        {
            steps.push_back("effects");
            InGameState::UpdateEffects(dt);
        }
        void RevealOrCountDown(float dt) override
        {
            steps.push_back("reveal");
            InGameState::RevealOrCountDown(dt);
        }
        void UpdateUI(std::uint32_t elapsed) override
        {
            steps.push_back("ui");
            InGameState::UpdateUI(elapsed);
        }
        // The base is left out, so nothing empties the queue of interface sounds between frames. A
        // sound queued in one frame is still there in the next, which lets a test pump for many
        // frames and then count.
        void PlayPendingSounds() override { steps.push_back("sounds"); }
        void PruneHeldInputs() override
        {
            steps.push_back("prune");
            InGameState::PruneHeldInputs();
        }
        void UpdateZoom(float dt) override
        {
            steps.push_back("zoom");
            InGameState::UpdateZoom(dt);
        }
        // The base is left out here too: the frame cannot pick a target of its own, and a target
        // set through SetHoverTarget stays until the test or the world changes it.
        void UpdateHover() override { steps.push_back("hover"); }
        // The base decides for itself whether a sample is due, so the call alone proves nothing.
        // The step is recorded when the sample time moved: with the last one at 1300, a frame at
        // 1549 leaves it and adds no step, while one at 1550 moves it and adds "sample".
        void TakePerformanceSample(std::uint64_t now, std::uint32_t elapsed) override
        {
            const std::uint64_t before = GetLastSampleTime();
            InGameState::TakePerformanceSample(now, elapsed);
            if (GetLastSampleTime() != before)
                steps.push_back("sample");
        }
    };

    // The smallest layout the escape menu is loaded from here. The nesting matters as well as the
    // ids: the options button is looked up from the outer frame as escape_menu_inner.options, so
    // moving a button out of the inner frame breaks that path.
    constexpr const wchar_t* EscapeMenuLayout = LR"(<DEFINITIONS>
begin Frame
    id = escape_menu;
    begin Frame
        id = escape_menu_inner;
        begin Button id = exit_to_log_in; end
        begin Button id = exit_game; end
        begin Button id = options; end
        begin Button id = resume_game; end
    end
end
)";

    // Builds on the session suite's tables and adds the interface, environment and sound files the
    // in-game state opens. The map is keyed by path, so an entry set here replaces one of the same
    // path from the session files.
    Data::Testing::DataFiles GameDataFiles()
    {
        Data::Testing::DataFiles files = SessionTest::SessionDataFiles();
        files[L"Metadata/UI/InGameState/InGameState.ui"] = Fixtures::Utf16Text(L"<DEFINITIONS>\nbegin Frame id = hud; end\n");
        files[L"Metadata/UI/InGameState/EscapeMenu.ui"] = Fixtures::Utf16Text(EscapeMenuLayout);
        // The HUD's labels read the named colours.
        files[L"Metadata/UI/named_colours.txt"] = Fixtures::Utf16Text(L"");
        // The sample area's environment: no lights, and a camera that sees from 120 to 5000 units.
        files[L"Metadata/EnvironmentSettings/1_1_1.env"] =
            Fixtures::Utf16Text(L"false false { 0.5 3.0 0.3 } none false 0.005 \"\" 0 false none { 120 5000 }");
        // Voices of class 2 and of class 0.
        const std::vector<std::uint8_t> tone = Fixtures::EncodeTone({.seconds = 0.1f});
        // One short clip stands behind four paths, since just the paths are compared. The
        // StrDexInt file is the counter-example for the sound tab: a hero of class 2 must get the
        // two Dex files and not this one.
        for (const wchar_t* path : {UI::Controls::InGame::ChatWindow::kWhisperSound, L"Audio/Sound Effects/CharacterSounds/Vocal/Dex/grunt.ogg",
                                    L"Audio/Sound Effects/CharacterSounds/Vocal/Dex/shout.ogg",
                                    L"Audio/Sound Effects/CharacterSounds/Vocal/StrDexInt/grunt.ogg"})
            files[path] = tone;
        return files;
    }

    // The tables, files and object types the fixture stands on. As a base class of the fixture it
    // is built before the fixture's members and destroyed after them, so the states never outlive
    // the data they read.
    struct GameData
    {
        GameData() : types(4, GameDataFiles())
        {
            types.AddType(SessionTest::DoodadType, L"");
            // Object types by their component lists. The hero needs Player, whose state the tests
            // write; the chest and the totem have Targetable but no Life, which is why hovering a
            // chest shows no target frame.
            types.AddType(L"Metadata/Hero", L"BaseEvents { no_serialise = true }\nStats { }\nLife { }\nPlayer { }");
            types.AddType(L"Metadata/Chest", L"BaseEvents { no_serialise = true }\nTargetable { }");
            types.AddType(L"Metadata/Untargetable", L"BaseEvents { no_serialise = true }\nTargetable { targetable = false }");
            types.AddType(L"Metadata/Totem", L"BaseEvents { no_serialise = true }\nTargetable { }");
        }
        // Must stay ahead of clientFactories, whose initialiser reads types.env: members are
        // initialised in the order they are declared. The AddType calls sit in the constructor's
        // body and so run after both.
        GameTest::WorldEnvironment types;
        // The client's own components (Targetable among them), which the hover rules read.
        Game::ComponentFactoryList clientFactories = [this] {
            Game::ComponentFactoryList list;
            Game::AddClientWorldComponentFactories(types.env.objectKind->GetRegistry(), list);
            return list;
        }();
    };

    // The music the world's audio is asked to play.
    class MusicRecorder : public Client::WorldAudio
    {
    public:
        // Installs itself as the one global receiver of world audio and takes itself out again on
        // destruction. A second recorder alive at the same time would replace this one, and the
        // first of them to go would leave none installed.
        MusicRecorder() { Client::SetWorldAudio(this); }
        ~MusicRecorder() override { Client::SetWorldAudio(nullptr); }
        void PlayAreaMusic(const Data::Environments_Row& environment, bool corrupted) override
        {
            // The row's id is copied into a string, with a suffix for the corrupted variant. One
            // comparison with the list therefore checks which music was asked for, how often, and
            // in which variant.
            played.push_back(std::wstring(environment.Id()) + (corrupted ? L" corrupted" : L""));
        }
        std::vector<std::wstring> played;
    };

    // The game, its neighbouring states, a real peer on the loopback address and a clock the test
    // moves by hand. A test normally calls Enter, which calls Connect, and then drives frames
    // through Pump or FrameMove; the pending session and world become the current ones when the
    // peer names the local player.
    class InGameTest : public ::testing::Test, protected GameData
    {
    protected:
        InGameTest()
        {
            // Each area's explored map is written under the documents folder: a fresh one per test.
            if (const char* saved = std::getenv("XDG_DOCUMENTS_DIR"))
                savedDocuments = saved;
            ::setenv("XDG_DOCUMENTS_DIR", documents.Path().c_str(), 1);
            // The sender is global and captures this fixture, so the destructor has to clear it
            // before the statuses list is gone. Entries are kept as name=value; an empty value
            // leaves the equals sign at the end, as in "EnteredInstance=".
            States::SetStatusSender([this](const std::wstring& name, const std::wstring& value) { statuses.push_back(name + L"=" + value); });
            for (const auto& state : std::vector<std::shared_ptr<States::State>>{preGame, game, escape, loading})
                stack.Register(state);
            // The game starts alone on the stack, with no session. The loading state joins it when
            // instance details arrive, and the pre-game state is registered but not pushed, so
            // finding it on top means the game went back to it.
            stack.PushState(game);
        }
        ~InGameTest() override
        {
            // Popped while the fixture's members are all still alive: a state that leaves can send
            // a logout to the peer or report a status through the sender. Clearing the sender or
            // restoring the documents folder first would change where those last actions go.
            stack.PopStates(stack.GetStateCount());
            States::SetStatusSender({});
            if (savedDocuments)
                ::setenv("XDG_DOCUMENTS_DIR", savedDocuments->c_str(), 1);
            else
                ::unsetenv("XDG_DOCUMENTS_DIR");
        }

        // Declared first and so destroyed last, after the states that may write below it. The
        // variable naming it is put back in the destructor's body, before the folder itself goes.
        TestFolder documents;
        std::optional<std::string> savedDocuments;

        // What the login server would hand over, with the port left open so that a test can point
        // at the fixture's peer, at a second one or at a port nobody serves.
        Sessions::InstanceDetails Details(std::uint16_t port)
        {
            Sessions::InstanceDetails details;
            details.addresses.push_back(SessionTest::Address(Peers::IPv4Address({127, 0, 0, 1}, port)));
            details.ticket = 0xCAFE0001;
            details.characterName = L"Hero";
            // The same key block the peers are constructed with, so both ends of the connection
            // start from equal keys.
            details.keyBlock = SessionTest::TestKeyBlock();
            // Row 0 of the area table, the same row whose hash the peer sends in message 10 as
            // AreaHash(0).
            details.area = Data::GetWorldAreasRow(0, Data::GetWorldAreasTable());
            return details;
        }

        // Frames of 16 ms until done, at most ten seconds.
        bool Pump(const std::function<bool()>& done)
        {
            // Game time and real time are separate: a frame advances the clock by 16 ms but sleeps
            // for about 1 ms, which gives the peer and the socket time to work. A game wait of
            // nine seconds is about 563 frames, well under the real-time limit.
            return Fixtures::PumpUntil(done, [this] {
                // Moved before the frame runs, so the clock function given to the game returns the
                // same time that FrameMove is passed.
                clock += 16;
                stack.FrameMove(clock, 16);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        }

        // Reads the pending session, because nothing is current until the player has entered. The
        // function returns void as the ASSERT macros require; they return from the function they
        // stand in, not from the test that called it.
        void Connect()
        {
            game->OnInstanceDetails(Details(server.Port()));
            ASSERT_TRUE(Pump([&] { return game->GetPendingSession()->GetState() == InstanceSession::State::Connected; }));
            ASSERT_TRUE(server.WaitEnteredInstance());
        }

        // The sample area, then the local player: the entered event makes the pair current.
        void Enter(std::uint8_t timedLogout = 0)
        {
            Connect();
            // Message 10 describes the area: its hash, a name, then 42 as the seed that later goes
            // into the explored map's file name. The first of the four raw bytes decides whether a
            // logout needs a countdown, so Enter(1) asks for one and the default 0 does not.
            server.Send(InstanceWriter(10).U32(SessionTest::AreaHash(0)).String(L"inst").U32(42).U8(0).Raw(Bytes{timedLogout, 0, 0, 0}).U16(0).U16(0));
            // A tile hash other than zero shows that the message was handled and the pending world
            // has its map. The hero is built in that world, so this wait has to come first.
            ASSERT_TRUE(Pump([&] { return game->GetPendingWorld()->GetTileHash() != 0; }));
            hero = game->GetPendingWorld()->ConstructGameObject(types.env.Load(L"Metadata/Hero"));
            ASSERT_NE(hero, nullptr);
            // Has to run before message 12. Entering reads the Player state, for the quest
            // snapshots among other things, and a state written later would miss that.
            if (prepareHero)
                prepareHero(*hero);
            // Names the local player by the id the client gave the object. The peer never
            // described the hero; it was constructed directly in the client's world, so the id has
            // to be read from the object and not chosen here.
            server.Send(InstanceWriter(12).U32(hero->GetId()).U16(0).String(L"").U32(0).U8(0).U8(0));
            // The current session is null until the entered event swaps the pending pair in, so a
            // non-null pointer is the sign of a first entry. A later entry has to compare pointers
            // instead.
            ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr; }));
            ASSERT_EQ(game->GetCurrentSession()->GetState(), InstanceSession::State::InWorld);
        }

        // Client messages that reached the peer, keep-alives left out, up to everything the open
        // session has sent so far.
        std::vector<Peers::InstanceClientMessage> Received()
        {
            // Thrown and not asserted, because a function that returns a value cannot use the
            // ASSERT macros.
            if (game->GetCurrentSession() == nullptr)
                throw std::logic_error("no session to send the marker that ends what it sent");
            // The counter is raised before use, so the first marker is 0x7E570001 and no two calls
            // share one. A marker left over from an earlier call can therefore not be mistaken for
            // the end of this one.
            return StatesTest::ReceivedUpToMarker(server, *game->GetCurrentSession(), 0x7E570000u + ++markers);
        }
        std::uint32_t markers = 0;

        // The state after a failed or ended connection: one state on the stack, no session of
        // either kind, and the given text queued once. An empty text means that no message may be
        // queued at all.
        void ExpectOnlyPreGame(const std::wstring& text)
        {
            EXPECT_EQ(stack.Names(), std::vector<std::wstring>{L"PreGameState"});
            EXPECT_EQ(preGame->queuedMessages, text.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{text});
            EXPECT_EQ(game->GetCurrentSession(), nullptr);
            EXPECT_EQ(game->GetPendingSession(), nullptr);
        }

        // Runs on the local player before the server names it.
        std::function<void(Game::GameObject&)> prepareHero;
        // Declared ahead of the game and the escape state, which take it by reference in their
        // initialisers.
        TestStack stack;
        // Starts above zero because the last sample time starts at zero: a time of 0 then means
        // that no sample was ever taken, and the first in-world frame is already more than 250 ms
        // past it.
        std::uint64_t clock = 1000;
        std::shared_ptr<States::PreGameState> preGame = std::make_shared<States::PreGameState>();
        std::shared_ptr<TracedGame> game = std::make_shared<TracedGame>(nullptr, stack, [this] { return clock; });
        std::shared_ptr<States::EscapeState> escape = std::make_shared<States::EscapeState>(stack);
        std::shared_ptr<AreaLoading> loading = std::make_shared<AreaLoading>();
        Peers::InstanceServer server{SessionTest::TestKeyBlock()};
        std::vector<std::wstring> statuses;
        // A plain pointer to the object built in the pending world. Nothing is deleted through it,
        // and it must not be used once the states are popped, since the game then has no world.
        Game::GameObject* hero = nullptr;
        MusicRecorder music;
    };

    // The literal names pin the exact result for a town and for another area; the comparisons show
    // which inputs count. Seeds 5 and 6 give the town one name, seeds 42 and 43 give the other
    // area two. An explored map is found again by this name, so a change that alters the literals
    // also cuts off the maps saved before it.
    TEST(MinimapFile, NamesHashTheBuildTheAreaAndTheSeedOrTheTownValue)
    {
        EXPECT_EQ(States::MinimapFileName(L"1_1_town", true, 5), L"b256f4481da5bbedd8ae11cfcda3769f81dcc17f85196504e7fe50e521a18b63");
        EXPECT_EQ(States::MinimapFileName(L"1_1_town", true, 6), States::MinimapFileName(L"1_1_town", true, 5)) << "a town ignores the seed";
        EXPECT_EQ(States::MinimapFileName(L"1_1_1", false, 42), L"ce057b72af03632dce601023b37d2eef9f0a722c69d4d1d57bc9655fdf827bd6");
        EXPECT_NE(States::MinimapFileName(L"1_1_1", false, 43), States::MinimapFileName(L"1_1_1", false, 42));
    }

    TEST_F(InGameTest, AFailedConnectLeavesOnlyThePreGameStateWithTheReason)
    {
        SessionTest::RecordingLog log;
        // Nothing listens on the peer's port once it is closed.
        const std::uint16_t port = [] {
            // The peer lives for the length of the lambda: it takes a port, reports it, and closes
            // it on return.
            Peers::InstanceServer closed{SessionTest::TestKeyBlock()};
            return closed.Port();
        }();
        game->OnInstanceDetails(Details(port));
        EXPECT_TRUE(log.Has(L"Got Instance Details from login server"));
        EXPECT_TRUE(log.Has(L"Just before calling client instance session"));
        // Checked before any frame has run: the loading state is pushed by the call that takes the
        // details, not by the first update of the connection.
        EXPECT_EQ(stack.Names(), (std::vector<std::wstring>{L"InGameState", L"AreaLoadingState"}));
        ASSERT_EQ(loading->shown.size(), 1u);
        EXPECT_EQ(loading->shown[0], Details(port).area);
        ASSERT_TRUE(Pump([&] { return stack.GetTopState() == preGame; }));
        ExpectOnlyPreGame(L"Failed to connect to instance");
    }

    // No frame runs between the two calls, so the first connection cannot have got anywhere. The
    // second call has to replace the pending session while it sees that the loading state is
    // already on top.
    TEST_F(InGameTest, SecondDetailsBeforeEntryReplaceThePendingPairAndLoadingIsPushedOnce)
    {
        game->OnInstanceDetails(Details(server.Port()));
        const InstanceSession* first = game->GetPendingSession();
        game->OnInstanceDetails(Details(server.Port()));
        EXPECT_NE(game->GetPendingSession(), first);
        EXPECT_EQ(stack.Names(), (std::vector<std::wstring>{L"InGameState", L"AreaLoadingState"})) << "already on top: not pushed again";
        EXPECT_EQ(loading->shown.size(), 1u);
    }

    // Lines that arrived for a connection that then failed are dropped with it: the next entry
    // shows only its own.
    TEST_F(InGameTest, ChatQueuedByAFailedConnectionIsNotShownAtTheNextEntry)
    {
        Connect();
        // Message 5 carries the sender, the text and a flags byte. It comes before any area, when
        // there is no chat window to show it in, so the line waits in the game's queue.
        server.Send(InstanceWriter(5).String(L"Ann").String(L"lost").U8(3).U8(0));
        ASSERT_TRUE(Pump([&] { return !game->GetQueuedChatMessages().empty(); }));
        server.CloseClient();
        ASSERT_TRUE(Pump([&] { return stack.GetTopState() == preGame; }));
        EXPECT_TRUE(game->GetQueuedChatMessages().empty()) << "nothing left for the next entry to show";
    }

    // Goes through the steps of Enter by hand, because the chat lines have to arrive after the
    // connection and before the entry. The order of the peer's sends is the order in which the
    // session reads them.
    TEST_F(InGameTest, EnteringTheSampleAreaDeliversQueuedChatPopsLoadingAndRunsTheFrameInOrder)
    {
        EXPECT_EQ(game->GetGarbageGenerations(), 3);
        game->SetGarbageGenerations(2);
        // Makes sure there are older generations for the entry to collect. With two to keep, the
        // last one collected must be the current number less 2; with the default of three it would
        // be less 3.
        for (int i = 0; i < 5; ++i)
            Resource::Manager::NextGeneration();
        Connect();
        server.Send(InstanceWriter(5).String(L"Ann").String(L"first").U8(3).U8(0));
        server.Send(InstanceWriter(5).String(L"Bo").String(L"second").U8(3).U8(0));
        server.Send(InstanceWriter(10).U32(SessionTest::AreaHash(0)).String(L"inst").U32(42).U8(0).Raw(Bytes{0, 0, 0, 0}).U16(0).U16(0));
        ASSERT_TRUE(Pump([&] { return game->GetPendingWorld()->GetTileHash() != 0; }));
        // Still two after the area has loaded: loading the map does not release the lines, the
        // entered event does.
        EXPECT_EQ(game->GetQueuedChatMessages().size(), 2u);
        hero = game->GetPendingWorld()->ConstructGameObject(types.env.Load(L"Metadata/Hero"));
        server.Send(InstanceWriter(12).U32(hero->GetId()).U16(0).String(L"").U32(0).U8(0).U8(0));
        ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr; }));

        UI::Controls::InGame::InGameUI* ui = game->GetInGameUI();
        ASSERT_NE(ui, nullptr);
        // Replayed in order through the chat window; flags 3 are a developer's, always shown.
        const auto& lines = ui->GetChatWindow()->GetOutput().GetLines();
        // The size is asserted before the lines are indexed, so a lost line ends the test here
        // instead of reading past the end.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].info.label->GetText(), L"Ann (Dev): first");
        EXPECT_EQ(lines[1].info.label->GetText(), L"Bo (Dev): second");
        EXPECT_TRUE(lines[0].info.alwaysShown);
        EXPECT_TRUE(game->GetQueuedChatMessages().empty());
        EXPECT_EQ(stack.Names(), std::vector<std::wstring>{L"InGameState"}) << "loading popped from the top";
        EXPECT_EQ(statuses, std::vector<std::wstring>{L"EnteredInstance="});
        EXPECT_EQ(game->GetEntriesCount(), 1);
        EXPECT_EQ(Resource::Manager::LastCollectedGeneration(), Resource::Manager::CurrentGeneration() - 2) << "two generations kept";
        EXPECT_EQ(game->GetCurrentWorld()->GetLocalPlayer(), hero);
        ASSERT_NE(game->GetMinimap(), nullptr);
        // The path is built from the area's id, its not being a town, and the seed 42 sent in
        // message 10, so a seed lost on the way would show up here.
        EXPECT_EQ(ui->minimapPath, Client::MinimapStatePath(States::MinimapFileName(L"1_1_1", false, 42)));
        EXPECT_EQ(ui->GetSession(), game->GetCurrentSession());

        // One in-world frame, in order; no hover: the mouse is over no world frame.
        game->steps.clear();
        // More than 250 ms, so that a sample is due whatever time the entry frames took their last
        // one at. The frame is sent to the game directly and not through the stack, and the
        // elapsed 16 ms does not have to agree with the jump of the clock.
        clock += 300;
        game->FrameMove(clock, 16);
        EXPECT_EQ(game->steps, (std::vector<std::string>{"ground", "camera", "effects", "reveal", "ui", "sounds", "prune", "zoom", "ground", "sample"}));
        // A second frame inside the same 250 ms takes no sample; one a full 250 ms later does.
        game->steps.clear();
        // Both offsets count from the same clock value, since the clock itself is not moved. The
        // frame at 249 took no sample, so the one at 250 is still measured from the frame before
        // it, and exactly 250 ms is enough.
        game->FrameMove(clock + 249, 16);
        // Guards the call to back() on the next line, which is undefined for an empty vector.
        ASSERT_FALSE(game->steps.empty());
        EXPECT_NE(game->steps.back(), "sample");
        game->steps.clear();
        game->FrameMove(clock + 250, 16);
        EXPECT_EQ(game->steps.back(), "sample");
        EXPECT_EQ(game->GetLastSampleTime(), clock + 250);
    }

    // Whispers queue the whisper sound into the frame's interface sounds, where two of them in a
    // frame make one sound; the player's own echo makes none.
    TEST_F(InGameTest, TwoWhispersInAFrameQueueTheWhisperSoundOnce)
    {
        // The whisper sound needs a sound device to be opened on. The loopback device supplies one
        // without hardware, and where it is missing the test is skipped and not failed.
        if (!Fixtures::LoopbackAudio::Available())
            GTEST_SKIP() << "OpenAL Soft with its loopback device is not present";
        Fixtures::LoopbackAudio audio;
        Enter();
        const auto& lines = game->GetInGameUI()->GetChatWindow()->GetOutput().GetLines();
        // A sender's name that begins with @ makes the line a whisper. The flags value 4 marks the
        // player's own message coming back, while the two lines below have 0 and come from others.
        server.Send(InstanceWriter(5).String(L"@Ann").String(L"mine").U8(4).U8(0));
        ASSERT_TRUE(Pump([&] { return lines.size() == 1; }));
        EXPECT_EQ(game->GetPendingSoundCount(), 0u) << "an own echo plays nothing";
        server.Send(InstanceWriter(5).String(L"@Ann").String(L"one").U8(0).U8(0));
        server.Send(InstanceWriter(5).String(L"@Bo").String(L"two").U8(0).U8(0));
        // The two whispers may arrive in one frame or in two. That makes no difference to the
        // count, because the queue is not emptied between frames and the second request finds the
        // first one still in it.
        ASSERT_TRUE(Pump([&] { return lines.size() == 3; }));
        // The traced frame never plays its sounds: what is queued stays to be counted.
        EXPECT_EQ(game->GetPendingSoundCount(), 1u);
    }

    TEST_F(InGameTest, NoFrameStepRunsBeforeThePlayerStandsInTheWorld)
    {
        // Connecting (state 0) and connected without an area (state 2): neither the UI nor the
        // performance sample runs, however many 250 ms boundaries pass.
        game->OnInstanceDetails(Details(server.Port()));
        // Read straight after the call, before a frame could move the connection on.
        ASSERT_EQ(game->GetPendingSession()->GetState(), InstanceSession::State::Connecting);
        clock += 1000;
        stack.FrameMove(clock, 16);
        ASSERT_TRUE(Pump([&] { return game->GetPendingSession()->GetState() == InstanceSession::State::Connected; }));
        // Two seconds in steps of 100 ms, which is eight sample periods. The clock is advanced
        // inside the argument, so the frame gets the new time.
        for (int i = 0; i < 20; ++i)
            stack.FrameMove(clock += 100, 100);
        // An empty list covers the whole set of traced steps, not just the interface and the
        // sample.
        EXPECT_TRUE(game->steps.empty());
        EXPECT_EQ(game->GetLastSampleTime(), 0u);
    }

    TEST_F(InGameTest, EntryPlaysTheAreaMusicOnceAndTakesTheEnvironmentsCameraDistances)
    {
        // The camera's own distances before any area is entered. They differ from those in the
        // environment file, so the values after the entry cannot be left-overs.
        EXPECT_FLOAT_EQ(game->GetCamera().NearDistance(), 75.0f);
        EXPECT_FLOAT_EQ(game->GetCamera().FarDistance(), 3000.0f);
        Enter();
        EXPECT_EQ(game->GetCurrentWorld()->GetEnvironmentSettingsPath(), L"Metadata/EnvironmentSettings/1_1_1.env");
        // The list has exactly one entry: the music was requested once, for the row named Default,
        // and not in its corrupted variant.
        EXPECT_EQ(music.played, std::vector<std::wstring>{L"Default"});
        EXPECT_FLOAT_EQ(game->GetCamera().NearDistance(), 120.0f);
        EXPECT_FLOAT_EQ(game->GetCamera().FarDistance(), 5000.0f);
        // The projection is rebuilt with them (left-handed: depth 0 at the near plane, 1 at the far one).
        const Renderer::Matrix4& p = game->GetCamera().projection;
        // Recovers the planes from the matrix. For near 120 and far 5000, p[10] is 5000/4880 =
        // 1.0246 and p[14] is -120 * 1.0246 = -122.95, so -p[14]/p[10] gives 120 and p[14]/(1 -
        // p[10]) gives 5000. The second divides by a difference of about -0.025, which magnifies
        // rounding, hence the wider tolerance.
        EXPECT_NEAR(-p[14] / p[10], 120.0f, 0.01f);
        EXPECT_NEAR(p[14] / (1.0f - p[10]), 5000.0f, 1.0f);
    }

    TEST_F(InGameTest, ATransferInTheAreaConnectsBesideTheCurrentPairWhichKeepsRunning)
    {
        Enter();
        InstanceSession* current = game->GetCurrentSession();
        Peers::InstanceServer next{SessionTest::TestKeyBlock()};
        // Raised on the session itself in place of a message from the peer; what is under test is
        // how the game reacts to the event. The game then holds two sessions on two peers at once.
        current->InstanceTransfer.Raise(Details(next.Port()));
        ASSERT_NE(game->GetPendingSession(), nullptr);
        EXPECT_EQ(game->GetCurrentSession(), current);
        // Taken before the wait, so that a growing count can only come from frames that ran after
        // the transfer began.
        const std::size_t keepAlives = server.KeepAliveCount();
        ASSERT_TRUE(Pump([&] { return game->GetPendingSession()->GetState() == InstanceSession::State::Connected; }));
        ASSERT_TRUE(next.WaitEnteredInstance());
        ASSERT_TRUE(Pump([&] { return server.KeepAliveCount() > keepAlives; })) << "the current session is still updated";
        EXPECT_EQ(game->GetCurrentSession(), current);
        EXPECT_EQ(current->GetState(), InstanceSession::State::InWorld);
    }

    // The Player state with a first quest-flag byte of its own in each difficulty's set.
    void SetHeroQuestFlags(Game::GameObject& player, std::array<std::uint8_t, 3> firstBytes)
    {
        GameTest::StreamPair pair;
        GameTest::Bytes state;
        // The fixed head of the Player state: two bytes, the class byte, then two 32-bit values.
        // With three sets of 64 bytes and a tail of five it comes to 208 bytes, and the order has
        // to match what ReadState takes from the stream.
        state.u16(0).u8(0).u32(0).u32(1);
        for (std::uint8_t first : firstBytes)
        {
            state.u8(first);
            // Fills the set up to its 64 bytes. One byte too few or too many would shift the next
            // difficulty's set and the tail behind it.
            state.data.insert(state.data.end(), 63, 0);
        }
        state.u8(0).u32(0);
        pair.Feed(state.data);
        player.GetComponent<Game::Components::Player>("Player")->ReadState(*pair.stream);
    }

    // Each entry looks again at the area's difficulty; the other two are looked at on the first
    // entry only, so flags set there while the player was away still count as new.
    TEST_F(InGameTest, OnlyTheFirstEntryTakesTheOtherDifficultiesQuestSnapshots)
    {
        // A different bit for each difficulty, so a snapshot stored under the wrong number is
        // noticed.
        prepareHero = [](Game::GameObject& player) { SetHeroQuestFlags(player, {0x01, 0x02, 0x04}); };
        Enter();
        const std::uint32_t area = game->GetCurrentWorld()->GetArea()->difficultyNumber;
        // The number is compared with d in the last loop. Outside 1 to 3 it would match none of
        // them, and the refresh of the area's own set would go unchecked.
        ASSERT_GE(area, 1u);
        ASSERT_LE(area, 3u);
        const auto flags = [](std::uint8_t first) {
            std::array<std::uint8_t, 64> bytes{};
            bytes[0] = first;
            return States::ToQuestFlags(bytes);
        };
        // The expected first byte is 1 shifted by d - 1: 0x01, 0x02 and 0x04 for difficulties 1, 2
        // and 3. The first entry takes the snapshots of all three.
        for (std::uint32_t d = 1; d <= 3; ++d)
            EXPECT_EQ(game->GetVoices().GetSnapshot(d), flags(static_cast<std::uint8_t>(1u << (d - 1)))) << "difficulty " << d;

        // The second entry, through a transfer, with every set changed.
        Peers::InstanceServer next{SessionTest::TestKeyBlock()};
        game->GetCurrentSession()->InstanceTransfer.Raise(Details(next.Port()));
        ASSERT_TRUE(Pump([&] { return game->GetPendingSession()->GetState() == InstanceSession::State::Connected; }));
        ASSERT_TRUE(next.WaitEnteredInstance());
        next.Send(InstanceWriter(10).U32(SessionTest::AreaHash(0)).String(L"inst").U32(43).U8(0).Raw(Bytes{0, 0, 0, 0}).U16(0).U16(0));
        ASSERT_TRUE(Pump([&] { return game->GetPendingWorld()->GetTileHash() != 0; }));
        Game::GameObject* again = game->GetPendingWorld()->ConstructGameObject(types.env.Load(L"Metadata/Hero"));
        ASSERT_NE(again, nullptr);
        // Adds the bits 0x70 to every set and keeps the earlier ones, so for each difficulty an
        // old and a refreshed snapshot can be told apart.
        SetHeroQuestFlags(*again, {0x71, 0x72, 0x74});
        // Kept because the session stops being the pending one when it is entered. The current
        // session is already non-null from the first entry, so the wait below has to look for this
        // very pointer.
        InstanceSession* pending = game->GetPendingSession();
        next.Send(InstanceWriter(12).U32(again->GetId()).U16(0).String(L"").U32(0).U8(0).U8(0));
        ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() == pending; }));
        for (std::uint32_t d = 1; d <= 3; ++d)
        {
            const std::uint8_t before = static_cast<std::uint8_t>(1u << (d - 1));
            // If the area has difficulty 1, its snapshot becomes 0x70 | 0x01 = 0x71, while 2 and 3
            // keep 0x02 and 0x04 although the new hero carries 0x72 and 0x74.
            EXPECT_EQ(game->GetVoices().GetSnapshot(d), flags(d == area ? static_cast<std::uint8_t>(0x70 | before) : before)) << "difficulty " << d;
        }
    }

    // The map must be at least 8 tiles each way, so that the far edge cannot clip the window as
    // well. The hero stands in tile 0; three tiles to either side would be -3 to 3, and clipping
    // leaves 0 to 3. The loop runs to 5 to see that the two tiles beyond stay dark.
    TEST_F(InGameTest, TheRevealWindowIsSevenTilesClippedAtTheMapEdge)
    {
        Enter();
        Client::Minimap& map = *game->GetMinimap();
        ASSERT_GE(map.GetWidth(), 8u);
        ASSERT_GE(map.GetHeight(), 8u);
        hero->GetPositioned().PlaceAtCell(0, {1, 1});
        game->FrameMove(clock += 16, 16);
        for (std::uint32_t y = 0; y < 6; ++y)
            for (std::uint32_t x = 0; x < 6; ++x)
                EXPECT_EQ(map.GetReveal(x, y), x < 4 && y < 4 ? 1.0f : 0.0f) << x << "," << y;
    }

    // One wheel step changes the zoom target by 0.2, so -1 takes it from 1.0 to 0.8. Without a
    // setting function the wheel is ignored.
    TEST_F(InGameTest, TheWheelZoomsOnlyWithTheSettingAndThePlayersPlacementSnapsTheCamera)
    {
        Enter();
        UI::Controls::MouseEventArgs wheel;
        wheel.wheelSteps = -1;
        UI::Controls::Element& world = game->GetInGameUI()->GetWorldFrame();
        world.MouseWheel.Raise(&world, &wheel);
        EXPECT_FLOAT_EQ(game->GetCameraFollow().GetZoomTarget(), 1.0f) << "no setting, no wheel zoom";
        bool enabled = true;
        // Handed over as a function and not as a value, so the setting can be asked for when the
        // wheel turns.
        game->SetMouseWheelZoom([&] { return enabled; });
        world.MouseWheel.Raise(&world, &wheel);
        EXPECT_FLOAT_EQ(game->GetCameraFollow().GetZoomTarget(), 0.8f);

        hero->GetPositioned().PlaceAtCell(0, {40, 40});
        game->GetCurrentWorld()->ScheduleRelocation(hero->GetId(), 0.5f, {60, 60}, 0.0f, -1, false);
        // One second is more than the 0.5 the relocation needs, so it finishes within this call.
        // The world is updated directly and no game frame runs: the camera can only have moved in
        // answer to the relocation.
        game->GetCurrentWorld()->Update(1.0f);
        const Utility::FloatPoint point = hero->GetPositioned().GetWorldPoint();
        EXPECT_FLOAT_EQ(game->GetCameraFollow().GetFocus()[0], point.x) << "snapped in one step";
        // The zoom has reached its target too, without a frame that could have eased it there.
        EXPECT_FLOAT_EQ(game->GetCameraFollow().GetZoom(), 0.8f);
    }

    TEST_F(InGameTest, ARelocationWithAFadeFadesTheRenderedFrameOutAndTheArrivalFadesItIn)
    {
        // The scene takes its content once it has a device.
        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
        auto parts = std::make_unique<Renderer::LitSceneFrame>();
        // Taken before the parts are moved into the renderer. Moving a unique_ptr hands over the
        // pointer and leaves the object where it is, so the reference stays valid for as long as
        // the renderer lives.
        const Renderer::PostProcessing& chain = parts->postProcessing;
        Renderer::RenderSystem renderer(std::move(parts));
        renderer.GetScene().OnDeviceReset(device);
        // The states leave the renderer's scene before the renderer goes, however the test ends.
        struct LeaveFirst
        {
            TestStack& stack;
            Renderer::Scene& scene;
            // Runs before the renderer is destroyed, because this object is declared after it.
            // Without it the states would be popped by the fixture's destructor, when the local
            // renderer no longer exists. The content leaves first, and then the scene loses its
            // device.
            ~LeaveFirst()
            {
                stack.PopStates(stack.GetStateCount());
                scene.OnDeviceLost();
            }
        } leave{stack, renderer.GetScene()};
        game->SetRenderer(&renderer);
        Enter();
        EXPECT_EQ(renderer.GetScene().GetContent(), game->GetCurrentWorld());
        EXPECT_FALSE(chain.UsesFadeTechnique()) << "the area is entered in full view";

        // The player is moved in one second and the screen fades over 0.8 of it, both ways.
        const Utility::Point start{40, 40};
        hero->GetPositioned().PlaceAtCell(0, start);
        // Message 90 moves an object: its id, the target cell, the duration as the bits of a
        // float, two further values, and the fade byte at the end. The target differs from the
        // start by five cells in x, so the arrival can be seen.
        server.Send(InstanceWriter(90).U32(hero->GetId()).U32(static_cast<std::uint32_t>(start.x + 5)).U32(static_cast<std::uint32_t>(start.y))
                        .U32(std::bit_cast<std::uint32_t>(1.0f)).U32(0).U32(0xFFFFFFFF).U8(1));
        // A relocation in the list has been scheduled but not carried out. That is the moment of
        // the fade out; when the list is empty again the player has arrived and the fade in has
        // begun.
        ASSERT_TRUE(Pump([&] { return !game->GetCurrentWorld()->GetRelocations().empty(); })) << "the relocation never arrived";
        EXPECT_FALSE(chain.fadeIn);
        EXPECT_FLOAT_EQ(chain.fadeDuration, 0.8f);
        ASSERT_TRUE(Pump([&] { return game->GetCurrentWorld()->GetRelocations().empty(); }));
        EXPECT_TRUE(chain.fadeIn);
        EXPECT_FLOAT_EQ(chain.fadeDuration, 0.8f);
        EXPECT_EQ(hero->GetPositioned().GetCell().x, start.x + 5);

        // Without the fade byte nothing fades.
        renderer.GetScene().fadeStarted.Raise(0.0f, true);
        server.Send(InstanceWriter(90).U32(hero->GetId()).U32(static_cast<std::uint32_t>(start.x)).U32(static_cast<std::uint32_t>(start.y))
                        .U32(std::bit_cast<std::uint32_t>(0.1f)).U32(0).U32(0xFFFFFFFF).U8(0));
        ASSERT_TRUE(Pump([&] { return hero->GetPositioned().GetCell().x == start.x; }));
        EXPECT_FALSE(chain.UsesFadeTechnique());
    }

    // The area's global effect spreads an emitter across the view of the scene's camera: the camera
    // the in-game state draws with. Without a camera the effect was refused and the area had none.
    TEST_F(InGameTest, TheAreasGlobalEffectSpreadsItsCameraEmitterAcrossTheScenesView)
    {
        ParticleTests::TemplateText rain;
        rain.type = L"CameraFrustumPlaneEmitter";
        // At 60 particles a second, the 30 frames of 16 ms below emit for 0.48 s, about 28
        // particles. That leaves room above the more than 10 that are asked for.
        rain.rate = L"is_infinite 0 particles_per_second 60 60 60 60 60 60 60";
        const Animation::ParticleEffectHandle effect = ParticleTests::MakeEffect({rain});
        // The area's environment settings, loaded already, name the effect.
        Resource::Manager& manager = Resource::GetDeviceResourceManager();
        auto loaded = std::make_unique<Renderer::EnvironmentSettings>(L"Metadata/EnvironmentSettings/1_1_1.env", manager);
        // Registered under the path the area names, so the entry finds this object and its effect
        // instead of loading the file again.
        manager.Register(*loaded);
        // The handle takes over from the unique_ptr, which gives the object up with release().
        // Keeping both would destroy it twice.
        const Resource::Handle<Renderer::EnvironmentSettings> settings(loaded.release());
        settings->particleEffect = Resource::Handle<Resource::Resource>(effect);
        settings->particleEffectPath = L"Metadata/Particles/rain.pet";

        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
        Renderer::RenderSystem renderer(std::make_unique<Renderer::LitSceneFrame>());
        renderer.GetScene().OnDeviceReset(device);
        struct LeaveFirst
        {
            TestStack& stack;
            Renderer::Scene& scene;
            ~LeaveFirst()
            {
                stack.PopStates(stack.GetStateCount());
                scene.OnDeviceLost();
            }
        } leave{stack, renderer.GetScene()};
        game->SetRenderer(&renderer);
        Enter();
        for (int frame = 0; frame < 30; ++frame)
            game->FrameMove(clock += 16, 16);

        // The set belongs to the world, so the pointer is good while the area stays entered, which
        // it does to the end of the test.
        const Animation::ParticleEffectSet* set = game->GetCurrentWorld()->GetGlobalEffect();
        ASSERT_NE(set, nullptr) << "the effect runs in the area";
        ASSERT_EQ(set->Emitters().size(), 1u);
        const Animation::ParticleEmitter& emitter = *set->Emitters()[0];
        ASSERT_GT(emitter.LiveCount(), 10u);
        // Each particle starts on the camera's top plane (through the top edges of its view, near
        // to far), 20 units lower; the particles of this effect do not move.
        ASSERT_EQ(renderer.GetScene().GetCamera(), &game->GetCamera());
        const auto& c = game->GetCamera().GetFrustum().corners;
        const auto sub = [](const Renderer::Vector3& a, const Renderer::Vector3& b) { return Renderer::Vector3{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
        // Two edges that leave the same corner span the plane: u runs from corner 0 to corner 1, v
        // from corner 0 to corner 4. Their cross product is the plane's normal, and once it has
        // length 1 a dot product with it is a distance in world units.
        const Renderer::Vector3 u = sub(c[1], c[0]), v = sub(c[4], c[0]);
        Renderer::Vector3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A camera without a proper view would give edges of no length, and the division below
        // would then fill the normal with values that compare with nothing.
        ASSERT_GT(length, 0.0f);
        for (float& k : n)
            k /= length;
        std::size_t checked = 0;
        for (const Animation::Particle& particle : emitter.Particles())
        {
            // The list is a pool that also holds unused slots, whose positions mean nothing here.
            if (particle.free)
                continue;
            // Adds back the 20 units in z, so that the particle should lie on the plane itself and
            // its distance can be compared with zero.
            const Renderer::Vector3 raised{particle.position[0], particle.position[1], particle.position[2] + 20.0f};
            const Renderer::Vector3 d = sub(raised, c[0]);
            EXPECT_NEAR(d[0] * n[0] + d[1] * n[1] + d[2] * n[2], 0.0f, 1.0f) << particle.position[0] << ", " << particle.position[1];
            ++checked;
        }
        // Ties the loop to the emitter's own count: had the loop skipped a live particle, the
        // distances checked would not speak for all of them.
        EXPECT_EQ(checked, emitter.LiveCount());
    }

    // Sound events of objects (footsteps among them) have the doodads of the area in play to stir
    // while the game shows it, and none once it has left.
    TEST_F(InGameTest, ObjectsSoundEventsReachTheDoodadsOfTheAreaInPlay)
    {
        // The holder is global, so this also shows that nothing was left registered by a test that
        // ran earlier.
        EXPECT_EQ(Game::GetDoodadDisturbances(), nullptr);
        Enter();
        EXPECT_NE(Game::GetDoodadDisturbances(), nullptr);
        // Leaves nothing for the fixture's destructor to pop; it then pops zero states.
        stack.PopStates(stack.GetStateCount());
        EXPECT_EQ(Game::GetDoodadDisturbances(), nullptr);
    }

    TEST_F(InGameTest, TheSoundTabSamplesTheVoicesOfThePlayersClass)
    {
        // A hero of class 2, whose voices are in the "Dex" folder.
        prepareHero = [](Game::GameObject& player) {
            GameTest::StreamPair pair;
            GameTest::Bytes state;
            // The same layout as in SetHeroQuestFlags, with 2 in the class byte and the three sets
            // of 64 quest-flag bytes left at zero.
            state.u16(0).u8(2).u32(0).u32(1);
            state.data.insert(state.data.end(), 64 * 3, 0);
            state.u8(0).u32(0);
            pair.Feed(state.data);
            player.GetComponent<Game::Components::Player>("Player")->ReadState(*pair.stream);
        };
        Enter();
        auto* options = dynamic_cast<UI::Controls::InGame::OptionsPanel*>(game->GetInGameUI()->GetOptionsPanel());
        ASSERT_NE(options, nullptr);
        std::vector<std::wstring> paths;
        for (const auto& sample : options->GetSoundTab().samples)
            paths.push_back(sample->FilePath());
        // Sorted because the order in which the tab finds the files is not part of what is
        // promised.
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, (std::vector<std::wstring>{L"Audio/Sound Effects/CharacterSounds/Vocal/Dex/grunt.ogg",
                                                    L"Audio/Sound Effects/CharacterSounds/Vocal/Dex/shout.ogg"}));
    }

    TEST_F(InGameTest, ASmoothedCameraAtTheClosestZoomHoldsItsFocusOnThePlayer)
    {
        Enter();
        bool enabled = true;
        game->SetMouseWheelZoom([&] { return enabled; });
        UI::Controls::MouseEventArgs wheel;
        // Five steps of 0.2 bring the target from 1.0 down to 0.0, the closest view.
        wheel.wheelSteps = -5;
        UI::Controls::Element& world = game->GetInGameUI()->GetWorldFrame();
        world.MouseWheel.Raise(&world, &wheel);
        ASSERT_FLOAT_EQ(game->GetCameraFollow().GetZoomTarget(), 0.0f);
        hero->GetPositioned().PlaceAtCell(0, {60, 60});
        game->FrameMove(clock += 16, 16);
        const Utility::FloatPoint at = hero->GetPositioned().GetWorldPoint();
        // Heights are measured upwards, while the camera's z grows downwards, hence the sign. A
        // point above the ground therefore has a smaller z, as in ground - 75 below.
        const float ground = -game->GetCurrentWorld()->GetTileMap().GetWorldHeight(at);
        // Then a skill that smooths the camera runs all along: ten seconds of frames at 60 a second.
        game->GetCurrentWorld()->cameraSmoothing = true;
        float farthest = 0.0f;
        for (int frame = 0; frame < 600; ++frame)
        {
            game->FrameMove(clock += 16, 16);
            const auto& focus = game->GetCameraFollow().GetFocus();
            const float dx = focus[0] - at.x, dy = focus[1] - at.y, dz = focus[2] - ground;
            // The largest distance over the whole run is kept, not the last one, so a focus that
            // drifts away and comes back is still caught.
            farthest = std::max(farthest, std::sqrt(dx * dx + dy * dy + dz * dz));
        }
        EXPECT_FLOAT_EQ(game->GetCameraFollow().GetZoom(), 0.0f);
        EXPECT_LE(farthest, 250.0f) << "the focus stays within a tile of the player";
        EXPECT_NEAR(game->GetCameraFollow().GetFocus()[2], ground - 75.0f, 1.0f) << "the close view looks 75 units above the ground";
    }

    // Most events are raised on the session directly, so each reaction can be read at once without
    // waiting for the peer. A talk with a table row blocks at level 2, one with an empty row
    // reference at level 1.
    TEST_F(InGameTest, SessionEventsSetTheBlockLevelWindowAndDeath)
    {
        Enter();
        InstanceSession& session = *game->GetCurrentSession();
        const Data::RowReference someRow = Data::GetNPCTalkRow(0, Data::GetNPCTalkTable());
        session.NpcTalkStarted.Raise(*hero, someRow);
        EXPECT_EQ(game->GetInteractionBlockLevel(), 2);
        session.NpcTalkEnded.Raise();
        EXPECT_EQ(game->GetInteractionBlockLevel(), 0);
        session.NpcTalkStarted.Raise(*hero, Data::RowReference{});
        EXPECT_EQ(game->GetInteractionBlockLevel(), 1);
        for (const auto& raise : std::vector<std::function<void()>>{[&] { session.OpenRewardWindowReceived.Raise(1); },
                                                                    [&] { session.OpenPurchaseWindowReceived.Raise({}); },
                                                                    [&] { session.PvPMatchList.Raise({}); }})
        {
            // Back to level 0 before each event, so the 2 that follows is set by the event and not
            // left over from the one before.
            session.NpcTalkEnded.Raise();
            raise();
            EXPECT_EQ(game->GetInteractionBlockLevel(), 2);
        }

        // Window records: an id with flag bit 0 blocks, the same id without it or closed unblocks.
        session.NpcTalkEnded.Raise();
        Sessions::Server::TradeState window;
        // Id 7 with 1 in the first flag byte. This kind of window is remembered by its id and
        // leaves the level at 0; closing id 8 does not touch it, closing id 7 sets the id back to
        // -1.
        window.values = {7u, 0u, 0u, {1, 0, 0, 0}, L""};
        session.TradeState.Raise(window);
        EXPECT_EQ(game->GetBlockingWindow(), 7);
        EXPECT_EQ(game->GetInteractionBlockLevel(), 0);
        session.TradeClosed.Raise(8, 0);
        EXPECT_EQ(game->GetBlockingWindow(), 7);
        session.TradeClosed.Raise(7, 0);
        EXPECT_EQ(game->GetBlockingWindow(), -1);
        // The flag bit is clear, so this record takes the other way: it raises the level to 2.
        window.values = {0u, 0u, 0u, {0, 0, 0, 0}, L""};
        session.TradeState.Raise(window);
        EXPECT_EQ(game->GetInteractionBlockLevel(), 2);

        // Death: phase 1, the countdown runs 2.5 s, then phase 2.
        session.PlayerDiedReceived.Raise();
        EXPECT_EQ(game->GetDeathPhase(), 1);
        EXPECT_TRUE(game->GetInGameUI()->IsDeathScreenShown());
        // 24 frames of 100 ms are 2.4 s, just short of the 2.5 s. Two more frames make 2.6 s, so
        // the sum of float steps may be slightly off without changing the result.
        for (int i = 0; i < 24; ++i)
            game->FrameMove(clock += 100, 100);
        EXPECT_EQ(game->GetDeathPhase(), 1);
        game->FrameMove(clock += 100, 100);
        game->FrameMove(clock += 100, 100);
        EXPECT_EQ(game->GetDeathPhase(), 2);
        // The countdown is back at its full length after it ran out, ready for the next death.
        EXPECT_FLOAT_EQ(game->GetDeathCountdown(), 2.5f);
    }

    TEST_F(InGameTest, ThePeerClosingInTheAreaAndABrokenMessageBothReturnToThePreGameState)
    {
        Enter();
        server.CloseClient();
        ASSERT_TRUE(Pump([&] { return stack.GetTopState() == preGame; }));
        ASSERT_EQ(preGame->queuedMessages.size(), 1u);
        // The wording is left open here; what counts is that the player is given a reason.
        EXPECT_FALSE(preGame->queuedMessages[0].empty());
        EXPECT_EQ(stack.Names(), std::vector<std::wstring>{L"PreGameState"});
    }

    TEST_F(InGameTest, AnUpdateThatThrowsIsACriticalLineAndADisconnect)
    {
        Connect();
        // Created after the connection, so it holds nothing from before the message that fails.
        SessionTest::RecordingLog log;
        // An area hash no row has.
        server.Send(InstanceWriter(10).U32(0xDEADBEEF).String(L"inst").U32(42).U8(0).Raw(Bytes{0, 0, 0, 0}).U16(0).U16(0));
        ASSERT_TRUE(Pump([&] { return stack.GetTopState() == preGame; }));
        ASSERT_EQ(preGame->queuedMessages.size(), 1u);
        bool logged = false;
        // Level and text must match on the same line, and the text is compared with the one queued
        // for the player, so the two cannot drift apart.
        for (const auto& [level, line] : log.lines)
            logged |= level == Utility::LogLevel::Crit && line == preGame->queuedMessages[0];
        EXPECT_TRUE(logged) << "the text is logged at CRIT as it is queued";
        EXPECT_EQ(stack.Names(), std::vector<std::wstring>{L"PreGameState"});
    }

    // Message 0x10 is WM_CLOSE. A result of true means that the game kept the message and the
    // window stays open, false lets the close go on. A first parameter of 1 marks the close posted
    // when the countdown ends, which must not start another one.
    TEST_F(InGameTest, CloseIsKeptOpenOnlyForATimedLogoutAndItsSecondCloseSendsNothing)
    {
        Enter(1);
        ASSERT_TRUE(game->GetCurrentSession()->NeedsLogoutCountdown());
        EXPECT_FALSE(game->HandleWindowMessage(nullptr, 0x10, 1, 0)) << "the quit timer's close passes";
        EXPECT_TRUE(game->HandleWindowMessage(nullptr, 0x10, 0, 0));
        EXPECT_NE(game->GetInGameUI()->quitTimeRemaining, 0.0f) << "the logout started the quit timer";
        EXPECT_FALSE(game->GetInGameUI()->exitAfterLogout) << "the quit timer took the close request with it";
        EXPECT_TRUE(game->HandleWindowMessage(nullptr, 0x10, 0, 0)) << "swallowed while the timer runs";
        // Message 6 is the logout. Two closes were swallowed, yet one logout may have been sent,
        // because the second came while the timer was running.
        std::size_t logouts = 0;
        for (const auto& message : Received())
            logouts += message.id == 6;
        EXPECT_EQ(logouts, 1u);
    }

    // The countdown's completion closes the window only when the close started it; a cancelled
    // countdown leaves the next close to start another logout.
    TEST_F(InGameTest, AnEndedLogoutCountdownPostsTheCloseThatSkipsItAndACancelledOneLetsTheNextCloseLogOut)
    {
        // The queue receives what the window posts, so a close can be examined as a message
        // instead of ending the program.
        Platform::InputQueue queue;
        Platform::HeadlessWindow window({}, queue);
        game->SetMainWindow([&window] { return &window; });
        Enter(1);
        UI::Controls::InGame::InGameUI& ui = *game->GetInGameUI();
        UI::Controls::InGame::CountdownWindow& skull = *ui.GetLogoutSkullWindow();
        // The countdown runs out on the UI clock, frame by frame.
        auto runOut = [&] { return Pump([&] { return !skull.IsCounting(); }); };
        // Logout requests (message 6 with 0; with 1 it cancels).
        auto logouts = [this] {
            // Counts what came since the previous call, because Received takes the messages out.
            // That is why the later check expects 2, for the two closes, and not 3 with the first
            // logout added.
            std::size_t count = 0;
            for (const auto& message : Received())
                count += message.id == 6 && message.numbers == std::vector<std::uint64_t>{0};
            return count;
        };

        // A logout not asked for by a close (the escape menu's) ends without closing.
        game->GetCurrentSession()->SendLogout();
        ASSERT_TRUE(skull.IsCounting());
        ASSERT_TRUE(runOut());
        Platform::InputMessage posted;
        // Nothing was posted: a countdown started by SendLogout alone ends without asking the
        // window to close.
        EXPECT_FALSE(queue.TryPop(posted));
        EXPECT_EQ(ui.quitTimeRemaining, 0.0f);
        EXPECT_EQ(logouts(), 1u);

        // Cancelled: the next close is not swallowed but logs out again.
        EXPECT_TRUE(game->HandleWindowMessage(window.GetHandle(), 0x10, 0, 0));
        ASSERT_TRUE(skull.IsCounting());
        // Cancelling also has to forget that a close was waiting. If that were kept, the next
        // close would be swallowed and no logout would follow.
        skull.Cancel();
        EXPECT_FALSE(queue.TryPop(posted));
        EXPECT_TRUE(game->HandleWindowMessage(window.GetHandle(), 0x10, 0, 0));
        EXPECT_EQ(logouts(), 2u) << "one logout per close that started a countdown";

        // Run out: the close that skips the countdown is posted, once, and passes the state.
        ASSERT_TRUE(runOut());
        ASSERT_TRUE(queue.TryPop(posted));
        // The parameter 1 is what lets this close through on the last line of the test; posted
        // with 0, it would start a new countdown.
        EXPECT_EQ(posted, (Platform::InputMessage{0x10, 1, 0}));
        EXPECT_FALSE(queue.TryPop(posted));
        EXPECT_FALSE(skull.IsVisible());
        EXPECT_FALSE(game->HandleWindowMessage(window.GetHandle(), posted.message, posted.wParam, posted.lParam));
    }

    // The server's match start names the rounds to win; round and match ends are judged for the
    // local player's team (blue here) and end the banner's countdown.
    TEST_F(InGameTest, PvPResultsFromThePeerAreJudgedForThePlayersTeamAndEndTheCountdown)
    {
        std::vector<std::wstring> sounds;
        // The sound player is global and the new one writes to a local list, so the previous one
        // is kept and put back at the end.
        const auto previous = UI::Controls::InGame::SetSoundPlayer([&sounds](const std::wstring& path) { sounds.push_back(path); });
        Enter();
        hero->team = 1;
        UI::Controls::InGame::PvpRoundBanner& banner = *game->GetInGameUI()->GetPvpBanner();
        UI::Controls::InGame::PvpScorePanel& panel = *game->GetInGameUI()->GetPvpScorePanel();
        const std::wstring pvp = L"Audio/Sound Effects/UI/PVP/";
        auto pumpUntilHeard = [&](std::size_t count) { return Pump([&] { return sounds.size() >= count; }); };

        // Message 108 with kind 0 starts a match and carries the rounds to win. The same message
        // with kind 1 ends a round and with kind 2 ends the match, and then the value is the
        // winning team.
        server.Send(InstanceWriter(108).U8(0).U32(3));
        ASSERT_TRUE(Pump([&] { return banner.roundsToWin != 0; }));
        EXPECT_EQ(banner.roundsToWin, 3u);
        EXPECT_EQ(panel.roundsToWin, 3u);
        EXPECT_TRUE(panel.IsVisible());
        // A pip for each round to win on both sides: 2 * 3 = 6.
        EXPECT_EQ(panel.GetPips().size(), 6u) << "three pips a side";
        EXPECT_TRUE(banner.IsVisible());

        struct Case
        {
            std::uint8_t kind;
            std::uint32_t team;
            const wchar_t* sound;
        };
        // The hero is on team 1, so a result for team 1 is a win and one for team 0 a loss.
        // 0xFFFFFFFF names no team and makes the round a draw.
        const Case cases[] = {{1, 1, L"End_Win.ogg"}, {1, 0, L"End_Lose.ogg"}, {1, 0xFFFFFFFFu, L"End_Draw.ogg"},
                              {2, 1, L"Match_Win.ogg"}, {2, 0, L"Match_Lose.ogg"}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << int(c.kind) << " " << c.team);
            // A round's countdown runs (status kind 2, nine seconds) when the result comes.
            server.Send(InstanceWriter(107).U8(2).U32(9).U16(0).U8(0));
            // Waiting for a value below the nine seconds sent shows that the countdown is really
            // under way, so the 0 after the result is a change.
            ASSERT_TRUE(Pump([&] { return banner.countdownRemaining == 5; }));
            // Drops what the countdown has played, so the first sound heard afterwards belongs to
            // the result.
            sounds.clear();
            server.Send(InstanceWriter(108).U8(c.kind).U32(c.team));
            ASSERT_TRUE(pumpUntilHeard(1));
            EXPECT_EQ(sounds.front(), pvp + c.sound);
            EXPECT_EQ(banner.countdownRemaining, 0u) << "the result stops the countdown";
        }
        UI::Controls::InGame::SetSoundPlayer(previous);
    }

    // Without the timed logout the close passes at once, and the logout is sent by the state as it
    // leaves. Received is called first to take out what came earlier, so a logout read afterwards
    // was sent on the way out.
    TEST_F(InGameTest, CloseWithoutTheTimedLogoutClosesAndExitLogsOut)
    {
        Enter();
        EXPECT_FALSE(game->HandleWindowMessage(nullptr, 0x10, 0, 0));
        (void)Received();
        stack.PopStates(1);
        // The session is gone with the state: its first message after the close, waited for.
        std::optional<Peers::InstanceClientMessage> first;
        // Skips keep-alives, which have id 3. An empty result also ends the loop, and the
        // assertion below then reports that nothing else came.
        while ((first = server.NextMessage()) && first->id == 3)
        {
        }
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->id, 6);
        EXPECT_EQ(game->GetCurrentSession(), nullptr);
        EXPECT_EQ(game->GetCurrentWorld(), nullptr);
        EXPECT_EQ(game->GetMinimap(), nullptr);
        EXPECT_EQ(game->GetInGameUI(), nullptr);
    }

    // Opens the menu without an area, since it needs the stack and its layout but no session.
    TEST_F(InGameTest, TheEscapeMenuReportsItselfClosesOnEscapeAtTheNextFrameAndLoadsAgain)
    {
        game->OpenEscapeMenu();
        EXPECT_EQ(stack.GetTopState(), escape);
        EXPECT_EQ(statuses, std::vector<std::wstring>{L"EscapeScreenShown="});
        ASSERT_NE(escape->GetMenu(), nullptr);
        EXPECT_TRUE(escape->GetMenu()->IsVisible());
        UI::Controls::KeyEventArgs key;
        key.key = 27;
        // 27 is the Escape key. The menu listens for input that no control has used and marks the
        // key as handled, so that it is not acted on again further along.
        escape->GetUIRoot().unhandledInput.keyDown.Raise(&key);
        EXPECT_TRUE(key.handled);
        EXPECT_EQ(stack.GetTopState(), escape) << "the menu pops at the next frame move";
        escape->FrameMove(clock, 16);
        EXPECT_EQ(stack.GetTopState(), game);
        EXPECT_EQ(statuses, (std::vector<std::wstring>{L"EscapeScreenShown=", L"EscapeScreenClosed="}));

        game->OpenEscapeMenu();
        ASSERT_NE(escape->GetMenu(), nullptr) << "the layout is loaded again after the reset";
        // The path starts below the menu's outer frame. The cast is checked because the lookup
        // returns a plain control, which has no Click event.
        auto* options = dynamic_cast<UI::Controls::Standard::ButtonBase*>(escape->GetMenu()->children.FindByPath(L"escape_menu_inner.options"));
        ASSERT_NE(options, nullptr);
        options->Click.Raise(options);
        // Picking the options leaves the menu the same way as Escape: at the next frame, not
        // within the click. The options panel then opens in the game's own interface.
        escape->FrameMove(clock, 16);
        EXPECT_EQ(stack.GetTopState(), game);
        EXPECT_TRUE(game->GetInGameUI()->IsOptionsPanelOpen());
    }

    TEST_F(InGameTest, HoverCandidatesFollowTargetabilityTeamsAndLifeAndTheTargetIsHighlighted)
    {
        Enter();
        Client::ClientWorld& world = *game->GetCurrentWorld();
        // Reports a missing type with EXPECT, as a lambda that returns a value cannot use ASSERT;
        // the check of the three pointers below is what stops the test.
        auto make = [&](const wchar_t* path) {
            Game::GameObject* object = world.ConstructGameObject(types.env.Load(path));
            EXPECT_NE(object, nullptr) << path;
            return object;
        };
        Game::GameObject* chest = make(L"Metadata/Chest");
        Game::GameObject* hidden = make(L"Metadata/Untargetable");
        Game::GameObject* totem = make(L"Metadata/Totem");
        ASSERT_TRUE(chest && hidden && totem);
        EXPECT_FALSE(game->IsHoverCandidate(hero, true, false)) << "never the player";
        EXPECT_FALSE(game->IsHoverCandidate(nullptr, true, false));
        EXPECT_TRUE(game->IsHoverCandidate(chest, false, false));
        EXPECT_FALSE(game->IsHoverCandidate(hidden, false, false));

        // Bit 7 of the team byte: only other teams may target it.
        hero->team = 2;
        // 0x80 | 2 is 0x82: the restriction bit with the hero's own team, so the chest is refused.
        // With 0x83 the team differs and it is allowed.
        chest->team = 0x80 | 2;
        EXPECT_FALSE(game->IsHoverCandidate(chest, false, false));
        chest->team = 0x80 | 3;
        EXPECT_TRUE(game->IsHoverCandidate(chest, false, false));

        // Setting the target highlights it (ally when on the player's team); the old one loses its
        // highlight; each change is announced once.
        struct Announcements
        {
            void Heard(Game::GameObject* object) { seen.push_back(object); }
            std::vector<Game::GameObject*> seen;
        } announced;
        // The event keeps the address of this local object, so it has to be unsubscribed before
        // the test returns.
        game->HoverChanged.Subscribe(&announced, &Announcements::Heard);
        totem->team = 2;
        game->SetHoverTarget(totem);
        // The same target again changes nothing and is not announced, so the three calls here and
        // below leave two entries.
        game->SetHoverTarget(totem);
        auto* totemMark = totem->GetComponent<Game::Components::Targetable>("Targetable");
        EXPECT_EQ(totemMark->highlighted, 1);
        EXPECT_EQ(totemMark->allyHighlight, 1);
        game->SetHoverTarget(chest);
        EXPECT_EQ(totemMark->highlighted, 0);
        EXPECT_EQ(chest->GetComponent<Game::Components::Targetable>("Targetable")->highlighted, 1);
        // The chest still has team byte 0x83 from above while the hero is on team 2, so it is
        // highlighted but not as an ally.
        EXPECT_EQ(chest->GetComponent<Game::Components::Targetable>("Targetable")->allyHighlight, 0);
        EXPECT_FALSE(game->GetInGameUI()->IsTargetFrameShown()) << "a chest has no life to show";
        EXPECT_EQ(announced.seen, (std::vector<Game::GameObject*>{totem, chest}));

        // The hovered object leaving the world clears the target.
        chest->Destroy();
        EXPECT_EQ(game->GetHoveredObject(), nullptr);
        EXPECT_EQ(announced.seen.back(), nullptr);
        game->HoverChanged.Unsubscribe(&announced, &Announcements::Heard);
    }

    // A press passes three gates: the block level, the rule that one button is held at a time, and
    // the capture of the mouse. The release has to undo the last two together.
    TEST_F(InGameTest, AWorldPressHoldsAnInputUnlessBlockedAndAReleasedButtonIsPruned)
    {
        Enter();
        UI::Controls::MouseEventArgs press;
        press.button = 2;
        game->GetCurrentSession()->NpcTalkStarted.Raise(*hero, Data::GetNPCTalkRow(0, Data::GetNPCTalkTable()));
        game->OnWorldMouseDown(nullptr, &press);
        EXPECT_EQ(game->GetHeldInputCount(), 0u) << "refused at block level 2";
        EXPECT_EQ(game->GetHeldMouseButton(), States::InGameState::NoButton);

        game->GetCurrentSession()->NpcTalkEnded.Raise();
        game->OnWorldMouseDown(nullptr, &press);
        EXPECT_EQ(game->GetHeldInputCount(), 1u);
        EXPECT_EQ(game->GetHeldMouseButton(), 2u);
        // With the mouse captured, the world frame also gets the release when the cursor has moved
        // onto another control by then.
        EXPECT_EQ(game->GetUIRoot().GetCapturedControl(), &game->GetInGameUI()->GetWorldFrame());
        game->OnWorldMouseDown(nullptr, &press);
        EXPECT_EQ(game->GetHeldInputCount(), 1u) << "a second press while one is held starts nothing";

        // The button is not down on the keyboard state: its release prunes it.
        UI::Controls::MouseEventArgs release;
        release.button = 2;
        // The release clears the button first and then prunes the inputs that hung on it, so the
        // count falls at once, without waiting for a frame.
        game->OnWorldMouseUp(nullptr, &release);
        EXPECT_EQ(game->GetHeldMouseButton(), States::InGameState::NoButton);
        EXPECT_EQ(game->GetHeldInputCount(), 0u);
        EXPECT_EQ(game->GetUIRoot().GetCapturedControl(), nullptr);
    }
}

// The in-game state against the instance server that stays up, as the login peer program runs it
// for a person: after EnterInstance it sends the area, the player's creation record and the
// message naming it, with nothing built client-side; a client that leaves can enter again. The
// objects standing there answer a click with their windows, as the peer program answers a person.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "pump_until.h"
#include "area_run_support.h"
#include "data/all_tables.h"
#include "file/pack_file.h"
#include "pack/pack_builder.h"
#include "game/client/client_actor.h"
#include "game/client/hit_reactions.h"
#include "game/client/client_object_kind.h"
#include "game/components/animated.h"
#include "game/components/chest.h"
#include "game/components/player.h"
#include "game/client/render.h"
#include "game/object_registry.h"
#include "animation/animated_object.h"
#include "animation/components/animation_controller.h"
#include "game/game_object_register.h"
#include "items/component_registry.h"
#include "items/item_components.h"
#include "items/mods.h"
#include "items/sockets.h"
#include "items/world_item.h"
#include "game/components/positioned.h"
#include "platform/device/null_device.h"
#include "platform/input/input_queue.h"
#include "platform/input/window_messages.h"
#include "world/components/actor.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/control_list_box.h"
#include "ui/controls/standard/table.h"
#include "ui/ingame/chat/chat_window.h"
#include "ui/ingame/dialogs/confirmation_window.h"
#include "ui/ingame/items/cursor_item_frame.h"
#include "ui/ingame/hud/flask_bar.h"
#include "ui/ingame/items/flask_icon.h"
#include "ui/ingame/hud/gem_levelup.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/ingame/social/player_context_menu.h"
#include "ui/ingame/in_game_ui.h"
#include "ui/ingame/world/npc_dialogue.h"
#include "ui/ingame/world/quest_message.h"
#include "ui/ingame/world/tutorial_tooltip.h"
#include "ui/renderer_2d.h"
#include "ui/ingame/items/item_container_grids.h"
#include "ui/ingame/dialogs/instance_manager.h"
#include "ui/ingame/items/inventory_panel.h"
#include "ui/ingame/items/microtransaction_panel.h"
#include "ui/ingame/items/stash_panel.h"
#include "ui/ingame/hud/target_frame.h"
#include "ui/controls/standard/tab_button.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/ingame/dialogs/map_device_window.h"
#include "ui/ingame/dialogs/matchmaking_window.h"
#include "ui/ingame/social/player_frame_list.h"
#include "ui/ingame/social/current_party_view.h"
#include "ui/ingame/social/friends_list.h"
#include "ui/ingame/common/hud_services.h"
#include "ui/ingame/social/accept_decline_control.h"
#include "ui/ingame/social/notification_list.h"
#include "ui/ingame/social/public_parties.h"
#include "ui/ingame/social/social_category.h"
#include "ui/ingame/social/social_panel.h"
#include "ui/ingame/social/social_rows.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/ingame/items/purchase_panel.h"
#include "ui/ingame/dialogs/pvp_match_list.h"
#include "ui/ingame/dialogs/reward_window.h"
#include "ui/ingame/world/sell_panel.h"
#include "ui/ingame/items/split_stack_window.h"
#include "ui/ingame/world/trade_window.h"
#include "ui/ingame/dialogs/vote_window.h"
#include "instance_server.h"
#include "login_server.h"
#include "network/login_session.h"
#include "sample_area.h"
#include "sample_stash.h"
#include "sample_trade.h"
#include "terrain/sample_terrain.h"
#include "utility/recycled_memory.h"
#include "utility/string_conversion.h"
#include "session/instance_session.h"
#include "skills/register_skills.h"
#include "states/game/world_input.h"
#include "client_world/client_world.h"
#include "terrain/scene/client_area.h"
#include "state_stack/state_stack.h"
#include "test_folder.h"
#include "tests/fixtures/allocations/allocation_hooks.h"
#include "tests/fixtures/data/table_writer.h"
#include "tests/fixtures/animation/animation_fixtures.h"
#include "renderer/environment_settings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    using Sessions::InstanceSession;

    // The sample data's areas and the sample content's first one: "harbour", the fixed room layout.
    Data::Testing::DataFiles WithHarbour()
    {
        using Data::Testing::List;
        using Data::Testing::Ref;
        Data::Testing::TableWriter areas(Data::WorldAreas_Row::kLayout);
        areas.AddRow().Set(L"Id", L"1_1_1").Set(L"Name", L"The Grey Coast").Set(L"MonsterLevel", 1).Set(L"AreaHash", 0x1111u)
            .Set(L"Topologies", List{Ref{0}}).Set(L"Shrines", List{Ref{0}}).Set(L"Difficulty", Ref{0})
            .Set(L"TownPortalTarget", Ref{1}).Set(L"Areas14", List{Ref{1}}).Set(L"MonsterVarieties107", List{Ref{0}});
        areas.AddRow().Set(L"Id", L"1_1_town").Set(L"Name", L"Harbour Camp").Set(L"AreaHash", 0x2222u).Set(L"Difficulty", Ref{1});
        areas.AddRow().Set(L"Id", L"2_1_1").Set(L"Name", L"The Grey Coast").Set(L"AreaHash", 0x1111u).Set(L"Difficulty", Ref{1});
        areas.AddRow().Set(L"Id", L"harbour").Set(L"Name", L"Harbour Camp").Set(L"MonsterLevel", 1).Set(L"AreaHash", Peers::SampleArea{}.areaHash)
            .Set(L"Topologies", List{Ref{1}}).Set(L"Difficulty", Ref{0}).Set(L"HidesMonsterLevel", true);
        // The sample content's other two areas: the coast's dungeon and the meadow's outdoor graph.
        areas.AddRow().Set(L"Id", L"coast").Set(L"Name", L"The Grey Coast").Set(L"MonsterLevel", 2).Set(L"AreaHash", 0x1002u)
            .Set(L"Topologies", List{Ref{0}}).Set(L"Difficulty", Ref{0});
        areas.AddRow().Set(L"Id", L"meadow").Set(L"Name", L"The Quiet Meadow").Set(L"MonsterLevel", 3).Set(L"AreaHash", 0x1003u)
            .Set(L"Topologies", List{Ref{2}}).Set(L"Difficulty", Ref{0});
        Data::Testing::TableWriter topologies(Data::Topologies_Row::kLayout);
        topologies.AddRow().Set(L"Id", L"Coast").Set(L"Path", Fixtures::SampleDungeonGraph);
        topologies.AddRow().Set(L"Id", L"Harbour").Set(L"Path", Fixtures::SampleFixedLayout);
        topologies.AddRow().Set(L"Id", L"Meadow").Set(L"Path", Fixtures::SampleOutdoorGraph);
        return {{Data::WorldAreas_Row::kLayout.Path(), areas.Write()}, {Data::Topologies_Row::kLayout.Path(), topologies.Write()}};
    }
    constexpr std::size_t kHarbour = 3;

    // The UI's screen at 1280 x 800 pixels on the 2560 x 1600 reference for one test; the screen
    // before it, and a pointer state nobody left behind, restored after it.
    class ScreenOf1280By800
    {
    public:
        ScreenOf1280By800() : saved_{r_.referenceWidth, r_.referenceHeight, r_.backBufferWidth, r_.backBufferHeight, r_.uiScaleFactor}
        {
            std::tie(r_.referenceWidth, r_.referenceHeight, r_.backBufferWidth, r_.backBufferHeight, r_.uiScaleFactor) = std::tuple{2560u, 1600u, 1280u, 800u, 1.0f};
            r_.ComputeScale();
        }
        ~ScreenOf1280By800()
        {
            std::tie(r_.referenceWidth, r_.referenceHeight, r_.backBufferWidth, r_.backBufferHeight, r_.uiScaleFactor) = saved_;
            r_.ComputeScale();
            Platform::GetCursorState().Forget();
        }
        ScreenOf1280By800(const ScreenOf1280By800&) = delete;
        ScreenOf1280By800& operator=(const ScreenOf1280By800&) = delete;

    private:
        UI::Renderer2D& r_ = UI::Renderer2D::Get();
        std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, float> saved_;
    };

    class AreaPeerTest : public ::testing::Test, protected StatesTest::AreaData
    {
    protected:
        AreaPeerTest() : AreaPeerTest(WithHarbour()) {}
        explicit AreaPeerTest(const Data::Testing::DataFiles& files) : StatesTest::AreaData(files)
        {
            if (const char* saved = std::getenv("XDG_DOCUMENTS_DIR"))
                savedDocuments = saved;
            ::setenv("XDG_DOCUMENTS_DIR", documents.Path().c_str(), 1);
            States::SetStatusSender([this](const std::wstring& name, const std::wstring& value) { statuses.push_back(name + L"=" + value); });
            // The sample area as the peer program serves it, with types of the test data: the player
            // and its party walking heroes, the objects targetable and animated as the sample's are,
            // so that their records carry the same components' state.
            area.playerType = L"Metadata/WalkingHero";
            for (Peers::SampleObject& object : area.objects)
                object.type = object.kind == Peers::SampleObjectKind::Npc ? L"Metadata/NPC/Harbourmaster" : L"Metadata/Device";
            // Ortwin as a device that talks, with the test data's Harbourmaster row, and the hint
            // his sample type shows as he is made.
            Game::GetGameObjectRegister()->Insert(L"Metadata/NPC/Harbourmaster", L"");
            w.env.AddType(L"Metadata/NPC/Harbourmaster",
                          L"BaseEvents { _string0 = \"Ortwin stands by the quay.\" on_construction_complete = \"ShowTutorialText( _string0 );\" }\n"
                          L"Positioned { object_size = 1 }\nAnimated { animated_object = \"Metadata/Hero.ao\" }\nNPC { }\nTargetable { }");
            for (Peers::SamplePartyMember& member : area.party)
                member.type = L"Metadata/WalkingHero";
            stack.Register(preGame);
        }
        ~AreaPeerTest() override
        {
            stack.PopStates(stack.GetStateCount());
            States::SetStatusSender({});
            if (savedDocuments)
                ::setenv("XDG_DOCUMENTS_DIR", savedDocuments->c_str(), 1);
            else
                ::unsetenv("XDG_DOCUMENTS_DIR");
            w.world.registry.DestroyAll();
        }

        bool Pump(const std::function<bool()>& done)
        {
            return Fixtures::PumpUntil(done, [this] {
                clock += 16;
                stack.FrameMove(clock, 16);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        }

        // A new in-game state handed the details of a play request for that character.
        std::shared_ptr<States::InGameState> Play(const std::wstring& character)
        {
            auto game = std::make_shared<States::InGameState>(nullptr, stack, [this] { return clock; });
            stack.Register(game);
            stack.PushState(game);
            Sessions::InstanceDetails details;
            Network::SocketAddressRecord address;
            address.bytes = Peers::IPv4Address({127, 0, 0, 1}, server->Port());
            details.addresses.push_back(address);
            details.ticket = 1;
            details.characterName = character;
            details.keyBlock = StatesTest::AreaKeyBlock();
            details.area = Data::GetWorldAreasRow(kHarbour, Data::GetWorldAreasTable());
            game->OnInstanceDetails(details);
            return game;
        }

        // A left click on an object of the world, as the world frame hears it, once the player is
        // ready for a new action (a walk towards what it interacted with last does not hold it).
        void ClickObject(States::InGameState& game, Game::GameObject& object)
        {
            const Game::Components::Actor& actor = *game.GetCurrentSession()->GetLocalActor();
            ASSERT_TRUE(Pump([&] { return actor.IsIdle(); })) << "the player stays busy";
            PressOn(game, object);
        }

        // The press and release alone, whatever the player is doing.
        void PressOn(States::InGameState& game, Game::GameObject& object)
        {
            game.SetHoverTarget(&object);
            Platform::KeyboardState::Keys keys{};
            keys[0x01] = 0x80;
            Platform::GetKeyboardState().Set(keys);
            UI::Controls::MouseEventArgs args;
            args.button = static_cast<decltype(args.button)>(1);
            game.OnWorldMouseDown(nullptr, &args);
            clock += 16;
            stack.FrameMove(clock, 16);
            Platform::GetKeyboardState().Set({});
            game.OnWorldMouseUp(nullptr, &args);
        }

        TestFolder documents;
        std::optional<std::string> savedDocuments;
        StatesTest::TestStack stack;
        std::uint64_t clock = 1000;
        std::shared_ptr<States::PreGameState> preGame = std::make_shared<States::PreGameState>();
        std::vector<std::wstring> statuses;
        Peers::SampleArea area;
        std::unique_ptr<Peers::InstanceServer> server;
    };

    TEST_F(AreaPeerTest, EntersThePlayerOnOpenGroundAndTakesTheNextClientAfterOneLeaves)
    {
        server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [this](const Peers::InstanceClientMessage& enter) {
            Peers::SampleArea named = area;
            named.playerName = enter.strings.at(0);
            return Peers::SampleAreaEntry(named);
        });
        for (const std::wstring character : {L"Wavecutter", L"Ironkeel"})
        {
            SCOPED_TRACE(std::string(character.begin(), character.end()));
            statuses.clear();
            auto game = Play(character);
            ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr; })) << "the peer's messages alone enter the area";
            EXPECT_EQ(game->GetCurrentSession()->GetState(), InstanceSession::State::InWorld);
            EXPECT_EQ(stack.GetTopState(), game) << "the loading state is gone";
            EXPECT_EQ(statuses, std::vector<std::wstring>{L"EnteredInstance="});

            Client::ClientWorld& world = *game->GetCurrentWorld();
            Game::GameObject* player = world.GetLocalPlayer();
            ASSERT_NE(player, nullptr);
            EXPECT_EQ(player->GetId(), area.playerId);
            EXPECT_EQ(player->GetType().GetPathKey(), Peers::ObjectTypeHash(L"Metadata/WalkingHero")) << "the peer's hash names the type";
            const Utility::Point cell = player->GetPositioned().GetCell();
            EXPECT_EQ(cell.x, area.x);
            EXPECT_EQ(cell.y, area.y);
            EXPECT_GE(world.GetTileMap().GetPathingValue(cell, 0), 5) << "the player stands on walkable ground of the generated area";
            const auto* component = player->GetComponent<Game::Components::Player>("Player");
            ASSERT_NE(component, nullptr);
            EXPECT_EQ(component->GetName(), character) << "named as the EnterInstance asked";

            // The in-world frame runs: the camera follows the player, and keep-alives go out and
            // are answered while frames pass.
            const std::size_t keepAlives = server->KeepAliveCount();
            ASSERT_TRUE(Pump([&] { return server->KeepAliveCount() > keepAlives; }));
            EXPECT_EQ(game->GetCurrentSession()->GetState(), InstanceSession::State::InWorld);
            const Utility::FloatPoint at = player->GetPositioned().GetWorldPoint();
            EXPECT_NEAR(game->GetCameraFollow().GetFocus()[0], at.x, 1.0f);
            EXPECT_NEAR(game->GetCameraFollow().GetFocus()[1], at.y, 1.0f);

            // Leaving: logout goes out and the connection closes; the server waits for the next.
            stack.PopStates(stack.GetStateCount());
            ASSERT_TRUE(server->WaitClosed());
        }
        std::vector<std::wstring> entered;
        for (const auto& message : server->Messages())
            if (message.id == 1)
                entered.push_back(message.strings.at(0));
        EXPECT_EQ(entered, (std::vector<std::wstring>{L"Wavecutter", L"Ironkeel"}));
        EXPECT_EQ(server->GarbageCount(), 0u);
    }

    // A monster the peer places beside the player hits it as the peer program's raider does: the
    // monster's Actor change carries an executed action event the client reads as a hit on the
    // player, with the physical damage and stun the peer wrote.
    TEST_F(AreaPeerTest, AMonstersHitFromThePeerReachesTheClientAsAHitOnThePlayer)
    {
        area.monsters.push_back({L"Metadata/Brute", 60101, area.x + 20, area.y});
        server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [this](const Peers::InstanceClientMessage&) { return Peers::SampleAreaEntry(area); });
        auto game = Play(L"Wavecutter");
        ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr && game->GetCurrentWorld()->GetRegistry().FindEntity(60101) != nullptr; }));
        Game::GameObject* monster = game->GetCurrentWorld()->GetRegistry().FindEntity(60101);
        EXPECT_EQ(monster->GetPositioned().GetCell().x, area.x + 20);
        auto* actor = monster->GetComponent<Game::Components::Actor>("Actor");
        ASSERT_NE(actor, nullptr);
        // The hit as the client reads it from the executed action event (what the client actor
        // raises to the monster's Render, which plays the player's reaction).
        std::vector<Game::HitRecord> hits;
        actor->actionEvent.SubscribeFunctor([&](const Game::Components::ActionEventRecord& record, const ::Stats::StatLookup*) {
            Game::HitRecord hit;
            if (record.execute && Game::HitFromActionEvent(record, hit))
                hits.push_back(hit);
        });
        // Two hits with a stun, then one without (the peer program's raider stuns nobody).
        for (std::uint16_t sequence : {1, 2})
            server->Send(Peers::SampleMonsterHit(area, area.monsters.front(), sequence, 5, 300));
        server->Send(Peers::SampleMonsterHit(area, area.monsters.front(), 3, 5, 0));
        ASSERT_TRUE(Pump([&] { return hits.size() == 3; })) << "every hit is read";
        for (std::size_t i = 0; i < hits.size(); ++i)
        {
            EXPECT_EQ(hits[i].target, area.playerId);
            EXPECT_EQ(hits[i].physical, 5);
            EXPECT_EQ(hits[i].stunDuration, i < 2 ? 300 : 0);
            EXPECT_EQ((hits[i].flags & 0x400) != 0, i < 2);
            EXPECT_NE(hits[i].flags & Game::HitRecord::NoWeapon, 0);
        }
        EXPECT_EQ(game->GetCurrentSession()->GetState(), InstanceSession::State::InWorld) << "nothing in the change was refused";
        EXPECT_EQ(server->GarbageCount(), 0u);
    }

    // The camera knows the object it follows by handle: an object the server makes after ending the
    // player may be built in the player's memory, and is followed only once the server names it the
    // local player.
    TEST_F(AreaPeerTest, AnObjectMadeInTheEndedPlayersMemoryIsNotTakenForThePlayer)
    {
        const TestAllocations::KeptRecycledBlocks kept;
        server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [this](const Peers::InstanceClientMessage&) { return Peers::SampleAreaEntry(area); });
        auto game = Play(L"Wavecutter");
        ASSERT_TRUE(Pump([&] { return game->GetCurrentWorld() != nullptr && game->GetCurrentWorld()->GetLocalPlayer() != nullptr; }));
        Client::ClientWorld& world = *game->GetCurrentWorld();
        Game::ObjectRegistry& registry = world.GetRegistry();
        const Game::GameObject* const player = world.GetLocalPlayer();
        ASSERT_TRUE(Pump([&] { return game->GetCameraFollowedObject() == player; }));

        // Ended, and an object made afterwards elsewhere; with room to keep the ended one's blocks
        // (the tests before may have filled the thread's budget), its memory is taken again.
        constexpr std::uint32_t kNewcomer = 64100;
        Utility::ReleaseRecycledBlocks();
        server->Send(Peers::SampleRemoval(area.playerId));
        ASSERT_TRUE(Pump([&] { return registry.FindEntity(area.playerId) == nullptr; }));
        server->Send(Peers::SamplePlayerRecord(area.playerType, kNewcomer, L"Newcomer", area.characterClass, 0, area.x + 60, area.y + 60, {}));
        ASSERT_TRUE(Pump([&] { return registry.FindEntity(kNewcomer) != nullptr; }));
        Game::GameObject& newcomer = *registry.FindEntity(kNewcomer);
        ASSERT_EQ(&newcomer, player) << "the newcomer is built in the ended player's memory";
        const Renderer::Vector3 eye = game->GetCamera().Eye();
        for (int i = 0; i < 30; ++i)
        {
            clock += 16;
            stack.FrameMove(clock, 16);
        }
        EXPECT_EQ(world.GetLocalPlayer(), nullptr);
        EXPECT_EQ(game->GetCameraFollowedObject(), nullptr);
        EXPECT_EQ(game->GetCamera().Eye(), eye) << "the camera stays where the player ended";

        // Named the local player, the newcomer is followed.
        server->Send(Peers::SampleLocalPlayerInfo(area, kNewcomer));
        ASSERT_TRUE(Pump([&] { return game->GetCameraFollowedObject() == &newcomer; }));
        EXPECT_EQ(game->GetCurrentSession()->GetState(), InstanceSession::State::InWorld);
        EXPECT_EQ(server->GarbageCount(), 0u);
    }

    // The chat command "/relocate" typed to the peer moves the player 15 sub-tiles east in one and a
    // half seconds: the screen fades out over 0.8 of that as the relocation arrives, and fades back
    // in when the player stands at its new place; the next one moves it back.
    TEST_F(AreaPeerTest, TheRelocateCommandMovesThePlayerWithTheScreenFaded)
    {
        server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [this](const Peers::InstanceClientMessage&) { return Peers::SampleAreaEntry(area); });
        auto game = Play(L"Wavecutter");
        ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr; }));
        Client::ClientWorld& world = *game->GetCurrentWorld();
        Game::GameObject& player = *world.GetLocalPlayer();
        for (const std::int32_t x : {area.x + 15, area.x})
        {
            game->GetCurrentSession()->SendChatCommandLine(L"/relocate");
            ASSERT_TRUE(Pump([&] {
                while (auto message = server->NextMessage(std::chrono::milliseconds(0)))
                    for (const auto& answer : Peers::SampleAreaAnswer(area, *message))
                        server->Send(answer);
                return !world.GetRelocations().empty();
            })) << "the relocation arrives";
            EXPECT_FALSE(world.GetScreenFade().fadingIn) << "fading out";
            EXPECT_FLOAT_EQ(world.GetScreenFade().duration, 1.2f);
            ASSERT_TRUE(Pump([&] { return world.GetRelocations().empty(); }));
            EXPECT_TRUE(world.GetScreenFade().fadingIn) << "fading back in at the new place";
            EXPECT_EQ(player.GetPositioned().GetCell().x, x);
            EXPECT_EQ(player.GetPositioned().GetCell().y, area.y);
        }
    }

    // Every area of the sample content is entered through the instance peer where the peer program
    // puts the player: the town's fixed layout, the coast's dungeon and the meadow's outdoor graph,
    // each generated and given its ground materials by the client world, the player on open ground
    // with swaying grass round it outside the dungeon; the harbour alone is a town.
    TEST_F(AreaPeerTest, EverySampleAreaIsEntered)
    {
        ASSERT_EQ(Peers::SampleAreaPlaces().size(), 3u);
        for (const Peers::SampleAreaPlace& place : Peers::SampleAreaPlaces())
        {
            const std::wstring id = place.id;
            const bool town = place.town;
            SCOPED_TRACE(Utility::ToNarrowString(id));
            Peers::SampleArea entered = area;
            entered.areaHash = place.areaHash;
            entered.x = place.x;
            entered.y = place.y;
            server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [entered](const Peers::InstanceClientMessage&) {
                return Peers::SampleAreaEntry(entered);
            });
            auto game = Play(L"Wavecutter");
            ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr || !preGame->queuedMessages.empty(); }));
            ASSERT_TRUE(preGame->queuedMessages.empty()) << Utility::ToNarrowString(preGame->queuedMessages.front());
            ASSERT_NE(game->GetCurrentWorld(), nullptr);
            EXPECT_EQ(game->GetCurrentWorld()->GetArea()->id, id);
            EXPECT_NE(game->GetCurrentWorld()->GetTileHash(), 0u);
            EXPECT_EQ(game->GetCurrentWorld()->GetLocalPlayer()->GetId(), area.playerId);
            EXPECT_EQ(game->GetCurrentWorld()->IsTown(), town) << "the area row's town flag";
            const Terrain::TileMap& map = game->GetCurrentWorld()->GetTileMap();
            bool open = true;
            for (std::int32_t dy = -4; dy <= 4; ++dy)
                for (std::int32_t dx = -4; dx <= 4; ++dx)
                    open = open && map.GetPathingValue({place.x + dx, place.y + dy}, 0) >= 5;
            EXPECT_TRUE(open) << "the player stands on open ground; some is at " << StatesTest::AreaRun::OpenGround(map).x << ", "
                              << StatesTest::AreaRun::OpenGround(map).y;
            // Grass that sways and that footsteps stir (a doodad layer on its ground corners) lies
            // within a few tiles of the player in the harbour and the meadow.
            std::size_t swaying = 0;
            const Terrain::ClientArea& ground = game->GetCurrentWorld()->GetAreaGrid();
            for (std::int32_t row = place.y / 23 - 3; row <= place.y / 23 + 3; ++row)
                for (std::int32_t column = place.x / 23 - 3; column <= place.x / 23 + 3; ++column)
                    swaying += ground.GetCornerDoodadLayer(column, row) != nullptr ? 1 : 0;
            EXPECT_EQ(swaying > 0, id != L"coast") << swaying << " corners";
            stack.PopStates(stack.GetStateCount());
            server.reset();
        }
    }

    TEST_F(AreaPeerTest, AClientSendingNoMessageIsDroppedAndTheNextOneStillEnters)
    {
        server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [this](const Peers::InstanceClientMessage&) { return Peers::SampleAreaEntry(area); });
        {
            const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_GE(socket, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(server->Port());
            ASSERT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            const std::uint8_t junk[] = {0xFF, 0xFE, 0xFD};
            ASSERT_EQ(::send(socket, junk, sizeof junk, MSG_NOSIGNAL), 3);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (server->GarbageCount() == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ::close(socket);
        }
        EXPECT_EQ(server->GarbageCount(), 1u);
        auto game = Play(L"Wavecutter");
        ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr; }));
        EXPECT_EQ(game->GetCurrentWorld()->GetLocalPlayer()->GetId(), area.playerId);
    }

    // The road from the login server to the area: log in on the login peer, list the characters,
    // play one, and the instance details it answers with take the in-game state into the sample
    // area on the instance peer they name.
    TEST_F(AreaPeerTest, ALoginPlaysACharacterIntoTheSampleAreaTheLoginPeerNames)
    {
        server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [this](const Peers::InstanceClientMessage& enter) {
            Peers::SampleArea named = area;
            named.playerName = enter.strings.at(0);
            return Peers::SampleAreaEntry(named);
        });
        Peers::LoginServer::Options options;
        options.account = Peers::LoginServer::Options::Account{L"sailor", L"harbour-lights"};
        options.leagues = {{L"Standard", false}};
        options.characters = {{L"Wavecutter", L"Standard", 12, 2}, {L"Saltwhisper", L"Standard", 3, 3}};
        Peers::LoginServer::Options::Instance instance;
        instance.port = server->Port();
        instance.ticket = 1;
        instance.keyBlock = StatesTest::AreaKeyBlock();
        instance.areaHash = area.areaHash;
        options.instance = instance;
        Peers::LoginServer login(options);

        struct Heard
        {
            std::optional<std::uint8_t> loginResult;
            std::optional<std::size_t> characters;
            std::optional<Sessions::InstanceDetails> details;
        } heard;
        Heard* into = &heard;
        const auto held = std::make_shared<Sessions::LoginSession>();
        Sessions::LoginSession& session = *held;
        session.OnLoginResult.SubscribeFunctor([into](std::uint8_t code, const Sessions::Digest&) { into->loginResult = code; });
        session.OnCharacterList.SubscribeFunctor([into](const Sessions::CharacterList& list) { into->characters = list.characters.size(); });
        session.OnInstanceDetails.SubscribeFunctor([into](const std::vector<Network::SocketAddressRecord>& addresses, std::uint32_t ticket,
                                                          const std::wstring& name, const Data::RowReference& row, const Network::KeyBlock& keys) {
            into->details = Sessions::InstanceDetails{addresses, ticket, name, row, keys};
        });
        auto pumpLogin = [&](const std::function<bool()>& done) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!done() && std::chrono::steady_clock::now() < deadline)
            {
                session.Update();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return done();
        };

        session.Connect(L"127.0.0.1", std::to_wstring(login.Port()));
        ASSERT_TRUE(pumpLogin([&] { return session.GetState() == Sessions::LoginSession::State::Secured; }));
        session.SendLogin(L"sailor", Sessions::ComputePasswordDigest(L"harbour-lights"), false);
        ASSERT_TRUE(pumpLogin([&] { return heard.loginResult.has_value(); }));
        ASSERT_EQ(*heard.loginResult, 0) << "the sample account logs in";
        const std::uint8_t listCharacters = 0x0F;
        session.GetStream()->Write(&listCharacters, 1);
        session.GetStream()->Flush(false);
        ASSERT_TRUE(pumpLogin([&] { return heard.characters.has_value(); }));
        EXPECT_EQ(*heard.characters, 2u);
        session.SendSelectCharacter(L"Saltwhisper");
        ASSERT_TRUE(pumpLogin([&] { return heard.details.has_value(); }));

        const Sessions::InstanceDetails& details = *heard.details;
        EXPECT_EQ(details.characterName, L"Saltwhisper");
        EXPECT_EQ(details.area.Get<Data::WorldAreas_Row>(), Data::GetWorldAreasRow(kHarbour, Data::GetWorldAreasTable()).Get<Data::WorldAreas_Row>())
            << "the area hash names the harbour";
        ASSERT_EQ(details.addresses.size(), 1u);
        EXPECT_EQ(details.addresses[0].Port(), server->Port());

        auto game = std::make_shared<States::InGameState>(nullptr, stack, [this] { return clock; });
        stack.Register(game);
        stack.PushState(game);
        game->OnInstanceDetails(details);
        ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr; })) << "the details the login peer sent enter the area";
        EXPECT_EQ(game->GetCurrentSession()->GetState(), InstanceSession::State::InWorld);
        EXPECT_EQ(statuses, std::vector<std::wstring>{L"EnteredInstance="});
        Game::GameObject* player = game->GetCurrentWorld()->GetLocalPlayer();
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->GetComponent<Game::Components::Player>("Player")->GetName(), L"Saltwhisper");
        EXPECT_GE(game->GetCurrentWorld()->GetTileMap().GetPathingValue(player->GetPositioned().GetCell(), 0), 5);
        const auto& entered = server->Messages();
        ASSERT_FALSE(entered.empty());
        EXPECT_EQ(entered.front().id, 1);
        EXPECT_EQ(entered.front().strings.at(0), L"Saltwhisper") << "the character the login peer was asked to play";
        EXPECT_EQ(details.ticket, 1u);

        // Handed over with the details, the login session is read by the game's own frames while
        // the character plays: what the login server sends arrives; a message it cannot read ends
        // that connection alone, and play goes on.
        game->SetLoginSession(held);
        std::vector<std::uint32_t> queued;
        session.OnQueuePosition.SubscribeFunctor([&queued](std::uint32_t ahead) { queued.push_back(ahead); });
        login.Send(Peers::WireWriter(19).U32(7).bytes);
        EXPECT_TRUE(Pump([&] { return !queued.empty(); })) << "the login server's message during play is read";
        EXPECT_EQ(queued, std::vector<std::uint32_t>{7});
        login.Send({0xEE});
        EXPECT_TRUE(Pump([&] { return game->GetLoginSession() == nullptr; })) << "an unreadable message drops the login session";
        EXPECT_EQ(session.GetState(), Sessions::LoginSession::State::NotConnected);
        EXPECT_EQ(game->GetCurrentSession()->GetState(), InstanceSession::State::InWorld);
        EXPECT_EQ(stack.GetTopState(), game);
    }

    // In the town, the right button released over another player (the peer's party stands beside
    // the character) opens the player menu at the pointer, titled with that player's character
    // name; released over the open ground, or the left button over the player, opens nothing. Real
    // mouse messages through the in-game state's UI root, over the world frame.
    TEST_F(AreaPeerTest, ARightReleaseOverAnotherPlayerInTownOpensThePlayerMenu)
    {
        ScreenOf1280By800 screen;
        const Peers::SamplePartyMember& ropewright = area.party.at(0);
        server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [this](const Peers::InstanceClientMessage&) { return Peers::SampleAreaEntry(area); });
        auto game = Play(area.playerName);
        ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr && game->GetCurrentWorld()->GetRegistry().FindEntity(ropewright.id) != nullptr; }));
        ASSERT_TRUE(game->GetCurrentWorld()->IsTown());
        Game::GameObject& member = *game->GetCurrentWorld()->GetRegistry().FindEntity(ropewright.id);
        UI::Controls::InGame::InGameUI& ui = *game->GetInGameUI();
        UI::Controls::UIRoot& root = game->GetUIRoot();
        const UI::Controls::InGame::PlayerContextMenu& menu = *ui.GetPlayerContextMenu();
        const auto menuShown = [&] { return root.tooltipOwner == &root.GetRootControl() && root.GetRootControl().GetTooltip() == &menu; };

        constexpr std::int32_t x = 640, y = 300;
        const Platform::LParam at = Platform::MakePointParam(x, y);
        Platform::GetCursorState().Set(x, y);
        game->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, at);
        stack.FrameMove(clock += 16, 16);
        ASSERT_TRUE(ui.IsWorldFrame(root.hovered)) << "the pointer is over the world";
        // A press, then the release with the pointer on an object (or on nothing) as the picking
        // leaves it: the press picks what lies under the pointer itself.
        const auto click = [&](Game::GameObject* under, std::uint32_t down, std::uint32_t up) {
            game->HandleWindowMessage(nullptr, down, 0, at);
            game->SetHoverTarget(under);
            game->HandleWindowMessage(nullptr, up, 0, at);
        };

        click(&member, Platform::Message::kLeftButtonDown, Platform::Message::kLeftButtonUp);
        EXPECT_FALSE(menuShown()) << "the left button";
        click(nullptr, Platform::Message::kRightButtonDown, Platform::Message::kRightButtonUp);
        EXPECT_FALSE(menuShown()) << "the open ground";
        click(&member, Platform::Message::kRightButtonDown, Platform::Message::kRightButtonUp);
        ASSERT_TRUE(menuShown()) << "another player";
        EXPECT_EQ(menu.GetTitle(), ropewright.name + L"\n(" + ropewright.account + L")") << "the session knows the player's account";
        EXPECT_EQ(menu.GetCharacterName(), ropewright.name);
        EXPECT_TRUE(menu.IsVisible());
    }

    // The sample area's objects through the client's own path: hovered and clicked, the client asks
    // the peer for an interaction (13) with that object, and the peer's answer opens its window; the
    // match list's Join queues, the vote's answer comes back; the party shows in the frame list.
    TEST_F(AreaPeerTest, EachObjectOfTheSampleAreaOpensItsWindowWhenClicked)
    {
        Peers::SampleArea sample = area;
        server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [sample](const Peers::InstanceClientMessage&) { return Peers::SampleAreaEntry(sample); });
        auto game = Play(sample.playerName);
        ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr; }));
        Client::ClientWorld& world = *game->GetCurrentWorld();
        ASSERT_TRUE(world.IsTown());
        UI::Controls::InGame::InGameUI& ui = *game->GetInGameUI();
        EXPECT_EQ(ui.GetPlayerFrameList()->GetNames(), (std::vector<std::wstring>{L"Farsight", L"Ropewright"})) << "the party, sorted by name";
        // Ortwin, sent once the player stands in the world, shows his type's hint as he is made, in
        // the first difficulty. His record follows the messages that make the session, and on a loaded
        // machine it can be read frames after them.
        EXPECT_TRUE(Pump([&] { return ui.GetTutorialTooltip()->IsVisible(); }));
        EXPECT_EQ(ui.GetTutorialTooltip()->GetLabel().GetText(), L"Ortwin stands by the quay.");

        // What the peer heard, answered as the peer program answers it.
        std::vector<Peers::InstanceClientMessage> heard;
        auto serve = [&] {
            while (auto message = server->NextMessage(std::chrono::milliseconds(0)))
            {
                if (message->id == 3 || message->id == 8)
                    continue;
                heard.push_back(*message);
                for (const auto& answer : Peers::SampleAreaAnswer(sample, *message))
                    server->Send(answer);
            }
        };
        auto frames = [&](const std::function<bool()>& done) {
            return Pump([&] {
                serve();
                return done();
            });
        };
        auto raise = [](UI::Controls::Element& button) { static_cast<UI::Controls::Standard::ButtonBase&>(button).Click.Raise(&button); };

        using Kind = Peers::SampleObjectKind;
        struct Case
        {
            Kind kind;
            const char* name;
            std::function<bool()> shown;
        };
        const std::vector<Case> cases{
            {Kind::MapDevice, "map device", [&] { return ui.GetMapDeviceWindow()->IsVisible(); }},
            {Kind::PvPMaster, "PvP master", [&] { return ui.GetPvpMatchList()->IsVisible() && ui.GetPvpMatchList()->GetList().GetItemCount() == 2; }},
            {Kind::InstanceDoor, "instance door", [&] { return ui.GetInstanceManager()->IsVisible() && ui.GetInstanceManager()->GetTable().rows.size() == 3; }},
            {Kind::RewardChest, "reward chest", [&] { return ui.GetRewardWindow()->IsVisible(); }},
            {Kind::VoteStone, "vote stone", [&] { return ui.GetVoteWindow()->IsVisible(); }},
            // The stash shows the records that are not hidden, beside the inventory, and its first
            // tab's contents arrive as the peer answers the request for them.
            {Kind::StashChest, "stash chest",
             [&] {
                 const auto* stash = ui.GetStashPanel();
                 return stash->IsVisible() && ui.GetInventoryPanel()->IsVisible() && stash->GetTabs()->GetTabCount() == 2 &&
                        stash->GetEntries()[0].grid != nullptr && stash->GetEntries()[0].grid->GetInventory() != nullptr;
             }},
            // Without the sample's items the merchant's two offers are empty, a tab each.
            {Kind::Merchant, "merchant",
             [&] { return ui.GetPurchasePanel()->IsVisible() && ui.GetPurchasePanel()->GetGrids().size() == 2; }},
            // Ortwin's menu, with the test data's Harbourmaster row.
            {Kind::Npc, "Ortwin",
             [&] { return ui.IsNpcDialogueShown() && ui.GetNpcDialogue()->GetNameLabel().GetText() == L"Harbourmaster"; }},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const Peers::SampleObject* object = nullptr;
            for (const Peers::SampleObject& o : sample.objects)
                if (o.kind == c.kind)
                    object = &o;
            ASSERT_NE(object, nullptr);
            Game::GameObject* made = world.GetRegistry().FindEntity(object->id);
            ASSERT_NE(made, nullptr) << "the peer's creation record made it";

            EXPECT_FALSE(c.shown());
            heard.clear();
            ASSERT_NO_FATAL_FAILURE(ClickObject(*game, *made));
            ASSERT_TRUE(frames(c.shown)) << "the peer's answer opens the window; heard " << ::testing::PrintToString([&] {
                std::vector<int> ids;
                for (const auto& message : heard)
                    ids.push_back(message.id);
                return ids;
            }());
            std::vector<std::uint64_t> asked;
            for (const auto& message : heard)
                if (message.id == 13)
                    asked.push_back(message.numbers.at(0));
            EXPECT_EQ(asked, std::vector<std::uint64_t>{object->id}) << "one interaction with that object";

            if (c.kind == Kind::PvPMaster)
            {
                // Join queues: the peer answers with the queue (matchmaking shows) and ends the
                // interaction; Cancel there leaves the queue, which the peer confirms.
                raise(ui.GetPvpMatchList()->GetRow(1).GetJoinButton());
                ASSERT_TRUE(frames([&] { return ui.GetMatchmakingWindow()->IsVisible() && game->GetInteractionBlockLevel() == 0; }))
                    << "the peer ends the interaction, so the world takes presses again";
                EXPECT_FALSE(ui.GetPvpMatchList()->IsVisible());
            }
            if (c.kind == Kind::Npc)
            {
                // "Welcome" (talk 0) is answered with its speech, in the Brute's line.
                auto* dialogue = ui.GetNpcDialogue();
                std::vector<std::wstring> options;
                for (const auto& item : dialogue->GetOptionList()->items)
                    if (const auto* label = dynamic_cast<const UI::Controls::Standard::AdvancedLabel*>(item.control))
                        options.push_back(label->GetText());
                EXPECT_EQ(options, (std::vector<std::wstring>{L"Welcome", L"Goodbye"})) << "\"Quest\" waits for flag 2";
                dialogue->ChooseOption(*dialogue->GetValue(dialogue->GetOptionList()->items.at(0)));
                ASSERT_TRUE(frames([&] { return dialogue->GetTalk() && dialogue->GetScrollingText() != nullptr; }));
                EXPECT_EQ(dynamic_cast<const UI::Controls::Standard::AdvancedLabel&>(*dialogue->GetScrollingText()->children[0]).GetText(),
                          L"Hail, Brute");
            }
            if (c.kind == Kind::VoteStone)
            {
                // The party has accepted; the player's own answer comes back as a line of its own.
                const std::size_t before = ui.GetVoteWindow()->children.Size();
                raise(*ui.GetVoteWindow()->GetYesButton());
                ASSERT_TRUE(frames([&] { return ui.GetVoteWindow()->children.Size() > before; }));
                // The vote stays until it ends.
                continue;
            }
            // Escape (down, its character, up) closes what the click opened before the next object
            // is clicked; a window that held the world's presses (the reward choice) frees them only
            // when the server has ended the interaction.
            for (const std::uint32_t message : {0x100u, 0x102u, 0x101u})
                game->HandleWindowMessage(nullptr, message, 27, 0);
            ASSERT_TRUE(frames([&] { return !c.shown() && game->GetInteractionBlockLevel() == 0; }));
        }
        EXPECT_EQ(server->GarbageCount(), 0u);
    }

    // The microtransaction stash shows the account's hidden tab alone, its contents asked for as it
    // shows and arriving as the peer answers.
    TEST_F(AreaPeerTest, TheMicrotransactionStashShowsTheHiddenTabWithItsContents)
    {
        Peers::SampleArea sample = area;
        server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [sample](const Peers::InstanceClientMessage&) { return Peers::SampleAreaEntry(sample); });
        auto game = Play(sample.playerName);
        ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr; }));
        UI::Controls::InGame::InGameUI& ui = *game->GetInGameUI();
        std::vector<std::uint64_t> asked;
        const auto serve = [&] {
            while (auto message = server->NextMessage(std::chrono::milliseconds(0)))
            {
                if (message->id == 86)
                    asked.push_back(message->numbers.at(0));
                for (const auto& answer : Peers::SampleAreaAnswer(sample, *message))
                    server->Send(answer);
            }
        };
        auto& panel = *ui.GetMicrotransactionPanel();
        ASSERT_TRUE(Pump([&] {
            serve();
            return panel.GetTabs()->GetTabCount() == 1;
        })) << "the records arrive with the player";
        EXPECT_EQ(panel.GetTabs()->tabs[0].button->GetLabel().GetText(), L"Cosmetics");
        EXPECT_TRUE(asked.empty()) << "nothing asked while hidden";

        ui.ShowPanel(&panel, false);
        ASSERT_TRUE(Pump([&] {
            serve();
            const auto* grid = panel.GetRecords()[0].grid;
            return panel.IsVisible() && grid != nullptr && grid->GetInventory() != nullptr;
        }));
        EXPECT_EQ(asked, std::vector<std::uint64_t>{2}) << "the hidden record, once";
        EXPECT_EQ(ui.GetLeftPanel(), &panel);
    }

    // A text file of the sample content (UTF-16 after its byte-order mark).
    // A press on another object while the player still walks towards the one clicked before is
    // not lost: the player turns to the new object at once and the server hears both interactions.
    TEST_F(AreaPeerTest, APressWhileWalkingToAnObjectTurnsToTheNewOne)
    {
        const Peers::SampleArea sample = area;
        server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [sample](const Peers::InstanceClientMessage&) { return Peers::SampleAreaEntry(sample); });
        auto game = Play(sample.playerName);
        ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr; }));
        Client::ClientWorld& world = *game->GetCurrentWorld();
        auto find = [&](Peers::SampleObjectKind kind) {
            for (const Peers::SampleObject& o : sample.objects)
                if (o.kind == kind)
                    return world.GetRegistry().FindEntity(o.id);
            return static_cast<Game::GameObject*>(nullptr);
        };
        Game::GameObject* device = find(Peers::SampleObjectKind::MapDevice);
        Game::GameObject* stone = find(Peers::SampleObjectKind::VoteStone);
        ASSERT_NE(device, nullptr);
        ASSERT_NE(stone, nullptr);
        const Game::Components::Actor& actor = *game->GetCurrentSession()->GetLocalActor();

        ASSERT_NO_FATAL_FAILURE(ClickObject(*game, *device));
        // Some frames into the walk, the player has not reached the device.
        for (int frame = 0; frame < 5; ++frame)
            stack.FrameMove(clock += 16, 16);
        ASSERT_NE(actor.GetCurrentAction(), nullptr) << "still walking to the device";
        ASSERT_EQ(actor.GetCurrentAction()->GetTarget(), device);
        PressOn(*game, *stone);

        std::vector<std::uint64_t> asked;
        EXPECT_TRUE(Pump([&] {
            while (auto message = server->NextMessage(std::chrono::milliseconds(0)))
                if (message->id == 13)
                    asked.push_back(message->numbers.at(0));
            return asked.size() >= 2;
        })) << "heard " << asked.size() << " interactions";
        EXPECT_EQ(asked, (std::vector<std::uint64_t>{device->GetId(), stone->GetId()}));
    }

    std::wstring ContentText(const std::string& path)
    {
        std::ifstream in(std::string(KESTRUNE_CONTENT_DIR) + "/" + path, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::wstring text;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
        return text;
    }

    // The sample content's item tables (as the sample pack holds them, compiled) and its in-game
    // styles beside the harbour: what the client reads and shows the peer's items with.
    Data::Testing::DataFiles WithSampleItems()
    {
        Data::Testing::DataFiles files = WithHarbour();
        File::PackFile pack(Utility::ToWideString(KESTRUNE_SAMPLE_PACK), false);
        for (const wchar_t* table : {L"BaseItemTypes", L"ItemVisualIdentity", L"Flasks", L"ComponentCharges", L"CurrencyItems", L"WeaponTypes",
                                     L"SkillGems", L"ComponentAttributeRequirements", L"ComponentArmour", L"ItemExperiencePerLevel", L"Mods", L"Words",
                                     L"ItemisedVisualEffect", L"ItemVisualEffect"})
        {
            const std::wstring path = L"Data/" + std::wstring(table) + L".dat";
            const std::span<const std::uint8_t> bytes = File::GetFileData(*pack.GetFile(path));
            files[path] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        }
        // The in-game layout's styles (the flask bar's squares, the flask art's frames), without its
        // frames, whose art this pack does not hold.
        std::wstring layout = L"<DEFINITIONS>\n";
        std::wistringstream lines(ContentText("Metadata/UI/InGameState/InGameState.ui"));
        for (std::wstring line; std::getline(lines, line);)
            if (line.starts_with(L"const $"))
                layout += line + L"\n";
        files[L"Metadata/UI/InGameState/InGameState.ui"] = Fixtures::Utf16Text(layout + L"begin Frame id = hud; end\n");
        // The mods' stats are rows of the test's own stat table: described by none.
        files[L"Metadata/stat_descriptions.txt"] = Fixtures::Utf16Text(L"\"Data/Stats.dat\"\r\n");
        return files;
    }

    // The peer program's items in the harbour: the sample item types and the client's own item and
    // object kinds, the ground items' object type with the client components a hover and a click
    // need.
    class AreaPeerItemsTest : public AreaPeerTest
    {
    protected:
        AreaPeerItemsTest() : AreaPeerTest(WithSampleItems())
        {
            w.env.factories.pop_back();
            w.env.clientKind.reset();
            clientKind = std::make_unique<Game::RegisterClientObjectKind>();
            for (const char* type : {"Metadata/Items/Weapons/AbstractOneHandSword", "Metadata/Items/Flasks/AbstractLifeFlask",
                                     "Metadata/Items/Currency/AbstractCurrency", "Metadata/Items/Gems/ActiveSkillGem",
                                     "Metadata/Items/Armours/BodyArmours/AbstractBodyArmour"})
                w.env.AddFile(Utility::ToWideString(std::string(type) + ".ot"), ContentText(std::string(type) + ".ot"));
            // What the ground items show: each visual identity's dropped animation.
            for (const char* look : {"Metadata/Items/Weapons/Blade", "Metadata/Items/Flasks/Vial", "Metadata/Items/Currency/Shard", "Metadata/Items/Gems/Stone",
                                     "Metadata/Items/Armours/Coat"})
                for (const char* extension : {".ao", ".aoc", ".amd"})
                    w.env.AddFile(Utility::ToWideString(std::string(look) + extension), ContentText(std::string(look) + extension));
            itemKind = std::make_unique<Items::RegisterItemKind>();
            const Peers::SampleItems items;
            Game::GetGameObjectRegister()->Insert(items.groundType, L"");
            w.env.AddType(items.groundType, L"Positioned { }\nAnimated { }\nWorldItem { }");
            w.env.AddType(items.groundType, L"Render { }\nTargetable { }", L"nothing", L"otc");
        }
        // The ground items and their item kinds go before the kinds do.
        ~AreaPeerItemsTest() override
        {
            Platform::GetKeyboardState().Set({});
            stack.PopStates(stack.GetStateCount());
            w.world.registry.DestroyAll();
            if (settingsRegistered)
                UI::Controls::InGame::SetInGameSettings(previousSettings);
        }
        // The in-game UI reads the player's settings (the action keys) from these while the test lives.
        void RegisterSettings()
        {
            previousSettings = UI::Controls::InGame::SetInGameSettings(&settings);
            settingsRegistered = true;
        }
        UI::Controls::InGame::InGameSettingsStore settings{{}};
        UI::Controls::InGame::InGameSettings* previousSettings = nullptr;
        bool settingsRegistered = false;

        // Clicks the ground vial and answers as the peer program does, until the vial is on the
        // pointer; gives the interactions the client asked for.
        std::vector<std::uint64_t> PickUpTheGroundVial(States::InGameState& game, Peers::SampleArea& sample)
        {
            Client::ClientWorld& world = *game.GetCurrentWorld();
            std::vector<std::uint64_t> asked;
            const bool arrived = Pump([&] { return world.GetRegistry().FindEntity(70002) != nullptr; });
            EXPECT_TRUE(arrived) << "the ground vial arrives";
            if (!arrived)
                return asked;
            ClickObject(game, *world.GetRegistry().FindEntity(70002));
            if (::testing::Test::HasFatalFailure())
                return asked;
            UI::Controls::InGame::CursorItemFrame& cursor = *game.GetInGameUI()->GetCursorItemFrame();
            EXPECT_TRUE(Pump([&] {
                while (auto message = server->NextMessage(std::chrono::milliseconds(0)))
                {
                    if (message->id == 13)
                        asked.push_back(message->numbers.at(0));
                    for (const auto& answer : sample.items->Answer(*message))
                        server->Send(answer);
                }
                return cursor.GetKind() == UI::Controls::InGame::CursorItemFrame::kServerCursor;
            })) << "asked for " << asked.size() << " interactions";
            return asked;
        }

        std::unique_ptr<Game::RegisterClientObjectKind> clientKind;
        std::unique_ptr<Items::RegisterItemKind> itemKind;
    };

    // Objects the server makes and ends over and over (a bolt replaced where another ended) are
    // built in the memory the ended ones left: a remade object starts as an object made the first
    // time does, with nothing of the ended one's animation, highlight, movement, links or handle;
    // and once the stream is steady, making and ending them takes nothing from the heap.
    TEST_F(AreaPeerItemsTest, AnObjectTheServerMakesWhereAnotherEndedStartsFreshAndAStreamOfThemAllocatesNothing)
    {
        const TestAllocations::KeptRecycledBlocks kept;
        const wchar_t* const kBolt = L"Metadata/Bolt";
        Game::GetGameObjectRegister()->Insert(kBolt, L"");
        w.env.AddType(kBolt, L"Positioned { }\nAnimated { }");
        w.env.AddType(kBolt, L"Render { }", L"nothing", L"otc");
        constexpr std::uint32_t kReplaced = 64001, kFirstTime = 64002;
        server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [this](const Peers::InstanceClientMessage&) { return Peers::SampleAreaEntry(area); });
        auto game = Play(L"Wavecutter");
        ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr && game->GetCurrentSession()->GetState() == InstanceSession::State::InWorld; }));
        Game::ObjectRegistry& registry = game->GetCurrentWorld()->GetRegistry();
        const auto make = [&](std::uint32_t id, std::int32_t x, std::int32_t y) {
            server->Send(Peers::SampleAnimatedObject(kBolt, id, x, y, L"Metadata/Hero.ao"));
        };
        const auto controller = [](const Game::GameObject& object) { return object.GetAnimated()->GetAnimatedObject()->GetComponent<Animation::Components::AnimationController>(); };
        const auto render = [](const Game::GameObject& object) { return object.GetComponent<Game::Components::Render>("Render"); };
        const auto frame = [this] {
            clock += 16;
            stack.FrameMove(clock, 16);
        };

        // The first bolt flies, plays its run, is outlined and linked to the player.
        make(kReplaced, area.x + 10, area.y);
        server->Send(Peers::SampleSlide(kReplaced, area.x + 30, area.y, 1.0f));
        ASSERT_TRUE(Pump([&] { return registry.FindEntity(kReplaced) != nullptr; }));
        Game::GameObject& ended = *registry.FindEntity(kReplaced);
        const Game::ObjectHandle endedHandle = ended.GetHandle();
        ASSERT_NE(controller(ended), nullptr);
        ASSERT_NE(render(ended), nullptr);
        controller(ended)->PlayAnimation(2, 1.0f);
        render(ended)->SetHighlight({1.0f, 0.0f, 0.0f, 1.0f});
        ended.AddLink(Game::ParentLinkTag(), registry.FindEntity(area.playerId));
        // The slide reaches the client when the peer's thread sends it: frames run until it has.
        ASSERT_TRUE(Pump([&] { return ended.GetPositioned().GetCell().x != area.x + 10; })) << "the bolt moves";
        ASSERT_GT(controller(ended)->GetCurrentTime(), 0.0f);

        // Ended, and made again elsewhere beside a bolt made for the first time.
        server->Send(Peers::SampleRemoval(kReplaced));
        make(kReplaced, area.x - 20, area.y + 5);
        make(kFirstTime, area.x - 20, area.y + 5);
        ASSERT_TRUE(Pump([&] { return registry.Resolve(endedHandle) == nullptr && registry.FindEntity(kReplaced) != nullptr && registry.FindEntity(kFirstTime) != nullptr; }));
        const Game::GameObject& remade = *registry.FindEntity(kReplaced);
        const Game::GameObject& fresh = *registry.FindEntity(kFirstTime);
        EXPECT_NE(remade.GetHandle(), endedHandle);
        EXPECT_EQ(registry.Resolve(remade.GetHandle()), &remade);
        EXPECT_TRUE(remade.GetLinks().empty());
        for (const Game::GameObject* object : {&remade, &fresh})
        {
            SCOPED_TRACE(object->GetId());
            EXPECT_EQ(object->GetPositioned().GetCell(), (Utility::Point{area.x - 20, area.y + 5}));
            EXPECT_EQ(object->GetPositioned().GetGlide().progress, fresh.GetPositioned().GetGlide().progress);
            EXPECT_EQ(object->GetPositioned().GetGlide().rate, 0.0f);
            ASSERT_NE(controller(*object), nullptr);
            EXPECT_EQ(controller(*object)->GetCurrentAnimation(), controller(fresh)->GetCurrentAnimation());
            EXPECT_EQ(controller(*object)->GetCurrentTime(), controller(fresh)->GetCurrentTime());
            ASSERT_NE(render(*object), nullptr);
            EXPECT_FALSE(render(*object)->highlighted);
            EXPECT_EQ(render(*object)->facing, render(fresh)->facing);
            EXPECT_EQ(render(*object)->selectionHalfExtents, render(fresh)->selectionHalfExtents);
            EXPECT_EQ(render(*object)->InScene(), render(fresh)->InScene());
        }
        EXPECT_EQ(controller(remade)->GetCurrentAnimation(), -1) << "the ended bolt's run is not carried";

        // A steady stream: each round ends the bolt and makes the next in its place; the frames that
        // read them are counted once the stream has run a while.
        if (!TestAllocations::CanCountAllocations())
            GTEST_SKIP() << "this build has no allocation hooks";
        int madeCounted = 0;
        std::uint64_t allocationsCounted = 0;
        for (int round = 0; round < 60; ++round)
        {
            const Game::ObjectHandle before = registry.FindEntity(kReplaced)->GetHandle();
            server->Send(Peers::SampleRemoval(kReplaced));
            make(kReplaced, area.x + (round % 7) * 3 - 9, area.y - 8);
            server->Send(Peers::SampleSlide(kReplaced, area.x, area.y + 8, 0.5f));
            const bool remadeThisRound = Fixtures::PumpUntil([&] { return registry.Resolve(before) == nullptr && registry.FindEntity(kReplaced) != nullptr; },
                                                             [&] {
                                                                 const std::uint64_t made = TestAllocations::CountAllocations(frame);
                                                                 if (round >= 20)
                                                                     allocationsCounted += made;
                                                                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                                             });
            ASSERT_TRUE(remadeThisRound) << "round " << round;
            if (round >= 20)
                ++madeCounted;
        }
        EXPECT_EQ(madeCounted, 40);
        EXPECT_EQ(allocationsCounted, 0u) << "over " << madeCounted << " bolts made and ended";
        EXPECT_EQ(game->GetCurrentSession()->GetState(), InstanceSession::State::InWorld);
        EXPECT_EQ(server->GarbageCount(), 0u);
    }

    // The peer program's raider as the sample content types it (its look and action set aside): the peer's creation
    // record is read whole against the type, and hovered, the raider is named in the target frame
    // (which names a monster from its ObjectMagicProperties: without them the frame stays empty).
    TEST_F(AreaPeerItemsTest, ThePeerProgramsRaiderIsNamedInTheTargetFrameWhenHovered)
    {
        const Peers::SampleMonster raider = Peers::SampleRaider(area);
        for (const wchar_t* kind : {L".ot", L".otc"})
        {
            std::wstring text = ContentText(Utility::ToNarrowString(raider.type + kind));
            for (const auto& [look, hero] : {std::pair<std::wstring, std::wstring>{L"Metadata/Characters/StrDex/StrDex.ao", L"Metadata/Hero.ao"},
                                             {L"Metadata/Monsters/Sample/Raider.act", L"Metadata/Hero.act"}})
                if (const auto at = text.find(look); at != std::wstring::npos)
                    text.replace(at, look.size(), hero);
            w.env.AddFile(raider.type + kind, text);
        }
        Game::GetGameObjectRegister()->Insert(raider.type, L"");
        area.monsters.push_back(raider);
        server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [this](const Peers::InstanceClientMessage&) { return Peers::SampleAreaEntry(area); });
        auto game = Play(L"Wavecutter");
        ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr && game->GetCurrentWorld()->GetRegistry().FindEntity(raider.id) != nullptr; }));
        EXPECT_EQ(game->GetCurrentSession()->GetState(), InstanceSession::State::InWorld) << "the record was read whole";
        Game::GameObject& monster = *game->GetCurrentWorld()->GetRegistry().FindEntity(raider.id);
        ASSERT_TRUE(game->IsHoverCandidate(&monster, false, false));
        game->SetHoverTarget(&monster);
        UI::Controls::InGame::InGameUI& ui = *game->GetInGameUI();
        EXPECT_TRUE(ui.IsTargetFrameShown());
        EXPECT_NE(ui.GetTargetFrame()->GetNameLabel().GetText().find(L"Drowned Raider"), std::wstring::npos)
            << Utility::ToNarrowString(ui.GetTargetFrame()->GetNameLabel().GetText());
    }

    // Outside the town (the peer program's "--area coast"), the player's skill used on the raider
    // comes back from the peer as the player's critical strike on it: the player's actor raises the
    // hit its Render answers with the hit's reaction and, for a critical, the camera's shake (drawn
    // on GL by ArrivingObjectGlTest).
    TEST_F(AreaPeerItemsTest, ASkillUsedOnTheRaiderOutsideTheTownComesBackAsThePlayersCriticalStrike)
    {
        const Peers::SampleAreaPlace& coast = Peers::SampleAreaPlaces().at(1);
        area.areaHash = coast.areaHash;
        area.x = coast.x;
        area.y = coast.y;
        area.monsters.push_back({L"Metadata/Brute", 60101, area.x + 20, area.y});
        server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [this](const Peers::InstanceClientMessage&) { return Peers::SampleAreaEntry(area); });
        auto game = Play(L"Wavecutter");
        ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr && game->GetCurrentWorld()->GetRegistry().FindEntity(60101) != nullptr; }));
        ASSERT_FALSE(game->GetCurrentWorld()->IsTown());
        Game::GameObject& raider = *game->GetCurrentWorld()->GetRegistry().FindEntity(60101);
        std::vector<Game::HitRecord> dealt;
        game->GetCurrentWorld()->GetLocalPlayer()->GetComponent<Game::Components::ClientActor>("Actor")->hitEvent.SubscribeFunctor(
            [&](const Game::HitRecord& hit, const ::Stats::StatLookup*, const Renderer::Vector3*) { dealt.push_back(hit); });
        const Game::Components::Actor& actor = *game->GetCurrentSession()->GetLocalActor();
        for (std::size_t count : {1u, 2u})
        {
            ASSERT_TRUE(Pump([&] { return actor.IsIdle(); }));
            game->GetCurrentSession()->UseSkillOnTarget(0, raider, 0);
            ASSERT_TRUE(Pump([&] {
                while (auto message = server->NextMessage(std::chrono::milliseconds(0)))
                    for (const auto& answer : Peers::SampleAreaAnswer(area, *message))
                        server->Send(answer);
                return dealt.size() == count;
            })) << "the peer's strike " << count << " arrives";
            EXPECT_EQ(dealt.back().target, raider.GetId());
            EXPECT_NE(dealt.back().flags & Game::HitRecord::Critical, 0);
            EXPECT_GT(dealt.back().physical, 0);
        }
        EXPECT_EQ(game->GetCurrentSession()->GetState(), InstanceSession::State::InWorld);
    }

    // The sample data's areas, with environment settings for the harbour and the coast whose effect
    // spawners name a file the pack lacks beside one it has.
    Data::Testing::DataFiles WithSpawningEnvironments()
    {
        Data::Testing::DataFiles files = WithHarbour();
        const std::wstring head = L"false false { 0.5 3.0 0.3 } none false 0.005 \"Metadata/Particles/None.pet\" 0 false none none none ";
        const std::wstring spawners = L" 2 \"Metadata/Effects/Missing.ao\" \"Metadata/Effects/Splash.ao\" }";
        files[L"Metadata/EnvironmentSettings/harbour.env"] = Fixtures::Utf16Text(head + L"{ 0.05" + spawners);
        files[L"Metadata/EnvironmentSettings/coast.env"] = Fixtures::Utf16Text(head + L"{ 0.5" + spawners);
        return files;
    }

    // The environment's effects with the loaders the client installs: "Splash.ao" plays a short
    // animation once; the effect object type is added by the cases that want it.
    class AreaPeerEffectsTest : public AreaPeerTest
    {
    protected:
        static constexpr const wchar_t* kEffect = L"Metadata/Effects/Effect";

        AreaPeerEffectsTest() : AreaPeerTest(WithSpawningEnvironments())
        {
            Client::InstallEnvironmentResourceLoaders();
            w.env.AddFile(L"Metadata/Effects/Splash.amd", AnimationFixtures::MetadataText({{"splash", 300}}));
            w.env.AddFile(L"Metadata/Effects/Splash.ao",
                          L"version 2\r\nextends \"nothing\"\r\n" + AnimationFixtures::ControllerSection(L"Metadata/Effects/Splash.amd", "splash"));
            w.env.AddFile(L"Metadata/Effects/Splash.aoc", L"version 2\r\nextends \"nothing\"\r\n");
        }
        ~AreaPeerEffectsTest() override { Renderer::SetEnvironmentResourceLoaders({}); }

        // Of a serialised type, as the content's types are (so its objects take random ids), and
        // gone once its animation has played.
        void AddEffectType()
        {
            Game::GetGameObjectRegister()->Insert(kEffect, L"");
            w.env.AddType(kEffect, L"Positioned { }\nAnimated { }\nLimitedLifespan { delete_when_animation_done = true }");
        }

        // The effect objects the registry holds now, condemned ones too.
        static std::vector<const Game::GameObject*> EffectObjects(Client::ClientWorld& world)
        {
            std::vector<const Game::GameObject*> found;
            for (bool awake : {false, true})
            {
                std::vector<Game::GameObject*> objects;
                world.GetRegistry().CollectObjects(awake, objects);
                for (const Game::GameObject* object : objects)
                    if (object->GetTypePath() == kEffect)
                        found.push_back(object);
            }
            return found;
        }
        // Their animated objects' paths.
        static std::vector<std::wstring> Effects(Client::ClientWorld& world)
        {
            std::vector<std::wstring> found;
            for (const Game::GameObject* object : EffectObjects(world))
            {
                const Game::Components::Animated* animated = object->GetAnimated();
                const Animation::AnimatedObject* shown = animated != nullptr ? animated->GetAnimatedObject() : nullptr;
                found.push_back(shown != nullptr ? shown->GetPath() : L"");
            }
            return found;
        }

        // Counts the objects this client makes while it is added to a registry.
        struct MadeHere : Game::GameObjectListener
        {
            void OnObjectAdded(Game::GameObject& object) override { count += object.IsClientMade() ? 1 : 0; }
            std::size_t count = 0;
        };
    };

    // The environment's effect spawners through the in-game frame. The harbour's settings name a file
    // the pack lacks beside one it has: the missing one was reported when they were read and is never
    // spawned. Without the effect object type nothing is spawned; with it the spawners drop effects of
    // the file they have around the player. Either way the frames go on.
    TEST_F(AreaPeerEffectsTest, EffectSpawnersNamingMissingFilesSpawnWhatTheyHaveAndTheFramesGoOn)
    {
        for (const bool withType : {false, true})
        {
            SCOPED_TRACE(withType ? "with the effect type" : "without the effect type");
            if (withType)
                AddEffectType();
            server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [this](const Peers::InstanceClientMessage&) { return Peers::SampleAreaEntry(area); });
            auto game = Play(L"Wavecutter");
            ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr && game->GetCurrentWorld()->GetLocalPlayer() != nullptr; }));
            Client::ClientWorld& world = *game->GetCurrentWorld();
            std::set<std::wstring> shown;
            std::size_t most = 0;
            // Two and a half seconds of frames: a spawn every 0.05 s on average.
            for (int frame = 0; frame < 150; ++frame)
            {
                clock += 16;
                stack.FrameMove(clock, 16);
                const std::vector<std::wstring> effects = Effects(world);
                shown.insert(effects.begin(), effects.end());
                most = std::max(most, effects.size());
            }
            EXPECT_EQ(game->GetCurrentSession()->GetState(), InstanceSession::State::InWorld);
            EXPECT_EQ(stack.GetTopState(), game);
            if (withType)
            {
                EXPECT_GT(most, 0u) << "no effect was spawned";
                EXPECT_EQ(shown, std::set<std::wstring>{L"Metadata/Effects/Splash.ao"});
            }
            else
                EXPECT_EQ(most, 0u);
            stack.PopStates(stack.GetStateCount());
            server.reset();
        }
    }

    // A minute of frames on the coast with the player's skill used on the raider over and over while
    // the environment drops its effects: the objects this client made come and go (its effects, of a
    // serialised type, end inside the registry's walk when their animation is over), and the world
    // ends the minute with as many as it began with.
    TEST_F(AreaPeerEffectsTest, AMinuteOfSkillsOnTheRaiderEndsWithTheClientsObjectsItBeganWith)
    {
        AddEffectType();
        const Peers::SampleAreaPlace& coast = Peers::SampleAreaPlaces().at(1);
        area.areaHash = coast.areaHash;
        area.x = coast.x;
        area.y = coast.y;
        area.monsters.push_back({L"Metadata/Brute", 60101, area.x + 20, area.y});
        server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [this](const Peers::InstanceClientMessage&) { return Peers::SampleAreaEntry(area); });
        auto game = Play(L"Wavecutter");
        ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr && game->GetCurrentWorld()->GetRegistry().FindEntity(60101) != nullptr; }));
        ASSERT_FALSE(game->GetCurrentWorld()->IsTown());
        Game::ObjectRegistry& registry = game->GetCurrentWorld()->GetRegistry();
        Game::GameObject& raider = *registry.FindEntity(60101);
        const Game::Components::Actor& actor = *game->GetCurrentSession()->GetLocalActor();
        std::size_t uses = 0;
        const auto frame = [&] {
            clock += 16;
            stack.FrameMove(clock, 16);
            while (auto message = server->NextMessage(std::chrono::milliseconds(0)))
                for (const auto& answer : Peers::SampleAreaAnswer(area, *message))
                    server->Send(answer);
        };
        // The area's own objects (doodads and the like) are made as it is entered. Effects may be
        // playing already: the count the minute must come back to has none.
        for (int i = 0; i < 30; ++i)
            frame();
        const std::vector<const Game::GameObject*> playing = EffectObjects(*game->GetCurrentWorld());
        const std::size_t began =
            registry.ClientMadeCount() - static_cast<std::size_t>(std::count_if(playing.begin(), playing.end(), [](const Game::GameObject* effect) {
                return !effect->IsBeingDestroyed();
            }));
        MadeHere made;
        registry.AddListener(&made);
        for (int i = 0; i < 60 * 1000 / 16; ++i)
        {
            // Used again each time the last use has ended.
            if (actor.IsIdle())
            {
                game->GetCurrentSession()->UseSkillOnTarget(0, raider, 0);
                ++uses;
            }
            frame();
            // The peer's answers come from its thread: give it a moment now and then.
            if (i % 16 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The last effects dropped play out; spawns go on meanwhile, so the count is looked at
        // between them (while no effect plays), within ten seconds of frames.
        bool back = registry.ClientMadeCount() == began;
        for (int i = 0; i < 10 * 1000 / 16 && !back; ++i)
        {
            frame();
            back = registry.ClientMadeCount() == began;
        }
        registry.RemoveListener(&made);
        EXPECT_GT(made.count, 30u) << "the minute made objects of this client";
        EXPECT_GT(uses, 10u) << "the skill was used over and over";
        EXPECT_TRUE(back) << registry.ClientMadeCount() << " objects of this client, " << began << " when the minute began";
        EXPECT_EQ(game->GetCurrentSession()->GetState(), InstanceSession::State::InWorld);
    }

    // The sample data's areas with a curse: "Vulnerability", a spell cast over three seconds at no
    // cost, at its one level.
    Data::Testing::DataFiles WithCurse()
    {
        Data::Testing::DataFiles files = WithHarbour();
        Data::Testing::TableWriter active(Data::ActiveSkills_Row::kLayout);
        active.AddRow().Set(L"Id", L"vulnerability").Set(L"DisplayName", L"Vulnerability").Set(L"ActionName", L"Vulnerability")
            .Set(L"Types", Data::Testing::List{std::int64_t{2}}).Set(L"CastTime", 3000);
        Data::Testing::TableWriter levels(Data::GrantedEffectsPerLevel_Row::kLayout);
        levels.AddRow().Set(L"GrantedEffect", Data::Testing::kNone).Set(L"Level", 1).Set(L"ActiveSkill", Data::Testing::Ref{0});
        files[Data::ActiveSkills_Row::kLayout.Path()] = active.Write();
        files[Data::GrantedEffectsPerLevel_Row::kLayout.Path()] = levels.Write();
        return files;
    }

    // Where a curse cast from `caster` finds 25 enemies and one more behind a wall: a centre 30
    // sub-tiles east of the caster; a wall of seven sub-tiles that stop walkers and projectiles
    // alike, 8 sub-tiles east of the centre, written into the tile map as an obstacle the server
    // raises writes its footprint (the sample coast has no sub-tile that stops projectiles); a
    // sub-tile 11 east of the centre, behind the wall; and 25 sub-tiles two apart in sight of the
    // centre: the first 20 in cell order (rows of cells from the lowest, then cells from the lowest
    // column), then 5 in later cells.
    struct CurseLayout
    {
        Utility::Point centre;
        Utility::Point walled;
        std::vector<Utility::Point> first{}, rest{};
    };
    std::optional<CurseLayout> LayCurseLayout(Terrain::TileMap& map, Utility::Point caster)
    {
        // Inside both the curse's own radius (16) and its results' (15), footprints of one.
        constexpr std::int32_t kReach = 14;
        CurseLayout layout{{caster.x + 30, caster.y}, {caster.x + 41, caster.y}};
        const Utility::Point c = layout.centre;
        for (std::int32_t y = -3; y <= 3; ++y)
            for (std::int32_t layer : {0, 1})
                map.SetPathingValue({c.x + 8, c.y + y}, layer, 0);
        const auto open = [&](Utility::Point p) { return map.GetPathingValue(p, 0) >= 1 && map.GetPathingValue(p, 1) >= 1; };
        if (!open(c) || !open(layout.walled) || map.WalkLine(1, 1, layout.walled, c) || !map.WalkLine(1, 1, caster, c))
            return std::nullopt;
        const auto cellBefore = [](Utility::Point a, Utility::Point b) { return std::pair{a.y / 23, a.x / 23} < std::pair{b.y / 23, b.x / 23}; };
        std::vector<Utility::Point> clear;
        for (std::int32_t y = -kReach; y <= kReach; y += 2)
            for (std::int32_t x = -kReach; x <= kReach; x += 2)
                if (const Utility::Point at{c.x + x, c.y + y}; x * x + y * y <= kReach * kReach && (x != 0 || y != 0) && open(at) && map.WalkLine(1, 1, at, c))
                    clear.push_back(at);
        if (clear.size() < 25)
            return std::nullopt;
        std::stable_sort(clear.begin(), clear.end(), cellBefore);
        layout.first.assign(clear.begin(), clear.begin() + 20);
        for (auto it = clear.begin() + 20; it != clear.end() && layout.rest.size() < 5; ++it)
            if (cellBefore(layout.first.back(), *it))
                layout.rest.push_back(*it);
        if (layout.rest.size() < 5)
            return std::nullopt;
        return layout;
    }

    // The coast with the player alone and its curse, through the client's own object kinds and skill
    // classes. The player casts area spells with the swing (its "contact" 40% in); the monsters
    // block others, as monsters do: the area searches walk only the cells' lists of blocking objects.
    class AreaPeerCurseTest : public AreaPeerTest
    {
    protected:
        static constexpr std::uint16_t kCurse = 7;

        AreaPeerCurseTest() : AreaPeerTest(WithCurse())
        {
            w.env.factories.pop_back();
            w.env.clientKind.reset();
            clientKind = std::make_unique<Game::RegisterClientObjectKind>();
            itemKind = std::make_unique<Items::RegisterItemKind>();
            Skills::Testing::ResetSkillRegistrations();
            Skills::RegisterSkills();
            w.env.AddFile(L"Metadata/Curser.act", L"{\n  Idle = \"idle\" ;\n  Run = \"run\" ;\n  Death = \"die\" ;\n  SpellAreaOfEffect = \"swing\" ;\n}\n"
                                                  L"action_set character\nanimated_object \"Metadata/Hero.ao\"\n");
            for (const auto& [path, body] : std::vector<std::pair<std::wstring, std::wstring>>{
                     {L"Metadata/Curser",
                      L"Positioned { object_size = 1 }\nStats { }\nLife { }\nAnimated { animated_object = \"Metadata/Hero.ao\" }\nPathfinding { }\n"
                      L"Inventories { }\nActor { actor = \"Metadata/Curser.act\" team = 1 basic_action = \"Move\" }\nPlayer { }"},
                     {L"Metadata/Fiend",
                      L"Positioned { object_size = 1 blocking = true }\nStats { }\nLife { }\nAnimated { animated_object = \"Metadata/Hero.ao\" }\n"
                      L"Pathfinding { }\nActor { actor = \"Metadata/Hero.act\" team = 2 }\nTargetable { }"}})
            {
                Game::GetGameObjectRegister()->Insert(path, L"");
                w.env.AddType(path, body);
            }
            const Peers::SampleAreaPlace& coast = Peers::SampleAreaPlaces().at(1);
            area.areaHash = coast.areaHash;
            area.x = coast.x;
            area.y = coast.y;
            area.playerType = L"Metadata/Curser";
            area.objects.clear();
            area.party.clear();
            area.skills = {{kCurse, 0, {}, {}}};
        }
        ~AreaPeerCurseTest() override
        {
            stack.PopStates(stack.GetStateCount());
            w.world.registry.DestroyAll();
        }

        std::unique_ptr<Game::RegisterClientObjectKind> clientKind;
        std::unique_ptr<Items::RegisterItemKind> itemKind;
    };

    // Records the frames at which the player's animation makes contact.
    struct ContactFrames : Animation::AnimationListener
    {
        explicit ContactFrames(const std::size_t& frame) : frame(frame) {}
        void OnAnimationEvent(const Animation::AnimationEvent& event) override
        {
            if (Animation::EventId(event) == Animation::HashEventName("contact"))
                at.push_back(frame);
        }
        const std::size_t& frame;
        std::vector<std::size_t> at;
    };

    // A curse cast through the pointer at a spot of the coast with 25 enemies in its reach and one
    // more behind a wall. The peer sends the server's results for all 26 as the cast starts; the
    // client keeps them for the cast, and the moment the curse lands (the cast's "contact") shows
    // those of the first twenty enemies in cell order that see the spot. The other five, and the
    // one behind the wall, show only when the cast ends and the actor releases what is left.
    TEST_F(AreaPeerCurseTest, ACurseShowsTheFirstTwentyEnemiesInSightOfItsSpotTheirResultsWhereItLands)
    {
        server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [this](const Peers::InstanceClientMessage&) { return Peers::SampleAreaEntry(area); });
        auto game = Play(L"Wavecutter");
        ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr && game->GetCurrentWorld()->GetLocalPlayer() != nullptr; }));
        ASSERT_FALSE(game->GetCurrentWorld()->IsTown());
        Client::ClientWorld& world = *game->GetCurrentWorld();
        const Terrain::TileMap& map = world.GetTileMap();
        Game::GameObject& player = *world.GetLocalPlayer();
        const std::optional<CurseLayout> layout = LayCurseLayout(world.GetTileMap(), player.GetPositioned().GetCell());
        ASSERT_TRUE(layout) << "the open ground east of the player takes the wall and the enemies";

        // The server's monsters, blocking as monsters do (the area searches see only those).
        std::uint32_t nextId = 60101;
        const auto stand = [&](Utility::Point at) {
            area.monsters.push_back({L"Metadata/Fiend", nextId++, at.x, at.y});
            server->Send(Peers::SampleMonsterRecord(area.monsters.back()));
            return area.monsters.back().id;
        };
        std::set<std::uint32_t> first, rest;
        for (Utility::Point at : layout->first)
            first.insert(stand(at));
        for (Utility::Point at : layout->rest)
            rest.insert(stand(at));
        const std::uint32_t walled = stand(layout->walled);
        ASSERT_TRUE(Pump([&] { return world.GetRegistry().FindEntity(walled) != nullptr; }));
        std::vector<std::uint32_t> everyone;
        for (const Peers::SampleMonster& monster : area.monsters)
        {
            const Game::GameObject* object = world.GetRegistry().FindEntity(monster.id);
            ASSERT_NE(object, nullptr);
            EXPECT_TRUE(object->GetPositioned().IsBlocking());
            everyone.push_back(monster.id);
        }

        // The pointer over the spot, on a screen of 1280 x 800 pixels.
        ScreenOf1280By800 screen;
        Platform::NullDevice device({1280, 800});
        ASSERT_EQ(game->OnDeviceReset(device, {Platform::PixelFormat::X8R8G8B8, 1280, 800}), Platform::kOk);
        const Utility::FloatPoint at = player.GetPositioned().GetWorldPoint();
        ASSERT_TRUE(Pump([&] {
            return std::abs(game->GetCameraFollow().GetFocus()[0] - at.x) < 1.0f && std::abs(game->GetCameraFollow().GetFocus()[1] - at.y) < 1.0f;
        }));
        const Utility::Point centre = layout->centre;
        const Utility::FloatPoint spot{(static_cast<float>(centre.x) + 0.5f) * 250.0f / 23.0f, (static_cast<float>(centre.y) + 0.5f) * 250.0f / 23.0f};
        const Renderer::Vector3 pixel = game->GetCamera().WorldToScreen({spot.x, spot.y, -map.GetWorldHeight(spot)});
        Platform::GetCursorState().Set(static_cast<std::int32_t>(pixel[0]), static_cast<std::int32_t>(pixel[1]));
        clock += 16;
        stack.FrameMove(clock, 16);
        Utility::Point aimed{};
        ASSERT_TRUE(States::ToSubTile(game->GetGroundPoint().x, aimed.x));
        ASSERT_TRUE(States::ToSubTile(game->GetGroundPoint().y, aimed.y));
        ASSERT_EQ(aimed, centre) << "the pointer is over the spot";

        // Each frame numbered, the results the player shows and the contact of its cast by frame.
        std::size_t frame = 0;
        std::vector<std::pair<std::size_t, std::uint32_t>> shown;
        player.GetComponent<Game::Components::ClientActor>("Actor")->hitEvent.SubscribeFunctor(
            [&](const Game::HitRecord& hit, const ::Stats::StatLookup*, const Renderer::Vector3*) { shown.emplace_back(frame, hit.target); });
        ContactFrames contacts(frame);
        auto& controller = *player.GetAnimated()->GetAnimatedObject()->GetComponent<Animation::Components::AnimationController>();
        controller.AddListener(&contacts);
        const auto frames = [&](const std::function<bool()>& done) {
            return Fixtures::PumpUntil(done, [&] {
                ++frame;
                clock += 16;
                stack.FrameMove(clock, 16);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        };

        const Game::Components::Actor& actor = *game->GetCurrentSession()->GetLocalActor();
        ASSERT_TRUE(frames([&] { return actor.IsIdle(); }));
        game->GetCurrentSession()->UseSkillAtLocation(kCurse, centre, 0);
        std::optional<Peers::InstanceClientMessage> cast;
        while (!cast)
        {
            std::optional<Peers::InstanceClientMessage> message = server->NextMessage();
            ASSERT_TRUE(message) << "the cast reaches the peer";
            if (message->id == 14)
                cast = message;
        }
        ASSERT_EQ(cast->numbers.size(), 5u);
        EXPECT_EQ(cast->numbers[0], static_cast<std::uint64_t>(centre.x));
        EXPECT_EQ(cast->numbers[1], static_cast<std::uint64_t>(centre.y));
        EXPECT_EQ(cast->numbers[2], kCurse);
        const auto sequence = static_cast<std::uint16_t>(cast->numbers[3]);
        ASSERT_EQ(sequence & 0x8000, 0) << "a sequence of the client's";
        server->Send(Peers::SamplePlayerResults(area, sequence, everyone, 5));
        ASSERT_TRUE(frames([&] { return actor.GetStoredEventCount() == everyone.size(); })) << "the client keeps the results for the cast";
        ASSERT_TRUE(contacts.at.empty()) << "the results came before the curse landed";
        EXPECT_TRUE(shown.empty());

        EXPECT_TRUE(frames([&] { return shown.size() == everyone.size(); })) << shown.size() << " results shown";
        controller.RemoveListener(&contacts);
        ASSERT_EQ(contacts.at.size(), 1u) << "the cast lands once";
        std::set<std::uint32_t> atContact, later;
        for (const auto& [when, target] : shown)
            (when == contacts.at.front() ? atContact : later).insert(target);
        EXPECT_EQ(atContact, first) << "the first twenty in sight, where the curse lands";
        rest.insert(walled);
        EXPECT_EQ(later, rest) << "the other five and the one behind the wall, when the cast ends";
        EXPECT_EQ(actor.GetStoredEventCount(), 0u);
        EXPECT_EQ(game->GetCurrentSession()->GetState(), InstanceSession::State::InWorld);
    }

    // What the login peer program gives the character, through the in-game state: the flask bar
    // shows both vials with their fills (full, and a third: one use of seven charges of 21), the worn
    // blade's gem is ready to level and its notice shows, the four ground items (a gem among them)
    // lie in the world holding their items (the rare blade named by its two words, with three
    // sockets in two linked groups), and a click on the ground vial is answered by the peer taking it off the ground and
    // putting it on the pointer, where it shows as a flask.
    TEST_F(AreaPeerItemsTest, TheCharactersItemsReachTheHudAndAGroundVialClickedGoesOnThePointer)
    {
        Peers::SampleArea sample = area;
        sample.items = Peers::SampleItems{};
        sample.items->PlaceAround(sample.x, sample.y);
        server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [sample](const Peers::InstanceClientMessage&) { return Peers::SampleAreaEntry(sample); });
        auto game = Play(sample.playerName);
        ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr; }));
        Client::ClientWorld& world = *game->GetCurrentWorld();
        UI::Controls::InGame::InGameUI& ui = *game->GetInGameUI();
        using UI::Controls::ItemControls::FlaskIcon;
        ASSERT_TRUE(Pump([&] { return ui.GetGemNotices()->GetNotices().size() == 1; })) << "the worn gem is ready to level";
        EXPECT_EQ(ui.GetGemNotices()->GetNotices()[0]->place.inventoryId, Peers::kSampleWeaponInventory);

        const UI::Controls::ItemControls::InventoryGrid* belt = ui.GetFlaskBar()->GetGrid();
        ASSERT_NE(belt, nullptr);
        EXPECT_EQ(belt->GetInventoryId(), Peers::kSampleFlaskInventory);
        ASSERT_TRUE(Pump([&] { return belt->FindIcon(111) != nullptr && belt->FindIcon(112) != nullptr; })) << "the belt's icons are built";
        // The icons work their fills out as they update.
        stack.FrameMove(clock += 16, 16);
        for (const auto& [id, fill] : {std::pair{111u, 1.0f}, std::pair{112u, 7.0f / 21.0f}})
        {
            const auto* icon = dynamic_cast<FlaskIcon*>(belt->FindIcon(id));
            ASSERT_NE(icon, nullptr) << "vial " << id << " shows as a flask in the bar";
            EXPECT_NEAR(icon->GetFill(), fill, 1e-6f) << "vial " << id;
        }

        ASSERT_TRUE(Pump([&] {
            for (const Peers::SampleGroundItem& lying : sample.items->ground)
                if (world.GetRegistry().FindEntity(lying.objectId) == nullptr)
                    return false;
            return true;
        })) << "the ground items arrive";
        for (const Peers::SampleGroundItem& lying : sample.items->ground)
        {
            Game::GameObject* object = world.GetRegistry().FindEntity(lying.objectId);
            ASSERT_NE(object, nullptr) << "ground item " << lying.objectId;
            ASSERT_NE(object->GetComponent<Game::Components::WorldItem>("WorldItem")->GetItem(), nullptr) << "ground item " << lying.objectId;
        }
        const Items::Item& rare = *world.GetRegistry().FindEntity(70001)->GetComponent<Game::Components::WorldItem>("WorldItem")->GetItem();
        EXPECT_EQ(rare.GetComponent<Items::Mods>()->BuildNameFromWords(rare.GetComponent<Items::Mods>()->state), L"Dusk Fang");
        const auto* sockets = rare.GetComponent<Items::Sockets>();
        ASSERT_NE(sockets, nullptr);
        EXPECT_EQ(sockets->GetSocketCount(), 3u);
        EXPECT_NE(sockets->items[0], nullptr) << "its first socket holds a gem";

        // The ground vial, clicked: the peer answers as the peer program does.
        EXPECT_EQ(PickUpTheGroundVial(*game, sample), std::vector<std::uint64_t>{70002u});
        UI::Controls::InGame::CursorItemFrame& cursor = *ui.GetCursorItemFrame();
        ASSERT_EQ(cursor.GetKind(), UI::Controls::InGame::CursorItemFrame::kServerCursor);
        EXPECT_EQ(cursor.GetItemId(), 70002u);
        const auto* held = dynamic_cast<FlaskIcon*>(cursor.GetIcon());
        ASSERT_NE(held, nullptr) << "the vial on the pointer is a flask icon";
        EXPECT_TRUE(Pump([&] { return world.GetRegistry().FindEntity(70002) == nullptr; })) << "gone from the ground";
        EXPECT_NEAR(held->GetFill(), 1.0f, 1e-6f);
        // It follows the pointer, on a 1280 x 800 screen.
        const ScreenOf1280By800 screen;
        Platform::NullDevice device({1280, 800});
        ASSERT_EQ(game->OnDeviceReset(device, {Platform::PixelFormat::X8R8G8B8, 1280, 800}), Platform::kOk);
        // The screen's pixels are half a reference unit: the frame moves twice as far as the pointer.
        std::vector<UI::FloatPoint> at;
        for (const auto& [x, y] : {std::pair{300, 200}, std::pair{700, 450}})
        {
            Platform::GetCursorState().Set(x, y);
            stack.FrameMove(clock += 16, 16);
            at.push_back(cursor.GetScreenPosition());
        }
        EXPECT_FLOAT_EQ(at[1].x - at[0].x, 2.0f * (700 - 300));
        EXPECT_FLOAT_EQ(at[1].y - at[0].y, 2.0f * (450 - 200));
        EXPECT_EQ(server->GarbageCount(), 0u);
    }

    // The vial on the pointer, pressed on the open ground of the town (nothing hovered): the client
    // does not drop it but asks whether to destroy it, over the dimmer. "Keep" closes both and keeps
    // it on the pointer without a word to the server; asked again, "Destroy" sends the chat command
    // the server destroys the held item on.
    TEST_F(AreaPeerItemsTest, AnItemDroppedInTownAsksToDestroyItAndOnlyDestroyIsSent)
    {
        Peers::SampleArea sample = area;
        sample.items = Peers::SampleItems{};
        sample.items->PlaceAround(sample.x, sample.y);
        server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [sample](const Peers::InstanceClientMessage&) { return Peers::SampleAreaEntry(sample); });
        auto game = Play(sample.playerName);
        ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr; }));
        ASSERT_TRUE(game->GetCurrentWorld()->IsTown());
        UI::Controls::InGame::InGameUI& ui = *game->GetInGameUI();
        ASSERT_EQ(PickUpTheGroundVial(*game, sample), std::vector<std::uint64_t>{70002u});
        UI::Controls::InGame::ConfirmationWindow& box = *ui.GetConfirmationWindow();
        ASSERT_FALSE(box.IsVisible());

        std::vector<std::wstring> chat;
        auto pressOpenGround = [&] {
            game->SetHoverTarget(nullptr);
            UI::Controls::MouseEventArgs args;
            args.button = static_cast<decltype(args.button)>(1);
            game->OnWorldMouseDown(nullptr, &args);
            EXPECT_TRUE(args.handled) << "the press is the drop's, not a move";
            game->OnWorldMouseUp(nullptr, &args);
        };
        std::uint32_t markers = 0;
        auto drainChat = [&] {
            stack.FrameMove(clock += 16, 16);
            for (const auto& message : StatesTest::ReceivedUpToMarker(*server, *game->GetCurrentSession(), 0x7E570000u + ++markers))
                if (message.id == 4)
                    chat.push_back(message.strings.at(0));
        };

        pressOpenGround();
        ASSERT_TRUE(box.IsVisible());
        EXPECT_EQ(box.GetTitle(), L"You can't drop items in town. Destroy it instead?");
        EXPECT_TRUE(ui.GetDimmer()->IsVisible());
        // Buttons show their captions in lower case.
        EXPECT_EQ(box.GetActionButton().GetText(), L"destroy");
        EXPECT_EQ(box.GetCancelButton().GetText(), L"keep");
        box.GetCancelButton().Click.Raise(&box.GetCancelButton());
        EXPECT_FALSE(box.IsVisible());
        EXPECT_FALSE(ui.GetDimmer()->IsVisible());
        drainChat();
        EXPECT_TRUE(chat.empty()) << "keeping it sends nothing";
        EXPECT_EQ(ui.GetCursorItemFrame()->GetKind(), UI::Controls::InGame::CursorItemFrame::kServerCursor) << "still held";

        pressOpenGround();
        ASSERT_TRUE(box.IsVisible());
        box.GetActionButton().Click.Raise(&box.GetActionButton());
        EXPECT_FALSE(box.IsVisible());
        EXPECT_FALSE(ui.GetDimmer()->IsVisible());
        drainChat();
        EXPECT_EQ(chat, std::vector<std::wstring>{L"/destroy"});
        EXPECT_EQ(server->GarbageCount(), 0u);
    }

    // Items with cosmetic effects on the pointer, pressed on the open ground of the town: one
    // carrying an effect of its own, and one whose linked gem carries it, are refused with the
    // notice that has only "Ok" (neither dropped nor offered for destruction, nothing sent); a gem
    // with an effect in a socket past the linked ones counts for nothing, and that blade is offered
    // for destruction without the gem warning. The effect key is the sample shard's, whose base
    // type the sample's one itemised effect names.
    TEST_F(AreaPeerItemsTest, AnItemWithCosmeticEffectsOnThePointerIsRefusedInTown)
    {
        namespace Records = Peers::SampleItemRecords;
        constexpr std::uint32_t kShardEffect = 14, kHeld = 95001;
        Peers::SampleArea sample = area;
        sample.items = Peers::SampleItems{};
        sample.items->cursor.items.push_back(Records::Placed(kHeld, 0, 0, Records::WithCosmeticEffects(Records::LifeVial(7), {kShardEffect})));
        server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [sample](const Peers::InstanceClientMessage&) { return Peers::SampleAreaEntry(sample); });
        auto game = Play(sample.playerName);
        ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr; }));
        ASSERT_TRUE(game->GetCurrentWorld()->IsTown());
        UI::Controls::InGame::InGameUI& ui = *game->GetInGameUI();
        UI::Controls::InGame::ConfirmationWindow& box = *ui.GetConfirmationWindow();
        const auto held = [&] {
            const auto cursor = game->GetCurrentSession()->GetOwnInventories().GetInventoryInSlot(12);
            return cursor != nullptr ? cursor->GetItem(kHeld) : nullptr;
        };
        ASSERT_TRUE(Pump([&] { return held() != nullptr; })) << "the vial arrives on the pointer";

        std::uint32_t markers = 0;
        const auto pressOpenGround = [&] {
            game->SetHoverTarget(nullptr);
            UI::Controls::MouseEventArgs args;
            args.button = static_cast<decltype(args.button)>(1);
            game->OnWorldMouseDown(nullptr, &args);
            EXPECT_TRUE(args.handled) << "the press is the drop's, not a move";
            game->OnWorldMouseUp(nullptr, &args);
            // Whatever the box offers, its cancel only closes it: nothing of the item may go out.
            std::vector<std::uint8_t> sent;
            const std::wstring title = box.IsVisible() ? box.GetTitle() : L"";
            const std::wstring message = box.IsVisible() ? box.GetMessage() : L"";
            const bool actionShown = box.GetActionButton().IsVisible();
            if (box.IsVisible())
                box.GetCancelButton().Click.Raise(&box.GetCancelButton());
            stack.FrameMove(clock += 16, 16);
            for (const auto& received : StatesTest::ReceivedUpToMarker(*server, *game->GetCurrentSession(), 0x7E571000u + ++markers))
                if (received.id == 4 || received.id == 18)
                    sent.push_back(received.id);
            EXPECT_TRUE(sent.empty()) << "sent " << sent.size() << " drop or chat requests";
            return std::tuple{title, message, actionShown};
        };
        // A blade in place of what is held, told by its socket count.
        const auto replaceHeld = [&](std::vector<std::uint8_t> record, std::uint32_t socketCount) {
            server->Send(sample.items->cursor.Change({kHeld}, {Records::Placed(kHeld, 0, 0, std::move(record))}));
            ASSERT_TRUE(Pump([&] {
                const auto* sockets = held() != nullptr ? held()->GetComponent<Items::Sockets>() : nullptr;
                return sockets != nullptr && sockets->GetSocketCount() == socketCount;
            })) << "the peer's blade reaches the pointer";
        };
        const std::wstring kRefused = L"Items with cosmetic effects cannot be dropped.";

        EXPECT_EQ(pressOpenGround(), std::tuple(kRefused, std::wstring(), false)) << "an effect of its own";
        ASSERT_NO_FATAL_FAILURE(replaceHeld(Records::BladeWithGems(0, {1, 3}, {2}, {std::nullopt, Records::WithCosmeticEffects(Records::EmberBolt(0), {kShardEffect})}), 2));
        EXPECT_EQ(pressOpenGround(), std::tuple(kRefused, std::wstring(), false)) << "a linked gem's effect";
        ASSERT_NO_FATAL_FAILURE(replaceHeld(Records::BladeWithGems(0, {1, 3}, {1}, {std::nullopt, Records::WithCosmeticEffects(Records::EmberBolt(0), {kShardEffect})}), 1));
        EXPECT_EQ(pressOpenGround(), std::tuple(std::wstring(L"You can't drop items in town. Destroy it instead?"), std::wstring(), true))
            << "a gem past the linked sockets is neither cosmetic nor a gem to warn of";
        EXPECT_EQ(ui.GetCursorItemFrame()->GetKind(), UI::Controls::InGame::CursorItemFrame::kServerCursor) << "still held";
        EXPECT_EQ(server->GarbageCount(), 0u);
    }

    // The chat through the in-game state, against the instance server with its echo on as the
    // login peer program runs it: lines sent while the client connects show once it has entered,
    // in order, with their prefixes and links; the chat key opens the input on the channel its
    // modifiers choose and closes an empty line; a typed line goes once and comes back as the
    // player's own line, which is not clickable.
    TEST_F(AreaPeerItemsTest, ChatLinesSentWhileConnectingShowAfterEntryAndATypedLineComesBack)
    {
        using namespace UI::Controls::InGame;
        Peers::SampleArea sample = area;
        sample.items = Peers::SampleItems{};
        sample.chat = Peers::SampleChatLines();
        server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [sample](const Peers::InstanceClientMessage&) { return Peers::SampleAreaEntry(sample); });
        server->SetChatEcho(true);
        settings.SetActionKey(kActionChat, 13);
        RegisterSettings();
        auto game = Play(sample.playerName);
        ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr; }));
        ChatWindow& chat = *game->GetInGameUI()->GetChatWindow();
        const auto& lines = chat.GetOutput().GetLines();
        // Replayed at the entry, before anything the area sends after it (the worn gem's notice).
        ASSERT_GE(lines.size(), 2u) << "both lines";
        EXPECT_EQ(lines[0].info.label->GetText(), L"#Ropewright: Fair winds, all!");
        EXPECT_EQ(lines[0].info.channel, kChatGlobal);
        const std::wstring party = lines[1].info.label->GetText();
        EXPECT_TRUE(party.starts_with(L"%Farsight: Found     Dusk Fang, ")) << Utility::ToNarrowString(party);
        EXPECT_TRUE(party.ends_with(L" on the shore")) << Utility::ToNarrowString(party);
        EXPECT_EQ(lines[1].info.channel, kChatParty);
        ASSERT_EQ(lines[1].info.colouring->GetSpans().size(), 1u);
        EXPECT_EQ(lines[1].info.colouring->GetSpans()[0].start, 17) << "on its placeholder";
        EXPECT_EQ(lines[1].info.colouring->GetSpans()[0].colour, 0xFFFFFF77u) << "a rare item's colour";
        EXPECT_EQ(lines[1].info.label->GetTextRegionCount(), 1) << "the item's preview on hover";

        const auto key = [&](std::uint32_t message, wchar_t code) { game->HandleWindowMessage(nullptr, message, Platform::WParam(code), 0); };
        // A key as the window delivers it: down, its character, up.
        const auto press = [&](wchar_t code, wchar_t character) {
            key(Platform::Message::kKeyDown, code);
            key(Platform::Message::kChar, character);
            key(Platform::Message::kKeyUp, code);
        };
        const auto hold = [](bool shift, bool control) {
            Platform::KeyboardState::Keys keys{};
            keys[0x10] = shift ? 0x80 : 0;
            keys[0x11] = control ? 0x80 : 0;
            Platform::GetKeyboardState().Set(keys);
        };
        const auto selected = [&] { return ChatChannelOfName(chat.GetChannelBox().GetSelectedText()); };
        struct Case
        {
            bool shift, control;
            std::int32_t channel;
            const wchar_t* text;
            // "@" alone offers every name the chat knows: the party's, standing nearby.
            bool completion;
        };
        // Without a modifier the input opens on the channel it has (Global, from the entry).
        for (const Case& c : {Case{false, false, kChatGlobal, L"#", false}, Case{true, false, kChatGlobal, L"#", false},
                              Case{false, true, kChatWhisper, L"@", true}, Case{true, true, kChatParty, L"%", false}})
        {
            hold(c.shift, c.control);
            press(13, L'\r');
            hold(false, false);
            ASSERT_TRUE(chat.IsInputOpen()) << c.shift << c.control;
            EXPECT_EQ(selected(), c.channel) << c.shift << c.control;
            EXPECT_EQ(chat.GetInput().GetText(), c.text) << c.shift << c.control;
            EXPECT_EQ(chat.GetCompletionList().IsVisible(), c.completion) << c.shift << c.control;
            if (c.completion)
            {
                // Enter with no name chosen closes the list, then the line.
                press(13, L'\r');
                EXPECT_FALSE(chat.GetCompletionList().IsVisible());
                ASSERT_TRUE(chat.IsInputOpen());
            }
            // Enter on a line holding only its prefix closes it, sending nothing.
            press(13, L'\r');
            EXPECT_FALSE(chat.IsInputOpen()) << c.shift << c.control;
        }
        hold(true, false);
        press(13, L'\r');
        hold(false, false);
        for (wchar_t c : std::wstring(L"hello"))
            press(wchar_t(c - L'a' + L'A'), c);
        EXPECT_EQ(chat.GetInput().GetText(), L"#hello");
        press(13, L'\r');
        EXPECT_FALSE(chat.IsInputOpen());
        const std::wstring echo = L"#" + sample.playerName + L": hello";
        const auto echoed = [&]() -> const ChatOutput::LineInfo* {
            for (const ChatOutput::Line& line : lines)
                if (line.info.label->GetText() == echo)
                    return &line.info;
            return nullptr;
        };
        ASSERT_TRUE(Pump([&] { return echoed() != nullptr; })) << "the echo arrives";
        std::vector<std::wstring> sent;
        for (const auto& message : server->Messages())
            if (message.id == 4)
                sent.push_back(message.strings.at(0));
        EXPECT_EQ(sent, std::vector<std::wstring>{L"#hello"}) << "once, and nothing for the lines that held only a prefix";
        EXPECT_EQ(echoed()->flags, 4u) << "the player's own";
        EXPECT_EQ(echoed()->senderIndex, ChatOutput::kNoSender) << "not clickable";
        UI::Controls::MouseEventArgs rightButton;
        rightButton.button = 2;
        echoed()->label->OnMouseDown(rightButton);
        EXPECT_TRUE(game->GetInGameUI()->GetPlayerContextMenu()->GetCharacterName().empty()) << "a right-click on it opens nothing";
        EXPECT_EQ(server->GarbageCount(), 0u);
    }
}

namespace
{
    // The merchant through the in-game state, answered as the login peer program answers: clicked,
    // the peer offers its two inventories and the purchase panel shows a tab for each beside the
    // inventory; a vial taken from the first tab with the mouse and placed in the backpack of the
    // inventory panel is asked for with its offer index (49), and the vial the peer puts there
    // shows in the backpack; the close button ends the talk (47), which the peer confirms.
    TEST_F(AreaPeerItemsTest, TheMerchantsVialIsBoughtThroughThePurchasePanel)
    {
        using namespace UI::Controls::InGame;
        Peers::SampleArea sample = area;
        sample.items = Peers::SampleItems{};
        sample.items->PlaceAround(sample.x, sample.y);
        // A 1280 x 800 screen from the start, so that the panels are laid out on it.
        const ScreenOf1280By800 screen;
        server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [sample](const Peers::InstanceClientMessage&) { return Peers::SampleAreaEntry(sample); });
        auto game = Play(sample.playerName);
        ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr; }));
        Client::ClientWorld& world = *game->GetCurrentWorld();
        InGameUI& ui = *game->GetInGameUI();
        Platform::NullDevice device({1280, 800});
        ASSERT_EQ(game->OnDeviceReset(device, {Platform::PixelFormat::X8R8G8B8, 1280, 800}), Platform::kOk);

        std::vector<int> heard;
        auto frames = [&](const std::function<bool()>& done) {
            return Pump([&] {
                while (auto message = server->NextMessage(std::chrono::milliseconds(0)))
                {
                    if (message->id == 3 || message->id == 8 || message->id == 14)
                        continue;
                    heard.push_back(message->id);
                    for (const auto& answer : Peers::SampleAreaAnswer(sample, *message))
                        server->Send(answer);
                    for (const auto& answer : sample.items->Answer(*message))
                        server->Send(answer);
                }
                return done();
            });
        };
        // A left click with real mouse messages at the middle of an element (screen rectangles are
        // in pixels).
        auto click = [&](const UI::Controls::Element& element) {
            const auto rect = element.GetScreenRect();
            const auto x = static_cast<std::int32_t>(rect.left + rect.Width() * 0.5f);
            const auto y = static_cast<std::int32_t>(rect.top + rect.Height() * 0.5f);
            const auto at = static_cast<Platform::LParam>(x | (y << 16));
            Platform::GetCursorState().Set(x, y);
            game->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, at);
            stack.FrameMove(clock += 16, 16);
            game->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonDown, 0, at);
            game->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonUp, 0, at);
            stack.FrameMove(clock += 16, 16);
        };

        Game::GameObject* merchant = world.GetRegistry().FindEntity(60007);
        ASSERT_NE(merchant, nullptr);
        ASSERT_NO_FATAL_FAILURE(ClickObject(*game, *merchant));
        PurchasePanel& panel = *ui.GetPurchasePanel();
        ASSERT_TRUE(frames([&] { return panel.IsVisible() && panel.GetGrids().size() == 2 && panel.GetGrids()[0]->FindIcon(90001) != nullptr; }));
        EXPECT_TRUE(ui.GetInventoryPanel()->IsVisible()) << "the inventory opens beside it";
        EXPECT_EQ(panel.GetTabs()->tabs[0].name, L"-1-");
        EXPECT_EQ(panel.GetTabs()->tabs[1].name, L"-2-");
        EXPECT_EQ(game->GetInteractionBlockLevel(), 2);

        ASSERT_NO_FATAL_FAILURE(click(*panel.GetGrids()[0]->FindIcon(90001)));
        CursorItemFrame& cursor = *ui.GetCursorItemFrame();
        ASSERT_EQ(cursor.GetKind(), CursorItemFrame::kLocalSelection);
        EXPECT_EQ(cursor.GetItemId(), 90001u);
        EXPECT_EQ(cursor.GetOfferIndex(), 0);
        // Placed in the empty backpack: bought with its offer index, and the vial the peer puts
        // there shows in the backpack's grid.
        const UI::Controls::ItemControls::InventoryGrid& backpack = *ui.GetInventoryPanel()->GetGrid(InventoryPanel::kBackpack);
        ASSERT_EQ(backpack.GetInventoryId(), Peers::kSampleBackpackInventory);
        std::vector<Peers::InstanceClientMessage> bought;
        {
            // The middle of the backpack's third column, second row.
            const auto rect = backpack.GetScreenRect();
            const float side = rect.Width() / 12.0f;
            const auto x = static_cast<std::int32_t>(rect.left + side * 2.5f);
            const auto y = static_cast<std::int32_t>(rect.top + side * 1.5f);
            const auto at = static_cast<Platform::LParam>(x | (y << 16));
            Platform::GetCursorState().Set(x, y);
            game->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, at);
            stack.FrameMove(clock += 16, 16);
            game->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonDown, 0, at);
            game->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonUp, 0, at);
        }
        ASSERT_TRUE(Pump([&] {
            while (auto message = server->NextMessage(std::chrono::milliseconds(0)))
            {
                if (message->id == 3 || message->id == 8 || message->id == 14)
                    continue;
                bought.push_back(*message);
                for (const auto& answer : sample.items->Answer(*message))
                    server->Send(answer);
            }
            return backpack.FindIcon(80001) != nullptr;
        })) << "heard " << bought.size() << " requests";
        ASSERT_EQ(bought.size(), 1u);
        ASSERT_EQ(bought[0].id, 49);
        const std::uint64_t x = bought[0].numbers.at(2), y = bought[0].numbers.at(3);
        EXPECT_EQ(bought[0].numbers, (std::vector<std::uint64_t>{90001, Peers::kSampleBackpackInventory, x, y, 0}));
        EXPECT_EQ(x, 2u);
        EXPECT_EQ(game->GetCurrentSession()->GetOwnInventories().GetInventory(Peers::kSampleBackpackInventory)->GetItemIdAt(
                      static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)),
                  80001u);

        // The close button (without art here, so clicked through its event).
        heard.clear();
        panel.GetCloseButton()->Click.Raise(panel.GetCloseButton());
        ASSERT_TRUE(frames([&] { return game->GetInteractionBlockLevel() == 0; })) << "heard " << ::testing::PrintToString(heard);
        EXPECT_FALSE(panel.IsVisible());
        EXPECT_EQ(heard, std::vector<int>{47});
        EXPECT_EQ(cursor.GetKind(), CursorItemFrame::kNothing) << "the vial taken from the offer leaves the pointer";
        EXPECT_EQ(server->GarbageCount(), 0u);
    }

    // The peer program refuses a request a server would refuse, moving nothing and telling nothing:
    // the client then goes on showing what it showed.
    TEST(SampleItemsTest, ARefusedRequestMovesNothing)
    {
        enum Held
        {
            kNothing,
            kCoat,
            kShards,
            kBlade
        };
        const struct
        {
            const char* what;
            Held held;
            std::uint8_t id;
            std::vector<std::uint64_t> numbers;
        } cases[] = {
            {"pick-up of an unknown item", kNothing, 17, {9999, Peers::kSampleBackpackInventory}},
            {"pick-up from an unknown inventory", kNothing, 17, {85001, 0x77}},
            {"pick-up while the cursor holds an item", kCoat, 17, {85001, Peers::kSampleBackpackInventory}},
            {"place with an empty cursor", kNothing, 19, {Peers::kSampleBackpackInventory, 5, 0}},
            {"place past the right edge", kCoat, 19, {Peers::kSampleBackpackInventory, 11, 0}},
            {"place past the bottom", kCoat, 19, {Peers::kSampleBackpackInventory, 5, 3}},
            {"place over two items", kCoat, 19, {Peers::kSampleBackpackInventory, 0, 0}},
            {"place onto the cursor", kCoat, 19, {Peers::kSampleCursorInventory, 0, 0}},
            {"place into an unknown inventory", kCoat, 19, {0x77, 0, 0}},
            {"a coat into the weapon's place", kCoat, 19, {Peers::kSampleWeaponInventory, 0, 0}},
            {"a worn place off its one position", kBlade, 19, {Peers::kSampleWeaponInventory, 0, 1}},
            {"place into the remove-only tab", kCoat, 19, {Peers::kSampleStashInventory + 1, 0, 0}},
            {"place into a tab never shown", kCoat, 19, {Peers::kSampleStashInventory + 2, 0, 0}},
            {"stack with an empty cursor", kNothing, 28, {Peers::kSampleBackpackInventory, 85001}},
            {"stack a coat onto shards", kCoat, 28, {Peers::kSampleBackpackInventory, 85001}},
            {"stack shards onto a blade", kShards, 28, {Peers::kSampleBackpackInventory, 85002}},
            {"split nothing off", kNothing, 40, {85001, Peers::kSampleBackpackInventory, 0}},
            {"split the whole stack", kNothing, 40, {85001, Peers::kSampleBackpackInventory, 12}},
            {"split a blade", kNothing, 40, {85002, Peers::kSampleBackpackInventory, 1}},
            {"split while the cursor holds an item", kShards, 40, {85001, Peers::kSampleBackpackInventory, 1}},
            {"swap to the set in use", kNothing, 96, {0}},
            {"swap to a third set", kNothing, 96, {2}},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what);
            Peers::SampleItems items;
            items.StockBackpack();
            Peers::SampleStash stash = Peers::SampleArea{}.stash;
            // The tabs shown (and so told) but the hidden one.
            for (std::uint64_t tab : {0, 1})
                stash.Answer({86, {tab}, {}, {}}, &items.backpack);
            if (c.held != kNothing)
            {
                const std::uint64_t held = c.held == kCoat ? 85003u : c.held == kShards ? 85001u : 85002u;
                ASSERT_EQ(items.Answer({17, {held, Peers::kSampleBackpackInventory}, {}, {}}, &stash).size(), 2u);
            }
            // Every inventory as message 83 writes it, with its revision.
            auto state = [&] {
                std::vector<std::vector<std::uint8_t>> all = items.Inventories();
                for (const Peers::SampleInventory* inventory : {&items.backpack, &items.cursor, &stash.Contents(0), &stash.Contents(1)})
                    all.push_back({static_cast<std::uint8_t>(inventory->revision)});
                all.push_back(stash.Contents(0).Whole());
                all.push_back({items.weaponSet});
                return all;
            };
            const auto before = state();
            EXPECT_TRUE(items.Answer({c.id, c.numbers, {}, {}}, &stash).empty());
            EXPECT_EQ(state(), before);
        }
    }

    // Whether the client's inventory holds what the peer's does, item for item at the same places.
    ::testing::AssertionResult ShowsThePeers(const Items::Inventory* shown, const Peers::SampleInventory& truth)
    {
        if (shown == nullptr)
            return ::testing::AssertionFailure() << "the client has no inventory " << truth.id;
        if (shown->GetItems().size() != truth.items.size())
            return ::testing::AssertionFailure() << "inventory " << truth.id << " shows " << shown->GetItems().size() << " items, the peer holds "
                                                 << truth.items.size();
        for (const Peers::SampleInventory::Item& item : truth.items)
            if (shown->GetItemIdAt(item.x, item.y) != item.id || shown->GetItem(item.id) == nullptr)
                return ::testing::AssertionFailure() << "item " << item.id << " not shown at (" << int(item.x) << ", " << int(item.y) << ") of inventory "
                                                     << truth.id;
        return ::testing::AssertionSuccess();
    }

    // The peer program's player moving its items through the inventory and the stash, each request
    // answered as the program answers it (the area's answers, then the items' given the stash): the
    // item picked up goes onto the pointer and off the backpack, is placed on free cells, exchanged
    // for the one item under it, a stack split and joined again, the weapon sets swapped, the coat
    // quick-moved into the stash tab and out, and held over the tab and put there. After each answer
    // the client shows what the peer holds.
    TEST_F(AreaPeerItemsTest, ThePeerProgramMovesItemsAsTheInventoryAndStashAsk)
    {
        using namespace UI::Controls::InGame;
        Peers::SampleArea sample = area;
        sample.items = Peers::SampleItems{};
        sample.items->PlaceAround(sample.x, sample.y);
        sample.items->StockBackpack();
        const ScreenOf1280By800 screen;
        server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [sample](const Peers::InstanceClientMessage&) { return Peers::SampleAreaEntry(sample); });
        auto game = Play(sample.playerName);
        ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr; }));
        Sessions::InstanceSession& session = *game->GetCurrentSession();
        InGameUI& ui = *game->GetInGameUI();
        Platform::NullDevice device({1280, 800});
        ASSERT_EQ(game->OnDeviceReset(device, {Platform::PixelFormat::X8R8G8B8, 1280, 800}), Platform::kOk);

        std::vector<Peers::InstanceClientMessage> heard;
        auto frames = [&](const std::function<bool()>& done) {
            return Pump([&] {
                while (auto message = server->NextMessage(std::chrono::milliseconds(0)))
                {
                    if (message->id == 3 || message->id == 8 || message->id == 14)
                        continue;
                    heard.push_back(*message);
                    for (const auto& answer : Peers::SampleAreaAnswer(sample, *message))
                        server->Send(answer);
                    for (const auto& answer : sample.items->Answer(*message, &sample.stash))
                        server->Send(answer);
                }
                return done();
            });
        };
        // What the client asked since the last call: ids and numbers.
        auto asked = [&] {
            std::vector<std::pair<int, std::vector<std::uint64_t>>> out;
            for (const auto& message : heard)
                out.emplace_back(message.id, message.numbers);
            heard.clear();
            return out;
        };
        using Asked = std::vector<std::pair<int, std::vector<std::uint64_t>>>;
        // A left click with real mouse messages at the middle of a cell of a grid, with the keys given
        // held.
        auto click = [&](const UI::Controls::ItemControls::InventoryGrid& grid, int column, int row, std::initializer_list<std::uint8_t> held = {}) {
            const auto rect = grid.GetScreenRect();
            const float side = rect.Width() / static_cast<float>(grid.GetInventory()->GetWidth());
            const auto x = static_cast<std::int32_t>(rect.left + side * (static_cast<float>(column) + 0.5f));
            const auto y = static_cast<std::int32_t>(rect.top + side * (static_cast<float>(row) + 0.5f));
            const auto at = static_cast<Platform::LParam>(x | (y << 16));
            Platform::GetCursorState().Set(x, y);
            game->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, at);
            stack.FrameMove(clock += 16, 16);
            Platform::KeyboardState::Keys keys{};
            for (std::uint8_t key : held)
                keys[key] = 0x80;
            Platform::GetKeyboardState().Set(keys);
            game->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonDown, 0, at);
            game->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonUp, 0, at);
            Platform::GetKeyboardState().Set({});
        };
        const Items::InventorySet& own = session.GetOwnInventories();
        auto shown = [&](std::uint32_t id) { return own.GetInventory(id).get(); };
        CursorItemFrame& cursor = *ui.GetCursorItemFrame();
        auto holds = [&](std::uint32_t id) { return cursor.GetKind() == CursorItemFrame::kServerCursor && cursor.GetItemId() == id; };
        auto cursorEmpty = [&] { return cursor.GetKind() == CursorItemFrame::kNothing; };
        auto stackOf = [&](std::uint32_t inventory, std::uint32_t id) {
            const Items::Item* item = own.GetItem(inventory, id);
            return item != nullptr ? item->GetComponent<Items::Stack>()->stackSize : 0u;
        };
        Peers::SampleItems& items = *sample.items;
        const std::uint32_t backpackId = Peers::kSampleBackpackInventory;

        InventoryPanel& inventory = *ui.GetInventoryPanel();
        ui.ShowPanel(&inventory, false);
        const UI::Controls::ItemControls::InventoryGrid& backpack = *inventory.GetGrid(InventoryPanel::kBackpack);
        ASSERT_TRUE(frames([&] { return backpack.FindIcon(85001) != nullptr && backpack.FindIcon(85002) != nullptr && backpack.FindIcon(85003) != nullptr; }));
        ASSERT_TRUE(ShowsThePeers(shown(backpackId), items.backpack));
        asked();

        // The blade (1 x 3 at (1, 0)) picked up: on the pointer and off the backpack.
        click(backpack, 1, 1);
        ASSERT_TRUE(frames([&] { return holds(85002); }));
        EXPECT_EQ(asked(), (Asked{{17, {85002, backpackId}}}));
        EXPECT_EQ(backpack.FindIcon(85002), nullptr);
        EXPECT_TRUE(ShowsThePeers(shown(backpackId), items.backpack));
        EXPECT_TRUE(ShowsThePeers(shown(Peers::kSampleCursorInventory), items.cursor));

        // Put down on free cells, its top at the row the grid fits it to.
        click(backpack, 5, 1);
        ASSERT_TRUE(frames([&] { return cursorEmpty(); }));
        EXPECT_EQ(asked(), (Asked{{19, {backpackId, 5, 0}}}));
        EXPECT_EQ(shown(backpackId)->GetItemIdAt(5, 2), 85002u);
        EXPECT_TRUE(ShowsThePeers(shown(backpackId), items.backpack));

        // Taken again and put over the shards alone: the two change places.
        click(backpack, 5, 1);
        ASSERT_TRUE(frames([&] { return holds(85002); }));
        click(backpack, 0, 1);
        ASSERT_TRUE(frames([&] { return holds(85001); }));
        EXPECT_EQ(asked(), (Asked{{17, {85002, backpackId}}, {19, {backpackId, 0, 0}}}));
        EXPECT_TRUE(ShowsThePeers(shown(backpackId), items.backpack));
        EXPECT_EQ(shown(backpackId)->GetItemIdAt(0, 0), 85002u);
        click(backpack, 7, 4);
        ASSERT_TRUE(frames([&] { return cursorEmpty(); }));
        EXPECT_EQ(asked(), (Asked{{19, {backpackId, 7, 4}}}));

        // Shift+click on the twelve shards opens the split; Enter takes the amount it shows onto
        // the pointer as a stack of its own; dropped on the rest, they are one stack again.
        click(backpack, 7, 4, {0x10});
        SplitStackWindow& split = *ui.GetSplitStackWindow();
        ASSERT_TRUE(split.IsShown());
        const std::uint64_t amount = std::stoull(std::wstring(split.GetAmountLabel()->GetText()));
        ASSERT_GT(amount, 0u);
        ASSERT_LT(amount, 12u);
        for (const std::uint32_t message : {0x100u, 0x102u, 0x101u})
            game->HandleWindowMessage(nullptr, message, 13, 0);
        ASSERT_TRUE(frames([&] { return holds(81001); }));
        EXPECT_EQ(asked(), (Asked{{40, {85001, backpackId, amount}}}));
        EXPECT_EQ(stackOf(backpackId, 85001), 12u - amount);
        EXPECT_EQ(stackOf(Peers::kSampleCursorInventory, 81001), amount);
        click(backpack, 7, 4);
        ASSERT_TRUE(frames([&] { return cursorEmpty(); }));
        EXPECT_EQ(asked(), (Asked{{28, {backpackId, 85001}}}));
        EXPECT_EQ(stackOf(backpackId, 85001), 12u);
        EXPECT_TRUE(ShowsThePeers(shown(backpackId), items.backpack));

        // The weapon swap: the sets trade places, the spare blade now in hand, the gem's blade in
        // the second set, and the server's set (97) is the one asked for.
        ASSERT_EQ(session.GetActiveWeaponSet(), 0);
        inventory.GetSwapButton(0)->Click.Raise(inventory.GetSwapButton(0));
        ASSERT_TRUE(frames([&] { return session.GetActiveWeaponSet() == 1; }));
        EXPECT_EQ(asked(), (Asked{{96, {1}}}));
        EXPECT_NE(shown(Peers::kSampleWeaponInventory)->GetItem(102), nullptr);
        EXPECT_NE(shown(Peers::kSampleSecondWeaponInventory)->GetItem(101), nullptr);
        EXPECT_NE(inventory.GetGrid(InventoryPanel::kMainHand)->FindIcon(102), nullptr);

        // The stash chest opens the stash beside the inventory with its first tab asked for.
        Game::GameObject* chest = game->GetCurrentWorld()->GetRegistry().FindEntity(60006);
        ASSERT_NE(chest, nullptr);
        ASSERT_NO_FATAL_FAILURE(ClickObject(*game, *chest));
        StashPanel& stash = *ui.GetStashPanel();
        ASSERT_TRUE(frames([&] { return stash.IsVisible() && stash.GetEntries()[0].grid != nullptr && stash.GetEntries()[0].grid->GetInventory() != nullptr; }));
        const UI::Controls::ItemControls::InventoryGrid& tab = *stash.GetEntries()[0].grid;
        const std::uint32_t tabId = Peers::kSampleStashInventory;
        asked();
        // Ctrl+click: the coat (2 x 3 at (2, 0)) into the tab and back into the backpack.
        click(backpack, 2, 1, {0x11});
        ASSERT_TRUE(frames([&] { return tab.FindIcon(85003) != nullptr; }));
        EXPECT_EQ(asked(), (Asked{{99, {0, 85003}}}));
        EXPECT_EQ(backpack.FindIcon(85003), nullptr);
        EXPECT_TRUE(ShowsThePeers(shown(tabId), sample.stash.Contents(0)));
        click(tab, 0, 0, {0x11});
        ASSERT_TRUE(frames([&] { return backpack.FindIcon(85003) != nullptr; }));
        EXPECT_EQ(asked(), (Asked{{100, {0, 85003}}}));
        EXPECT_EQ(tab.FindIcon(85003), nullptr);
        EXPECT_TRUE(ShowsThePeers(shown(backpackId), items.backpack));

        // Held over the tab and put down there.
        const Peers::SampleInventory::Item* coat = items.backpack.Find(85003);
        ASSERT_NE(coat, nullptr);
        click(backpack, coat->x, coat->y);
        ASSERT_TRUE(frames([&] { return holds(85003); }));
        click(tab, 4, 4);
        ASSERT_TRUE(frames([&] { return tab.FindIcon(85003) != nullptr && cursorEmpty(); }));
        const Asked placed = asked();
        ASSERT_EQ(placed.size(), 2u);
        EXPECT_EQ(placed[0], (std::pair<int, std::vector<std::uint64_t>>{17, {85003, backpackId}}));
        EXPECT_EQ(placed[1].first, 19);
        EXPECT_EQ(placed[1].second.at(0), tabId);
        EXPECT_TRUE(ShowsThePeers(shown(tabId), sample.stash.Contents(0)));
        EXPECT_TRUE(ShowsThePeers(shown(backpackId), items.backpack));

        // A rename and a colour are kept for the records the server sends next.
        session.SendRenameStashTab(0, L"Nets");
        ASSERT_TRUE(frames([&] { return sample.stash.Tabs()[0].name == L"Nets"; }));
        EXPECT_EQ(server->GarbageCount(), 0u);
    }

    // Ortwin with the sample content's talk tables (as the sample pack holds them), answered as the
    // peer program answers: "Purchase Items" opens the merchant's goods, "Sell Items" the vendor's
    // sale (76 with id 0), each chosen by a click on its line of the menu.
    Data::Testing::DataFiles WithSampleTalks()
    {
        Data::Testing::DataFiles files = WithHarbour();
        File::PackFile pack(Utility::ToWideString(KESTRUNE_SAMPLE_PACK), false);
        for (const wchar_t* table : {L"NPCs", L"NPCTalk", L"NPCTextAudio", L"Quest", L"QuestStates"})
        {
            const std::wstring path = L"Data/" + std::wstring(table) + L".dat";
            const std::span<const std::uint8_t> bytes = File::GetFileData(*pack.GetFile(path));
            files[path] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        }
        return files;
    }

    class AreaPeerTalkTest : public AreaPeerTest
    {
    protected:
        // Ortwin stands as the sample content's crate, whose look the NPCs row names.
        AreaPeerTalkTest() : AreaPeerTest(WithSampleTalks())
        {
            for (const char* extension : {".ao", ".aoc", ".amd"})
                w.env.AddFile(Utility::ToWideString(std::string("Metadata/Chests/Crate") + extension), ContentText(std::string("Metadata/Chests/Crate") + extension));
        }

        // The player in the sample harbour, its client answered as the peer program answers it.
        void Enter()
        {
            sample = area;
            const Peers::SampleArea entry = sample;
            server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [entry](const Peers::InstanceClientMessage&) { return Peers::SampleAreaEntry(entry); });
            game = Play(sample.playerName);
            ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr; }));
            ui = game->GetInGameUI();
            // The area's objects come after the session: frames until Ortwin stands in the world.
            const auto findOrtwin = [&] {
                for (const Peers::SampleObject& o : sample.objects)
                    if (o.kind == Peers::SampleObjectKind::Npc && game->GetCurrentWorld() != nullptr)
                        ortwin = game->GetCurrentWorld()->GetRegistry().FindEntity(o.id);
                return ortwin != nullptr;
            };
            ASSERT_TRUE(Pump(findOrtwin)) << "Ortwin never stood in the area";
        }
        bool Frames(const std::function<bool()>& done)
        {
            return Pump([&] {
                while (auto message = server->NextMessage(std::chrono::milliseconds(0)))
                {
                    if (message->id != 3 && message->id != 8)
                        heard.push_back(*message);
                    for (const auto& answer : Peers::SampleAreaAnswer(sample, *message))
                        server->Send(answer);
                    for (const auto& answer : trade.Answer(*message))
                        server->Send(answer);
                }
                return done();
            });
        }
        // Each request heard since the last look: its id and first number.
        std::vector<std::pair<int, std::uint64_t>> Requests()
        {
            std::vector<std::pair<int, std::uint64_t>> ids;
            for (const auto& message : heard)
                ids.push_back({message.id, message.numbers.empty() ? 0 : message.numbers.front()});
            heard.clear();
            return ids;
        }
        UI::Controls::InGame::NpcDialogue& Dialogue() { return *ui->GetNpcDialogue(); }
        // Ortwin clicked in the world: his menu's lines once the peer has answered.
        std::vector<std::wstring> TalkToOrtwin()
        {
            std::vector<std::wstring> options;
            ClickObject(*game, *ortwin);
            if (!Frames([&] { return ui->IsNpcDialogueShown(); }))
                ADD_FAILURE() << "no menu";
            for (const auto& item : Dialogue().GetOptionList()->items)
                if (const auto* label = dynamic_cast<const UI::Controls::Standard::AdvancedLabel*>(item.control))
                    options.push_back(label->GetText());
            return options;
        }
        // The line chosen as the list reports a click on it (the null device measures no text, so
        // the lines have no size to click here).
        void Choose(const std::wstring& text)
        {
            auto* list = Dialogue().GetOptionList();
            for (auto& item : list->items)
                if (const auto* label = dynamic_cast<const UI::Controls::Standard::AdvancedLabel*>(item.control); label && label->GetText() == text)
                    list->ItemActivated.Raise(list, &item);
        }

        Peers::SampleArea sample;
        Peers::SampleTrade trade;
        std::shared_ptr<States::InGameState> game;
        UI::Controls::InGame::InGameUI* ui = nullptr;
        Game::GameObject* ortwin = nullptr;
        std::vector<Peers::InstanceClientMessage> heard;
    };

    TEST_F(AreaPeerTalkTest, OrtwinsTradeTalksOpenTheMerchantsGoodsAndTheVendorsSale)
    {
        ScreenOf1280By800 screen;
        ASSERT_NO_FATAL_FAILURE(Enter());
        UI::Controls::InGame::InGameUI& ui = *this->ui;
        struct Case
        {
            const wchar_t* talk;
            std::uint64_t number;
            std::function<bool()> shown;
            // What Escape on the opened window tells the server.
            std::pair<int, std::uint64_t> closing;
        };
        const std::vector<Case> cases{
            {L"Purchase Items", 2, [&] { return ui.GetPurchasePanel()->IsVisible() && ui.GetPurchasePanel()->GetGrids().size() == 2; }, {47, 0}},
            {L"Sell Items", 3,
             [&] {
                 const auto* sell = ui.GetSellPanel();
                 return sell->IsVisible() && sell->GetTradePanel() != nullptr && sell->GetTradePanel()->GetRecord().flags == 0x13u;
             },
             {71, 0}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(Utility::ToNarrowString(c.talk));
            EXPECT_EQ(TalkToOrtwin(), (std::vector<std::wstring>{L"Harbour talk", L"A Safe Harbour", L"Purchase Items", L"Sell Items", L"Goodbye"}));
            EXPECT_EQ(Dialogue().GetNameLabel().GetText(), L"Ortwin");
            Requests();

            Choose(c.talk);
            ASSERT_TRUE(Frames(c.shown)) << "the peer's answer opens the window; heard " << ::testing::PrintToString(Requests());
            EXPECT_EQ(Requests(), (std::vector<std::pair<int, std::uint64_t>>{{45, c.number}})) << "the talk's number, once";
            EXPECT_FALSE(ui.IsNpcDialogueShown()) << "the trade window takes the dialogue's place";

            for (const std::uint32_t message : {0x100u, 0x102u, 0x101u})
                game->HandleWindowMessage(nullptr, message, 27, 0);
            ASSERT_TRUE(Frames([&] { return !c.shown() && game->GetInteractionBlockLevel() == 0; }))
                << "shown " << c.shown() << ", block level " << game->GetInteractionBlockLevel() << ", heard " << ::testing::PrintToString(heard);
            EXPECT_EQ(Requests(), (std::vector<std::pair<int, std::uint64_t>>{c.closing}));
        }
        EXPECT_EQ(ui.GetSellPanel()->GetTradePanel(), nullptr) << "the peer ended the sale (77)";
        EXPECT_EQ(server->GarbageCount(), 0u);
    }

    // "A Safe Harbour" heard to the end of its text: the client ends the talk (47) and the peer
    // answers with the quest's last flag, which the in-game UI announces on its banner as the
    // quest's completion; the talk is then no longer offered.
    TEST_F(AreaPeerTalkTest, HearingASafeHarbourToItsEndFinishesTheQuest)
    {
        ScreenOf1280By800 screen;
        // As the peer program starts the player: flag 2 has started the quest.
        area.questFlags[0] = 0x03;
        ASSERT_NO_FATAL_FAILURE(Enter());
        const auto& player = *game->GetCurrentWorld()->GetLocalPlayer()->GetComponent<Game::Components::Player>("Player");
        ASSERT_TRUE(player.HasQuestFlag(2, 1)) << "the quest is under way";
        ASSERT_FALSE(player.HasQuestFlag(3, 1));
        ASSERT_NO_FATAL_FAILURE(TalkToOrtwin());
        Requests();
        Choose(L"A Safe Harbour");
        ASSERT_TRUE(Frames([&] { return static_cast<bool>(Dialogue().GetTalk()); }));
        const auto* line = dynamic_cast<const UI::Controls::Standard::AdvancedLabel*>(Dialogue().GetScrollingText()->children[0]);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->GetText().substr(0, 23), L"The raiders are gone fr");
        EXPECT_FALSE(player.HasQuestFlag(3, 1)) << "not before the speech ends";

        // No voice reaches a test without audio: the text runs by its spaces and its end ends the talk.
        ASSERT_TRUE(Frames([&] { return !ui->IsNpcDialogueShown(); })) << "heard " << ::testing::PrintToString(heard);
        EXPECT_EQ(Requests(), (std::vector<std::pair<int, std::uint64_t>>{{45, 1}, {47, 0}}));
        EXPECT_TRUE(player.HasQuestFlag(3, 1));
        UI::Controls::InGame::QuestMessage& banner = *ui->GetQuestMessage();
        ASSERT_TRUE(Frames([&] { return banner.GetLabel().GetText() == L"A Safe Harbour completed"; })) << "waiting: " << Utility::ToNarrowString(banner.GetWaitingText());

        EXPECT_EQ(TalkToOrtwin(), (std::vector<std::wstring>{L"Harbour talk", L"Purchase Items", L"Sell Items", L"Goodbye"}));
        EXPECT_EQ(server->GarbageCount(), 0u);
    }
}

namespace
{
    // The peer sends the friend request and the party invitation with the area itself. The frame
    // after the one that entered it lasts as long as the area took to load (here 20 seconds): the
    // request boxes still keep their 15 seconds, counted from the world's first frame.
    TEST_F(AreaPeerItemsTest, RequestBoxesThatCameWithTheAreaKeepTheirTimeAfterItsLoad)
    {
        using namespace UI::Controls::InGame;
        Peers::SampleArea sample = area;
        const Peers::SampleSocial social = Peers::SampleAreaSocial(sample, 1);
        sample.social = social;
        server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [sample, social](const Peers::InstanceClientMessage&) {
            std::vector<std::vector<std::uint8_t>> messages = Peers::SampleAreaEntry(sample);
            for (std::vector<std::uint8_t>& message : Peers::SampleSocialEntry(social))
                messages.push_back(std::move(message));
            return messages;
        });
        auto game = Play(sample.playerName);
        ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr; }));
        const NotificationList& list = *game->GetInGameUI()->GetNotificationList();
        const auto requests = [&] {
            std::size_t count = 0;
            for (const NotificationList::Entry& entry : list.GetEntries())
                count += dynamic_cast<const PartyInviteNotification*>(entry.notification) != nullptr ||
                         dynamic_cast<const FriendInviteNotification*>(entry.notification) != nullptr;
            return count;
        };
        const auto seconds = [&](int tenths) {
            for (int i = 0; i < tenths; ++i)
                stack.FrameMove(clock += 100, 100);
        };
        stack.FrameMove(clock += 20000, 20000);
        EXPECT_EQ(requests(), 2u) << "both requests shown once the world is";
        seconds(145);
        EXPECT_EQ(requests(), 2u) << "14.5 seconds after the world was shown";
        seconds(10);
        EXPECT_EQ(requests(), 0u) << "gone past 15 seconds and their fade";
    }

    // The social side the login peer program gives the player, through the in-game state: the
    // friends and both invitations arrive after the entry (the party's box with its sound), the "S"
    // key opens and closes the social panel, accepting the party's invitation
    // joins the party the peer answers with, a right press on a friend's row opens the player menu,
    // and the public parties page lists and opens the peer's parties.
    TEST_F(AreaPeerItemsTest, TheSampleSocialSideReachesThePanelAndTheInvitationIsJoined)
    {
        using namespace UI::Controls::InGame;
        Peers::SampleArea sample = area;
        Peers::SampleSocial social = Peers::SampleAreaSocial(sample, 1);
        sample.social = social;
        std::vector<std::wstring> sounds;
        struct RestoreSounds
        {
            SoundPlayer previous;
            ~RestoreSounds() { SetSoundPlayer(previous); }
        } restoreSounds{SetSoundPlayer([&sounds](const std::wstring& path) { sounds.push_back(path); })};
        server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [sample](const Peers::InstanceClientMessage&) { return Peers::SampleAreaEntry(sample); });
        settings.SetActionKey(kActionOpenSocial, 'S');
        RegisterSettings();
        auto game = Play(sample.playerName);
        ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr; }));
        InGameUI& ui = *game->GetInGameUI();
        SocialPanel& panel = *ui.GetSocialPanel();
        // As the peer program does, a moment after the entry.
        for (const auto& message : Peers::SampleSocialEntry(social))
            server->Send(message);

        std::vector<Peers::InstanceClientMessage> heard;
        const auto frames = [&](const std::function<bool()>& done) {
            return Pump([&] {
                while (auto message = server->NextMessage(std::chrono::milliseconds(0)))
                {
                    if (message->id == 3 || message->id == 8)
                        continue;
                    heard.push_back(*message);
                    for (const auto& answer : Peers::SampleSocialAnswer(social, *message))
                        server->Send(answer);
                }
                return done();
            });
        };
        const auto boxes = [&] {
            std::vector<std::wstring> shown;
            for (const NotificationList::Entry& entry : ui.GetNotificationList()->GetEntries())
            {
                if (const auto* party = dynamic_cast<const PartyInviteNotification*>(entry.notification))
                    shown.push_back(L"PartyInvite " + std::to_wstring(party->GetPartyId()));
                else if (const auto* invite = dynamic_cast<const FriendInviteNotification*>(entry.notification))
                    shown.push_back(L"FriendInvite " + invite->GetAccountLine()->GetAccountName());
                else
                    shown.push_back(entry.notification->GetText());
            }
            return shown;
        };
        FriendsList& friends = *panel.GetFriendsList();
        ASSERT_TRUE(frames([&] { return friends.FindRow(L"harbourmaster") != nullptr && boxes().size() == 2; })) << ::testing::PrintToString(boxes());
        EXPECT_EQ(boxes(), (std::vector<std::wstring>{L"FriendInvite harbourmaster", L"PartyInvite 77"}));
        EXPECT_NE(std::find(sounds.begin(), sounds.end(), L"Audio/Sound Effects/UI/Party_Note/Player_Invite.ogg"), sounds.end());
        ASSERT_NE(friends.FindRow(L"navigator"), nullptr);
        EXPECT_EQ(friends.FindRow(L"navigator")->GetParent(), &friends.GetOnline().GetContent());
        ASSERT_NE(friends.FindRow(L"cooper"), nullptr);
        EXPECT_EQ(friends.FindRow(L"cooper")->GetParent(), &friends.GetOffline().GetContent());
        EXPECT_EQ(friends.FindRow(L"harbourmaster")->GetParent(), &friends.GetInvitations().GetContent());

        // "S" opens the panel on the left and closes it.
        const auto press = [&](wchar_t code, wchar_t character) {
            game->HandleWindowMessage(nullptr, Platform::Message::kKeyDown, Platform::WParam(code), 0);
            game->HandleWindowMessage(nullptr, Platform::Message::kChar, Platform::WParam(character), 0);
            game->HandleWindowMessage(nullptr, Platform::Message::kKeyUp, Platform::WParam(code), 0);
        };
        press('S', L's');
        EXPECT_TRUE(panel.IsVisible());
        EXPECT_EQ(ui.GetLeftPanel(), &panel);
        press('S', L's');
        EXPECT_FALSE(panel.IsVisible());
        press('S', L's');
        EXPECT_TRUE(panel.IsVisible());
        EXPECT_EQ(panel.GetTabs().selectedIndex, panel.GetCurrentPartyTabIndex()) << "opened on the pending invitation";

        // Accepting the party's box joins: the peer's party makes the page show its leader and members.
        PartyInviteNotification* invitation = nullptr;
        for (const NotificationList::Entry& entry : ui.GetNotificationList()->GetEntries())
            if (auto* party = dynamic_cast<PartyInviteNotification*>(entry.notification))
                invitation = party;
        ASSERT_NE(invitation, nullptr);
        heard.clear();
        invitation->GetAnswer()->GetAcceptButton()->Click.Raise(invitation->GetAnswer()->GetAcceptButton());
        CurrentPartyView& party = *panel.GetPartyView();
        const auto names = [](const SocialCategory& category) {
            std::vector<std::wstring> shown;
            for (const UI::Controls::Element* child : category.GetContent().children.Items())
                if (const auto* bar = dynamic_cast<const CharacterBar*>(child))
                    shown.push_back(bar->GetRecord()->characterName);
            return shown;
        };
        ASSERT_TRUE(frames([&] {
            const auto shown = boxes();
            return std::find(shown.begin(), shown.end(), L"You have joined a party.") != shown.end() && party.GetLeader().IsVisible();
        }));
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.front().id, 56);
        EXPECT_EQ(heard.front().numbers, std::vector<std::uint64_t>{77});
        EXPECT_EQ(names(party.GetLeader()), std::vector<std::wstring>{L"Saltbeard"});
        EXPECT_EQ(names(party.GetMembers()), (std::vector<std::wstring>{L"Knotwork", sample.playerName}));

        // A right press on a friend's row opens the player menu for that account.
        panel.GetTabs().SelectTab(panel.GetFriendsTabIndex());
        stack.FrameMove(clock += 16, 16);
        auto* line = dynamic_cast<AccountLine*>(friends.FindRow(L"navigator")->children[0]);
        ASSERT_NE(line, nullptr);
        UI::Controls::MouseEventArgs rightButton;
        rightButton.button = 2;
        line->OnMouseDown(rightButton);
        EXPECT_EQ(ui.GetPlayerContextMenu()->GetAccountName(), L"navigator");
        EXPECT_EQ(ui.GetPlayerContextMenu()->GetCharacterName(), L"Starreader");

        // The public parties page: the peer's three parties, and one opened on its members.
        heard.clear();
        panel.GetTabs().SelectTab(panel.GetPublicPartiesTabIndex());
        PublicPartiesList& parties = *panel.GetPublicParties();
        ASSERT_TRUE(frames([&] { return parties.GetLines().size() == 3; }));
        EXPECT_EQ(parties.GetLines().front()->GetTitle(), L"Lighthouse boss runs");
        PublicPartyLine& reef = *parties.GetLines()[1];
        ASSERT_EQ(reef.GetTitle(), L"Reef maps, all welcome");
        reef.Expand();
        ASSERT_TRUE(frames([&] { return reef.GetMemberStack().children.Size() == 3 && dynamic_cast<CharacterBar*>(reef.GetMemberStack().children[0]); }));
        EXPECT_EQ(reef.GetLevelLabel().GetText().substr(reef.GetLevelLabel().GetText().find(L'{')), L"{12-20}");
        EXPECT_EQ(server->GarbageCount(), 0u);
    }
}

namespace
{
    // The harbour, with a Data/Chests.dat row and a Data/Projectiles.dat row of the test's own: the
    // register files each as a type without files, built from the base type the register names
    // for its table.
    constexpr const wchar_t* kRowChest = L"Metadata/Chests/PeerBarrel";
    constexpr const wchar_t* kRowProjectile = L"Metadata/Projectiles/PeerBolt";

    Data::Testing::DataFiles WithChestAndProjectileRows()
    {
        Data::Testing::DataFiles files = WithHarbour();
        Data::Testing::TableWriter chests(Data::Chests_Row::kLayout);
        chests.AddRow().Set(L"Id", kRowChest).Set(L"Name", L"Salt Barrel").Set(L"AnimatedObject", L"Metadata/PeerBarrel.ao").Set(L"ObjectSize", 3)
            .Set(L"Scale", 150).Set(L"Large", true).Set(L"DropSlots", 4).Set(L"OpenOnDamage", true);
        files[Data::Chests_Row::kLayout.Path()] = chests.Write();
        Data::Testing::TableWriter projectiles(Data::Projectiles_Row::kLayout);
        projectiles.AddRow().Set(L"Id", kRowProjectile).Set(L"AnimatedObject", L"Metadata/PeerBolt.ao").Set(L"Speed", 100).Set(L"ObjectSize", 1);
        files[Data::Projectiles_Row::kLayout.Path()] = projectiles.Write();
        return files;
    }

    // The client's own object kind (the label is the client Render's), and the two base types: a
    // plain chest drawn as the hero, and a projectile whose file names no animated object.
    class AreaPeerRowsTest : public AreaPeerTest
    {
    protected:
        AreaPeerRowsTest() : AreaPeerTest(WithChestAndProjectileRows())
        {
            w.env.factories.pop_back();
            w.env.clientKind.reset();
            clientKind = std::make_unique<Game::RegisterClientObjectKind>();
            for (const wchar_t* base : {L"Metadata/Chests/Chest", L"Metadata/Projectiles/Projectile"})
                Game::GetGameObjectRegister()->Insert(base, L"");
            w.env.AddType(L"Metadata/Chests/Chest", L"Positioned { object_size = 1 }\nAnimated { animated_object = \"Metadata/Hero.ao\" }\nChest { }");
            w.env.AddType(L"Metadata/Projectiles/Projectile", L"Positioned { }\nAnimated { }\nProjectile { }");
            for (const wchar_t* base : {L"Metadata/Chests/Chest", L"Metadata/Projectiles/Projectile"})
                w.env.AddType(base, L"Render { }", L"nothing", L"otc");
            w.env.AddFile(L"Metadata/PeerBarrel.ao", L"version 2\r\nextends \"nothing\"\r\nHull { walk_tri = \"-1 -1 1 -1 1 1\" }\r\n");
            w.env.AddFile(L"Metadata/PeerBolt.ao", L"version 2\r\nextends \"nothing\"\r\n");
            for (const wchar_t* aoc : {L"Metadata/PeerBarrel.aoc", L"Metadata/PeerBolt.aoc"})
                w.env.AddFile(aoc, L"version 2\r\nextends \"nothing\"\r\n");
        }
        ~AreaPeerRowsTest() override
        {
            stack.PopStates(stack.GetStateCount());
            w.world.registry.DestroyAll();
        }

        // A creation record of a type whose networked components are Positioned, Animated (the
        // type's own animated object) and then those written by `rest`.
        std::vector<std::uint8_t> Record(const wchar_t* type, std::uint32_t id, std::int32_t x, std::int32_t y,
                                         const std::function<void(Peers::InstanceWriter&)>& rest = {})
        {
            Peers::InstanceWriter record(0xF0);
            record.U32(Peers::ObjectTypeHash(type)).U32(id).U8(0);
            record.U32(static_cast<std::uint32_t>(x)).U32(static_cast<std::uint32_t>(y)).U32(0).Raw(std::vector<std::uint8_t>{0, 0, 0, 0});
            record.U32(std::bit_cast<std::uint32_t>(1.0f));
            record.U8(0);
            if (rest)
                rest(record);
            return record.bytes;
        }

        std::unique_ptr<Game::RegisterClientObjectKind> clientKind;
    };

    // What the server makes of those types: the chest stands with the row's size, is drawn at the
    // row's scale with the row's animated object, is labelled with the row's name and carries its
    // flags (static, as its hull blocks and opening leaves it standing); the projectile, whose base
    // type names no animated object, is drawn with the row's.
    TEST_F(AreaPeerRowsTest, ChestAndProjectileTypesMadeOfRowsAreDrawnAsTheirRowsSay)
    {
        constexpr std::uint32_t kChest = 64101, kBolt = 64102;
        server = std::make_unique<Peers::InstanceServer>(StatesTest::AreaKeyBlock(), 0, [this](const Peers::InstanceClientMessage&) { return Peers::SampleAreaEntry(area); });
        auto game = Play(L"Wavecutter");
        ASSERT_TRUE(Pump([&] { return game->GetCurrentSession() != nullptr && game->GetCurrentSession()->GetState() == InstanceSession::State::InWorld; }));
        // A type that fails to load ends the session, and the world with it.
        const auto made = [&](std::uint32_t id) -> const Game::GameObject* {
            return game->GetCurrentWorld() != nullptr ? game->GetCurrentWorld()->GetRegistry().FindEntity(id) : nullptr;
        };
        const auto arrives = [&](std::uint32_t id) {
            ASSERT_TRUE(Pump([&] { return game->GetCurrentWorld() == nullptr || made(id) != nullptr; }));
            ASSERT_NE(game->GetCurrentSession(), nullptr) << "the record ended the session";
            ASSERT_EQ(game->GetCurrentSession()->GetState(), InstanceSession::State::InWorld) << "the record read whole";
            ASSERT_NE(made(id), nullptr);
        };

        // The chest closed, with no server value.
        server->Send(Record(kRowChest, kChest, area.x + 12, area.y, [](Peers::InstanceWriter& r) { r.U8(0).U32(0); }));
        arrives(kChest);
        if (HasFatalFailure())
            return;
        const Game::GameObject& chest = *made(kChest);
        EXPECT_EQ(chest.GetPositioned().GetSizeMinusOne() + 1, 3);
        EXPECT_TRUE(chest.GetPositioned().IsStatic());
        const auto* chestRender = chest.GetComponent<Game::Components::Render>("Render");
        ASSERT_NE(chestRender, nullptr);
        EXPECT_FLOAT_EQ(chestRender->ComputeTransform()[10], 1.5f) << "drawn at the row's scale";
        ASSERT_NE(chestRender->GetAnimatedObject(), nullptr);
        EXPECT_EQ(chestRender->GetAnimatedObject()->GetPath(), L"Metadata/PeerBarrel.ao");
        EXPECT_EQ(chestRender->displayText, L"Salt Barrel");
        const auto* chestComponent = chest.GetComponent<Game::Components::Chest>("Chest");
        ASSERT_NE(chestComponent, nullptr);
        const Game::Components::ChestType& chestType = chestComponent->GetType();
        EXPECT_EQ((std::array{chestType.openingDestroys, chestType.large, chestType.stompable, chestType.axisAligned, chestType.openOnDamage}),
                  (std::array{false, true, false, false, true}))
            << "opening destroys, large, stompable, axis aligned, open on damage";
        EXPECT_EQ(chestType.dropSlots, 4);

        // The projectile's own component carries nothing.
        server->Send(Record(kRowProjectile, kBolt, area.x - 12, area.y));
        arrives(kBolt);
        if (HasFatalFailure())
            return;
        const Game::GameObject& bolt = *made(kBolt);
        const auto* boltRender = bolt.GetComponent<Game::Components::Render>("Render");
        ASSERT_NE(boltRender, nullptr);
        ASSERT_NE(boltRender->GetAnimatedObject(), nullptr) << "drawn at all";
        EXPECT_EQ(boltRender->GetAnimatedObject()->GetPath(), L"Metadata/PeerBolt.ao");
        EXPECT_EQ(server->GarbageCount(), 0u);
    }
}

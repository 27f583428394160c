// The in-game state with a local player that acts: a real Actor, Life and Player standing in the
// generated sample area, against the loopback instance peer. Held buttons become move and
// interaction requests each time the actor is ready; picking through the squeezed view and a ground
// item's label; rare enemies dying near the player and the first entry's voice cool-downs.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "actions/action_registry.h"
#include "actor_test_support.h"
#include "data/all_tables.h"
#include "game/client/render.h"
#include "game/components/player.h"
#include "game/components/positioned.h"
#include "game/components/targetable.h"
#include "game/components/world_component_factories.h"
#include "game/client/client_object_kind.h"
#include "game/game_object_register.h"
#include "item_test_support.h"
#include "items/component_registry.h"
#include "items/world_item.h"
#include "object_model/object_type.h"
#include "tests/fixtures/animation/animation_fixtures.h"
#include "ui/ingame/items/ground_item_popup.h"
#include "ui/ingame/hud/world_labels.h"
#include "instance_server.h"
#include "platform/input/input_queue.h"
#include "ui/renderer_2d.h"
#include "ui/ingame/items/inventory_panel.h"
#include "ui/ingame/character/character_panel.h"
#include "ui/ingame/common/in_game_settings.h"
#include "tile_map/tile_map.h"
#include "renderer/camera.h"
#include "platform/device/null_device.h"
#include "session_test_data.h"
#include "session_test_support.h"
#include "area_run_support.h"
#include "client_world/client_world.h"
#include "states/game/in_game_state.h"
#include "states/game/pre_game_state.h"
#include "tests/fixtures/data/table_writer.h"
#include "ui/controls/element.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/ingame/hud/corner_map_frame.h"
#include "ui/ingame/in_game_ui.h"
#include "ui/ingame/hud/minimap.h"
#include "ui/ingame/hud/orbs.h"
#include "ui/ingame/hud/target_frame.h"
#include "utility/hash_name.h"
#include "utility/string_conversion.h"
#include "world/components/magic_properties.h"

namespace
{
    constexpr std::uint16_t kMoveAction = Actions::HashName("Move");

    // Records the sub-tile position of every ground point the frame finds.
    class GroundRecordingGame : public States::InGameState
    {
    public:
        using InGameState::InGameState;
        std::set<std::pair<std::int64_t, std::int64_t>> groundCells;

    protected:
        void UpdateGroundPoint() override
        {
            InGameState::UpdateGroundPoint();
            const Utility::FloatPoint point = GetGroundPoint();
            groundCells.insert({static_cast<std::int64_t>(point.x * 0.092f), static_cast<std::int64_t>(point.y * 0.092f)});
        }
    };

    class InGameRequestTest : public ::testing::Test, protected StatesTest::AreaData
    {
    protected:
        InGameRequestTest() = default;
        explicit InGameRequestTest(const Data::Testing::DataFiles& extraFiles) : StatesTest::AreaData(extraFiles) {}

        void Enter(std::uint32_t experience = 0)
        {
            ASSERT_NO_THROW(hero = &run.Enter(experience));
            ground = run.ground;
            ASSERT_EQ(game->GetCurrentSession()->GetLocalActor(), hero->GetComponent<Game::Components::Actor>("Actor"));
        }
        void Frame() { run.Frame(); }
        std::vector<Peers::InstanceClientMessage> ReceivedSoFar() { return run.ReceivedSoFar(); }
        Game::GameObject& MakeAt(const wchar_t* path, Utility::Point cell) { return run.MakeAt(path, cell); }

        static std::vector<Peers::InstanceClientMessage> WithId(const std::vector<Peers::InstanceClientMessage>& messages, std::uint8_t id)
        {
            std::vector<Peers::InstanceClientMessage> out;
            for (const auto& message : messages)
                if (message.id == id)
                    out.push_back(message);
            return out;
        }

        static void HoldLeftButton(bool down)
        {
            Platform::KeyboardState::Keys keys{};
            keys[0x01] = down ? 0x80 : 0;
            Platform::GetKeyboardState().Set(keys);
        }
        void Press(std::uint32_t button)
        {
            UI::Controls::MouseEventArgs args;
            args.button = static_cast<decltype(args.button)>(button);
            game->OnWorldMouseDown(nullptr, &args);
        }
        void Release(std::uint32_t button)
        {
            UI::Controls::MouseEventArgs args;
            args.button = static_cast<decltype(args.button)>(button);
            game->OnWorldMouseUp(nullptr, &args);
        }

        // The side panels' keys, as a player's settings bind them, in place before the state enters.
        struct PanelKeys
        {
            PanelKeys()
            {
                store.SetActionKey(UI::Controls::InGame::kActionOpenCharacter, 'C');
                store.SetActionKey(UI::Controls::InGame::kActionOpenInventory, 'I');
                previous = UI::Controls::InGame::SetInGameSettings(&store);
            }
            ~PanelKeys() { UI::Controls::InGame::SetInGameSettings(previous); }
            UI::Controls::InGame::InGameSettingsStore store;
            UI::Controls::InGame::InGameSettings* previous = nullptr;
        } panelKeys;
        StatesTest::AreaRun run{*this, [](StatesTest::TestStack& stack, std::function<std::uint64_t()> clock) {
                                    return std::make_shared<GroundRecordingGame>(nullptr, stack, std::move(clock));
                                }};
        GroundRecordingGame* game = static_cast<GroundRecordingGame*>(run.game.get());
        Game::GameObject* hero = nullptr;
        Utility::Point ground{-1, -1};
    };

    TEST_F(InGameRequestTest, AHeldLeftButtonMovesAgainEachTimeTheActorIsReadyUntilReleased)
    {
        Enter();
        const std::uint16_t move = hero->GetComponent<Game::Components::Actor>("Actor")->FindSkillIdByActionKey(kMoveAction);
        ASSERT_NE(move, 0);
        Frame();
        HoldLeftButton(true);
        Press(1);
        ASSERT_EQ(game->GetHeldInputCount(), 1u);
        for (int i = 0; i < 60; ++i)
            Frame();
        const auto moves = WithId(ReceivedSoFar(), 14);
        ASSERT_GE(moves.size(), 2u) << "the press moves, and the held button moves again when the actor is ready";
        std::uint64_t lastSequence = 0;
        for (const auto& message : moves)
        {
            ASSERT_EQ(message.numbers.size(), 5u);
            // Each at a ground point the frame found, as a sub-tile position; the Move skill, and of
            // the flags only auto-equip (on by default).
            const auto x = static_cast<std::int64_t>(static_cast<std::int32_t>(message.numbers[0]));
            const auto y = static_cast<std::int64_t>(static_cast<std::int32_t>(message.numbers[1]));
            EXPECT_TRUE(game->groundCells.contains({x, y})) << x << "," << y;
            EXPECT_EQ(message.numbers[2], move);
            EXPECT_GT(message.numbers[3], lastSequence);
            lastSequence = message.numbers[3];
            EXPECT_EQ(message.numbers[4], 0x8u);
        }

        HoldLeftButton(false);
        Release(1);
        EXPECT_EQ(game->GetHeldInputCount(), 0u);
        ReceivedSoFar();
        for (int i = 0; i < 60; ++i)
            Frame();
        EXPECT_TRUE(WithId(ReceivedSoFar(), 14).empty()) << "a released button sends nothing more";
    }

    // The local interaction ends at once and the actor is ready again every frame: the held press
    // still asks the server once.
    TEST_F(InGameRequestTest, AHeldLeftButtonOverAChestInteractsOnceThenWalksWhenItCannotBeTargeted)
    {
        Enter();
        Game::GameObject& chest = MakeAt(L"Metadata/Coffer", {ground.x + 3, ground.y});
        Frame();
        game->SetHoverTarget(&chest);
        ASSERT_EQ(game->GetHoveredObject(), &chest);
        HoldLeftButton(true);
        Press(1);
        for (int i = 0; i < 40; ++i)
            Frame();
        const auto messages = ReceivedSoFar();
        const auto interactions = WithId(messages, 13);
        ASSERT_EQ(interactions.size(), 1u);
        ASSERT_EQ(interactions.front().numbers.size(), 4u);
        EXPECT_EQ(interactions.front().numbers[0], chest.GetId());
        EXPECT_EQ(interactions.front().numbers[1], Actions::HashName("Interaction") & 0x3FFF);
        EXPECT_TRUE(WithId(messages, 14).empty()) << "over a chest the left button does not walk";

        // A new press asks again.
        HoldLeftButton(false);
        Release(1);
        game->SetHoverTarget(&chest);
        HoldLeftButton(true);
        Press(1);
        for (int i = 0; i < 20; ++i)
            Frame();
        EXPECT_EQ(WithId(ReceivedSoFar(), 13).size(), 1u);

        // Opened, the chest can no longer be targeted: the held button lets it go and walks.
        chest.GetComponent<Game::Components::Targetable>("Targetable")->targetable = 0;
        for (int i = 0; i < 20; ++i)
            Frame();
        const auto after = ReceivedSoFar();
        EXPECT_TRUE(WithId(after, 13).empty());
        EXPECT_FALSE(WithId(after, 14).empty());
    }

    TEST_F(InGameRequestTest, ABoundSkillGoesToTheEnemyOrTheGroundByItsType)
    {
        using BoundSkill = States::InGameState::BoundSkill;
        struct Case
        {
            const char* name;
            bool type1, type2, type4;
            std::uint8_t message;
            bool onSelf;
            // A skill of an action the actor can perform on that target.
            const char* action;
        };
        const Case cases[] = {
            {"type 4 on the player itself", false, false, true, 13, true, "Interaction"},
            {"type 2 on the enemy", false, true, false, 13, false, "Melee"},
            {"type 1 at the ground point", true, false, false, 14, false, "Melee"},
        };
        Enter();
        auto& actor = *hero->GetComponent<Game::Components::Actor>("Actor");
        ASSERT_NE(actor.FindSkillIdByActionKey(Actions::HashName("Melee")), 0);
        ASSERT_NE(actor.FindSkillIdByActionKey(Actions::HashName("Interaction")), 0);
        Game::GameObject& brute = MakeAt(L"Metadata/Brute", {ground.x + 2, ground.y});
        brute.team = 2;
        ActorTest::World::SetStat(brute, 248, 50);
        ActorTest::FeedLife(brute, 50, 0, 0);
        ActorTest::World::Revive(brute);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Wait for the actor to be free of the previous case's action (at most ten seconds of frames).
            for (int i = 0; i < 625 && !actor.IsIdle(); ++i)
                Frame();
            ASSERT_TRUE(actor.IsIdle());
            ReceivedSoFar();
            game->SetHoverTarget(&brute);
            auto skill = std::make_shared<BoundSkill>();
            const std::uint16_t id = actor.FindSkillIdByActionKey(Actions::HashName(c.action));
            skill->id = id;
            skill->type1 = c.type1, skill->type2 = c.type2, skill->type4 = c.type4;
            // The right button's slot: held, it acts at once on an idle actor.
            game->AddHeldInput(2, States::InGameState::MouseIndex, skill);
            // The button is not held: the frame that sends the request lets the input go.
            Frame();
            EXPECT_EQ(game->GetHeldInputCount(), 0u);
            const auto sent = ReceivedSoFar();
            const auto requests = WithId(sent, c.message);
            ASSERT_FALSE(requests.empty());
            const auto& request = requests.front();
            if (c.message == 13)
            {
                ASSERT_EQ(request.numbers.size(), 4u);
                EXPECT_EQ(request.numbers[0], c.onSelf ? hero->GetId() : brute.GetId());
                EXPECT_EQ(request.numbers[1], id);
            }
            else
            {
                ASSERT_EQ(request.numbers.size(), 5u);
                EXPECT_EQ(request.numbers[2], id);
            }
        }
    }

    TEST_F(InGameRequestTest, ARareEnemyDyingWithinReachSpeaks)
    {
        struct Case
        {
            std::int32_t dx;
            std::uint8_t rarity;
            std::uint8_t team;
            bool speaks;
        };
        // 115 sub-tiles away is the limit (13225 squared).
        const Case cases[] = {{115, 2, 2, true}, {116, 2, 2, false}, {20, 1, 2, false}, {20, 2, 1, false}};
        Enter();
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.dx);
            game->GetVoices().StopLine();
            Game::GameObject& beast = MakeAt(L"Metadata/RareBeast", {ground.x + c.dx, ground.y});
            beast.team = c.team;
            ActorTest::World::SetStat(beast, 248, 50);
            ActorTest::FeedLife(beast, 50, 0, 0);
            GameTest::StreamPair pair;
            pair.Feed({c.rarity, 0, 0, 0, 0, 0});
            beast.GetComponent<Game::Components::ObjectMagicProperties>("ObjectMagicProperties")->ReadChanges(*pair.stream);
            beast.GetComponent<Game::Components::Life>("Life")->Die(0, false);
            ASSERT_EQ(game->GetVoices().GetStream() != nullptr, c.speaks);
            if (c.speaks)
            {
                EXPECT_EQ(game->GetVoices().GetStream()->Path(), L"Voice/rare.ogg");
            }
        }
    }

    // The UI's screen as start-up leaves it before any state is made: the sample content's reference
    // resolution, here over a 1280 x 800 back buffer.
    struct ReferenceScreen
    {
        ReferenceScreen()
        {
            UI::Renderer2D& r = UI::Renderer2D::Get();
            saved = {r.referenceWidth, r.referenceHeight, r.backBufferWidth, r.backBufferHeight, r.uiScaleFactor};
            std::tie(r.referenceWidth, r.referenceHeight, r.backBufferWidth, r.backBufferHeight, r.uiScaleFactor) = std::tuple{2560u, 1600u, 1280u, 800u, 1.0f};
            r.ComputeScale();
        }
        ~ReferenceScreen()
        {
            UI::Renderer2D& r = UI::Renderer2D::Get();
            std::tie(r.referenceWidth, r.referenceHeight, r.backBufferWidth, r.backBufferHeight, r.uiScaleFactor) = saved;
            r.ComputeScale();
        }
        std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, float> saved;
    };

    constexpr const wchar_t* kGroundItemType = L"Metadata/Items/DroppedItem";
    constexpr const wchar_t* kBlade = L"Metadata/Items/Weapons/Sword1";
    constexpr std::uint32_t kGroundItemId = 5151;

    // The sample blade's look (visual identity 1) drops and lies as an animated object of its own.
    Data::Testing::DataFiles DroppedBladeFiles()
    {
        Data::Testing::TableWriter t(Data::ItemVisualIdentity_Row::kLayout);
        t.AddRow().Set(L"Id", L"Sword").Set(L"ImageDetails", L"Art/Sword.dds").Set(L"Number", 1u).Set(L"AnimatedObject", L"Art/Items/Dropped.ao");
        t.AddRow().Set(L"Id", L"Flask").Set(L"ImageDetails", L"Art/Flask.dds").Set(L"Number", 2u);
        return {{t.Layout().Path(), t.Write()}};
    }

    // Ground items as the client meets them: the client's own object components (Render, Targetable)
    // and item kind, the world-item object type the peer creates and the sample blade's item type;
    // item labels are shown ("always_highlight").
    class InGamePickingTest : protected ReferenceScreen, public InGameRequestTest
    {
    protected:
        InGamePickingTest() : InGameRequestTest(DroppedBladeFiles())
        {
            // The test kind's one factory goes with it.
            w.env.factories.pop_back();
            w.env.clientKind.reset();
            clientKind = std::make_unique<Game::RegisterClientObjectKind>();
            const std::wstring head = L"version 2\r\nextends \"nothing\"\r\n";
            w.env.AddFile(L"Art/Items/Drop.amd", AnimationFixtures::MetadataText({{"drop", 500, false, {}}}));
            w.env.AddFile(L"Art/Items/Dropped.ao", head + AnimationFixtures::ControllerSection(L"Art/Items/Drop.amd"));
            w.env.AddFile(L"Art/Items/Dropped.aoc", head);
            w.env.AddFile(std::wstring(kBlade) + L".ot", head + L"Base\r\n{\r\n}\r\n");
            itemKind = std::make_unique<Items::RegisterItemKind>();
            Game::GetGameObjectRegister()->Insert(kGroundItemType, L"");
            w.env.AddType(kGroundItemType, L"Positioned { }\nAnimated { }\nWorldItem { }");
            w.env.AddType(kGroundItemType, L"Render { }\nTargetable { }", L"nothing", L"otc");
            panelKeys.store.SetAlwaysHighlight(true);
        }
        ~InGamePickingTest() override
        {
            Platform::GetKeyboardState().Set({});
            Platform::GetCursorState().Forget();
            run.stack.PopStates(run.stack.GetStateCount());
            w.world.registry.DestroyAll();
        }

        // The peer drops the blade at a sub-tile: the creation record of the world-item object
        // (Positioned, Animated, WorldItem: not reserved, lying, the item).
        void DropBlade(Utility::Point cell)
        {
            GameTest::Bytes b;
            b.u8(0xF0).u32(Game::HashTypePath(kGroundItemType)).u32(kGroundItemId).u8(0);
            b.i32(cell.x).i32(cell.y).f32(0.0f).le32(0).f32(1.0f);
            b.u8(0);
            b.u32(0).u8(0);
            const ItemsTest::Bytes item = ItemsTest::ItemHeader(kBlade).raw(ItemsTest::BaseRecord(1).data);
            b.data.insert(b.data.end(), item.data.begin(), item.data.end());
            run.server.Send(b.data);
        }

        // A window message of the mouse at a pixel, through the state.
        void Mouse(std::uint32_t message, float x, float y)
        {
            const auto px = static_cast<std::uint32_t>(x) & 0xFFFF, py = static_cast<std::uint32_t>(y) & 0xFFFF;
            Platform::GetCursorState().Set(static_cast<std::int32_t>(px), static_cast<std::int32_t>(py));
            game->HandleWindowMessage(nullptr, message, message == 0x201 ? 1 : 0, static_cast<Platform::LParam>(px | (py << 16)));
        }

        std::unique_ptr<Game::RegisterClientObjectKind> clientKind;
        std::unique_ptr<Items::RegisterItemKind> itemKind;
    };

    // With side panels open the world is drawn squeezed and shifted into the free part of the screen:
    // the ray under the mouse goes through what is drawn there. At two screen sizes and with no
    // panel, the left one, the right one and both, the mouse on the pixel where the player is drawn
    // finds the ground under the player, and a press on the label of a ground item the peer dropped
    // picks that item.
    TEST_F(InGamePickingTest, TheGroundUnderTheMouseIsWhereTheSqueezedViewDrawsItAndAClickOnAGroundLabelPicksItsItem)
    {
        Enter();
        const Game::Components::Actor& actor = *hero->GetComponent<Game::Components::Actor>("Actor");
        // The peer drops the blade a few steps from the player.
        DropBlade({ground.x + 8, ground.y + 4});
        ASSERT_TRUE(run.Pump([&] { return game->GetCurrentWorld()->GetRegistry().FindEntity(kGroundItemId) != nullptr; }));
        Game::GameObject& blade = *game->GetCurrentWorld()->GetRegistry().FindEntity(kGroundItemId);
        ASSERT_NE(blade.GetComponent<Game::Components::WorldItem>("WorldItem")->GetItem(), nullptr);
        const Terrain::TileMap& map = game->GetCurrentWorld()->GetTileMap();
        const Utility::FloatPoint start = hero->GetPositioned().GetWorldPoint();
        const float h = map.GetWorldHeight(start);
        for (float dy = -500.0f; dy <= 500.0f; dy += 100.0f)
            for (float dx = -500.0f; dx <= 500.0f; dx += 100.0f)
                ASSERT_EQ(map.GetWorldHeight({start.x + dx, start.y + dy}), h) << "the open ground of the sample area is flat";

        UI::Renderer2D& r = UI::Renderer2D::Get();
        const auto saved = std::tuple{r.referenceWidth, r.referenceHeight, r.backBufferWidth, r.backBufferHeight, r.uiScaleFactor};
        struct Restore
        {
            UI::Renderer2D& r;
            decltype(saved) values;
            ~Restore()
            {
                std::tie(r.referenceWidth, r.referenceHeight, r.backBufferWidth, r.backBufferHeight, r.uiScaleFactor) = values;
                r.ComputeScale();
                Platform::GetCursorState().Forget();
            }
        } restore{r, saved};
        UI::Controls::InGame::InGameUI& ui = *game->GetInGameUI();
        for (const auto& [width, height] : {std::pair{1280u, 800u}, std::pair{2560u, 1600u}})
        {
            Platform::NullDevice device({width, height});
            std::tie(r.referenceWidth, r.referenceHeight, r.backBufferWidth, r.backBufferHeight, r.uiScaleFactor) = std::tuple{2560u, 1600u, width, height, 1.0f};
            r.ComputeScale();
            ASSERT_EQ(game->OnDeviceReset(device, {Platform::PixelFormat::X8R8G8B8, width, height}), Platform::kOk);
            const float panel = 986.0f * float(height) / 1600.0f;
            struct Panels
            {
                bool left, right;
            };
            // The panels open as the player opens them: by the keys bound to them, through the state.
            const auto press = [&](int action) {
                std::int32_t key = 0;
                ASSERT_TRUE(ui.GetSettings().GetActionKey(action, key));
                // A letter key: down, its character (which fires the binding), up.
                constexpr std::uint32_t WmKeyDown = 0x100, WmKeyUp = 0x101, WmChar = 0x102;
                game->HandleWindowMessage(nullptr, WmKeyDown, static_cast<Platform::WParam>(key), 0);
                game->HandleWindowMessage(nullptr, WmChar, static_cast<Platform::WParam>(key + ('a' - 'A')), 0);
                game->HandleWindowMessage(nullptr, WmKeyUp, static_cast<Platform::WParam>(key), 0);
            };
            for (const Panels panels : {Panels{false, false}, Panels{true, false}, Panels{false, true}, Panels{true, true}})
            {
                SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + (panels.left ? " left" : "") + (panels.right ? " right" : ""));
                ui.CloseSidePanels();
                if (panels.left)
                    press(UI::Controls::InGame::kActionOpenCharacter);
                if (panels.right)
                    press(UI::Controls::InGame::kActionOpenInventory);
                Frame();
                EXPECT_EQ(ui.GetLeftPanel() != nullptr, panels.left);
                EXPECT_EQ(ui.GetRightPanel() != nullptr, panels.right);
                // The player walks to the blade it picked; it stands still again before each case.
                ASSERT_TRUE(run.Pump([&] { return actor.GetCurrentAction() == nullptr; }));
                Frame();
                const Utility::FloatPoint at = hero->GetPositioned().GetWorldPoint();
                ASSERT_EQ(map.GetWorldHeight(at), h);
                const Renderer::Vector3 drawn = game->GetCamera().WorldToScreen({at.x, at.y, -h});
                const float left = panels.left ? std::trunc(panel) : 0.0f;
                const float right = float(width) - (panels.right ? std::trunc(panel) : 0.0f);
                EXPECT_NEAR(drawn[0], (left + right) / 2.0f, 1.0f) << "the player in the middle of the free part";
                Platform::GetCursorState().Set(static_cast<std::int32_t>(drawn[0]), static_cast<std::int32_t>(drawn[1]));
                Frame();
                const Utility::FloatPoint ground = game->GetGroundPoint();
                EXPECT_LE(std::hypot(ground.x - at.x, ground.y - at.y), 1.0f) << ground.x << ", " << ground.y << " for the player at " << at.x << ", " << at.y;

                // The blade's label is shown over it in the free part; the mouse moved onto the label
                // and pressed there picks the blade: the peer hears the interaction with its id.
                const UI::Controls::Element* label = ui.GetWorldLabels()->FindLabel(blade);
                ASSERT_NE(label, nullptr);
                ASSERT_TRUE(label->IsVisible());
                const UI::FloatRect box = label->GetScreenRect();
                const float lx = (box.left + box.right) / 2.0f, ly = (box.top + box.bottom) / 2.0f;
                EXPECT_GE(box.left, left);
                EXPECT_LE(box.right, right);
                ReceivedSoFar();
                Mouse(0x200, lx, ly);
                EXPECT_EQ(game->GetHoveredObject(), &blade) << "the label stands for the blade";
                HoldLeftButton(true);
                Mouse(0x201, lx, ly);
                Frame();
                const auto picks = WithId(ReceivedSoFar(), 13);
                ASSERT_EQ(picks.size(), 1u);
                ASSERT_EQ(picks.front().numbers.size(), 4u);
                EXPECT_EQ(picks.front().numbers[0], kGroundItemId);
                EXPECT_EQ(picks.front().numbers[1], Actions::HashName("Interaction") & 0x3FFF);
                HoldLeftButton(false);
                Mouse(0x202, lx, ly);
                Frame();
                EXPECT_EQ(game->GetHeldInputCount(), 0u);
            }
            ui.CloseSidePanels();
        }
    }

    // A ground item's label keeps up with its object through the in-game state's own frame: after the
    // object moves, while and after it is hidden, while it is hovered, after the screen changes size
    // and after the server changes the item, the very next frame shows the label over the object's
    // projected point with the item the object now holds.
    TEST_F(InGamePickingTest, AGroundLabelShowsEachChangeOfItsObjectInTheNextFrame)
    {
        Enter();
        DropBlade({ground.x + 8, ground.y + 4});
        ASSERT_TRUE(run.Pump([&] { return game->GetCurrentWorld()->GetRegistry().FindEntity(kGroundItemId) != nullptr; }));
        Game::GameObject& blade = *game->GetCurrentWorld()->GetRegistry().FindEntity(kGroundItemId);
        const auto& worldItem = *blade.GetComponent<Game::Components::WorldItem>("WorldItem");
        UI::Controls::InGame::WorldLabels& labels = *game->GetInGameUI()->GetWorldLabels();
        UI::Renderer2D& r = UI::Renderer2D::Get();
        const auto resize = [&](std::uint32_t width, std::uint32_t height) {
            Platform::NullDevice device({width, height});
            std::tie(r.backBufferWidth, r.backBufferHeight) = std::tuple{width, height};
            r.ComputeScale();
            ASSERT_EQ(game->OnDeviceReset(device, {Platform::PixelFormat::X8R8G8B8, width, height}), Platform::kOk);
        };
        resize(1280, 800);
        Frame();
        const auto label = [&] { return static_cast<UI::Controls::ItemControls::GroundItemPopup*>(labels.FindLabel(blade)); };
        ASSERT_NE(label(), nullptr);
        // Where the label's name stands on the screen against where the object projects.
        const auto expectOver = [&](const char* step) {
            SCOPED_TRACE(step);
            auto* shown = label();
            ASSERT_NE(shown, nullptr);
            ASSERT_TRUE(shown->IsVisible());
            Renderer::Vector3 point{};
            ASSERT_TRUE(UI::Controls::InGame::WorldLabelFacts().GetWorldPoint(blade, point));
            const Renderer::Vector3 over = game->GetCamera().WorldToScreen(point);
            // In pixels, as the camera projects.
            const UI::FloatRect at = shown->GetScreenRect();
            const UI::FloatPoint centre = shown->GetNameCentre(), scale = shown->GetScale();
            EXPECT_NEAR(at.left + std::floor(centre.x) * scale.x, over[0], 0.01f);
            EXPECT_NEAR(at.top + std::floor(centre.y) * scale.y, over[1], 0.01f);
            EXPECT_EQ(shown->GetItem(), worldItem.GetItem());
        };
        expectOver("dropped");
        const auto move = [&](int dx, int dy) {
            const Utility::Point cell = blade.GetPositioned().GetCell();
            blade.GetPositioned().SetPositionAtCell({cell.x + dx, cell.y + dy});
        };

        move(6, -3);
        Frame();
        expectOver("moved");

        // Hidden (labels no longer always shown) while it moves, then shown again.
        panelKeys.store.SetAlwaysHighlight(false);
        Frame();
        ASSERT_FALSE(label()->IsVisible());
        move(-9, 5);
        Frame();
        panelKeys.store.SetAlwaysHighlight(true);
        Frame();
        expectOver("shown again after moving while hidden");

        // Hovered through the state: the item's description shows (the "full" mode) and the label
        // follows its object.
        const UI::FloatRect box = label()->GetScreenRect();
        Mouse(0x200, (box.left + box.right) / 2.0f, (box.top + box.bottom) / 2.0f);
        ASSERT_EQ(game->GetHoveredObject(), &blade);
        ASSERT_NE(labels.FindDescription(blade), nullptr);
        EXPECT_EQ(labels.GetShownDescription(), labels.FindDescription(blade));
        EXPECT_TRUE(labels.FindDescription(blade)->IsVisible());
        move(2, 2);
        Frame();
        expectOver("hovered and moved");
        Mouse(0x200, 5.0f, 5.0f);
        Frame();
        ASSERT_NE(game->GetHoveredObject(), &blade);
        EXPECT_FALSE(labels.FindDescription(blade)->IsVisible());

        // The screen doubles in size: the label is drawn at the new scale over its object, hidden
        // or not when it changed.
        const float oldWidth = label()->GetScreenRect().right - label()->GetScreenRect().left;
        resize(2560, 1600);
        Frame();
        expectOver("rescaled");
        EXPECT_NEAR(label()->GetScreenRect().right - label()->GetScreenRect().left, 2.0f * oldWidth, 2.0f);
        panelKeys.store.SetAlwaysHighlight(false);
        Frame();
        resize(1280, 800);
        move(1, -4);
        Frame();
        panelKeys.store.SetAlwaysHighlight(true);
        Frame();
        expectOver("rescaled and moved while hidden");
        EXPECT_NEAR(label()->GetScreenRect().right - label()->GetScreenRect().left, oldWidth, 1.0f);

        // The server gives the object another item: the label shows it in the frame that hears it.
        const Items::Item* before = worldItem.GetItem();
        GameTest::Bytes update;
        update.u8(0xF1).u32(kGroundItemId).u8(2).u32(0).u8(0);
        const ItemsTest::Bytes item = ItemsTest::ItemHeader(kBlade).raw(ItemsTest::BaseRecord(1).data);
        update.data.insert(update.data.end(), item.data.begin(), item.data.end());
        run.server.Send(update.data);
        ASSERT_TRUE(run.Pump([&] { return worldItem.GetItem() != before; }));
        expectOver("its item changed");

        // No longer targetable: the label goes in the next frame.
        blade.GetComponent<Game::Components::Targetable>("Targetable")->targetable = 0;
        Frame();
        EXPECT_EQ(labels.FindLabel(blade), nullptr);
    }

    // A slow frame delivers the pointer's move onto a chest and the press after it together: the
    // press interacts with the chest under the pointer at the press, not with the one the last
    // frame found under it before the move.
    TEST_F(InGamePickingTest, AMoveAndAPressWithinOneFrameInteractWithWhatThePressIsOn)
    {
        constexpr const wchar_t* kChest = L"Metadata/Chests/Crate";
        Game::GetGameObjectRegister()->Insert(kChest, L"");
        w.env.AddType(kChest, L"Positioned { object_size = 1 }\nAnimated { animated_object = \"Metadata/Hero.ao\" }");
        w.env.AddType(kChest, L"Render { selection_height_override = 40.0 }\nTargetable { }", L"nothing", L"otc");
        Enter();
        Platform::NullDevice device({1280, 800});
        ASSERT_EQ(game->OnDeviceReset(device, {Platform::PixelFormat::X8R8G8B8, 1280, 800}), Platform::kOk);
        // The peer makes the two chests (Positioned, Animated), a few steps from the player.
        const auto make = [&](std::uint32_t id, Utility::Point cell) -> Game::GameObject& {
            GameTest::Bytes b;
            b.u8(0xF0).u32(Game::HashTypePath(kChest)).u32(id).u8(0);
            b.i32(cell.x).i32(cell.y).f32(0.0f).le32(0).f32(1.0f);
            b.u8(0);
            run.server.Send(b.data);
            EXPECT_TRUE(run.Pump([&] { return game->GetCurrentWorld()->GetRegistry().FindEntity(id) != nullptr; }));
            return *game->GetCurrentWorld()->GetRegistry().FindEntity(id);
        };
        Game::GameObject& first = make(7101, {ground.x + 14, ground.y - 14});
        Game::GameObject& second = make(7102, {ground.x - 14, ground.y + 14});
        Frame();
        const auto screenPoint = [&](Game::GameObject& chest) {
            const auto* render = chest.GetComponent<Game::Components::Render>("Render");
            std::array<float, 3> centre{}, half{};
            EXPECT_TRUE(render != nullptr && render->GetBounds(centre, half)) << "the chest has a selection box";
            const Renderer::Vector3 at = game->GetCamera().WorldToScreen({centre[0], centre[1], centre[2]});
            return UI::FloatPoint{at[0], at[1]};
        };
        const UI::FloatPoint overFirst = screenPoint(first), overSecond = screenPoint(second);
        ASSERT_GT(std::hypot(overFirst.x - overSecond.x, overFirst.y - overSecond.y), 60.0f) << "apart on the screen";

        Mouse(0x200, overFirst.x, overFirst.y);
        Frame();
        ASSERT_EQ(game->GetHoveredObject(), &first);
        ReceivedSoFar();
        Mouse(0x200, overSecond.x, overSecond.y);
        HoldLeftButton(true);
        Mouse(0x201, overSecond.x, overSecond.y);
        Frame();
        const auto interactions = WithId(ReceivedSoFar(), 13);
        ASSERT_EQ(interactions.size(), 1u);
        EXPECT_EQ(interactions.front().numbers.at(0), second.GetId()) << "the chest under the pointer at the press";
        EXPECT_EQ(game->GetInteractionTarget(), &second);
        HoldLeftButton(false);
        Mouse(0x202, overSecond.x, overSecond.y);
        Frame();
    }

    // The state was made at clock 0, so a line with a minute's cool-down plays at once only when
    // the first entry forgot the cool-downs: for characters of level 5 or below.
    TEST_F(InGameRequestTest, ALevelOneCharactersFirstEntryPlaysLinesAtOnce)
    {
        Enter(0);
        EXPECT_EQ(hero->GetComponent<Game::Components::Player>("Player")->GetLevel(), 1u);
        game->GetCurrentSession()->Message101Received.Raise();
        ASSERT_NE(game->GetVoices().GetStream(), nullptr);
        EXPECT_EQ(game->GetVoices().GetStream()->Path(), L"Voice/full.ogg");
    }

    TEST_F(InGameRequestTest, ALevelSixCharacterWaitsTheCoolDownFromTheStart)
    {
        Enter(2500);
        EXPECT_EQ(hero->GetComponent<Game::Components::Player>("Player")->GetLevel(), 6u);
        game->GetCurrentSession()->Message101Received.Raise();
        EXPECT_EQ(game->GetVoices().GetStream(), nullptr);
    }
    // The sample data's areas and another of the same terrain under its own name and hash.
    Data::Testing::DataFiles WithSecondArea()
    {
        using Data::Testing::List;
        using Data::Testing::Ref;
        Data::Testing::TableWriter areas(Data::WorldAreas_Row::kLayout);
        areas.AddRow().Set(L"Id", L"1_1_1").Set(L"Name", L"The Grey Coast").Set(L"MonsterLevel", 1).Set(L"AreaHash", 0x1111u)
            .Set(L"Topologies", List{Ref{0}}).Set(L"Shrines", List{Ref{0}}).Set(L"Difficulty", Ref{0})
            .Set(L"TownPortalTarget", Ref{1}).Set(L"Areas14", List{Ref{1}}).Set(L"MonsterVarieties107", List{Ref{0}});
        areas.AddRow().Set(L"Id", L"1_1_town").Set(L"Name", L"Harbour Camp").Set(L"AreaHash", 0x2222u).Set(L"Difficulty", Ref{1});
        areas.AddRow().Set(L"Id", L"2_1_1").Set(L"Name", L"The Grey Coast").Set(L"AreaHash", 0x1111u).Set(L"Difficulty", Ref{1});
        areas.AddRow().Set(L"Id", L"1_1_2").Set(L"Name", L"The Tidal Caves").Set(L"MonsterLevel", 2).Set(L"AreaHash", 0x3333u)
            .Set(L"Topologies", List{Ref{1}}).Set(L"Difficulty", Ref{0});
        return {{Data::WorldAreas_Row::kLayout.Path(), areas.Write()}};
    }

    class SecondAreaTest : public ::testing::Test, protected StatesTest::AreaData
    {
    protected:
        SecondAreaTest() : StatesTest::AreaData(WithSecondArea()) {}
        StatesTest::AreaRun run{*this, [](StatesTest::TestStack& stack, std::function<std::uint64_t()> clock) {
                                    return std::make_shared<States::InGameState>(nullptr, stack, std::move(clock));
                                }};
        States::InGameState& game = *run.game;
    };

    // The server may send the next area on the same connection: after area A the smaller area B
    // (its size stat shrinks the sample terrain) under another name, with a new local player.
    TEST_F(SecondAreaTest, TheNextAreaOnTheSessionRebuildsTheMinimapTheHudAndTheCornerMapTexts)
    {
        SessionTest::RecordingLog log;
        ASSERT_NO_THROW(run.Enter());
        Client::ClientWorld& world = *game.GetCurrentWorld();
        const std::uint32_t widthA = world.GetTileMap().GetWidth(), heightA = world.GetTileMap().GetHeight();
        ASSERT_EQ(game.GetMinimap()->GetWidth(), widthA);
        const std::wstring pathA = game.GetMinimap()->GetPath();
        run.Frame();
        EXPECT_EQ(game.GetInGameUI()->GetLifeOrb()->GetCurrent(), 100u);
        EXPECT_EQ(game.GetInGameUI()->GetMapFrame()->areaLabel->GetText(), L"The Grey Coast");

        run.server.Send(Peers::InstanceWriter(10).U32(0x3333u).String(L"inst").U32(7).U8(0).Raw(std::vector<std::uint8_t>{0, 0, 0, 0}).U16(0).U16(0));
        ASSERT_TRUE(run.Pump([&] { return game.GetCurrentWorld() != &world || world.GetArea()->id == L"1_1_2"; }));
        ASSERT_EQ(game.GetCurrentWorld(), &world) << "B was generated into the same world";
        const std::uint32_t widthB = world.GetTileMap().GetWidth(), heightB = world.GetTileMap().GetHeight();
        ASSERT_LT(widthB, widthA);
        ASSERT_LT(heightB, heightA);
        EXPECT_EQ(game.GetMinimap(), nullptr) << "A's map went with A";
        // A's explored tiles are in A's file, written when A went.
        std::ifstream fileA(Utility::ToNarrowString(pathA), std::ios::binary);
        const std::vector<char> bytesA{std::istreambuf_iterator<char>(fileA), {}};
        EXPECT_EQ(bytesA.size(), (widthA * heightA + 7) / 8);
        EXPECT_TRUE(std::any_of(bytesA.begin(), bytesA.end(), [](char b) { return b != 0; }));

        // The new player at B's far corner: the reveal square reaches past B's edge, inside A's size.
        Game::GameObject& second = *world.ConstructGameObject(w.env.Load(L"Metadata/WalkingHero"));
        second.team = 1;
        ActorTest::World::SetLife(second, 77, 100);
        second.GetPositioned().PlaceAtCell(0, {static_cast<std::int32_t>(widthB * 23 - 5), static_cast<std::int32_t>(heightB * 23 - 5)});
        run.server.Send(Peers::InstanceWriter(12).U32(second.GetId()).U16(0).String(L"").U32(0).U8(0).U8(0));
        ASSERT_TRUE(run.Pump([&] { return world.GetLocalPlayer() == &second; }));
        EXPECT_EQ(game.GetCurrentWorld(), &world) << "the same world holds B";
        for (int frame = 0; frame < 3; ++frame)
            run.Frame();
        ASSERT_NE(game.GetMinimap(), nullptr);
        EXPECT_EQ(game.GetMinimap()->GetWidth(), widthB);
        EXPECT_EQ(game.GetMinimap()->GetHeight(), heightB);
        EXPECT_NE(game.GetMinimap()->GetPath(), pathA);
        EXPECT_EQ(game.GetMinimap()->GetReveal(widthB - 1, heightB - 1), 1.0f);
        EXPECT_EQ(game.GetInGameUI()->GetLifeOrb()->GetCurrent(), 77u) << "the orbs follow the new player";
        EXPECT_EQ(game.GetInGameUI()->GetMapFrame()->areaLabel->GetText(), L"The Tidal Caves");
        EXPECT_EQ(game.GetEntriesCount(), 2);
        // The peer heard in each area's AreaReady the tile and doodad hashes the client logged.
        auto logged = [&log](const wchar_t* prefix) {
            std::vector<std::uint64_t> values;
            for (const std::wstring& line : log.Starting(prefix))
                values.push_back(std::stoull(line.substr(std::wcslen(prefix))));
            return values;
        };
        const std::vector<std::uint64_t> tiles = logged(L"Tile hash: "), doodads = logged(L"Doodad hash: ");
        ASSERT_EQ(tiles.size(), 2u);
        ASSERT_EQ(doodads.size(), 2u);
        std::vector<std::uint64_t> ready;
        ASSERT_TRUE(run.Pump([&] {
            ready.clear();
            for (const auto& message : run.server.Messages())
                if (message.id == 41)
                    ready.insert(ready.end(), message.numbers.begin(), message.numbers.end());
            return ready.size() == 4;
        }));
        EXPECT_EQ(ready, (std::vector<std::uint64_t>{tiles[0], doodads[0], tiles[1], doodads[1]}));
        EXPECT_NE(tiles[0], tiles[1]) << "two areas, two tile hashes";
    }
}

namespace
{
    // The hover decides what the target frame shows: a hovered object with life is shown with its
    // life, a lifeless one empties and hides the frame, and a target that leaves the world goes.
    TEST_F(InGameRequestTest, TheTargetFrameShowsTheHoveredObjectWithLife)
    {
        Enter();
        Game::GameObject& brute = MakeAt(L"Metadata/Brute", {ground.x + 2, ground.y});
        brute.team = 2;
        ActorTest::World::SetStat(brute, 248, 80);
        ActorTest::FeedLife(brute, 20, 0, 0);
        ActorTest::World::Revive(brute);
        Game::GameObject& chest = MakeAt(L"Metadata/Coffer", {ground.x + 3, ground.y});
        Frame();
        UI::Controls::InGame::InGameUI& ui = *game->GetInGameUI();
        UI::Controls::InGame::TargetFrame& frame = *ui.GetTargetFrame();

        game->SetHoverTarget(&brute);
        EXPECT_TRUE(ui.IsTargetFrameShown());
        EXPECT_EQ(frame.GetTarget(), &brute);
        EXPECT_FLOAT_EQ(frame.GetLifeFraction(), 0.25f) << "20 of 80 life";

        game->SetHoverTarget(&chest);
        EXPECT_FALSE(ui.IsTargetFrameShown()) << "a chest has no life to show";
        EXPECT_EQ(frame.GetTarget(), nullptr);

        game->SetHoverTarget(&brute);
        ASSERT_EQ(frame.GetTarget(), &brute);
        brute.Destroy();
        Frame();
        EXPECT_EQ(game->GetHoveredObject(), nullptr);
        EXPECT_EQ(frame.GetTarget(), nullptr);
        EXPECT_FALSE(ui.IsTargetFrameShown());
    }
}

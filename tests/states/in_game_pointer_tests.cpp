// The in-game state's pointer and held keys as the settings and the key bindings drive them, on
// the loopback instance peer with a local player that acts: the settings read at entry and on each
// change, a held skill key that acts again while it is held, "attack_in_place" holding the player
// still, the corpse search of corpse skills, the session's key-name question, a change of a
// portal's data remaking its label, and the camera of a dead player in an area that spectates.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "actor_test_support.h"
#include "area_run_support.h"
#include "data/all_tables.h"
#include "game/components/animated.h"
#include "game/components/life.h"
#include "game/components/positioned.h"
#include "platform/input/input_queue.h"
#include "session_test_data.h"
#include "client_world/client_world.h"
#include "states/game/in_game_state.h"
#include "tests/fixtures/data/table_writer.h"
#include "ui/controls/element.h"
#include "ui/controls/standard/picture.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/ingame/hud/world_labels.h"
#include "utility/hash_name.h"

namespace
{
    using UI::Controls::InGame::InGameSettingsStore;

    // These are the numbers Windows gives the key-down and key-up messages. HandleWindowMessage
    // receives them raw, with the key code in the WParam, so a test drives the same entry point as
    // a real key press.
    constexpr std::uint32_t WmKeyDown = 0x100, WmKeyUp = 0x101;
    // Keys the UI root routes to its bindings on the key-down message itself.
    constexpr std::int32_t SkillKey = 0x74, AttackInPlaceKey = 0x10, CorpseKey = 0x12, ScreenshotKey = 0x77;

    // The settings the in-game UI reads, registered for the state's Enter and taken back after.
    struct RegisteredSettings
    {
        // The keys go into the store before it is registered, so whoever reads the settings from
        // then on finds them bound. SetInGameSettings hands back the pointer registered before,
        // which is kept for the destructor.
        RegisteredSettings()
        {
            store.SetActionKey(UI::Controls::InGame::kActionUseBoundSkill1, SkillKey);
            store.SetActionKey(UI::Controls::InGame::kActionAttackInPlace, AttackInPlaceKey);
            store.SetActionKey(UI::Controls::InGame::kActionCorpseTargeting, CorpseKey);
            store.SetActionKey(UI::Controls::InGame::kActionScreenshot, ScreenshotKey);
            store.SetKeyName(ScreenshotKey, L"F8");
            previous = UI::Controls::InGame::SetInGameSettings(&store);
        }
        // The destructor body runs before the store member is destroyed, so the registered pointer
        // is already back to the former one when the store goes away.
        ~RegisteredSettings() { UI::Controls::InGame::SetInGameSettings(previous); }
        InGameSettingsStore store;
        UI::Controls::InGame::InGameSettings* previous = nullptr;
    };

    class InGamePointerTest : public ::testing::Test, protected StatesTest::AreaData
    {
    protected:
        // The keyboard state is global to the process. Keys a test left held would otherwise still
        // be down in the next test, so it is cleared however the test ended.
        ~InGamePointerTest() override { Platform::GetKeyboardState().Set({}); }

        void Enter()
        {
            // A failed ASSERT leaves only this helper, not the calling test. In that case hero
            // stays null and ground keeps its -1, -1.
            ASSERT_NO_THROW(hero = &run.Enter());
            ground = run.ground;
        }
        void Frames(int count)
        {
            for (int i = 0; i < count; ++i)
                run.Frame();
        }
        static std::vector<Peers::InstanceClientMessage> WithId(const std::vector<Peers::InstanceClientMessage>& messages, std::uint8_t id)
        {
            // The result keeps the order of arrival, so front() on it is the earliest message with
            // that id.
            std::vector<Peers::InstanceClientMessage> out;
            for (const auto& message : messages)
                if (message.id == id)
                    out.push_back(message);
            return out;
        }
        // Keys (and the left button) down on the keyboard state as the frame reads it.
        static void Hold(std::initializer_list<std::int32_t> codes)
        {
            // The array starts with all keys up and replaces the whole state, so Hold({}) releases
            // everything and a second Hold drops whatever it does not list again. 0x80 is the high
            // bit, which marks a key as down. No message is sent: a test that needs the press
            // itself also calls KeyMessage or PressLeftButton.
            Platform::KeyboardState::Keys keys{};
            for (std::int32_t code : codes)
                keys[static_cast<std::size_t>(code)] = 0x80;
            Platform::GetKeyboardState().Set(keys);
        }
        void KeyMessage(std::uint32_t message, std::int32_t key) { run.game->HandleWindowMessage(nullptr, message, static_cast<Platform::WParam>(key), 0); }
        void PressLeftButton()
        {
            // The world's mouse handler is called directly and the keyboard state is left alone.
            // Tests that want the button to count as held put code 0x01 in Hold first.
            UI::Controls::MouseEventArgs args;
            args.button = static_cast<decltype(args.button)>(1);
            run.game->OnWorldMouseDown(nullptr, &args);
        }
        std::uint8_t ActorIndex() const
        {
            for (std::uint32_t i = 0; i < hero->GetType().GetNetworkedCount(); ++i)
                if (hero->GetNetworkedComponent(i) == hero->GetComponent<Game::Components::Actor>("Actor"))
                    return static_cast<std::uint8_t>(i);
            return 0;
        }
        // The peer puts the player's "Move" skill in the skills bar's first key slot: a skill
        // without skill data, which walks to the ground point and ends on arrival.
        void GiveKeySkill()
        {
            skillId = hero->GetComponent<Game::Components::Actor>("Actor")->FindSkillIdByActionKey(Actions::HashName("Move"));
            // An id of 0 would write the same bytes as an empty slot, and the wait below could
            // then never see a skill arrive.
            ASSERT_NE(skillId, 0);
            // The message is 17 bytes: the id byte, 6 bytes of slots that stay zero, then 10 bytes
            // that begin with the first key slot. That slot therefore sits at bytes 7 and 8, high
            // byte first: a skill id of 0x1234 is written as 0x12, 0x34. The slots left at zero
            // are empty, the left button's among them.
            std::vector<std::uint8_t> bar(1 + 6 + 10, 0);
            bar[0] = 33;
            bar[7] = static_cast<std::uint8_t>(skillId >> 8);
            bar[8] = static_cast<std::uint8_t>(skillId & 0xFF);
            run.server.Send(bar);
            // The message has to travel from the peer to the UI. Until it has, GetKeySkill(0) is
            // null, and a test going on at once would add an input without a skill.
            ASSERT_TRUE(run.Pump([&] { return run.game->GetInGameUI()->GetKeySkill(0) != nullptr; }));
        }
        // Frames until the peer has a request of that id, at most two seconds of them.
        std::vector<Peers::InstanceClientMessage> AwaitRequests(std::uint8_t id)
        {
            // Each round takes what ReceivedSoFar has gathered, so messages with other ids that
            // arrive meanwhile are dropped. After 120 frames without a match the result is empty,
            // which callers must check before using front().
            std::vector<Peers::InstanceClientMessage> found;
            for (int i = 0; i < 120 && found.empty(); ++i)
            {
                Frames(1);
                found = WithId(run.ReceivedSoFar(), id);
            }
            return found;
        }

        // Member order matters here. The settings are registered before run creates and enters the
        // state, which reads them on entry, and since members are destroyed in reverse, run is
        // gone before the settings are taken back.
        RegisteredSettings settings;
        StatesTest::AreaRun run{*this, [](StatesTest::TestStack& stack, std::function<std::uint64_t()> clock) {
                                    return std::make_shared<States::InGameState>(nullptr, stack, std::move(clock));
                                }};
        Game::GameObject* hero = nullptr;
        Utility::Point ground{-1, -1};
        std::uint16_t skillId = 0;
    };

    TEST_F(InGamePointerTest, TheSettingsReachThePointerAtEntryAndOnEveryChange)
    {
        // Both values are changed before the state is entered again, so the first group of checks
        // tells what entry itself reads.
        InGameSettingsStore& store = settings.store;
        store.Set(&InGameSettingsStore::Values::keyPickup, true, L"key_pickup");
        store.Set(&InGameSettingsStore::Values::corpseTargetingByKey, true, L"corpse_targeting");
        // The state entered when the run was made: it read the store then.
        run.stack.PopStates(run.stack.GetStateCount());
        // The same state object goes back on the emptied stack, which runs its entry a second
        // time, now against the changed store.
        run.stack.PushState(run.game);
        const States::InGameState& game = *run.game;
        EXPECT_TRUE(game.GetPointerOptions().keyPickup);
        // The test never sets this one, so true is the store's own default arriving along with the
        // changed values.
        EXPECT_TRUE(game.GetPointerOptions().autoEquip);
        EXPECT_EQ(game.GetPointerOptions().keys[UI::Controls::InGame::kActionAttackInPlace], static_cast<std::uint32_t>(AttackInPlaceKey));
        EXPECT_FALSE(game.IsCorpseTargeting()) << "by key, and the key is up";

        // From here on the state is not entered again, so each new value can reach the pointer
        // options only through the store's notice of a change.
        store.Set(&InGameSettingsStore::Values::keyPickup, false, L"key_pickup");
        store.Set(&InGameSettingsStore::Values::filterWhiteItems, true, L"filter_white_items");
        store.Set(&InGameSettingsStore::Values::screenShake, false, L"screen_shake", L"DISPLAY");
        store.SetActionKey(UI::Controls::InGame::kActionAttackInPlace, 0x11);
        EXPECT_FALSE(game.GetPointerOptions().keyPickup);
        EXPECT_TRUE(game.GetPointerOptions().filterWhiteItems);
        EXPECT_FALSE(game.GetPointerOptions().screenShake);
        EXPECT_EQ(game.GetPointerOptions().keys[UI::Controls::InGame::kActionAttackInPlace], 0x11u);

        // The corpse-targeting key turns it on while held; its release goes back to the setting.
        KeyMessage(WmKeyDown, CorpseKey);
        EXPECT_TRUE(game.IsCorpseTargeting());
        KeyMessage(WmKeyUp, CorpseKey);
        EXPECT_FALSE(game.IsCorpseTargeting());
        // Corpse targeting turns on with this change alone, without any key message in between.
        store.Set(&InGameSettingsStore::Values::corpseTargetingByKey, false, L"corpse_targeting");
        EXPECT_TRUE(game.IsCorpseTargeting());
        // Releasing the key falls back to the setting and not simply to off. With the setting now
        // on, a press and release must leave targeting on.
        KeyMessage(WmKeyDown, CorpseKey);
        KeyMessage(WmKeyUp, CorpseKey);
        EXPECT_TRUE(game.IsCorpseTargeting()) << "always, without a key";
    }

    TEST_F(InGamePointerTest, RequestsCarryTheAutoEquipSettingAndTheAttackInPlaceKey)
    {
        // The expected flags show one bit per condition: 0x8 for auto-equip and 0x1 for the
        // attack-in-place key. With both on, the request carries 0x8 + 0x1 = 0x9.
        struct Case
        {
            bool autoEquip;
            bool attackInPlace;
            std::uint64_t flags;
        };
        const Case cases[] = {{true, false, 0x8}, {false, false, 0x0}, {true, true, 0x9}};
        Enter();
        GiveKeySkill();
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.flags);
            settings.store.Set(&InGameSettingsStore::Values::autoEquip, c.autoEquip, L"auto_equip");
            // The walk started by the previous case may still be running. It gets up to 300 frames
            // to end, so that each case begins with an idle actor.
            for (int i = 0; i < 300 && hero->GetComponent<Game::Components::Actor>("Actor")->GetCurrentAction() != nullptr; ++i)
                Frames(1);
            // The result is thrown away on purpose: it empties the list of received messages, so
            // the request found below belongs to this case.
            run.ReceivedSoFar();
            if (c.attackInPlace)
                Hold({AttackInPlaceKey});
            else
                Hold({});
            // The input is added directly, with no key message, so the attack-in-place key shows
            // itself only through the keyboard state set above.
            run.game->AddHeldInput(32, UI::Controls::InGame::kActionUseBoundSkill1, run.game->GetInGameUI()->GetKeySkill(0));
            const auto requests = AwaitRequests(14);
            ASSERT_FALSE(requests.empty());
            // The size is asserted before the numbers are indexed. Number 2 is the skill id and
            // number 4 holds the flags.
            ASSERT_EQ(requests.front().numbers.size(), 5u);
            EXPECT_EQ(requests.front().numbers[2], skillId);
            EXPECT_EQ(requests.front().numbers[4], c.flags);
        }
    }

    TEST_F(InGamePointerTest, AHeldSkillKeyUsesItsSkillAgainUntilTheKeyIsReleased)
    {
        Enter();
        GiveKeySkill();
        Frames(1);
        // Requests from the set-up are cleared away, so the uses counted below all come from the
        // held key.
        run.ReceivedSoFar();
        Hold({SkillKey});
        // Both halves are needed: the message starts the input, and the keyboard state set before
        // it lets later frames see the key as still down.
        KeyMessage(WmKeyDown, SkillKey);
        // Each walk ends on arrival; the held key uses the skill again when the actor is ready.
        Frames(240);
        const auto uses = WithId(run.ReceivedSoFar(), 14);
        // One use could come from the press alone. A second one within the 240 frames proves that
        // holding the key repeats the skill.
        ASSERT_GE(uses.size(), 2u) << "the key acts again while held";
        for (const auto& use : uses)
        {
            ASSERT_EQ(use.numbers.size(), 5u);
            EXPECT_EQ(use.numbers[2], skillId);
        }
        // The repeated uses share a single held input; they do not add one entry each.
        EXPECT_EQ(run.game->GetHeldInputCount(), 1u);

        Hold({});
        KeyMessage(WmKeyUp, SkillKey);
        Frames(1);
        EXPECT_EQ(run.game->GetHeldInputCount(), 0u) << "released, the key's input goes";
        // This is the same span that gave at least two uses while the key was held. The earlier
        // requests were already taken from the list, so anything found now would have been sent
        // after the release.
        Frames(240);
        EXPECT_TRUE(WithId(run.ReceivedSoFar(), 14).empty());
    }

    TEST_F(InGamePointerTest, AttackInPlaceHoldsThePlayerStillWhileTheLeftButtonIsHeld)
    {
        Enter();
        Frames(1);
        run.ReceivedSoFar();
        // The left button's slot is empty: held with "attack_in_place" it has nothing to do.
        Hold({0x01, AttackInPlaceKey});
        // The button and the key are both down in the keyboard state before either event is
        // delivered, so the button press already finds attack_in_place held.
        PressLeftButton();
        KeyMessage(WmKeyDown, AttackInPlaceKey);
        Frames(60);
        EXPECT_TRUE(WithId(run.ReceivedSoFar(), 14).empty()) << "no step is asked for";
        // The missing request shows that nothing was asked of the peer; the unchanged cell shows
        // that the player did not move locally either.
        EXPECT_EQ(hero->GetPositioned().GetCell().x, ground.x);
        EXPECT_EQ(hero->GetPositioned().GetCell().y, ground.y);

        // Let go of the key: the held button walks again.
        Hold({0x01});
        // The button is not pressed a second time. The requests that follow come from the press
        // made earlier, which is still held.
        KeyMessage(WmKeyUp, AttackInPlaceKey);
        Frames(60);
        EXPECT_FALSE(WithId(run.ReceivedSoFar(), 14).empty());
    }

    TEST_F(InGamePointerTest, ACorpseSkillTakesTheNearestUsableCorpseAroundTheGroundPoint)
    {
        Enter();
        Frames(2);
        std::int32_t px = 0, py = 0;
        // The world position is converted to sub-tiles, the unit the corpses are placed in. The
        // conversion can fail, so its result is asserted before px and py are used.
        ASSERT_TRUE(States::ToSubTile(run.game->GetGroundPoint().x, px));
        ASSERT_TRUE(States::ToSubTile(run.game->GetGroundPoint().y, py));
        const auto& map = run.game->GetCurrentWorld()->GetTileMap();
        // A tile is 23 sub-tiles wide, so the map size is multiplied up before comparing. On a map
        // 10 tiles wide, which is 230 sub-tiles, px must lie from 61 to 169. The margin of 60
        // leaves room for the farthest corpse, placed 31 away.
        ASSERT_TRUE(px > 60 && py > 60 && px + 60 < std::int32_t(map.GetWidth() * 23) && py + 60 < std::int32_t(map.GetHeight() * 23))
            << "the ground point lies well inside the area";
        // Places a brute at an offset from the ground point and makes it alive or dead by the life
        // it is fed, 50 or 0. Whether its corpse may be used is set separately, so each condition
        // of the search can fail on its own.
        auto corpse = [&](std::int32_t dx, std::int32_t dy, bool dead, bool usable) -> Game::GameObject& {
            Game::GameObject& brute = run.MakeAt(L"Metadata/Brute", {px + dx, py + dy});
            brute.team = 2;
            ActorTest::World::SetStat(brute, 248, 50);
            ActorTest::FeedLife(brute, dead ? 0 : 50, 0, 0);
            brute.GetComponent<Game::Components::Life>("Life")->corpseUsable = usable;
            return brute;
        };
        // Past the reach (31 away, size 1), alive, or not usable: none of them is taken.
        corpse(31, 0, true, true);
        // This one and the next are only 5 away, nearer than either valid corpse. A search that
        // skipped the check for death or for usability would pick one of them.
        corpse(0, 5, false, true);
        corpse(-5, 0, true, false);
        // The offsets tell straight-line distance from a sum of steps. The squares are 0 + 400 =
        // 400 here and 144 + 144 = 288 for the next corpse, so the next one is nearer, although
        // its steps add up to 24 against 20. The nearer one is also made last, so taking the first
        // match would fail.
        Game::GameObject& far = corpse(0, -20, true, true);
        Game::GameObject& near = corpse(12, 12, true, true);
        using BoundSkill = States::InGameState::BoundSkill;
        // The skill is put together by hand and does not come through the skills bar, with type6
        // set on it directly.
        auto skill = std::make_shared<BoundSkill>();
        skill->id = hero->GetComponent<Game::Components::Actor>("Actor")->FindSkillIdByActionKey(Actions::HashName("Interaction"));
        skill->type6 = true;
        // With nothing hovered beforehand, a hover target seen after the input can only come from
        // the corpse search.
        ASSERT_EQ(run.game->GetHoveredObject(), nullptr);
        // No frame runs between this call and the check, so the target is decided while the input
        // is being added.
        run.game->AddHeldInput(2, States::InGameState::MouseIndex, skill);
        // The decided target becomes the hover target.
        EXPECT_EQ(run.game->GetHoveredObject(), &near) << "12, 12 is nearer than 0, -20";
        EXPECT_NE(run.game->GetHoveredObject(), &far);
    }

    TEST_F(InGamePointerTest, TheKeyNameQuestionGetsTheScreenshotKeyAndAChangedPortalIsLabelledAgain)
    {
        Enter();
        std::wstring name;
        // The event passes the string by reference and the state's handler writes the answer into
        // it. The expected F8 is the name the settings fixture stored for the screenshot key.
        run.game->GetCurrentSession()->BugReportKeyRequested.Raise(name);
        EXPECT_EQ(name, L"F8");

        Game::GameObject& coffer = run.MakeAt(L"Metadata/Coffer", {ground.x + 3, ground.y});
        UI::Controls::InGame::WorldLabels& labels = *run.game->GetInGameUI()->GetWorldLabels();
        Frames(2);
        // The count is read just before the event and again right after it, with no frame between,
        // so the difference is the event's doing and the queue has not been worked off yet. The
        // event is raised by hand, which lets a plain coffer serve as the changed object.
        const std::size_t pending = labels.GetPendingCount();
        run.game->GetCurrentWorld()->PortalChangedEvent.Raise(coffer);
        EXPECT_EQ(labels.GetPendingCount(), pending + 1) << "queued for a new label";
    }

    TEST_F(InGamePointerTest, ActingOnSomethingOtherThanTheInteractionTargetClosesTheInteractionWindows)
    {
        Enter();
        Game::GameObject& chest = run.MakeAt(L"Metadata/Coffer", {ground.x + 3, ground.y});
        Frames(1);
        run.ReceivedSoFar();
        UI::Controls::InGame::InGameUI& ui = *run.game->GetInGameUI();
        // Interacting with the hovered chest is acting on the interaction target: nothing closes.
        run.game->SetHoverTarget(&chest);
        Hold({0x01});
        PressLeftButton();
        ASSERT_EQ(run.game->GetInteractionTarget(), &chest);
        // The counter is read after the click, so windows closed by the click itself do not matter
        // to the comparisons below.
        const int closed = ui.interactionWindowsClosed;
        Hold({});
        Frames(2);
        // The event is raised by hand while the chest is still the interaction target, which is
        // the case where the counter must stand still.
        run.game->GetCurrentSession()->SkillUsed.Raise();
        EXPECT_EQ(ui.interactionWindowsClosed, closed);
        // A walk from a skill key with nothing hovered leaves the chest's windows.
        GiveKeySkill();
        // Without this the chest would still be hovered and the key skill would act on it, not on
        // the ground.
        run.game->SetHoverTarget(nullptr);
        Hold({SkillKey});
        KeyMessage(WmKeyDown, SkillKey);
        EXPECT_FALSE(AwaitRequests(14).empty());
        // The held key may act more than once before the request is seen, so the check asks for a
        // higher count and not for an exact one.
        EXPECT_GT(ui.interactionWindowsClosed, closed);
    }

    // The sample areas with the first one (the one entered) spectating after death, or only
    // having a waypoint (the byte the world map reads, which says nothing about the camera).
    Data::Testing::DataFiles SpectatingAreas(const wchar_t* firstAreaFlag)
    {
        using Data::Testing::List;
        using Data::Testing::Ref;
        // The column to set is a parameter, so both kinds of area differ in that one value of the
        // first row and in nothing else. The first and third rows share a name and an AreaHash,
        // and differ in Id and Difficulty.
        Data::Testing::TableWriter areas(Data::WorldAreas_Row::kLayout);
        areas.AddRow().Set(L"Id", L"1_1_1").Set(L"Name", L"The Grey Coast").Set(L"MonsterLevel", 1).Set(L"AreaHash", 0x1111u)
            .Set(L"Topologies", List{Ref{0}}).Set(L"Shrines", List{Ref{0}}).Set(L"Difficulty", Ref{0}).Set(L"TownPortalTarget", Ref{1})
            .Set(L"Areas14", List{Ref{1}}).Set(L"MonsterVarieties107", List{Ref{0}}).Set(firstAreaFlag, 1);
        areas.AddRow().Set(L"Id", L"1_1_town").Set(L"Name", L"Harbour Camp").Set(L"AreaHash", 0x2222u).Set(L"Difficulty", Ref{1});
        areas.AddRow().Set(L"Id", L"2_1_1").Set(L"Name", L"The Grey Coast").Set(L"AreaHash", 0x1111u).Set(L"Difficulty", Ref{1});
        return {{areas.Layout().Path(), areas.Write()}};
    }

    struct SpectatingData : StatesTest::AreaData
    {
        // The tables are passed to the AreaData base, so they are complete before any member of a
        // fixture derived from this type is built.
        explicit SpectatingData(const wchar_t* firstAreaFlag = L"SpectateAfterDeath") : StatesTest::AreaData(SpectatingAreas(firstAreaFlag)) {}
    };

    class InGameSpectateTest : public ::testing::Test, protected SpectatingData
    {
    protected:
        // The default argument lets TEST_F create the fixture without arguments, while a derived
        // fixture can name another column.
        explicit InGameSpectateTest(const wchar_t* firstAreaFlag = L"SpectateAfterDeath") : SpectatingData(firstAreaFlag) {}

        Game::GameObject& Player(Utility::Point cell, std::uint8_t team)
        {
            Game::GameObject& other = run.MakeAt(L"Metadata/WalkingHero", cell);
            other.team = team;
            // The new player ends up alive with 100 of 100 life, so a test's choice of whom to
            // watch hangs on the team and on later deaths.
            ActorTest::World::SetStat(other, 248, 100);
            ActorTest::World::SetLife(other, 100, 100);
            ActorTest::World::Revive(other);
            return other;
        }

        // The run takes its data from the base class, which is built before it. No settings are
        // registered in this fixture.
        StatesTest::AreaRun run{*this, [](StatesTest::TestStack& stack, std::function<std::uint64_t()> clock) {
                                    return std::make_shared<States::InGameState>(nullptr, stack, std::move(clock));
                                }};
    };

    TEST_F(InGameSpectateTest, ADeadPlayerWatchesTheFirstLivingTeammateOnceItsDeathAnimationHasEnded)
    {
        Game::GameObject* hero = nullptr;
        ASSERT_NO_THROW(hero = &run.Enter());
        const Utility::Point ground = run.ground;
        // Listed first, but of another team: never watched.
        Player({ground.x + 8, ground.y}, 2);
        Game::GameObject& mate = Player({ground.x, ground.y + 8}, 1);
        auto* picture = run.game->GetInGameUI()->GetPvpSpectatingPicture();
        ASSERT_NE(picture, nullptr);
        run.Frame();
        // A living player keeps the camera, even with a living teammate in the area.
        EXPECT_EQ(run.game->GetCameraFollowedObject(), hero);
        EXPECT_FALSE(picture->IsVisible());

        // Life is first fed as zero and then Die is called by hand, so the death starts at a known
        // point in the test.
        ActorTest::FeedLife(*hero, 0, 0, 0);
        hero->GetComponent<Game::Components::Life>("Life")->Die(0, false);
        const Animation::Components::AnimationController* controller = hero->GetComponent<Game::Components::Animated>("Animated")->GetController();
        ASSERT_NE(controller, nullptr);
        run.Frame();
        // A current animation of -1 means that none is playing. Without this check, an animation
        // that never started would satisfy the wait below at once.
        ASSERT_NE(controller->GetCurrentAnimation(), -1) << "the death animation plays";
        EXPECT_EQ(run.game->GetCameraFollowedObject(), hero) << "watched to its end first";
        ASSERT_TRUE(run.Pump([&] { return controller->GetCurrentAnimation() == -1; }));
        // One more frame lets the state notice that the animation is over and choose whom to
        // follow.
        run.Frame();
        EXPECT_EQ(run.game->GetCameraFollowedObject(), &mate);
        EXPECT_TRUE(picture->IsVisible());

        // With no teammate alive the camera goes back to the player.
        ActorTest::FeedLife(mate, 0, 0, 0);
        // The player of the other team is still alive, so the camera's return to the hero also
        // shows that it is not taken as a substitute. A single frame is enough: the teammate's own
        // death animation is not waited for.
        mate.GetComponent<Game::Components::Life>("Life")->Die(0, false);
        run.Frame();
        EXPECT_EQ(run.game->GetCameraFollowedObject(), hero);
        EXPECT_FALSE(picture->IsVisible());
    }

    struct InGameWaypointAreaTest : InGameSpectateTest
    {
        // The first area gets a different column set and everything else is inherited, so a
        // different outcome comes down to that column.
        InGameWaypointAreaTest() : InGameSpectateTest(L"Waypoint") {}
    };

    TEST_F(InGameWaypointAreaTest, AnAreaWithAWaypointButNoSpectatingKeepsTheCameraOnTheDeadPlayer)
    {
        Game::GameObject* hero = nullptr;
        ASSERT_NO_THROW(hero = &run.Enter());
        ASSERT_TRUE(run.game->GetInGameUI() != nullptr);
        // A living teammate is present, so the camera cannot be staying on the hero merely for
        // lack of someone to watch.
        Player({run.ground.x, run.ground.y + 8}, 1);
        ActorTest::FeedLife(*hero, 0, 0, 0);
        hero->GetComponent<Game::Components::Life>("Life")->Die(0, false);
        const Animation::Components::AnimationController* controller = hero->GetComponent<Game::Components::Animated>("Animated")->GetController();
        ASSERT_NE(controller, nullptr);
        // During the death animation the camera stays on the hero even in an area that spectates.
        // Only after its end does the check below tell the two kinds of area apart.
        ASSERT_TRUE(run.Pump([&] { return controller->GetCurrentAnimation() == -1; }));
        run.Frame();
        EXPECT_EQ(run.game->GetCameraFollowedObject(), hero) << "a living teammate stands by, but the area does not spectate";
        EXPECT_FALSE(run.game->GetInGameUI()->GetPvpSpectatingPicture()->IsVisible());
    }
}

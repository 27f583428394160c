// The labels over world objects: which objects get labels and when they show or take the mouse,
// hover on top per description mode, placing over the projected point with the cull margin, the
// queue and removal, and the in-game UI's wiring of them. The reservation line, which needs real
// world items, is tested with the ground item popup.

#include <cmath>
#include <limits>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "game/components/player.h"
#include "game/components/targetable.h"
#include "game/components/world_component_factories.h"
#include "game_test_support.h"
#include "world_test_support.h"
#include "in_game_ui_fixture.h"
#include "platform/input/input_queue.h"
#include "renderer/camera.h"
#include "ui/ingame/items/ground_item_popup.h"
#include "ui/ingame/items/item_preview.h"
#include "ui/ingame/hud/world_labels.h"
#include "ui/ingame/hud/world_object_popup.h"

namespace
{
    using UI::Controls::Element;
    using UI::Controls::ItemControls::GroundItemPopup;
    using UI::Controls::InGame::WorldLabelFacts;
    using UI::Controls::InGame::WorldLabels;
    using UI::Controls::InGame::WorldObjectPopup;

    // The non-finite values stand for points that do not project. They go into an object's screen
    // position, and the scripted facts pass them on unscaled.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

    // What each test object is, and where on the 2560 x 1600 screen it projects.
    struct LabelledThing
    {
        // The defaults describe a large, targetable, labelled chest projecting at (1000, 600), so
        // a test sets just the fields that differ from that.
        bool qualifies = true;
        bool targetable = true;
        bool item = false;
        WorldLabelFacts::ItemFacts facts;
        bool smallChest = false;
        std::wstring name = L"Chest";
        float screenX = 1000.0f, screenY = 600.0f;
        bool hasPoint = true;
        // The value is not read by the scripted facts. The address of this field serves as the
        // item's key, so two filed items differ even when all their values are equal.
        int key = 0;
    };

    // The entry for anything made outside Thing(), such as the player. Qualifies answers false for
    // it, so the counts of queued labels hold just the objects a test made on purpose.
    LabelledThing NotLabelled()
    {
        LabelledThing t;
        t.qualifies = false;
        return t;
    }

    // Answers the layer's questions from a table keyed by object address. A test changes an
    // object's state by editing its entry, and the layer picks the change up the next time it
    // asks.
    struct ScriptedFacts : WorldLabelFacts
    {
        // An object being made takes what the test is about to file for it.
        const LabelledThing* Find(const Game::GameObject& o) const
        {
            // The result is never null: an address that is not filed yet gets the entry in next.
            // That matters while an object is being created, when the world can announce it before
            // the test knows its address.
            const auto found = things.find(&o);
            return found != things.end() ? &found->second : &next;
        }
        bool Qualifies(const Game::GameObject& o) const override { return Find(o) != nullptr && Find(o)->qualifies && !o.IsBeingDestroyed(); }
        bool AllowsTargeting(const Game::GameObject& o) const override { return Find(o) != nullptr && Find(o)->targetable; }
        bool GetItem(const Game::GameObject& o, ItemFacts& facts) const override
        {
            const LabelledThing* t = Find(o);
            if (t == nullptr || !t->item)
                return false;
            facts = t->facts;
            // The key is an address inside the map's node. A std::map does not move its nodes when
            // others are inserted, and assigning a new LabelledThing to the entry keeps the
            // address too, so an item has the same key from frame to frame.
            facts.key = &t->key;
            return true;
        }
        bool IsSmallChest(const Game::GameObject& o) const override { return Find(o) != nullptr && Find(o)->smallChest; }
        std::wstring GetName(const Game::GameObject& o) const override { return Find(o) != nullptr ? Find(o)->name : L""; }
        // Through a camera whose view and projection are the identity: x from -1 to 1 spans the width,
        // y from 1 to -1 the height.
        bool GetWorldPoint(const Game::GameObject& o, Renderer::Vector3& point) const override
        {
            const LabelledThing* t = Find(o);
            if (t == nullptr || !t->hasPoint)
                return false;
            // The inverse of the identity camera's mapping to a 2560 x 1600 screen. The default
            // (1000, 600) becomes 1000 / 1280 - 1 = -0.21875 and 1 - 600 / 800 = 0.25.
            point = {t->screenX / 1280.0f - 1.0f, 1.0f - t->screenY / 800.0f, 0.0f};
            // With a NaN or an infinity in either coordinate both are handed over as they are, so
            // the layer gets the signs the test wrote: the scaling above would turn a y of
            // +infinity into -infinity.
            if (!std::isfinite(t->screenX) || !std::isfinite(t->screenY))
                point = {t->screenX, t->screenY, 0.0f};
            return true;
        }
        std::map<const Game::GameObject*, LabelledThing> things;
        LabelledThing next = NotLabelled();
    };

    struct WorldLabelsTest : InGameUiTesting::InGameUiTest
    {
        WorldLabelsTest()
        {
            // The camera has the same size as the layer set up in Attach(), and an identity
            // matrix, so screenX and screenY can be compared directly with the labels' screen
            // positions.
            camera.width = 2560;
            camera.height = 1600;
            camera.viewProjection.value = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            settings.SetActionKey(UI::Controls::InGame::kActionHighlight, 18);
        }
        ~WorldLabelsTest() override
        {
            // The layer is owned by this fixture and just listed under the top element, so it has
            // to leave that list before it is destroyed. Members go before the base fixture's
            // destructor runs, and the base still has the element tree. The pointer is empty when
            // a test has already let go of the layer.
            if (labels)
                Top().children.Detach(labels.get());
        }

        // The layer over the whole screen, attached to a session in a world with the player in it.
        WorldLabels& Attach()
        {
            EnterWorld();
            labels = std::make_unique<WorldLabels>(settings);
            // The facts must be in place before SetSession below, which goes through the objects
            // already in the world and asks which of them qualify.
            labels->SetFacts(&facts);
            // The lambda reads the fixture's flag at each call, so a test presses or releases the
            // key by setting keyHeld, without touching the layer again.
            labels->highlightKeyHeld = [this] { return keyHeld; };
            Show(labels);
            labels->SetSizeXY(2560.0f, 1600.0f);
            UI::Controls::InGame::WorldLabelHost host;
            // The layer listens to the fixture's own event. Raising it with an object or with null
            // stands for the game state changing what is hovered, with no mouse involved.
            host.hoverChanged = &hoverChanged;
            // Null is recorded as well, so the list shows both the start and the end of a hover in
            // the order they came.
            host.labelHovered = [this](Game::GameObject* o, UI::FloatPoint) { labelHovered.push_back(o); };
            host.labelMouseDown = [this](UI::Controls::MouseEventArgs*) { ++clicks; };
            labels->SetHost(host);
            labels->SetSession(session.get(), &world, &camera);
            return *labels;
        }
        // The description is filed twice. It is put in next first because the layer may ask about
        // the object while Make is still running, then stored under the real address once that is
        // known. Resetting next afterwards keeps later, unrelated objects from being labelled.
        Game::GameObject& Thing(LabelledThing thing, Utility::Point cell = {55, 55})
        {
            facts.next = thing;
            // The call names its class because the in-game UI fixture has a Make of its own, which
            // builds the UI and hides the one that builds objects.
            Game::GameObject& o = HudTest::HudFixture::Make(L"Metadata/Rock", cell);
            facts.things[&o] = thing;
            facts.next = NotLabelled();
            return o;
        }
        // By default an unreserved item that is not of normal rarity. The time left is a fraction,
        // where 0.5 is half the reservation, and owner 0 means that it is reserved for nobody in
        // particular.
        static LabelledThing Item(bool normal = false, float left = 0.0f, std::uint32_t owner = 0)
        {
            LabelledThing t;
            t.item = true;
            t.facts.normalRarity = normal;
            t.facts.allocationLeft = left;
            t.facts.owner = owner;
            return t;
        }
        static LabelledThing Chest(bool small)
        {
            LabelledThing t;
            t.smallChest = small;
            return t;
        }
        void Frame() { labels->Update(0.0f, 0.016f); }
        LabelledThing& Of(Game::GameObject& o) { return facts.things[&o]; }
        // Counts the entries still pending and those already sorted into groups, so the result
        // does not depend on how far the layout has got when a test asks.
        std::size_t LayoutSize() const
        {
            std::size_t n = labels->GetLayout().GetPending().size();
            for (const auto& group : labels->GetLayout().GetGroups())
                n += group.entries.size();
            return n;
        }

        // The layer keeps pointers to the facts, the camera and the event. Members are destroyed
        // in reverse order of declaration, so labels has to stay below them for the layer to go
        // first.
        ScriptedFacts facts;
        Renderer::Camera camera{{0.0f, 0.0f, 0.0f}};
        Utility::Event<Game::GameObject*> hoverChanged;
        std::vector<Game::GameObject*> labelHovered;
        int clicks = 0;
        bool keyHeld = false;
        std::unique_ptr<WorldLabels> labels;
    };

    // Each case makes one object, applies the settings, checks its label and removes it again, so
    // no label from one row can affect the next. Visibility and mouse are checked apart because
    // they do differ: a filtered item or a small chest is hidden with its mouse flag on, and
    // key_pickup shows an item with it off.
    TEST_F(WorldLabelsTest, VisibilityAndMouseFollowTheFiltersAndReservations)
    {
        struct Case
        {
            const char* name;
            LabelledThing thing;
            bool labelsShown, alwaysHighlight, filterWhite, keyPickup, keyHeld;
            // The expected results; the flags on the line above are the inputs.
            bool visible, mouse;
        };
        // Two rows traced: a normal item with always_highlight and the white filter on is hidden
        // while the key is up, and the same row with keyHeld true shows it. For reservations, 0.5
        // left with owner 0 shows the item while labels are off, but 0.001 left no longer does.
        const Case cases[] = {
            {"an item while labels are off", Item(), false, false, false, false, false, false, false},
            {"an item while labels are shown", Item(), true, false, false, false, false, true, true},
            {"a small chest stays hidden while labels are shown", Chest(true), true, false, false, false, false, false, true},
            {"a large chest shows", Chest(false), true, false, false, false, false, true, true},
            {"a normal item is filtered while the key is up", Item(true), true, true, true, false, false, false, true},
            {"a normal item shows while the key is held", Item(true), true, true, true, false, true, true, true},
            {"a magic item is never filtered", Item(false), true, true, true, false, false, true, true},
            {"filtering needs always_highlight", Item(true), true, false, true, false, false, true, true},
            {"an item reserved for nobody in particular shows with labels off", Item(false, 0.5f, 0), false, false, false, false, false, true, true},
            {"an item reserved for another player is like any other", Item(false, 0.5f, 999), false, false, false, false, false, false, false},
            {"a reservation at 0.1 % or less is over", Item(false, 0.001f, 0), false, false, false, false, false, false, false},
            {"key_pickup: shown but not taking the mouse", Item(), true, false, false, true, false, true, false},
            {"key_pickup with the key held takes the mouse", Item(), true, false, false, true, true, true, true},
            {"key_pickup leaves chests alone", Chest(false), true, false, false, true, false, true, true},
        };
        WorldLabels& l = Attach();
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            settings.SetAlwaysHighlight(c.alwaysHighlight);
            settings.Set(&UI::Controls::InGame::InGameSettingsStore::Values::filterWhiteItems, c.filterWhite, L"filter_white_items");
            settings.Set(&UI::Controls::InGame::InGameSettingsStore::Values::keyPickup, c.keyPickup, L"key_pickup");
            keyHeld = c.keyHeld;
            Game::GameObject& o = Thing(c.thing);
            // No frame has run since the object appeared, so it is still in the queue here. This
            // call both makes its label and applies the visibility.
            l.UpdateLabelState(c.labelsShown);
            Element* label = l.FindLabel(o);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->IsVisible(), c.visible);
            EXPECT_EQ(label->mouseEnabled, c.mouse);
            EXPECT_EQ(label->tag, c.thing.item ? UI::Controls::InGame::kItemPopupGroundTag : UI::Controls::InGame::kWorldObjectPopupTag);
            // The label goes with the object, so the pointer above must not be used after this
            // line.
            l.RemoveObject(o);
            EXPECT_EQ(l.FindLabel(o), nullptr);
        }

        // An item reserved for the local player shows with labels off.
        Game::GameObject& mine = Thing(Item(false, 0.5f, session->GetLocalPlayerId()));
        // The reservation is the same half as in the row for player 999. The owner's id alone, now
        // the session's local player, turns the hidden label into a shown one.
        l.UpdateLabelState(false);
        EXPECT_TRUE(l.FindLabel(mine)->IsVisible());
        // A reservation running out is noticed by the frame update.
        Of(mine).facts.allocationLeft = 0.0f;
        Frame();
        EXPECT_FALSE(l.FindLabel(mine)->IsVisible());
    }

    TEST_F(WorldLabelsTest, ObjectsAreLabelledFromTheWorldAndDroppedWhenTheyGo)
    {
        // These two are made before the layer is attached, so it has to find them by looking
        // through the world rather than by being told of new objects.
        Game::GameObject& before = Thing(Chest(false));
        Game::GameObject& monster = Thing(NotLabelled());
        WorldLabels& l = Attach();
        // Already in the world: queued at attach, made by the first frame.
        EXPECT_EQ(l.GetPendingCount(), 1u);
        Frame();
        ASSERT_NE(l.FindLabel(before), nullptr);
        EXPECT_EQ(l.FindLabel(monster), nullptr) << "creatures never get labels";
        // The cast relies on chests getting a WorldObjectPopup and items a GroundItemPopup, and on
        // the null check just above.
        EXPECT_EQ(static_cast<WorldObjectPopup*>(l.FindLabel(before))->GetLabel().GetText(), L"Chest");

        // Arriving later: queued as it appears. Removed while queued: never labelled.
        Game::GameObject& queued = Thing(Item());
        Game::GameObject& later = Thing(Item());
        EXPECT_EQ(l.GetPendingCount(), 2u);
        l.RemoveObject(queued);
        Frame();
        EXPECT_EQ(l.FindLabel(queued), nullptr);
        ASSERT_NE(l.FindLabel(later), nullptr);
        // Item labels draw below the others; each item has a hidden description in the top layer.
        EXPECT_EQ(l.GetLabelsLayer().children[0], l.FindLabel(later));
        Element* description = l.FindDescription(later);
        ASSERT_NE(description, nullptr);
        EXPECT_EQ(description->GetParent(), &l.GetTopLayer());
        EXPECT_FALSE(description->IsVisible());
        EXPECT_FALSE(description->mouseEnabled);

        // No longer targetable (an opened chest): gone at the next frame, with its layout entry.
        l.UpdateLabelState(true);
        Frame();
        // Two labels exist but one entry is laid out, as the chest's popup takes no part in the
        // layout.
        EXPECT_EQ(LayoutSize(), 1u);
        Of(before).targetable = false;
        Of(later).targetable = false;
        Frame();
        EXPECT_EQ(l.FindLabel(before), nullptr);
        EXPECT_EQ(l.FindLabel(later), nullptr);
        EXPECT_EQ(l.FindDescription(later), nullptr);
        EXPECT_TRUE(l.GetLabelsLayer().children.Empty());
        EXPECT_TRUE(l.GetTopLayer().children.Empty());
        l.Update(0.0f, 0.0f);
        EXPECT_EQ(LayoutSize(), 0u);

        // An object deleted from the world takes its label with it; a detach forgets everything.
        Game::GameObject& rock = Thing(Chest(false));
        Frame();
        ASSERT_NE(l.FindLabel(rock), nullptr);
        // Neither RemoveObject nor a frame follows. The label must be gone as soon as the registry
        // deletes the object, since the layer would otherwise hold on to an object that no longer
        // exists.
        world.GetRegistry().Delete(rock);
        EXPECT_TRUE(l.GetLabelsLayer().children.Empty());
        Thing(Chest(false));
        Frame();
        // The chest made just before has a label at this point, so the empty layer below shows
        // that the detach removed it.
        l.SetSession(nullptr, nullptr, nullptr);
        EXPECT_TRUE(l.GetLabelsLayer().children.Empty());
        Thing(Chest(false));
        EXPECT_EQ(l.GetPendingCount(), 0u) << "no longer listening to the world";
    }

    TEST_F(WorldLabelsTest, LabelsStandOverTheirProjectedPointAndOnlyNearOnesAreLaidOut)
    {
        WorldLabels& l = Attach();
        l.UpdateLabelState(true);
        LabelledThing chest = Chest(false);
        chest.screenX = 1000.0f;
        chest.screenY = 600.0f;
        Game::GameObject& c = Thing(chest);
        Game::GameObject& item = Thing(Item());
        Frame();
        // A popup is centred on its point (half its size rounded down).
        Element* popup = l.FindLabel(c);
        const UI::FloatPoint at = popup->GetScreenPosition();
        // The rounding keeps popups on whole pixels: one 101 units wide would start at 1000 - 50 =
        // 950.
        EXPECT_NEAR(at.x, 1000.0f - std::floor(popup->GetWidth() / 2.0f), 0.01f);
        EXPECT_NEAR(at.y, 600.0f - std::floor(popup->GetHeight() / 2.0f), 0.01f);
        // An item label puts its name's centre there.
        auto* itemLabel = static_cast<GroundItemPopup*>(l.FindLabel(item));
        const UI::FloatPoint centre = itemLabel->GetNameCentre();
        EXPECT_NEAR(itemLabel->GetScreenPosition().x, 1000.0f - std::floor(centre.x), 0.01f);
        EXPECT_EQ(LayoutSize(), 1u) << "only item labels are laid out";

        // The cull rectangle is the screen grown by a fifth of the layer's size on each side: 512
        // and 320 pixels here. A label just inside is laid out, one beyond is placed but not.
        const UI::FloatRect cull = l.GetCullRect();
        EXPECT_FLOAT_EQ(cull.left, -512.0f);
        // The layer is 1600 high and a fifth of that is 320, so the bottom edge lies at 1600 + 320
        // = 1920.
        EXPECT_FLOAT_EQ(cull.bottom, 1920.0f);
        struct Case
        {
            const char* name;
            float x, y;
            bool laidOut;
        };
        // The position is where the name's centre goes, and the label reaches out from there. The
        // left margin ends at -512: at -500 the centre itself is inside, while at -700 the label
        // would have to reach 188 pixels to the right to touch it. Below, 1900 is inside 1920 and
        // 2100 is 180 pixels past it.
        const Case cases[] = {
            {"on screen", 100.0f, 100.0f, true},
            {"left, its right edge inside the margin", -500.0f, 600.0f, true},
            {"left, wholly beyond the margin", -700.0f, 600.0f, false},
            {"below, inside the margin", 1000.0f, 1900.0f, true},
            {"below, beyond", 1000.0f, 2100.0f, false},
        };
        for (const Case& k : cases)
        {
            SCOPED_TRACE(k.name);
            // Editing the filed entry moves the object. The label follows at the next frame
            // because its point is asked for again.
            Of(item).screenX = k.x;
            Of(item).screenY = k.y;
            Frame();
            EXPECT_NEAR(itemLabel->GetScreenPosition().x, k.x - std::floor(centre.x), 0.01f) << "positioned either way";
            EXPECT_EQ(LayoutSize(), k.laidOut ? 1u : 0u);
        }

        // Points that do not project keep the label out of sight and out of the layout, without
        // disturbing the rest; a finite point brings it back.
        const float bad[][2] = {{kNaN, 100.0f}, {100.0f, kInf}, {-kInf, kNaN}, {3.0e38f, 3.0e38f}};
        for (const auto& p : bad)
        {
            Of(item).screenX = p[0];
            Of(item).screenY = p[1];
            Frame();
            EXPECT_FALSE(itemLabel->IsVisible());
            EXPECT_EQ(LayoutSize(), 0u);
            EXPECT_TRUE(popup->IsVisible());
        }
        // A different path from the bad coordinates: here the facts report that there is no point
        // at all.
        Of(item).hasPoint = false;
        Frame();
        EXPECT_FALSE(itemLabel->IsVisible());
        // The whole entry is replaced because two things need undoing, the missing point and the
        // last pair of bad coordinates.
        Of(item) = Item();
        Frame();
        EXPECT_TRUE(itemLabel->IsVisible());
        EXPECT_EQ(LayoutSize(), 1u);
        // No camera: nothing is placed, nothing breaks.
        l.SetSession(session.get(), &world, nullptr);
        Frame();
        // The label is looked up again instead of using itemLabel, since setting a session can
        // discard the labels made before it.
        EXPECT_FALSE(l.FindLabel(item)->IsVisible());
    }

    // The description mode decides which of two things a hover does: move the item's label to the
    // top layer, show its description there, or both. The end of the hover must undo whichever
    // happened, so each case starts from the same state.
    TEST_F(WorldLabelsTest, HoverBringsTheLabelOnTopAsTheDescriptionModeSays)
    {
        struct Case
        {
            const char* name;
            std::int32_t mode;
            bool labelOnTop, descriptionShown;
        };
        const Case cases[] = {
            {"mini: the label on top, no description", 0, true, false},
            {"full: the description, the label stays", 1, false, true},
            {"both", 2, true, true},
        };
        WorldLabels& l = Attach();
        l.UpdateLabelState(true);
        // The line on which the bottom edge of a shown description rests.
        l.SetDescriptionBottom(1400.0f);
        Game::GameObject& item = Thing(Item());
        Frame();
        auto* label = static_cast<GroundItemPopup*>(l.FindLabel(item));
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            settings.Set(&UI::Controls::InGame::InGameSettingsStore::Values::groundItemDescriptions, c.mode, L"ground_item_descriptions");
            hoverChanged.Raise(&item);
            EXPECT_EQ(label->GetParent(), c.labelOnTop ? &l.GetTopLayer() : &l.GetLabelsLayer());
            EXPECT_EQ(label->IsHighlighted(), c.labelOnTop);
            Element* description = l.FindDescription(item);
            EXPECT_EQ(description->IsVisible(), c.descriptionShown);
            if (c.descriptionShown)
            {
                // The height on screen includes the element's scale. A description 250.5 high
                // would start at floor(1400 - 250.5) = 1149.
                const float height = description->GetHeight() * description->GetScale().y;
                EXPECT_FLOAT_EQ(description->GetScreenPosition().y, std::floor(1400.0f - height));
            }
            // The hover ends before the next case changes the mode, because a change of mode
            // during a hover has an effect of its own, tested after the loop.
            hoverChanged.Raise(nullptr);
            EXPECT_EQ(label->GetParent(), &l.GetLabelsLayer());
            EXPECT_FALSE(label->IsHighlighted());
            EXPECT_FALSE(description->IsVisible());
        }

        // Switching to "full" while hovering puts the label back.
        settings.Set(&UI::Controls::InGame::InGameSettingsStore::Values::groundItemDescriptions, 0, L"ground_item_descriptions");
        hoverChanged.Raise(&item);
        ASSERT_EQ(label->GetParent(), &l.GetTopLayer());
        settings.Set(&UI::Controls::InGame::InGameSettingsStore::Values::groundItemDescriptions, 1, L"ground_item_descriptions");
        // No hover event was raised in between, so the change of the setting alone moved the label
        // back.
        EXPECT_EQ(label->GetParent(), &l.GetLabelsLayer());
        EXPECT_EQ(l.GetHoveredLabel(), nullptr);

        // A small chest, hidden among the labels, appears on top while hovered and lights up.
        Game::GameObject& chest = Thing(Chest(true));
        Frame();
        auto* popup = static_cast<WorldObjectPopup*>(l.FindLabel(chest));
        EXPECT_FALSE(popup->IsVisible());
        hoverChanged.Raise(&chest);
        EXPECT_EQ(popup->GetParent(), &l.GetTopLayer());
        EXPECT_TRUE(popup->IsVisible());
        EXPECT_EQ(popup->GetBackgroundColour(), 0xF02B2B2Bu);
        // The hovered object going away takes its label out of the top layer.
        l.RemoveObject(chest);
        EXPECT_EQ(l.GetHoveredLabel(), nullptr);
        EXPECT_TRUE(l.GetTopLayer().children.Items().size() == 1u) << "only the item's description is left";
        // The hovered chest lost its label two steps earlier. Ending the hover now has to cope
        // with there being no label to put back.
        hoverChanged.Raise(nullptr);

        // Hovering an object not labelled yet makes its label at once.
        Game::GameObject& fresh = Thing(Chest(false));
        // There is no frame between making the object and hovering it, so the label cannot have
        // come from the ordinary pass over the queue.
        hoverChanged.Raise(&fresh);
        ASSERT_NE(l.FindLabel(fresh), nullptr);
        EXPECT_EQ(l.GetHoveredLabel(), l.FindLabel(fresh));
        EXPECT_EQ(static_cast<WorldObjectPopup*>(l.FindLabel(fresh))->GetBackgroundColour(), 0xF02B2B2Bu);
        hoverChanged.Raise(nullptr);
        EXPECT_EQ(static_cast<WorldObjectPopup*>(l.FindLabel(fresh))->GetBackgroundColour(), 0xF0000000u);
    }

    // The cursor does not move when labels appear, so no mouse event would tell the state about
    // the label now under it. The layer has to check the cursor itself when it updates the labels.
    TEST_F(WorldLabelsTest, ALabelUnderARestingCursorHoversItsObjectWhenLabelsAppear)
    {
        WorldLabels& l = Attach();
        Game::GameObject& chest = Thing(Chest(false));
        Frame();
        // The chest projects at the default (1000, 600) and its popup is centred there, so this
        // point is inside the label.
        Platform::GetCursorState().Set(1000, 600);
        l.UpdateLabelState(false);
        EXPECT_TRUE(labelHovered.empty()) << "a hidden label is not under the cursor";
        l.UpdateLabelState(true);
        EXPECT_EQ(labelHovered, (std::vector<Game::GameObject*>{&chest}));
        Platform::GetCursorState().Set(10, 10);
        l.UpdateLabelState(true);
        // The count staying at one also shows that an empty spot is not reported as a null hover.
        EXPECT_EQ(labelHovered.size(), 1u) << "nothing under the cursor";
        // The cursor state is shared by the whole process, so the position is cleared to keep it
        // from reaching later tests.
        Platform::GetCursorState().Forget();
    }

    // The events are raised on the label by hand, which checks the handlers without any hit
    // testing. The second half replaces the fixture's layer with the one the in-game UI builds for
    // itself.
    TEST_F(WorldLabelsTest, LabelsHandTheirMouseToTheStateAndTheUiRootWiresThem)
    {
        WorldLabels& l = Attach();
        l.UpdateLabelState(true);
        Game::GameObject& chest = Thing(Chest(false));
        Frame();
        Element* label = l.FindLabel(chest);
        UI::Controls::MouseEventArgs args;
        label->MouseMove.Raise(label, &args);
        label->MouseDown.Raise(label, &args);
        label->MouseLeave.Raise(label, &args);
        // Moving over the label reports its object and leaving it reports null; the press in
        // between goes to the click handler and adds nothing here.
        EXPECT_EQ(labelHovered, (std::vector<Game::GameObject*>{&chest, nullptr}));
        EXPECT_EQ(clicks, 1);
        // Removed labels no longer call.
        l.RemoveObject(chest);
        // Removal is silent: it does not add a second null for the label that went away.
        EXPECT_EQ(labelHovered.size(), 2u);

        // The in-game UI makes the layer with its settings and gives it the session and the highlight.
        Top().children.Detach(labels.get());
        // An empty pointer also tells the fixture's destructor that there is nothing left to
        // detach.
        labels.reset();
        ui_ = Make();
        WorldLabels& wired = *ui_->GetWorldLabels();
        ui_->SetSession(session.get(), &world, &camera);
        EXPECT_EQ(wired.GetSession(), session.get());
        EXPECT_FALSE(wired.IsHighlighted());
        settings.SetAlwaysHighlight(true);
        // The argument is false, so the highlight seen below comes from the always_highlight
        // setting.
        ui_->UpdateHighlight(false);
        EXPECT_TRUE(wired.IsHighlighted());
        ui_->SetSession(nullptr, nullptr, nullptr);
        EXPECT_EQ(wired.GetSession(), nullptr);
    }
}

namespace
{
    // The client's reader of the object's components: targetable things without Life qualify.
    TEST(WorldLabelFactsTest, TargetableObjectsWithoutLifeQualify)
    {
        GameTest::WorldEnvironment w;
        Game::ComponentFactoryList factories;
        // The factories are registered before the types are added, since the type definitions name
        // Targetable and Life.
        Game::AddClientWorldComponentFactories(w.env.objectKind->GetRegistry(), factories);
        // The three types differ by one component at a time: Targetable with Life, Targetable
        // alone, and neither. Each expectation below can thus be put down to a single component.
        w.AddType(L"Metadata/LabelMonster", L"BaseEvents { no_serialise = true }\nTargetable { }\nLife { }");
        w.AddType(L"Metadata/LabelSign", L"BaseEvents { no_serialise = true }\nTargetable { }");
        w.AddType(L"Metadata/LabelPlain", L"BaseEvents { no_serialise = true }");
        Game::GameObject* monster = w.Make(L"Metadata/LabelMonster", {1, 1});
        Game::GameObject* sign = w.Make(L"Metadata/LabelSign", {2, 1});
        Game::GameObject* plain = w.Make(L"Metadata/LabelPlain", {3, 1});
        ASSERT_TRUE(monster != nullptr && sign != nullptr && plain != nullptr);

        // The real reader this time, not the scripted one, so the answers come from the objects'
        // components.
        const WorldLabelFacts facts;
        EXPECT_FALSE(facts.Qualifies(*monster)) << "targetable, but alive";
        EXPECT_TRUE(facts.Qualifies(*sign));
        EXPECT_FALSE(facts.Qualifies(*plain));
        EXPECT_TRUE(facts.AllowsTargeting(*sign));
        sign->GetComponent<Game::Components::Targetable>("Targetable")->targetable = 0;
        EXPECT_FALSE(facts.AllowsTargeting(*sign)) << "an opened chest";
        // Without a Targetable component the answer is no, the same as with one whose flag is
        // zero.
        EXPECT_FALSE(facts.AllowsTargeting(*plain));
        WorldLabelFacts::ItemFacts item;
        EXPECT_FALSE(facts.GetItem(*sign, item));
        EXPECT_FALSE(facts.IsSmallChest(*sign));
        Renderer::Vector3 point{};
        EXPECT_FALSE(facts.GetWorldPoint(*sign, point)) << "nothing to stand over without Render";
        // Marked last, because the object stops qualifying from here on although its components
        // have not changed.
        sign->MarkBeingDestroyed();
        EXPECT_FALSE(facts.Qualifies(*sign));
    }
}

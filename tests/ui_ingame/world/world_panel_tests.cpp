// The world panel that the in-game UI builds, bound to the local player through the loopback
// instance peer: its tabs and what makes them visible, the act maps' pins, connections, blockages and
// quest routes, the popup and legend, waypoint travel, the quest strip and the quest details, and the
// location and connection rows' tests behind them, broken rows included.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "client_world/client_world.h"
#include "data/map_tables.h"
#include "data/monster_world_tables.h"
#include "data/quest_tables.h"
#include "data/stats_tables.h"
#include "in_game_ui_fixture.h"
#include "world_panel_test_data.h"
#include "instance_server.h"
#include "platform/input/input_queue.h"
#include "platform/input/window_messages.h"
#include "sample_area.h"
#include "tests/fixtures/data/table_writer.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/picture.h"
#include "ui/controls/standard/scrollbar.h"
#include "ui/controls/standard/tab_button.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/image_library.h"
#include "ui/ingame/world/map_pin.h"
#include "ui/ingame/world/quest_frame.h"
#include "ui/ingame/world/quest_list.h"
#include "ui/ingame/world/quest_route.h"
#include "ui/ingame/world/waypoint_popup.h"
#include "ui/ingame/world/world_map.h"
#include "ui/ingame/world/world_panel.h"

namespace
{
    using namespace UI::Controls::InGame;
    using namespace WorldPanelTesting;

    // The lookup returns the library's shared image, so an EXPECT_EQ against a pin's or popup's
    // image compares pointers, not pixels.
    std::shared_ptr<UI::Image> Art(const std::wstring& name) { return UI::ImageLibrary::Get().Find(L"Art/2DArt/UIImages/WorldPanel/" + name); }

    // Server state enters through Deliver as peer messages and mouse or key input through
    // HandleWindowMessage, so the tests exercise the handlers the game uses. Enter has to run
    // first: it sets ui_ and hero, which Panel, Page, Map, Pin and Flags dereference without a
    // check.
    struct WorldPanelTest : InGameUiTest
    {
        // The pictures are the sample content's own.
        explicit WorldPanelTest(int difficulties = 3) : InGameUiTest(WorldFiles(difficulties)) {}

        // Enters an area (a row of the fixture) as a player at a difficulty with quest flags of
        // that difficulty, and binds the in-game UI.
        void Enter(std::uint32_t area = kCoast, std::uint32_t difficulty = 1, std::initializer_list<int> flags = {})
        {
            ui_ = Make();
            Connect();
            // The area message comes before the player's record, and the last message names the
            // same kHeroId, after which GetLocalPlayer has to return that object. The area goes
            // over the wire as a hash of its row, not as the row number.
            Deliver(Peers::InstanceWriter(10).U32(SessionTest::AreaHash(area)).String(L"inst").U32(42).U8(0).Raw(std::array<std::uint8_t, 4>{}).U16(0).U16(0));
            Deliver(Peers::SamplePlayerRecordAt(L"Metadata/LocalHero", kHeroId, L"Hero", difficulty, FlagBytes(flags)));
            Deliver(Peers::InstanceWriter(12).U32(kHeroId).U16(0).String(L"").U32(0).U8(0).U8(0));
            hero = world.GetLocalPlayer();
            ASSERT_NE(hero, nullptr);
            // The UI is bound after the player exists and already carries its flags, so the
            // panel's first state comes from binding and not from a change notification. The tab
            // test relies on this difference.
            ui_->SetSession(session.get(), &world, nullptr);
            // Sent hands over the messages and empties the record, so discarding its result here
            // keeps anything sent while entering out of a later count such as sent.size() == 1.
            Sent();
        }
        // The player's flags of its difficulty, as the server's object changes set them.
        void Flags(std::initializer_list<int> flags)
        {
            // A flag change addresses a component by its place among the object's networked
            // components, so the loop searches for that index by comparing pointers. The player
            // component has to be a networked one, since the loop ends on the match alone.
            auto* player = hero->GetComponent<Game::Components::Player>("Player");
            std::uint8_t component = 0;
            while (hero->GetNetworkedComponent(component) != player)
                ++component;
            // The message carries the whole flag set and not a difference: flags missing from the
            // list become clear. That is why tests repeat earlier flags to keep them and call
            // Flags({}) to clear everything.
            Deliver(Peers::QuestFlagChange(kHeroId, component, FlagBytes(flags)));
        }
        void Waypoints(std::initializer_list<std::size_t> activated, std::uint32_t object = kWaypointObject)
        {
            // 24 bytes hold 192 waypoint bits, so the indices run from 0 to 191. Index 2 sets the
            // value 4 in byte 0, and index 10 would set the value 4 in byte 1. As with Flags,
            // waypoints left out are sent as inactive.
            std::array<std::uint8_t, 24> bits{};
            for (std::size_t n : activated)
                bits[n / 8] |= static_cast<std::uint8_t>(1u << (n % 8));
            Deliver(Peers::InstanceWriter(30).U32(object).Raw(bits));
        }
        void Frame() { ui->Update(16); }
        void Draw()
        {
            BeginDraws();
            ui->Render();
            EndDraws();
        }

        WorldPanel& Panel() { return *ui_->GetWorldPanel(); }
        // Difficulty and act count from one here, while GetActPage and the panel's GetActTabs
        // count from zero: Page(2, 1) asks for GetActPage(1, 0), and its act tabs are
        // GetActTabs(1).
        WorldActPage& Page(int difficulty, int act) { return *Panel().GetActPage(static_cast<std::size_t>(difficulty - 1), static_cast<std::size_t>(act - 1)); }
        WorldMap& Map(int difficulty = 1, int act = 1) { return *Page(difficulty, act).GetMap(); }
        // The found pin is dereferenced at once, so the id has to exist on that act's map. Coast,
        // Harbour, Meadow and Cave are on the default act 1, while Tower needs act 3.
        MapPin& Pin(const wchar_t* id, int difficulty = 1, int act = 1) { return *Map(difficulty, act).FindPin(id); }
        // This returns the table's own row and not a copy, because code that uses a row's address
        // as its identity, as the route's connection keys do, would not recognise a copied row.
        const Data::MapConnections_Row& Connection(std::uint32_t row) { return Data::GetMapConnectionsTable()->Rows()[row]; }
        Data::RowReference Quest(std::uint32_t row) { return Data::GetRow(row, Data::GetQuestTable()); }

        // Turns a point in an element's own units into window coordinates. The offset is added
        // before scaling, because the screen position is unscaled too: an element at x 100 with
        // scale 2 puts its local x 10 at (100 + 10) * 2 = 220. Fractions are cut off, not rounded.
        static Platform::LParam At(const UI::Controls::Element& element, float x, float y)
        {
            const UI::FloatPoint p = element.GetScreenPosition();
            const UI::FloatPoint scale = element.GetScale();
            return Platform::MakePointParam(static_cast<std::int32_t>((p.x + x) * scale.x), static_cast<std::int32_t>((p.y + y) * scale.y));
        }
        // The frame after the message lets hover effects such as highlights, popups and labels
        // settle before the caller checks them.
        void MoveMouse(Platform::LParam at)
        {
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, at);
            Frame();
        }
        void Hover(const UI::Controls::Element& element) { MoveMouse(At(element, element.GetWidth() / 2.0f, element.GetHeight() / 2.0f)); }
        void Click(const UI::Controls::Element& element)
        {
            // Hovering first gives the UI a frame with the mouse over the element before the
            // button goes down.
            Hover(element);
            // The point is worked out again after the hover, because highlighting can change a
            // pin's picture and with it the size and position of the pin.
            const Platform::LParam at = At(element, element.GetWidth() / 2.0f, element.GetHeight() / 2.0f);
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonDown, 1, at);
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonUp, 0, at);
        }
        // Sends the full sequence of a typed key, down, character and up, then runs a frame. The
        // key toggles the panel, so a second call closes what the first one opened.
        void PressU()
        {
            ui->HandleWindowMessage(nullptr, Platform::Message::kKeyDown, 'U', 0);
            ui->HandleWindowMessage(nullptr, Platform::Message::kChar, 'u', 0);
            ui->HandleWindowMessage(nullptr, Platform::Message::kKeyUp, 'U', 0);
            Frame();
        }
        // Tabs are judged by their buttons' visibility and listed in tab order. A hidden tab stays
        // in the container, so tabs.size() doesn't change when the player's knowledge does.
        static std::vector<std::wstring> ShownTabs(const UI::Controls::Standard::TabContainer& tabs)
        {
            std::vector<std::wstring> shown;
            for (const auto& tab : tabs.tabs)
                if (tab.button->IsVisible())
                    shown.push_back(tab.name);
            return shown;
        }
        // A missing label yields a text of its own, so the comparison fails with a readable
        // message instead of dereferencing null.
        static std::wstring Text(const UI::Controls::Standard::AdvancedLabel* label) { return label != nullptr ? label->GetText() : L"<none>"; }
        // The strip's entries by quest name, "|" for the divider.
        static std::vector<std::wstring> Strip(const QuestList& list)
        {
            std::vector<std::wstring> names;
            // Entries holds a null pointer where the divider stands. An index into it therefore
            // counts the divider, which the tests below rely on when they pick entries by number.
            for (QuestEntry* entry : list.Entries())
                names.push_back(entry == nullptr ? L"|" : std::wstring(entry->GetQuest().Get<Data::Quest_Row>()->Text8()));
            return names;
        }
        // A press on a strip entry, in view or not.
        static void Press(QuestEntry& entry)
        {
            // The event is raised on the entry itself without a hit test, so entries scrolled out
            // of view can be pressed too.
            UI::Controls::MouseEventArgs args;
            args.button = 1;
            entry.MouseDown.Raise(&entry, &args);
        }
    };

    struct FourDifficultiesTest : WorldPanelTest
    {
        // The number goes to the base constructor, because the sample tables are built with their
        // difficulties before any panel exists.
        FourDifficultiesTest() : WorldPanelTest(4) {}
    };

    // ---- tabs and visibility

    TEST_F(WorldPanelTest, TabsFollowTheDifficultiesAndWhatThePlayerHasFound)
    {
        Enter();
        WorldPanel& panel = Panel();
        EXPECT_EQ(Text(panel.GetTitleLabel()), L"World");
        auto& difficulties = *panel.GetDifficultyTabs();
        ASSERT_EQ(difficulties.tabs.size(), 3u);
        EXPECT_EQ(difficulties.tabs[0].name, L"Normal");
        EXPECT_EQ(difficulties.tabs[2].name, L"Extreme");
        for (std::size_t d = 0; d < 3; ++d)
        {
            auto* acts = panel.GetActTabs(d);
            ASSERT_NE(acts, nullptr);
            // A fatal check is needed here because tabs[2] is read right after it.
            ASSERT_EQ(acts->tabs.size(), 3u) << "no End-game tab without a fourth difficulty";
            EXPECT_EQ(acts->tabs[2].name, L"Act 3");
            const WorldActPage& page = Page(static_cast<int>(d) + 1, 1);
            EXPECT_EQ(page.GetHeight(), WorldActPage::kHeight);
            // The page is stacked from the top as map, strip and details. The three heights have
            // to add up to kHeight with no gap, so a change to the map's or the strip's height
            // moves and resizes the details.
            const float listBottom = page.GetQuestList()->GetPosition().y + page.GetQuestList()->GetHeight();
            EXPECT_EQ(page.GetQuestList()->GetPosition().y, page.GetMap()->GetHeight());
            EXPECT_EQ(page.GetQuestDetails()->GetPosition().y, listBottom);
            EXPECT_EQ(page.GetQuestDetails()->GetHeight(), WorldActPage::kHeight - listBottom) << "the details fill the page";
        }

        // Every tab shows until the first notification; an unrelated flag change hides them all.
        EXPECT_EQ(ShownTabs(difficulties).size(), 3u);
        // Flag 99 reveals nothing, yet its arrival is a notification, and that is what makes the
        // panel judge its tabs for the first time.
        Flags({99});
        EXPECT_TRUE(ShownTabs(difficulties).empty());
        EXPECT_TRUE(ShownTabs(*panel.GetActTabs(0)).empty());
        // A revealed location shows its act and difficulty at once, the panel never reopened.
        Flags({kCoastRevealed});
        EXPECT_EQ(ShownTabs(difficulties), std::vector<std::wstring>{L"Normal"});
        EXPECT_EQ(ShownTabs(*panel.GetActTabs(0)), std::vector<std::wstring>{L"Act 1"});
        // An activated waypoint of act 2 shows act 2 within the waypoint-state event.
        // Waypoints are not kept per difficulty: the ruins' waypoint shows act 2 at the second too.
        Waypoints({2});
        // Act 1 stays because the coast's reveal flag is still set: a waypoint message leaves the
        // flags alone.
        EXPECT_EQ(ShownTabs(*panel.GetActTabs(0)), (std::vector<std::wstring>{L"Act 1", L"Act 2"}));
        // Act 1 is missing here although the coast is revealed, because that flag belongs to the
        // player's own difficulty, the first. The third difficulty's tab stays hidden throughout.
        EXPECT_EQ(ShownTabs(*panel.GetActTabs(1)), std::vector<std::wstring>{L"Act 2"});
        EXPECT_EQ(ShownTabs(difficulties), (std::vector<std::wstring>{L"Normal", L"Hard"}));
    }

    TEST_F(FourDifficultiesTest, AFourthDifficultyHasTheEndGameTab)
    {
        Enter();
        ASSERT_EQ(Panel().GetDifficultyTabs()->tabs.size(), 4u);
        std::vector<std::wstring> names;
        for (const auto& tab : Panel().GetActTabs(3)->tabs)
            names.push_back(tab.name);
        EXPECT_EQ(names, (std::vector<std::wstring>{L"Act 1", L"Act 2", L"Act 3", L"End-game"}));
        EXPECT_EQ(Panel().GetActTabs(2)->tabs.size(), 3u);
        // Page counts from one, so this is the fourth act tab of the fourth difficulty, and its
        // map has to carry act number 4 and not the zero-based tab index.
        EXPECT_EQ(Page(4, 4).GetMap()->GetAct(), 4);
    }

    TEST_F(WorldPanelTest, OpeningShowsThePlayersDifficultyAndActAndAQuestShowsItsOwnAct)
    {
        Enter(kRuins, 2, {kActTwo});
        PressU();
        ASSERT_TRUE(Panel().IsVisible());
        // The selected indices count from zero: difficulty 2 is index 1, and act 2, where the
        // ruins lie, is index 1 of that difficulty's act tabs.
        EXPECT_EQ(Panel().GetDifficultyTabs()->selectedIndex, 1);
        EXPECT_EQ(Panel().GetActTabs(1)->selectedIndex, 1);

        // A quest of act 4 has no tab below the fourth difficulty: nothing changes.
        Panel().GetActTabs(1)->SelectTab(0);
        Panel().ShowQuest(Quest(11));
        EXPECT_EQ(Panel().GetActTabs(1)->selectedIndex, 0);
        EXPECT_EQ(Panel().GetDifficultyTabs()->selectedIndex, 1);

        // The HUD's quest button opens the panel on the last changed quest's act.
        PressU();
        ASSERT_FALSE(Panel().IsVisible());
        // Clearing the flags and then setting kActTwo again produces a change, since the flag was
        // already set on entering. This makes quest 2 the last changed one while the panel is
        // closed.
        Flags({});
        Flags({kActTwo});
        ASSERT_EQ(ui_->GetLastChangedQuest(), Quest(2));
        // The call is qualified because this fixture's own Click, which takes an element, hides
        // the base class's Click by control name.
        InGameUiTest::Click(L"questStateChangedButton");
        ASSERT_TRUE(Panel().IsVisible());
        EXPECT_EQ(Panel().GetActTabs(1)->selectedIndex, 1);
        EXPECT_EQ(Page(2, 2).GetQuestList()->GetSelectedQuest(), Quest(2));
    }

    TEST_F(WorldPanelTest, TheWorldButtonTogglesThePanelWhoseTabContainersAreMade907By970)
    {
        Enter();
        ASSERT_FALSE(Panel().IsVisible());
        InGameUiTest::Click(L"worldButton");
        EXPECT_TRUE(Panel().IsVisible());
        InGameUiTest::Click(L"worldButton");
        EXPECT_FALSE(Panel().IsVisible());

        // Both tab levels come from one maker; the panel then spans the difficulty tabs over its
        // content and sizes each act container to its pages.
        const std::unique_ptr<UI::Controls::Standard::TabContainer> made(WorldPanel::CreateTabContainer());
        EXPECT_EQ(made->GetWidth(), 907.0f);
        EXPECT_EQ(made->GetHeight(), 970.0f);
        EXPECT_EQ(made->stripAlignment, UI::Controls::Standard::TabContainer::kStripCentre);
        auto& acts = *Panel().GetActTabs(0);
        EXPECT_EQ(acts.GetWidth(), Page(1, 1).GetWidth());
        // An act container is as high as one page plus its own row of tab buttons, so changing the
        // button height changes the container and leaves the page at kHeight.
        EXPECT_EQ(acts.GetHeight(), WorldActPage::kHeight + acts.buttonsContainer->GetHeight());
    }

    // ---- pins

    TEST_F(WorldPanelTest, PinsShowWhatThePlayerKnowsOfEachLocation)
    {
        Enter();
        struct Case
        {
            const char* what;
            std::initializer_list<int> flags;
            std::initializer_list<std::size_t> waypoints;
            const wchar_t* pin;
            const wchar_t* icon;  // null: hidden
        };
        // The cases run on one panel in this order, and each sends a full flag and waypoint set,
        // so nothing carries over. The fourth and fifth show the precedence: an activated waypoint
        // counts as a visit without any flag, and a town keeps its town icon even with an active
        // waypoint.
        const Case cases[] = {
            {"neither revealed nor visited", {}, {}, L"Coast", nullptr},
            {"revealed", {kCoastRevealed}, {}, L"Coast", L"RevealedPinIcon"},
            {"visited, its waypoint inactive", {kCoastRevealed, kCoastVisited}, {}, L"Coast", L"VisitedWaypointPinIcon"},
            {"its waypoint activated, visited by it alone", {}, {0}, L"Coast", L"ActivatedWaypointPinIcon"},
            {"a town with an active waypoint", {kHarbourVisited}, {1}, L"Harbour", L"TownPinIcon"},
            {"visited, no waypoint", {kMeadowRevealed, kMeadowVisited}, {}, L"Meadow", L"VisitedPinIcon"},
            {"no areas here: never revealed", {kCaveRevealed}, {}, L"Cave", nullptr},
            {"no areas here, visited", {kCaveVisited}, {}, L"Cave", L"VisitedPinIcon"},
        };
        for (const Case& c : cases)
        {
            Flags(c.flags);
            Waypoints(c.waypoints);
            // The frame lets the pins take their new icon and position before they are read.
            Frame();
            const MapPin& pin = Pin(c.pin);
            EXPECT_EQ(pin.IsVisible(), c.icon != nullptr) << c.what;
            if (c.icon == nullptr)
                continue;
            EXPECT_EQ(pin.GetImage(), Art(c.icon)) << c.what;
            // The position is the icon's top left corner, while the row stores the centre. The
            // corner therefore moves with the picture's size: the coast's point is x 300, so its
            // left edge is 300 minus half the icon's width.
            EXPECT_EQ(pin.GetPosition().x + pin.GetWidth() / 2.0f, float(pin.Row().PositionX())) << c.what << ": centred on its point";
            EXPECT_EQ(pin.GetPosition().y + pin.GetHeight() / 2.0f, float(pin.Row().PositionY())) << c.what;
        }
        // This holds for the first difficulty only: the cave's row does list areas for the second
        // and third, as the test of the rows shows.
        EXPECT_TRUE(Pin(L"Cave").HasNoAreas());
        EXPECT_FALSE(Pin(L"Meadow").HasNoAreas());
        // The player's icon: the first pin holding the area entered, not the meadow that holds it too.
        EXPECT_TRUE(Pin(L"Coast").playerHere);
        EXPECT_FALSE(Pin(L"Meadow").playerHere);
        // Compared by address, so the map has to name the very pin that carries the player's mark
        // and not an equal one.
        EXPECT_EQ(Map().GetCurrentPin(), &Pin(L"Coast"));
        // Only the tower's waypoint area, "3_10_1" after its first two characters, carries a ladder.
        for (const wchar_t* id : {L"Harbour", L"Coast", L"Meadow", L"Cave"})
            EXPECT_FALSE(Pin(id).HasLadder()) << id;
        EXPECT_TRUE(Pin(L"Tower", 1, 3).HasLadder());
    }

    TEST_F(WorldPanelTest, TheTowersLadderShowsAboveItsPinOnlyOnceVisited)
    {
        Enter();
        const std::shared_ptr<UI::Image> ladder = Art(L"ladder");
        // A missing picture would make the size comparisons below meaningless, so the test stops
        // here if the ladder did not load.
        ASSERT_TRUE(ladder != nullptr && ladder->width > 0);
        // The corners of what a pin draws over its picture, in its own units.
        const auto overlay = [&](const MapPin& pin) {
            std::vector<UI::FloatPoint> corners;
            BeginDraws();
            const UI::DrawContext context = pin.GetDrawContext();
            // DrawOverlay is not const while the helper takes a const pin. The cast is allowed
            // because the pins come from Pin as non-const objects.
            const_cast<MapPin&>(pin).DrawOverlay(context);
            EndDraws();
            for (const UITest::RecordedDraw& draw : device.draws)
                for (const UI::SpriteVertex& v : draw.vertices)
                    corners.push_back({v.x / context.scale.x - context.origin.x, v.y / context.scale.y - context.origin.y});
            return corners;
        };
        struct Case
        {
            const char* what;
            const wchar_t* pin;
            std::initializer_list<int> flags;
            std::initializer_list<std::size_t> waypoints;
            bool ladder;
        };
        // The order matters: the fourth case follows two that draw the ladder, so it shows that
        // the ladder goes away again. The third has no flags at all, so its ladder comes from the
        // activated waypoint alone.
        const Case cases[] = {
            {"the tower revealed, not visited", L"Tower", {kTowerRevealed}, {}, false},
            {"the tower visited", L"Tower", {kTowerRevealed, kTowerVisited}, {}, true},
            {"the tower's waypoint activated", L"Tower", {}, {3}, true},
            {"the tower no longer visited", L"Tower", {kTowerRevealed}, {}, false},
            {"the meadow visited: not the ladder's area", L"Meadow", {kMeadowRevealed, kMeadowVisited}, {}, false},
        };
        for (const Case& c : cases)
        {
            Flags(c.flags);
            Waypoints(c.waypoints);
            Frame();
            const MapPin& pin = Pin(c.pin, 1, c.pin == std::wstring(L"Tower") ? 3 : 1);
            // Visibility is required even where no ladder is expected. Otherwise a hidden pin
            // would pass for a pin without a ladder.
            ASSERT_TRUE(pin.IsVisible()) << c.what;
            const std::vector<UI::FloatPoint> corners = overlay(pin);
            if (!c.ladder)
            {
                EXPECT_TRUE(corners.empty()) << c.what;
                continue;
            }
            ASSERT_FALSE(corners.empty()) << c.what;
            // The box starts from the first corner and not from zero, which would wrongly stretch
            // it to the pin's origin when the ladder lies wholly to one side.
            float left = corners[0].x, top = corners[0].y, right = left, bottom = top;
            for (const UI::FloatPoint& p : corners)
            {
                left = std::min(left, p.x), top = std::min(top, p.y);
                right = std::max(right, p.x), bottom = std::max(bottom, p.y);
            }
            EXPECT_NEAR(left, 15.0f, 0.75f) << c.what;
            // Negative y is above the pin's top edge. The ladder starts 21 units over it and 15 to
            // the right of its left edge, at the picture's full size.
            EXPECT_NEAR(top, -21.0f, 0.75f) << c.what;
            EXPECT_NEAR(right - left, float(ladder->width), 0.75f) << c.what;
            EXPECT_NEAR(bottom - top, float(ladder->height), 0.75f) << c.what;
        }
    }

    TEST_F(WorldPanelTest, HighlightSwapsOnlyTheTownAndActiveIconsAndThePulseStaysAboveSixTenths)
    {
        Enter(kCoast, 1, {kHarbourVisited, kCoastVisited, kMeadowVisited});
        // Waypoint 0 is the coast's and 1 the harbour's. The meadow has none, so it keeps the
        // plain visited icon whether highlighted or not.
        Waypoints({0, 1});
        Frame();
        struct Case
        {
            const wchar_t* pin;
            const wchar_t* normal;
            const wchar_t* highlighted;
        };
        for (const Case& c : {Case{L"Harbour", L"TownPinIcon", L"TownHighlightedPinIcon"},
                              Case{L"Coast", L"ActivatedWaypointPinIcon", L"ActivatedWaypointHighlightedPinIcon"},
                              Case{L"Meadow", L"VisitedPinIcon", L"VisitedPinIcon"}})
        {
            MapPin& pin = Pin(c.pin);
            ASSERT_EQ(pin.GetImage(), Art(c.normal)) << c.pin;
            pin.SetHighlighted(true);
            EXPECT_EQ(pin.GetImage(), Art(c.highlighted)) << c.pin;
            // The pin's width has to follow the swapped picture, because the pin is placed by its
            // centre.
            EXPECT_EQ(pin.GetWidth(), UI::Controls::InGame::ImageWidth(Art(c.highlighted))) << c.pin;
            pin.SetHighlighted(false);
            EXPECT_EQ(pin.GetImage(), Art(c.normal)) << c.pin;
        }

        MapPin& harbour = Pin(L"Harbour");
        // The flag is set by hand, so the pulse can be measured without entering travel mode.
        harbour.pulsing = true;
        // Each extreme starts at the far end of the scale, so the first sample can replace it.
        float faintest = 1.0f, brightest = 0.0f;
        for (int step = 0; step < 400; ++step)
        {
            // The pin is updated directly, with a time running from 0 to 3.99 in steps of 0.01.
            // The steps have to be fine enough to come within 0.01 of both ends of the pulse, or
            // the upper bounds on the faintest and the brightest value below would miss.
            harbour.Update(static_cast<float>(step) * 0.01f, 0.01f);
            faintest = std::min(faintest, harbour.GetOpacity());
            brightest = std::max(brightest, harbour.GetOpacity());
        }
        EXPECT_GE(faintest, 0.6f);
        EXPECT_LT(faintest, 0.61f);
        EXPECT_GT(brightest, 0.99f);
    }

    // ---- the rows' tests

    TEST_F(WorldPanelTest, LocationAndConnectionRowsAnswerAsTheirFieldsSay)
    {
        // Flag 485 is set on purpose: the rows use this number for "no flag", and only a player
        // who really holds it can show that it isn't looked up like the others.
        Enter(kCoast, 1, {485, kRouteClosed});
        const auto& player = *hero->GetComponent<Game::Components::Player>("Player");
        const auto pins = Data::GetMapPinsTable();
        const Data::MapPins_Row& cave = pins->Rows()[3];
        const Data::MapPins_Row& ruins = pins->Rows()[4];
        // The area lists are not stored in difficulty order: areas3 comes before areas2 in the row.
        ASSERT_EQ(GetAreas(cave, 2).size(), 1u);
        // The second difficulty gives area row 2 and the third gives row 5. Reading the lists by
        // their place in the row would swap the two.
        EXPECT_EQ(GetAreas(cave, 2)[0].RowIndex(), 2u);
        ASSERT_EQ(GetAreas(cave, 3).size(), 1u);
        EXPECT_EQ(GetAreas(cave, 3)[0].RowIndex(), 5u);
        // A fourth difficulty: no areas, no waypoint, never a town.
        EXPECT_TRUE(GetAreas(ruins, 4).empty());
        EXPECT_TRUE(GetWaypointArea(ruins, 4).IsNull());
        // The same row is a town at the first difficulty, so the refusal comes from the difficulty
        // and not from the row.
        EXPECT_FALSE(IsTown(pins->Rows()[0], 4));
        EXPECT_TRUE(IsTown(pins->Rows()[0], 1));

        // Waypoint indices count the waypoint areas in table order; the one numbered 192 never counts as activated.
        const auto areas = Data::GetWorldAreasTable();
        EXPECT_EQ(GetWaypointIndex(Data::GetRow(kCoast, areas)), 0);
        EXPECT_EQ(GetWaypointIndex(Data::GetRow(kRuins, areas)), 2);
        EXPECT_EQ(GetWaypointIndex(Data::GetRow(2, areas)), -1) << "an area without a waypoint";
        EXPECT_EQ(GetWaypointIndex(Data::GetRow(kIndex192Row, areas)), 192);
        // With every bit set, a false answer below can't come from a clear bit. It has to come
        // from the index: -1 for an area without a waypoint, and 192 for one past the last of the
        // 192 bits.
        WaypointSet all;
        all.set();
        EXPECT_FALSE(IsWaypointActivated(Data::GetRow(kIndex192Row, areas), all));
        // The row just before it is still accepted, which puts the limit between the indices 191
        // and 192.
        EXPECT_TRUE(IsWaypointActivated(Data::GetRow(kIndex192Row - 1, areas), all));
        EXPECT_FALSE(IsWaypointActivated(Data::GetRow(2, areas), all));
        // A null area reference is a valid argument and answers false.
        EXPECT_FALSE(IsWaypointActivated({}, all));

        // The route flags' 485 means no flag: the player holding flag 485 closes nothing.
        EXPECT_FALSE(IsRouteBlocked(Connection(0), player, 1));
        // kRouteClosed closes connection 2 to the route search, while the drawn line stays
        // unbroken, as the next check shows.
        EXPECT_TRUE(IsRouteBlocked(Connection(2), player, 1));
        EXPECT_FALSE(IsConnectionBlocked(Connection(2), player, 1)) << "the route flags and the drawing flags are independent";
    }

    // ---- connections and blockages

    TEST_F(WorldPanelTest, ConnectionsJoinKnownLocationsAndBreakAroundTheirBlockage)
    {
        Enter(kCoast, 1, {kHarbourVisited});
        WorldMap& map = Map();
        WorldMap::ConnectionShape shape;
        // ShapeOf returns false when there is nothing to draw, which includes a connection with an
        // end the player doesn't know. Being visited or revealed is enough to make an end known.
        EXPECT_FALSE(map.ShapeOf(Connection(0), shape)) << "the coast is not known yet";
        Flags({kHarbourVisited, kCoastRevealed});
        ASSERT_TRUE(map.ShapeOf(Connection(0), shape));
        EXPECT_FALSE(shape.blocked);
        ASSERT_EQ(shape.segmentCount, 1u);
        EXPECT_EQ(shape.segments[0].first.x, 100.0f);
        EXPECT_EQ(shape.segments[0].second.x, 300.0f);
        EXPECT_FALSE(map.ShapeOf(Connection(4), shape)) << "a connection into another act";

        // Coast (300, 100) to meadow (300, 300), blocked: two segments with a 16-unit gap around the middle.
        Flags({kHarbourVisited, kCoastRevealed, kMeadowRevealed, kBlocked});
        // The middle lies at (300, 200), and the 16-unit gap takes 8 units on either side, so the
        // segments end at y 192 and start again at y 208. The direction is straight down, (0, 1),
        // and acos(0) gives the quarter turn checked below.
        ASSERT_TRUE(map.ShapeOf(Connection(1), shape));
        ASSERT_TRUE(shape.blocked);
        ASSERT_EQ(shape.segmentCount, 2u);
        EXPECT_EQ(shape.iconCentre.x, 300.0f);
        EXPECT_EQ(shape.iconCentre.y, 200.0f);
        EXPECT_EQ(shape.segments[0].second.y, 192.0f);
        EXPECT_EQ(shape.segments[1].first.y, 208.0f);
        EXPECT_FLOAT_EQ(shape.iconAngle, std::numbers::pi_v<float> / 2.0f);
        // Both ends at one point: the icon alone, unrotated.
        ASSERT_TRUE(map.ShapeOf(Connection(5), shape));
        EXPECT_TRUE(shape.blocked);
        EXPECT_EQ(shape.segmentCount, 0u);
        EXPECT_EQ(shape.iconAngle, 0.0f);
        EXPECT_EQ(shape.iconCentre.y, 300.0f);

        // The blockage's text under the mouse, within 15 units of the icon, right of it and above.
        PressU();
        ASSERT_TRUE(map.IsShown());
        auto* label = map.GetBlockageLabel();
        // At 14 units off on both axes the mouse is about 19.8 units from the centre, yet the
        // label shows. The reach of 15 is therefore tested on each axis, a square around the icon
        // and not a circle.
        MoveMouse(At(map, 300.0f + 14.0f, 200.0f - 14.0f));
        ASSERT_TRUE(label->IsVisible());
        EXPECT_EQ(label->GetText(), L"Rockfall");
        EXPECT_EQ(label->GetPosition().x, 315.0f);
        // The label's top is its font size above the reach's upper edge, so a larger font moves it
        // up instead of down over the icon.
        EXPECT_EQ(label->GetPosition().y, 200.0f - 15.0f - float(label->GetFont().GetSize()));
        MoveMouse(At(map, 300.0f + 16.0f, 200.0f + 16.0f));
        EXPECT_FALSE(label->IsVisible());
        // The clearing flag draws it whole.
        Flags({kHarbourVisited, kCoastRevealed, kMeadowRevealed, kBlocked, kCleared});
        // Both flags are set here, so the clearing flag wins over the blocking one.
        ASSERT_TRUE(map.ShapeOf(Connection(1), shape));
        EXPECT_FALSE(shape.blocked);
        EXPECT_EQ(shape.segmentCount, 1u);
    }

    TEST(WorldMapBlockage, TheIconTurnsWithItsConnectionInEachQuadrant)
    {
        struct Case
        {
            float dx, dy;
            float expected;
        };
        const float pi = std::numbers::pi_v<float>;
        // Unit direction u: up-left acos(-u.x); down-left acos(u.y) + pi/2; up-right acos(-u.y) + pi/2; else acos(u.x).
        const Case cases[] = {
            {-3.0f, -4.0f, std::acos(0.6f)},
            {-3.0f, 4.0f, std::acos(0.8f) + pi / 2.0f},
            {3.0f, -4.0f, std::acos(0.8f) + pi / 2.0f},
            {3.0f, 4.0f, std::acos(0.6f)},
            {5.0f, 0.0f, 0.0f},
        };
        for (const Case& c : cases)
            EXPECT_NEAR(WorldMap::BlockageAngle(c.dx, c.dy), c.expected, 1e-5f) << c.dx << ", " << c.dy;
    }

    // ---- quest route

    TEST_F(WorldPanelTest, TheRouteIsTheFirstPathInNeighbourOrderToEachTarget)
    {
        Enter(kCoast, 1, {kToTheCave});
        WorldMap& map = Map();
        ASSERT_EQ(map.GetSelectedQuest(), Quest(0));
        // A connection key is the address of its table row, so subtracting the start of the table
        // gives the row number. The set makes the comparison independent of the order in which the
        // route was collected.
        const auto route = [&] {
            std::set<std::uint32_t> rows;
            for (ConnectionKey connection : map.GetRouteConnections())
                rows.insert(static_cast<std::uint32_t>(connection - Data::GetMapConnectionsTable()->Rows().data()));
            return rows;
        };
        // Targets cave then meadow, from the coast. The cave: coast, harbour, cave. The meadow: coast,
        // harbour, cave, meadow (the harbour comes first among the coast's neighbours), so every
        // connection among those four counts once, the coinciding one included.
        EXPECT_EQ(route(), (std::set<std::uint32_t>{0, 1, 2, 3, 5, 6}));
        EXPECT_TRUE(Pin(L"Cave").questLocation);
        EXPECT_TRUE(Pin(L"Meadow").questLocation);
        EXPECT_FALSE(Pin(L"Coast").questLocation);

        // Closed to routes, the cave is out of reach and adds nothing; the meadow's route still counts.
        Flags({kToTheCave, kRouteClosed});
        // Compared with the open route, rows 2 and 3 drop out. The cave keeps its mark, because
        // marking a target doesn't depend on reaching it.
        EXPECT_EQ(route(), (std::set<std::uint32_t>{0, 1, 5, 6}));
        EXPECT_TRUE(Pin(L"Cave").questLocation);

        // A target on the player's own location: flagged, no connection highlighted.
        Flags({kToTheCoast});
        EXPECT_TRUE(route().empty());
        EXPECT_TRUE(Pin(L"Coast").questLocation);
        EXPECT_FALSE(Pin(L"Cave").questLocation);

        // A highlighted connection is drawn highlighted.
        Flags({kToTheCave, kHarbourVisited, kCoastRevealed});
        WorldMap::ConnectionShape shape;
        ASSERT_TRUE(map.ShapeOf(Connection(0), shape));
        EXPECT_TRUE(shape.highlighted);
    }

    TEST_F(WorldPanelTest, WithoutALocationForTheAreaTheTargetsAreStillFlagged)
    {
        // The ruins lie in act 2, so no pin of the act 1 map holds the player's area. The route
        // search then has no start, while the targets come from the quest and need none.
        Enter(kRuins, 1, {kToTheCave});
        WorldMap& map = Map();
        EXPECT_EQ(map.GetCurrentPin(), nullptr);
        EXPECT_TRUE(map.GetRouteConnections().empty());
        EXPECT_TRUE(Pin(L"Cave").questLocation);
        EXPECT_TRUE(Pin(L"Meadow").questLocation);
    }

    TEST(QuestRoute, ATenThousandLocationChainIsSearchedWithoutRecursion)
    {
        constexpr std::size_t kCount = 10000;
        // The graph is keyed by row addresses, so the vector gets its full size at once. Growing
        // it later would move the rows and leave the keys dangling.
        std::vector<Data::MapPins_Row> pins(kCount);
        PinGraph graph;
        // Each step links a neighbouring pair in both directions. The condition i + 1 < kCount
        // stops one short, because the last pin has no successor, and avoids the wrap that kCount
        // - 1 would have at zero.
        for (std::size_t i = 0; i + 1 < kCount; ++i)
        {
            graph.neighbours[&pins[i]].push_back(&pins[i + 1]);
            graph.neighbours[&pins[i + 1]].push_back(&pins[i]);
        }
        const std::vector<PinKey> path = FindPinPath(graph, &pins[0], &pins[kCount - 1]);
        // The path holds both ends, so crossing the whole chain takes 10000 pins for 9999 links. A
        // search that recursed once per pin would need a stack as deep as that.
        ASSERT_EQ(path.size(), kCount);
        EXPECT_EQ(path.front(), &pins[0]);
        EXPECT_EQ(path.back(), &pins[kCount - 1]);
        // When start and target are the same, the path is that single pin and not empty. An empty
        // path means that the target can't be reached, as the next check shows with a row outside
        // the graph.
        EXPECT_EQ(FindPinPath(graph, &pins[5], &pins[5]), std::vector<PinKey>{&pins[5]});
        Data::MapPins_Row elsewhere;
        EXPECT_TRUE(FindPinPath(graph, &pins[0], &elsewhere).empty());
    }

    // ---- popup and legend

    TEST_F(WorldPanelTest, ThePopupNamesTheLocationItsLevelAndTheTravelLine)
    {
        Enter(kCoast, 1, {kHarbourVisited, kCoastVisited, kMeadowVisited});
        WaypointPopup& popup = *Map().GetPopup();
        const auto pin = [](std::uint32_t row) { return Data::GetRow(row, Data::GetMapPinsTable()); };
        const auto picture = [](const wchar_t* name) { return UI::ImageLibrary::Get().Find(std::wstring(WaypointPopup::kPictureFolder) + name); };

        // The second argument says whether the location can be travelled to, and it decides
        // whether the travel line is added. Pin rows 0 to 3 are the harbour, coast, meadow and
        // cave.
        popup.Show(pin(0), true);
        EXPECT_EQ(popup.GetBackgroundImage(), picture(L"harbour"));
        EXPECT_EQ(popup.GetWidth(), ImageWidth(picture(L"harbour")));
        EXPECT_EQ(Text(popup.GetTitle()), L"Harbour Camp");
        EXPECT_EQ(Text(popup.GetSubtitle()), L"Town");
        EXPECT_EQ(Text(popup.GetInfo()), L"Click to travel to Harbour Camp") << "no line break before the travel line";
        // The icons are laid out from the title's right edge with 10 units before each one, so a
        // longer title pushes both of them to the right.
        const float afterTitle = popup.GetTitle()->GetPosition().x + popup.GetTitle()->GetWidth() + 10.0f;
        EXPECT_EQ(popup.TownIconX(), afterTitle);
        EXPECT_EQ(popup.WaypointIconX(), afterTitle + ImageWidth(Art(L"TownPinIcon")) + 10.0f) << "the waypoint icon after the town's";
        EXPECT_FLOAT_EQ(popup.GetTitle()->GetPosition().y + popup.GetTitle()->GetHeight() / 2.0f, 33.5f);

        // A location whose picture is missing shows the default one, also right after a pictured one.
        popup.Show(pin(1), true);
        EXPECT_EQ(popup.GetBackgroundImage(), picture(L"1_default"));
        EXPECT_EQ(popup.GetHeight(), ImageHeight(picture(L"1_default")));
        EXPECT_EQ(Text(popup.GetSubtitle()), L"Monster level: 3");
        EXPECT_EQ(Text(popup.GetInfo()), L"A windy shore\nClick to travel to The Grey Coast");
        // An x of 0 stands for an icon that isn't shown. It has to be reset on each Show, since
        // the harbour's popup had just set it.
        EXPECT_EQ(popup.TownIconX(), 0.0f);
        ASSERT_TRUE(popup.GetDescriptionFrame()->IsVisible());
        // The box is as high as its text plus 13 units above and below, so it grows with a
        // description of several lines.
        EXPECT_EQ(popup.GetDescriptionFrame()->GetHeight(), 13.0f + popup.GetInfo()->GetHeight() + 13.0f);

        // No description, no travel line: no box. Areas but no waypoint: the first area's level.
        popup.Show(pin(2), false);
        // With nothing to say, the box is both hidden and given height 0.
        EXPECT_FALSE(popup.GetDescriptionFrame()->IsVisible());
        EXPECT_EQ(popup.GetDescriptionFrame()->GetHeight(), 0.0f);
        EXPECT_EQ(Text(popup.GetSubtitle()), L"Monster level: 5");
        EXPECT_EQ(popup.WaypointIconX(), 0.0f);
        popup.Show(pin(3), false);
        // The cave has no areas at this difficulty, so there is no level to name and a marker text
        // takes the subtitle's place.
        EXPECT_EQ(Text(popup.GetSubtitle()), L"<red>{HAS NO AREAS}");

        // An open popup fills itself again when the player's flags change.
        popup.Show(pin(1), false);
        // The planted text can only disappear if the flag change fills the popup again, since Show
        // isn't called a second time.
        popup.GetSubtitle()->SetText(L"stale");
        Flags({kHarbourVisited, kCoastVisited});
        EXPECT_EQ(Text(popup.GetSubtitle()), L"Monster level: 3");
    }

    TEST_F(WorldPanelTest, TheLegendNamesEachIconBesideItAndShowsUnderItsIcon)
    {
        Enter();
        WorldMap& map = Map();
        UI::Controls::Standard::Frame& legend = *map.GetLegend();
        EXPECT_FALSE(legend.IsVisible());
        EXPECT_EQ(legend.GetHeight(), map.GetHeight());
        // The children's order is fixed: the title first, then an icon and a label for each row.
        // Row r therefore has its icon at 1 + 2r and its label at 2 + 2r, up to child 18 for row
        // 8.
        auto* title = dynamic_cast<UI::Controls::Standard::AdvancedLabel*>(legend.children[0]);
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->GetText(), L"Map Legend");
        EXPECT_EQ(title->GetPosition().x, 80.0f);
        EXPECT_EQ(title->GetPosition().y, 13.0f);
        ASSERT_EQ(legend.children.Size(), 1u + 2u * 9u);
        float widest = 0.0f;
        for (std::size_t row = 0; row < 9; ++row)
        {
            const auto& icon = *legend.children[1 + 2 * row];
            const auto& label = *dynamic_cast<UI::Controls::Standard::AdvancedLabel*>(legend.children[2 + 2 * row]);
            // Icons and labels share the row's centre line and not a top edge, since their heights
            // differ. Row 0 is centred at 105 and row 8 at 105 + 56 * 8 = 553.
            const float y = 105.0f + 56.0f * float(row);
            EXPECT_EQ(icon.GetPosition().x + icon.GetWidth() / 2.0f, 40.0f) << row;
            EXPECT_EQ(icon.GetPosition().y + icon.GetHeight() / 2.0f, y) << row;
            EXPECT_EQ(label.GetPosition().x, 80.0f) << row;
            EXPECT_EQ(label.GetPosition().y + label.GetHeight() / 2.0f, y) << row;
            // The legend is as wide as its longest label needs, plus 10 units. The loop looks for
            // the label that reaches furthest right.
            widest = std::max(widest, label.GetPosition().x + label.GetWidth());
        }
        EXPECT_EQ(Text(dynamic_cast<UI::Controls::Standard::AdvancedLabel*>(legend.children[2 + 2 * 8])), L"Blockage (Hover for Info)");
        EXPECT_EQ(legend.GetWidth(), widest + 10.0f);
        PressU();
        Hover(*map.GetLegendIcon());
        EXPECT_TRUE(legend.IsVisible());
        // A point on the map away from the icon. The legend shows only while the mouse is over its
        // icon, so it hides in the same frame.
        MoveMouse(At(map, 400.0f, 500.0f));
        EXPECT_FALSE(legend.IsVisible());
    }

    // ---- travel

    TEST_F(WorldPanelTest, WaypointTravelThroughThePeer)
    {
        Enter(kCoast, 1, {kHarbourVisited, kCoastVisited});
        // The message does two jobs: it sets the activated waypoints, and it tells the map which
        // waypoint object is in use, in the area the player is in. Both are needed later to send a
        // travel request, but they don't start travel mode.
        Waypoints({0, 1});
        WorldMap& map = Map();
        EXPECT_EQ(map.GetWaypointAreaKey(), kCoastKey) << "the area the state was sent in";
        EXPECT_EQ(map.GetWaypointObjectId(), kWaypointObject);
        EXPECT_FALSE(map.IsTravelMode());

        // This message opens the panel and starts travel mode. The player opening the panel with
        // the key isn't involved.
        Deliver(Peers::InstanceWriter(39).U32(0));
        Frame();
        ASSERT_TRUE(Panel().IsVisible());
        EXPECT_TRUE(map.IsTravelMode());
        EXPECT_TRUE(Pin(L"Harbour").pulsing);
        EXPECT_FALSE(Pin(L"Coast").pulsing) << "the waypoint in use";

        // Another activated waypoint: highlighted, its popup with the travel line beside it.
        MapPin& harbour = Pin(L"Harbour");
        Hover(harbour);
        EXPECT_EQ(map.GetHighlightedPin(), &harbour);
        WaypointPopup& popup = *map.GetPopup();
        ASSERT_TRUE(popup.IsVisible());
        EXPECT_TRUE(popup.IsTravelable());
        // The popup is placed from the pin's point, (100, 100) for the harbour: 20 units to the
        // right and 51 up.
        EXPECT_EQ(popup.GetPosition().x, 100.0f + 20.0f);
        EXPECT_EQ(popup.GetPosition().y, 100.0f - 51.0f);
        Click(harbour);
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, 31);
        // The request names the destination area's key, the waypoint object being used, and a flag
        // that is 1 while Control is held and 0 otherwise.
        EXPECT_EQ(sent[0].numbers, (std::vector<std::uint64_t>{kHarbourKey, kWaypointObject, 0}));
        // With Control held the flag goes with it.
        Platform::KeyboardState::Keys keys{};
        // The high bit of a key's byte marks it as held down, as in the Windows keyboard state.
        keys[Platform::Key::kControl] = 0x80;
        Platform::GetKeyboardState().Set(keys);
        Click(harbour);
        // The keyboard state is shared, so it is cleared at once. Left set, Control would still be
        // down for the clicks that follow.
        Platform::GetKeyboardState().Set({});
        sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].numbers, (std::vector<std::uint64_t>{kHarbourKey, kWaypointObject, 1}));

        // The waypoint in use: a popup without the travel line, no highlight, and a click sends nothing.
        MapPin& coast = Pin(L"Coast");
        // Moving onto the coast also has to take the highlight off the harbour, which the clicks
        // above left under the mouse.
        Hover(coast);
        EXPECT_EQ(map.GetHighlightedPin(), nullptr);
        EXPECT_FALSE(harbour.IsHighlighted());
        EXPECT_TRUE(popup.IsVisible());
        EXPECT_FALSE(popup.IsTravelable());
        Click(coast);
        EXPECT_TRUE(Sent().empty());

        // Hiding the panel ends travel mode on every map.
        PressU();
        ASSERT_FALSE(Panel().IsVisible());
        EXPECT_FALSE(map.IsTravelMode());
        EXPECT_FALSE(Pin(L"Harbour").pulsing);
        // Ending travel mode has to restore full opacity as well as stop the pulse, or the pin
        // would stay as faint as its last frame left it.
        EXPECT_EQ(Pin(L"Harbour").GetOpacity(), 1.0f);
        EXPECT_FALSE(popup.IsVisible());
    }

    // ---- quest strip and details

    TEST_F(WorldPanelTest, TheStripListsUnfinishedQuestsThenFinishedOnesAndKeepsTheSelection)
    {
        // The kActTwo flag gives the player a quest of another act, so the list below also shows
        // that it is left out of act 1's strip.
        Enter(kCoast, 1, {kToTheCave, kCargoDelivered, kActTwo, kFirstErrand, kFirstErrand + 1, kFirstErrand + 2, kFirstErrand + 3,
                          kFirstErrand + 4, kFirstErrand + 5, kFirstErrand + 6, kFirstErrand + 7});
        QuestList& list = *Page(1, 1).GetQuestList();
        EXPECT_EQ(Strip(list), (std::vector<std::wstring>{L"A Safe Harbour", L"Errand 0", L"Errand 1", L"|", L"Lost Cargo", L"Errand 2",
                                                          L"Errand 3", L"Errand 4", L"Errand 5", L"Errand 6", L"Errand 7"}))
            << "unfinished in table order, then the finished as they come";
        EXPECT_EQ(list.GetSelectedQuest(), Quest(0)) << "the first entry";
        // Index 4 counts the divider at 3: three unfinished quests, the divider, then Lost Cargo
        // as the first finished one.
        QuestEntry& cargo = *list.Entries()[4];
        EXPECT_EQ(cargo.GetBrightness(), 0.4f);
        EXPECT_EQ(cargo.GetSaturation(), 0.0f);
        EXPECT_EQ(list.Entries()[1]->GetSaturation(), 1.0f);
        EXPECT_EQ(list.Entries()[1]->GetBrightness(), 1.0f);
        // Seven entries in view, the divider among the positions.
        EXPECT_EQ(list.GetScrollbar()->model.page, QuestList::kEntriesInView);
        // Ten quests and the divider make eleven positions.
        EXPECT_EQ(list.GetScrollbar()->model.maximum, 11);

        // A finished quest in full colour while selected; the selection survives a rebuild, which
        // keeps the entries of the quests still listed.
        Press(cargo);
        EXPECT_EQ(list.GetSelectedQuest(), Quest(1));
        EXPECT_TRUE(cargo.IsActive());
        EXPECT_EQ(cargo.GetSaturation(), 1.0f);
        // The tag marks this very object. An entry made anew for the same quest would not carry
        // the 77.
        cargo.tag = 77;
        Flags({kToTheCave, kCargoDelivered, kFirstErrand, 99});
        EXPECT_EQ(list.GetSelectedQuest(), Quest(1));
        // Only one errand is left, so the strip is now A Safe Harbour, Errand 0, the divider and
        // Lost Cargo, which puts the kept entry at index 3.
        EXPECT_EQ(list.Entries()[3]->tag, 77) << "the same entry";
        EXPECT_TRUE(list.Entries()[3]->IsActive());
        EXPECT_EQ(list.Entries()[3]->GetSaturation(), 1.0f);
        // Its quest gone, the first entry; no quest, no selection.
        Flags({kToTheCave, kFirstErrand});
        EXPECT_EQ(list.GetSelectedQuest(), Quest(0));
        Flags({});
        EXPECT_TRUE(list.GetSelectedQuest().IsNull());
        // The divider stays in an empty strip, so code that walks the entries has to expect a null
        // one even when there are no quests.
        EXPECT_EQ(Strip(list), std::vector<std::wstring>{L"|"});
        // Quests of other acts never show.
        Flags({kActTwo, kEndGame});
        EXPECT_EQ(Strip(list), std::vector<std::wstring>{L"|"});
    }

    TEST_F(WorldPanelTest, ScrollingOntoTheDividerSkipsIt)
    {
        Enter(kCoast, 1, {kToTheCave, kCargoDelivered, kFirstErrand, kFirstErrand + 1, kFirstErrand + 2, kFirstErrand + 3, kFirstErrand + 4,
                          kFirstErrand + 5, kFirstErrand + 6, kFirstErrand + 7});
        QuestList& list = *Page(1, 1).GetQuestList();
        auto& flow = *list.GetFlow();
        // Three unfinished quests come first, so the divider is child 3 of the flow and position 3
        // lands on it.
        ASSERT_EQ(flow.children.IndexOf(list.GetSeparator()), 3u);
        auto& bar = *list.GetScrollbar();
        // Forwards onto the divider: the entry after it starts the view; backwards: the one before.
        bar.SetScrollPosition(3);
        ASSERT_EQ(bar.model.position, 3);
        // A negative amount means scrolling forwards and a positive one backwards. The events are
        // raised by hand while the position stays at 3, so the direction alone decides which
        // neighbour of the divider starts the view.
        UI::Controls::Standard::ScrollEventArgs forwards{false, -1};
        bar.ScrollChanged.Raise(&bar, &forwards);
        // The strip scrolls by moving the whole flow to the left. An entry is first in view when
        // its own x is taken off the flow's resting x of 8.
        EXPECT_EQ(flow.GetPosition().x, 8.0f - flow.children[4]->GetPosition().x);
        UI::Controls::Standard::ScrollEventArgs backwards{false, 1};
        bar.ScrollChanged.Raise(&bar, &backwards);
        EXPECT_EQ(flow.GetPosition().x, 8.0f - flow.children[2]->GetPosition().x);
        // Selecting an entry out of view scrolls to it: the last errand is the tenth entry (the
        // divider not counted), the last of the seven in view from position 3.
        bar.SetScrollPosition(0);
        // Quest rows 3 to 10 are the errands 0 to 7, so row 10 is Errand 7, child 10 of the flow.
        // Children 4 to 10 are the seven entries after the divider at position 3.
        list.SelectQuest(Quest(10));
        EXPECT_EQ(bar.model.position, 3);
    }

    TEST_F(WorldPanelTest, DetailsShowTheStateTextWithItsRewardAndSelectingMarksTheMap)
    {
        Enter(kCoast, 1, {kToTheCave, kCargoDelivered});
        WorldActPage& page = Page(1, 1);
        QuestFrame& details = *page.GetQuestDetails();
        // Nothing has been pressed yet: the strip's first entry is selected on its own, and the
        // details and the map follow it.
        EXPECT_EQ(Text(details.GetTitle()), L"A Safe Harbour");
        EXPECT_EQ(details.GetTitle()->GetPosition().x, 10.0f);
        EXPECT_EQ(details.GetTitle()->GetPosition().y, 10.0f);
        EXPECT_EQ(Text(details.GetBody()), L"Go to the cave and claim -5% fire resistance");
        EXPECT_EQ(details.GetBody()->GetPosition().y, 10.0f + details.GetTitle()->GetHeight() + 10.0f);
        EXPECT_EQ(page.GetMap()->GetSelectedQuest(), Quest(0));
        EXPECT_TRUE(Pin(L"Cave").questLocation);

        // Selecting in the strip shows the quest and moves the map's marks.
        Press(*page.GetQuestList()->Entries().back());
        EXPECT_EQ(Text(details.GetTitle()), L"Lost Cargo");
        EXPECT_EQ(page.GetMap()->GetSelectedQuest(), Quest(1));
        EXPECT_FALSE(Pin(L"Cave").questLocation);

        // The reward text per difficulty: a plain number with its sign; the first difficulty's reward where one has none.
        const auto states = Data::GetQuestStatesTable();
        const auto& delivered = states->Rows()[3];
        const auto& toTheCave = states->Rows()[1];
        // The state's text has a place for the number and one for the reward's words, filled from
        // the page's difficulty. With no reward to use, the text keeps its placeholders, as the
        // next check shows.
        EXPECT_EQ(Page(2, 1).GetQuestDetails()->GetQuestStateText(delivered), L"Delivered: +12 maximum life");
        EXPECT_EQ(details.GetQuestStateText(delivered), L"Delivered: %d %s") << "no reward at the first difficulty";
        // The third difficulty has no reward of its own for this state, so it gives the same text
        // as the first.
        EXPECT_EQ(Page(3, 1).GetQuestDetails()->GetQuestStateText(toTheCave), L"Go to the cave and claim -5% fire resistance");

        // A quest the player has no state of: its name alone.
        Panel().ShowQuest(Quest(3));
        EXPECT_EQ(Text(details.GetTitle()), L"Errand 0");
        EXPECT_EQ(Text(details.GetBody()), L"");
    }

    // ---- hostile rows and bindings

    TEST_F(WorldPanelTest, FlagsOutsideTheRangeCountAsClearWithOneWarningPerRow)
    {
        // The log has to exist before Enter, because rows are already read while the panel is
        // built and bound.
        HudTest::WarningLog log;
        Enter(kCoast, 1, {kTowerRevealed, kHarbourVisited, kMeadowVisited});
        PressU();
        // Each round tests the rows again through a flag change, an update and a draw. A warning
        // given per test instead of per row would be counted several times below.
        for (int frame = 0; frame < 3; ++frame)
        {
            Flags({kTowerRevealed, kHarbourVisited, kMeadowVisited});
            Frame();
            Draw();
        }
        EXPECT_TRUE(Pin(L"Tower", 1, 3).IsRevealedNow()) << "the tower's other reveal flag still counts";
        WorldMap::ConnectionShape shape;
        ASSERT_TRUE(Map().ShapeOf(Connection(6), shape));
        EXPECT_FALSE(shape.blocked) << "a blocking flag of 600 counts as clear";
        // Null entries are the divider and have no quest to ask for, so they are passed over
        // before GetQuest is called.
        for (QuestEntry* entry : Page(1, 1).GetQuestList()->Entries())
            EXPECT_TRUE(entry == nullptr || entry->GetQuest() != Quest(12)) << "a state needing flag 600 never holds";
        std::size_t pinWarnings = 0, connectionWarnings = 0, stateWarnings = 0;
        for (const std::wstring& line : log.lines)
        {
            // The comparison adds 1 for a line naming the table and 0 otherwise. Each of the three
            // tables has to end with exactly one warning.
            pinWarnings += line.find(L"Data/MapPins.dat") != std::wstring::npos;
            connectionWarnings += line.find(L"Data/MapConnections.dat") != std::wstring::npos;
            stateWarnings += line.find(L"Data/QuestStates.dat") != std::wstring::npos;
        }
        EXPECT_EQ(pinWarnings, 1u);
        EXPECT_EQ(connectionWarnings, 1u);
        EXPECT_EQ(stateWarnings, 1u);
    }

    TEST_F(WorldPanelTest, ThePlayersEndLeavesNoListenerBehind)
    {
        Enter(kCoast, 1, {kToTheCave});
        PressU();
        // The open popup listens to the player as well, so the panel, the map and the popup all
        // have something to let go of when the player is deleted.
        Map().GetPopup()->Show(Data::GetRow(1, Data::GetMapPinsTable()), false);
        // The area goes with the player object while the panel is still bound.
        world.GetRegistry().Delete(*hero);
        // The object is gone, so the fixture's pointer would dangle. Flags must not be called
        // after this.
        hero = nullptr;
        // Updating and drawing while still bound would reach any reference to the deleted player
        // that was kept.
        Frame();
        Draw();
        EXPECT_FALSE(Map().AnyPinRevealed());
        // Unbinding comes after the player's end, so it has to cope with a player that no longer
        // exists instead of removing listeners from it.
        ui_->SetSession(nullptr, nullptr, nullptr);
        EXPECT_EQ(Panel().GetSession(), nullptr);
    }
}

// The box naming a ground item: rarity colours and the two name lines, the socket diagram's shape,
// metrics and drawing, the map border, the highlight, and the reservation bar as the world labels
// feed it from real "WorldItem" components.

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "game/components/player.h"
#include "hud_test_support.h"
#include "items/item_markup.h"
#include "items/sockets.h"
#include "items/world_item.h"
#include "network/stream_pair.h"
#include "renderer/camera.h"
#include "tests/fixtures/animation/animation_fixtures.h"
#include "ui/colour.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/progress_bar.h"
#include "ui/controls/style_variables.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/ingame/hud/world_labels.h"
#include "ui/ingame/items/ground_item_popup.h"

namespace GroundItemPopupTests
{
    using Game::Components::WorldItem;
    using UI::Controls::ItemControls::GroundItemPopup;
    using UI::Controls::ItemControls::SocketDiagram;

    // Red at DC is high enough to overflow when the highlight is added while green at 14 and blue
    // at 80 are not, so this one colour exercises both the capped and the plain sum.
    constexpr std::uint32_t kBackground = 0xEBDC1480u;
    // A hand-moved clock in milliseconds. Tests add to it instead of sleeping, and because it
    // outlives a single test the fixture's constructor puts it back to 100000.
    std::uint32_t now = 100000;
    std::uint32_t Now() { return now; }

    // Builds popups on the HUD fixture's screen, makes items of a chosen rarity or socket layout,
    // puts items on the ground through the component's own stream reader, and reads back the
    // rectangles a frame draws. The test files are written in memory, so no real game data is
    // needed.
    struct PopupTest : HudTest::ItemHudFixture
    {
        PopupTest()
        {
            // A one-wide wand that takes sockets.
            items.files.files[std::wstring(ItemsTest::kWand) + L".ot"] = L"version 2\r\nextends \"nothing\"\r\n\r\nBase\r\n{\r\n}\r\nSockets\r\n{\r\n}\r\n";
            // Popups made later are expected to start with this colour, so the tests can compare
            // against a known value.
            UI::Controls::AddStyleColour(L"$globalBackgroundColour", kBackground);
            player = &AddLocalPlayer();
            // Items lying on the ground: every look drops for half a second.
            items.files.files[L"Metadata/Items/WorldItem.ot"] = L"version 2\nextends \"nothing\"\nAnimated\n{\n}\nWorldItem\n{\n}\n";
            items.files.files[L"Art/Items/Look.amd"] = AnimationFixtures::MetadataText({{"idle", 1000, true, {}}, {"drop", 500, false, {}}});
            // Look0 to Look7 differ in name alone: each controller points at the same Look.amd, so
            // whichever of them an item uses, its drop lasts 500 ms.
            for (int i = 0; i < 8; ++i)
            {
                const std::wstring stem = L"Art/Items/Look" + std::to_wstring(i);
                items.files.files[stem + L".ao"] = L"version 2\r\nextends \"nothing\"\r\n" + AnimationFixtures::ControllerSection(L"Art/Items/Look.amd");
                items.files.files[stem + L".aoc"] = L"version 2\r\nextends \"nothing\"\r\n";
            }
            animationKinds = std::make_unique<AnimationFixtures::Kinds>();
            // The returned factory is kept in a member so that it lasts as long as the fixture.
            // Ground() relies on this registration, since it asks each object it constructs for
            // its "WorldItem" component.
            worldItemFactory = Game::Components::RegisterWorldItemComponent(objectKind->GetRegistry());
            // From here on, how much of a reservation is left follows the test's own clock and not
            // real time.
            WorldItem::SetTickSource(&Now);
            now = 100000;
        }
        // The body runs before the members are destroyed, so every popup leaves the screen's child
        // list while it still exists. Clearing the tick source keeps the fake clock from reaching
        // tests that do not use this fixture.
        ~PopupTest() override
        {
            WorldItem::SetTickSource(nullptr);
            for (auto& popup : popups)
                Top().children.Detach(popup.get());
        }

        // The fixture owns each popup through a pointer, so the returned reference stays valid
        // when a later call makes the vector grow. A test can therefore show several boxes and
        // keep using the first.
        GroundItemPopup& Show(const Items::Item* item)
        {
            popups.push_back(std::make_unique<GroundItemPopup>(session.get(), item));
            HudScreen::Show(popups.back());
            popups.back()->SetPosition(400.0f, 300.0f);
            return *popups.back();
        }
        // The body armour is written as a byte record and read back, so its name comes from the
        // item reader and is not set by hand. The words are indices into the test's word data: 7
        // gives "Doom", and 7 with 8 gives "Doom Bane".
        std::unique_ptr<Items::Item> Body(std::uint8_t rarity, std::vector<std::uint32_t> words = {})
        {
            ItemsTest::ModsRecord mods;
            mods.rarity = rarity;
            mods.words = std::move(words);
            return ItemsTest::ReadItem(ItemsTest::BodyRecord(mods).data);
        }
        // Link groups are the sizes of consecutive runs of sockets, so {2, 1, 3} joins 0-1, leaves
        // 2 alone and joins 3-4-5. The sizes should add up to the number of colours. Entries in
        // gems are socket indices.
        std::unique_ptr<Items::Item> Socketed(const wchar_t* type, std::vector<std::int32_t> colours, Items::LinkGroups groups, std::vector<std::size_t> gems = {})
        {
            auto item = items.Make(type);
            // The pointer is used unchecked, so the type must have a Sockets component. The wand
            // has one because the constructor wrote it a file with a Sockets section.
            auto* sockets = item->GetComponent<Items::Sockets>();
            // Nothing here checks the bounds, so a list of colours longer than the item's socket
            // array would write past its end. The same holds for the socket indices below.
            for (std::size_t i = 0; i < colours.size(); ++i)
                sockets->colours[i] = colours[i];
            sockets->linkGroups = std::move(groups);
            for (std::size_t socket : gems)
                sockets->items[socket] = items.Make(ItemsTest::kGem);
            return item;
        }
        // An item on the ground as the server describes it: reserved for a player (0 none) for that
        // many milliseconds from now.
        WorldItem& Ground(std::uint32_t reservedFor, std::uint32_t milliseconds, const Items::Item& item)
        {
            Game::GameObject* object = world.ConstructGameObject(Game::GetObjectType(L"Metadata/Items/WorldItem"));
            // An ASSERT macro returns from the function without a value, so it cannot be used in a
            // helper that returns a reference. This one records the failure and carries on.
            EXPECT_NE(object, nullptr);
            auto& component = *object->GetComponent<WorldItem>("WorldItem");
            ItemsTest::Bytes bytes;
            bytes.u32(reservedFor);
            // The duration is part of the record just when the item is reserved. Writing it for
            // player 0 would shift every byte after it and the item would be misread.
            if (reservedFor != 0)
                bytes.u32(milliseconds);
            bytes.u8(0).raw(ItemsTest::WriteItem(item));
            Fixtures::StreamPair pair;
            pair.Feed(bytes.data);
            // The remaining time counts from the clock's value at this read, so a test must call
            // Ground() before moving the clock if it wants the reservation to have aged.
            component.ReadState(*pair.stream);
            EXPECT_NE(component.GetItem(), nullptr);
            return component;
        }
        // The pixel rectangles of one colour drawn this frame, each a filled rectangle.
        std::vector<UI::FloatRect> DrawnRectangles(std::uint32_t colour)
        {
            // Each call renders the whole interface once and looks at that frame alone. Anything
            // else on screen filled with the same colour in four points would be counted too, and
            // the result is in drawing order.
            BeginDraws();
            ui->Render();
            EndDraws();
            std::vector<UI::FloatRect> found;
            for (const auto& draw : device.draws)
                for (const auto& fill : draw.fills)
                {
                    // The first vertex stands for the whole shape, which is enough for fills of a
                    // single colour. Other point counts, such as triangles, are passed over.
                    if (fill.points.size() != 4 || fill.colours[0] != UI::Colour::FromArgb(colour))
                        continue;
                    // Starts inside out, with left and top huge and right and bottom hugely
                    // negative, so the first point replaces all four sides. The order of the
                    // corners then does not matter.
                    UI::FloatRect r{1e9f, 1e9f, -1e9f, -1e9f};
                    for (const UI::FloatPoint& p : fill.points)
                        r = {std::min(r.left, p.x), std::min(r.top, p.y), std::max(r.right, p.x), std::max(r.bottom, p.y)};
                    found.push_back(r);
                }
            return found;
        }

        // Set by the constructor. Its id is what makes a reservation the local player's own.
        Game::GameObject* player = nullptr;
        std::unique_ptr<AnimationFixtures::Kinds> animationKinds;
        std::unique_ptr<Game::ComponentTypeFactory> worldItemFactory;
        std::vector<std::unique_ptr<GroundItemPopup>> popups;
    };

    // One case for each frame kind from 0 to 6, then a map, which is the one kind of item here
    // that gets a border.
    TEST_F(PopupTest, TheNameInItsRarityColourAboveTheBaseName)
    {
        struct Case
        {
            const char* name;
            std::unique_ptr<Items::Item> item;
            std::int32_t rarity;
            std::uint32_t colour;
            std::wstring text;
        };
        // An empty text: the base name alone, as the description words it.
        Case cases[] = {
            {"normal", Body(0), 0, 0xFFC8C8C8u, L"Plate Vest"},
            {"magic", Body(1), 1, 0xFF8888FFu, L"Plate Vest"},
            {"rare: its name, then the base name", Body(2, {7, 8}), 2, 0xFFFFFF77u, L"Doom Bane\nPlate Vest"},
            {"unique", Body(3, {7}), 3, 0xFFAF6025u, L"Doom\nPlate Vest"},
            {"gem", items.Make(ItemsTest::kGem), 4, 0xFF1BA29Bu, L""},
            {"currency", items.Make(ItemsTest::kScroll), 5, 0xFFFFDFACu, L"Scroll of Wisdom"},
            {"quest", items.Make(ItemsTest::kKey), 6, 0xFF4AE63Au, L"Rusty Key"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            GroundItemPopup& popup = Show(c.item.get());
            // Stops the test on a mismatch, because the colour and markup checks below take the
            // expected rarity for granted.
            ASSERT_EQ(popup.GetDescription().frameKind, c.rarity);
            EXPECT_EQ(popup.GetNameLabel()->GetForegroundColour(), c.colour);
            // The gem case leaves its text empty and takes the type line the popup itself worked
            // out. The next check keeps that from passing with nothing in it.
            const std::wstring text = c.text.empty() ? popup.GetDescription().typeLine : c.text;
            EXPECT_FALSE(text.empty());
            // The label holds its text with the rarity markup included, so the plain name would
            // not compare equal.
            EXPECT_EQ(popup.GetNameLabel()->GetText(), Items::WrapRarity(static_cast<std::uint32_t>(c.rarity), text));
            // No sockets: no diagram and no room kept for one; no border but on maps.
            EXPECT_EQ(popup.GetDiagram(), nullptr);
            EXPECT_EQ(popup.GetNameRow()->GetPadding().left, 0.0f);
            EXPECT_EQ(popup.GetPixelBorderColour(), 0u);
            EXPECT_EQ(popup.GetBackgroundColour(), kBackground);
            // The box fits the name with 4 units round it, and the name's centre is the row's.
            EXPECT_FLOAT_EQ(popup.GetWidth(), popup.GetNameRow()->GetWidth() + 8.0f);
            // The centre is measured from the top of the box: the 4 unit margin, then half of the
            // name row's height.
            EXPECT_FLOAT_EQ(popup.GetNameCentre().y, 4.0f + popup.GetNameRow()->GetHeight() / 2.0f);
        }

        // A map is bordered in its rarity colour.
        auto map = items.Make(ItemsTest::kMap);
        GroundItemPopup& mapPopup = Show(map.get());
        ASSERT_TRUE(mapPopup.GetDescription().isMap);
        EXPECT_EQ(mapPopup.GetPixelBorderColour(), GroundItemPopup::RarityColour(mapPopup.GetDescription().frameKind));
        // Zero is what the boxes without a border report, so the equality above would also hold if
        // both sides were zero. This rules that out.
        EXPECT_NE(mapPopup.GetPixelBorderColour(), 0u);
    }

    TEST_F(PopupTest, HighlightingAddsFortyThreeStepsCappedPerChannel)
    {
        auto ring = items.Make(ItemsTest::kRing);
        GroundItemPopup& popup = Show(ring.get());
        popup.SetHighlighted(true);
        // DC and 14 and 80, plus 2B: red capped at FF, green and blue added, alpha kept.
        EXPECT_EQ(popup.GetBackgroundColour(), 0xEBFF3FABu);
        EXPECT_TRUE(popup.IsHighlighted());
        popup.SetHighlighted(false);
        // The original colour has to be kept and not worked back by subtraction: red was capped at
        // FF, and FF less 2B is D4, not the DC it started from.
        EXPECT_EQ(popup.GetBackgroundColour(), kBackground);
        EXPECT_EQ(UI::AddColoursSaturated(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFFu);
        // The channels sit around the cap: D5 and D6 plus 2B pass FF by one and two steps and are
        // held there, while D4 plus 2B is exactly FF. A carry between channels would show up in
        // the neighbour, and the alpha of 10 must come through unchanged.
        EXPECT_EQ(UI::AddColoursSaturated(0x10D5D6D4u, GroundItemPopup::kHighlight), 0x10FFFFFFu);
    }

    TEST_F(PopupTest, TheSocketDiagramsShapeFollowsTheItemsWidthAndTheScale)
    {
        // A helper and not a braced list in place, because the commas of a braced list inside
        // EXPECT_EQ would be taken as separate macro arguments.
        const auto metrics = [](std::uint32_t s, std::uint32_t l, std::uint32_t g, std::uint32_t o, std::uint32_t i) {
            return SocketDiagram::Metrics{s, l, g, o, i};
        };
        // The first three numbers are the socket size, the link thickness and the gap between
        // sockets. Scale 2.0 simply doubles them from 6, 4, 5 to 12, 8, 10. Scale 0.1 would make
        // each of them less than one pixel, so that row pins the smallest sizes allowed: 4, 2 and
        // 3.
        const std::pair<float, SocketDiagram::Metrics> scales[] = {
            {1.0f, metrics(6, 4, 5, 1, 1)},
            {0.5f, metrics(4, 2, 3, 1, 1)},
            // Socket trunc(4.8) raised to the floor 4; link 3 grows to 4, the socket size: it shrinks.
            {0.8f, metrics(4, 2, 4, 1, 1)},
            // Socket 9 is odd and grows; gap 7 stays odd.
            {1.5f, metrics(10, 6, 7, 2, 2)},
            {2.0f, metrics(12, 8, 10, 2, 3)},
            {0.1f, metrics(4, 2, 3, 1, 1)},
        };
        for (const auto& [scale, expected] : scales)
        {
            SCOPED_TRACE(scale);
            EXPECT_EQ(SocketDiagram::ComputeMetrics(scale), expected);
        }

        struct Case
        {
            const char* name;
            std::unique_ptr<Items::Item> item;
            // Follows the item's width and not the number of sockets: the body armour with one
            // socket is not a single column, though its diagram is just one socket wide.
            bool single;
            // Sockets of 6 with gaps of 5 between them: two across make 6 + 5 + 6 = 17, and three
            // down make 3 * 6 + 2 * 5 = 28.
            float width, height;
        };
        Case cases[] = {
            {"one wide, three sockets: a column of three", Socketed(ItemsTest::kWand, {1, 2, 3}, {3}), true, 6.0f, 3 * 6.0f + 2 * 5.0f},
            {"two wide, one socket: one socket wide", Socketed(ItemsTest::kBody, {1}, {1}), false, 6.0f, 6.0f},
            {"two wide, three sockets: two rows", Socketed(ItemsTest::kBody, {1, 2, 3}, {1, 1, 1}), false, 17.0f, 17.0f},
            {"two wide, six sockets: three rows", Socketed(ItemsTest::kBody, {1, 2, 3, 4, 1, 2}, {6}), false, 17.0f, 28.0f},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            GroundItemPopup& popup = Show(c.item.get());
            SocketDiagram* diagram = popup.GetDiagram();
            // Must stop here on null, since every check below goes through the pointer.
            ASSERT_NE(diagram, nullptr);
            EXPECT_EQ(diagram->IsSingleColumn(), c.single);
            EXPECT_EQ(diagram->GetMetrics(), metrics(6, 4, 5, 1, 1));
            EXPECT_FLOAT_EQ(diagram->GetWidth(), c.width);
            EXPECT_FLOAT_EQ(diagram->GetHeight(), c.height);
            // The diagram stands 6 right of the name with as much room left of it, both centred on
            // each other's middles.
            EXPECT_FLOAT_EQ(popup.GetNameRow()->GetPadding().left, c.width + 6.0f);
            // With a diagram 17 wide the row's left padding is 23, the same as the gap of 6 plus
            // the diagram on the other side, so the name stays in the middle of the box.
            const auto* name = popup.GetNameLabel();
            EXPECT_FLOAT_EQ(diagram->GetPosition().x, name->GetPosition().x + name->GetWidth() + 6.0f);
            EXPECT_NEAR(diagram->GetPosition().y + c.height / 2.0f, name->GetPosition().y + name->GetHeight() / 2.0f, 0.01f);
        }
    }

    // The snake fills row 0 from left to right, row 1 from right to left and row 2 from left to
    // right again. Consecutive sockets are therefore always neighbours, and a link never has to
    // cross the diagram.
    TEST_F(PopupTest, SocketsAreDrawnAsASnakeOverTheirLinks)
    {
        // Six sockets linked 2, 1, 3 with a gem in the first: links 0-1, 3-4 and 4-5.
        auto body = Socketed(ItemsTest::kBody, {1, 2, 3, 4, 1, 2}, {2, 1, 3}, {0});
        GroundItemPopup& popup = Show(body.get());
        // Brings the layout up to date before the diagram's screen position is read, as every
        // expected rectangle is measured from it.
        Top().Update(0.0f, 0.0f);
        const UI::FloatPoint at = popup.GetDiagram()->GetScreenPosition();
        // Snapped to pixel centres: a rectangle from x to x + w spans x - 0.5 to x + w - 0.5.
        const auto rect = [&](float x, float y, float w, float h) { return UI::FloatRect{at.x + x - 0.5f, at.y + y - 0.5f, at.x + x + w - 0.5f, at.y + y + h - 0.5f}; };
        // Cells are 11 apart, a socket of 6 plus a gap of 5. Socket 4 sits in column 0 of row 2,
        // so it starts at (0, 22) and shares colour 1 with socket 0. A link is 4 thick, centred on
        // a socket of 6 and so 1 in from its edge, and fills the gap of 5. Sockets 1 and 2 are in
        // different groups, so no link runs down the right column.
        const std::pair<std::uint32_t, std::vector<UI::FloatRect>> expected[] = {
            {0xFFCA1736u, {rect(0, 0, 6, 6), rect(0, 22, 6, 6)}},
            {0xFF9ECB16u, {rect(11, 0, 6, 6), rect(11, 22, 6, 6)}},
            {0xFF5B83FFu, {rect(11, 11, 6, 6)}},
            {0xFFC8C8C8u, {rect(0, 11, 6, 6)}},
            // Across the columns in rows 0 and 2, and down the left column from row 1.
            {SocketDiagram::kLinkColour, {rect(6, 1, 5, 4), rect(1, 17, 4, 5), rect(6, 23, 5, 4)}},
            {SocketDiagram::kGemColour, {rect(1, 1, 4, 4)}},
        };
        for (const auto& [colour, rects] : expected)
        {
            SCOPED_TRACE(colour);
            auto drawn = DrawnRectangles(colour);
            // Sorting both lists by top and then left makes the comparison independent of drawing
            // order. The sizes are compared exactly, so a missing, extra or shifted rectangle
            // fails.
            const auto order = [](const UI::FloatRect& a, const UI::FloatRect& b) { return std::tie(a.top, a.left) < std::tie(b.top, b.left); };
            std::sort(drawn.begin(), drawn.end(), order);
            auto sorted = rects;
            std::sort(sorted.begin(), sorted.end(), order);
            EXPECT_EQ(drawn, sorted);
        }
        // The pair is column, then row. Socket 2 stays in column 1 below socket 1, and socket 3
        // comes back to column 0: this is where the snake turns.
        EXPECT_EQ(SocketDiagram::SocketCell(2, false), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
        EXPECT_EQ(SocketDiagram::SocketCell(3, false), (std::pair<std::uint32_t, std::uint32_t>{0, 1}));
    }

    TEST_F(PopupTest, AnotherPlayersReservationCountsDownDarkAndGrey)
    {
        auto ring = items.Make(ItemsTest::kRing);
        GroundItemPopup& popup = Show(ring.get());
        WorldItem& theirs = Ground(999, 10000, *ring);
        // The last argument says whether the reservation is the local player's. False is what
        // darkens and greys the box below.
        popup.SetAllocation(L"Bo", &theirs, false);
        EXPECT_EQ(popup.GetAllocation(), &theirs);
        EXPECT_TRUE(popup.GetAllocationFrame()->IsVisible());
        EXPECT_EQ(popup.GetOwnerLabel()->GetText(), L"Bo");
        EXPECT_FLOAT_EQ(popup.GetBar()->GetPercentage(), 1.0f);
        EXPECT_FLOAT_EQ(popup.GetBrightness(), 0.45f);
        EXPECT_FLOAT_EQ(popup.GetSaturation(), 0.4f);
        EXPECT_FLOAT_EQ(popup.GetBar()->GetHeight(), 8.0f);
        // The 8 is the margin of 4 above and below. The bar and the owner's name must add more
        // than another 16.
        EXPECT_GT(popup.GetHeight(), popup.GetNameRow()->GetHeight() + 8.0f + 16.0f) << "the bar and name below the item's name";

        // 7500 of the 10000 ms are left, so the bar should stand at 0.75. Update is given zeros,
        // which shows that the countdown reads the tick source and not the frame time.
        now += 2500;
        popup.Update(0.0f, 0.0f);
        EXPECT_FLOAT_EQ(popup.GetBar()->GetPercentage(), 0.75f);

        // A new screen size rebuilds the box: the owner's name stays under the bar.
        popup.OnScreenResized({2560.0f, 1600.0f});
        // The reservation still has 7500 ms to run, so the rebuilt box must show it again without
        // a second SetAllocation.
        popup.Update(0.0f, 0.0f);
        EXPECT_TRUE(popup.GetAllocationFrame()->IsVisible());
        EXPECT_EQ(popup.GetOwnerLabel()->GetText(), L"Bo");

        // The end passes: bar hidden, full colour, nothing counted.
        now += 7500;
        // 2500 and 7500 make exactly the 10000 ms granted, so this also checks the boundary: a
        // reservation with nothing left counts as over.
        popup.Update(0.0f, 0.0f);
        EXPECT_EQ(popup.GetAllocation(), nullptr);
        EXPECT_FALSE(popup.GetAllocationFrame()->IsVisible());
        EXPECT_FLOAT_EQ(popup.GetBrightness(), 1.0f);
        EXPECT_FLOAT_EQ(popup.GetSaturation(), 1.0f);
    }

    TEST_F(PopupTest, OwnReservationsShowAtFullColourAndEndedOnesStartNothing)
    {
        auto ring = items.Make(ItemsTest::kRing);
        GroundItemPopup& popup = Show(ring.get());
        WorldItem& mine = Ground(player->GetId(), 4000, *ring);
        // The same kind of running reservation as in the test above, but told as the player's own,
        // so the bar shows while brightness and saturation stay at 1.
        popup.SetAllocation(L"Me", &mine, true);
        EXPECT_EQ(popup.GetAllocation(), &mine);
        EXPECT_TRUE(popup.GetAllocationFrame()->IsVisible());
        EXPECT_FLOAT_EQ(popup.GetBrightness(), 1.0f);
        EXPECT_FLOAT_EQ(popup.GetSaturation(), 1.0f);

        // A reservation already over when it is told starts nothing and keeps the last owner.
        WorldItem& over = Ground(999, 1000, *ring);
        // Two seconds outlast the 1000 ms of this reservation, while the first one still has 2000
        // of its 4000 ms left. The popup must drop that running one all the same, because it was
        // told of another item.
        now += 2000;
        popup.SetAllocation(L"Cy", &over, false);
        EXPECT_EQ(popup.GetAllocation(), nullptr);
        EXPECT_FALSE(popup.GetAllocationFrame()->IsVisible());
        EXPECT_EQ(popup.GetOwnerText(), L"Me");
        EXPECT_EQ(popup.GetOwnerLabel()->GetText(), L"Me");
        EXPECT_FLOAT_EQ(popup.GetBrightness(), 1.0f);

        // Nor does an item reserved for nobody, nor none at all; a later live one starts again.
        WorldItem& free = Ground(0, 0, *ring);
        popup.SetAllocation(L"Dee", &free, false);
        popup.SetAllocation(L"Dee", nullptr, false);
        EXPECT_EQ(popup.GetAllocation(), nullptr);
        // Read after the clock was moved, so its 1000 ms start from the new time and it is still
        // running when the popup is told.
        WorldItem& later = Ground(999, 1000, *ring);
        popup.SetAllocation(L"Eve", &later, false);
        EXPECT_EQ(popup.GetAllocation(), &later);
        EXPECT_FLOAT_EQ(popup.GetBrightness(), 0.45f);
    }

    // The world labels give each item label its world item's reservation.
    struct LabelledGroundTest : PopupTest
    {
        // Answers the labels' questions about the world in the simplest way: whatever has a
        // "WorldItem" component gets a label, and all of them stand at one point, as the test
        // never looks at where they are.
        struct Facts : UI::Controls::InGame::WorldLabelFacts
        {
            bool Qualifies(const Game::GameObject& o) const override { return o.FindComponent("WorldItem") != nullptr; }
            bool AllowsTargeting(const Game::GameObject&) const override { return true; }
            bool GetWorldPoint(const Game::GameObject&, Renderer::Vector3& point) const override
            {
                point = {0.0f, 0.0f, 0.0f};
                return true;
            }
        };
        LabelledGroundTest()
        {
            camera.width = 2560;
            camera.height = 1600;
            // The identity matrix leaves the origin where it is, in the middle of the view, so the
            // point given by the facts needs no real camera setup.
            camera.viewProjection.value = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            labels = std::make_unique<UI::Controls::InGame::WorldLabels>(settings);
            labels->SetFacts(&facts);
            HudScreen::Show(labels);
        }
        // Runs before the base fixture is taken down, so the labels let go of the session, world
        // and camera while these still exist, and leave the screen before they are destroyed.
        ~LabelledGroundTest() override
        {
            labels->SetSession(nullptr, nullptr, nullptr);
            Top().children.Detach(labels.get());
        }
        // The cast is unchecked and relies on the labels of world items being ground item popups.
        // Null stays null through it, so the caller can test for a missing label.
        GroundItemPopup* LabelOf(WorldItem& item)
        {
            return static_cast<GroundItemPopup*>(labels->FindLabel(static_cast<Game::GameObject&>(item.GetOwner())));
        }

        // Declared before the labels, which were handed its address. Members are destroyed in
        // reverse order, so the facts, settings and camera all outlive the labels.
        Facts facts;
        UI::Controls::InGame::InGameSettingsStore settings;
        Renderer::Camera camera{{0.0f, 0.0f, 0.0f}};
        std::unique_ptr<UI::Controls::InGame::WorldLabels> labels;
    };

    TEST_F(LabelledGroundTest, TheReservationLineNamesItsPlayer)
    {
        // A second player object in the world, so that a reservation by its id can be turned into
        // a name.
        Game::GameObject* other = world.ConstructGameObject(Game::GetObjectType(L"Metadata/ItemHudHero"));
        ASSERT_NE(other, nullptr);
        {
            ItemsTest::Bytes b;
            const std::wstring name = L"Bo";
            b.u16(static_cast<std::uint16_t>(name.size()));
            // Each character goes out as two bytes, low byte first with a high byte of zero, which
            // is enough for the plain letters used here. The length before them counts characters,
            // not bytes.
            for (wchar_t ch : name)
                b.u8(static_cast<std::uint8_t>(ch)).u8(0);
            b.u8(0).u32(0).u32(1);
            b.data.insert(b.data.end(), 192, 0);
            b.u8(0).u32(0);
            Fixtures::StreamPair pair;
            pair.Feed(b.data);
            other->GetComponent<Game::Components::Player>("Player")->ReadState(*pair.stream);
        }
        const std::wstring localName = player->GetComponent<Game::Components::Player>("Player")->GetName();
        auto ring = items.Make(ItemsTest::kRing);
        WorldItem& theirs = Ground(other->GetId(), 5000, *ring);
        WorldItem& stranger = Ground(424242, 5000, *ring);
        WorldItem& mine = Ground(player->GetId(), 5000, *ring);
        WorldItem& nobodys = Ground(0, 0, *ring);
        // With 100 ms granted and the clock moved on by 200, this one is over before any label
        // sees it. The others granted 5000 still have 4800 left.
        WorldItem& ended = Ground(other->GetId(), 100, *ring);
        now += 200;
        labels->SetSession(session.get(), &world, &camera);
        // The labels are looked up after this update, by which time all five items are on the
        // ground and the clock has moved.
        labels->Update(0.0f, 0.016f);

        struct Case
        {
            const char* name;
            WorldItem* item;
            std::wstring owner;
            // Whether a reservation is running on the label, and whether the label treats it as
            // the local player's.
            bool counting, mine;
        };
        const Case cases[] = {
            {"another player's with time left", &theirs, L"Bo", true, false},
            {"a player nobody knows: nothing set", &stranger, L"", false, false},
            {"the local player's own", &mine, localName, true, true},
            {"nobody's: told as the local player's, but nothing runs", &nobodys, L"", false, false},
            {"another player's run out: nothing runs", &ended, L"", false, false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            GroundItemPopup* label = LabelOf(*c.item);
            ASSERT_NE(label, nullptr);
            // The item whose time ran out gives an empty name here, not a previous one: its label
            // is new and never had an owner to keep.
            EXPECT_EQ(label->GetOwnerText(), c.owner);
            EXPECT_EQ(label->GetAllocation(), c.counting ? c.item : nullptr);
            EXPECT_EQ(label->IsMine(), c.mine);
            EXPECT_EQ(label->GetAllocationFrame()->IsVisible(), c.counting);
            // Dark needs both a running reservation and another owner, so of the five just the
            // first case gives 0.45.
            EXPECT_FLOAT_EQ(label->GetBrightness(), c.counting && !c.mine ? 0.45f : 1.0f);
        }
    }
}

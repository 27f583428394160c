// The item tooltip and its rows: row texts and builders, the gem experience bar, the cost list,
// the tooltip's header, sections and sizes for fixture items, its life against the local player
// and the session on the loopback peer, and the pop-up group's arrangement.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "data/level_tables.h"
#include "game/components/player.h"
#include "game/components/stats.h"
#include "hud_test_support.h"
#include "items/item_components.h"
#include "items/item_description.h"
#include "items/skill_gem.h"
#include "items/sockets.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/picture.h"
#include "ui/image_library.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/ingame/hud/gem_levelup.h"
#include "ui/ingame/in_game_ui.h"
#include "ui/ingame/items/item_tooltip.h"
#include "ui/ingame/items/item_tooltip_rows.h"

namespace
{
    using Items::ItemTextLine;
    using Items::ItemTextValue;
    using UI::Controls::Element;
    using UI::Controls::ItemControls::GemExperienceBar;
    using UI::Controls::ItemControls::ItemPopupGroup;
    using UI::Controls::ItemControls::ItemTooltip;
    using UI::Controls::Standard::AdvancedLabel;
    using UI::Controls::Standard::Frame;

    // Builds a row from a kind, a name and its values. In the property rows below, kind 0 puts the
    // name before the values with a colon, kind 1 puts it after them, and kind 3 treats the name
    // as a template whose % marks are replaced by values.
    ItemTextLine Line(std::int32_t kind, const std::wstring& name, std::vector<ItemTextValue> values)
    {
        ItemTextLine line(kind, name);
        line.values = std::move(values);
        return line;
    }
    // The two flags of a value pick its tag: the first gives augmented, the second unmet, and with
    // neither set the value gets valuedefault.
    ItemTextValue Met(const std::wstring& text) { return {text, false, false}; }
    ItemTextValue Unmet(const std::wstring& text) { return {text, false, true}; }

    TEST(ItemTooltipRowTexts, PropertiesRequirementsAndCounts)
    {
        // Template rows trace the % rule. A digit after % is an index into the values, so A%0B%1C
        // takes V0 and then V1. Any other character tried here is swallowed with the % and gives
        // value 0, as does a % at the end. An index past the values gives nothing, so a%5b becomes
        // ab. Text that was put in is not scanned again, which is why a value of %1 survives as it
        // is.
        const struct
        {
            const char* name;
            ItemTextLine line;
            std::wstring expected;
        } rows[] = {
            {"name after the value", Line(1, L"N", {Met(L"V")}), L"<default>{<valuedefault>{V} N}"},
            {"name before values", Line(0, L"Armour", {Met(L"5"), {L"6", true, false}}), L"<default>{Armour: <valuedefault>{5}, <augmented>{6}}"},
            {"name without values", Line(0, L"Two Handed", {}), L"<default>{Two Handed}"},
            {"values without a name", Line(1, L"", {Unmet(L"3")}), L"<default>{<unmet>{3}}"},
            {"template", Line(3, L"A%0B%1C", {Met(L"V0"), Met(L"V1")}), L"<default>{A<valuedefault>{V0}B<valuedefault>{V1}C}"},
            {"letter after %", Line(3, L"x%ay", {Met(L"V0"), Met(L"V1")}), L"<default>{x<valuedefault>{V0}y}"},
            {"two % together", Line(3, L"x%%y", {Met(L"V0"), Met(L"V1")}), L"<default>{x<valuedefault>{V0}y}"},
            {"no %", Line(3, L"plain", {Met(L"V0")}), L"<default>{plain}"},
            {"a value's % stays", Line(3, L"%0%1", {Met(L"%1"), Met(L"b")}), L"<default>{<valuedefault>{%1}<valuedefault>{b}}"},
            {"no such value", Line(3, L"a%5b", {Met(L"V0")}), L"<default>{ab}"},
            {"% at the end", Line(3, L"end%", {Met(L"V0")}), L"<default>{end<valuedefault>{V0}}"},
            {"% at the end, no values", Line(3, L"end%", {}), L"<default>{end}"},
        };
        for (const auto& row : rows)
            EXPECT_EQ(UI::Controls::ItemControls::PropertyRowText(row.line), row.expected) << row.name;

        // Requirement lines share one row behind a single "Requires", joined by commas. Unlike a
        // property row, kind 0 has no colon here, and each value carries its own met or unmet tag.
        EXPECT_EQ(UI::Controls::ItemControls::RequirementRowText({Line(0, L"N1", {Met(L"V1")}), Line(1, L"N2", {Unmet(L"V2")})}),
                  L"<default>{Requires N1 <valuedefault>{V1}, <unmet>{V2} N2}");
        // Without values the space after the name remains, so the expected text ends in "N }".
        EXPECT_EQ(UI::Controls::ItemControls::RequirementRowText({Line(0, L"N", {})}), L"<default>{Requires N }");
        EXPECT_EQ(UI::Controls::ItemControls::RequirementRowText({Line(2, L"Level", {Met(L"4")})}), L"<default>{Requires Level <valuedefault>{4}}");

        EXPECT_EQ(UI::Controls::ItemControls::CostCountText(3, true), L"<currencyitem>{3x}");
        EXPECT_EQ(UI::Controls::ItemControls::CostCountText(3, false), L"<unmet>{3x}");
        // The count is written with six significant digits: 999999 still fits as a whole number,
        // 1000000 turns into 1e+06, and 1234567 is rounded to 1.23457e+06.
        EXPECT_EQ(UI::Controls::ItemControls::CostCountText(999999, true), L"<currencyitem>{999999x}");
        EXPECT_EQ(UI::Controls::ItemControls::CostCountText(1000000, true), L"<currencyitem>{1e+06x}");
        EXPECT_EQ(UI::Controls::ItemControls::CostCountText(1234567, false), L"<unmet>{1.23457e+06x}");
    }

    // Adds the tooltip's art to the gem HUD fixture, with known pixel sizes that the layout
    // expectations below are calculated from, and helpers that reduce a built tooltip to
    // comparable text.
    struct TooltipTest : HudTest::GemHudFixture
    {
        TooltipTest()
        {
            // The bar is 200 wide and 12 high, the fill 8 high. An inset of 4 on both sides leaves
            // 200 - 8 = 192 for a full fill, the figure the bar test expects.
            DefineImage(L"Art/2DArt/UIImages/Items/ExperienceBar", 200, 12);
            DefineImage(L"Art/2DArt/UIImages/Items/ExperienceFill", 20, 8);
            // The normal pieces are 60 high and the single-line ones 36, with different end widths
            // as well, so a header's measured size tells which set it was built from.
            for (const wchar_t* rarity : {L"White", L"Magic", L"Rare", L"Unique", L"Gem", L"Currency", L"Quest"})
            {
                const std::wstring stem = std::wstring(L"Art/2DArt/UIImages/Items/ItemHeader") + rarity;
                DefineImage(stem + L"Left", 30, 60);
                DefineImage(stem + L"Middle", 10, 60);
                DefineImage(stem + L"Right", 40, 60);
                DefineImage(stem + L"SingleLineLeft", 20, 36);
                DefineImage(stem + L"SingleLineMiddle", 10, 36);
                DefineImage(stem + L"SingleLineRight", 25, 36);
                DefineImage(std::wstring(L"Art/2DArt/UIImages/Items/Separator") + rarity, 300, 6);
            }
        }
        // The image library is shared by the whole process, so images defined by the constructor
        // would otherwise still be there for later tests.
        ~TooltipTest() override { UI::ImageLibrary::Get().Clear(); }

        std::unique_ptr<Items::Item> Read(const ItemsTest::Bytes& record) { return ItemsTest::ReadItem(record.data); }

        // The body's children in order: label texts, "--" for a separator, "[bar <right text>]",
        // "[cost]".
        static std::vector<std::wstring> Outline(const ItemTooltip& tooltip)
        {
            std::vector<std::wstring> out;
            for (const Element* child : tooltip.GetBody()->children.Items())
            {
                // The separator is known by its name and has to be tested first, because the last
                // branch labels whatever is neither a bar nor a label as "[cost]". A new kind of
                // body row would therefore also appear as "[cost]" until it gets a branch of its
                // own.
                if (child->GetName() == L"separator")
                    out.emplace_back(L"--");
                else if (const auto* bar = dynamic_cast<const GemExperienceBar*>(child))
                    out.push_back(L"[bar " + bar->GetRightLabel().GetText() + L"]");
                else if (const auto* label = dynamic_cast<const AdvancedLabel*>(child))
                    out.push_back(label->GetText());
                else
                    out.emplace_back(L"[cost]");
            }
            return out;
        }
        // Cuts each wide character down to a char, which keeps ASCII text intact. It serves the
        // failure messages and takes no part in a comparison.
        static std::string Narrow(const std::vector<std::wstring>& lines)
        {
            std::string out;
            for (const auto& line : lines)
                out += std::string(line.begin(), line.end()) + "\n";
            return out;
        }
    };

    // ---- rows

    TEST_F(TooltipTest, PropertyRowsAreCentredInOrderWithTheBarForProgress)
    {
        Frame parent;
        // The last argument is the progress fraction, and a row that carries one becomes an
        // experience bar instead of a label. It is above 1 on purpose of the case: the row must
        // still be accepted and keep its place between the other two.
        ItemTextLine progress(L"Experience", L"100/200", false, 1.7f);
        UI::Controls::ItemControls::AddPropertyRows(parent, {Line(0, L"Level", {Met(L"4")}), progress, Line(3, L"%0 to %1", {Met(L"1"), Met(L"2")})});
        ASSERT_EQ(parent.children.Size(), 3u);
        EXPECT_EQ(static_cast<AdvancedLabel*>(parent.children[0])->GetText(), L"<default>{Level: <valuedefault>{4}}");
        // The cast doubles as the check that the middle row is a bar, and the assertion after it
        // guards the uses that follow.
        auto* bar = dynamic_cast<GemExperienceBar*>(parent.children[1]);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->GetRightLabel().GetText(), L"<valuedefault>{100/200}") << "the first value, the name not shown";
        EXPECT_EQ(bar->GetLeftLabel().GetText(), L"");
        EXPECT_EQ(static_cast<AdvancedLabel*>(parent.children[2])->GetText(), L"<default>{<valuedefault>{1} to <valuedefault>{2}}");
        for (Element* row : parent.children.Items())
            EXPECT_EQ(row->anchorMode, UI::Controls::kAnchorCentre);
    }

    TEST_F(TooltipTest, ExperienceBarFillsItsInsideAndCentresItsParts)
    {
        // The fraction is held to 0..1 before it scales the 192 pixels inside the bar: 1.7 gives
        // 192, 0.5 gives 96 and -0.2 gives 0. NaN needs its own case because its ordered
        // comparisons are false, so a plain clamp can let it through; here it must count as empty.
        const struct
        {
            float fraction;
            float fill;
        } cases[] = {{1.7f, 192.0f}, {1.0f, 192.0f}, {0.5f, 96.0f}, {-0.2f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.fraction);
            GemExperienceBar bar;
            // The large font makes the labels taller than the 12 pixel bar, which the vertical
            // centring checks below depend on.
            bar.SetFont(UI::FontDescriptor(L"DejaVu Sans", false, false, 1.0f, false, 40));
            // The right text comes before the left one in the arguments.
            bar.SetValue(c.fraction, L"<default>{right}", L"<default>{left}");
            EXPECT_FLOAT_EQ(bar.GetFill().GetWidth(), c.fill);
            EXPECT_FLOAT_EQ(bar.GetFill().GetPosition().x, 4.0f);
            EXPECT_FLOAT_EQ(bar.GetFill().GetHeight(), 8.0f);
            EXPECT_FLOAT_EQ(bar.GetBar().GetMargin().left, 8.0f);
            EXPECT_FLOAT_EQ(bar.GetBar().GetMargin().right, 8.0f);
            // The labels are taller than the bar: the bar is moved down to their middle.
            const float h = bar.GetRightLabel().GetHeight();
            ASSERT_GT(h, 12.0f);
            // Half the label height less half the bar height: a label 40 high would give a top
            // margin of 20 - 6 = 14.
            EXPECT_FLOAT_EQ(bar.GetBar().GetMargin().top, h / 2.0f - 6.0f);
            // Compares centre lines, the bar's y plus half of its 12 pixels against the label's y
            // plus half of its height, so it holds wherever the labels themselves are placed.
            EXPECT_FLOAT_EQ(bar.GetBar().GetPosition().y + 6.0f, bar.GetRightLabel().GetPosition().y + h / 2.0f);
            EXPECT_GT(bar.GetBar().GetPosition().x, bar.GetLeftLabel().GetPosition().x + bar.GetLeftLabel().GetWidth());
            EXPECT_GE(bar.GetWidth(), bar.GetRightLabel().GetPosition().x + bar.GetRightLabel().GetWidth());
        }
    }

    TEST_F(TooltipTest, CostEntriesFollowWhatThePlayerHolds)
    {
        // The backpack starts empty, so the first list is made for a player who holds none of the
        // currency.
        auto backpack = AddInventory(30, 0, 0, 12, 5);
        const Items::SaleCost cost{Items::GetItemType(ItemsTest::kScroll), 3};
        const UI::FontDescriptor font(L"DejaVu Sans", false, false, 1.0f, false, 16);

        // An entry's children are count, icon and name in that order, and the count and the name
        // share one met or unmet state. The pair holds copies of the texts, so it does not depend
        // on the entry afterwards.
        const auto entryTexts = [&](Frame& entry) {
            return std::pair{static_cast<AdvancedLabel*>(entry.children[0])->GetText(), static_cast<AdvancedLabel*>(entry.children[2])->GetText()};
        };
        {
            // The log lives in this inner block, so the single warning expected at its end belongs
            // to the one entry made here and not to the entries made later.
            HudTest::WarningLog warnings;
            UI::Controls::Layout::LayoutFrame list;
            UI::Controls::ItemControls::AddCostList(list, {cost}, session.get(), font);
            // The "Cost:" heading and one entry for the single cost.
            ASSERT_EQ(list.children.Size(), 2u);
            EXPECT_EQ(static_cast<AdvancedLabel*>(list.children[0])->GetText(), L"<default>{Cost:}");
            Frame& entry = *static_cast<Frame*>(list.children[1]);
            EXPECT_EQ(entryTexts(entry), (std::pair<std::wstring, std::wstring>{L"<unmet>{3x}", L"<unmet>{Scroll of Wisdom}"})) << "none held";
            EXPECT_FLOAT_EQ(entry.GetHeight(), 50.0f);
            EXPECT_FLOAT_EQ(entry.GetMargin().top, 5.0f);
            const Element& count = *entry.children[0];
            const Element& icon = *entry.children[1];
            const Element& name = *entry.children[2];
            EXPECT_FLOAT_EQ(icon.GetWidth(), 50.0f);
            EXPECT_FLOAT_EQ(icon.GetHeight(), 50.0f);
            EXPECT_FLOAT_EQ(icon.GetPosition().x, count.GetPosition().x + count.GetWidth() + 5.0f);
            // The icon is centred on the count's middle line, not on the entry. With a count 20
            // high its y would be 10 - 25 = -15, so a negative position is normal here.
            EXPECT_FLOAT_EQ(icon.GetPosition().y, count.GetHeight() / 2.0f - 25.0f);
            // The icon's width of 50 plus a gap of 5, the same gap as between the count and the
            // icon.
            EXPECT_FLOAT_EQ(name.GetPosition().x, icon.GetPosition().x + 55.0f);
            EXPECT_FLOAT_EQ(entry.GetWidth(), name.GetPosition().x + name.GetWidth()) << "the entry is as wide as its parts";
            // The fixture's scroll names no image-details file: the icon stays empty, and says so.
            EXPECT_EQ(static_cast<const Frame&>(icon).GetBackground(), nullptr);
            EXPECT_EQ(warnings.lines.size(), 1u);
        }
        // Two scrolls in stacks of 1 and 2 are not enough for 3 items, then a third is.
        auto one = Place(*backpack, 1, ItemsTest::kScroll, 0, 0);
        auto two = Place(*backpack, 2, ItemsTest::kScroll, 1, 0);
        // Stack sizes are added up over the matching items: 1 + 1 = 2 is short of the 3 asked for.
        one->item->GetComponent<Items::Stack>()->stackSize = 1;
        two->item->GetComponent<Items::Stack>()->stackSize = 1;
        Frame frame;
        EXPECT_EQ(entryTexts(UI::Controls::ItemControls::AddCostEntry(frame, session.get(), font, cost)).first, L"<unmet>{3x}");
        // Now 1 + 2 = 3, and holding exactly the cost is enough. The entry is made anew after the
        // change, since the check looks at what is held when the entry is built.
        two->item->GetComponent<Items::Stack>()->stackSize = 2;
        EXPECT_EQ(entryTexts(UI::Controls::ItemControls::AddCostEntry(frame, session.get(), font, cost)),
                  (std::pair<std::wstring, std::wstring>{L"<currencyitem>{3x}", L"<currencyitem>{Scroll of Wisdom}"}));
        // The backpack still holds three scrolls at this point, so the unmet result comes from the
        // null session alone.
        EXPECT_EQ(entryTexts(UI::Controls::ItemControls::AddCostEntry(frame, nullptr, font, cost)).first, L"<unmet>{3x}") << "no session holds nothing";
    }

    // ---- the tooltip

    using ItemsTest::ModsRecord;

    // Rarity 0 is normal, 1 magic, 2 rare and 3 unique, as the header test shows. Each explicit
    // mod pairs a mod id with its rolled values.
    ModsRecord Mods(std::uint8_t rarity, std::vector<std::pair<std::uint32_t, std::vector<std::int32_t>>> explicits = {})
    {
        ModsRecord m;
        m.rarity = rarity;
        m.explicits = std::move(explicits);
        return m;
    }

    struct ShownTooltipTest : TooltipTest
    {
        // A tooltip on the UI root, updated once so that it has built.
        std::unique_ptr<ItemTooltip> ShowTooltip(const Items::Item& item, std::int32_t flags)
        {
            // Of the flags used here, 4 evaluates the item against the local player and keeps
            // following the player, 2 adds the cost list, and 8 suppresses the "cannot use" line.
            // The null argument means that no host item is given.
            auto tooltip = std::make_unique<ItemTooltip>(session.get(), item, nullptr, flags);
            Show(tooltip);
            // Making the tooltip merely leaves a request pending; the first update while it is
            // visible builds the header and body. Without this call GetBody() would still be null.
            tooltip->Update(0.0f, 0.0f);
            return tooltip;
        }
    };

    // Must match the folder the fixture defines its images under, or the lookups in the header
    // test find nothing.
    const std::wstring kArt = L"Art/2DArt/UIImages/Items/";

    // A rare with both name words, one implicit and two explicit mods. The words give the title
    // "Doom Bane", and requiredLevel is the 12 shown in its requirements row.
    ModsRecord RareSword()
    {
        ModsRecord rare = Mods(2, {{ItemsTest::HeavyPrefix, {40}}, {ItemsTest::FurySuffix, {5}}});
        rare.words = {7, 8};
        rare.implicits = {{ItemsTest::ImplicitLife, {12}}};
        rare.requiredLevel = 12;
        return rare;
    }

    // The parts are laid end to end as header, base and mods. The ring has no properties or
    // requirements of its own, so its tooltip body shows mod and state lines or nothing.
    ItemsTest::Bytes Ring(const ModsRecord& mods)
    {
        return ItemsTest::ItemHeader(ItemsTest::kRing).raw(ItemsTest::BaseRecord().data).raw(ItemsTest::Encode(mods).data);
    }

    TEST_F(ShownTooltipTest, SectionsInOrderBetweenSeparatorsNeverEndingInOne)
    {
        // An unidentified item hides its mods: the 20 of this one appears nowhere in the expected
        // rows. The changed numbers come from the quality of 10, which turns 50 armour into 55 and
        // 100 evasion into 110.
        ModsRecord hidden = Mods(1, {{ItemsTest::SturdyPrefix, {20}}});
        hidden.identified = 0;
        hidden.mirrored = 1;
        ModsRecord unique = Mods(3, {{ItemsTest::WhaleSuffix, {30}}});
        unique.words = {8};
        unique.mirrored = 1;
        ModsRecord ignored = Mods(0);
        ignored.ignored = 1;
        const std::wstring kCannotUse = L"<unmet>{You cannot use this item, its stats will be ignored}";
        // Shared by the three body armour cases with the ignored mark, so that they differ just in
        // what stands before and after it. Attributes are shortened beside other requirements, as
        // in "33 Str", while a lone one is spelled out, as in the unidentified case.
        const std::vector<std::wstring> kIgnoredBody = {L"<default>{Armour: <valuedefault>{50}}", L"<default>{Evasion Rating: <valuedefault>{100}}", L"--",
                                                        L"<default>{Requires Level <unmet>{5}, <unmet>{33} Str}"};
        // Takes the head by value, so it appends to its own copy and the shared vectors stay
        // unchanged for the next case.
        const auto with = [](std::vector<std::wstring> head, const std::vector<std::wstring>& tail) {
            head.insert(head.end(), tail.begin(), tail.end());
            return head;
        };
        // The outlines fix the order of the sections and where separators go. The "cannot use"
        // line comes first and needs properties or requirements below it, so the ignored ring
        // stays empty. A gem with a full bar, 10000/10000, gains the next level heading and its
        // requirement, while 5000/10000 does not. Explicit mods share one label, joined by line
        // breaks.
        const struct
        {
            const char* name;
            ItemsTest::Bytes record;
            std::int32_t flags;
            std::vector<std::wstring> outline;
        } cases[] = {
            {"rare: properties, requirements, implicit and explicit mods", ItemsTest::SwordRecord(RareSword()), 4,
             {L"<default>{One Handed Sword}", L"<default>{Physical Damage: <augmented>{8-14}}", L"<default>{Critical Strike Chance: <valuedefault>{5%}}",
              L"<default>{Attacks per Second: <valuedefault>{1.25}}", L"--", L"<default>{Requires Level <unmet>{12}, <unmet>{8} Str, <unmet>{8} Dex}",
              L"--", L"<augmented>{+12 to maximum Life}", L"--", L"<augmented>{5% increased Damage\n40% increased Physical Damage}"}},
            {"unidentified and mirrored under one separator", ItemsTest::BodyRecord(hidden, 10), 4,
             {L"<default>{Quality: <augmented>{+10%}}", L"<default>{Armour: <augmented>{55}}", L"<default>{Evasion Rating: <augmented>{110}}", L"--",
              L"<default>{Requires <unmet>{33} Strength}", L"--", L"<unmet>{Unidentified}", L"<augmented>{Mirrored}"}},
            {"a mirrored unique's mods and the mirror in one block", Ring(unique), 4, {L"<augmented>{+30 to maximum Life}", L"<augmented>{Mirrored}"}},
            {"cannot use, with properties", ItemsTest::BodyRecord(ignored), 4, with({kCannotUse, L"--"}, kIgnoredBody)},
            {"cannot use, never with flag 8", ItemsTest::BodyRecord(ignored), 4 | 8, kIgnoredBody},
            {"cannot use, without properties or requirements", Ring(ignored), 4, {}},
            {"the cost list last", ItemsTest::BodyRecord(ignored), 6, with(with({kCannotUse, L"--"}, kIgnoredBody), {L"--", L"[cost]"})},
            {"a gem's experience", ItemsTest::GemRecord(99), 4,
             {L"<default>{Fire, Spell}", L"<default>{Level: <valuedefault>{1}}", L"<default>{Mana Cost: <valuedefault>{0%}}",
              L"<default>{Cast Time: <valuedefault>{0.85 secs}}", L"--", L"[bar <valuedefault>{99/10000}]"}},
            {"a gem half way to its next level", ItemsTest::GemRecord(5000), 4,
             {L"<default>{Fire, Spell}", L"<default>{Level: <valuedefault>{1}}", L"<default>{Mana Cost: <valuedefault>{0%}}",
              L"<default>{Cast Time: <valuedefault>{0.85 secs}}", L"--", L"[bar <valuedefault>{5000/10000}]"}},
            {"a gem's experience and next level", ItemsTest::GemRecord(19999), 4,
             {L"<default>{Fire, Spell}", L"<default>{Level: <valuedefault>{2}}", L"<default>{Mana Cost: <valuedefault>{0%}}",
              L"<default>{Cast Time: <valuedefault>{0.85 secs}}", L"--", L"[bar <valuedefault>{10000/10000}]", L"<default>{Next Level:}",
              L"<default>{Requires Level <unmet>{9}}"}},
            {"help text last", ItemsTest::ScrollRecord(5), 4,
             {L"<default>{Stack Size: <valuedefault>{5/40}}", L"--", L"<augmented>{Identifies an item}", L"--",
              L"<default>{Right click to identify an item.\nShift click to unstack.}"}},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Declared before the tooltip so that it is destroyed after it: the tooltip refers to
            // this item and does not copy it.
            auto item = Read(c.record);
            auto tooltip = ShowTooltip(*item, c.flags);
            const auto outline = Outline(*tooltip);
            EXPECT_EQ(outline, c.outline) << Narrow(outline);
            // An empty body drops its padding, so that no blank strip hangs below the header.
            const float padding = c.outline.empty() ? 0.0f : 10.0f;
            EXPECT_FLOAT_EQ(tooltip->GetBody()->GetPadding().left, padding);
            EXPECT_FLOAT_EQ(tooltip->GetBody()->GetPadding().bottom, padding);
            EXPECT_GE(tooltip->GetBody()->GetWidth(), 432.0f);
            // The body starts where the header ends, so the tooltip's height is the plain sum of
            // the two, with no gap.
            EXPECT_FLOAT_EQ(tooltip->GetBody()->GetPosition().y, tooltip->GetHeader()->GetHeight());
            EXPECT_FLOAT_EQ(tooltip->GetWidth(), tooltip->GetBody()->GetWidth());
            EXPECT_FLOAT_EQ(tooltip->GetHeight(), tooltip->GetHeader()->GetHeight() + tooltip->GetBody()->GetHeight());
            // This fixture adds no local player, so attributes and level count as 0; that is also
            // why the requirements in the outlines are unmet. The last argument mirrors flag 2,
            // since a cost belongs to the text as well.
            EXPECT_EQ(tooltip->GetText(), Items::BuildItemTooltip(Items::ItemDescription({0, 0, 0}, *item, false, 0, (c.flags & 2) != 0)));
        }
    }

    TEST_F(ShownTooltipTest, HeaderArtSaysSingleLineOnlyForNamelessRaresAndUniques)
    {
        ModsRecord unique = Mods(3, {{ItemsTest::WhaleSuffix, {30}}});
        // Magic and normal items also have one-line titles but keep the tall art; the single-line
        // set is for rares and uniques that lack a name. The separator follows the rarity alone,
        // so both rares expect the same one.
        const struct
        {
            const char* name;
            ItemsTest::Bytes record;
            std::wstring stem;
            std::wstring title;
            std::wstring separator;
        } cases[] = {
            {"rare with a name", ItemsTest::SwordRecord(RareSword()), L"ItemHeaderRare", L"<rareitem>{Doom Bane\nRusted Sword}", L"SeparatorRare"},
            {"rare without a name", ItemsTest::SwordRecord(Mods(2)), L"ItemHeaderRareSingleLine", L"<rareitem>{Rusted Sword}", L"SeparatorRare"},
            {"unique without a name", Ring(unique), L"ItemHeaderUniqueSingleLine", L"<uniqueitem>{Iron Ring}", L"SeparatorUnique"},
            {"magic", ItemsTest::SwordRecord(Mods(1, {{ItemsTest::HeavyPrefix, {40}}})), L"ItemHeaderMagic", L"<magicitem>{Heavy Rusted Sword}",
             L"SeparatorMagic"},
            {"normal", ItemsTest::SwordRecord(Mods(0)), L"ItemHeaderWhite", L"<whiteitem>{Rusted Sword}", L"SeparatorWhite"},
            {"gem", ItemsTest::GemRecord(99), L"ItemHeaderGem", L"<gemitem>{Fireball}", L"SeparatorGem"},
        };
        UI::ImageLibrary& images = UI::ImageLibrary::Get();
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            auto item = Read(c.record);
            auto tooltip = ShowTooltip(*item, 4);
            const auto& parts = tooltip->GetHeader()->children.Items();
            // The checks below index the parts and cast them without testing, so the count has to
            // hold before they run.
            ASSERT_EQ(parts.size(), 4u) << "band, left, right, title";
            const auto middle = images.Find(kArt + c.stem + L"Middle");
            EXPECT_EQ(static_cast<Frame*>(parts[0])->GetBackground(), middle);
            EXPECT_EQ(static_cast<UI::Controls::Standard::Picture*>(parts[1])->GetImage(), images.Find(kArt + c.stem + L"Left"));
            EXPECT_EQ(static_cast<UI::Controls::Standard::Picture*>(parts[2])->GetImage(), images.Find(kArt + c.stem + L"Right"));
            const auto& title = *static_cast<AdvancedLabel*>(parts[3]);
            EXPECT_EQ(title.GetText(), c.title);
            // 60 for the normal art and 36 for the single-line art. The title takes the full
            // height too, whatever its number of lines.
            EXPECT_FLOAT_EQ(tooltip->GetHeader()->GetHeight(), static_cast<float>(middle->height));
            EXPECT_FLOAT_EQ(title.GetHeight(), static_cast<float>(middle->height));
            // The header spans the tooltip, its right end piece ends at the tooltip's right edge.
            EXPECT_FLOAT_EQ(tooltip->GetHeader()->GetWidth(), tooltip->GetWidth());
            EXPECT_FLOAT_EQ(parts[0]->GetWidth(), tooltip->GetWidth());
            EXPECT_FLOAT_EQ(parts[2]->GetPosition().x + parts[2]->GetWidth(), tooltip->GetWidth());
            // The title must fit between the end pieces, and 432 is the floor. With the normal
            // art, a title 400 wide needs 400 + 30 + 40 = 470, while one 100 wide needs 170 and so
            // leaves 432.
            EXPECT_FLOAT_EQ(tooltip->GetBody()->GetMinWidth(), std::max(432.0f, title.GetWidth() + parts[1]->GetWidth() + parts[2]->GetWidth()));
            for (const Element* child : tooltip->GetBody()->children.Items())
            {
                if (child->GetName() == L"separator")
                {
                    EXPECT_EQ(static_cast<const Frame*>(child)->GetBackground(), images.Find(kArt + c.separator));
                }
            }
        }
    }

    TEST_F(ShownTooltipTest, ModLinesWrapAtNineHundredAndHelpTextAtSixHundred)
    {
        auto sword = Read(ItemsTest::SwordRecord(RareSword()));
        auto tooltip = ShowTooltip(*sword, 4);
        const auto& rows = tooltip->GetBody()->children.Items();
        // The rare sword's last row is the block of its explicit mods, since it has no state
        // lines, help text or cost after them.
        const auto* explicits = static_cast<AdvancedLabel*>(rows.back());
        EXPECT_FLOAT_EQ(explicits->GetMaxWidth(), 900.0f);
        EXPECT_EQ(explicits->GetTextAlign(), 1) << "top centre";
        auto scrolls = Read(ItemsTest::ScrollRecord(5));
        auto help = ShowTooltip(*scrolls, 4);
        // For the scroll the last row is the help text instead, the one row checked here for the
        // narrower limit and the italic font.
        const auto* helpLabel = static_cast<AdvancedLabel*>(help->GetBody()->children.Items().back());
        EXPECT_FLOAT_EQ(helpLabel->GetMaxWidth(), 600.0f) << "its mod line is narrower than 600";
        EXPECT_TRUE(helpLabel->GetFont().IsItalic());
    }

    // The local player's level and attributes, and the session's gem experience (message 85 from
    // the peer), through a worn body armour with a ready gem (socket 0) and one still gaining
    // (socket 1).
    struct TooltipLifeTest : ShownTooltipTest
    {
        TooltipLifeTest() : hero(&AddLocalPlayer())
        {
            // Socket 0 holds a gem whose bar is full, and socket 1 one at 5000 of 10000, which
            // leaves room for the experience message to change it.
            placed = Armour(40, {19999, 5000});
            armour->AddItem(placed);
        }
        // The gem stays owned by its socket, so the reference is good for as long as the worn
        // armour is.
        Items::Item& GemItem(std::size_t socket) { return *placed->item->GetComponent<Items::Sockets>()->items[socket]; }
        // Writes through the overlay of the player's stats, the change that evaluated tooltips are
        // expected to notice.
        void SetStat(int stat, std::int32_t value) { hero->GetComponent<Game::Components::Stats>("Stats")->GetOverlay().SetStatValue(stat, value); }
        // Not owned here: the object lives in the world's registry, and a test that deletes it has
        // to clear this pointer.
        Game::GameObject* hero;
        std::shared_ptr<Items::PlacedItem> placed;
    };

    TEST_F(TooltipLifeTest, PlayerEvaluatedTooltipsRebuildOnLevelAttributesAndTheirGemsExperience)
    {
        auto ready = ShowTooltip(GemItem(0), 4);
        auto gaining = ShowTooltip(GemItem(1), 4);
        // The same gem as the tooltip before it but without flag 4, so the two show what following
        // the player changes.
        auto fixed = ShowTooltip(GemItem(1), 0);
        // The counts come in the order ready, gaining, fixed. No Update runs between a change and
        // its check, so a visible tooltip has to rebuild during the change itself.
        const auto builds = [&] { return std::vector<std::uint32_t>{ready->GetBuildCount(), gaining->GetBuildCount(), fixed->GetBuildCount()}; };
        ASSERT_EQ(builds(), (std::vector<std::uint32_t>{1, 1, 1}));

        // Adds 100 experience: the gem in socket 1 goes from 5000 to 5100, while the full one in
        // socket 0 is not rebuilt.
        Deliver(Peers::InstanceWriter(85).U32(100));
        EXPECT_EQ(builds(), (std::vector<std::uint32_t>{1, 2, 1})) << "only the tooltip of the gem the message names";
        // Index 5 is the bar: four property rows, then the separator at index 4.
        EXPECT_EQ(Outline(*gaining)[5], L"[bar <valuedefault>{5100/10000}]") << Narrow(Outline(*gaining));
        EXPECT_EQ(Outline(*fixed)[5], L"[bar <valuedefault>{5000/10000}]") << "a stored description stays as it was made";

        // The level follows from experience, so reaching a new threshold is one change and costs
        // each evaluated tooltip one build.
        hero->GetComponent<Game::Components::Player>("Player")->SetExperience(Data::GetLevelThreshold(9));
        EXPECT_EQ(builds(), (std::vector<std::uint32_t>{2, 3, 1}));
        // Three separate changes make three builds each, from 2 to 5 and from 3 to 6; they are not
        // gathered into one.
        for (int stat : {584, 587, 590})
            SetStat(stat, 40);
        EXPECT_EQ(builds(), (std::vector<std::uint32_t>{5, 6, 1}));
        SetStat(10, 40);
        EXPECT_EQ(builds(), (std::vector<std::uint32_t>{5, 6, 1})) << "other stats rebuild nothing";
        const auto* player = hero->GetComponent<Game::Components::Player>("Player");
        // After all the rebuilds the text must equal a description made afresh from the current
        // values, so no update was lost on the way.
        EXPECT_EQ(ready->GetText(), Items::BuildItemTooltip(Items::ItemDescription({40, 40, 40}, GemItem(0), false, player->GetLevel())));
        EXPECT_EQ(ready->GetText(), UI::Controls::ItemControls::ItemDescriptionRequest(GemItem(0), {40, 40, 40}, player->GetLevel(), false, nullptr).GetText());

        // Even the fixed tooltip rebuilds here, because a resize affects the layout and not the
        // description.
        Top().OnScreenResized({2560.0f, 1600.0f});
        EXPECT_EQ(builds(), (std::vector<std::uint32_t>{6, 7, 2})) << "a resize rebuilds every tooltip";

        // Tooltips that go leave nothing behind: later changes reach no dead listener.
        ready.reset();
        gaining.reset();
        fixed.reset();
        SetStat(584, 50);
        hero->GetComponent<Game::Components::Player>("Player")->SetExperience(Data::GetLevelThreshold(12));
        Deliver(Peers::InstanceWriter(85).U32(100));
    }

    TEST_F(TooltipLifeTest, AHiddenTooltipBuildsOnlyItsLatestRequestWhenShown)
    {
        // Made without ShowTooltip, whose update would build it at once.
        auto tooltip = std::make_unique<ItemTooltip>(session.get(), GemItem(1), nullptr, 4);
        EXPECT_EQ(tooltip->GetBuildCount(), 0u) << "made off screen";
        EXPECT_TRUE(tooltip->HasPendingRequest());
        Show(tooltip);
        // Hidden before its first update, so the request made by the constructor is still waiting.
        tooltip->SetVisible(false);
        // Two changes arrive while it is hidden. They must replace the waiting request instead of
        // queueing, which the single build further down proves.
        SetStat(584, 20);
        Deliver(Peers::InstanceWriter(85).U32(100));
        tooltip->Update(0.0f, 0.0f);
        EXPECT_EQ(tooltip->GetBuildCount(), 0u) << "hidden";
        EXPECT_EQ(tooltip->GetBody(), nullptr);
        tooltip->SetVisible(true);
        tooltip->Update(0.0f, 0.0f);
        // The second update finds nothing pending and must not build again.
        tooltip->Update(0.0f, 0.0f);
        EXPECT_EQ(tooltip->GetBuildCount(), 1u) << "one build, of the latest request";
        EXPECT_FALSE(tooltip->HasPendingRequest());
        EXPECT_EQ(Outline(*tooltip)[5], L"[bar <valuedefault>{5100/10000}]");
    }

    TEST_F(TooltipLifeTest, AsAnAttachedPopupItBuildsBeforeItIsPlaced)
    {
        Frame owner;
        owner.SetSizeXY(50.0f, 50.0f);
        // The frame lives on the stack, so the root must not delete it as it would a child it
        // owns.
        owner.ownedByParent = false;
        Top().children.Append(&owner);
        auto* tooltip = new ItemTooltip(session.get(), GemItem(1), nullptr, 4);
        // Slot 1 is also where the gem notice's icon keeps its tooltip. Attaching alone builds
        // nothing.
        owner.SetAttachedControl(1, tooltip);
        EXPECT_EQ(tooltip->GetBuildCount(), 0u);
        // No Update is called here: showing has to build by itself, because the pop-up's place
        // depends on its size.
        owner.ShowAttachedControls(true);
        EXPECT_EQ(tooltip->GetBuildCount(), 1u);
        EXPECT_GE(tooltip->GetWidth(), 432.0f) << "sized before its place was chosen";
        owner.HideAttachedControls();
        // Takes the frame out of the root's children before it goes out of scope.
        Top().children.Detach(&owner);
    }

    TEST_F(TooltipLifeTest, ATooltipOutlivingThePlayerEvaluatesAtLevelZero)
    {
        // A value other than 0 is set first, so that a tooltip still using the old attributes
        // would fail the comparison with {0, 0, 0}.
        SetStat(584, 40);
        auto tooltip = ShowTooltip(GemItem(1), 4);
        world.GetRegistry().Delete(*hero);
        // The registry has destroyed the object, so the pointer must not be used any more.
        hero = nullptr;
        // Rebuilds on request, with the player already gone; attributes and level then fall back
        // to 0.
        tooltip->Refresh(false);
        EXPECT_EQ(tooltip->GetText(), Items::BuildItemTooltip(Items::ItemDescription({0, 0, 0}, GemItem(1), false, 0)));
    }

    TEST_F(TooltipLifeTest, TheGemNoticesPictureInTheInGameUiShowsTheGemsTooltipWhenHovered)
    {
        // Declared before the UI that is given it, so it is destroyed after it.
        UI::Controls::InGame::InGameSettingsStore store;
        UI::Controls::InGame::InGameUI ui(Top(), store);
        ui.SetSession(session.get(), &world, nullptr);
        const auto notices = ui.GetGemNotices()->GetNotices();
        // The gem with the full bar in socket 0 is what produces a notice; the rest of the test
        // reads the first one.
        ASSERT_FALSE(notices.empty());
        UI::Controls::Element* icon = notices[0]->icon;
        auto* tooltip = dynamic_cast<ItemTooltip*>(icon->GetAttachedControl(1));
        ASSERT_NE(tooltip, nullptr);
        // Compares addresses: the tooltip must show the very gem the notice stands for, not an
        // equal copy.
        EXPECT_EQ(&tooltip->GetItem(), notices[0]->place.gem);
        EXPECT_EQ(tooltip->GetFlags(), 0) << "evaluated once, with no host item";
        EXPECT_EQ(tooltip->GetBuildCount(), 0u) << "nothing built before the pointer comes";
        UI::Controls::MouseEventArgs args;
        // The event is sent straight to the icon with no update in between, so hovering alone must
        // both build and show the tooltip.
        icon->OnMouseEnter(args);
        EXPECT_EQ(tooltip->GetBuildCount(), 1u);
        ASSERT_NE(tooltip->GetHeader(), nullptr);
        // The title is the last of the header's children, after the band and the two end pieces.
        EXPECT_EQ(static_cast<AdvancedLabel*>(tooltip->GetHeader()->children.Items().back())->GetText(), L"<gemitem>{Fireball}");
        EXPECT_TRUE(tooltip->IsShown());
        icon->OnMouseLeave(args);
        EXPECT_FALSE(tooltip->IsShown());
        // Lets go of the session and world while the UI still exists, before the fixture takes
        // them down.
        ui.SetSession(nullptr, nullptr, nullptr);
    }

    // ---- pop-up group

    Frame* Box(float w, float h)
    {
        // Handed over as a raw pointer: the group owns the controls it is given unless
        // ownedByParent is cleared, so the tests do not delete the boxes.
        auto* box = new Frame();
        box->SetSizeXY(w, h);
        return box;
    }

    TEST(ItemPopupGroupTest, ComparisonsBesideTheMainTooltipNotesAtTheTop)
    {
        using Point = std::pair<float, float>;
        const auto at = [](const Element* e) { return Point{e->GetPosition().x, e->GetPosition().y}; };
        {
            ItemPopupGroup group;
            Frame* main = Box(400, 300);
            group.SetMainTooltip(main);
            Frame* first = Box(200, 100);
            Frame* second = Box(300, 150);
            group.AddComparison(first);
            group.AddComparison(second);
            EXPECT_EQ(at(main), (Point{0, 0}));
            // The column starts 25 to the right of the main tooltip, 400 + 25 = 425, and stacks
            // downwards with the same gap, 100 + 25 = 125 for the second box.
            EXPECT_EQ(at(first), (Point{425, 0}));
            EXPECT_EQ(at(second), (Point{425, 125}));
            Frame* corner = Box(60, 20);
            group.SetCornerNote(corner);
            EXPECT_EQ(at(corner), (Point{400, 0})) << "on the main tooltip's top-right corner";
            Frame* note = Box(100, 50);
            Frame* other = Box(80, 300);
            group.AddNote(note);
            group.AddNote(other);
            // The wider comparison sets the column's width, so notes begin at 425 + 300 + 25 =
            // 750. The note is centred in the group's height, (300 - 50) / 2 = 125; the next one
            // starts at 750 + 100 + 25 = 875 and fills the height.
            EXPECT_EQ(at(note), (Point{750, 125})) << "after the comparisons, centred";
            EXPECT_EQ(at(other), (Point{875, 0}));
            EXPECT_EQ(group.GetSize(), (UI::FloatSize{955, 300}));
            group.RemoveNote(other);
            // Removing the last note takes its width and its gap away: 955 - 80 - 25 = 850.
            EXPECT_EQ(group.GetSize(), (UI::FloatSize{850, 300}));
        }
        {
            ItemPopupGroup group;
            // Puts the comparisons left of the main tooltip. The column is as wide as its widest
            // box, 300, and boxes line up on its right side, so the narrow one starts at 300 - 200
            // = 100.
            group.SetComparisonsRight(false);
            Frame* main = Box(400, 100);
            group.SetMainTooltip(main);
            Frame* narrow = Box(200, 100);
            Frame* wide = Box(300, 150);
            group.AddComparison(narrow);
            group.AddComparison(wide);
            EXPECT_EQ(at(narrow), (Point{100, 0})) << "flush with the main tooltip's left edge less 25";
            EXPECT_EQ(at(wide), (Point{0, 125}));
            // The main tooltip follows the column at 300 + 25 = 325. The column is 100 + 25 + 150
            // = 275 high, so the main one sits at (275 - 100) / 2 = 87.5.
            EXPECT_EQ(at(main), (Point{325, 87.5f})) << "lower than the group: centred";
            EXPECT_EQ(group.GetSize(), (UI::FloatSize{725, 275}));
            // Hidden controls take no part; clearing leaves the main tooltip where nothing is left of it.
            wide->SetVisible(false);
            // Asks for the layout after hiding a box. The column shrinks to the narrow box's 200,
            // which moves the main tooltip to 200 + 25 = 225, and with both 100 high nothing is
            // lowered.
            group.RequestLayout();
            EXPECT_EQ(at(narrow), (Point{0, 0}));
            EXPECT_EQ(at(main), (Point{225, 0}));
            // Drops the hidden comparison as well as the visible one. The pointers to both must
            // not be used after this.
            group.ClearComparisons();
            EXPECT_TRUE(group.GetComparisons().empty());
            EXPECT_EQ(group.children.Size(), 1u);
            EXPECT_EQ(at(main), (Point{0, 0}));
        }
        {
            // A control the group does not own is only detached.
            Frame kept;
            // This has to be cleared before the group gets the frame, since a stack object must
            // not be deleted when it is replaced as main tooltip.
            kept.ownedByParent = false;
            ItemPopupGroup group;
            group.SetMainTooltip(&kept);
            group.SetMainTooltip(Box(10, 10));
            EXPECT_EQ(kept.GetParent(), nullptr);
        }
    }
}

// HUD controls bound to the loopback session and drawn on the GL backend (headless, software
// rasteriser) over a plain background: each screen is compared with a golden image per channel
// with a small tolerance; a differing one is written beside it as <name>-Actual.png and
// KESTRUNE_UPDATE_GOLDEN=1 rewrites the golden images. Spot checks hold whatever the images say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <stdexcept>

#include "../../platform/gl_test_support.h"
#include "../../renderer/gl_golden.h"
#include "gl_screen.h"
#include "hud_test_support.h"
#include "resource/manager.h"
#include "ui/colour.h"
#include "ui/controls/style_variables.h"
#include "ui/image_library.h"
#include "data/base_item_types.h"
#include "data/item_presentation_tables.h"
#include "data/level_tables.h"
#include "tests/fixtures/data/table_writer.h"
#include "data/stats_tables.h"
#include "game/components/buff.h"
#include "game/game_object_register.h"
#include "items/inventory_type.h"
#include "items/item_components.h"
#include "data/monster_world_tables.h"
#include "game/components/player.h"
#include "items/skill_gem.h"
#include "stats/sorted_stat_lookup.h"
#include "ui/ingame/hud/buff_bar.h"
#include "ui/ingame/hud/corner_map_frame.h"
#include "ui/ingame/items/cursor_item_frame.h"
#include "ui/ingame/hud/gem_levelup.h"
#include "ui/ingame/hud/local_player_frame.h"
#include "terrain/scene/minimap_tile_pack.h"
#include "ui/ingame/hud/minimap.h"
#include "ui/ingame/hud/minion_frames.h"
#include "ui/ingame/hud/pvp_display.h"
#include "ui/ingame/hud/experience_bar.h"
#include "ui/ingame/hud/flask_bar.h"
#include "ui/ingame/items/item_container_grids.h"
#include "ui/ingame/hud/orbs.h"
#include "ui/ingame/hud/skills_bar.h"
#include "ui/ingame/hud/target_frame.h"
#include "in_game_ui_fixture.h"
#include "ui/ingame/character/character_panel.h"
#include "ui/ingame/items/inventory_panel.h"
#include "ui/ingame/items/item_icon.h"
#include "ui/ingame/hud/minimap_view.h"
#include "ui/ingame/hud/world_labels.h"
#include "items/component_registry.h"
#include "items/item.h"
#include "renderer/camera.h"
#include "renderer/device_callbacks.h"
#include "renderer/lit_scene_frame.h"
#include "renderer/scene.h"
#include "world/components/magic_properties.h"
#include "../../terrain_scene/sample_area_gl.h"
#include "../../terrain_scene/sample_dungeon.h"

namespace
{
    using HudTest::GlScreen;
    using HudTest::kGlBackground;
    using HudTest::kGlHeight;
    using HudTest::kGlWidth;

    // Each channel within the GL suites' tolerance (checked per pixel of whole screens: kept cheap).
    bool HudColourNear(std::uint32_t actual, std::uint32_t expected)
    {
        actual |= 0xFF000000u;
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(int((actual >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > GlTest::kTolerance)
                return false;
        return true;
    }

    // With sRGB writes on, a texture read in linear light is encoded again: it reaches the back
    // buffer as it is.
    bool TextureColourNear(std::uint32_t actual, std::uint32_t texture) { return HudColourNear(actual, texture); }

    // The immediate path's colour as the back buffer stores it: taken to linear light (a 2.2 power,
    // truncated to bytes) for the vertex, and encoded by the sRGB write.
    std::uint32_t StoredColour(std::uint32_t colour)
    {
        const std::uint32_t linear = UI::Colour::FromArgb(colour);
        std::uint32_t out = colour & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8)
            out |= GlGolden::EncodeByte(float((linear >> shift) & 0xFF) / 255.0f) << shift;
        return out;
    }
    std::uint32_t StoredChannel(std::uint32_t channel) { return StoredColour(0xFF000000u | channel) & 0xFF; }

    // A colour with alpha blended over an opaque pixel: each channel src x a + dest x (1 - a).
    std::uint32_t Blend(std::uint32_t colour, std::uint32_t under)
    {
        const std::uint32_t a = colour >> 24;
        std::uint32_t out = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8)
        {
            const std::uint32_t c = (((colour >> shift) & 0xFF) * a + ((under >> shift) & 0xFF) * (255 - a) + 127) / 255;
            out |= c << shift;
        }
        return out;
    }

    int Brightness(std::uint32_t pixel) { return int((pixel >> 16) & 0xFF) + int((pixel >> 8) & 0xFF) + int(pixel & 0xFF); }

    // A few glyph-edge pixels may differ between rasteriser versions.
    void ExpectHudGolden(const std::string& name, const Platform::Image& image) { GoldenImage::Expect(name, image, 20); }

    struct HudGlTest : GlScreen<HudTest::HudFixture>
    {
    };

    struct ItemHudGlTest : GlScreen<HudTest::ItemHudFixture>
    {
    };

    struct GemHudGlTest : GlScreen<HudTest::GemHudFixture>
    {
    };

    // Red, green and blue within a few steps of each other: a pixel drawn without saturation.
    bool IsGrey(std::uint32_t pixel)
    {
        const int r = int((pixel >> 16) & 0xFF), g = int((pixel >> 8) & 0xFF), b = int(pixel & 0xFF);
        return std::abs(r - g) <= 3 && std::abs(g - b) <= 3 && std::abs(r - b) <= 3;
    }

    std::uint32_t ScreenX(float x) { return std::uint32_t(x); }

    // A pixel of partly covering text: each channel's rise above the background in the text
    // colour's proportions (within a few hundredths), and a clear rise.
    testing::AssertionResult TextHue(std::uint32_t pixel, std::uint32_t text, std::uint32_t background)
    {
        float rise[3], full[3];
        for (int i = 0; i < 3; ++i)
        {
            const int shift = 16 - 8 * i;
            const float under = float((background >> shift) & 0xFF);
            rise[i] = float((pixel >> shift) & 0xFF) - under;
            full[i] = float((text >> shift) & 0xFF) - under;
        }
        const int top = int(std::max_element(full, full + 3) - full);
        if (rise[top] < 0.3f * full[top])
            return testing::AssertionFailure() << "too faint";
        for (int i = 0; i < 3; ++i)
            if (std::fabs(rise[i] / rise[top] - full[i] / full[top]) > 0.06f)
                return testing::AssertionFailure() << "channel " << i << " at " << rise[i] / rise[top] << " of the brightest, the text's " << full[i] / full[top];
        return testing::AssertionSuccess();
    }

    // The brightest and darkest pixel of a rectangle (right and bottom excluded).
    std::pair<int, int> BrightnessRange(const Platform::Image& image, std::uint32_t left, std::uint32_t top, std::uint32_t right, std::uint32_t bottom)
    {
        int most = 0, least = 3 * 255;
        for (std::uint32_t y = top; y < bottom; ++y)
            for (std::uint32_t x = left; x < right; ++x)
            {
                most = std::max(most, Brightness(image.At(x, y)));
                least = std::min(least, Brightness(image.At(x, y)));
            }
        return {most, least};
    }

    TEST_F(HudGlTest, GlobesWithReservedLayerAndShieldCrescent)
    {
        ASSERT_TRUE(gl);
        const std::wstring hud = L"Art/2DArt/UIImages/HUD/";
        DefineImage(hud + L"OrbLifeBackground", 315, 315, L"Art/hud_grey.dds");
        DefineImage(hud + L"OrbLifeContent", 315, 315, L"Art/hud_red.dds");
        DefineImage(hud + L"OrbReservedLife", 315, 315, L"Art/hud_blue.dds");
        DefineImage(hud + L"OrbManaBackground", 315, 315, L"Art/hud_grey.dds");
        DefineImage(hud + L"OrbManaContent", 315, 315, L"Art/hud_blue.dds");
        DefineImage(hud + L"OrbReserved", 315, 315, L"Art/hud_gold.dds");
        DefineImage(hud + L"OrbReservedTrim", 315, 20, L"Art/hud_gold.dds");
        for (int i = 0; i < 4; ++i)
            DefineImage(hud + L"Shield" + std::to_wstring(i), 60 + 20 * i, 315, L"Art/hud_cyan.dds");
        DefineImage(hud + L"ShieldTrim", 80, 10, L"Art/hud_gold.dds");
        EnterWorld();
        // Life 39 of 100 with 35 % reserved, shield half full; mana 30 of 50 with 10 reserved.
        SetPools(*hero, 39, 100, 30, 50, 25, 50);
        Life().GetLifePool().percentReserved = 35;
        Life().GetManaPool().flatReserved = 10;
        AnnounceLife(*hero);
        auto life = std::make_unique<UI::Controls::InGame::LifeOrb>();
        auto mana = std::make_unique<UI::Controls::InGame::ManaOrb>();
        auto shield = std::make_unique<UI::Controls::InGame::ShieldOrbOverlay>();
        life->SetTarget(hero);
        mana->SetTarget(hero);
        shield->SetTarget(hero);
        ASSERT_EQ(shield->GetGeometry().crescent, 3);

        BeginFrame();
        life->Draw(At(10, 10));
        shield->Draw(At(10, 10));
        mana->Draw(At(400, 10));
        const Platform::Image image = EndFrame();

        // The liquid line: 0.61 H below the globe's top, grey above it, red below.
        const std::uint32_t line = 10 + std::uint32_t(std::ceil(0.61f * 315.0f));
        EXPECT_TRUE(TextureColourNear(image.At(60, line - 2), 0xFF606060u)) << std::hex << image.At(60, line - 2);
        EXPECT_TRUE(TextureColourNear(image.At(60, line + 1), 0xFFC02018u)) << std::hex << image.At(60, line + 1);
        // The reserved layer at the top.
        EXPECT_TRUE(TextureColourNear(image.At(60, 30), 0xFF2040C0u)) << std::hex << image.At(60, 30);
        // The crescent adds its light: brighter than the liquid beside it.
        const auto& g = shield->GetGeometry();
        const std::uint32_t crescentColumn = 10 + std::uint32_t(g.crescentX) + 10, row = 300;
        ASSERT_GT(std::uint32_t(g.crescentX), 20u);
        EXPECT_GT(Brightness(image.At(crescentColumn, row)), Brightness(image.At(40, row)) + 60)
            << std::hex << image.At(crescentColumn, row) << " over " << image.At(40, row);
        // Mana 30 of 40 unreserved: the liquid below a quarter of the rest under the reserved layer.
        EXPECT_TRUE(TextureColourNear(image.At(450, 300), 0xFF2040C0u)) << std::hex << image.At(450, 300);
        ExpectHudGolden("Globes", image);
        life->SetTarget(nullptr);
        mana->SetTarget(nullptr);
        shield->SetTarget(nullptr);
    }

    TEST_F(HudGlTest, ExperienceBarFillEndsAtItsFraction)
    {
        ASSERT_TRUE(gl);
        Data::BuildCharacterAndLevelTables();
        DefineImage(L"Art/2DArt/UIImages/HUD/ExperienceBarFill", 16, 12, L"Art/hud_gold.dds");
        DefineImage(L"Art/2DArt/UIImages/HUD/ExperienceBarMarker", 4, 8, L"Art/hud_grey.dds");
        UI::Controls::AddStyleNumber(L"$numberOfExpBarSections", 10.0f);
        {
            auto bar = std::make_unique<UI::Controls::InGame::ExperienceBar>();
            bar->SetFillImage(L"Art/2DArt/UIImages/HUD/ExperienceBarFill");
            bar->SetNumberLocale("en_US");
            bar->OnExperienceChanged(14500);
            // The whole bar scaled into the image's width.
            const float scale = 900.0f / bar->GetWidth();
            BeginFrame();
            bar->Draw({{8.0f / scale, 20.0f}, {scale, 1.0f}, &UI::Renderer2D::Get().batch});
            const Platform::Image image = EndFrame();
            // 45 % of the bar: fill just before the end, background just after, away from the markers.
            const auto end = std::uint32_t(8.0f + 900.0f * 0.45f);
            EXPECT_TRUE(TextureColourNear(image.At(end - 3, 30), 0xFFE0B040u)) << std::hex << image.At(end - 3, 30);
            EXPECT_TRUE(HudColourNear(image.At(end + 3, 30), kGlBackground)) << std::hex << image.At(end + 3, 30);
            EXPECT_TRUE(TextureColourNear(image.At(10, 30), 0xFFE0B040u));
            ExpectHudGolden("ExperienceBar", image);
        }
        Data::ResetCharacterAndLevelTables();
    }

    TEST_F(HudGlTest, SkillsBarRechargeOverlayShadesBothParts)
    {
        ASSERT_TRUE(gl);
        UnitScale();
        EnterWorld();
        UI::Controls::AddStyleNumber(L"$skillsBarButtonSize", 50.0f);
        UI::Controls::AddStyleNumber(L"$skillsBarKeySkillsX", 200.0f);
        auto bar = std::make_unique<UI::Controls::InGame::SkillsBar>();
        Show(bar);
        bar->SetSession(session.get());
        // Three uses, two recharging: the swept part at alpha 128, the rest at 181.
        const auto three = MakeSkill(5, HudTest::kThreeUsesRow);
        Actor().AddSkill(three);
        // In the first key slot a skill of one use, ready now; drawn again (below) half a second into
        // its recharge.
        const auto one = MakeSkill(6, HudTest::kOneUseRow);
        Actor().AddSkill(one);
        SendSkillBar({5, 0, 0, 6, 0, 0, 0, 0});
        ticks = three->GetReadyTime() - 1250;
        const std::uint32_t later = one->GetReadyTime() - 500;
        ASSERT_EQ(UI::Controls::InGame::SkillsBar::ComputeRecharge(*one, later).recharging, 1);
        // The bar and its overlay alone (the slot pictures are children, drawn by the root's walk),
        // over a light background that the shades darken: black at 128 and at 181 of 255.
        constexpr std::uint32_t kLight = 0xFFC0C0C0u;
        BeginFrame(kLight);
        bar->Draw(At(10, 100));
        bar->DrawOverlay(At(10, 100));
        const std::uint32_t first = ticks;
        ticks = later;
        bar->DrawOverlay(At(10, 200));
        ticks = first;
        const Platform::Image image = EndFrame();
        auto shaded = [](std::uint32_t alpha) {
            const std::uint32_t c = (0xC0u * (255 - alpha) + 127) / 255;
            return 0xFF000000u | c << 16 | c << 8 | c;
        };
        std::size_t swept = 0, rest = 0;
        for (std::uint32_t pixel : image.pixels)
        {
            swept += HudColourNear(pixel, shaded(128)) ? 1 : 0;
            rest += HudColourNear(pixel, shaded(181)) ? 1 : 0;
        }
        EXPECT_GT(swept, 100u) << "the swept part";
        EXPECT_GT(rest, 100u) << "the part still to sweep";
        // The sweep's edge from the top to the centre: a line of 0x64787878 blended over the shade
        // still to sweep on its left, a column at least a third of the slot high.
        const std::uint32_t line = StoredChannel(0x78);
        std::uint32_t longest = 0;
        for (std::uint32_t x = 1; x < image.width; ++x)
        {
            std::uint32_t run = 0;
            for (std::uint32_t y = 0; y < image.height; ++y)
            {
                const std::uint32_t beside = image.At(x - 1, y);
                const bool overRest = HudColourNear(beside, shaded(181));
                run = overRest && HudColourNear(image.At(x, y), Blend(0x64000000u | line << 16 | line << 8 | line, beside)) &&
                              !HudColourNear(image.At(x, y), beside)
                          ? run + 1
                          : 0;
                longest = std::max(longest, run);
            }
        }
        EXPECT_GE(longest, 8u) << "the sweep line";
        // The uses left ("1") in white at the top left of the three-use slot; no count on the
        // recharging single-use slot of the second drawing.
        const auto corner = [&](std::size_t slot, std::uint32_t y) {
            const auto* icon = bar->GetSlot(slot).icon;
            const std::uint32_t left = 10 + std::uint32_t(icon->GetPosition().x), top = y + std::uint32_t(icon->GetPosition().y);
            return BrightnessRange(image, left + 2, top, left + 14, top + 14);
        };
        const auto [countMost, countLeast] = corner(0, 100);
        EXPECT_GT(countMost, 500) << "the count";
        EXPECT_LT(countLeast, Brightness(kLight)) << "over the shade";
        const auto [singleMost, singleLeast] = corner(3, 200);
        EXPECT_LT(singleMost, Brightness(kLight)) << "no count for a single use";
        EXPECT_LT(singleLeast, Brightness(kLight) / 2) << "the single use is shaded";
        ExpectHudGolden("SkillsBarRecharge", image);
        Top().children.Remove(bar.get());
    }

    TEST_F(ItemHudGlTest, FlaskKeysBrightOverFlasksAndDimOverEmptySlots)
    {
        ASSERT_TRUE(gl);
        UnitScale();
        UI::Controls::AddStyleNumber(L"$flaskBarSquareSize", 40.0f);
        keyNames = {{0, L"1"}, {1, L"2"}, {2, L"3"}, {3, L"4"}, {4, L"5"}};
        auto inventory = AddInventory(11, static_cast<std::int32_t>(Items::InventoryType::Flask), 11, 5, 1);
        for (std::int32_t slot : {0, 1, 3})
            Place(*inventory, std::uint32_t(slot + 1), ItemsTest::kFlask, slot, 0);
        auto bar = std::make_unique<UI::Controls::InGame::FlaskBar>();
        Show(bar).SetPosition(20.0f, 20.0f);
        bar->SetSession(session.get());
        bar->UpdateAutoSize();
        ASSERT_FLOAT_EQ(bar->GetWidth(), 200.0f);
        ASSERT_FLOAT_EQ(bar->GetHeight(), 40.0f);

        // Over a dark background the outlined key name reaches near white and black; the dimmed one
        // neither.
        constexpr std::uint32_t kDark = 0xFF202830u;
        const Platform::Image image = RenderRoot(kDark);
        const int background = Brightness(kDark);
        std::pair<int, int> ranges[5];
        for (std::uint32_t slot = 0; slot < 5; ++slot)
        {
            const auto left = std::uint32_t(20.0f + bar->SlotTextLeft(slot));
            // Short of the next slot's text, whose outline may reach a pixel to its left.
            ranges[slot] = BrightnessRange(image, left, 20 + 24, left + 30, 20 + 37);
        }
        for (std::uint32_t slot = 0; slot < 5; ++slot)
        {
            const auto [most, least] = ranges[slot];
            if (slot == 2 || slot == 4)
            {
                EXPECT_GT(most, background + 40) << "the dimmed name is drawn, slot " << slot;
                EXPECT_LT(most, ranges[0].first - 100) << "but dimmed, slot " << slot;
                EXPECT_GE(least, background - 20) << "without an outline, slot " << slot;
            }
            else
            {
                EXPECT_GT(most, 440) << "slot " << slot;
                EXPECT_LT(least, background - 40) << "the black outline, slot " << slot;
            }
        }
        ExpectHudGolden("FlaskBar", image);
        bar->SetSession(nullptr);
        Top().children.Remove(bar.get());
    }

    TEST_F(HudGlTest, BuffIconsWithTimersAndTheGapBetweenThem)
    {
        ASSERT_TRUE(gl);
        UnitScale();
        DefineImage(L"Art/2DArt/UIImages/HUD/BuffFrame", 100, 96, L"Art/hud_grey.dds");
        DefineImage(L"Art/2DArt/UIImages/HUD/BuffTimer", 40, 20, L"Art/hud_blue.dds");
        DefineImage(L"Art/2DArt/UIImages/HUD/BuffNumber", 30, 24, L"Art/hud_gold.dds");
        UI::Controls::AddStyleColour(L"$numberColour", 0xFFFFFFFFu);
        EnterWorld();
        const auto add = [&](std::uint32_t key, std::uint32_t row, float remaining) {
            auto buff = std::make_unique<Game::Buff>(Data::GetRow(row, Data::GetBuffDefinitionsTable()), std::vector<std::int32_t>{});
            buff->remaining = remaining;
            Life().AddBuff(key, std::move(buff));
        };
        add(1, HudTest::kTimedBuff, 4.3f);
        add(2, HudTest::kEndlessBuff, std::numeric_limits<float>::infinity());
        add(3, HudTest::kCountedBuff, 1.0f);
        auto bar = std::make_unique<UI::Controls::InGame::BuffBar>();
        Show(bar).SetPosition(20.0f, 20.0f);
        bar->SetSession(session.get());
        ASSERT_EQ(bar->GetIcons().size(), 3u);

        const Platform::Image image = RenderRoot();
        // Icons 100 wide with a gap of 10; the timed buff's picture 64 x 64 at (18, 16) of its icon
        // (the other rows name no picture).
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            const std::uint32_t x = 20 + 110 * i;
            if (i == 0)
            {
                EXPECT_TRUE(TextureColourNear(image.At(x + 18 + 32, 20 + 16 + 32), 0xFF406020u)) << i << " " << std::hex << image.At(x + 50, 68);
                EXPECT_TRUE(TextureColourNear(image.At(x + 18 + 1, 20 + 16 + 1), 0xFF406020u)) << i;
                EXPECT_TRUE(TextureColourNear(image.At(x + 18 + 63, 20 + 16 + 63), 0xFF406020u)) << i;
            }
            EXPECT_TRUE(TextureColourNear(image.At(x + 16, 20 + 16 + 32), 0xFF606060u)) << "the frame left of the picture, " << i;
            EXPECT_TRUE(TextureColourNear(image.At(x + 18 + 64 + 1, 20 + 16 + 32), 0xFF606060u)) << "and right of it, " << i;
        }
        for (std::uint32_t gap : {20u + 104u, 20u + 214u})
            EXPECT_TRUE(HudColourNear(image.At(gap, 20 + 50), kGlBackground)) << gap << " " << std::hex << image.At(gap, 70);
        // A timer under the timed buff, none under the endless one.
        EXPECT_TRUE(TextureColourNear(image.At(20 + 50 - 15, 20 + 96 + 8), 0xFF2040C0u)) << std::hex << image.At(55, 124);
        EXPECT_TRUE(HudColourNear(image.At(130 + 50 - 15, 20 + 96 + 8), kGlBackground)) << std::hex << image.At(165, 124);
        // The stack count's digit inside its own frame under the timer, centred on the frame's line 12.
        const auto count = bar->GetIcons()[2]->countFrame->GetScreenRect();
        ASSERT_GT(count.bottom - count.top, 20.0f);
        const auto [countMost, countLeast] = BrightnessRange(image, std::uint32_t(count.left), std::uint32_t(count.top) + 2, std::uint32_t(count.right),
                                                             std::uint32_t(count.bottom) - 2);
        EXPECT_GT(countMost, countLeast + 150) << "a digit drawn over the frame";
        const auto digit = bar->GetIcons()[2]->countLabel->GetScreenRect();
        EXPECT_NEAR((digit.top + digit.bottom) * 0.5f, count.top + 12.0f, 0.5f);
        ExpectHudGolden("BuffBar", image);
        bar->SetSession(nullptr);
        Top().children.Remove(bar.get());
    }

    TEST_F(HudGlTest, TargetFrameTroughBarsAndBorderTiles)
    {
        ASSERT_TRUE(gl);
        UnitScale();
        const std::wstring hud = L"Art/2DArt/UIImages/HUD/";
        for (const wchar_t* rarity : {L"Normal", L"Magic", L"Rare", L"Unique"})
        {
            const std::wstring base = hud + L"EntityFrame" + rarity;
            DefineImage(base + L"Left", 40, 20, L"Art/hud_grey.dds");
            DefineImage(base + L"Repeat", 10, 20, L"Art/hud_gold.dds");
            DefineImage(base + L"Middle", 50, 20, L"Art/hud_blue.dds");
            DefineImage(base + L"Right", 40, 20, L"Art/hud_grey.dds");
        }
        DefineImage(hud + L"EntityLifeBar", 8, 12, L"Art/hud_red.dds");
        DefineImage(hud + L"EntityShieldBar", 8, 12, L"Art/hud_cyan.dds");
        Game::GetGameObjectRegister()->Insert(L"Metadata/GlMonster", L"");
        w.env.AddType(L"Metadata/GlMonster", L"Positioned { object_size = 1 }\nStats { }\nLife { }\nObjectMagicProperties { }");
        const auto previous = UI::Controls::InGame::SetObjectDisplayNameSource([](const Game::GameObject&) { return std::wstring(L"Rhoa"); });
        EnterWorld();
        // A rare monster at half life with a quarter of its shield.
        Game::GameObject& monster = Make(L"Metadata/GlMonster", {52, 50});
        SetPools(monster, 50, 100, 0, 0, 25, 100);
        GameTest::StreamPair pair;
        pair.Feed({2, 0, 0, 0, 0, 0});
        monster.GetComponent<Game::Components::ObjectMagicProperties>("ObjectMagicProperties")->ReadChanges(*pair.stream);
        auto frame = std::make_unique<UI::Controls::InGame::TargetFrame>();
        Show(frame).SetPosition(20.0f, 40.0f);
        frame->SetSession(session.get());
        frame->SetTarget(&monster);
        const std::uint32_t tiles = frame->GetRepeatCount();
        ASSERT_GE(tiles, 2u);
        const float b = frame->GetBarWidth();
        ASSERT_FLOAT_EQ(b, 2.0f * float(tiles) * 10.0f + 176.0f);

        constexpr std::uint32_t kLight = 0xFF808080u;
        const Platform::Image image = RenderRoot(kLight);
        const std::uint32_t barY = 40 + 29 + 6, x0 = 20 + 51;
        // Life alone from a quarter to a half of B, with the shield added over the first quarter.
        const auto lifeOnly = image.At(x0 + std::uint32_t(b * 0.375f), barY);
        EXPECT_TRUE(TextureColourNear(lifeOnly, 0xFFC02018u)) << std::hex << lifeOnly;
        EXPECT_GT(Brightness(image.At(x0 + std::uint32_t(b * 0.125f), barY)), Brightness(lifeOnly) + 40) << "the shield adds its light";
        // Past the life: the trough, darker than the background it lies on; past the trough, the background.
        const std::uint32_t beyond = x0 + std::uint32_t(b) + 30;
        const int light = Brightness(image.At(beyond, barY));
        EXPECT_TRUE(HudColourNear(image.At(beyond, barY), kLight)) << std::hex << image.At(beyond, barY);
        EXPECT_LT(Brightness(image.At(x0 + std::uint32_t(b * 0.75f), barY)), light / 2) << "the trough";
        EXPECT_LT(Brightness(image.At(x0 + std::uint32_t(b) + 5, barY)), light / 2) << "the trough's margin";
        // The trough is 0xC8000000 from (46, 24) of the frame.
        const std::uint32_t trough = Blend(0xC8000000u, kLight);
        EXPECT_TRUE(HudColourNear(image.At(x0 + std::uint32_t(b * 0.75f), barY), trough)) << std::hex << image.At(x0 + std::uint32_t(b * 0.75f), barY);
        EXPECT_TRUE(HudColourNear(image.At(20 + 46, 40 + 24), trough)) << std::hex << image.At(66, 64);
        EXPECT_TRUE(HudColourNear(image.At(20 + 45, 40 + 26), kLight)) << std::hex << image.At(65, 66);
        EXPECT_TRUE(HudColourNear(image.At(20 + 48, 40 + 23), kLight)) << std::hex << image.At(68, 63);
        // The repeat tiles of 10, as many on each side of the middle piece.
        std::uint32_t gold = 0;
        for (std::uint32_t x = 20; x < 20 + 200 + 20 * tiles; ++x)
            gold += TextureColourNear(image.At(x, 40 + 2), 0xFFE0B040u) ? 1 : 0;
        EXPECT_EQ(gold, 20u * tiles);
        ExpectHudGolden("TargetFrame", image);
        frame->SetTarget(nullptr);
        Top().children.Remove(frame.get());
        UI::Controls::InGame::SetObjectDisplayNameSource(previous);
    }

    TEST_F(ItemHudGlTest, CursorItemFrameCentresTheServersItemOnThePointer)
    {
        ASSERT_TRUE(gl);
        UnitScale();
        auto cursor = AddInventory(5, static_cast<std::int32_t>(Items::InventoryType::Cursor), 12, 2, 4);
        PlaceItem(*cursor, 70, ReadWithArt(ItemsTest::kSword, HudTest::kRedItemArt));
        auto frame = std::make_unique<UI::Controls::InGame::CursorItemFrame>();
        Show(frame);
        frame->SetSession(session.get());
        ASSERT_EQ(frame->GetKind(), UI::Controls::InGame::CursorItemFrame::kServerCursor);
        ui->mouseX = 300;
        ui->mouseY = 170;
        frame->Update(0.0f, 0.0f);

        const Platform::Image image = RenderRoot();
        // The sword's red art at its 1 x 3 cells of 78 centred on the pointer: red to a pixel inside
        // each edge, the background a pixel beyond.
        for (auto [x, y] : {std::pair{262u, 54u}, {337u, 54u}, {262u, 285u}, {337u, 285u}, {300u, 170u}})
            EXPECT_TRUE(TextureColourNear(image.At(x, y), 0xFFC02018u)) << x << "," << y << " " << std::hex << image.At(x, y);
        for (auto [x, y] : {std::pair{259u, 170u}, {340u, 170u}, {300u, 51u}, {300u, 288u}})
            EXPECT_TRUE(HudColourNear(image.At(x, y), kGlBackground)) << x << "," << y << " " << std::hex << image.At(x, y);
        ExpectHudGolden("CursorItemFrame", image);
        frame->SetSession(nullptr);
        Top().children.Remove(frame.get());
    }

    TEST_F(GemHudGlTest, GemButtonsAndNoticesGreyWhereTheyCannotLevel)
    {
        ASSERT_TRUE(gl);
        UnitScale();
        DefineImage(L"Art/2DArt/UIImages/GemLevelupButtonNormal", 30, 30, L"Art/hud_gold.dds");
        DefineImage(L"Art/2DArt/UIImages/GemLevelupBackground", 60, 90, L"Art/hud_blue.dds");
        DefineImage(L"Art/2DArt/UIImages/HUD/BgSkillLevel", 360, 80, L"Art/hud_blue.dds");
        DefineImage(L"Art/2DArt/UIImages/HUD/BgSkillLeveled", 380, 80, L"Art/hud_red.dds");
        DefineImage(L"Art/2DArt/UIImages/HUD/SkillLevelBar", 8, 16, L"Art/hud_gold.dds");
        // Socket 0 ready but waiting for character level 9 (grey), socket 1 ready and levellable,
        // socket 2 nearly ready with 1,000 of 10,000 points left.
        armour->AddItem(Armour(40, {19999, 9999, 9000}));
        auto buttons = std::make_unique<UI::Controls::InGame::GemLevelupList>();
        Show(buttons).SetPosition(500.0f, 20.0f);
        buttons->SetSize({400.0f, 200.0f});
        buttons->SetSession(session.get());
        auto notices = std::make_unique<UI::Controls::InGame::GemLevelNoticeList>();
        Show(notices).SetPosition(20.0f, 20.0f);
        notices->SetSession(session.get());
        ASSERT_EQ(buttons->GetButtons().size(), 2u);
        ASSERT_EQ(notices->GetNotices().size(), 3u);

        const Platform::Image image = RenderRoot();
        // The buttons: the levellable gem first in its colour, the grey one after it.
        const auto first = buttons->GetButtons()[0]->GetScreenRect(), second = buttons->GetButtons()[1]->GetScreenRect();
        ASSERT_LT(first.left, second.left);
        EXPECT_TRUE(TextureColourNear(image.At(ScreenX(first.left) + 3, ScreenX(first.top) + 3), 0xFF2040C0u)) << std::hex << image.At(ScreenX(first.left) + 3, ScreenX(first.top) + 3);
        const std::uint32_t greyButton = image.At(ScreenX(second.left) + 3, ScreenX(second.top) + 3);
        EXPECT_TRUE(IsGrey(greyButton) && Brightness(greyButton) > 30) << std::hex << greyButton;
        // The notices: grey over coloured where the second (levellable) overlaps the first by 19.
        const std::uint32_t top = 20, edge = 25;
        EXPECT_TRUE(IsGrey(image.At(edge, top + 80 - 19 - 2))) << std::hex << image.At(edge, top + 80 - 19 - 2);
        EXPECT_TRUE(TextureColourNear(image.At(edge, top + 80 - 19 + 2), 0xFFC02018u)) << "the second notice from 61 units down, " << std::hex
                                                                                       << image.At(edge, top + 80 - 19 + 2);
        // The nearly ready gem's bar at (130, 35) of its notice, 186 long, filled to 0.9.
        const auto nearly = notices->GetNotices()[2]->GetScreenRect();
        const std::uint32_t barLeft = ScreenX(nearly.left) + 130, barY = ScreenX(nearly.top) + 35 + 8;
        const std::uint32_t fillEnd = barLeft + std::uint32_t(186.0f * 0.9f);
        EXPECT_TRUE(TextureColourNear(image.At(barLeft + 2, barY), 0xFFE0B040u)) << std::hex << image.At(barLeft + 2, barY);
        EXPECT_TRUE(TextureColourNear(image.At(fillEnd - 2, barY), 0xFFE0B040u)) << std::hex << image.At(fillEnd - 2, barY);
        EXPECT_TRUE(TextureColourNear(image.At(fillEnd + 2, barY), 0xFF2040C0u)) << "the notice past the fill, " << std::hex << image.At(fillEnd + 2, barY);
        EXPECT_TRUE(TextureColourNear(image.At(barLeft - 2, barY), 0xFF2040C0u)) << std::hex << image.At(barLeft - 2, barY);
        ExpectHudGolden("GemLevelUp", image);
        buttons->SetSession(nullptr);
        notices->SetSession(nullptr);
        Top().children.Remove(buttons.get());
        Top().children.Remove(notices.get());
    }

    TEST_F(HudGlTest, LocalPlayerFrameTroughBarsAndName)
    {
        ASSERT_TRUE(gl);
        UnitScale();
        DefineImage(L"Art/2DArt/UIImages/HUD/LocalPlayerBackground", HudTest::kWindowArtWidth, HudTest::kWindowArtHeight, L"Art/hud_window.dds");
        DefineImage(L"Art/2DArt/UIImages/Social/IconStrDexInt", 90, 90, L"Art/hud_blue.dds");
        DefineImage(L"Art/2DArt/UIImages/HUD/LocalPlayerLifeFill", 8, 16, L"Art/hud_red.dds");
        DefineImage(L"Art/2DArt/UIImages/HUD/LocalPlayerEnergyShieldFill", 8, 16, L"Art/hud_cyan.dds");
        EnterWorld();
        Game::GameObject& other = Make(L"Metadata/LocalHero", {52, 50});
        GameTest::Bytes b;
        b.u16(4);
        for (wchar_t c : std::wstring(L"Vera"))
            b.u8(static_cast<std::uint8_t>(c)).u8(0);
        b.u8(0).u32(0).u32(1);
        b.data.insert(b.data.end(), 192, 0);
        b.u8(0).u32(0);
        GameTest::StreamPair pair;
        pair.Feed(b.data);
        auto& player = *other.GetComponent<Game::Components::Player>("Player");
        player.ReadState(*pair.stream);
        // Half the life, a quarter of the shield.
        SetPools(other, 50, 100, 0, 0, 25, 100);
        auto frame = std::make_unique<UI::Controls::InGame::LocalPlayerFrame>(player);
        Show(frame).SetPosition(20.0f, 20.0f);
        ASSERT_FLOAT_EQ(frame->GetLifeFraction(), 0.5f);

        constexpr std::uint32_t kLight = 0xFF808080u;
        const Platform::Image image = RenderRoot(kLight);
        // The trough (148, 57) to (337, 97) in 0xC8000000 over the light background, below the bars.
        EXPECT_TRUE(HudColourNear(image.At(20 + 300, 20 + 90), Blend(0xC8000000u, kLight))) << std::hex << image.At(320, 110);
        EXPECT_TRUE(HudColourNear(image.At(20 + 150, 20 + 59), Blend(0xC8000000u, kLight))) << std::hex << image.At(170, 79);
        EXPECT_TRUE(HudColourNear(image.At(20 + 146, 20 + 80), kLight)) << "left of the trough, " << std::hex << image.At(166, 100);
        // The bars at (163, 61), 16 high: life over 80 of 160, the shield added over the first 40.
        const std::uint32_t barY = 20 + 61 + 8, x0 = 20 + 163;
        EXPECT_TRUE(TextureColourNear(image.At(x0 + 60, barY), 0xFFC02018u)) << std::hex << image.At(x0 + 60, barY);
        EXPECT_TRUE(TextureColourNear(image.At(x0 + 78, barY), 0xFFC02018u)) << std::hex << image.At(x0 + 78, barY);
        EXPECT_TRUE(HudColourNear(image.At(x0 + 82, barY), Blend(0xC8000000u, kLight))) << "the trough past the life, " << std::hex << image.At(x0 + 82, barY);
        EXPECT_GT(Brightness(image.At(x0 + 20, barY)), Brightness(image.At(x0 + 60, barY)) + 40) << "the shield adds its light";
        // The frame picture over the bars, the class icon at (0, 0) and the name from x = 144.
        EXPECT_TRUE(TextureColourNear(image.At(20 + 200, 20 + 2), 0xFF606060u)) << std::hex << image.At(220, 22);
        EXPECT_TRUE(TextureColourNear(image.At(20 + 45, 20 + 45), 0xFF2040C0u)) << std::hex << image.At(65, 65);
        const auto [nameMost, nameLeast] = BrightnessRange(image, 20 + 144, 20 + 8, 20 + 144 + 40, 20 + 40);
        EXPECT_GT(nameMost, Brightness(kLight) + 150) << "the name's letters";
        EXPECT_LT(nameLeast, Brightness(kLight) - 150) << "and their outline";
        const auto [leftMost, leftLeast] = BrightnessRange(image, 20 + 100, 20 + 8, 20 + 142, 20 + 40);
        EXPECT_EQ(leftMost, leftLeast) << "nothing of the name before x = 144";
        ExpectHudGolden("LocalPlayerFrame", image);
        Top().children.Remove(frame.get());
    }

    TEST_F(HudGlTest, MinionFramesLifeBarAndCount)
    {
        ASSERT_TRUE(gl);
        UnitScale();
        DefineImage(L"Art/2DArt/UIImages/HUD/MinionFrame", 100, 96, L"Art/hud_grey.dds");
        DefineImage(L"Art/2DArt/UIImages/HUD/MinionLife", 92, 24, L"Art/hud_blue.dds");
        DefineImage(L"Art/2DArt/UIImages/HUD/MinionNumber", 40, 24, L"Art/hud_gold.dds");
        DefineImage(L"Art/2DArt/UIImages/HUD/LocalPlayerLifeFill", 8, 22, L"Art/hud_red.dds");
        DefineImage(L"Art/skill.dds", 64, 64, L"Art/skill.dds");
        UI::Controls::AddStyleColour(L"$numberColour", 0xFFFFFFFFu);
        EnterWorld();
        Actor().AddSkill(MakeSkill(21, HudTest::kPercentRow));
        Actor().AddSkill(MakeSkill(22, HudTest::kPercentRow));
        const auto minion = [&](std::int32_t life) -> Game::GameObject& {
            Game::GameObject& made = Make(L"Metadata/Rock", {53, 50});
            ActorTest::World::SetStat(made, 248, 100);
            ActorTest::FeedLife(made, life, 0, 0);
            return made;
        };
        // One minion at half life for skill 21, two for skill 22.
        auto row = std::make_unique<UI::Controls::InGame::MinionFrames>();
        Show(row).SetPosition(20.0f, 20.0f);
        row->SetSession(session.get());
        Actor().SetMinion(minion(50).GetId(), 21);
        Actor().SetMinion(minion(100).GetId(), 22);
        Actor().SetMinion(minion(100).GetId(), 22);
        ASSERT_EQ(row->GetFrames().size(), 2u);

        const Platform::Image image = RenderRoot();
        const auto& single = *row->GetFrames()[0].second;
        const auto& counted = *row->GetFrames()[1].second;
        // The skill's picture 64 x 64 at (18, 16) of the frame picture.
        const auto picture = single.picture->GetScreenRect();
        EXPECT_TRUE(TextureColourNear(image.At(ScreenX(picture.left) + 18 + 32, ScreenX(picture.top) + 16 + 32), 0xFF602040u));
        EXPECT_TRUE(TextureColourNear(image.At(ScreenX(picture.left) + 16, ScreenX(picture.top) + 16 + 32), 0xFF606060u));
        // Half the life fills 27 of 54 from (19, 1) of the bar.
        const auto bar = single.lifeBar->GetScreenRect();
        const std::uint32_t fill = ScreenX(bar.left) + 19, lifeY = ScreenX(bar.top) + 12;
        EXPECT_TRUE(TextureColourNear(image.At(fill + 1, lifeY), 0xFFC02018u)) << std::hex << image.At(fill + 1, lifeY);
        EXPECT_TRUE(TextureColourNear(image.At(fill + 25, lifeY), 0xFFC02018u)) << std::hex << image.At(fill + 25, lifeY);
        EXPECT_TRUE(TextureColourNear(image.At(fill + 29, lifeY), 0xFF2040C0u)) << std::hex << image.At(fill + 29, lifeY);
        // The second frame 10 after the first, with its count drawn over the number frame.
        const auto next = counted.picture->GetScreenRect();
        EXPECT_FLOAT_EQ(next.left, picture.right + 10.0f);
        EXPECT_TRUE(HudColourNear(image.At(ScreenX(picture.right) + 5, ScreenX(picture.top) + 40), kGlBackground));
        const auto count = counted.countFrame->GetScreenRect();
        const auto [countMost, countLeast] = BrightnessRange(image, ScreenX(count.left) + 2, ScreenX(count.top) + 2, ScreenX(count.right) - 2,
                                                             ScreenX(count.bottom) - 2);
        EXPECT_GT(countMost, countLeast + 150) << "the count over its frame";
        EXPECT_FALSE(counted.lifeBar->IsVisible());
        ExpectHudGolden("MinionFrames", image);
        row->SetSession(nullptr);
        Top().children.Remove(row.get());
    }

    TEST_F(HudGlTest, PvpRoundCounterPipsAndClock)
    {
        ASSERT_TRUE(gl);
        UnitScale();
        const std::wstring hud = L"Art/2DArt/UIImages/HUD/";
        for (int n = 0; n < 10; ++n)
            DefineImage(hud + L"Number" + std::to_wstring(n), 40, 60, L"Art/hud_white.dds");
        DefineImage(hud + L"PVPRoundX", 460, 60, L"Art/hud_grey.dds");
        DefineImage(hud + L"PVPFight", 200, 80, L"Art/hud_red.dds");
        DefineImage(hud + L"PVPBackground", 700, 130, L"Art/hud_blue.dds");
        DefineImage(hud + L"PVPPipRedWin", 40, 40, L"Art/hud_red.dds");
        DefineImage(hud + L"PVPPipBlueWin", 40, 40, L"Art/hud_cyan.dds");
        DefineImage(hud + L"PVPPipDraw", 40, 40, L"Art/hud_gold.dds");
        DefineImage(hud + L"PVPPipEmpty", 40, 40, L"Art/hud_grey.dds");
        UI::Controls::AddStyleColour(L"$numberColour", 0xFFFFFFFFu);
        auto banner = std::make_unique<UI::Controls::InGame::PvpRoundBanner>();
        Show(banner);
        auto panel = std::make_unique<UI::Controls::InGame::PvpScorePanel>();
        Show(panel).SetPosition(130.0f, 205.0f);
        // Three rounds to win; red has won two, one round was drawn; 65 s left; round 1 announced.
        banner->StartMatch(3);
        panel->StartMatch(3);
        UI::Controls::InGame::ApplyPvpStatus(*banner, *panel, 1, 65.0f, 1, {2, 0}, ui->totalTime);
        banner->StartRound();
        banner->animator->Update(0.0f, 0.0f);
        banner->animator->Update(0.0f, 0.3f);
        ASSERT_TRUE(banner->roundCounter->IsVisible());

        const Platform::Image image = RenderRoot();
        // The round's digit, white art multiplied by the HUD tint 0xFFFF7F27.
        const auto digit = banner->roundCounter->numberPicture->GetScreenRect();
        ASSERT_GT(digit.right - digit.left, 20.0f);
        const std::uint32_t dx = ScreenX((digit.left + digit.right) * 0.5f), dy = ScreenX((digit.top + digit.bottom) * 0.5f);
        EXPECT_TRUE(HudColourNear(image.At(dx, dy), StoredColour(UI::Controls::InGame::kPvpDigitTint))) << std::hex << image.At(dx, dy);
        // Pips at y = 84: red's leftwards from (width / 2 - 172), blue's rightwards from
        // (width / 2 + 111), 61 apart; the odd draw in each side's last place.
        struct Pip
        {
            float x;
            std::uint32_t colour;
        };
        const float half = panel->GetWidth() / 2.0f;
        for (const Pip& pip : {Pip{half - 172.0f, 0xFFC02018u}, Pip{half - 172.0f - 61.0f, 0xFFC02018u}, Pip{half - 172.0f - 122.0f, 0xFFE0B040u},
                               Pip{half + 111.0f, 0xFF606060u}, Pip{half + 111.0f + 61.0f, 0xFF606060u}, Pip{half + 111.0f + 122.0f, 0xFFE0B040u}})
        {
            const std::uint32_t x = 130 + std::uint32_t(pip.x), y = 205 + 84;
            EXPECT_TRUE(TextureColourNear(image.At(x + 1, y + 1), pip.colour)) << pip.x << " " << std::hex << image.At(x + 1, y + 1);
            EXPECT_TRUE(TextureColourNear(image.At(x + 38, y + 38), pip.colour)) << pip.x << " " << std::hex << image.At(x + 38, y + 38);
            EXPECT_TRUE(TextureColourNear(image.At(x - 2, y + 20), 0xFF2040C0u)) << "the panel left of the pip at " << pip.x;
        }
        EXPECT_EQ(panel->clockLabel->GetText(), L"01:05");
        const auto clock = panel->clockLabel->GetScreenRect();
        const auto [clockMost, clockLeast] = BrightnessRange(image, ScreenX(clock.left), ScreenX(clock.top), ScreenX(clock.right), ScreenX(clock.bottom));
        EXPECT_GT(clockMost, clockLeast + 150) << "the clock's digits";
        ExpectHudGolden("PvpDisplay", image);
        Top().children.Remove(panel.get());
        Top().children.Remove(banner.get());
    }

    // The corner map frame over an area with three modifiers, drawn twice: with the corner view
    // alone (the big map closed) and with the big map open, its area texts and modifiers beside it.
    struct CornerMapGlTest : GlScreen<HudTest::HudFixture, 1600, 1000>
    {
        void SetUp() override
        {
            ASSERT_TRUE(gl);
            UnitScale();
            DefineImage(L"Art/2DArt/UIImages/Map/CornerMapBackground", 300, 220, L"Art/hud_grey.dds");
            DefineImage(L"Art/2DArt/UIImages/Map/MapInfoFrame", 400, 230, L"Art/hud_blue.dds");
            // The area first: generating it destroys every object of the world.
            Stats::SortedStatLookup stats;
            stats.SetStatValue(1001, 20);
            stats.SetStatValue(1002, 30);
            stats.SetStatValue(1003, 40);
            world.GenerateArea(Data::GetRow(0, Data::GetWorldAreasTable()), 42, stats);
            EnterWorld();
            session->SetLeagueName(L"Standard");
            // Another player of the team to one side of the player, a stranger to another, and a
            // second team mate far enough away to lie outside the corner view at half zoom.
            Game::GameObject& friendly = Make(L"Metadata/LocalHero", {110, 50});
            Game::GameObject& stranger = Make(L"Metadata/LocalHero", {50, 170});
            Game::GameObject& far = Make(L"Metadata/LocalHero", {180, 180});
            for (Game::GameObject* other : {&friendly, &stranger, &far})
                SetPools(*other, 50, 100);
            friendly.team = far.team = hero->team;
            stranger.team = static_cast<std::uint8_t>((hero->team + 1) & 0x7F);
            minimap.markerTexturePath = L"Art/hud_markers.dds";
            minimap.OnDeviceCreated(*gl);
            minimap.OnDeviceReset(kWidth, kHeight, *gl);
            ASSERT_TRUE(minimap.HasDeviceObjects());
            frame = std::make_unique<UI::Controls::InGame::CornerMapFrame>();
            Show(frame);
            frame->SetSizeXY(float(kWidth), float(kHeight));
            frame->bigView->SetSize({600.0f, 460.0f});
            frame->bigView->SetMinimap(&minimap);
            frame->cornerView->SetMinimap(&minimap);
            frame->SetSession(session.get());
        }
        void TearDown() override
        {
            if (frame)
            {
                frame->SetSession(nullptr);
                Top().children.Remove(frame.get());
            }
            minimap.OnDeviceDestroyed();
        }
        // The centre of the pixels of one marker colour inside a rectangle, and how many there are.
        static std::pair<UI::FloatPoint, std::uint32_t> MarkerCentre(const Platform::Image& image, const UI::FloatRect& rect, std::uint32_t colour)
        {
            float x = 0.0f, y = 0.0f;
            std::uint32_t n = 0;
            for (std::uint32_t py = ScreenX(rect.top); py < ScreenX(rect.bottom); ++py)
                for (std::uint32_t px = ScreenX(rect.left); px < ScreenX(rect.right); ++px)
                    if (TextureColourNear(image.At(px, py), colour))
                        x += float(px), y += float(py), ++n;
            return {{n ? x / float(n) : 0.0f, n ? y / float(n) : 0.0f}, n};
        }

        Client::Minimap minimap{8, 8};
        std::unique_ptr<UI::Controls::InGame::CornerMapFrame> frame;
    };

    TEST_F(CornerMapGlTest, CornerViewClipsItsMarkersAtHalfZoom)
    {
        frame->bigView->SetVisible(false);
        ASSERT_FALSE(frame->infoFrame->IsVisible());
        const Platform::Image corner = RenderRoot();
        // The corner view 10 from the top and from the right edge.
        const auto view = frame->cornerView->GetScreenRect();
        EXPECT_FLOAT_EQ(view.top, 10.0f);
        EXPECT_FLOAT_EQ(view.right, float(kWidth) - 10.0f);
        EXPECT_TRUE(TextureColourNear(corner.At(ScreenX(view.right) - 1, 10), 0xFF606060u)) << std::hex << corner.At(ScreenX(view.right) - 1, 10);
        EXPECT_TRUE(HudColourNear(corner.At(ScreenX(view.right) + 1, 10), kGlBackground));
        EXPECT_TRUE(HudColourNear(corner.At(ScreenX(view.right) - 5, 8), kGlBackground));
        // The player's marker (white) at the view's centre; the others of their kinds' colours.
        const auto [player, playerPixels] = MarkerCentre(corner, view, 0xFFFFFFFFu);
        const auto [friendly, friendlyPixels] = MarkerCentre(corner, view, 0xFF30A040u);
        ASSERT_GT(playerPixels, 4u);
        ASSERT_GT(friendlyPixels, 4u);
        EXPECT_NEAR(player.x, (view.left + view.right) * 0.5f, 2.0f);
        EXPECT_NEAR(player.y, (view.top + view.bottom) * 0.5f, 2.0f);
        EXPECT_GT(MarkerCentre(corner, view, 0xFFC02018u).second, 4u) << "the stranger's marker";
        // Nothing of the map outside the view: the far team mate's marker, below the view, is cut
        // away; the whole screen holds no more of its colour than the view.
        EXPECT_EQ(MarkerCentre(corner, {0.0f, 0.0f, float(kWidth), float(kHeight)}, 0xFF30A040u).second, friendlyPixels);
        ExpectHudGolden("CornerMap", corner);

        // Opened, the big map at zoom 1 puts the same marker twice as far from the player.
        frame->bigView->SetVisible(true);
        frame->cornerView->SetVisible(false);
        const Platform::Image big = RenderRoot();
        const auto bigRect = frame->bigView->GetScreenRect();
        const auto [bigPlayer, bigPlayerPixels] = MarkerCentre(big, bigRect, 0xFFFFFFFFu);
        const auto [bigFriendly, bigFriendlyPixels] = MarkerCentre(big, bigRect, 0xFF30A040u);
        ASSERT_GT(bigPlayerPixels, 4u);
        ASSERT_GT(bigFriendlyPixels, 4u);
        const float cornerDistance = std::hypot(friendly.x - player.x, friendly.y - player.y);
        const float bigDistance = std::hypot(bigFriendly.x - bigPlayer.x, bigFriendly.y - bigPlayer.y);
        EXPECT_NEAR(bigDistance, 2.0f * cornerDistance, 0.1f * bigDistance);
        frame->cornerView->SetVisible(true);
    }

    TEST_F(CornerMapGlTest, MapInfoRowsAndModifiersBesideTheOpenMap)
    {
        frame->cornerView->SetVisible(false);
        ASSERT_TRUE(frame->infoFrame->IsVisible());
        const Platform::Image image = RenderRoot();
        const auto info = frame->infoFrame->GetScreenRect();
        EXPECT_FLOAT_EQ(info.top, 50.0f);
        EXPECT_FLOAT_EQ(info.right, float(kWidth));
        // Text in each row band (rows at 20, 70, 120 and 170 of the frame, 35 high), none between.
        for (float row : {20.0f, 70.0f, 120.0f, 170.0f})
        {
            const auto [most, least] = BrightnessRange(image, ScreenX(info.left) + 20, ScreenX(info.top + row), ScreenX(info.right) - 2,
                                                       ScreenX(info.top + row + 35.0f));
            EXPECT_GT(most, least + 150) << "row " << row;
        }
        for (float gap : {55.0f, 105.0f, 155.0f})
        {
            const auto [most, least] = BrightnessRange(image, ScreenX(info.left) + 20, ScreenX(info.top + gap) + 1, ScreenX(info.right) - 2,
                                                       ScreenX(info.top + gap + 15.0f) - 1);
            EXPECT_LT(most, least + 20) << "the gap above " << gap;
        }
        // The modifiers' three lines in 0xFF8888FF: glyph pixels cover only part of a pixel, so their
        // colour is the text's over the background in part; the brightest one's channels above the
        // background keep the text colour's proportions.
        const auto mods = frame->modsLabel->GetScreenRect();
        EXPECT_GE(mods.top, info.bottom + 5.0f - 0.5f);
        std::uint32_t brightest = kGlBackground;
        for (std::uint32_t y = ScreenX(mods.top); y < ScreenX(mods.bottom) && y < kHeight; ++y)
            for (std::uint32_t x = ScreenX(mods.left); x < ScreenX(mods.right) && x < kWidth; ++x)
                if (Brightness(image.At(x, y)) > Brightness(brightest))
                    brightest = image.At(x, y);
        // Text colours skip the linear conversion: the sRGB write encodes them as they are.
        std::uint32_t text = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8)
            text |= GlGolden::EncodeByte(float((0xFF8888FFu >> shift) & 0xFF) / 255.0f) << shift;
        EXPECT_TRUE(TextHue(brightest, text, kGlBackground)) << std::hex << brightest;
        EXPECT_GT(mods.bottom - mods.top, 2.5f * (frame->areaLabel->GetHeight() - 4.0f)) << "three lines";
        ExpectHudGolden("MapInfo", image);
    }
}

namespace
{
    // A grid of hand-placed one-cell tiles; a tile is any address, its picture the atlas entry
    // under it.
    struct PlacedMinimapGrid final : Client::MinimapGrid
    {
        PlacedMinimapGrid(std::uint32_t w, std::uint32_t h) : width(w), height(h), cells(std::size_t(w) * h) {}
        std::uint32_t GetWidth() const override { return width; }
        std::uint32_t GetHeight() const override { return height; }
        Cell GetCell(std::uint32_t x, std::uint32_t y) const override { return cells[std::size_t(y) * width + x]; }
        void Place(const void* tile, std::int32_t x, std::int32_t y, std::int32_t orientation)
        {
            Cell& cell = cells[std::size_t(y) * width + std::size_t(x)];
            cell.tile = tile;
            cell.orientation = orientation;
            cell.originX = x, cell.originY = y;
        }
        std::uint32_t width, height;
        std::vector<Cell> cells;
    };

    // The two halves of the one tile picture: its left half (the anchor side) and its right half.
    constexpr std::uint32_t kTileLeftColour = 0xFF9040C0u, kTileRightColour = 0xFF30A0A0u;
    // The sample marker strip's frames: player, party member, other player, point of interest, exit.
    constexpr std::uint32_t kMarkerColours[5] = {0xFFFFFFFFu, 0xFF30A040u, 0xFFC02018u, 0xFFE0B040u, 0xFF4070E0u};

    // An atlas of 128 x 64 holding one picture per key given: 1 column (40 pixels) wide from u 40,
    // 60 high, anchored at (10, 50); its left half kTileLeftColour, its right half kTileRightColour.
    Client::MinimapAtlasBuilder TwoToneAtlas(const void* tile, std::vector<std::int32_t> keys)
    {
        return [tile, keys](const Client::MinimapGrid&, Platform::GraphicsDevice& d) {
            auto atlas = std::make_shared<Client::MinimapAtlas>();
            atlas->pack = std::make_shared<Client::MinimapTilePack>();
            atlas->pack->width = 128;
            atlas->pack->height = 64;
            if (d.CreateTexture(128, 64, 1, 0, Platform::PixelFormat::A8R8G8B8, Platform::Pool::Managed, atlas->pack->texture) != Platform::kOk)
                throw std::runtime_error("no atlas texture");
            Platform::LockedRect locked;
            if (atlas->pack->texture->LockRect(0, locked, nullptr, 0) != Platform::kOk)
                throw std::runtime_error("atlas texture not locked");
            for (std::uint32_t y = 0; y < 64; ++y)
            {
                auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.bits) + std::size_t(y) * std::size_t(locked.pitch));
                for (std::uint32_t x = 0; x < 128; ++x)
                    row[x] = y >= 60 || x < 40 || x >= 80 ? 0u : x < 60 ? kTileLeftColour : kTileRightColour;
            }
            atlas->pack->texture->UnlockRect(0);
            atlas->pack->placements.resize(keys.size());
            for (std::size_t k = 0; k < keys.size(); ++k)
            {
                Client::MinimapTilePlacement& p = atlas->pack->placements[k];
                p.rotation = keys[k];
                p.width = 1;
                p.height = 60;
                p.originX = 10.0f;
                p.originY = 50.0f;
                p.x = 50.0f;
                p.y = 50.0f;
                atlas->entries[{tile, keys[k]}] = &p;
            }
            return atlas;
        };
    }

    // Where a point of the map's picture space lands on the back buffer for a draw with the player
    // at the given grid point: the minimap's fixed view, as its transform builds it.
    UI::FloatPoint MapPixel(const Client::Minimap& map, std::uint32_t width, std::uint32_t height, float vx, float vy, const Client::MinimapMarker& player,
                            float centreX, float centreY, float zoom)
    {
        const auto [px, py] = map.Project(player.x * 0.004f, player.y * 0.004f, player.height / Client::Minimap::kHeightStep);
        const float k = 0.0003f * zoom, h = float(height);
        return {float(width) * 0.5f + centreX + (vx - px) * k * h * 0.5f, h * 0.5f + centreY + (vy + py) * k * h * 0.5f};
    }

    // The minimap alone over a small grid: one two-tone picture drawn plain (orientation 2) and
    // mirrored (orientation 5, the same key), a third tile left unexplored, and a marker of each
    // of the sample strip's five frames.
    struct MinimapGlTest : GlScreen<HudTest::HudFixture, 480, 360>
    {
    };

    TEST_F(MinimapGlTest, MirroredTilesAndAllFiveMarkers)
    {
        ASSERT_TRUE(gl);
        auto grid = std::make_shared<PlacedMinimapGrid>(7, 7);
        const int tile = 0;
        grid->Place(&tile, 1, 5, 2);
        grid->Place(&tile, 5, 1, 5);
        grid->Place(&tile, 5, 5, 2);
        Client::Minimap map(grid, {});
        map.atlasBuilder = TwoToneAtlas(&tile, {2});
        map.markerTexturePath = L"Art/2DArt/minimap/player.png";
        map.opacity = 1.0f;
        map.OnDeviceCreated(*gl);
        map.OnDeviceReset(kWidth, kHeight, *gl);
        ASSERT_TRUE(map.HasDeviceObjects());
        map.MarkExplored(1, 5);
        map.MarkExplored(5, 1);

        // World points are 250 a cell; the player stands in the middle of the grid.
        auto at = [](float cx, float cy, std::int32_t kind) { return Client::MinimapMarker{cx * 250.0f, cy * 250.0f, 0.0f, kind}; };
        const Client::MinimapMarker player = at(3.5f, 3.5f, 0);
        // The player's own marker leads the list, as the map views give it.
        const std::vector<Client::MinimapMarker> markers{player, at(2.5f, 3.5f, 1), at(4.5f, 3.5f, 2), at(3.5f, 2.5f, 3), at(3.5f, 4.5f, 4)};
        constexpr float kZoom = 4.0f;
        BeginFrame();
        map.Draw(player, 0.0f, 0.0f, kZoom, markers);
        const Platform::Image image = EndFrame();

        const float s = Client::Minimap::kPixelScale;
        // A picture-space point of a tile's picture: along it from its anchor, at mid height.
        auto tilePoint = [&](std::uint32_t x, std::uint32_t y, float along) {
            const auto [qx, qy] = map.Project(float(x), float(y), 0.0f);
            const UI::FloatPoint p = MapPixel(map, kWidth, kHeight, qx + along * s, -qy - 20.0f * s, player, 0.0f, 0.0f, kZoom);
            return std::pair{ScreenX(p.x), ScreenX(p.y)};
        };
        // Plain: the picture's left half from 10 left of the anchor to 10 right, its right half
        // beyond. Mirrored: the same picture flipped about the anchor.
        const auto [plainLeftX, plainLeftY] = tilePoint(1, 5, 0.0f);
        const auto [plainRightX, plainRightY] = tilePoint(1, 5, 20.0f);
        const auto [mirroredLeftX, mirroredLeftY] = tilePoint(5, 1, -20.0f);
        const auto [mirroredRightX, mirroredRightY] = tilePoint(5, 1, 0.0f);
        EXPECT_TRUE(TextureColourNear(image.At(plainLeftX, plainLeftY), kTileLeftColour)) << std::hex << image.At(plainLeftX, plainLeftY);
        EXPECT_TRUE(TextureColourNear(image.At(plainRightX, plainRightY), kTileRightColour)) << std::hex << image.At(plainRightX, plainRightY);
        EXPECT_TRUE(TextureColourNear(image.At(mirroredLeftX, mirroredLeftY), kTileRightColour)) << std::hex << image.At(mirroredLeftX, mirroredLeftY);
        EXPECT_TRUE(TextureColourNear(image.At(mirroredRightX, mirroredRightY), kTileLeftColour)) << std::hex << image.At(mirroredRightX, mirroredRightY);
        // The unexplored tile collapses to a point: the background where its picture would be.
        const auto [hiddenX, hiddenY] = tilePoint(5, 5, 0.0f);
        EXPECT_TRUE(HudColourNear(image.At(hiddenX, hiddenY), kGlBackground)) << std::hex << image.At(hiddenX, hiddenY);

        // Each marker's frame at its point: the player's white at the centre, then the others.
        for (const Client::MinimapMarker& marker : markers)
        {
            const auto [mx, my] = map.Project(marker.x * 0.004f, marker.y * 0.004f, 0.0f);
            const UI::FloatPoint p = MapPixel(map, kWidth, kHeight, mx, -my, player, 0.0f, 0.0f, kZoom);
            const std::uint32_t x = ScreenX(p.x), y = ScreenX(p.y);
            EXPECT_TRUE(TextureColourNear(image.At(x, y), kMarkerColours[marker.kind])) << "marker " << marker.kind << " " << std::hex << image.At(x, y);
        }
        const auto [centreX, centreY] = std::pair{kWidth / 2, kHeight / 2};
        EXPECT_TRUE(TextureColourNear(image.At(centreX, centreY), kMarkerColours[0])) << "the player at the centre";
        ExpectHudGolden("MinimapMirroredTilesAndMarkers", image);
        map.OnDeviceDestroyed();
    }
}

namespace
{
    bool Reddish(std::uint32_t p) { return int((p >> 16) & 0xFF) > int((p >> 8) & 0xFF) + 60 && int((p >> 16) & 0xFF) > int(p & 0xFF) + 60; }
    bool Bluish(std::uint32_t p) { return int(p & 0xFF) > int((p >> 16) & 0xFF) + 60 && int(p & 0xFF) > int((p >> 8) & 0xFF) + 30; }
    UI::FloatPoint Middle(const UI::FloatRect& r) { return {(r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f}; }
    int ChannelDistance(std::uint32_t a, std::uint32_t b)
    {
        int most = 0;
        for (int shift = 0; shift < 24; shift += 8)
            most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
        return most;
    }
    bool Inside(const UI::FloatRect& r, float x, float y, float margin) { return x >= r.left - margin && x < r.right + margin && y >= r.top - margin && y < r.bottom + margin; }

    // Ground items lying where their objects stand: each label over its object's ground point.
    struct PlacedGroundItems final : UI::Controls::InGame::WorldLabelFacts
    {
        struct Thing
        {
            const Items::Item* item = nullptr;
            int key = 0;
        };
        bool Qualifies(const Game::GameObject& o) const override { return things.contains(&o) && !o.IsBeingDestroyed(); }
        bool AllowsTargeting(const Game::GameObject& o) const override { return things.contains(&o); }
        bool GetItem(const Game::GameObject& o, ItemFacts& facts) const override
        {
            const auto found = things.find(&o);
            if (found == things.end())
                return false;
            facts.item = found->second.item;
            facts.key = &found->second.key;
            return true;
        }
        bool IsSmallChest(const Game::GameObject&) const override { return false; }
        std::wstring GetName(const Game::GameObject&) const override { return {}; }
        bool GetWorldPoint(const Game::GameObject& o, Renderer::Vector3& point) const override
        {
            if (!things.contains(&o))
                return false;
            const Utility::FloatPoint at = o.GetPositioned().GetWorldPoint();
            point = {at.x, at.y, 0.0f};
            return true;
        }
        std::map<const Game::GameObject*, Thing> things;
    };

    // The in-game screen at a size (1280 x 800 is the reference 2560 x 1600 at half scale) as the
    // client draws it: the sample dungeon generated into the session's client world and drawn by the client's
    // render system from the game camera over the local player, then the UI root over it, through
    // the application's frame callback. The HUD is built from the sample layout and art and bound to
    // the local player through the loopback peer's session, with three skills on the bar; ten ground
    // items lie within a few steps of each other beside the player; the corner map shows the area's
    // tiles from the sample content's minimap atlas, the 7 x 7 square round the player explored as
    // the in-game state marks it.
    // The HUD world whose flasks (1 x 2 cells) and swords (1 x 3) take the sample's vial and blade
    // pictures.
    Data::Testing::DataFiles ScreenFiles()
    {
        static const Data::Testing::DataFiles files = [] {
            Data::Testing::DataFiles f = HudTest::HudDataFiles();
            using Data::Testing::List;
            using Data::Testing::Ref;
            Data::Testing::TableWriter types(Data::BaseItemTypes_Row::kLayout);
            types.AddRow().Set(L"Id", L"Metadata/Items/Gems/Fireball").Set(L"ItemClass", 19).Set(L"Name", L"Fireball").Set(L"Width", 1).Set(L"Height", 1)
                .Set(L"InheritsFrom", L"Metadata/Items/Gems/ActiveSkillGem").Set(L"NumericKey", 11u).Set(L"Tags", List{Ref{0}});
            types.AddRow().Set(L"Id", L"Metadata/Items/Flasks/Life1").Set(L"ItemClass", 1).Set(L"Name", L"Small Life Flask").Set(L"Width", 1).Set(L"Height", 2)
                .Set(L"InheritsFrom", L"Metadata/Items/Flasks/AbstractLifeFlask").Set(L"NumericKey", 12u).Set(L"IconStyle", 2).Set(L"VisualIdentity", Ref{1});
            types.AddRow().Set(L"Id", L"Metadata/Items/Weapons/Sword1").Set(L"ItemClass", 10).Set(L"Name", L"Worn Blade").Set(L"Width", 1).Set(L"Height", 3)
                .Set(L"InheritsFrom", L"Metadata/Items/Weapons/AbstractSword").Set(L"NumericKey", 13u).Set(L"FlavourText", Ref{0}).Set(L"Sound", Ref{0})
                .Set(L"DropPool", Ref{0}).Set(L"VisualIdentity", Ref{0}).Set(L"Mods", List{Ref{0}}).Set(L"SelfReferences72", List{Ref{0}});
            f[types.Layout().Path()] = types.Write();
            Data::Testing::TableWriter identities(Data::ItemVisualIdentity_Row::kLayout);
            identities.AddRow().Set(L"Id", L"Sword").Set(L"ImageDetails", L"Art/2DItems/Weapons/Blade.txt").Set(L"Sound", Data::Testing::Ref{0}).Set(L"Number", 1u);
            identities.AddRow().Set(L"Id", L"Flask").Set(L"ImageDetails", L"Art/2DItems/Flasks/Vial.txt").Set(L"Number", 2u);
            f[identities.Layout().Path()] = identities.Write();
            for (const std::string path : {"Art/2DItems/Weapons/Blade.txt", "Art/2DItems/Weapons/Blade.png", "Art/2DItems/Flasks/Vial.txt", "Art/2DItems/Flasks/Vial.png"})
                f[std::wstring(path.begin(), path.end())] = HudTest::ContentBytes(path);
            return f;
        }();
        return files;
    }

    struct ScreenWorld : InGameUiTest
    {
        ScreenWorld() : InGameUiTest(ScreenFiles()) {}
    };

    template <std::uint32_t Width, std::uint32_t Height>
    struct InGameScreenAt : GlScreen<ScreenWorld, Width, Height>
    {
        using Base = GlScreen<ScreenWorld, Width, Height>;
        using Base::kWidth, Base::kHeight, Base::gl, Base::settings, Base::world, Base::hero, Base::session, Base::ui, Base::w, Base::ui_;
        using Base::EnterWorld, Base::SetPools, Base::Actor, Base::MakeSkill, Base::SendSkillBar, Base::AnnounceLife, Base::Make, Base::RenderRoot;
        static constexpr std::uint32_t kSeed = 4242;

        void SetUp() override
        {
            ASSERT_TRUE(gl);
            settings.Set(&UI::Controls::InGame::InGameSettingsStore::Values::showCornerMap, true, L"show_corner_map");
            // The area first: generating it destroys every object of the world.
            world.GenerateArea(Data::GetRow(0, Data::GetWorldAreasTable()), kSeed, {});
            ASSERT_GT(world.GetAreaGrid().GetWidth(), 8u) << "the sample dungeon";
            EnterWorld();
            // The player on open ground in the middle of the area; the world's frame update moves
            // the tile window onto it.
            const Utility::FloatPoint start = SampleDungeon::StartPosition(world.GetAreaGrid());
            const Utility::Point startCell{std::int32_t(start.x / Terrain::WorldUnitsPerSubTile), std::int32_t(start.y / Terrain::WorldUnitsPerSubTile)};
            ASSERT_TRUE(hero->GetPositioned().PlaceAtCell(0, startCell));
            world.Update(0.0f);
            SetPools(*hero, 60, 100, 30, 80);
            for (std::uint16_t id = 10; id < 13; ++id)
                Actor().AddSkill(MakeSkill(id, HudTest::kSpellRow));
            w.env.AddFile(L"Metadata/Items/Flasks/Life1.ot", L"version 2\r\nextends \"nothing\"\r\n\r\nBase\r\n{\r\n}\r\nCharges\r\n{\r\n}\r\nFlask\r\n{\r\n}\r\n");
            w.env.AddFile(L"Metadata/Items/Weapons/Sword1.ot", L"version 2\r\nextends \"nothing\"\r\n\r\nBase\r\n{\r\n}\r\n");
            // Items carry the client's "RenderItem": their pictures.
            for (const wchar_t* type : {L"Metadata/Items/Flasks/Life1", L"Metadata/Items/Weapons/Sword1"})
                w.env.AddFile(std::wstring(type) + L".otc", L"version 2\r\nextends \"nothing\"\r\n\r\nRenderItem\r\n{\r\n}\r\n");
            itemKind = std::make_unique<Items::RegisterItemKind>();
            clientItemKind = std::make_unique<Items::RegisterClientItemKind>();

            // The game camera over the player, and the client's render system drawing the world.
            camera.SetViewport(kHeight, kWidth);
            const Utility::FloatPoint at = hero->GetPositioned().GetWorldPoint();
            camera.Update({at.x, at.y, world.GetTileMap().GetWorldHeight(at)}, SampleAreaGl::kGameCameraOffset, 0.0f);
            renderer = std::make_unique<SampleAreaGl::WorldRenderer>(*gl, File::CurrentPack, 0xFF000000u, std::make_unique<Renderer::LitSceneFrame>());
            renderer->System().GetScene().SetCamera(&camera);
            renderer->System().GetScene().SetContent(&world);

            // Item labels always shown, as the option of that name keeps them.
            settings.SetAlwaysHighlight(true);
            // The side panels' frames, as the in-game state reads both definition files.
            UI::Renderer2D::Get().imageDefinitionFiles.push_back(L"Metadata/UI/PanelImageDefinitions.txt");
            UI::ImageLibrary::Get().LoadDefinitions(UI::Renderer2D::Get());
            ui_ = Make();
            ui_->GetWorldLabels()->SetFacts(&facts);
            ui_->SetSession(session.get(), &world, &camera);
            SendSkillBar({10, 0, 11, 12, 0, 0, 0, 0});
            AnnounceLife(*hero);
            // Ten items dropped within a few sub-tiles of each other, right of the player on the
            // screen: the layout moves their labels apart.
            for (int i = 0; i < 10; ++i)
            {
                groundItems.push_back(std::make_unique<Items::Item>(Items::GetItemType(L"Metadata/Items/Flasks/Life1")));
                Game::GameObject& object = HudTest::HudFixture::Make(L"Metadata/Rock", {startCell.x + 6 + (i * 3) % 5, startCell.y - 6 + (i * 2) % 3});
                facts.things[&object] = {groundItems.back().get(), i};
                ui_->GetWorldLabels()->RequeueObject(object);
            }

            // The corner map as the in-game state makes it: the area's own tiles, no state file.
            minimap = std::make_unique<Client::Minimap>(std::make_shared<Client::TileMapMinimapGrid>(world.GetTileMap()), std::wstring());
            minimap->OnDeviceCreated(*gl);
            minimap->OnDeviceReset(kWidth, kHeight, *gl);
            ASSERT_TRUE(minimap->HasDeviceObjects());
            ui_->SetMinimapSource(minimap.get());
            ASSERT_TRUE(ui_->GetMapFrame()->cornerView->IsVisible());

            // A first frame of the UI names the player's tile; the square round it is explored from
            // then on (three tiles before it, three after, inside the area).
            RenderRoot();
            ASSERT_GE(minimap->draws, 1u);
            playerTileX = std::int32_t(minimap->last.player.x * 0.004f);
            playerTileY = std::int32_t(minimap->last.player.y * 0.004f);
            ASSERT_EQ(playerTileX, std::int32_t(at.x * 0.004f));
            ASSERT_EQ(playerTileY, std::int32_t(at.y * 0.004f));
            for (std::int32_t y = std::max(playerTileY - 3, 0); y < std::min(playerTileY + 4, std::int32_t(minimap->GetHeight())); ++y)
                for (std::int32_t x = std::max(playerTileX - 3, 0); x < std::min(playerTileX + 4, std::int32_t(minimap->GetWidth())); ++x)
                    minimap->Reveal(std::uint32_t(x), std::uint32_t(y));
        }
        void TearDown() override
        {
            if (ui_)
            {
                ui_->SetMinimapSource(nullptr);
                ui_->SetSession(nullptr, nullptr, nullptr);
                ui_.reset();
            }
            renderer.reset();
            // The items go while their kinds are still there: those on the ground and those the
            // server put in the player's inventories.
            groundItems.clear();
            std::vector<std::uint32_t> inventories;
            for (const Items::InventorySetEntry& entry : session->GetOwnInventories().GetEntries())
                inventories.push_back(entry.id);
            for (std::uint32_t id : inventories)
                session->GetOwnInventories().RemoveInventory(id);
            if (minimap)
                minimap->OnDeviceDestroyed();
            minimap.reset();
            // The layout's controls and what they hold go now, not after the device: the next
            // screen loads its art afresh rather than taking textures this device's loss left behind.
            ui.reset();
            UITest::CollectUnusedResources();
        }

        // One update of the UI, then frames as the application draws them (the render system's
        // scene, then the UI root) until every shader of the view is compiled. How many frames that
        // takes depends on the compile thread: the UI's clock must not run with them.
        Platform::Image RenderScreen()
        {
            ui->Update(16);
            return renderer->DrawSettled([this] {
                Renderer::DeviceCallbacks(Resource::GetDeviceResourceManager(), renderer->System()).OnFrameRender(*gl, 0.016f, [this] { ui->Render(); });
            });
        }

        // One more frame of the same screen with the corner map's source taken away: its background alone.
        Platform::Image RenderWithoutMap()
        {
            ui_->SetMinimapSource(nullptr);
            Renderer::DeviceCallbacks(Resource::GetDeviceResourceManager(), renderer->System()).OnFrameRender(*gl, 0.016f, [this] { ui->Render(); });
            Platform::Image image;
            EXPECT_EQ(gl->ReadBackBuffer(image), Platform::kOk);
            ui_->SetMinimapSource(minimap.get());
            return image;
        }

        // The middle of a tile's picture on the screen, for the corner map's last draw.
        UI::FloatPoint TilePoint(std::int32_t x, std::int32_t y)
        {
            const auto& last = minimap->last;
            const auto [qx, qy] = minimap->Project(float(x) + 0.5f, float(y) + 0.5f, float(world.GetTileMap().GetCell(x, y).heightLevel));
            return MapPixel(*minimap, kWidth, kHeight, qx, -qy, last.player, last.centreX, last.centreY, last.zoom);
        }
        bool HasTile(std::int32_t x, std::int32_t y)
        {
            return x >= 0 && y >= 0 && x < std::int32_t(minimap->GetWidth()) && y < std::int32_t(minimap->GetHeight()) && world.GetTileMap().GetCell(x, y).tile;
        }

        // The screen's own checks, with or without side panels.
        void ExpectHud(const Platform::Image& image)
        {
            // The liquids: red low in the life globe, blue low in the mana globe.
            for (auto [orb, red] : {std::pair<UI::Controls::Element*, bool>{ui_->GetLifeOrb(), true}, {ui_->GetManaOrb(), false}})
            {
                const auto rect = orb->GetScreenRect();
                ASSERT_GT(rect.right - rect.left, 100.0f);
                const std::uint32_t x = ScreenX(Middle(rect).x), y = ScreenX(rect.bottom - 25.0f);
                EXPECT_TRUE(red ? Reddish(image.At(x, y)) : Bluish(image.At(x, y))) << (red ? "life " : "mana ") << std::hex << image.At(x, y);
            }
            // The corner map: the player's marker at the view's centre. At the corner view's zoom the
            // marker is a few pixels of the white frame, faded with the map's opacity over the tiles:
            // the brightest pixels of the view.
            const auto view = ui_->GetMapFrame()->cornerView->GetScreenRect();
            const UI::FloatPoint centre = Middle(view);
            const auto [most, least] = BrightnessRange(image, ScreenX(view.left) + 4, ScreenX(view.top) + 4, ScreenX(view.right) - 4, ScreenX(view.bottom) - 4);
            float sumX = 0.0f, sumY = 0.0f, count = 0.0f;
            for (std::uint32_t y = ScreenX(view.top) + 4; y < ScreenX(view.bottom) - 4; ++y)
                for (std::uint32_t x = ScreenX(view.left) + 4; x < ScreenX(view.right) - 4; ++x)
                    if (Brightness(image.At(x, y)) + 40 >= most)
                        sumX += float(x), sumY += float(y), count += 1.0f;
            EXPECT_GT(most, least + 200) << "the player's marker";
            EXPECT_NEAR(sumX / count, centre.x, 2.0f);
            EXPECT_NEAR(sumY / count, centre.y, 2.0f);
            // The map's background (the same screen drawn without the map's source): an explored tile
            // of the area shows its ground's picture over it, an unexplored one (two tiles beyond the
            // explored square) the background alone.
            const Platform::Image background = RenderWithoutMap();
            int explored = 0, hidden = 0;
            for (std::int32_t dy = -5; dy <= 5; ++dy)
                for (std::int32_t dx = -5; dx <= 5; ++dx)
                {
                    const std::int32_t x = playerTileX + dx, y = playerTileY + dy, ring = std::max(std::abs(dx), std::abs(dy));
                    if ((ring != 2 && ring != 5) || !HasTile(x, y))
                        continue;
                    const UI::FloatPoint p = TilePoint(x, y);
                    if (!Inside(view, p.x, p.y, -6.0f))
                        continue;
                    const std::uint32_t shown = image.At(ScreenX(p.x), ScreenX(p.y)), under = background.At(ScreenX(p.x), ScreenX(p.y));
                    if (ring == 2)
                    {
                        EXPECT_GT(ChannelDistance(shown, under), 25) << "explored tile (" << x << ", " << y << ") " << std::hex << shown << " over " << under;
                        ++explored;
                    }
                    else
                    {
                        EXPECT_TRUE(HudColourNear(shown, under)) << "unexplored tile (" << x << ", " << y << ") " << std::hex << shown << " over " << under;
                        ++hidden;
                    }
                }
            EXPECT_GE(explored, 4);
            EXPECT_GE(hidden, 4);
        }

        // The world under the HUD: in the world view, away from the corner map, the labels and the
        // globes, the middle of each plain cell shows its ground material's own colour.
        void ExpectGround(const Platform::Image& image, int atLeast)
        {
            const UI::FloatRect worldView = ui_->GetWorldView();
            const UI::FloatRect map = ui_->GetMapFrame()->cornerView->GetScreenRect();
            const std::vector<UI::FloatRect> labels = LabelRects();
            const float floor = ui_->GetLifeOrb()->GetScreenRect().top;
            const auto usable = [&](float x, float y) {
                if (!Inside(worldView, x, y, -4.0f) || y < 40.0f || y > floor - 4.0f || Inside(map, x, y, 4.0f))
                    return false;
                return std::none_of(labels.begin(), labels.end(), [&](const UI::FloatRect& r) { return Inside(r, x, y, 3.0f); });
            };
            int checked = 0;
            for (const SampleAreaGl::PlainCell& cell : SampleAreaGl::PlainCells(world.GetAreaGrid(), camera, usable))
            {
                EXPECT_TRUE(HudColourNear(image.At(cell.screenX, cell.screenY), cell.colour))
                    << "cell (" << cell.x << ", " << cell.y << ") of " << Utility::ToNarrowString(cell.material) << " " << std::hex << image.At(cell.screenX, cell.screenY);
                ++checked;
            }
            EXPECT_GE(checked, atLeast) << "too few plain cells in view to check";
        }

        std::vector<UI::FloatRect> LabelRects()
        {
            std::vector<UI::FloatRect> shown;
            for (UI::Controls::Element* label : ui_->GetWorldLabels()->GetLabelsLayer().children.Items())
                if (label->IsVisible())
                    shown.push_back(label->GetScreenRect());
            return shown;
        }

        // Ten labels shown, no two of their rectangles overlapping (touching is allowed), each near
        // the items' place on the screen.
        void ExpectLabelsApart()
        {
            const std::vector<UI::FloatRect> shown = LabelRects();
            ASSERT_EQ(shown.size(), 10u);
            for (std::size_t i = 0; i < shown.size(); ++i)
            {
                EXPECT_GT(shown[i].right - shown[i].left, 10.0f) << "label " << i << " has a width";
                for (std::size_t j = i + 1; j < shown.size(); ++j)
                {
                    const UI::FloatRect& a = shown[i];
                    const UI::FloatRect& b = shown[j];
                    const bool overlap = a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
                    EXPECT_FALSE(overlap) << "labels " << i << " and " << j;
                }
            }
        }

        // The HUD's sides at the screen's edges whatever its shape: the life globe 18 units from the
        // left, the right side's 860 units from the right edge with the mana globe at 527 of them; both
        // globes and the whole skills bar on the screen and drawn.
        void ExpectHudAtTheScreensEdges(const std::string& golden)
        {
            const Platform::Image image = RenderScreen();
            const float scale = float(kHeight) / 1600.0f;
            const auto life = ui_->GetLifeOrb()->GetScreenRect(), mana = ui_->GetManaOrb()->GetScreenRect();
            EXPECT_NEAR(life.left, 18.0f * scale, 1.0f);
            EXPECT_NEAR(mana.left, float(kWidth) - (860.0f - 527.0f) * scale, 1.0f);
            EXPECT_LE(mana.right, float(kWidth));
            const auto bar = ui_->GetSkillsBar()->GetScreenRect();
            EXPECT_GT(bar.right - bar.left, 100.0f);
            EXPECT_GE(bar.left, life.right) << "the skills bar clear of the life globe";
            EXPECT_LE(bar.right, mana.left) << "and of the mana globe";
            EXPECT_LE(bar.bottom, float(kHeight));
            // The experience bar spans the width between the corner pieces.
            const auto experience = ui_->GetExperienceBar()->GetScreenRect();
            EXPECT_NEAR(experience.left, 816.0f * scale, 1.0f);
            EXPECT_NEAR(experience.right, float(kWidth) - 821.0f * scale, 1.0f);
            ExpectHud(image);
            ExpectHudGolden(golden, image);
        }

        PlacedGroundItems facts;
        Renderer::Camera camera{SampleAreaGl::kGameCameraOffset};
        std::unique_ptr<SampleAreaGl::WorldRenderer> renderer;
        std::unique_ptr<Items::RegisterItemKind> itemKind;
        std::unique_ptr<Items::RegisterClientItemKind> clientItemKind;
        std::vector<std::unique_ptr<Items::Item>> groundItems;
        std::unique_ptr<Client::Minimap> minimap;
        std::int32_t playerTileX = 0, playerTileY = 0;
    };

    using InGameScreenGlTest = InGameScreenAt<1280, 800>;

    TEST_F(InGameScreenGlTest, HudAndCornerMapOverTheWorld)
    {
        const Platform::Image image = RenderScreen();
        EXPECT_EQ(ui_->GetWorldView(), (UI::FloatRect{0.0f, 0.0f, 1280.0f, 698.0f}));
        // The camera is centred on the player in the world view.
        const Utility::FloatPoint at = hero->GetPositioned().GetWorldPoint();
        const Renderer::Vector3 player = camera.WorldToScreen({at.x, at.y, 0.0f});
        EXPECT_NEAR(player[0], 640.0f, 2.0f);
        ExpectGround(image, 1);
        ExpectHud(image);
        ExpectLabelsApart();
        // The corner map 10 from the top right.
        const auto view = ui_->GetMapFrame()->cornerView->GetScreenRect();
        EXPECT_NEAR(view.right, 1280.0f - 5.0f, 1.0f);
        ExpectHudGolden("InGameScreen", image);
    }

    TEST_F(InGameScreenGlTest, LeftAndRightPanelsNarrowTheWorldView)
    {
        // The whole view's picture: the panels crop it, neither squeezing nor moving the world.
        Platform::Image whole;
        ASSERT_TRUE(Platform::LoadPng((std::filesystem::path(KESTRUNE_GOLDEN_FOLDER) / "InGameScreen.png").string(), whole));
        ASSERT_EQ(whole.width, kWidth);
        ASSERT_EQ(whole.height, kHeight);
        // The server gives the player a backpack, the worn slots and the flask belt; a sword in the
        // main hand, a flask in the belt's first slot, two flasks and a sword in the backpack. The
        // in-game UI is bound again so that the inventory panel makes its grids for them.
        using Type = Items::InventoryType;
        const struct
        {
            Type type;
            std::uint8_t slot, width, height;
        } slots[] = {{Type::MainInventory, 0, 12, 5}, {Type::BodyArmour, 1, 2, 3}, {Type::Weapon, 2, 2, 4}, {Type::OffHand, 3, 2, 4},
                     {Type::Helm, 4, 2, 2},           {Type::Amulet, 5, 1, 1},     {Type::Ring, 6, 1, 1},   {Type::Ring, 7, 1, 1},
                     {Type::Gloves, 8, 2, 2},         {Type::Boots, 9, 2, 2},      {Type::Belt, 10, 2, 1},  {Type::Flask, 11, 5, 1},
                     {Type::Cursor, 12, 2, 4},        {Type::Weapon, 14, 2, 4},    {Type::OffHand, 15, 2, 4}};
        for (const auto& s : slots)
        {
            const bool equipment = s.slot != 0 && s.slot != 11 && s.slot != 12;
            this->Deliver(Peers::InstanceWriter(83).U8(0).U32(100u + s.slot).U8(static_cast<std::uint8_t>(s.type)).U8(s.slot).U8(s.width).U8(s.height)
                              .U8(equipment ? 1 : 0).U8(equipment ? 1 : 0).U8(0).U32(0).U8(0).U8(0));
        }
        const std::uint32_t backpack = 100, weapon = 102, belt = 111;
        std::uint32_t key = 1;
        const auto add = [&](std::uint32_t inventory, const wchar_t* type, std::uint8_t x, std::uint8_t y) {
            const Items::Item item(Items::GetItemType(type));
            const std::uint32_t revision = session->GetOwnInventories().GetInventory(inventory)->GetRevision() + 1;
            this->Deliver(Peers::InstanceWriter(82).U8(0).U32(inventory).U32(revision).U32(0).U32(1).U32(key++).U8(x).U8(y).Raw(ItemsTest::WriteItem(item)));
        };
        const wchar_t* flask = L"Metadata/Items/Flasks/Life1";
        const wchar_t* sword = L"Metadata/Items/Weapons/Sword1";
        add(weapon, sword, 0, 0);
        add(belt, flask, 0, 0);
        add(backpack, flask, 0, 0);
        add(backpack, flask, 1, 0);
        add(backpack, sword, 3, 1);
        ui_->SetSession(session.get(), &world, &camera);

        ui_->ShowPanel(ui_->GetCharacterPanel(), false);
        ui_->ShowPanel(ui_->GetInventoryPanel(), false);
        // The grids make their icons on their first shown frame and place them on the next.
        ui->Update(16);
        const Platform::Image image = RenderScreen();
        const UI::FloatRect worldView = ui_->GetWorldView();
        EXPECT_EQ(worldView, (UI::FloatRect{493.0f, 0.0f, 493.0f + 294.0f, 698.0f}));
        // Both panels drawn with their frames at the screen's sides, the inventory's grids at their
        // places with their items' pictures.
        UI::Controls::InGame::InventoryPanel& inventory = *ui_->GetInventoryPanel();
        EXPECT_EQ(inventory.GetScreenRect().left, 1280.0f - 493.0f);
        const UI::Controls::ItemControls::InventoryGrid* grid = inventory.GetGrid(UI::Controls::InGame::InventoryPanel::kBackpack);
        ASSERT_NE(grid, nullptr);
        ASSERT_NE(grid->FindIcon(3), nullptr) << "the first flask of the backpack";
        ASSERT_NE(inventory.GetGrid(UI::Controls::InGame::InventoryPanel::kMainHand)->FindIcon(1), nullptr) << "the worn sword";
        const UI::FloatRect flaskAt = grid->FindIcon(3)->GetScreenRect();
        EXPECT_EQ(flaskAt.Height(), 2.0f * flaskAt.Width()) << "a flask of 1 x 2 cells";
        // The world between them, the player at its middle: away from the labels (which stand where
        // they stood) and the corner map, each point shows what the whole view showed there. A point
        // on the edge between two grounds may round to the other side.
        const Utility::FloatPoint at = hero->GetPositioned().GetWorldPoint();
        const Renderer::Vector3 player = camera.WorldToScreen({at.x, at.y, 0.0f});
        EXPECT_NEAR(player[0], 493.0f + 147.0f, 2.0f);
        std::vector<UI::FloatRect> covered = LabelRects();
        covered.push_back(ui_->GetMapFrame()->cornerView->GetScreenRect());
        int compared = 0, differing = 0;
        for (float y = 6.0f; y < ui_->GetLifeOrb()->GetScreenRect().top - 4.0f; y += 9.0f)
            for (float x = worldView.left + 4.0f; x < worldView.right - 4.0f; x += 9.0f)
            {
                if (std::any_of(covered.begin(), covered.end(), [&](const UI::FloatRect& r) { return Inside(r, x, y, 3.0f); }))
                    continue;
                ++compared;
                differing += !HudColourNear(image.At(ScreenX(x), ScreenX(y)), whole.At(ScreenX(x), ScreenX(y)));
            }
        EXPECT_GT(compared, 1000);
        EXPECT_LE(differing, compared / 50) << "of " << compared;
        // The corner map keeps to the world view's right edge.
        const auto view = ui_->GetMapFrame()->cornerView->GetScreenRect();
        EXPECT_LE(view.right, 493.0f + 294.0f + 0.5f);
        ExpectHud(image);
        ExpectLabelsApart();
        // The panels' tiled filler leaves thin seams at half scale through which the world under
        // the panels shows; the world's far edge there is not the same from run to run, so a few
        // thousand seam pixels may differ.
        GoldenImage::Expect("InGameScreenWithPanels", image, 12000);

        // The flask's picture: where it lay, the screen changes once the server takes it away.
        const std::uint32_t revision = session->GetOwnInventories().GetInventory(backpack)->GetRevision() + 1;
        this->Deliver(Peers::InstanceWriter(82).U8(0).U32(backpack).U32(revision).U32(1).U32(3).U32(0));
        const Platform::Image without = RenderScreen();
        int changed = 0;
        for (std::uint32_t y = ScreenX(flaskAt.top); y < ScreenX(flaskAt.bottom); ++y)
            for (std::uint32_t x = ScreenX(flaskAt.left); x < ScreenX(flaskAt.right); ++x)
                changed += ChannelDistance(image.At(x, y), without.At(x, y)) > 40;
        EXPECT_GT(changed, 100) << "pixels of the flask's picture";
    }

    // The default window of 4:3 and a wide one of 21:9.
    using InGameScreen4By3GlTest = InGameScreenAt<1024, 768>;
    using InGameScreen21By9GlTest = InGameScreenAt<2560, 1080>;

    TEST_F(InGameScreen4By3GlTest, TheHudKeepsToTheScreensEdges) { ExpectHudAtTheScreensEdges("InGameScreen4By3"); }

    TEST_F(InGameScreen21By9GlTest, TheHudKeepsToTheScreensEdges) { ExpectHudAtTheScreensEdges("InGameScreen21By9"); }
}

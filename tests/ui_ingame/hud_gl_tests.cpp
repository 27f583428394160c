// HUD controls bound to the loopback session and drawn on the GL backend (headless, software
// rasteriser) over a plain background: each screen is compared with a golden image per channel
// with a small tolerance; a differing one is written beside it as <name>-Actual.png and
// KESTRUNE_UPDATE_GOLDEN=1 rewrites the golden images. Spot checks hold whatever the images say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "../platform/gl_test_support.h"
#include "hud_test_support.h"
#include "resource/manager.h"
#include "ui/colour.h"
#include "ui/controls/style_variables.h"
#include "ui/image_library.h"
#include "data/level_tables.h"
#include "data/stats_tables.h"
#include "game/components/buff.h"
#include "game/game_object_register.h"
#include "items/inventory_type.h"
#include "items/item_components.h"
#include "ui/ingame/buff_bar.h"
#include "ui/ingame/experience_bar.h"
#include "ui/ingame/flask_bar.h"
#include "ui/ingame/item_controls.h"
#include "ui/ingame/orbs.h"
#include "ui/ingame/skills_bar.h"
#include "ui/ingame/target_frame.h"
#include "world/components/magic_properties.h"

namespace
{
    constexpr std::uint32_t kGlWidth = 960, kGlHeight = 340;
    constexpr std::uint32_t kGlBackground = 0xFF101418u;

    bool HudColourNear(std::uint32_t actual, std::uint32_t expected)
    {
        return GlTest::SameColour("", "", actual | 0xFF000000u, expected);
    }

    // The device blends in linear light: a texture's colour as it reaches the back buffer.
    bool TextureColourNear(std::uint32_t actual, std::uint32_t texture) { return HudColourNear(actual, UI::Colour::FromArgb(texture)); }

    int Brightness(std::uint32_t pixel) { return int((pixel >> 16) & 0xFF) + int((pixel >> 8) & 0xFF) + int(pixel & 0xFF); }

    void ExpectHudGolden(const std::string& name, const Platform::Image& image)
    {
        const std::filesystem::path folder = std::filesystem::path(KESTRUNE_GOLDEN_FOLDER);
        const std::string expectedPath = (folder / (name + ".png")).string();
        const std::string actualPath = (folder / (name + "-Actual.png")).string();
        const char* update = std::getenv("KESTRUNE_UPDATE_GOLDEN");
        if (update != nullptr && std::string(update) == "1")
        {
            ASSERT_TRUE(Platform::SavePng(expectedPath, image));
            return;
        }
        Platform::Image expected;
        ASSERT_TRUE(Platform::LoadPng(expectedPath, expected)) << "no golden image " << expectedPath;
        const bool sameSize = expected.width == image.width && expected.height == image.height;
        std::size_t differing = 0;
        for (std::size_t i = 0; sameSize && i < image.pixels.size(); ++i)
            if (!HudColourNear(image.pixels[i], expected.pixels[i] | 0xFF000000u))
                ++differing;
        // Glyph edges may move by a shade between rasteriser versions: a few pixels may differ.
        if (!sameSize || differing > 20)
        {
            Platform::SavePng(actualPath, image);
            ADD_FAILURE() << name << " differs from its golden image in " << differing << " pixels; the actual image is " << actualPath;
        }
        else
            std::filesystem::remove(actualPath);
    }

    // A HUD fixture with the UI renderer and the resources moved from the recording device to a
    // headless GL device, and back again before the fixture tears down.
    template <typename Fixture>
    struct GlScreen : Fixture
    {
        GlScreen()
        {
            UI::Renderer2D& r = UI::Renderer2D::Get();
            auto& manager = Resource::GetDeviceResourceManager();
            r.OnLostDevice();
            r.OnDestroyDevice();
            manager.OnDeviceLost();
            manager.OnDeviceDestroyed();
            std::string error;
            auto context = Platform::CreateHeadlessGlContext(error);
            if (!context)
            {
                ADD_FAILURE() << error;
                Restore();
                return;
            }
            gl = Platform::GlDevice::Create(std::move(context), {kGlWidth, kGlHeight, Platform::PixelFormat::X8R8G8B8, true}, error);
            if (!gl)
            {
                ADD_FAILURE() << error;
                Restore();
                return;
            }
            manager.OnDeviceCreated(*gl);
            manager.OnDeviceReset(*gl);
            EXPECT_EQ(r.OnCreateDevice(*gl), Platform::kOk);
            EXPECT_EQ(r.OnResetDevice(*gl, gl->GetBackBufferDescription()), Platform::kOk);
        }
        ~GlScreen() override
        {
            if (!gl)
                return;
            UI::Renderer2D& r = UI::Renderer2D::Get();
            r.OnLostDevice();
            r.OnDestroyDevice();
            UI::ImageLibrary::Get().Clear();
            auto& manager = Resource::GetDeviceResourceManager();
            manager.OnDeviceLost();
            manager.OnDeviceDestroyed();
            UITest::CollectUnusedResources();
            gl.reset();
            Restore();
        }
        // The recording device again, as the fixture left it.
        void Restore()
        {
            UI::Renderer2D& r = UI::Renderer2D::Get();
            r.referenceWidth = this->device.GetBackBufferDescription().width;
            r.referenceHeight = this->device.GetBackBufferDescription().height;
            auto& manager = Resource::GetDeviceResourceManager();
            manager.OnDeviceCreated(this->device);
            manager.OnDeviceReset(this->device);
            EXPECT_EQ(r.OnCreateDevice(this->device), Platform::kOk);
            EXPECT_EQ(r.OnResetDevice(this->device, this->device.GetBackBufferDescription()), Platform::kOk);
        }

        void BeginFrame(std::uint32_t background = kGlBackground)
        {
            ASSERT_EQ(gl->Clear(Platform::kClearTarget, background, 1.0f, 0), Platform::kOk);
            ASSERT_EQ(gl->BeginScene(), Platform::kOk);
            ASSERT_EQ(UI::Renderer2D::Get().batch.Begin(), Platform::kOk);
        }
        Platform::Image EndFrame()
        {
            UI::Renderer2D::Get().batch.End();
            EXPECT_EQ(gl->EndScene(), Platform::kOk);
            Platform::Image image;
            EXPECT_EQ(gl->ReadBackBuffer(image), Platform::kOk);
            return image;
        }
        // One UI unit a pixel, before the controls measure their texts.
        static void UnitScale()
        {
            UI::Renderer2D& r = UI::Renderer2D::Get();
            r.referenceWidth = kGlWidth;
            r.referenceHeight = kGlHeight;
            r.ComputeScale();
        }
        // The UI root's whole walk (controls and their children).
        Platform::Image RenderRoot(std::uint32_t background = kGlBackground)
        {
            this->ui->Update(16);
            EXPECT_EQ(gl->Clear(Platform::kClearTarget, background, 1.0f, 0), Platform::kOk);
            EXPECT_EQ(gl->BeginScene(), Platform::kOk);
            this->ui->Render();
            EXPECT_EQ(gl->EndScene(), Platform::kOk);
            Platform::Image image;
            EXPECT_EQ(gl->ReadBackBuffer(image), Platform::kOk);
            return image;
        }
        static UI::DrawContext At(float x, float y) { return {{x, y}, {1.0f, 1.0f}, &UI::Renderer2D::Get().batch}; }

        std::unique_ptr<Platform::GlDevice> gl;
    };

    struct HudGlTest : GlScreen<HudTest::HudFixture>
    {
    };

    struct ItemHudGlTest : GlScreen<HudTest::ItemHudFixture>
    {
    };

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
        EnterWorld();
        UI::Controls::AddStyleNumber(L"$skillsBarButtonSize", 50.0f);
        UI::Controls::AddStyleNumber(L"$skillsBarKeySkillsX", 200.0f);
        auto bar = std::make_unique<UI::Controls::InGame::SkillsBar>();
        Show(bar);
        bar->SetSession(session.get());
        // Three uses, two recharging: the swept part at alpha 128, the rest at 181.
        const auto three = MakeSkill(5, HudTest::kThreeUsesRow);
        Actor().AddSkill(three);
        SendSkillBar({5, 0, 0, 0, 0, 0, 0, 0});
        ticks = three->GetReadyTime() - 1250;
        // The bar and its overlay alone (the slot pictures are children, drawn by the root's walk),
        // over a light background that the shades darken: black at 128 and at 181 of 255.
        constexpr std::uint32_t kLight = 0xFFC0C0C0u;
        BeginFrame(kLight);
        bar->Draw(At(10, 100));
        bar->DrawOverlay(At(10, 100));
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
        for (std::uint32_t slot = 0; slot < 5; ++slot)
        {
            const auto left = std::uint32_t(20.0f + bar->SlotTextLeft(slot));
            // Short of the next slot's text, whose outline may reach a pixel to its left.
            const auto [most, least] = BrightnessRange(image, left, 20 + 24, left + 30, 20 + 37);
            if (slot == 2 || slot == 4)
            {
                EXPECT_GT(most, background + 40) << "the dimmed name is drawn, slot " << slot;
                EXPECT_LT(most, 400) << "but dimmed, slot " << slot;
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
}

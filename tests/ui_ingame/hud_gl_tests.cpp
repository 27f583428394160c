// HUD controls bound to the loopback session and drawn on the GL backend (headless, software
// rasteriser) over a plain background: each screen is compared with a golden image per channel
// with a small tolerance; a differing one is written beside it as <name>-Actual.png and
// KESTRUNE_UPDATE_GOLDEN=1 rewrites the golden images. Spot checks hold whatever the images say.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "../platform/gl_test_support.h"
#include "hud_test_support.h"
#include "resource/manager.h"
#include "ui/colour.h"
#include "ui/controls/style_variables.h"
#include "ui/image_library.h"
#include "ui/ingame/experience_bar.h"
#include "ui/ingame/orbs.h"
#include "ui/ingame/skills_bar.h"
#include "data/level_tables.h"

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

    // The HUD fixture with the UI renderer and the resources moved from the recording device to a
    // headless GL device, and back again before the fixture tears down.
    struct HudGlTest : HudTest::HudFixture
    {
        HudGlTest()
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
        ~HudGlTest() override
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
            auto& manager = Resource::GetDeviceResourceManager();
            manager.OnDeviceCreated(device);
            manager.OnDeviceReset(device);
            EXPECT_EQ(r.OnCreateDevice(device), Platform::kOk);
            EXPECT_EQ(r.OnResetDevice(device, device.GetBackBufferDescription()), Platform::kOk);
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
        static UI::DrawContext At(float x, float y) { return {{x, y}, {1.0f, 1.0f}, &UI::Renderer2D::Get().batch}; }

        std::unique_ptr<Platform::GlDevice> gl;
    };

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
}

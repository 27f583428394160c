// The character-selection panel of the sample account (characters in two leagues) drawn on the GL
// backend, headless on the software rasteriser, with the sample art and styles, and compared with
// a golden image (per channel, small tolerance). A differing image is written beside the golden one
// as <name>-Actual.png; KESTRUNE_UPDATE_GOLDEN=1 rewrites it.

#include "../platform/gl_test_support.h"
#include "../platform/golden_image.h"
#include "data/sample_data.h"
#include "file/input_file_stream.h"
#include "font_fixture.h"
#include "resource/manager.h"
#include "states/front_end/account_panel.h"
#include "ui/colour.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/click_sounds.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/style_variables.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "ui/markup_format.h"
#include "ui/renderer_2d.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
    using UI::Controls::InGame::AccountPanel;

    // The same 16:10 shape as the 2560 x 1600 reference set in SetUp: 1024 / 2560 and 640 / 1600
    // are both 0.4, so neither axis is stretched against the other.
    constexpr std::uint32_t kScreenWidth = 1024, kScreenHeight = 640;

    // A path that can't be opened is a non-fatal failure and gives an empty vector, so SetUp
    // carries on and the log names the path.
    std::vector<std::uint8_t> Content(const char* relative)
    {
        // Binary mode matters for the PNG files, whose bytes must not go through newline
        // translation.
        std::ifstream in(std::filesystem::path(KESTRUNE_CONTENT_DIR) / relative, std::ios::binary);
        EXPECT_TRUE(in) << relative;
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // A few glyph-edge pixels may differ between rasteriser versions.
    void ExpectGolden(const std::string& name, const Platform::Image& image) { GoldenImage::Expect(name, image, 40); }

    // The mean of the three channels over a rectangle of pixels.
    double MeanLevel(const Platform::Image& image, const UI::FloatRect& r)
    {
        // Edges are truncated to whole pixels, with right and bottom exclusive: left 10.6 and
        // right 12.2 cover columns 10 and 11. The far edges are clipped to the image, but left and
        // top must not be negative, because they are converted to unsigned.
        double sum = 0.0;
        std::size_t count = 0;
        for (auto y = std::uint32_t(r.top); y < std::uint32_t(r.bottom) && y < image.height; ++y)
            for (auto x = std::uint32_t(r.left); x < std::uint32_t(r.right) && x < image.width; ++x)
            {
                // Only the low three bytes count and the top byte is ignored: 0x00FF8000 gives (0
                // + 128 + 255) / 3, about 127.7.
                const std::uint32_t p = image.At(x, y);
                sum += double((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF)) / 3.0;
                ++count;
            }
        // A rectangle that covers no pixel reads as black instead of dividing by zero.
        return count != 0 ? sum / double(count) : 0.0;
    }

    // Stands in for the click-sound player so that controls can be built and used without audio:
    // loading yields no sound and playing does nothing.
    class Silence : public UI::Controls::Standard::ClickSoundPlayer
    {
    public:
        std::shared_ptr<UI::Controls::Standard::ClickSound> Load(const std::wstring&) override { return nullptr; }
        void Play(const UI::Controls::Standard::ClickSound&) override {}
    };

    // Sets up process-wide state (click player, resource manager, renderer, image library, markup
    // and style tables) around one headless device. SetUp leaves root empty for the test to
    // create, and TearDown hands the shared state back for the tests that follow.
    class CharacterSelectionGlTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Done before the first assertion, because TearDown runs even when SetUp stops early
            // and puts previousSounds back.
            previousSounds = UI::Controls::Standard::SetClickSoundPlayer(&silence);
            ASSERT_TRUE(UITest::AddTestFonts());
            std::string error;
            auto context = Platform::CreateHeadlessGlContext(error);
            ASSERT_TRUE(context) << error;
            device = Platform::GlDevice::Create(std::move(context), {kScreenWidth, kScreenHeight, Platform::PixelFormat::X8R8G8B8, true}, error);
            ASSERT_TRUE(device) << error;
            auto files = Data::Testing::SampleDataFiles();
            // These entries are added to the sample files, or replace those under the same path.
            // The widening copies char by char, which is right only while the paths stay ASCII.
            for (const char* path : {"Metadata/UI/PreGameState/PreGameState.ui", "Metadata/UI/PreGameState/CharacterSelectionScreen.ui",
                                     "Metadata/UI/ImageDefinitions.txt", "Metadata/UI/named_colours.txt", "Art/2DArt/UIImages/Common.png",
                                     "Art/2DArt/UIImages/AccountPanel.png"})
                files[std::wstring(path, path + std::strlen(path))] = Content(path);
            pack = std::make_unique<Data::Testing::DataPack>(files);
            auto& manager = Resource::GetDeviceResourceManager();
            manager.OnDeviceCreated(*device);
            manager.OnDeviceReset(*device);
            UI::Renderer2D& renderer = UI::Renderer2D::Get();
            renderer.uiSettingsLoaded = true;
            renderer.referenceWidth = 2560;
            renderer.referenceHeight = 1600;
            renderer.uiScaleFactor = 1.0f;
            ASSERT_EQ(renderer.OnCreateDevice(*device), Platform::kOk);
            ASSERT_EQ(renderer.OnResetDevice(*device, device->GetBackBufferDescription()), Platform::kOk);
            // Definitions left by an earlier test are dropped first. The new ones are read through
            // File::CurrentPack, so this has to follow the building of the pack.
            UI::ImageLibrary::Get().Clear();
            File::InputFileStream definitions(L"Metadata/UI/ImageDefinitions.txt", File::CurrentPack);
            UI::ImageLibrary::Get().ReadDefinitions(definitions);
            UI::MarkupFormat::ClearTables();
        }
        void TearDown() override
        {
            // The controls go first, while the renderer, image library and pack they were built on
            // still exist.
            root.reset();
            UI::Renderer2D& renderer = UI::Renderer2D::Get();
            renderer.OnLostDevice();
            renderer.OnDestroyDevice();
            UI::ImageLibrary::Get().Clear();
            UI::MarkupFormat::ClearTables();
            UI::Controls::ClearStyleTables();
            auto& manager = Resource::GetDeviceResourceManager();
            // The state is checked because SetUp may have stopped before the device was announced.
            // It is read again after OnDeviceLost, so both steps can run in one pass.
            if (manager.GetDeviceState() == 2)
                manager.OnDeviceLost();
            if (manager.GetDeviceState() == 1)
                manager.OnDeviceDestroyed();
            Resource::Manager::NextGeneration();
            Resource::Manager::CollectGarbage(0);
            pack.reset();
            // The installed player is a member of this fixture, so the global pointer must be
            // restored before the fixture is destroyed or it would dangle.
            UI::Controls::Standard::SetClickSoundPlayer(previousSounds);
        }

        // Returns the picture through a parameter because the ASSERT macros need a void function.
        // They leave only this function, so the caller wraps the call in ASSERT_NO_FATAL_FAILURE.
        void RenderFrame(Platform::Image& image)
        {
            ASSERT_EQ(device->Clear(Platform::kClearTarget, 0xFF000000, 1.0f, 0), Platform::kOk);
            ASSERT_EQ(device->BeginScene(), Platform::kOk);
            root->Render();
            ASSERT_EQ(device->EndScene(), Platform::kOk);
            ASSERT_EQ(device->ReadBackBuffer(image), Platform::kOk);
        }

        Silence silence;
        UI::Controls::Standard::ClickSoundPlayer* previousSounds = nullptr;
        // Declared before pack and root so that it is destroyed after them; TearDown doesn't reset
        // it.
        std::unique_ptr<Platform::GlDevice> device;
        std::unique_ptr<Data::Testing::DataPack> pack;
        std::unique_ptr<UI::Controls::UIRoot> root;
    };
}

TEST_F(CharacterSelectionGlTest, TheSampleAccountsCharactersMatchTheGoldenImage)
{
    root = std::make_unique<UI::Controls::UIRoot>();
    {
        // The screen's styles, as the pre-game state and the screen's layout give them.
        UI::Controls::Container styles;
        styles.LoadLayout(L"Metadata/UI/PreGameState/PreGameState.ui");
        styles.LoadLayout(L"Metadata/UI/PreGameState/CharacterSelectionScreen.ui");
    }
    auto* panel = new AccountPanel();
    root->GetRootControl().children.Append(panel);
    panel->SetVisible(true);
    Network::LeagueRecord standard, hardcore;
    standard.name = L"Standard";
    hardcore.name = L"Hardcore";
    hardcore.flags[0] = 1;
    // Leagues are given before the characters, which refer to them by name.
    panel->SetLeagues({standard, hardcore});
    const auto character = [](const wchar_t* name, const wchar_t* league, std::uint32_t level, std::uint8_t classId) {
        Network::CharacterRecord c;
        c.name = name;
        c.league = league;
        c.level = level;
        c.classIndex = classId;
        return c;
    };
    // The final 1 is the zero-based selected row, Ironkeel, which the brightness checks below
    // expect to be the bright one.
    panel->SetCharacters({character(L"Wavecutter", L"Standard", 12, 0), character(L"Ironkeel", L"Hardcore", 7, 1),
                          character(L"Saltwhisper", L"Standard", 3, 3)},
                         1);
    // Several updates let lazy layouts settle before anything is drawn or measured.
    for (int frame = 0; frame < 3; ++frame)
        root->Update(16);
    Platform::Image image;
    ASSERT_NO_FATAL_FAILURE(RenderFrame(image));

    // Spot checks that hold whatever the golden image says: the selected row's banner is drawn at
    // full brightness, the others dimmed; the Play button is lit and carries its caption.
    const auto* list = panel->GetCharacterList();
    // The brightest pixel of each row's name: the same colour, at 1.0 and at 0.88.
    const auto brightestName = [&](std::size_t row) {
        const UI::FloatRect r = list->GetRow(row)->bar->GetNameLabel()->GetScreenRect();
        double best = 0.0;
        for (auto y = std::uint32_t(r.top); y < std::uint32_t(r.bottom) && y < image.height; ++y)
            for (auto x = std::uint32_t(r.left); x < std::uint32_t(r.right) && x < image.width; ++x)
                best = std::max(best, MeanLevel(image, UI::FloatRect{float(x), float(y), float(x + 1), float(y + 1)}));
        return best;
    };
    // Fatal, since the ratios below would mean little if the dimmed name were missing.
    ASSERT_GT(brightestName(0), 50.0) << "the dimmed name is drawn";
    // Full against dimmed is 1.0 / 0.88, about 1.14, so 1.08 leaves room for glyph edges: a name
    // at 200 dims to 176, and 200 clears 176 * 1.08 = 190.08.
    EXPECT_GT(brightestName(1), brightestName(0) * 1.08) << "the selected row is brighter";
    EXPECT_GT(brightestName(1), brightestName(2) * 1.08);
    auto* play = panel->GetPlayButton();
    ASSERT_TRUE(play->IsEnabled());
    const UI::FloatRect button = play->GetScreenRect();
    // A strip 24 pixels wide about the button's centre, trimmed by 4 at top and bottom to keep the
    // border out: edges at 400 and 600 give columns 488 to 511. The loop below doesn't clip, so
    // the button must lie within the image.
    const UI::FloatRect caption{(button.left + button.right) / 2 - 12, button.top + 4, (button.left + button.right) / 2 + 12, button.bottom - 4};
    std::uint32_t brightest = 0;
    for (auto y = std::uint32_t(caption.top); y < std::uint32_t(caption.bottom); ++y)
        for (auto x = std::uint32_t(caption.left); x < std::uint32_t(caption.right); ++x)
            brightest = std::max(brightest, image.At(x, y) & 0xFFu);
    EXPECT_GT(brightest, 0xA0u) << "the caption's light letters";
    ExpectGolden("CharacterSelection", image);
}

// The login screen as the player first sees it, drawn on the GL backend headless through EGL on the
// software rasteriser: the pre-game state's UI root with the sample layouts, art and style values,
// the news from the HTTP peer, at a fixed resolution and clock. Compared with its golden image
// (a differing image is written beside it as LoginScreen-Actual.png), with spot checks that hold
// whatever the golden image says.

#include "recording_state_stack.h"
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "data/sample_data.h"
#include "file/input_file_stream.h"
#include "font_fixture.h"
#include "gl_golden.h"
#include "http_server.h"
#include "platform/device/gl/gl_context.h"
#include "platform/device/gl/gl_device.h"
#include "renderer/device_resource_manager.h"
#include "resource/manager.h"
#include "state_stack/state_stack.h"
#include "states/front_end/login_screen_parts.h"
#include "states/front_end/login_state.h"
#include "states/front_end/pre_game_host.h"
#include "ui/controls/standard/click_sounds.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/style_variables.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "ui/renderer_2d.h"
#include "utility/utc_time.h"

namespace
{
    namespace fs = std::filesystem;

    // The device is created at this size and the stored picture is compared at it, so a change
    // here needs a new golden image.
    constexpr std::uint32_t kGoldenWidth = 1024, kGoldenHeight = 640;

    // Reads a content file whole. A missing file fails the test with its name but does not stop
    // it; the result is then empty.
    std::vector<std::uint8_t> SampleBytes(const std::string& relative)
    {
        std::ifstream in(std::string(KESTRUNE_CONTENT_DIR) + "/" + relative, std::ios::binary);
        EXPECT_TRUE(in) << relative;
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The test needs a push to enter the state for real, because pushing the host is what lays out
    // the login screen.
    struct GoldenStack : Fixtures::RecordingStateStack
    {
        GoldenStack() : RecordingStateStack(false) {}
    };

    // Fixed answers and setters that drop their values, so the picture depends on nobody's stored
    // settings. The empty gateway gives a screen on which none was chosen yet.
    struct GoldenSettings : States::LoginSettings
    {
        bool GetSaveLogin() const override { return true; }
        void SetUsername(const std::wstring&) override {}
        void SetGateway(const std::wstring&) override {}
        void RemoveHashedPasswordAndSave() override {}
        std::wstring GetUsername() const override { return L"sailor"; }
        std::wstring GetGateway() const override { return L""; }
        void SetSaveLogin(bool) override {}
        ChangedEvent* SettingChanged() override { return &changed; }
        // Handed out by address, so it has to live as long as the settings. Nothing in this
        // fixture raises it.
        ChangedEvent changed;
    };

    // Stands in for the player of click sounds, so the controls can be built without loading or
    // playing a sound.
    struct QuietClicks : UI::Controls::Standard::ClickSoundPlayer
    {
        std::shared_ptr<UI::Controls::Standard::ClickSound> Load(const std::wstring&) override { return nullptr; }
        void Play(const UI::Controls::Standard::ClickSound&) override {}
    };

    // SetUp prepares fonts, device, data pack, device resources, renderer and image definitions,
    // in that order, and TearDown takes them down again. The renderer, the image library and the
    // resource manager are shared by the whole process, so whatever is left in them would reach
    // the next test.
    class LoginScreenGlTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The old player is kept and put back at the end; otherwise the process would be left
            // pointing at a member of a destroyed fixture.
            previousClicks_ = UI::Controls::Standard::SetClickSoundPlayer(&clicks_);
            ASSERT_TRUE(UITest::AddTestFonts());
            std::string pattern = (fs::temp_directory_path() / "login_golden_XXXXXX").string();
            ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
            documents_ = pattern;
            ::setenv("XDG_DOCUMENTS_DIR", documents_.c_str(), 1);

            std::string error;
            auto context = Platform::CreateHeadlessGlContext(error);
            ASSERT_TRUE(context) << error;
            // The device takes over ownership of the context, so the local pointer is empty from
            // here on.
            device_ = Platform::GlDevice::Create(std::move(context), {kGoldenWidth, kGoldenHeight, Platform::PixelFormat::X8R8G8B8, true}, error);
            ASSERT_TRUE(device_) << error;

            // The real layouts, colours, definitions and art are put over the sample set: a path
            // already in it is replaced, a new one is added.
            auto files = Data::Testing::SampleDataFiles();
            for (const char* path : {"Metadata/UI/PreGameState/PreGameState.ui", "Metadata/UI/PreGameState/LoginScreen.ui",
                                     "Metadata/UI/named_colours.txt", "Metadata/UI/ImageDefinitions.txt", "Art/2DArt/UIImages/Common.png"})
                files[std::wstring(path, path + std::strlen(path))] = SampleBytes(path);
            // Has to stand before the image definitions are read, since that stream takes them
            // from the current pack.
            pack_ = std::make_unique<Data::Testing::DataPack>(files);

            auto& manager = Resource::GetDeviceResourceManager();
            manager.OnDeviceCreated(*device_);
            manager.OnDeviceReset(*device_);
            UI::Renderer2D& renderer = UI::Renderer2D::Get();
            // The values are set by hand and marked as loaded, so the scale does not depend on a
            // settings file. 1024 / 2560 and 640 / 1600 are both 0.4, so the target keeps the
            // proportions of the reference size.
            renderer.uiSettingsLoaded = true;
            renderer.referenceWidth = 2560;
            renderer.referenceHeight = 1600;
            renderer.uiScaleFactor = 1.0f;
            ASSERT_EQ(renderer.OnCreateDevice(*device_), Platform::kOk);
            ASSERT_EQ(renderer.OnResetDevice(*device_, device_->GetBackBufferDescription()), Platform::kOk);
            // Drops definitions an earlier test may have left in the shared library before these
            // are read.
            UI::ImageLibrary::Get().Clear();
            File::InputFileStream definitions(L"Metadata/UI/ImageDefinitions.txt", File::CurrentPack);
            UI::ImageLibrary::Get().ReadDefinitions(definitions);
        }

        void TearDown() override
        {
            // The states go first, while the device, the renderer and the data their controls use
            // still exist. The registry holds them as well, so they are let go only after it is
            // cleared and both pointers are reset.
            stack_.PopStates(stack_.GetStateCount());
            stack_.registry.clear();
            login_.reset();
            host_.reset();
            UI::Renderer2D& renderer = UI::Renderer2D::Get();
            renderer.OnLostDevice();
            renderer.OnDestroyDevice();
            UI::ImageLibrary::Get().Clear();
            UI::Controls::ClearStyleTables();
            auto& manager = Resource::GetDeviceResourceManager();
            // TearDown also runs after a SetUp that failed part way, so the manager is asked how
            // far it got. The check for 2 stands before the one for 1, the reverse of the created
            // and reset calls in SetUp.
            if (manager.GetDeviceState() == 2)
                manager.OnDeviceLost();
            if (manager.GetDeviceState() == 1)
                manager.OnDeviceDestroyed();
            // Runs after the states and libraries have given up their resources and before the
            // pack goes.
            Resource::Manager::NextGeneration();
            Resource::Manager::CollectGarbage(0);
            pack_.reset();
            ::unsetenv("XDG_DOCUMENTS_DIR");
            std::error_code ignored;
            fs::remove_all(documents_, ignored);
            UI::Controls::Standard::SetClickSoundPlayer(previousClicks_);
        }

        // The front end entered as the application enters it, the news fetched from the peer.
        void EnterLoginScreen()
        {
            http_.Route("/public/motd.txt", Peers::HttpServer::Response(200, "Fair winds: the harbour opens at dawn."));
            const std::wstring url = http_.Url("/public/motd.txt");
            host_ = std::make_shared<States::PreGameHost>(stack_, nullptr);
            States::LoginState::Services services;
            // The tick count stands still, so no second news request falls due while the screen is
            // being prepared.
            services.tickCount = [] { return 1000u; };
            // A fixed day after the open beta began: no countdown, as a player sees it today.
            services.now = [] { return Utility::MakeUtcTime(0, 400); };
            services.openBrowser = [](const std::wstring&) {};
            services.closeWindow = [] {};
            services.sendStatus = [](const std::string&) {};
            login_ = std::make_shared<States::LoginState>(stack_, settings_, services);
            login_->SetWebHost(url.substr(7, url.size() - 7 - std::wstring(L"/public/motd.txt").size()));
            // Installed before the push, because the parts are put in place when the login state
            // is entered.
            States::InstallLoginScreenParts(*login_, [] { return Utility::MakeUtcTime(0, 400); });
            stack_.Register(host_);
            stack_.Register(login_);
            // Only the host is pushed; it brings up the login state itself, which is why both are
            // registered by now.
            stack_.PushState(host_);
            // The news arrives from another thread of work at a time nobody can fix, so frames run
            // until the text is there. The limit keeps a lost answer from hanging the test, and
            // the check after the loop tells the two endings apart.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (NewsText() != L"Fair winds: the harbour opens at dawn." && std::chrono::steady_clock::now() < deadline)
            {
                Frame();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ASSERT_EQ(NewsText(), L"Fair winds: the harbour opens at dawn.");
            for (int i = 0; i < 3; ++i)
                Frame();
        }

        void Frame()
        {
            // A copy, because a state may push or pop others during its move, which would
            // invalidate iterators into the stack itself.
            const auto states = stack_.stack;
            for (auto it = states.rbegin(); it != states.rend(); ++it)
                (*it)->FrameMove(0, 16);
        }

        // Gives empty text while the label or its text source does not exist, so it can be asked
        // at any time once the state is made.
        std::wstring NewsText() const
        {
            auto* source = login_->NewsText() != nullptr ? login_->NewsText()->GetTextSource() : nullptr;
            return source != nullptr ? source->GetText() : L"";
        }

        // Draws from the bottom of the stack up, the reverse of Frame, so that upper states paint
        // over lower ones. The checks inside return from this function only, so the caller has to
        // test for a fatal failure.
        void Draw(Platform::Image& image)
        {
            ASSERT_EQ(device_->Clear(Platform::kClearTarget | Platform::kClearZBuffer, 0xFF000000, 1.0f, 0), Platform::kOk);
            ASSERT_EQ(device_->BeginScene(), Platform::kOk);
            for (const auto& state : stack_.stack)
                state->FrameRender(*device_, 0.0, 0.016);
            ASSERT_EQ(device_->EndScene(), Platform::kOk);
            ASSERT_EQ(device_->ReadBackBuffer(image), Platform::kOk);
        }

        // The pixel at the centre of a control, and its screen rectangle's pixel at (fx, fy) of it.
        static std::uint32_t At(const Platform::Image& image, const UI::Controls::Element& control, float fx = 0.5f, float fy = 0.5f)
        {
            const UI::FloatRect r = control.GetScreenRect();
            // For a control from 100 to 300 across, fx 0.45 reads column 190. Alpha is forced to
            // full so that comparisons look at colour alone.
            return image.At(std::uint32_t(r.left + (r.right - r.left) * fx), std::uint32_t(r.top + (r.bottom - r.top) * fy)) | 0xFF000000u;
        }

        QuietClicks clicks_;
        UI::Controls::Standard::ClickSoundPlayer* previousClicks_ = nullptr;
        fs::path documents_;
        std::unique_ptr<Platform::GlDevice> device_;
        std::unique_ptr<Data::Testing::DataPack> pack_;
        Peers::HttpServer http_;
        GoldenStack stack_;
        GoldenSettings settings_;
        std::shared_ptr<States::PreGameHost> host_;
        std::shared_ptr<States::LoginState> login_;
    };
}

TEST_F(LoginScreenGlTest, TheLoginScreenMatchesItsGoldenImage)
{
    // A failed check inside the helper leaves only the helper. This wrapper ends the test too,
    // before the controls are dereferenced below.
    ASSERT_NO_FATAL_FAILURE(EnterLoginScreen());
    Platform::Image image;
    ASSERT_NO_FATAL_FAILURE(Draw(image));
    ASSERT_EQ(image.width, kGoldenWidth);

    // Inside LoginFrame, away from its controls: the frame's own colour over the black screen, not
    // the screen itself.
    const UI::Controls::Element& frame = *login_->LoginFrame();
    const std::uint32_t inside = At(image, frame, 0.45f, 0.97f);
    EXPECT_FALSE(GlGolden::Near(inside, 0xFF000000u, 4)) << "LoginFrame is drawn";
    EXPECT_TRUE(GlGolden::Near(At(image, frame, 0.45f, 0.97f), At(image, frame, 0.05f, 0.97f), 2)) << "LoginFrame's ground is even";
    // Outside every control the screen stays as cleared.
    EXPECT_TRUE(GlGolden::Near(image.At(2, kGoldenHeight - 3) | 0xFF000000u, 0xFF000000u, 2));
    // The login button differs from the frame around it, and its caption from its face.
    const UI::Controls::Element& button = *login_->LoginButton();
    EXPECT_FALSE(GlGolden::Near(At(image, button, 0.05f, 0.5f), inside, 4)) << "the login button is drawn";
    // The build label's text: some pixel of its box is bright text on the dark screen.
    const UI::Controls::Element& build = *login_->BuildLabel();
    const UI::FloatRect r = build.GetScreenRect();
    // Holds the highest green value in the box; shifting the pixel by 8 brings the green byte down
    // to the lowest place.
    std::uint32_t brightest = 0;
    // Bounded by the image as well as by the label, whose rectangle may reach past the edge.
    for (std::uint32_t y = std::uint32_t(r.top); y < std::uint32_t(r.bottom) && y < image.height; ++y)
        for (std::uint32_t x = std::uint32_t(r.left); x < std::uint32_t(r.right) && x < image.width; ++x)
            brightest = std::max(brightest, (image.At(x, y) >> 8) & 0xFFu);
    EXPECT_GT(brightest, 0x80u) << "the build label's text is drawn";
    // The logo's layout centres it across the screen, in whatever units its scale gives.
    const UI::Controls::Element* logo = host_->GetArea(0)->children.FindByPath(L"KSRLogo");
    ASSERT_NE(logo, nullptr);
    const UI::FloatRect l = logo->GetScreenRect();
    // The middle of the logo has to lie within one pixel of column 512.
    EXPECT_NEAR((l.left + l.right) * 0.5f, kGoldenWidth * 0.5f, 1.0f) << "the logo is centred";

    // Compared last, so that a broken screen is first described by the checks above, which name
    // the part that is wrong.
    GoldenImage::Expect("LoginScreen", image);
}

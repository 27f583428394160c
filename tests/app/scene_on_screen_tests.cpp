// The client's frame on the headless window with its GL device (EGL, software rasteriser), wired as
// the program main wires it: the window backend the environment chooses, the seven callbacks, the
// render system with the scene frame, and the state stack as the one device listener. A state of
// the test draws a UI bar and, when asked, gives the render system's scene a content and a camera
// through GetRenderSystem()->GetScene(), as a game state will. What the frame shows is read from
// the client's own screenshots.

#include "app/device_listener.h"
#include "app/screenshots.h"
#include "app/state.h"
#include "app/state_manager.h"
#include "app/window_callbacks.h"
#include "../renderer/gl_scene_shapes.h"
#include "platform/window/sdl/window_backend.h"
#include "renderer/camera.h"
#include "renderer/render_system.h"
#include "renderer/scene.h"
#include "renderer/scene_frame.h"
#include "renderer/shader_library.h"
#include "renderer/shader_program.h"
#include "renderer/standard_chains.h"
#include "ui/renderer_2d.h"
#include "utility/string_conversion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace Renderer;

namespace
{
    constexpr std::uint32_t kWidth = 320, kHeight = 240;
    constexpr std::uint32_t kClear = 0xFF000000u;
    constexpr std::uint32_t kBarColour = 0xFF20C020u;  // as given to the UI, which converts it
    constexpr std::uint32_t kBoxTexel = 0xFFC04020u;
    // The UI bar across the top of the screen, in pixels.
    constexpr float kBarHeight = 30.0f;

    bool Near(std::uint32_t actual, std::uint32_t expected, int tolerance = 2)
    {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((actual >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > tolerance)
                return false;
        return true;
    }

    // An unculled axis-aligned box with one texel's colour, filed where it stands.
    std::unique_ptr<GlSceneShapes::Shape> MakeBox(Platform::GraphicsDevice& device, const Vector3& lo, const Vector3& hi, std::uint32_t texel)
    {
        const auto [vertices, indices] = GlSceneShapes::Box(lo, hi);
        auto box = std::make_unique<GlSceneShapes::Shape>(device, vertices, indices, texel);
        box->gridEntry.bounds = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
        return box;
    }

    // A state with a UI bar over whatever the scene shows; it hands the scene its content and camera
    // as a game state does once its area is loaded.
    class SceneState final : public States::State
    {
    public:
        SceneState() : State(L"SceneTestState", false, false, false) {}
        void FrameRender(Platform::GraphicsDevice&, double, double) override
        {
            UI::SpriteBatch& batch = UI::Renderer2D::Get().batch;
            if (batch.Begin() < 0)
                return;
            const UI::PolygonPoint bar[4] = {{0, 0, kBarColour}, {float(kWidth), 0, kBarColour}, {0, kBarHeight, kBarColour}, {float(kWidth), kBarHeight, kBarColour}};
            batch.DrawPolygon(bar, 4, kBarColour);
            batch.End();
        }
        void ShowScene(SceneContent& content, CameraBase& camera)
        {
            Scene& scene = Client::GetRenderSystem()->GetScene();
            scene.SetContent(&content);
            scene.SetCamera(&camera);
        }
        void HideScene()
        {
            Scene& scene = Client::GetRenderSystem()->GetScene();
            scene.SetCamera(nullptr);
            scene.SetContent(nullptr);
        }
    };

    class ClientFrame : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            std::string pattern = (fs::temp_directory_path() / "kestrune-scene-XXXXXX").string();
            m_root = ::mkdtemp(pattern.data());
            ::setenv("XDG_DOCUMENTS_DIR", m_root.c_str(), 1);
            ::setenv("KESTRUNE_WINDOW", "headless", 1);
            // The fragment files are read from the run folder, as beside the client.
            fs::copy(fs::path(KESTRUNE_CONTENT_DIR) / "Shaders", fs::path(m_root) / "Shaders", fs::copy_options::recursive);
            m_previousFolder = fs::current_path();
            fs::current_path(m_root);
            UI::Renderer2D::Get().uiSettingsLoaded = true;
            UI::Renderer2D::Get().referenceWidth = kWidth;
            UI::Renderer2D::Get().referenceHeight = kHeight;
        }
        void TearDown() override
        {
            // As main ends: the states, then the device, then the render system.
            if (state)
                state->HideScene();
            States::StateManager::GetInstance()->ExitAllAndClear();
            content.drawCalls.clear();
            boxes.clear();
            if (window)
                window->Cleanup3DEnvironment();
            Client::SetFramework(nullptr);
            window.reset();
            Client::SetRenderSystem(nullptr);
            renderSystem.reset();
            fs::current_path(m_previousFolder);
            std::error_code ignored;
            fs::remove_all(m_root, ignored);
        }

        // The newest screenshot the client wrote.
        Platform::Image Shot()
        {
            const fs::path path = Utility::ToNarrowString(Client::GetNextScreenshotPath());
            Client::TakeScreenshot();
            Platform::Image image;
            EXPECT_TRUE(Platform::LoadPng(path.string(), image)) << path;
            return image;
        }

        std::unique_ptr<RenderSystem> renderSystem;
        std::unique_ptr<Platform::Window> window;
        std::shared_ptr<SceneState> state;
        GlSceneShapes::Content content;
        std::vector<std::unique_ptr<GlSceneShapes::Shape>> boxes;
        Camera camera{{0, 0, 0}};
        std::string m_root;
        fs::path m_previousFolder;
    };
}

TEST_F(ClientFrame, TheScenesBoxesShowUnderTheUIOnceAStateGivesItContentAndACamera)
{
    // As main: the render system with the scene frame, then the window the environment asks for.
    renderSystem = std::make_unique<RenderSystem>(std::make_unique<SceneFrame>());
    Client::SetRenderSystem(renderSystem.get());
    Renderer::DisplaySettings settings;
    // Without reflections the programs have no lighting fragments: a box's pixel is its texel.
    settings.reflections = 0;
    settings.shadowType = 0;
    settings.postProcessing = false;
    renderSystem->ApplyDisplaySettings(settings);
    window = Platform::CreateWindowBackend();
    window->SetCallbacks(Client::GetFrameCallbacks());
    Client::SetFramework(window.get());
    const auto stack = States::StateManager::GetInstance();
    Client::AddDeviceListener(stack.get());
    ASSERT_TRUE(window->Create(L"Kestrune", kWidth, kHeight));
    ASSERT_EQ(window->CreateDevice({kWidth, kHeight, Platform::PixelFormat::X8R8G8B8, true}), Platform::kOk);
    renderSystem->GetShaderLibrary().LoadFragmentFiles();
    state = std::make_shared<SceneState>();
    stack->RegisterState(state);
    stack->ChangeState(state);

    // Without a camera: the cleared buffer, and the bar in the UI's one colour.
    window->Render3DEnvironment();
    Platform::Image image = Shot();
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.height, kHeight);
    const std::uint32_t bar = image.At(0, 0);
    ASSERT_FALSE(Near(bar, kClear, 16));
    const auto barAndClearOnly = [bar](const Platform::Image& shot) {
        std::size_t other = 0;
        for (std::uint32_t y = 0; y < shot.height; ++y)
            for (std::uint32_t x = 0; x < shot.width; ++x)
                other += !Near(shot.At(x, y), float(y) < kBarHeight ? bar : kClear);
        return other;
    };
    EXPECT_EQ(barAndClearOnly(image), 0u);
    ASSERT_EQ(renderSystem->FrameDrawCount(), 0u);

    // A box in the open and one wholly behind the bar.
    boxes.push_back(MakeBox(*window->GetDevice(), Vector3{-60, -20, 0}, Vector3{-20, 20, 40}, kBoxTexel));
    boxes.push_back(MakeBox(*window->GetDevice(), Vector3{20, -205, 0}, Vector3{60, -175, 40}, kBoxTexel));
    for (const auto& box : boxes)
        content.drawCalls.push_back(box.get());
    camera.SetViewport(kHeight, kWidth);
    camera.Update({0, 0, 0}, {0, -300, 400}, 0.0f);
    state->ShowScene(content, camera);
    // The programs compile in the background: frames until both boxes are drawn.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    do
    {
        window->Render3DEnvironment();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (renderSystem->FrameDrawCount() < 2 && std::chrono::steady_clock::now() < until);
    ASSERT_EQ(renderSystem->FrameDrawCount(), 2u);
    image = Shot();
    const auto at = [&](const Vector3& p) {
        const Vector3 q = camera.WorldToScreen(p);
        return image.At(std::uint32_t(q[0]), std::uint32_t(q[1]));
    };
    const Vector3 hidden = camera.WorldToScreen({40, -190, 20});
    ASSERT_GE(hidden[1], 0.0f);
    ASSERT_LT(hidden[1], kBarHeight) << "the second box lies behind the bar";
    EXPECT_TRUE(Near(at({-40, 0, 40}), kBoxTexel)) << std::hex << at({-40, 0, 40});
    EXPECT_TRUE(Near(at({40, -190, 20}), bar)) << "the UI is drawn over the scene";
    EXPECT_TRUE(Near(at({0, -100, 0}), kClear)) << "beside the boxes the clear colour stays";
    EXPECT_GT(barAndClearOnly(image), 100u);
}

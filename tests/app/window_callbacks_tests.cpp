/*
 * Drives the client's window and device callbacks through a headless window and checks what they
 * pass on, and in which order. The fixture installs the callbacks on the window, registers one
 * recording listener and hands the client a render system whose parts write each step to a log. A
 * test then posts messages, drags the frame, creates, loses or cleans up the device, or applies a
 * display record, and compares the recorded events. The listener lives for the whole run, so its
 * record is emptied before each test, and tests take the device creation events away before they
 * look at later ones.
 */
#include "settings/client_settings.h"
#include "app/device_listener.h"
#include "app/window_callbacks.h"
#include "platform/text/digit_substitution.h"
#include "platform/window/headless_window.h"
#include "renderer/device_resource_manager.h"
#include "renderer/render_system.h"
#include "renderer/texture_resource.h"

#include "ui/renderer_2d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Platform;

namespace
{
    // Records what reaches the one listener the client registers, as the state stack would see it.
    struct RecordingListener : Client::DeviceListener
    {
        // Device and frame events since the last Take(), in order of arrival. RecordingParts::Note
        // reads the size of this list, so taking the events also sets that count back to 0.
        std::vector<std::string> events;
        std::vector<std::uint32_t> messages;
        // The answer given to HandleWindowMessage. True claims the message, which keeps the window
        // open on a close and stops default handling. SetUp does not reset it, so a test that sets
        // it must put it back.
        bool handleMessages = false;
        bool sawSceneOpen = false;

        void FrameMove(std::uint64_t, std::uint32_t) override { events.push_back("move"); }
        void FrameRender(GraphicsDevice& device, double, double) override
        {
            events.push_back("render");
            // Drawing happens inside the scene: a second BeginScene must be refused.
            sawSceneOpen = device.BeginScene() == kInvalidCall;
        }
        HResult OnDeviceCreated(GraphicsDevice&, const SurfaceDescription& s) override
        {
            events.push_back("created " + Size(s));
            return kOk;
        }
        HResult OnDeviceReset(GraphicsDevice&, const SurfaceDescription& s) override
        {
            events.push_back("reset " + Size(s));
            return kOk;
        }
        void OnDeviceLost() override { events.push_back("lost"); }
        void OnDeviceDestroyed() override { events.push_back("destroyed"); }
        bool HandleWindowMessage(WindowHandle, std::uint32_t message, WParam, LParam) override
        {
            // Recorded before the answer is given, so a message the listener claims is in the list
            // as well.
            messages.push_back(message);
            return handleMessages;
        }
        static std::string Size(const SurfaceDescription& s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }
        // Swaps the events out and leaves the list empty, so each comparison covers just what
        // happened since the one before.
        std::vector<std::string> Take()
        {
            std::vector<std::string> taken;
            taken.swap(events);
            return taken;
        }
    };

    // The first call registers the recorder, inside the initialiser of the static; later calls
    // return the same object and do not add it a second time.
    RecordingListener& Listener()
    {
        // Listeners stay registered for the whole run, so the one recorder lives as long.
        static RecordingListener* listener = [] {
            auto* created = new RecordingListener;
            Client::AddDeviceListener(created);
            return created;
        }();
        return *listener;
    }

    // The render system's steps as they run, each with the device-resource manager's state then and
    // the number of listener events seen so far, so that the order across the three shows.
    struct RecordingParts : Renderer::RenderParts
    {
        // Refers to the fixture's m_renderSteps, so the log has to outlive the render system that
        // owns this object.
        std::vector<std::string>& log;
        explicit RecordingParts(std::vector<std::string>& log) : log(log) {}
        void Note(const std::string& step)
        {
            // "reset resources:2 listenerEvents:1" reads: when the render system was reset, the
            // resource manager had already reached state 2, and the listener had seen one event,
            // "created", but not yet its own reset.
            log.push_back(step + " resources:" + std::to_string(Resource::GetDeviceResourceManager().GetDeviceState()) +
                          " listenerEvents:" + std::to_string(Listener().events.size()));
        }
        HResult CreateDrawContext(GraphicsDevice&) override { Note("created"); return kOk; }
        HResult ResetScene(GraphicsDevice&, bool) override { Note("reset"); return kOk; }
        void PostProcessingLost() override { Note("lost"); }
        // The labels name the device step, not the method: "destroyed" is logged when pending
        // compiles are cancelled, and "frame" when finished shaders are delivered.
        void CancelPendingCompiles() override { Note("destroyed"); }
        void DeliverFinishedShaders() override { Note("frame"); }
        void RebuildShaderPrograms() override { Note("rebuild shaders"); }
    };

    // Exit codes handed to the replaced process terminator. The replacement returns, so a test can
    // go on after a close that would otherwise end the process.
    std::vector<int> g_terminations;

    // A headless client window with the client's callbacks, the settings in a fresh documents folder.
    class WindowCallbacks : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-callbacks-XXXXXX").string();
            // mkdtemp fills in the six X characters in place, which is why the pattern is a
            // writable string and not a literal.
            m_documents = ::mkdtemp(pattern.data());
            ::setenv("XDG_DOCUMENTS_DIR", m_documents.c_str(), 1);
            // Drops what earlier tests left in the shared recorder. In the first test this call
            // also registers it, before there is a window.
            Listener().Take();
            Listener().messages.clear();
            g_terminations.clear();
            // The lambda captures nothing, so the codes go to a vector at namespace level instead
            // of a member of the fixture.
            Client::SetProcessTerminator([](int code) { g_terminations.push_back(code); });
            // Callbacks, framework and render system are set before Create, so that nothing the
            // window sends while it is being created misses them.
            m_window.SetCallbacks(Client::GetFrameCallbacks());
            Client::SetFramework(&m_window);
            Client::SetRenderSystem(&m_renderSystem);
            // The UI renderer refuses a device until the UI settings are read, as at start-up.
            UI::Renderer2D::Get().uiSettingsLoaded = true;
            UI::Renderer2D::Get().referenceWidth = 1024;
            UI::Renderer2D::Get().referenceHeight = 768;
            m_window.Create(L"Kestrune", 800, 600);
        }
        void TearDown() override
        {
            // Runs while the render system and framework are still set, because the clean-up calls
            // back into both with the lost and destroyed steps.
            m_window.Cleanup3DEnvironment();
            Client::SetFramework(nullptr);
            Client::SetRenderSystem(nullptr);
            Client::SetProcessTerminator(nullptr);
            std::error_code ignored;
            // With the error_code overload a folder that cannot be removed does not throw out of
            // TearDown.
            std::filesystem::remove_all(m_documents, ignored);
        }
        // Sends a message the way the system would, through the queue and the pump. The ASSERT
        // returns from this helper alone; the calling test carries on with a failure recorded.
        void Deliver(std::uint32_t message, WParam wParam, LParam lParam = 0)
        {
            m_window.PostMessage(message, wParam, lParam);
            ASSERT_TRUE(m_window.PumpMessages());
        }

        std::string m_documents;
        // Declared before m_renderSystem, whose parts hold a reference to it. Members are
        // destroyed in reverse order, so the log goes after its writer.
        std::vector<std::string> m_renderSteps;
        Renderer::RenderSystem m_renderSystem{std::make_unique<RecordingParts>(m_renderSteps)};
        // Has to come before m_window, which is constructed with it.
        InputQueue m_queue;
        HeadlessWindow m_window{{}, m_queue};
    };
}

TEST(ClientSize, KeepsAtLeast800By600AndNeverTallerThanFourToThree)
{
    struct Case
    {
        std::uint32_t width, height, expectedWidth, expectedHeight;
    };
    // The width is raised to 800 first, then the height is raised to 600 and limited to three
    // quarters of the width. 640x1200 becomes 800 wide, and 800 * 3 / 4 = 600 is then the limit.
    // 801x601 shows the rounding: 801 * 3 / 4 = 600.75, which is cut to 600.
    const Case cases[] = {
        {700, 500, 800, 600},   {1000, 900, 1000, 750}, {1600, 600, 1600, 600}, {800, 600, 800, 600},
        {1024, 768, 1024, 768}, {0, 0, 800, 600},       {2000, 3000, 2000, 1500}, {801, 601, 801, 600},
        {640, 1200, 800, 600},
    };
    for (const Case& c : cases)
    {
        std::uint32_t width = c.width, height = c.height;
        // The height is the first argument and the width the second. Both are changed in place, so
        // the loop works on copies and keeps the case for the failure text.
        Client::ConstrainClientSize(height, width);
        EXPECT_EQ(width, c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(height, c.expectedHeight) << c.width << "x" << c.height;
    }
}

TEST_F(WindowCallbacks, DraggingTheFrameKeepsTheClientSizeRule)
{
    m_window.DragClientSize(700, 500);
    EXPECT_EQ(m_window.GetClientSize(), (Extent{800, 600}));
    m_window.DragClientSize(1000, 900);
    EXPECT_EQ(m_window.GetClientSize(), (Extent{1000, 750}));
    m_window.DragClientSize(1600, 600);
    EXPECT_EQ(m_window.GetClientSize(), (Extent{1600, 600}));

    // A proposal smaller than the frame itself still ends at the least client size.
    m_window.SetWindowPos(0, 0, 4, 4, kPosNoMove);
    EXPECT_EQ(m_window.GetClientSize(), (Extent{800, 600}));

    // While a display record is being applied, sizes pass as they are.
    Client::ApplyingDisplaySettings = true;
    m_window.DragClientSize(700, 500);
    // Shared client state: cleared before the check, since later resizes would otherwise skip the
    // size rule.
    Client::ApplyingDisplaySettings = false;
    EXPECT_EQ(m_window.GetClientSize(), (Extent{700, 500}));
}

TEST_F(WindowCallbacks, DeviceEventsReachTheListenersInOrderAndFramesClearToBlack)
{
    ASSERT_EQ(m_window.CreateDevice({800, 600, PixelFormat::X8R8G8B8, true}), kOk);
    EXPECT_EQ(Listener().Take(), (std::vector<std::string>{"created 800x600", "reset 800x600"}));

    // Paints the target white beforehand, so the black read back below can come only from the
    // clear done by the frame itself.
    m_window.GetNullDevice()->Clear(kClearTarget, 0xFFFFFFFF, 1.0f, 0);
    m_window.Render3DEnvironment();
    EXPECT_EQ(Listener().Take(), (std::vector<std::string>{"move", "render"}));
    EXPECT_TRUE(Listener().sawSceneOpen) << "the listeners draw between BeginScene and EndScene";
    EXPECT_FALSE(m_window.GetNullDevice()->InScene());
    Image image;
    ASSERT_EQ(m_window.GetDevice()->ReadBackBuffer(image), kOk);
    EXPECT_EQ(image.At(0, 0), 0x00000000u) << "colour 0 on the A8R8G8B8 back buffer device selection chose";
    EXPECT_EQ(m_window.GetNullDevice()->DepthAt(0, 0), 1.0f);

    m_window.GetNullDevice()->Lose();
    // The loss takes two frames to show fully. A frame still moves and renders, then the listeners
    // hear of the loss, and the device is reset before the next move. No second "created" appears,
    // because the device object is kept.
    m_window.Render3DEnvironment();
    m_window.Render3DEnvironment();
    EXPECT_EQ(Listener().Take(), (std::vector<std::string>{"move", "render", "lost", "reset 800x600", "move", "render"}));

    m_window.Cleanup3DEnvironment();
    EXPECT_EQ(Listener().Take(), (std::vector<std::string>{"lost", "destroyed"}));
}

TEST_F(WindowCallbacks, AltEnterTogglesFullScreenOutsideTheListenersAndTheSettingsFollow)
{
    ASSERT_EQ(m_window.CreateDevice({800, 600, PixelFormat::X8R8G8B8, true}), kOk);
    Listener().Take();
    ASSERT_FALSE(Client::Settings::Get().GetFullScreen());

    // Bit 29 of lParam is the context code of a key message, set while Alt is held down. Together
    // with the Return key it makes Alt+Enter.
    Deliver(Message::kSysKeyDown, Key::kReturn, LParam(1) << 29);
    EXPECT_FALSE(m_window.IsWindowed());
    // Full screen takes the size of the headless screen, 1920x1080, by a reset of the existing
    // device.
    EXPECT_EQ(Listener().Take(), (std::vector<std::string>{"lost", "reset 1920x1080"}));
    EXPECT_TRUE(Listener().messages.empty()) << "the listeners do not see Alt+Enter";
    // Neither time nor rendering may stay paused after the switch, or the client would stand still
    // in its new mode.
    EXPECT_FALSE(m_window.IsTimePaused());
    EXPECT_FALSE(m_window.IsRenderingPaused());
    EXPECT_TRUE(Client::Settings::Get().GetFullScreen());
    EXPECT_TRUE(Client::GetAppliedDisplaySettings().fullScreen);

    Deliver(Message::kSysKeyDown, Key::kReturn, LParam(1) << 29);
    EXPECT_TRUE(m_window.IsWindowed());
    // The window returns to the 800x600 it had before full screen, not to the screen's size.
    EXPECT_EQ(Listener().Take(), (std::vector<std::string>{"lost", "reset 800x600"}));
    EXPECT_FALSE(Client::Settings::Get().GetFullScreen());
}

TEST_F(WindowCallbacks, ActivationMutesOnlyWhenAskedAndInTheBackground)
{
    struct Case
    {
        bool muteInBackground;
        std::uint32_t message;
        WParam wParam;
        // The expected factor: 0 is silence and 1 leaves the sound as it is.
        float factor;
    };
    // For kActivate the low 16 bits of wParam hold the activation state, and a non-zero high half
    // means minimised. So kWindowActive with bit 16 set mutes the sound although the state says
    // active. The rows share one window and run in order, and muted and audible rows alternate at
    // first, so a factor that never changed would fail.
    const Case cases[] = {
        {true, Message::kActivateApp, 0, 0.0f},
        {true, Message::kActivateApp, 1, 1.0f},
        {true, Message::kActivate, kWindowInactive, 0.0f},
        {true, Message::kActivate, kWindowActive, 1.0f},
        {true, Message::kActivate, kWindowActive | (WParam(1) << 16), 0.0f},  // minimised, still active
        {true, Message::kActivate, 2, 1.0f},                                   // activated by a click
        {false, Message::kActivateApp, 0, 1.0f},
        {false, Message::kActivate, kWindowActive | (WParam(1) << 16), 1.0f},
    };
    for (const Case& c : cases)
    {
        Client::Settings::Get().SetMuteInBackground(c.muteInBackground);
        Deliver(c.message, c.wParam);
        EXPECT_EQ(Client::GetSoundActivityFactor(), c.factor) << "message " << c.message << " wParam " << c.wParam;
    }
    // The listeners still see activation messages.
    EXPECT_EQ(Listener().messages.size(), std::size(cases));
}

TEST_F(WindowCallbacks, CloseEndsTheProcessWithCodeZeroAndAltAloneNeverReachesTheSystemMenu)
{
    // The states see a close first and may keep the window open (a timed logout); the quit
    // timer's own close (wParam 1) is never offered to them.
    Listener().handleMessages = true;
    Deliver(Message::kClose, 0);
    EXPECT_TRUE(g_terminations.empty()) << "a state kept the window open";
    EXPECT_EQ(Listener().messages, std::vector<std::uint32_t>{Message::kClose});
    Listener().messages.clear();
    Deliver(Message::kClose, 1);
    // One code, because the terminator was called once; the recording replacement returned and the
    // test went on.
    EXPECT_EQ(g_terminations, std::vector<int>{0});
    EXPECT_TRUE(Listener().messages.empty()) << "the quit timer's close goes straight through";
    Listener().handleMessages = false;
    g_terminations.clear();
    Deliver(Message::kClose, 0);
    EXPECT_EQ(g_terminations, std::vector<int>{0});
    EXPECT_EQ(Listener().messages, std::vector<std::uint32_t>{Message::kClose}) << "offered, not kept: the process ends";
    Listener().messages.clear();

    bool noFurther = false;
    // Called directly and not through Deliver, because the test needs to read the noFurther
    // output, which the queue would hide.
    Client::MsgProc(m_window.GetHandle(), Message::kSysKeyDown, Key::kMenu, 0, noFurther);
    EXPECT_TRUE(noFurther);
    Client::MsgProc(m_window.GetHandle(), Message::kSysKeyUp, Key::kMenu, 0, noFurther);
    EXPECT_TRUE(noFurther);
    // noFurther is still true from the call before, so this also shows that MsgProc writes false
    // and does not just leave the value alone.
    Client::MsgProc(m_window.GetHandle(), Message::kKeyDown, Key::kMenu, 0, noFurther);
    EXPECT_FALSE(noFurther);
    Listener().handleMessages = true;
    Client::MsgProc(m_window.GetHandle(), Message::kKeyDown, 'A', 0, noFurther);
    // Put back before the check, as the recorder is shared with the tests that follow.
    Listener().handleMessages = false;
    EXPECT_TRUE(noFurther) << "a message a listener handled gets no default handling";
}

// A change of the desktop's settings records the user's digits again, once the UI settings are
// loaded (before that, their load records them); the message still reaches the listeners.
TEST_F(WindowCallbacks, ASettingChangeRecordsTheUsersDigitsAgain)
{
    // Restores LC_ALL when the test's scope ends, on an early return too, so the locale set here
    // does not leak into other tests.
    struct Environment
    {
        // Copied into a string, since the pointer returned by getenv need not stay valid after the
        // setenv calls below.
        std::string saved = std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "";
        ~Environment() { saved.empty() ? ::unsetenv("LC_ALL") : ::setenv("LC_ALL", saved.c_str(), 1); }
    } environment;
    UI::Renderer2D& renderer = UI::Renderer2D::Get();
    const bool loaded = renderer.uiSettingsLoaded;
    ::setenv("LC_ALL", "en_GB.UTF-8", 1);
    renderer.uiSettingsLoaded = true;
    Deliver(Message::kSettingChange, 0);
    EXPECT_EQ(Platform::GetDigitSubstitution().locale, "en_GB.UTF-8");
    EXPECT_FALSE(Platform::GetDigitSubstitution().SubstitutesDigits());

    ::setenv("LC_ALL", "ar_EG.UTF-8", 1);
    renderer.uiSettingsLoaded = false;
    Deliver(Message::kSettingChange, 0);
    EXPECT_EQ(Platform::GetDigitSubstitution().locale, "en_GB.UTF-8") << "no UI settings yet: nothing is recorded";
    renderer.uiSettingsLoaded = true;
    Deliver(Message::kSettingChange, 0);
    EXPECT_EQ(Platform::GetDigitSubstitution().locale, "ar_EG.UTF-8");
    // "arab" is the standard identifier of the Arabic-Indic digits, and a system other than the
    // Latin one is what makes SubstitutesDigits() true here.
    EXPECT_EQ(Platform::GetDigitSubstitution().numberingSystem, "arab");
    EXPECT_TRUE(Platform::GetDigitSubstitution().SubstitutesDigits());
    // Three deliveries and three messages: the one sent while the UI settings were not loaded
    // reached the listeners too.
    EXPECT_EQ(std::count(Listener().messages.begin(), Listener().messages.end(), Message::kSettingChange), 3);
    renderer.uiSettingsLoaded = loaded;
}

TEST_F(WindowCallbacks, BorderlessRecordGrowsTheWindowToTheScreenWithoutMovingIt)
{
    ASSERT_EQ(m_window.CreateDevice({800, 600, PixelFormat::X8R8G8B8, true}), kOk);
    // kPosNoSize makes the two zero sizes count for nothing; only the position changes. A position
    // other than 0,0 is needed to show below that the window is not moved.
    m_window.SetWindowPos(40, 30, 0, 0, kPosNoSize);
    Listener().Take();

    // Starting from the record in force leaves borderless as the only difference.
    Client::DisplaySettings record = Client::GetAppliedDisplaySettings();
    record.borderless = 1;
    Client::ApplyDisplaySettings(record);
    // A popup style has no frame, so the window's rectangle and its client area are the same size.
    EXPECT_EQ(m_window.GetStyle(), kStylePopup | kStyleVisible);
    const WindowRect rect = m_window.GetWindowRect();
    // The corner stays at 40,30 although the window now has the full screen size, so its right
    // edge lies at 40 + 1920 = 1960, beyond the screen.
    EXPECT_EQ(rect.x, 40);
    EXPECT_EQ(rect.y, 30);
    EXPECT_EQ(rect.width, 1920);
    EXPECT_EQ(rect.height, 1080);
    // The flag is up only while the record is applied. Left up, it would switch off the size rule
    // for later dragging.
    EXPECT_FALSE(Client::ApplyingDisplaySettings);
    // The caller sees what was really applied: the device follows the new client area.
    EXPECT_EQ(record.borderless, 1);
    EXPECT_EQ(m_window.GetBackBufferDescription().width, 1920u);

    // Applying the record in force again changes nothing.
    Listener().Take();
    Client::DisplaySettings same = Client::GetAppliedDisplaySettings();
    Client::ApplyDisplaySettings(same);
    // No "lost" and no "reset": an equal record must not cost a device reset.
    EXPECT_TRUE(Listener().Take().empty());

    record.borderless = 0;
    Client::ApplyDisplaySettings(record);
    EXPECT_EQ(m_window.GetStyle(), kStyleOverlappedWindow);
}

TEST_F(WindowCallbacks, DeviceStepsRunFromTheResourcesThroughTheRenderSystemToTheListenersAndBack)
{
    ASSERT_EQ(m_window.CreateDevice({800, 600, PixelFormat::X8R8G8B8, true}), kOk);
    // Created and reset: the resources first, the render system, then the listeners.
    EXPECT_EQ(m_renderSteps, (std::vector<std::string>{"created resources:1 listenerEvents:0", "reset resources:2 listenerEvents:1"}));
    // Taking the events here also sets the listener count to 0, which the counts in the frame
    // check below depend on.
    EXPECT_EQ(Listener().Take(), (std::vector<std::string>{"created 800x600", "reset 800x600"}));
    // The states seen in this test are 0 without a device, 1 when created but not reset, or lost,
    // and 2 when reset and ready.
    EXPECT_EQ(m_renderSystem.GetDeviceState(), 2);
    EXPECT_EQ(m_renderSystem.GetDevice(), m_window.GetDevice());
    m_renderSteps.clear();

    // The frame runs the render system inside the scene, before the listeners draw.
    m_window.Render3DEnvironment();
    // The one listener event counted here is "move"; "render" had not come yet when the render
    // system ran.
    EXPECT_EQ(m_renderSteps, (std::vector<std::string>{"frame resources:2 listenerEvents:1"}));
    EXPECT_EQ(Listener().Take(), (std::vector<std::string>{"move", "render"}));
    m_renderSteps.clear();

    // Lost and destroyed: the listeners first, then the render system, then the resources.
    m_window.Cleanup3DEnvironment();
    // The counts run the other way round from creation. At "lost" the listener already has its
    // event while the resources are still in state 2; at "destroyed" the listener has both events
    // and the resources have gone down to 1.
    EXPECT_EQ(m_renderSteps, (std::vector<std::string>{"lost resources:2 listenerEvents:1", "destroyed resources:1 listenerEvents:2"}));
    EXPECT_EQ(Listener().Take(), (std::vector<std::string>{"lost", "destroyed"}));
    EXPECT_EQ(m_renderSystem.GetDeviceState(), 0);
    EXPECT_EQ(Resource::GetDeviceResourceManager().GetDeviceState(), 0);
}

TEST_F(WindowCallbacks, DisplayRecordsReachTheRenderSystemWhichMovesTheDeviceOnlyWhenItMust)
{
    ASSERT_EQ(m_window.CreateDevice({800, 600, PixelFormat::X8R8G8B8, true}), kOk);
    Client::DisplaySettings record = Client::GetAppliedDisplaySettings();
    record.width = 1024;
    record.height = 768;
    record.textureFiltering = 2;
    Listener().Take();
    m_renderSteps.clear();

    // A new size resets the device to it; the renderer keeps the record under its own names.
    Client::ApplyDisplaySettings(record);
    EXPECT_EQ(Listener().Take(), (std::vector<std::string>{"lost", "reset 1024x768"}));
    EXPECT_EQ(m_window.GetBackBufferDescription().width, 1024u);
    EXPECT_EQ(m_renderSystem.GetSettings().width, 1024);
    EXPECT_EQ(m_renderSystem.GetSettings().height, 768);
    // The filtering value 2 becomes the anisotropy, limited to what the device reports, so the
    // expected value is worked out from the caps as well.
    EXPECT_EQ(m_renderSystem.GetSettings().maxAnisotropy, std::min<std::int32_t>(2, std::int32_t(m_window.GetDevice()->GetCaps().maxAnisotropy)));
    EXPECT_EQ(record.width, 1024);

    // A shader-only change rebuilds the programs and leaves the device alone.
    record.rendererMode = 0;
    m_renderSteps.clear();
    Client::ApplyDisplaySettings(record);
    EXPECT_TRUE(Listener().Take().empty());
    ASSERT_EQ(m_renderSteps.size(), 1u);
    // The first 15 characters are exactly "rebuild shaders"; the rest of the entry holds the
    // resource and listener counts, which do not matter here.
    EXPECT_EQ(m_renderSteps[0].substr(0, 15), "rebuild shaders");
    // The mode in the client's record arrives in the renderer's settings as reflections, one of
    // the fields that change name on the way.
    EXPECT_EQ(m_renderSystem.GetSettings().reflections, 0);
    EXPECT_EQ(Client::GetAppliedDisplaySettings().rendererMode, 0);

    // A quality-only change reaches texture loading and touches neither the device nor the shaders.
    record.textureQuality = 2;
    m_renderSteps.clear();
    Client::ApplyDisplaySettings(record);
    EXPECT_TRUE(Listener().Take().empty());
    EXPECT_TRUE(m_renderSteps.empty());
    EXPECT_EQ(Resource::GetTextureQuality(), 2);
    // Texture quality is kept outside the fixture, so it is put back to 0 for the tests that come
    // after.
    record.textureQuality = 0;
    Client::ApplyDisplaySettings(record);
    EXPECT_EQ(Resource::GetTextureQuality(), 0);
}

TEST_F(WindowCallbacks, DeviceSelectionAsksTheRenderSystemAndFrameMovesWriteItsTime)
{
    // Pixel shaders below version 2 are not acceptable; the back buffer becomes A8R8G8B8.
    Platform::DeviceCaps caps;
    // Only the shader version differs between the two calls, so it alone decides between refusal
    // and acceptance.
    caps.pixelShaderMajor = 1;
    EXPECT_FALSE(Client::IsDeviceAcceptable(caps, PixelFormat::X8R8G8B8, true));
    caps.pixelShaderMajor = 2;
    EXPECT_TRUE(Client::IsDeviceAcceptable(caps, PixelFormat::X8R8G8B8, true));
    ASSERT_EQ(m_window.CreateDevice({800, 600, PixelFormat::X8R8G8B8, true}), kOk);
    EXPECT_EQ(m_window.GetBackBufferDescription().format, PixelFormat::A8R8G8B8);
    EXPECT_EQ(m_renderSystem.GetCapabilities()->argbBackBuffer, true);

    // Every frame move writes the framework's seconds since the loop began, as a float.
    Client::OnFrameMove(12.5, 0.1f);
    EXPECT_EQ(m_renderSystem.GetTime(), 12.5f);
    m_window.Render3DEnvironment();
    EXPECT_EQ(m_renderSystem.GetTime(), 0.0f) << "the window's first frame is at time 0";
}

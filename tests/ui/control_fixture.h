/*
 * Gives a test a complete UI without a real screen or sound output. SetUp builds it from the
 * bottom up, from fonts and pack through device, renderer and images to the root, and TearDown
 * takes it down from the root. Input is posted to the headless window, whose callback passes it to
 * the root; output is read back from the draws the device recorded. The renderer, image library,
 * current pack, keyboard state and sound player are shared by the whole process, so a derived
 * fixture calls the base SetUp first and the base TearDown last.
 */
#pragma once
// A screen for control tests: the recording null device with the UI renderer on it at scale 1
// (800 x 600), the test fonts, and a pack of small solid textures named as UI images:
// "img32x16" (32 x 16), "img8" (8 x 8), "cap4x20" (4 x 20), "mid10x20" (10 x 20).

#include "../renderer/dds_writer.h"
#include "font_fixture.h"
#include "pack/pack_builder.h"
#include "platform/input/input_queue.h"
#include "platform/window/headless_window.h"
#include "recording_device.h"
#include "ui/controls/element.h"
#include "ui/controls/standard/click_sounds.h"
#include "ui/controls/style_variables.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "ui/renderer_2d.h"
#include "ui/text_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#include <memory>

namespace UITest
{
    // A key handed straight to a control's key handler; whether the control took it.
    inline bool KeyTo(UI::Controls::Element& control, std::uint32_t key, char16_t character = 0)
    {
        // Calls the handler directly, so neither the window's message path nor keyboard focus
        // takes part; use Key in the fixture to test those.
        UI::Controls::KeyEventArgs args;
        args.key = static_cast<std::int32_t>(key);
        args.character = character;
        control.OnKeyDown(args);
        return args.handled;
    }

    struct Box
    {
        // Starts inside out, so the first vertex replaces all four sides. A box that received no
        // vertex has a width and height of about -2e9, so a negative size means that nothing was
        // drawn.
        float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
        float Width() const { return right - left; }
        float Height() const { return bottom - top; }
    };

    // Counts what the buttons ask of the sound system.
    class CountingSounds : public UI::Controls::Standard::ClickSoundPlayer
    {
    public:
        struct Sound : UI::Controls::Standard::ClickSound
        {
            explicit Sound(std::wstring p) : path(std::move(p)) {}
            std::wstring path;
        };
        // Makes a new object on every call and caches nothing, so loads counts requests, including
        // repeated ones for the same path.
        std::shared_ptr<UI::Controls::Standard::ClickSound> Load(const std::wstring& path) override
        {
            ++loads;
            return std::make_shared<Sound>(path);
        }
        // The cast is unchecked: only sounds that came from this class's Load may be passed in,
        // because the base type does not give the path.
        void Play(const UI::Controls::Standard::ClickSound& sound) override { played.push_back(static_cast<const Sound&>(sound).path); }
        std::size_t Count(const std::wstring& path) const { return std::size_t(std::count(played.begin(), played.end(), path)); }

        int loads = 0;
        std::vector<std::wstring> played;
    };

    // Buttons made here count their sounds instead of playing them.
    class ControlTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The player is replaced before any control exists. The old one is remembered because
            // sounds is a member of the fixture: TearDown must put the old player back before that
            // member is destroyed.
            previousSounds = UI::Controls::Standard::SetClickSoundPlayer(&sounds);
            ASSERT_TRUE(AddTestFonts());
            pack = std::make_unique<Fixtures::TestPack>(std::vector<Fixtures::PackEntry>{
                {L"Art/a.dds", DdsWriter::Chain(32, 16, 1, 0xFF102030u)},
                {L"Art/b.dds", DdsWriter::Chain(8, 8, 1, 0xFF405060u)},
                {L"Art/cap.dds", DdsWriter::Chain(4, 20, 1, 0xFF708090u)},
                {L"Art/mid.dds", DdsWriter::Chain(10, 20, 1, 0xFFA0B0C0u)},
                {L"Metadata/UI/named_colours.txt", Fixtures::Utf16Text(L"")},
            });
            reader = pack->Open();
            File::CurrentPack = reader.get();
            auto& manager = Resource::GetDeviceResourceManager();
            // Created comes before reset, and both before the renderer's own pair and before the
            // font is loaded, as those need a device that is ready.
            manager.OnDeviceCreated(device);
            manager.OnDeviceReset(device);
            UI::Renderer2D& r = UI::Renderer2D::Get();
            r.uiSettingsLoaded = true;
            r.referenceWidth = 800;
            r.referenceHeight = 600;
            r.uiScaleFactor = 1.0f;
            ASSERT_EQ(r.OnCreateDevice(device), Platform::kOk);
            ASSERT_EQ(r.OnResetDevice(device, device.GetBackBufferDescription()), Platform::kOk);
            auto& library = UI::ImageLibrary::Get();
            library.AddDefinition(L"img32x16", {L"Art/a.dds", 0, 0, 32, 16});
            library.AddDefinition(L"img8", {L"Art/b.dds", 0, 0, 8, 8});
            library.AddDefinition(L"cap4x20", {L"Art/cap.dds", 0, 0, 4, 20});
            library.AddDefinition(L"mid10x20", {L"Art/mid.dds", 0, 0, 10, 20});
            font = UI::FontDescriptor(L"DejaVu Sans", false, false, 1.0f, false, 16);
            font.Load();
            ASSERT_NE(UI::GetD3DXFont(font), nullptr);
            ui = std::make_unique<UI::Controls::UIRoot>();
            Platform::FrameCallbacks callbacks;
            // The callback looks up ui at the time of the message, so a test may replace the root.
            // Once TearDown has reset it, no further message may be pumped.
            callbacks.messageProc = [this](Platform::WindowHandle handle, std::uint32_t message, Platform::WParam w, Platform::LParam l,
                                           bool& noFurther) -> Platform::LParam {
                noFurther = ui->HandleWindowMessage(handle, message, w, l);
                return 0;
            };
            window.SetCallbacks(std::move(callbacks));
            Platform::GetKeyboardState().Set({});
        }
        void TearDown() override
        {
            Platform::GetKeyboardState().Set({});
            // The root goes first, while the renderer, device and pack its controls use still
            // exist; then the font, the renderer and the device resources follow. Unused resources
            // are collected before the current pack is cleared.
            ui.reset();
            font = UI::FontDescriptor();
            UI::Renderer2D& r = UI::Renderer2D::Get();
            r.OnLostDevice();
            r.OnDestroyDevice();
            UI::ImageLibrary::Get().Clear();
            UI::Controls::ClearStyleTables();
            auto& manager = Resource::GetDeviceResourceManager();
            manager.OnDeviceLost();
            manager.OnDeviceDestroyed();
            CollectUnusedResources();
            File::CurrentPack = nullptr;
            UI::Controls::Standard::SetClickSoundPlayer(previousSounds);
        }

        UI::Controls::Element& Top() { return ui->GetRootControl(); }

        // Window messages through the headless window, as the user would give them.
        static Platform::LParam Point(int x, int y) { return static_cast<Platform::LParam>((y & 0xFFFF) << 16 | (x & 0xFFFF)); }
        // Pumps at once, so the message has been handled when the call returns and a test can
        // check the result on the next line.
        void Post(std::uint32_t message, Platform::WParam w, Platform::LParam l)
        {
            window.PostMessage(message, w, l);
            window.PumpMessages();
        }
        // The position is packed with x in the low 16 bits and y in the high ones: (10, 20) is
        // sent as 0x0014000A.
        void MoveTo(int x, int y) { Post(Platform::Message::kMouseMove, 0, Point(x, y)); }
        void LeftDown(int x, int y) { Post(Platform::Message::kLeftButtonDown, 1, Point(x, y)); }
        void LeftUp(int x, int y) { Post(Platform::Message::kLeftButtonUp, 0, Point(x, y)); }
        void Click(int x, int y)
        {
            MoveTo(x, y);
            LeftDown(x, y);
            LeftUp(x, y);
        }
        void Key(std::uint32_t message, int key) { Post(message, Platform::WParam(key), 0); }
        // One UI frame of the given length on the root's clock.
        void RunFrame(std::uint32_t milliseconds) { ui->Update(milliseconds); }
        UI::SpriteBatch& Batch() { return UI::Renderer2D::Get().batch; }
        UI::DrawContext Context(UI::FloatPoint origin = {}) { return {origin, {1.0f, 1.0f}, &Batch()}; }

        // Draws that reach the device from here on.
        void BeginDraws()
        {
            // The scene must be open before the batch begins. The list is cleared last, so indices
            // into device.draws count from here.
            ASSERT_EQ(device.BeginScene(), Platform::kOk);
            ASSERT_EQ(Batch().Begin(), Platform::kOk);
            device.draws.clear();
        }
        void EndDraws()
        {
            // The batch ends while the scene is still open, so that sprites it still holds can be
            // drawn inside it.
            Batch().End();
            ASSERT_EQ(device.EndScene(), Platform::kOk);
        }
        // Every textured batch vertex drawn so far (fills are the draws' fills), as one bounding box.
        Box Bounds(std::size_t from = 0)
        {
            // Sprites wait in the batch until it is flushed; without this the latest ones would be
            // missing from the recorded draws.
            Batch().Flush();
            Box box;
            for (std::size_t d = from; d < device.draws.size(); ++d)
                for (const UI::SpriteVertex& v : device.draws[d].vertices)
                {
                    if (v.untextured != 0.0f)
                        continue;
                    box.left = std::min(box.left, v.x);
                    box.top = std::min(box.top, v.y);
                    box.right = std::max(box.right, v.x);
                    box.bottom = std::max(box.bottom, v.y);
                }
            return box;
        }
        // Unlike Bounds, this keeps the untextured vertices of fills, in the order of the draws.
        std::vector<UI::SpriteVertex> Vertices()
        {
            Batch().Flush();
            std::vector<UI::SpriteVertex> all;
            for (const auto& draw : device.draws)
                all.insert(all.end(), draw.vertices.begin(), draw.vertices.end());
            return all;
        }

        CountingSounds sounds;
        UI::Controls::Standard::ClickSoundPlayer* previousSounds = nullptr;
        // Declared before the window, which is constructed with it; members are built in this
        // order and destroyed in reverse.
        Platform::InputQueue queue;
        Platform::HeadlessWindow window{{}, queue};
        RecordingDevice device;
        std::unique_ptr<Fixtures::TestPack> pack;
        std::unique_ptr<File::PackFile> reader;
        UI::FontDescriptor font;
        std::unique_ptr<UI::Controls::UIRoot> ui;
    };
}

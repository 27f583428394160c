#pragma once
// The UI tests' screens on the GL backend (headless, software rasteriser): a fixture's UI renderer
// and device resources moved from its recording device to a GL device for the test.

#include "../platform/gl_test_support.h"
#include "../ui/recording_device.h"
#include "hud_test_support.h"
#include "in_game_ui_fixture.h"
#include "resource/manager.h"
#include "ui/drawing.h"
#include "ui/image_library.h"
#include "ui/renderer_2d.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace HudTest
{
    inline constexpr std::uint32_t kGlWidth = 960, kGlHeight = 340;
    inline constexpr std::uint32_t kGlBackground = 0xFF101418u;

    // A fixture with the UI renderer and the resources moved from the recording device to a
    // headless GL device, and back again before the fixture tears down.
    template <typename Fixture, std::uint32_t Width = kGlWidth, std::uint32_t Height = kGlHeight>
    struct GlScreen : Fixture
    {
        static constexpr std::uint32_t kWidth = Width, kHeight = Height;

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
            gl = Platform::GlDevice::Create(std::move(context), {Width, Height, Platform::PixelFormat::X8R8G8B8, true}, error);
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
            ClientStates();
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
            r.referenceWidth = Width;
            r.referenceHeight = Height;
            r.ComputeScale();
        }
        // The UI root's whole walk (controls and their children).
        Platform::Image RenderRoot(std::uint32_t background = kGlBackground, std::uint32_t milliseconds = 16)
        {
            this->ui->Update(milliseconds);
            EXPECT_EQ(gl->Clear(Platform::kClearTarget, background, 1.0f, 0), Platform::kOk);
            EXPECT_EQ(gl->BeginScene(), Platform::kOk);
            ClientStates();
            this->ui->Render();
            EXPECT_EQ(gl->EndScene(), Platform::kOk);
            Platform::Image image;
            EXPECT_EQ(gl->ReadBackBuffer(image), Platform::kOk);
            return image;
        }
        // The UI is drawn as the in-game frame leaves the device: sRGB writes on, so that what the
        // screen shows here is what the client shows.
        void ClientStates() { EXPECT_EQ(gl->SetRenderState(Platform::kRsSrgbWriteEnable, 1), Platform::kOk); }
        static UI::DrawContext At(float x, float y) { return {{x, y}, {1.0f, 1.0f}, &UI::Renderer2D::Get().batch}; }

        std::unique_ptr<Platform::GlDevice> gl;
    };

    // The in-game UI root a fixture makes (its `ui_`) on the GL screen at 1280 x 800, half the
    // reference size, with the sample window art; the root lets go of its session before the screen
    // goes. Render moves the fixture's tick clock on with the frame.
    template <typename Fixture>
    struct InGameRootGlScreen : GlScreen<Fixture, 1280, 800>
    {
        static constexpr std::uint32_t kBackground = 0xFF202830u;

        InGameRootGlScreen()
        {
            if (this->gl)
                LoadSampleImageDefinitions();
        }
        ~InGameRootGlScreen() override
        {
            if (this->ui_)
                this->ui_->SetSession(nullptr, nullptr, nullptr);
            this->ui_.reset();
            UI::Renderer2D::Get().imageDefinitionFiles.clear();
        }

        Platform::Image Render(std::uint32_t milliseconds = 16)
        {
            this->ticks += milliseconds;
            return this->RenderRoot(kBackground, milliseconds);
        }
    };

    // The in-game UI root over the sample layout (InGameUiTesting::WithSampleGame) on the GL screen
    // at 1280 x 800, half the reference size.
    template <typename Fixture>
    struct SampleGameGlScreen : InGameUiTesting::WithSampleGame<GlScreen<Fixture, 1280, 800>>
    {
        static constexpr std::uint32_t kBackground = 0xFF202830u;

        Platform::Image Render(std::uint32_t milliseconds = 16) { return this->RenderRoot(kBackground, milliseconds); }
    };
}

#pragma once
// A window without a screen: messages come only from what is posted to it (tests, the testing
// master), the device is the null device with real back-buffer pixels, and the frame clock moves by
// a fixed step per frame so that runs repeat exactly.

#include "platform/device/null_device.h"
#include "platform/window/window.h"

#include <functional>
#include <memory>

namespace Platform
{
    struct HeadlessOptions
    {
        Extent screen{1920, 1080};
        double frameSeconds = 1.0 / 60.0;
        // Makes the device; the null device when unset.
        std::function<std::unique_ptr<GraphicsDevice>(const PresentParameters&)> deviceFactory;
    };

    class HeadlessWindow final : public Window
    {
    public:
        explicit HeadlessWindow(HeadlessOptions options = {}, InputQueue& queue = GetInputQueue());

        bool Create(const std::wstring& title, std::uint32_t clientWidth, std::uint32_t clientHeight) override;

        std::uint32_t GetStyle() const override { return m_style; }
        void SetStyle(std::uint32_t style) override { m_style = style; }
        WindowRect GetWindowRect() const override { return m_rect; }
        void SetWindowPos(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t flags) override;
        Extent GetClientSize() const override;
        Extent GetScreenSize() const override { return m_options.screen; }
        Extent GetFrameSize(std::uint32_t style) const override;
        // One display with the fixed modes; none for a screen of no size.
        std::vector<std::vector<Extent>> EnumerateDisplays() const override
        {
            if (m_options.screen.width == 0 || m_options.screen.height == 0)
                return {};
            return Window::EnumerateDisplays();
        }

        // Resizes the client area as a user dragging the frame would: the proposal of the outer
        // size passes through WM_WINDOWPOSCHANGING first.
        void DragClientSize(std::uint32_t width, std::uint32_t height);
        // Null when the device is not the null device.
        NullDevice* GetNullDevice() { return dynamic_cast<NullDevice*>(GetDevice()); }
        const std::wstring& GetTitle() const { return m_title; }
        void SetTitle(const std::wstring& title) override { m_title = title; }
        void FlashUntilFocused() override { ++m_flashes; }
        std::uint32_t GetFlashCount() const { return m_flashes; }

    protected:
        std::unique_ptr<GraphicsDevice> NewDevice(const PresentParameters& parameters) override;
        void ApplyPresentation(const PresentParameters& parameters) override;
        void PollEvents() override {}
        double Now() override { return m_now; }
        void AfterLoopPass() override;

    private:
        HeadlessOptions m_options;
        std::wstring m_title;
        std::uint32_t m_style = kStyleOverlappedWindow;
        WindowRect m_rect;
        WindowRect m_windowedRect;
        bool m_fullScreen = false;
        double m_now = 0.0;
        std::uint32_t m_flashes = 0;
    };
}

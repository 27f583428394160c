#pragma once
// The desktop window: SDL2 for the window, its input (turned into the client's key and mouse
// messages) and a renderer that clears and presents the back buffer.

#include "platform/window/window.h"

#include <cstdint>
#include <memory>

struct SDL_Cursor;
struct SDL_Window;
union SDL_Event;

namespace Platform
{
    class Clipboard;

    // The pace of a window drawn by a software rasteriser: at most this many frames a second, and
    // no more processor time than this share of one core for the whole process, which leaves a
    // still window some room under one core for the frames' unevenness.
    inline constexpr double kSoftwareFrameRate = 30.0;
    inline constexpr double kSoftwareProcessorShare = 0.8;

    class SdlWindow final : public Window
    {
    public:
        explicit SdlWindow(InputQueue& queue = GetInputQueue());
        ~SdlWindow() override;

        bool Create(const std::wstring& title, std::uint32_t clientWidth, std::uint32_t clientHeight) override;
        void SetTitle(const std::wstring& title) override;
        void FlashUntilFocused() override;

        std::uint32_t GetStyle() const override { return m_style; }
        void SetStyle(std::uint32_t style) override;
        WindowRect GetWindowRect() const override;
        void SetWindowPos(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t flags) override;
        Extent GetClientSize() const override;
        Extent GetScreenSize() const override;
        std::vector<Extent> GetFullScreenResolutions() const override;
        std::vector<std::vector<Extent>> EnumerateDisplays() const override;
        std::wstring GetAdapterDescription() const override;
        Extent GetFrameSize(std::uint32_t style) const override;
        void BringToForeground() override;
        bool SetIcon(const Image& image) override;
        bool SetCursorImage(const Image& image, std::int32_t hotX, std::int32_t hotY) override;

    protected:
        std::unique_ptr<GraphicsDevice> NewDevice(const PresentParameters& parameters) override;
        void ApplyPresentation(const PresentParameters& parameters) override;
        void PollEvents() override;
        double Now() override;
        void AfterLoopPass() override;

    private:
        void Translate(const SDL_Event& event);
        void OnUserResize(std::int32_t clientWidth, std::int32_t clientHeight);
        WParam MouseButtons() const;
        // The processor seconds the whole process has taken, all its threads together.
        static double ProcessorSeconds();

        SDL_Window* m_window = nullptr;
        // The pointer set over the window, freed with it.
        SDL_Cursor* m_cursor = nullptr;
        // Installed as the process's clipboard while the window exists.
        std::unique_ptr<Clipboard> m_clipboard;
        std::uint32_t m_style = kStyleOverlappedWindow;
        bool m_videoStarted = false;
        bool m_applyingSize = false;
        FramePacer m_pacer;
        // A window drawn by the processor keeps the whole process within most of one core.
        ProcessorShare m_processorShare{kSoftwareProcessorShare};
        bool m_softwareRasterizer = false;
    };

    // Virtual-key code of an SDL key code (0 when it has none).
    std::uint32_t VirtualKeyFromSdl(std::int32_t sdlKey);
    // Shows a message box through SDL; falls back to standard error where no display is available.
    void ShowSdlMessageBox(const std::string& title, const std::string& text);
}

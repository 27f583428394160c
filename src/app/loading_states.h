#pragma once
// The three full-screen states shown while the client is busy: "LoadingState" while main preloads
// at start-up, "WaitingState" while a server reply is awaited, and "AreaLoadingState" while a new
// area is built, with the area's name, its loading picture and a tip from Metadata/tips.txt. Each
// loads its layout into its own UI root when entered and clears the root when left.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/loading_screen_root.h"
#include "app/state.h"
#include "state_stack/state_stack.h"

namespace Data
{
    struct WorldAreas_Row;
}

namespace States
{
    // What the three states share: the root and its update, draw, reset and message steps.
    class ScreenState : public State
    {
    public:
        ScreenState(std::wstring name, bool stopUpdateBelow, bool stopRenderBelow, bool modal, std::wstring layout);

        void FrameMove(std::uint64_t frameTime, std::uint32_t elapsedMilliseconds) override;
        void FrameRender(Platform::GraphicsDevice& device, double time, double elapsed) override;
        Platform::HResult OnDeviceReset(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& surface) override;
        bool HandleWindowMessage(Platform::WindowHandle window, std::uint32_t message, Platform::WParam wParam,
                                 Platform::LParam lParam) override;

        ScreenRoot& Root() { return *root_; }
        const std::wstring& Layout() const { return layout_; }

    protected:
        std::unique_ptr<ScreenRoot> root_;
        std::wstring layout_;
    };

    class LoadingState : public ScreenState
    {
    public:
        LoadingState();
        void FrameRender(Platform::GraphicsDevice& device, double time, double elapsed) override;
        void Enter() override;
        void Exit() override;
    };

    class WaitingState : public ScreenState
    {
    public:
        WaitingState();
        void Enter() override;
        void Exit() override;
        ScreenControl* Notice() const { return notice_; }

    private:
        ScreenControl* background_ = nullptr;
        ScreenControl* notice_ = nullptr;
    };

    class AreaLoadingState : public ScreenState, public AreaView
    {
    public:
        // The tick count that seeds the tips' shuffles; tests give their own.
        using TickSource = std::function<std::uint32_t()>;

        AreaLoadingState();
        void Enter() override;
        void Exit() override;
        // The area about to be built: its name and loading picture.
        void SetArea(const Data::WorldAreas_Row& area);
        // The game's entry into an area: SetArea with its row (nothing for a null one).
        void ShowArea(const Data::RowReference& area) override;

        void SetTickSource(TickSource ticks) { ticks_ = std::move(ticks); }
        const std::vector<std::wstring>& Tips() const { return tips_; }
        int CurrentTipIndex() const { return tipIndex_; }
        const std::wstring& AreaName() const { return areaName_; }
        const std::shared_ptr<const ScreenImage>& AreaImage() const { return areaImage_; }

    private:
        void LoadTips();
        void Shuffle();
        std::wstring NextTip();
        void ShowAreaImage();

        bool tipsLoaded_ = false;
        int tipIndex_ = 0;
        std::vector<std::wstring> tips_;
        ScreenControl* areaImageControl_ = nullptr;
        ScreenControl* areaNameControl_ = nullptr;
        ScreenControl* tipControl_ = nullptr;
        std::wstring areaName_;
        std::shared_ptr<const ScreenImage> areaImage_;
        TickSource ticks_;
    };

    // Reads the tips of a tips file's text: one per line, a carriage return before the line feed
    // dropped, empty lines skipped; lines are read into a buffer of 256 units, so a line longer than
    // 255 characters ends the reading.
    std::vector<std::wstring> ReadTips(std::wistream& stream);
}

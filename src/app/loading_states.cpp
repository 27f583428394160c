/*
 * Runs the full-screen busy states, each drawing through a UI root of its own. Entering loads the
 * layout and looks up the controls to fill; each frame, message and device reset is then handed to
 * the root, and leaving resets it. Control pointers found in the root are only good until that
 * reset, so the exits null them. An area may be set before or during the area screen's showing:
 * its name and picture are kept in members, and whichever of entry and setting comes second puts
 * them on the controls.
 */
#include "app/loading_states.h"

#include "data/monster_world_tables.h"
#include "file/file_exceptions.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "resource/exception.h"
#include "utility/clock.h"

#include <utility>

namespace States
{
    // The root is made here, so a root factory must be set before the state is constructed to have
    // an effect on it.
    ScreenState::ScreenState(std::wstring name, bool stopUpdateBelow, bool stopRenderBelow, bool modal, std::wstring layout)
        : State(std::move(name), stopUpdateBelow, stopRenderBelow, modal), root_(MakeScreenRoot()), layout_(std::move(layout))
    {
    }

    void ScreenState::FrameMove(std::uint64_t, std::uint32_t elapsedMilliseconds)
    {
        const float elapsed = float(elapsedMilliseconds) * 0.001f;
        // The total grows before the update, so the root sees a time that includes this frame: 16
        // ms adds 0.016 s.
        root_->accumulatedTime += elapsed;
        root_->Update(root_->accumulatedTime, elapsed);
    }

    void ScreenState::FrameRender(Platform::GraphicsDevice&, double, double) { root_->Render(); }

    Platform::HResult ScreenState::OnDeviceReset(Platform::GraphicsDevice&, const Platform::SurfaceDescription& surface)
    {
        const int result = root_->OnDeviceReset(surface);
        // Only a negative result is passed on as a failure; zero and positive ones become kOk.
        return result < 0 ? Platform::HResult(result) : Platform::kOk;
    }

    bool ScreenState::HandleWindowMessage(Platform::WindowHandle window, std::uint32_t message, Platform::WParam wParam,
                                          Platform::LParam lParam)
    {
        return root_->HandleWindowMessage(window, message, wParam, lParam);
    }

    LoadingState::LoadingState()
        : ScreenState(L"LoadingState", false, true, false, L"Metadata/UI/LoadingState/LoadingScreen.ui")
    {
    }

    void LoadingState::FrameRender(Platform::GraphicsDevice& device, double time, double elapsed)
    {
        device.SetRenderState(Platform::kRsSrgbWriteEnable, 1);
        ScreenState::FrameRender(device, time, elapsed);
    }

    void LoadingState::Enter() { root_->LoadLayoutOnce(layout_); }

    void LoadingState::Exit() { root_->Reset(); }

    WaitingState::WaitingState()
        : ScreenState(L"WaitingState", false, false, true, L"Metadata/UI/LoadingState/WaitingState.ui")
    {
    }

    void WaitingState::Enter()
    {
        // On a failed load both pointers stay null, as construction or the last exit left them.
        if (!root_->LoadLayoutOnce(layout_))
            return;
        background_ = root_->Find(L"waitingStateBackgroundFrame");
        notice_ = background_ ? root_->Find(L"waitingStateBackgroundFrame.noticeFrame.notice") : nullptr;
        // A layout without the notice shows nothing of its own rather than failing.
        if (notice_ != nullptr)
            notice_->SetText(L"Contacting Server...");
    }

    void WaitingState::Exit()
    {
        root_->Reset();
        background_ = nullptr;
        notice_ = nullptr;
    }

    std::vector<std::wstring> ReadTips(std::wistream& stream)
    {
        // A line holds at most 255 characters and a longer one ends the reading; the carriage
        // return of a CRLF file is the line's end, not one of its characters.
        constexpr std::size_t kLongestTip = 255;
        std::vector<std::wstring> tips;
        std::wstring line;
        while (std::getline(stream, line))
        {
            if (!line.empty() && line.back() == L'\r')
                line.pop_back();
            // Measured after the carriage return is dropped: 255 characters plus the return still
            // pass, while 256 end the reading and keep the tips gathered so far.
            if (line.size() > kLongestTip)
                break;
            if (!line.empty())
                tips.push_back(line);
        }
        return tips;
    }

    AreaLoadingState::AreaLoadingState()
        : ScreenState(L"AreaLoadingState", false, true, true, L"Metadata/UI/LoadingState/AreaLoadingScreen.ui"),
          ticks_(&Utility::GetTickCount)
    {
    }

    void AreaLoadingState::Shuffle()
    {
        // The C library's generator seeded with the tick count stands here as a generator of our
        // own with the same arithmetic: the process-wide generator must not be stepped, since its
        // draws are shared with the server.
        std::uint32_t state = ticks_();
        // Yields bits 16 to 30 of the new state, 0 to 32767. A seed of 1 gives 16838, then 5758.
        const auto next = [&state] {
            state = state * 0x41C64E6Du + 0x3039u;
            return (state >> 16) & 0x7FFFu;
        };
        // Slot i swaps with one of slots 0 to i, so none or one tip draws nothing. With seed 1, A
        // B C becomes B A C (16838 % 2 = 0), then B C A (5758 % 3 = 1).
        for (std::size_t i = 1; i < tips_.size(); ++i)
            std::swap(tips_[i], tips_[next() % (i + 1)]);
    }

    void AreaLoadingState::LoadTips()
    {
        // Set before the file is opened, so a failed open throws once and later entries go on with
        // no tips.
        tipsLoaded_ = true;
        std::unique_ptr<File::InputFileStream> file;
        try
        {
            file = std::make_unique<File::InputFileStream>(L"Metadata/tips.txt", File::CurrentPack);
        }
        catch (const File::FileNotFound&)
        {
            throw Resource::Exception(L"Metadata/tips.txt") << L"Couldn't open file";
        }
        tips_ = ReadTips(*file);
        Shuffle();
    }

    std::wstring AreaLoadingState::NextTip()
    {
        if (tips_.empty())
            return {};
        // The index moves before the tip is read: from 0 with three tips it gives 1, 2, then a
        // reshuffle and 0.
        if (std::size_t(tipIndex_) + 1 < tips_.size())
            ++tipIndex_;
        else
        {
            Shuffle();
            tipIndex_ = 0;
        }
        return tips_[std::size_t(tipIndex_)];
    }

    void AreaLoadingState::ShowAreaImage()
    {
        // Compares pointers, which works because FindTextureImage returns the same object while it
        // is held and the library's image is unchanged.
        if (areaImageControl_ == nullptr || areaImageControl_->Image() == areaImage_)
            return;
        areaImageControl_->SetImage(areaImage_);
        // An image whose texture did not load has width and height 0, so the control keeps its
        // current size instead.
        if (areaImage_ && areaImage_->textureLoaded)
            areaImageControl_->SizeToImage();
        else
            areaImageControl_->ReapplySize();
    }

    void AreaLoadingState::Enter()
    {
        if (!tipsLoaded_)
            LoadTips();
        if (!root_->LoadLayoutOnce(layout_))
            return;
        areaImageControl_ = root_->Find(L"loading_screen_area_image");
        areaNameControl_ = root_->Find(L"loading_screen_area_name");
        tipControl_ = root_->Find(L"loading_screen_tip_label");
        if (areaNameControl_ != nullptr)
            areaNameControl_->SetText(areaName_);
        ShowAreaImage();
        const std::wstring tip = NextTip();
        if (tipControl_ != nullptr)
            tipControl_->SetText(tip);
    }

    void AreaLoadingState::Exit()
    {
        // The picture is let go but the name stays, so entering again without a new area shows the
        // old name and no picture.
        areaImage_.reset();
        root_->Reset();
        areaImageControl_ = nullptr;
        areaNameControl_ = nullptr;
        tipControl_ = nullptr;
    }

    void AreaLoadingState::SetArea(const Data::WorldAreas_Row& area)
    {
        areaName_ = std::wstring(area.Name());
        areaImage_ = FindTextureImage(std::wstring(area.LoadingScreenImage()));
        if (areaNameControl_ != nullptr)
            areaNameControl_->SetText(areaName_);
        ShowAreaImage();
    }
}

namespace States
{
    void AreaLoadingState::ShowArea(const Data::RowReference& area)
    {
        // A reference that yields no row leaves the previous name and picture in place.
        if (const auto* row = area.Get<Data::WorldAreas_Row>())
            SetArea(*row);
    }
}

#pragma once
// The window that renames and recolours a customisable stash tab: a name box, a palette of 27
// colours with a preview, a tick and a close button, opened under the tab. While it is open the
// tab follows every edit; the tick (or Enter) sends the new name and colour, while the close
// button or a press beside the window puts the stored ones back. The window is a transparent frame
// over the whole screen, so that such a press reaches it.

#include <array>
#include <cstdint>
#include <string>

#include "ui/controls/standard/frame.h"
#include "utility/event.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::Standard
{
    class ColourSwatchGrid;
    class ImageButton;
    class TextBox;
}

namespace UI::Controls::Layout
{
    class LayoutFrame;
}

namespace UI::Controls::InGame
{
    class StashTabCustomiseWindow : public Standard::Frame
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<StashTabCustomiseWindow>(); }
        static constexpr std::size_t kPaletteSize = 27;
        // The first entry stands for the theme's default tab colour ("$defaultTabColour").
        static constexpr std::array<std::uint32_t, kPaletteSize> kPalette = {
            0x00000000u, 0xFF590000u, 0xFF730055u, 0xFF2C0059u, 0xFF000080u, 0xFF004D00u, 0xFF638000u, 0xFFFFAA00u, 0xFF323232u,
            0xFFBF5E00u, 0xFFBF0000u, 0xFFCC009Au, 0xFF5A00B3u, 0xFF0000FFu, 0xFF00BF00u, 0xFFBFF500u, 0xFFFFD500u, 0xFF888888u,
            0xFFFFBF80u, 0xFFFF8080u, 0xFFFF80DFu, 0xFFC080FFu, 0xFF80B3FFu, 0xFF80FF80u, 0xFFF0FF80u, 0xFFFFFF99u, 0xFFDDDDDDu};
        static constexpr std::size_t kMaximumNameLength = 31;
        static constexpr FloatSize kNameBoxSize{500.0f, 41.0f};
        static constexpr float kPreviewWidth = 40.0f;
        static constexpr std::uint32_t kColourRowBackground = 0xFF3C3C3Cu;

        StashTabCustomiseWindow();
        ~StashTabCustomiseWindow() override;
        StashTabCustomiseWindow(const StashTabCustomiseWindow&) = delete;
        StashTabCustomiseWindow& operator=(const StashTabCustomiseWindow&) = delete;
        Element* Clone() const override { return nullptr; }

        void SetSession(Sessions::InstanceSession* session) { session_ = session; }
        Sessions::InstanceSession* GetSession() const { return session_; }

        // Fills the window from the record and shows it with the name selected for typing.
        void Open(std::int32_t tabPosition, std::uint16_t record);
        // The panel's horizontal centre at x and its top at y (screen pixels), kept on the screen.
        void PlacePanel(FloatPoint pixels);
        void Confirm();
        void Cancel();

        void OnMouseDown(MouseEventArgs& args) override;
        void OnVisibilityChanged() override;
        void OnScreenResized(FloatSize size) override;

        // Raised with (record index, tab position, name, colour) whenever the tab should show them.
        Utility::Event<std::uint16_t, std::int32_t, const std::wstring&, std::uint32_t> Done;

        Standard::Frame* GetPanel() const { return panel_; }
        Standard::TextBox* GetNameBox() const { return nameBox_; }
        Standard::ImageButton* GetTickButton() const { return tickButton_; }
        Standard::ImageButton* GetCloseButton() const { return closeButton_; }
        Standard::ColourSwatchGrid* GetSwatches() const { return swatches_; }
        Standard::Frame* GetPreview() const { return preview_; }
        std::uint16_t GetRecord() const { return record_; }

    private:
        void CoverScreen();
        std::uint32_t DefaultColour() const;
        void OnClose(Element*) { Cancel(); }
        void OnTick(Element*) { Confirm(); }
        void OnNameChanged(Standard::TextBox*);
        void OnColourChosen(std::uint32_t colour);
        void OnNameKey(Element*, KeyEventArgs* args);

        Sessions::InstanceSession* session_ = nullptr;
        Standard::Frame* panel_ = nullptr;
        Layout::LayoutFrame* layout_ = nullptr;
        Standard::TextBox* nameBox_ = nullptr;
        Standard::ImageButton* tickButton_ = nullptr;
        Standard::ImageButton* closeButton_ = nullptr;
        Standard::ColourSwatchGrid* swatches_ = nullptr;
        Standard::Frame* preview_ = nullptr;
        std::uint16_t record_ = 0xFFFF;
        std::int32_t tabPosition_ = -1;
        // Open and not confirmed: closing puts the stored name and colour back.
        bool editing_ = false;
    };
}

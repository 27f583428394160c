#pragma once
// The dialog that splits part of a stack off: a slider for the amount, the amount and what stays
// in the stack as numbers, and a tick that asks the server for the split. The window is a
// transparent frame over the whole screen, so that a press anywhere beside the dialog closes it;
// it never touches the cursor item itself: the server's answer puts the part there.

#include <cstdint>
#include <memory>

#include "ui/controls/standard/frame.h"
#include "ui/ui_geometry.h"

namespace Items
{
    struct PlacedItem;
}

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::Standard
{
    class ImageButton;
    class Label;
    class Slider;
}

namespace UI::Controls::InGame
{
    class SplitStackWindow : public Standard::Frame
    {
    public:
        static constexpr FloatSize kDialogSize{284.0f, 176.0f};
        static constexpr std::uint32_t kDialogColour = 0xFFAA9C7Fu;

        SplitStackWindow();
        ~SplitStackWindow() override;
        SplitStackWindow(const SplitStackWindow&) = delete;
        SplitStackWindow& operator=(const SplitStackWindow&) = delete;
        Element* Clone() const override { return nullptr; }

        void SetSession(Sessions::InstanceSession* session) { session_ = session; }
        Sessions::InstanceSession* GetSession() const { return session_; }

        // Shows the dialog for a stack with one item chosen. A stack the slider cannot count
        // (past 2,147,483,647, only a lying server sends one) opens nothing, nor does one the
        // session's own inventories do not hold.
        void Open(std::uint32_t itemId, std::uint32_t inventoryId, std::uint32_t stackSize);
        // Puts the dialog's bottom centre at a screen point (the stack icon's top centre), kept
        // on the screen.
        void PlaceAbove(FloatPoint pixels);
        void UpdateLabels();
        // Asks for the split unless the amount is 0 or the stack has gone; closes in any case.
        void Confirm();
        // Whether the stack is still the one opened, where it was: the server may move, remove or
        // replace it while the dialog is open, and a split would then name an item that is not
        // there or a stack of another size. Always so without a session.
        bool HoldsStack() const;

        // Closes the dialog, asking nothing, once its stack has gone.
        void Update(float totalTime, float elapsed) override;
        void OnMouseDown(MouseEventArgs& args) override;
        void OnScreenResized(FloatSize size) override;

        Standard::Frame* GetDialog() const { return dialog_; }
        Standard::Slider* GetSlider() const { return slider_; }
        Standard::Label* GetAmountLabel() const { return amountLabel_; }
        Standard::Label* GetRemainderLabel() const { return remainderLabel_; }
        Standard::ImageButton* GetTickButton() const { return tickButton_; }
        std::uint32_t GetItemId() const { return itemId_; }
        std::uint32_t GetInventoryId() const { return inventoryId_; }

    private:
        void OnValueChanged(Standard::Slider*) { UpdateLabels(); }
        void OnSliderKey(Element*, KeyEventArgs* args);
        void OnTick(Element*) { Confirm(); }
        void CoverScreen();
        void PlaceTick();

        Sessions::InstanceSession* session_ = nullptr;
        Standard::Frame* dialog_ = nullptr;
        Standard::ImageButton* tickButton_ = nullptr;
        Standard::Label* remainderLabel_ = nullptr;
        Standard::Label* amountLabel_ = nullptr;
        Standard::Slider* slider_ = nullptr;
        std::uint32_t inventoryId_ = 0;
        std::uint32_t itemId_ = 0;
        std::int32_t stackSize_ = 0;
        std::weak_ptr<const Items::PlacedItem> stack_;
    };
}

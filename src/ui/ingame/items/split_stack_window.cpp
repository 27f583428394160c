/*
 * Lets the player choose how many items leave a stack, by slider or digit keys, and sends that
 * amount to the server. Open remembers the ids, the size and a weak pointer to the placed item,
 * then sets up the slider, whose changes come back through OnValueChanged to the two labels.
 * Update and Confirm both rely on HoldsStack, which compares the item now in the inventory with
 * the remembered one.
 */
#include "ui/ingame/items/split_stack_window.h"

#include <algorithm>
#include <limits>
#include <string>

#include "items/inventory.h"
#include "items/inventory_set.h"
#include "session/instance_session.h"
#include "ui/controls/border_definition.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/slider.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/renderer_2d.h"
#include "utility/log.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr std::uint16_t kSplitSmallestFontSize = 11;
        constexpr std::int32_t kSplitEnter = 13;
        constexpr FloatPoint kRemainderAt{15.0f, 27.0f}, kAmountAt{238.0f, 27.0f}, kSliderAt{44.0f, 28.0f};
        constexpr FloatSize kSliderSize{189.0f, 46.0f};
        constexpr float kTickInset = 2.0f;

        // Looks the item up afresh on each call. A missing inventory and a missing item both give
        // null, so callers need a single test.
        std::shared_ptr<const Items::PlacedItem> FindPlaced(Sessions::InstanceSession& session, std::uint32_t inventoryId, std::uint32_t itemId)
        {
            const std::shared_ptr<Items::Inventory> inventory = session.GetOwnInventories().GetInventory(inventoryId);
            if (!inventory)
                return nullptr;
            const auto found = inventory->GetItems().find(itemId);
            return found != inventory->GetItems().end() ? found->second : nullptr;
        }
    }

    SplitStackWindow::SplitStackWindow()
    {
        SetScaleMode(kScaleBoth);
        CoverScreen();
        // The window itself has to take the mouse, as presses beside the dialog are what
        // OnMouseDown closes it on.
        mouseEnabled = true;

        dialog_ = new Standard::Frame();
        children.Append(dialog_);
        dialog_->SetSize(kDialogSize);
        dialog_->SetBackground(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Background1"));
        dialog_->SetBackgroundDisplayType(kBackgroundTile);
        dialog_->SetForegroundColour(kDialogColour);
        dialog_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal", kSplitSmallestFontSize));
        dialog_->SetBorderImages(BorderDefinition(L"Art/2DArt/UIImages/Borders/Border2TopLeft", L"Art/2DArt/UIImages/Borders/Border2Top",
                                                  L"Art/2DArt/UIImages/Borders/Border2TopRight", L"Art/2DArt/UIImages/Borders/Border2Left",
                                                  L"Art/2DArt/UIImages/Borders/Border2Right", L"Art/2DArt/UIImages/Borders/Border2BottomLeft",
                                                  L"Art/2DArt/UIImages/Borders/Border2Bottom", L"Art/2DArt/UIImages/Borders/Border2BottomRight"));
        dialog_->mouseEnabled = true;
        dialog_->acceptsFocus = true;

        remainderLabel_ = new Standard::Label();
        dialog_->children.Append(remainderLabel_);
        remainderLabel_->SetPosition(kRemainderAt.x, kRemainderAt.y);
        amountLabel_ = new Standard::Label();
        dialog_->children.Append(amountLabel_);
        amountLabel_->SetPosition(kAmountAt.x, kAmountAt.y);

        slider_ = new Standard::Slider();
        dialog_->children.Append(slider_);
        slider_->acceptsFocus = true;
        slider_->SetSize(kSliderSize);
        slider_->SetPosition(kSliderAt.x, kSliderAt.y);
        slider_->clickStep = 1;
        slider_->ValueChanged.Subscribe(this, &SplitStackWindow::OnValueChanged);
        // Keys are taken from the slider because Open gives it the focus.
        slider_->KeyDown.Subscribe(this, &SplitStackWindow::OnSliderKey);

        tickButton_ = new Standard::ImageButton(true);
        dialog_->children.Append(tickButton_);
        tickButton_->mouseEnabled = true;
        // Reads the dialog's border and sets the button's images, so it can only run once the
        // border is set and the button made.
        PlaceTick();
        tickButton_->Click.Subscribe(this, &SplitStackWindow::OnTick);

        SetVisible(false);
    }

    SplitStackWindow::~SplitStackWindow()
    {
        slider_->ValueChanged.Unsubscribe(this, &SplitStackWindow::OnValueChanged);
        slider_->KeyDown.Unsubscribe(this, &SplitStackWindow::OnSliderKey);
        tickButton_->Click.Unsubscribe(this, &SplitStackWindow::OnTick);
    }

    void SplitStackWindow::PlaceTick()
    {
        tickButton_->SetImage(Standard::ButtonBase::kNormal, L"Art/2DArt/UIImages/Buttons/TickNormal");
        tickButton_->SetImage(Standard::ButtonBase::kHover, L"Art/2DArt/UIImages/Buttons/TickHover");
        tickButton_->SetImage(Standard::ButtonBase::kPressed, L"Art/2DArt/UIImages/Buttons/TickPressed");
        tickButton_->SetSize(GetTextureSize(tickButton_->GetImage(Standard::ButtonBase::kNormal)));
        const BorderDefinition* border = dialog_->GetBorderImages();
        const float right = border != nullptr ? border->RightThickness() : 0.0f;
        const float bottom = border != nullptr ? border->BottomThickness() : 0.0f;
        // The tick sits in the bottom right corner, inside the border. A 32 x 32 image with
        // borders 8 thick lands at x = 284 - 32 - 8 - 2 = 242 and y = 176 - 32 - 8 - 2 = 134.
        tickButton_->SetPosition(kDialogSize.width - tickButton_->GetWidth() - right - kTickInset,
                                 kDialogSize.height - tickButton_->GetHeight() - bottom - kTickInset);
    }

    void SplitStackWindow::CoverScreen()
    {
        const Renderer2D& renderer = Renderer2D::Get();
        SetSizeXY(float(renderer.referenceWidth), float(renderer.referenceHeight));
    }

    void SplitStackWindow::OnScreenResized(FloatSize size)
    {
        Frame::OnScreenResized(size);
        // Comes after the base class, so that the size left standing is the one that covers the
        // screen.
        CoverScreen();
    }

    void SplitStackWindow::Open(std::uint32_t itemId, std::uint32_t inventoryId, std::uint32_t stackSize)
    {
        // Tested before anything changes, so a dialog already open for another stack stays as it
        // was. It also makes the cast to a signed size below exact.
        if (stackSize > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        {
            LOG_WARN(L"A stack of " << stackSize << L" items (item " << itemId << L" of inventory " << inventoryId << L") cannot be split");
            return;
        }
        // From here the previous stack is forgotten. If the new one is not found, a dialog still
        // showing has an empty stack_, so HoldsStack fails and the next Update closes it.
        stack_.reset();
        if (session_ != nullptr)
        {
            // The weak pointer does not keep the item alive, so its removal can be noticed. A null
            // result leaves it empty, which expired() reports just like a destroyed item.
            stack_ = FindPlaced(*session_, inventoryId, itemId);
            if (stack_.expired())
                return;
        }
        itemId_ = itemId;
        inventoryId_ = inventoryId;
        stackSize_ = static_cast<std::int32_t>(stackSize);
        // The art may have been defined after the window was made (a layout loaded later).
        PlaceTick();
        // The range comes before the value, so that 1 is set within this stack's range and not the
        // last one's. Both ends can be chosen: 0, which Confirm does not send, and the whole
        // stack.
        slider_->SetRange(0, stackSize_);
        slider_->SetValue(1, false);
        SetVisible(true);
        if (Element* parent = GetParent())
            parent->children.BringToFront(this);
        // With the focus on the slider, digits and Enter work at once, without a click.
        if (UIRoot* root = GetUIRoot())
            root->SetFocus(slider_);
        // Called directly, so that the remainder fits the new stack even when the slider already
        // stood at 1.
        UpdateLabels();
    }

    void SplitStackWindow::PlaceAbove(FloatPoint pixels)
    {
        // The point and the screen are in pixels, so the dialog's size is scaled to match. At
        // scale 0.5 it is 142 x 88; for the point (1900, 500) on a 1920 x 1080 screen, left is
        // min(1829, 1778) = 1778 and top is 500 - 88 = 412.
        const FloatPoint scale = dialog_->GetScale();
        const float width = kDialogSize.width * scale.x, height = kDialogSize.height * scale.y;
        const Renderer2D& renderer = Renderer2D::Get();
        const float screenWidth = float(renderer.backBufferWidth), screenHeight = float(renderer.backBufferHeight);
        // The right and bottom edges first, so that a dialog wider than the screen keeps its left
        // edge on it.
        const float left = std::max(0.0f, std::min(pixels.x - width * 0.5f, screenWidth - width));
        const float top = std::max(0.0f, std::min(pixels.y - height, screenHeight - height));
        dialog_->SetScreenPosition({left, top});
    }

    void SplitStackWindow::UpdateLabels()
    {
        const std::int32_t amount = slider_->GetValue();
        amountLabel_->SetText(std::to_wstring(amount));
        // Subtracted in 64 bits, so the difference cannot overflow. A stack of 20 with 5 chosen
        // shows 15.
        remainderLabel_->SetText(std::to_wstring(static_cast<std::int64_t>(stackSize_) - amount));
    }

    bool SplitStackWindow::HoldsStack() const
    {
        if (session_ == nullptr)
            return true;
        const std::shared_ptr<const Items::PlacedItem> opened = stack_.lock();
        // Compares the objects and not just the ids, so another item put under the same id counts
        // as gone. Holding the locked pointer during the comparison keeps the old object's address
        // from being reused.
        return opened != nullptr && FindPlaced(*session_, inventoryId_, itemId_) == opened;
    }

    void SplitStackWindow::Update(float totalTime, float elapsed)
    {
        Frame::Update(totalTime, elapsed);
        if (IsVisible() && !HoldsStack())
        {
            // The focus goes before the window hides, so that keys are not left going to a slider
            // nobody sees.
            slider_->ReleaseFocus();
            SetVisible(false);
        }
    }

    void SplitStackWindow::Confirm()
    {
        const std::int32_t amount = slider_->GetValue();
        // The stack is tested again here because the inventory may have changed since the last
        // Update. The slider's range starts at 0, so the cast to unsigned loses nothing.
        if (session_ != nullptr && amount != 0 && HoldsStack())
            session_->SendSplitStack(inventoryId_, static_cast<std::uint32_t>(amount), itemId_);
        SetVisible(false);
    }

    void SplitStackWindow::OnSliderKey(Element*, KeyEventArgs* args)
    {
        if (args->key == kSplitEnter)
        {
            args->handled = true;
            Confirm();
            return;
        }
        if (args->key >= '0' && args->key <= '9')
        {
            const std::int32_t digit = args->key - '0';
            // A digit replaces the amount and is not appended: 1 then 2 gives 2, not 12. It is
            // held to the range, so 8 on a stack of 5 gives 5. The inner max keeps the upper bound
            // from falling below the lower, which std::clamp does not allow.
            const std::int32_t clamped = std::clamp(digit, slider_->GetMinimum(), std::max(slider_->GetMinimum(), slider_->GetMaximum()));
            if (clamped != slider_->GetValue())
                slider_->SetValue(clamped, true);
            args->handled = true;
        }
    }

    void SplitStackWindow::OnMouseDown(MouseEventArgs& args)
    {
        Frame::OnMouseDown(args);
        if (dialog_->GetScreenRect().Contains({args.screenX, args.screenY}))
            return;
        // Marked as handled so that the press that closes the dialog does not also act on what
        // lies beneath it.
        args.handled = true;
        slider_->ReleaseFocus();
        SetVisible(false);
    }
}

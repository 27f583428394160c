/*
 * Shows the selected item with a list that opens below or above it; in combo mode a text field
 * takes typed text. UpdateLayout turns size, scale and item count into the rectangles that drawing
 * and mouse handling share. DrawOverlay also places the rows, and the mouse handlers find items by
 * them, so rows not yet drawn cannot be hit. Most handlers just set the open flag: Update then
 * brings the scrollbar in step, and losing the focus to another control closes the list. In an
 * open list the highlight moves apart from the selection until a choice is made.
 */
#include "ui/controls/standard/combo_box.h"

#include "platform/input/window_messages.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/scrollbar.h"
#include "ui/controls/standard/text_box.h"
#include "ui/controls/style_variables.h"
#include "ui/drawing.h"
#include "ui/float_to_int.h"
#include "ui/font_resource.h"
#include "ui/renderer_2d.h"
#include "ui/text_drawing.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

namespace UI::Controls::Standard
{
    namespace
    {
        const wchar_t* const kButtonNormal = L"Art/2DArt/UIImages/Buttons/ComboBoxButtonNormal";
        const wchar_t* const kButtonHover = L"Art/2DArt/UIImages/Buttons/ComboBoxButtonHover";
        const wchar_t* const kButtonDown = L"Art/2DArt/UIImages/Buttons/ComboBoxButtonDown";
        const wchar_t* const kOpenSound = L"Audio/Sound Effects/UI/click_05_down.ogg";
        const wchar_t* const kCloseSound = L"Audio/Sound Effects/UI/click_05_up.ogg";
        const wchar_t* const kChooseSound = L"Audio/Sound Effects/UI/click_01_up.ogg";

        // A descriptor may have no resource at all or one that is not loaded; both count as not
        // loaded.
        bool ComboFontLoaded(const FontDescriptor& font)
        {
            const Resource::FontResource* resource = font.GetFont();
            return resource != nullptr && resource->IsLoaded();
        }
    }

    ComboBox::ComboBox()
        : Button(false), buttonImage(ImageLibrary::Get().Find(kButtonNormal)), openSound(GetClickSoundPlayer().Load(kOpenSound)),
          closeSound(GetClickSoundPlayer().Load(kCloseSound)), chooseSound(GetClickSoundPlayer().Load(kChooseSound)),
          selectedBackgroundColour(FindStyleColour(L"$selectedInputTextBackgroundColour").second), selectedTextColour(FindStyleColour(L"$selectedInputTextColour").second),
          scrollbarWidth(static_cast<float>(Renderer2D::Get().referenceHeight) * 0.03125f)
    {
        SetBackgroundColour(FindStyleColour(L"$globalBackgroundColour").second);
        SetForegroundColour(FindStyleColour(L"$inputTextColour").second);
        SetPixelBorderColour(FindStyleColour(L"$globalBorderColour").second);
        const std::wstring face = FindStyleString(L"$fontName").second;
        const float* size = FindStyleNumber(L"$globalFontSizeNormal");
        // The size is held in 16 bits, so the style value is clamped to that range first; a
        // missing style variable gives size 0.
        const FontDescriptor font(face, false, false, GetFontScale(), false, static_cast<std::uint16_t>(size != nullptr ? TruncateClamped(*size, 0, 0xFFFF) : 0));
        if (!(font == GetFont()))
            SetFont(font);
        tabStop = true;
        acceptsFocus = true;
        propagateProperties = false;

        dropButton = new ImageButton(true);
        dropButton->SetName(L"button");
        scrollbar = new Scrollbar();
        scrollbar->SetName(L"scrollbar");
        textField = new TextBox();
        textField->SetName(L"textField");
        children.Append(dropButton);
        children.Append(scrollbar);
        children.Append(textField);
        // Both start hidden. UpdateLayout shows the bar when an open list has more items than fit,
        // and SetComboMode shows the field.
        scrollbar->SetVisible(false);
        textField->SetVisible(false);

        // The button is just a picture here: the box handles the mouse itself and compares the
        // point with buttonArea.
        dropButton->mouseEnabled = false;
        dropButton->GetImageSet(0).middle = buttonImage;
        dropButton->SetImage(1, kButtonHover);
        dropButton->SetImage(2, kButtonDown);
        dropButton->SetDrawMode(ImageButton::kStretched);
        const FloatSize buttonSize = GetTextureSize(buttonImage);
        dropButton->SetSizeXY(buttonSize.width, buttonSize.height);

        scrollbar->model.increment = 1;
        scrollbar->acceptsFocus = true;
        textField->SetPixelBorderColour(0);
        textField->SetBackgroundColour(GetBackgroundColour());
        textField->SetForegroundColour(GetForegroundColour());
        // The field has the focus while the user types, so the box listens to its keys. The
        // destructor removes this subscription.
        textField->KeyDown.Subscribe(this, &ComboBox::OnFieldKeyDown);

        if (AdvancedLabel* text = GetLabel())
        {
            // The box draws the selected text itself in Draw, so the label inherited from the
            // button stays hidden.
            text->SetVisible(false);
            text->SetMargin({5.0f, 5.0f, 5.0f, 5.0f});
        }
        // Draw splits this number into a row and a column: 3 is row 1, column 0, the column with
        // the left inset.
        Button::SetTextAlign(3);
    }

    ComboBox::ComboBox(const ComboBox& other)
        : Button(other), ComboBoxProperties(other), ScrollbarProperties(other), TextBoxProperties(other), mode(other.mode),
          buttonImage(other.buttonImage), openSound(other.openSound), closeSound(other.closeSound), chooseSound(other.chooseSound),
          dropdownBackgroundColour(other.dropdownBackgroundColour), selectedBackgroundColour(other.selectedBackgroundColour),
          selectedTextColour(other.selectedTextColour), scrollbarWidth(other.scrollbarWidth), open(other.open), textFieldMargin(other.textFieldMargin)
    {
        // The child pointers must point at this box's own parts, not at the source's. This comes
        // before the calls below, since AddItem uses the scrollbar and SetFieldText the field.
        FindChildren();
        SetDropHeight(other.dropHeight);
        // Adding the first item selects it, so the source's selection can be restored only after
        // the loop. The row rectangles are not copied; DrawOverlay places them anew.
        for (const Item& item : other.items)
            AddItem(item.text, item.value);
        // The cast turns -1, no selection, into 4294967295, so one comparison rejects both
        // negative and too large indexes.
        if (static_cast<std::uint32_t>(other.selected) < items.size())
        {
            selected = highlighted = other.selected;
            SetFieldText(items[static_cast<std::size_t>(selected)]);
        }
        textField->KeyDown.Subscribe(this, &ComboBox::OnFieldKeyDown);
    }

    ComboBox::~ComboBox()
    {
        // The field is a child and can outlive this destructor's body, so the handler bound to
        // this box is removed first.
        if (textField != nullptr)
            textField->KeyDown.Unsubscribe(this, &ComboBox::OnFieldKeyDown);
        items.clear();
    }

    void ComboBox::FindChildren()
    {
        // A copy whose source lost a part gets a fresh one: the box never runs without its parts.
        dropButton = dynamic_cast<ImageButton*>(children.FindByPath(L"button"));
        if (dropButton == nullptr)
        {
            dropButton = new ImageButton(true);
            dropButton->SetName(L"button");
            dropButton->mouseEnabled = false;
            children.Append(dropButton);
        }
        scrollbar = dynamic_cast<Scrollbar*>(children.FindByPath(L"scrollbar"));
        if (scrollbar == nullptr)
        {
            scrollbar = new Scrollbar();
            scrollbar->SetName(L"scrollbar");
            scrollbar->SetVisible(false);
            scrollbar->model.increment = 1;
            children.Append(scrollbar);
        }
        textField = dynamic_cast<TextBox*>(children.FindByPath(L"textField"));
        if (textField == nullptr)
        {
            textField = new TextBox();
            textField->SetName(L"textField");
            // Matches what SetComboMode would have done: the field shows in combo mode and stays
            // hidden otherwise.
            textField->SetVisible(mode == kComboMode);
            children.Append(textField);
        }
    }

    // Limited before the cast, because indexes and the scrollbar range are 32-bit.
    std::int32_t ComboBox::ItemCount() const { return static_cast<std::int32_t>(std::min<std::size_t>(items.size(), INT32_MAX)); }

    // A row is as tall as a line of its text: the pixel size has a floor, so at a small UI scale a
    // line is taller than the point size and rows spaced by the point size overlap.
    std::int32_t ComboBox::RowHeight() const
    {
        const FontDescriptor& font = GetFont();
        const Resource::FontResource* resource = font.GetFont();
        // Without a loaded font of positive height and scale, the descriptor's size stands in.
        // That size can be 0, so callers must not divide by the result unchecked.
        if (resource == nullptr || !resource->IsLoaded() || resource->Height() <= 0 || !(font.GetScale() > 0.0f))
            return font.GetSize();
        // Pixels are divided by the font scale to give layout units and rounded up so that lines
        // do not overlap: 13 pixels at scale 0.8 are 16.25, which makes rows of 17.
        return TruncateClamped(std::ceil(static_cast<float>(resource->Height()) / font.GetScale()), 1, 0xFFFF);
    }

    // --- Properties ----------------------------------------------------------------------------------

    void ComboBox::SetDropHeight(std::int32_t height)
    {
        // The sign picks the preferred side: positive opens below the box, negative above it.
        // UpdateLayout limits the size and may change sides.
        dropHeight = height;
        UpdateLayout();
    }

    void ComboBox::SetComboMode(std::int32_t value)
    {
        mode = value;
        // A value that is neither mode is stored but leaves the field's visibility as it was.
        if (value == kComboMode)
            textField->SetVisible(true);
        else if (value == kListMode)
            textField->SetVisible(false);
    }

    void ComboBox::SetTextFieldMargin(float margin)
    {
        textFieldMargin = margin;
        UpdateLayout();
    }

    std::int32_t ComboBox::GetScrollbarWidth() const { return TruncateClamped(scrollbarWidth); }

    // The layout reads the width back from the bar, so a width from a layout file sizes the bar.
    void ComboBox::SetScrollbarWidth(std::int32_t width)
    {
        scrollbar->SetWidth(static_cast<float>(width));
        UpdateLayout();
    }

    // The selection box, caret and password settings are passed straight to the text field, which
    // must therefore exist.
    std::uint32_t ComboBox::GetSelectionBoxColour() const { return textField->GetSelectionBoxColour(); }
    void ComboBox::SetSelectionBoxColour(std::uint32_t colour) { textField->SetSelectionBoxColour(colour); }
    std::uint32_t ComboBox::GetCaretColour() const { return textField->GetCaretColour(); }
    void ComboBox::SetCaretColour(std::uint32_t colour) { textField->SetCaretColour(colour); }
    std::int32_t ComboBox::GetPasswordMode() const { return textField->GetPasswordMode(); }
    void ComboBox::SetPasswordMode(std::int32_t value) { textField->SetPasswordMode(value); }
    char16_t ComboBox::GetPasswordChar() const { return textField->GetPasswordChar(); }
    void ComboBox::SetPasswordChar(char16_t character) { textField->SetPasswordChar(character); }

    // The constructor sets the style colours before the text field exists; it takes them when made.
    void ComboBox::OnBackgroundColourChanged()
    {
        if (textField != nullptr)
            textField->SetBackgroundColour(GetBackgroundColour());
    }
    void ComboBox::OnBackgroundDisplayTypeChanged()
    {
        if (textField != nullptr)
            textField->SetBackgroundDisplayType(GetBackgroundDisplayType());
    }
    void ComboBox::OnBackgroundChanged()
    {
        if (textField != nullptr)
            textField->SetBackground(GetBackground());
    }
    void ComboBox::OnForegroundColourChanged()
    {
        if (textField != nullptr)
            textField->SetForegroundColour(GetForegroundColour());
    }

    // --- Items and text ------------------------------------------------------------------------------

    std::wstring ComboBox::GetText() const
    {
        // In combo mode this is what the field holds, which need not match an item or the current
        // selection.
        if (mode == kComboMode)
            return textField->GetText();
        return GetSelectedText();
    }

    void ComboBox::SetText(const std::wstring& text)
    {
        // Text that matches an item also selects it. Other text still goes into the field below
        // and leaves the selection unchanged.
        if (mode == kComboMode && !text.empty())
            if (const std::int32_t found = FindItem(text); found >= 0)
                SetSelectedIndex(found);
        static_cast<TextSource*>(textField)->SetText(text);
        // With the anchor at the start and the caret at the end, the selection spans the whole
        // text.
        textField->SetSelectionAnchor(0);
        textField->PlaceCaret(textField->GetLength());
    }

    void ComboBox::RaiseSelectionChanged()
    {
        SelectionChanged.Raise(this);
        textField->SelectAll();
    }

    std::int32_t ComboBox::AddItem(const std::wstring& text, std::int32_t value)
    {
        items.push_back({text, value, false, {}});
        scrollbar->SetRange(0, ItemCount());
        // The first item becomes the selection at once, without SelectionChanged being raised;
        // later items leave the selection alone.
        if (items.size() == 1)
        {
            highlighted = 0;
            SetSelectedIndex(0);
        }
        RaiseItemAdded();
        return ItemCount() - 1;
    }

    void ComboBox::ClearItems()
    {
        items.clear();
        // -1 stands for no item. No highlight or selection event is raised, so the caller has to
        // tell listeners itself.
        selected = highlighted = -1;
        open = false;
    }

    std::int32_t ComboBox::FindItem(const std::wstring& text) const
    {
        // Empty text finds nothing, even if an item has empty text. Otherwise the match is exact,
        // case included, and the first of several equal items wins.
        if (text.empty())
            return -1;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].text == text)
                return static_cast<std::int32_t>(i);
        return -1;
    }

    std::wstring ComboBox::GetSelectedText() const
    {
        return selected >= 0 && static_cast<std::size_t>(selected) < items.size() ? items[static_cast<std::size_t>(selected)].text : std::wstring();
    }

    bool ComboBox::SetSelectedIndex(std::int32_t index)
    {
        if (static_cast<std::uint32_t>(index) >= items.size())
            return false;
        // Highlight and selection move together here, and no event is raised: handlers that act
        // for the user raise it themselves after this call.
        selected = highlighted = index;
        SetFieldText(items[static_cast<std::size_t>(index)]);
        return true;
    }

    bool ComboBox::SelectByText(const std::wstring& text)
    {
        const std::int32_t found = FindItem(text);
        return found >= 0 && SetSelectedIndex(found);
    }

    bool ComboBox::SelectByValue(std::int32_t value)
    {
        // When several items share a value, the first one is selected.
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].value == value)
                return SetSelectedIndex(static_cast<std::int32_t>(i));
        return false;
    }

    void ComboBox::SetFieldText(const Item& item)
    {
        // In list mode Draw takes the text from the selected item, so the field is left alone.
        if (mode == kComboMode)
            static_cast<TextSource*>(textField)->SetText(item.text);
    }

    // --- Layout --------------------------------------------------------------------------------------

    void ComboBox::UpdateLayout()
    {
        // Setters can reach this before the parts have been created; nothing can be placed until
        // all three exist.
        if (dropButton == nullptr || scrollbar == nullptr || textField == nullptr)
            return;
        const FloatPoint s = GetScale();
        const FloatPoint pos = GetScreenPosition();
        const float w = GetWidth(), h = GetHeight();
        // The difference of the truncated edges, not the truncated width: at x 10.6 a width of
        // 100.5 runs from 10 to 111, which gives 101.
        const std::int32_t innerWidth = TruncatePixel(pos.x + w) - TruncatePixel(pos.x);
        const std::int32_t innerHeight = TruncatePixel(pos.y + h) - TruncatePixel(pos.y);

        dropButton->CentreVertically();
        const float buttonY = dropButton->GetPosition().y;
        // The gap to the right edge equals the gap above the button: in a box 200 wide, a button
        // 20 wide at y 5 goes to x 175.
        dropButton->SetX(w - dropButton->GetWidth() - buttonY);
        const FloatPoint b = dropButton->GetPosition();
        buttonArea = {TruncatePixel(b.x), TruncatePixel(b.y), TruncatePixel(b.x + dropButton->GetWidth()), TruncatePixel(b.y + dropButton->GetHeight())};

        // One screen pixel in layout units: at scale 0.5 it is 2 units. Borders and insets use it
        // to stay one pixel thick at any scale.
        const float px = 1.0f / s.x, py = 1.0f / s.y;
        const std::int32_t left = TruncatePixel(textFieldMargin + px + 0.5f), top = TruncatePixel(py + 0.5f);
        textArea = {left, top, innerWidth - buttonArea.Width() - left, innerHeight - top};

        const std::int64_t fontSize = RowHeight();
        // The list is never taller than its content, which is the rows plus 20 units of padding: 5
        // rows of 17 make 105, so a drop height of 300 becomes 105 and -300 becomes -105. The
        // 64-bit arithmetic keeps the product and the absolute value from overflowing.
        const std::int64_t fullList = std::int64_t(ItemCount()) * fontSize + 20;
        const std::int64_t magnitude = std::min<std::int64_t>(std::llabs(std::int64_t(dropHeight)), fullList);
        const std::int32_t listHeight = static_cast<std::int32_t>(dropHeight < 0 ? -magnitude : magnitude);
        const std::int64_t listBottom = TruncatePixel(h + pos.y + static_cast<float>(listHeight));
        const std::int64_t reference = Renderer2D::Get().referenceHeight;
        // A list that does not fit on its preferred side goes to the other. With a reference
        // height of 1080, a box 30 high at y 1000 and a list of 105 reach 1135, so the list opens
        // above, from -105 to 0. For a list of -105 and a box at y 50 the sum is -25, so it opens
        // below, from 30 to 135.
        if (listHeight > 0 && listBottom <= reference)
            listArea.top = innerHeight, listArea.bottom = innerHeight + listHeight;
        else if (listHeight > 0)
            listArea.top = -listHeight, listArea.bottom = 0;
        else if (listBottom < 0)
            listArea.top = innerHeight, listArea.bottom = innerHeight - listHeight;
        else
            listArea.top = listHeight, listArea.bottom = 0;
        rowArea.top = listArea.top + 10;
        rowArea.bottom = listArea.bottom;

        scrollbarWidth = scrollbar->GetWidth();
        scrollbar->SetPosition(static_cast<float>(innerWidth) - scrollbarWidth, static_cast<float>(listArea.top) + py);
        scrollbar->SetHeight(static_cast<float>(listArea.Height()) - 2.0f * py);
        // RowHeight can fall back to a font size of 0, and the division below must not meet it.
        if (fontSize != 0)
        {
            // Whole rows that fit: a list of 105 leaves 95 after the 10 units above the first row,
            // and 95 / 17 gives a page of 5.
            const std::int32_t rows = static_cast<std::int32_t>(rowArea.Height() / fontSize);
            scrollbar->SetPageSize(rows, rows);
            if (scrollbar->IsVisible())
                scrollbar->ScrollIntoView(selected);
        }
        // Comes after the page size, which decides whether a bar is needed, and before the right
        // edge of the list, which depends on whether the bar shows.
        if (open && !scrollbar->IsVisible() && ItemCount() > scrollbar->model.page)
            scrollbar->SetVisible(true);
        else if (!open && scrollbar->IsVisible())
            scrollbar->SetVisible(false);
        listArea.left = 0;
        // A visible bar takes its width from the list: a box 200 wide with a bar of 30 has rows
        // ending at 170.
        listArea.right = TruncatePixel(w - (scrollbar->IsVisible() ? scrollbarWidth : 0.0f));
        rowArea.left = 20;
        rowArea.right = listArea.right;
        if (mode == kComboMode)
        {
            textField->SetPosition(static_cast<float>(textArea.left), static_cast<float>(textArea.top));
            textField->SetSizeXY(static_cast<float>(textArea.Width()), static_cast<float>(textArea.Height()));
        }
    }

    void ComboBox::OnScreenResized(FloatSize size)
    {
        Element::OnScreenResized(size);
        // A new screen size can change the scale and the reference height, and both go into the
        // layout.
        UpdateLayout();
    }

    void ComboBox::Update(float totalTime, float elapsed)
    {
        Button::Update(totalTime, elapsed);
        // The field takes over the box's font once that font is loaded, and keeps its own if that
        // one already is.
        if (mode == kComboMode && !ComboFontLoaded(textField->GetFont()) && ComboFontLoaded(GetFont()))
            textField->InheritFont(GetFont());
        // Items added between two updates share this one layout. Otherwise a layout runs when the
        // open flag and the bar disagree, since opening and closing merely set the flag.
        if (items.size() > layoutItemCount)
        {
            layoutItemCount = items.size();
            UpdateLayout();
        }
        else if (open != scrollbar->IsVisible())
            UpdateLayout();
    }

    // --- Focus ---------------------------------------------------------------------------------------

    void ComboBox::ClearFocusIfHeld()
    {
        if (HasFocus() && GetUIRoot() != nullptr)
            GetUIRoot()->ClearFocus();
    }

    void ComboBox::TakeFocus()
    {
        if (GetUIRoot() != nullptr)
            GetUIRoot()->SetFocus(this);
    }

    void ComboBox::OnTabFocus() { textField->OnTabFocus(); }

    void ComboBox::OnFocusGained()
    {
        FocusGained.Raise(this);
        // With the list closed, the focus passes on to the field so that typing goes there. With
        // it open the box keeps the focus, so that its own key handling moves the highlight.
        if (!open && mode == kComboMode)
        {
            if (GetUIRoot() != nullptr)
                GetUIRoot()->SetFocus(textField);
            textField->SetSelectionAnchor(0);
            textField->PlaceCaret(textField->GetLength());
        }
    }

    void ComboBox::OnFocusLost()
    {
        FocusLost.Raise(this);
        // Focus that went to one of the box's own parts, such as the field or the scrollbar, keeps
        // the list open; anything else, or no focus at all, closes it.
        const Element* now = GetUIRoot() != nullptr ? GetUIRoot()->GetFocusedControl() : nullptr;
        if (now == nullptr || !now->IsDescendantOf(this))
            open = false;
    }

    // --- Mouse ---------------------------------------------------------------------------------------

    bool ComboBox::PointerOnControl(const MouseEventArgs& args) const { return ContainsScreenPoint({args.screenX, args.screenY}); }

    void ComboBox::OnMouseDown(MouseEventArgs& args)
    {
        if (!IsShown() || args.button != 1)
            return;
        const std::int32_t x = TruncatePixel(args.localX), y = TruncatePixel(args.localY);
        if (open)
            PlaySound(chooseSound);
        else if (mode != kComboMode || buttonArea.Contains(x, y))
            PlaySound(closeSound);
        if (PointerOnControl(args))
        {
            // A press on the text part belongs to the field: an open list closes without a choice
            // and the highlight returns to the selection.
            if (mode == kComboMode && !buttonArea.Contains(x, y))
            {
                SetState(kNormal);
                args.handled = true;
                if (open)
                {
                    highlighted = selected;
                    open = false;
                    RaiseHighlightChanged();
                    // Raised although the selection is the same, so a handler must not take this
                    // event as proof of a new index.
                    RaiseSelectionChanged();
                }
                // The root as it is now: a handler that deleted the box has taken it out.
                if (UIRoot* root = GetUIRoot())
                {
                    root->ClearFocus();
                    root->SetFocus(textField);
                }
                return;
            }
            // Flipped before the focus is set, because OnFocusGained passes the focus on to the
            // field if it finds a combo list closed.
            open = !open;
            SetState(kPressed);
            if (UIRoot* root = GetUIRoot())
            {
                // The capture brings the release to OnMouseUp wherever the pointer is by then.
                root->SetMouseCapture(this);
                root->SetFocus(this);
                if (!open)
                    root->ClearFocus();
            }
            args.handled = true;
            return;
        }
        // A press on the list is merely consumed; the item is chosen when the button is released.
        if (open && listArea.Contains(x, y))
        {
            args.handled = true;
            return;
        }
        // The press is left to the scrollbar, and the list stays open while it is used.
        if (scrollbar->IsVisible() && scrollbar->GetScreenRect().Contains({args.screenX, args.screenY}))
            return;
        // A press anywhere else cancels: the list closes, and the highlight goes back to the
        // selection, with an event if it had moved.
        if (open)
        {
            open = false;
            if (highlighted != selected)
            {
                highlighted = selected;
                RaiseHighlightChanged();
            }
        }
        SetState(kNormal);
        ClearFocusIfHeld();
    }

    void ComboBox::OnMouseUp(MouseEventArgs& args)
    {
        if (!IsShown() || args.button != 1)
            return;
        if (GetState() == kPressed)
        {
            PlaySound(openSound);
            if (GetUIRoot() != nullptr)
                GetUIRoot()->ReleaseMouseCapture();
            // The pointer is tested here because, with the capture, the release may come from
            // outside the box.
            const bool on = PointerOnControl(args);
            SetState(on ? kHover : kNormal);
            if (on)
                args.handled = true;
        }
        else
            SetState(kNormal);
        const std::int32_t x = TruncatePixel(args.localX), y = TruncatePixel(args.localY);
        // This also runs for the release that ends the opening press, so pressing the box,
        // dragging to a row and letting go chooses that row.
        if (open && listArea.Contains(x, y))
        {
            // Items before the scroll position are out of view. The laidOut test skips those whose
            // rectangle is left over from an earlier drawing.
            for (std::size_t i = static_cast<std::size_t>(std::max(0, scrollbar->model.position)); i < items.size(); ++i)
                if (items[i].laidOut && items[i].row.Contains(x, y))
                {
                    args.handled = true;
                    selected = highlighted = static_cast<std::int32_t>(i);
                    open = false;
                    // The field shows the choice before the events: their handlers may refill the
                    // list (freeing the item) or delete the box.
                    SetFieldText(items[i]);
                    RaiseHighlightChanged();
                    RaiseSelectionChanged();
                    ClearFocusIfHeld();
                    return;
                }
            // A release on the padding or on empty space in the list is consumed, and the list
            // stays open.
            args.handled = true;
        }
    }

    void ComboBox::OnMouseMove(MouseEventArgs& args)
    {
        if (!IsShown())
            return;
        const FloatPoint s = GetScale(), pos = GetScreenPosition();
        // Worked out from the screen point: pixels divided by the scale, less the box's position.
        // At scale 2, a screen x of 300 and a box at 100 give 50.
        const std::int32_t x = TruncatePixel(args.screenX / s.x - pos.x), y = TruncatePixel(args.screenY / s.y - pos.y);
        if (!open || !listArea.Contains(x, y))
            return;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].laidOut && items[i].row.Contains(x, y))
            {
                // The event is raised when the pointer enters another row, not on every move
                // within one.
                if (highlighted != static_cast<std::int32_t>(i))
                {
                    highlighted = static_cast<std::int32_t>(i);
                    RaiseHighlightChanged();
                }
                break;
            }
        args.handled = true;
    }

    void ComboBox::OnMouseWheel(MouseEventArgs& args)
    {
        if (!IsShown())
            return;
        // Consumed even at either end of the list, so the wheel does not go on to act on something
        // behind the box.
        args.handled = true;
        if (open)
        {
            scrollbar->ScrollBy(args.wheelLines);
            return;
        }
        // On a closed box one wheel event moves the selection by one item, however many lines it
        // reports. At the first or last item it returns without events.
        std::int32_t next = highlighted;
        if (args.wheelLines < 0)
        {
            if (highlighted <= 0)
                return;
            next = highlighted - 1;
        }
        else
        {
            // Added in 64 bits, so the highest possible index cannot overflow.
            if (std::int64_t(highlighted) + 1 >= ItemCount())
                return;
            next = highlighted + 1;
        }
        highlighted = next;
        SetSelectedIndex(highlighted);
        RaiseHighlightChanged();
        RaiseSelectionChanged();
    }

    // --- Keys ----------------------------------------------------------------------------------------

    void ComboBox::OnKeyDown(KeyEventArgs& args)
    {
        const auto key = static_cast<std::uint32_t>(args.key);
        if (key == Platform::Key::kReturn)
        {
            // With the list closed, Enter is not marked as handled and stays available to others.
            if (!open)
                return;
            args.handled = true;
            open = false;
            // A highlight of -1 is refused by SetSelectedIndex, so the old selection stays; the
            // event follows either way.
            SetSelectedIndex(highlighted);
            RaiseSelectionChanged();
            ClearFocusIfHeld();
            return;
        }
        if (key == Platform::Key::kEscape)
        {
            if (!open)
                return;
            // Escape gives up the highlight. The open flag is not touched here: closing is left to
            // OnFocusLost, once the focus is cleared.
            highlighted = selected;
            args.handled = true;
            ClearFocusIfHeld();
            return;
        }
        if (key == Platform::Key::kUp || key == Platform::Key::kDown)
        {
            args.handled = true;
            // The first arrow press only opens the list and leaves the highlight alone. The flag
            // is set before the focus is taken, so OnFocusGained does not hand it to the field.
            if (!open)
            {
                open = true;
                TakeFocus();
                return;
            }
            if (key == Platform::Key::kUp && highlighted > 0)
                --highlighted;
            else if (key == Platform::Key::kDown && std::int64_t(highlighted) + 1 < ItemCount())
                ++highlighted;
            // Arrows move the highlight and not the selection, which waits for Enter. The event is
            // raised even when the highlight is already at an end.
            RaiseHighlightChanged();
            scrollbar->ScrollIntoView(highlighted);
            TakeFocus();
            return;
        }
        // From here on, a typed character jumps to an item by its first letter, in an open list
        // that has items.
        if (args.character == 0 || !open || items.empty())
            return;
        args.handled = true;
        const auto upper = [](wchar_t c) { return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))); };
        const wchar_t c = upper(static_cast<wchar_t>(args.character));
        const std::size_t count = items.size();
        const std::size_t start = highlighted < 0 ? 0 : static_cast<std::size_t>(highlighted);
        // The search starts after the highlight and wraps, so repeating a letter cycles through
        // its items: with Apple, Bear and Avocado and Apple highlighted, A goes to Avocado and
        // then back to Apple. The last step tests the highlighted item itself.
        for (std::size_t step = 1; step <= count; ++step)
        {
            const std::size_t i = (start + step) % count;
            if (!items[i].text.empty() && upper(items[i].text[0]) == c)
            {
                highlighted = static_cast<std::int32_t>(i);
                RaiseHighlightChanged();
                scrollbar->ScrollIntoView(highlighted);
                return;
            }
        }
    }

    // --- Drawing -------------------------------------------------------------------------------------

    void ComboBox::Draw(const DrawContext& context)
    {
        auto toRect = [](const IntRect& r) {
            return FloatRect{static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right), static_cast<float>(r.bottom)};
        };
        // A dropdown colour of 0 means none was set, and the box's own background is used.
        if (open)
            DrawFilledRectangle(dropdownBackgroundColour != 0 ? dropdownBackgroundColour : GetBackgroundColour(), toRect(listArea), context);
        // In combo mode the text field shows the text, so the rest is for list mode.
        if (mode != kListMode)
            return;
        DrawFilledRectangle(GetBackgroundColour(), toRect(textArea), context);
        if (static_cast<std::uint32_t>(selected) >= items.size())
            return;
        const std::int32_t alignment = std::clamp(GetTextAlign(), 0, 8);
        constexpr std::uint32_t kRows[3] = {0, 4, 8}, kColumns[3] = {0, 1, 2};
        // The alignment counts across three columns and then down: 5 is row 1, column 2, which
        // gets its inset of 10 on the right.
        const std::uint32_t column = kColumns[alignment % 3];
        FloatRect rect = toRect(textArea);
        if (column == 0)
            rect.left += 10.0f;
        else if (column == 2)
            rect.right -= 10.0f;
        constexpr std::uint32_t kSingleLine = 0x20;
        const std::wstring& text = items[static_cast<std::size_t>(selected)].text;
        DrawText(rect, context, GetFont(), text, -1, kSingleLine | kRows[alignment / 3] | column, GetForegroundColour(), 0, 0);
    }

    void ComboBox::DrawOverlay(const DrawContext& context)
    {
        const std::int64_t first = scrollbar->model.position;
        if (first > ItemCount())
            return;
        // Items scrolled off the top lose their mark, so the mouse handlers ignore their old
        // rectangles.
        for (std::int64_t i = 0; i < first && i < ItemCount(); ++i)
            items[static_cast<std::size_t>(i)].laidOut = false;
        const std::int32_t fontSize = RowHeight();
        std::int64_t available = rowArea.Height();
        std::int32_t y = rowArea.top;
        for (std::int64_t i = std::max<std::int64_t>(first, 0); i < ItemCount(); ++i)
        {
            Item& item = items[static_cast<std::size_t>(i)];
            available -= fontSize;
            // Only rows that fit whole are placed: 95 units with rows of 17 leave 10 after the
            // fifth, and the sixth would bring that to -7. The remainder stays negative, so all
            // later items are unmarked too.
            if (available < 0)
            {
                item.laidOut = false;
                continue;
            }
            item.row = {rowArea.left, y, rowArea.right, y + fontSize};
            y += fontSize;
            // Marked before the test below, so rows are placed even while the list is closed, and
            // an item with empty text can still be pointed at and chosen.
            item.laidOut = true;
            if (!open || item.text.empty())
                continue;
            const FloatRect row{static_cast<float>(item.row.left), static_cast<float>(item.row.top), static_cast<float>(item.row.right),
                                static_cast<float>(item.row.bottom)};
            if (i == highlighted)
            {
                // The highlight bar spans at least the list and grows to the measured width when
                // the text is longer; the text rectangle is widened in the same way, so it is not
                // cut at the row's edge.
                const float w = GetFont().MeasureText(0, item.text, 0.0f).width;
                DrawFilledRectangle(selectedBackgroundColour,
                                    {static_cast<float>(listArea.left), row.top - 2.0f, std::max(row.left + w, static_cast<float>(listArea.right)), row.bottom + 2.0f},
                                    context);
                DrawText({row.left, row.top, row.left + w, row.bottom}, context, GetFont(), item.text, -1, 0, selectedTextColour, 0, 0);
            }
            else
                DrawText(row, context, GetFont(), item.text, -1, 0, GetForegroundColour(), 0, 0);
        }
        // Drawn after the rows, so the lines lie on top of them. A border colour of 0 means no
        // border.
        const std::uint32_t border = GetPixelBorderColour();
        if (border == 0)
            return;
        const FloatPoint s = GetScale();
        const float px = 1.0f / s.x, py = 1.0f / s.y, w = GetWidth(), h = GetHeight();
        DrawFilledRectangle(border, {0.0f, 0.0f, w, py}, context);
        DrawFilledRectangle(border, {0.0f, h - py, w, h}, context);
        DrawFilledRectangle(border, {0.0f, 0.0f, px, h}, context);
        DrawFilledRectangle(border, {w - px, 0.0f, w, h}, context);
        if (open)
        {
            // The frame around the list runs to the full width of the box instead of the list's
            // right edge, so that it takes in the scrollbar.
            const float l = static_cast<float>(listArea.left), t = static_cast<float>(listArea.top), b = static_cast<float>(listArea.bottom);
            DrawFilledRectangle(border, {l, t, w, t + py}, context);
            DrawFilledRectangle(border, {l, b - py, w, b}, context);
            DrawFilledRectangle(border, {l, t, l + px, b}, context);
            DrawFilledRectangle(border, {w - px, t, w, b}, context);
        }
    }
}

/*
 * Builds the tab strip, its scroll buttons, the drop-down list and the page stack, and keeps them
 * in step as tabs are added, removed, selected, scrolled or dragged. The order of the tabs vector
 * decides the layout: the strip is laid out from it, and the list entries are kept under the same
 * indexes. Changes to tabs, titles or size lead to UpdateTabStrip, which measures, places and
 * clamps the scroll offset; selection goes through SelectTab, which swaps pages and raises
 * SelectionChanged. A press on a tab selects it and starts a drag that Update carries on until the
 * mouse is released or capture is lost.
 */
#include "ui/controls/standard/tab_container.h"

#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/click_sounds.h"
#include "ui/controls/standard/tab_button.h"
#include "ui/controls/style_variables.h"

#include <algorithm>

namespace UI::Controls::Standard
{
    namespace
    {
        const wchar_t* const kPressSound = L"Audio/Sound Effects/UI/click_01_down.ogg";
        const wchar_t* const kShowList = L"Click to show the tab list";
        const wchar_t* const kHideList = L"Click to hide the tab list";
        constexpr float kDragStepSeconds = 0.2f;

        std::uint32_t DefaultTabColour() { return FindStyleColour(L"$defaultTabColour").second; }

        // Takes the button's size from its normal image, so the images for the other two states
        // should match it. The caller must append the result to a children list, which then owns
        // it.
        ImageButton* MakeImageButton(const wchar_t* name, const wchar_t* normal, const wchar_t* hover, const wchar_t* pressed)
        {
            auto* button = new ImageButton(true);
            button->SetName(name);
            button->SetImage(0, normal);
            button->SetImage(1, hover);
            button->SetImage(2, pressed);
            const FloatSize size = GetTextureSize(button->GetImage(0));
            button->SetSizeXY(size.width, size.height);
            return button;
        }
    }

    TabContainer::TabContainer()
        : tabImageLeft(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/TabLabelLeft")),
          tabImageMiddle(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/TabLabelMiddle")),
          tabImageRight(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/TabLabelRight")), pressSound(GetClickSoundPlayer().Load(kPressSound)),
          dragSound(GetClickSoundPlayer().Load(kPressSound))
    {
        buttonsContainer = new Frame();
        buttonsContainer->SetName(L"buttons_container");
        // Tabs scrolled past either end of the strip must not draw over the scroll buttons, hence
        // the clipping.
        buttonsContainer->SetClipping(true);
        children.Append(buttonsContainer);
        fadeBar = new Frame();
        fadeBar->SetName(L"fade_bar");
        fadeBar->SetBackground(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/TabFadeBottom"));
        fadeBar->SetBackgroundDisplayType(kBackgroundStretch);
        // Only the height follows the strip; the width is set by UpdateTabStrip, because the bar
        // has to cover tabs that lie beyond the visible part.
        fadeBar->SetAutoSpan(false, true);
        buttonsContainer->children.Append(fadeBar);
        pagesContainer = new Frame();
        pagesContainer->SetName(L"pages_container");
        children.Append(pagesContainer);

        tabListButton = MakeImageButton(L"tab_list_button", L"Art/2DArt/UIImages/Buttons/ExpandButtonNormal",
                                        L"Art/2DArt/UIImages/Buttons/ExpandButtonHover", L"Art/2DArt/UIImages/Buttons/ExpandButtonPressed");
        tabListButton->SetHorizontalAnchor(kAnchorInsideRight, tabListButton->anchorOffset);
        tabListButton->SetVisible(false);
        children.Append(tabListButton);
        // Owned by the button before its text is set: setting text can throw (the first markup parse
        // reads the named colours), and an unowned label would then be lost.
        tabListTooltip = new AdvancedLabel();
        tabListButton->SetAttachedControl(kAttachCursor, tabListTooltip);
        static_cast<TextSource*>(tabListTooltip)->SetText(kShowList);

        tabList = new TabList();
        tabList->acceptsFocus = true;
        tabList->SetHorizontalAnchor(kAnchorOutsideRight, tabList->anchorOffset);
        tabList->SetVisible(false);
        children.Append(tabList);

        scrollLeftButton = MakeImageButton(L"scroll_left_button", L"Art/2DArt/UIImages/Buttons/TriangleButtonNormal",
                                           L"Art/2DArt/UIImages/Buttons/TriangleButtonHover", L"Art/2DArt/UIImages/Buttons/TriangleButtonPressed");
        // Both scroll buttons use the same triangle images. The left one is turned by half, and
        // its clone is set upright again to serve as the right one.
        scrollLeftButton->orientation = ImageButton::kHalfTurn;
        scrollLeftButton->repeatEnabled = true;
        scrollLeftButton->repeatInterval = 0.2f;
        scrollLeftButton->SetVisible(false);
        children.Append(scrollLeftButton);
        scrollRightButton = static_cast<ImageButton*>(scrollLeftButton->Clone());
        scrollRightButton->SetName(L"scroll_right_button");
        scrollRightButton->orientation = ImageButton::kUpright;
        children.Append(scrollRightButton);

        // The handlers are attached last, once every control they use exists, so the SetVisible
        // calls above do not run them half way through construction. The wheel is also taken over
        // the scroll buttons, so scrolling goes on when the pointer drifts onto them.
        for (Element* strip : std::initializer_list<Element*>{buttonsContainer, scrollLeftButton, scrollRightButton})
            strip->MouseWheel.Subscribe(this, &TabContainer::OnStripWheel);
        tabListButton->Click.Subscribe(this, &TabContainer::OnTabListButton);
        scrollLeftButton->Click.Subscribe(this, &TabContainer::OnScrollLeft);
        scrollRightButton->Click.Subscribe(this, &TabContainer::OnScrollRight);
        tabList->MouseDown.Subscribe(this, &TabContainer::OnTabListPress);
        tabList->FocusLost.Subscribe(this, &TabContainer::OnTabListFocusLost);
        tabList->VisibilityChanged.Subscribe(this, &TabContainer::OnTabListVisibility);
        tabList->ItemChosen.Subscribe(this, &TabContainer::OnTabListChosen);
    }

    TabContainer::~TabContainer()
    {
        // The children go after this body; none of them may call back into it.
        for (const Tab& tab : tabs)
        {
            // The tabs vector is a member of this class and is gone before the base class destroys
            // the children, so a late resize or capture event would walk a dead vector.
            tab.button->MouseDown.Unsubscribe(this, &TabContainer::OnTabMouseDown);
            tab.button->MouseUp.Unsubscribe(this, &TabContainer::OnTabMouseUp);
            tab.button->CaptureLost.Unsubscribe(this, &TabContainer::OnTabCaptureLost);
            tab.button->SizeChanged.Unsubscribe(this, &TabContainer::OnTabResized);
        }
        // Losing focus or visibility during teardown would otherwise run handlers that use the
        // list and its tooltip.
        tabList->VisibilityChanged.Unsubscribe(this, &TabContainer::OnTabListVisibility);
        tabList->FocusLost.Unsubscribe(this, &TabContainer::OnTabListFocusLost);
    }

    void TabContainer::PlaySound(const std::shared_ptr<ClickSound>& sound) const
    {
        if (sound)
            GetClickSoundPlayer().Play(*sound);
    }

    // Buttons are looked up by pointer because a tab's index changes with moves and removals.
    // Gives -1 for a button that is not in the vector, and callers must check for it.
    std::int32_t TabContainer::IndexOf(const Element* button) const
    {
        for (std::size_t i = 0; i < tabs.size(); ++i)
            if (tabs[i].button == button)
                return static_cast<std::int32_t>(i);
        return -1;
    }

    // --- Tabs ----------------------------------------------------------------------------------------

    Frame* TabContainer::AddTab(const std::wstring& name)
    {
        // The list entry and the tabs entry are both appended, so one index names the same tab in
        // both.
        tabList->AddItem(name);
        auto* button = new TabButton(tabImageLeft, tabImageMiddle, tabImageRight);
        buttonsContainer->children.Append(button);
        button->mouseEnabled = true;
        button->SetVisible(tabButtonsShown);
        button->inactiveBrightness = fadeBar->IsVisible() ? 0.85f : 0.65f;
        // The text is set before SizeChanged is subscribed, so the resize it causes does not lay
        // out the strip while this tab is still missing from the vector. The call at the end does
        // it once.
        static_cast<TextSource&>(button->GetLabel()).SetText(name);
        button->colour = DefaultTabColour();
        button->ApplyColours(false);
        button->MouseDown.Subscribe(this, &TabContainer::OnTabMouseDown);
        button->MouseUp.Subscribe(this, &TabContainer::OnTabMouseUp);
        button->CaptureLost.Subscribe(this, &TabContainer::OnTabCaptureLost);
        button->SizeChanged.Subscribe(this, &TabContainer::OnTabResized);

        auto* page = new Frame();
        page->SetAutoSpan(true, true);
        page->SetSize(pagesContainer->GetSize());
        page->SetBackground(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Background1"));
        page->SetBackgroundDisplayType(kBackgroundTile);
        // A page starts disabled and hidden; SelectTab is what turns it on.
        page->SetEnabled(false);
        page->SetVisible(false);
        pagesContainer->children.Append(page);
        BorderDefinition border(L"Art/2DArt/UIImages/Borders/Border3TopLeft", L"Art/2DArt/UIImages/Borders/Border3Top",
                                L"Art/2DArt/UIImages/Borders/Border3TopRight", L"Art/2DArt/UIImages/Borders/Border3Left",
                                L"Art/2DArt/UIImages/Borders/Border3Right", L"Art/2DArt/UIImages/Borders/Border3BottomLeft",
                                L"Art/2DArt/UIImages/Borders/Border3Bottom", L"Art/2DArt/UIImages/Borders/Border3BottomRight");
        border.colour = DefaultTabColour();
        // Padding equal to the border's thickness keeps the page's content clear of the border
        // images.
        page->SetPadding({border.LeftThickness(), border.TopThickness(), border.RightThickness(), border.BottomThickness()});
        page->SetBorderImages(border);

        tabs.push_back({page, button, name});
        // The first tab selects itself, so SelectionChanged is raised with 0 before the caller has
        // received the page pointer.
        if (tabs.size() == 1)
            SelectTab(0);
        UpdateTabStrip();
        return page;
    }

    void TabContainer::RemoveTab(std::size_t index)
    {
        if (index >= tabs.size())
            return;
        tabList->RemoveItem(index);
        // Copied, because the button and page pointers are still needed while the containers and
        // the vector are being changed.
        Tab tab = tabs[index];
        // Ends a drag of this very tab; otherwise the next Update would go on with a pointer to a
        // removed button.
        if (draggedButton == tab.button)
            draggedButton = nullptr;
        buttonsContainer->children.Remove(tab.button);
        pagesContainer->children.Remove(tab.page);
        tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(index));
        UpdateTabStrip();
        const auto removed = static_cast<std::int32_t>(index);
        // The selection stays on the tab it named: an earlier removal shifts it down one; removing
        // the selected tab selects the one now in its place (the new last one at the end), shown.
        if (removed < selectedIndex)
            --selectedIndex;
        else if (removed == selectedIndex)
        {
            // SelectTab ignores the index that is already selected, so it must be cleared first.
            // With three tabs and 1 removed, min(1, 1) is 1 again and would be skipped. With 2
            // removed, min(2, 1) picks the new last tab. When no tab is left the selection stays
            // -1 and no event is raised.
            selectedIndex = -1;
            if (!tabs.empty())
                SelectTab(std::min(removed, static_cast<std::int32_t>(tabs.size()) - 1));
        }
    }

    void TabContainer::RemoveAllTabs()
    {
        tabList->RemoveAllItems();
        draggedButton = nullptr;
        while (!tabs.empty())
        {
            buttonsContainer->children.Remove(tabs.back().button);
            pagesContainer->children.Remove(tabs.back().page);
            tabs.pop_back();
        }
        // With no tabs the strip's height becomes 0, the scroll buttons and the list are hidden,
        // and the pages area takes the full height.
        UpdateTabStrip();
        // Needed for the next AddTab to select its tab, since SelectTab(0) would do nothing if 0
        // were still recorded. SelectionChanged is not raised here.
        selectedIndex = -1;
    }

    void TabContainer::SelectTab(std::int32_t index)
    {
        // Selecting the current tab again raises no event. The unsigned cast turns a negative
        // index into a huge one, so the same test rejects it.
        if (index == selectedIndex || index == -1 || static_cast<std::uint32_t>(index) >= tabs.size())
            return;
        for (std::size_t i = 0; i < tabs.size(); ++i)
        {
            if (static_cast<std::int32_t>(i) == index)
                continue;
            tabs[i].page->SetEnabled(false);
            tabs[i].page->SetVisible(false);
            tabs[i].button->ApplyColours(false);
            buttonsContainer->children.SendToBack(tabs[i].button);
        }
        Tab& tab = tabs[static_cast<std::size_t>(index)];
        tab.page->SetEnabled(true);
        tab.page->SetVisible(true);
        tab.button->ApplyColours(true);
        // The order of these two calls matters: the fade bar goes over the unselected tabs, then
        // the selected tab goes over the bar.
        buttonsContainer->children.BringToFront(fadeBar);
        buttonsContainer->children.BringToFront(tab.button);
        selectedIndex = index;
        ScrollTabIntoView(static_cast<std::size_t>(index));
        tabList->SetSelected(index);
        // Raised last, so handlers find the index, the pages, the scroll position and the list
        // already updated.
        SelectionChanged.Raise(index);
    }

    // Stops at the last tab instead of wrapping round; with nothing selected it starts at the
    // first.
    void TabContainer::SelectNextTab()
    {
        if (tabs.empty())
            return;
        if (selectedIndex < 0)
            SelectTab(0);
        else if (static_cast<std::size_t>(selectedIndex) + 1 < tabs.size())
            SelectTab(selectedIndex + 1);
    }

    // Stops at the first tab; with nothing selected it starts at the last.
    void TabContainer::SelectPreviousTab()
    {
        if (tabs.empty())
            return;
        if (selectedIndex < 0)
            SelectTab(static_cast<std::int32_t>(tabs.size()) - 1);
        else if (selectedIndex > 0)
            SelectTab(selectedIndex - 1);
    }

    void TabContainer::SetTabTitle(std::size_t index, const std::wstring& text)
    {
        if (index >= tabs.size())
            return;
        tabs[index].name = text;
        static_cast<TextSource&>(tabs[index].button->GetLabel()).SetText(text);
        tabList->SetItemText(index, text);
        // A title of another length shifts the tabs after it, so the selected tab, which need not
        // be the renamed one, is brought back into view.
        if (selectedIndex >= 0)
            ScrollTabIntoView(static_cast<std::size_t>(selectedIndex));
    }

    void TabContainer::SetTabColour(std::size_t index, std::optional<std::uint32_t> colour)
    {
        if (index >= tabs.size())
            return;
        const std::uint32_t value = colour.value_or(DefaultTabColour());
        Tab& tab = tabs[index];
        tab.button->colour = value;
        // The stored colour has no effect on the text and tint until it is applied, and passing
        // the current state keeps a selected tab looking selected.
        tab.button->ApplyColours(tab.button->IsSelected());
        if (BorderDefinition* border = tab.page->GetBorderImages())
            border->colour = value;
    }

    void TabContainer::SetTabImage(const std::shared_ptr<Image>& image)
    {
        // A custom image replaces the whole three-part look: the ends are dropped and the middle
        // is stretched alone. The members are changed as well as the buttons, so tabs added later
        // get the same image.
        tabImageLeft.reset();
        tabImageRight.reset();
        tabImageMiddle = image;
        for (Tab& tab : tabs)
            tab.button->SetImages(tabImageLeft, tabImageMiddle, tabImageRight);
        UpdateTabStrip();
    }

    // Changes the tabs only; showing or hiding the bar is left to the caller. AddTab picks between
    // the same two values from the bar's visibility, so the two places must agree.
    void TabContainer::UpdateInactiveBrightness(bool fadeBarShown)
    {
        for (Tab& tab : tabs)
        {
            tab.button->inactiveBrightness = fadeBarShown ? 0.85f : 0.65f;
            tab.button->ApplyColours(tab.button->IsSelected());
        }
    }

    // --- The strip -----------------------------------------------------------------------------------

    std::int32_t TabContainer::TabCutByLeftEdge() const
    {
        // A tab that ends exactly on the edge counts as cut. With tabs 100 wide and an offset of
        // -100, tab 0 spans -100 to 0 and is returned, so the left button still has a tab to
        // scroll to.
        const float o = buttonsContainer->GetContentOffset().x;
        for (std::size_t i = 0; i < tabs.size(); ++i)
        {
            const float x = tabs[i].button->GetPosition().x, w = tabs[i].button->GetWidth();
            if (x + o < 0.0f && x + w + o >= 0.0f)
                return static_cast<std::int32_t>(i);
        }
        return -1;
    }

    std::int32_t TabContainer::TabCutByRightEdge() const
    {
        // A tab that starts exactly on the edge is not counted as cut, which is why
        // ScrollTabIntoView leaves one unit of room on this side.
        const float o = buttonsContainer->GetContentOffset().x, edge = buttonsContainer->GetWidth();
        for (std::size_t i = 0; i < tabs.size(); ++i)
        {
            const float x = tabs[i].button->GetPosition().x, w = tabs[i].button->GetWidth();
            if (x + w + o >= edge && x + o < edge)
                return static_cast<std::int32_t>(i);
        }
        return -1;
    }

    bool TabContainer::Overflows() const
    {
        // Compares with the container's full width, not the strip narrowed by the buttons, as
        // UpdateTabStrip does. Hidden tabs take no room, and a total equal to the width still
        // fits.
        float total = 0.0f;
        for (const Tab& tab : tabs)
            if (tab.button->IsVisible())
                total += tab.button->GetWidth();
        return total > GetWidth();
    }

    void TabContainer::SetScrollButtonStates()
    {
        // Each button is enabled exactly when its click handler would find a cut tab to scroll to.
        scrollLeftButton->SetEnabled(TabCutByLeftEdge() >= 0);
        scrollRightButton->SetEnabled(TabCutByRightEdge() >= 0);
    }

    void TabContainer::UpdateTabStrip()
    {
        // Placing buttons resizes them through their labels, which asks for this again.
        if (updatingStrip)
            return;
        // Must be cleared again at the end: a return added in between would block every later
        // layout.
        updatingStrip = true;
        // The first pass only measures, because right and centred strips need the total width
        // before the first button can be placed.
        float total = 0.0f, stripHeight = 0.0f;
        for (std::size_t i = 0; i < tabs.size(); ++i)
        {
            Tab& tab = tabs[i];
            tab.page->SetPosition(0.0f, 0.0f);
            tab.page->SetSize(pagesContainer->GetSize());
            const bool isSelected = static_cast<std::int32_t>(i) == selectedIndex;
            tab.button->ApplyColours(isSelected);
            if (isSelected)
            {
                // A newly added button lies on top of the bar, so the stacking is restored at each
                // layout, bar first and selected tab second.
                buttonsContainer->children.BringToFront(fadeBar);
                buttonsContainer->children.BringToFront(tab.button);
            }
            if (tab.button->IsVisible())
            {
                total += tab.button->GetWidth();
                stripHeight = std::max(stripHeight, tab.button->GetHeight());
            }
        }
        const float width = GetWidth();
        const bool overflow = total > width;
        if (overflow)
        {
            tabListButton->SetVisible(true);
            scrollLeftButton->SetVisible(true);
            scrollRightButton->SetVisible(true);
            SetScrollButtonStates();
            const float stripBottom = buttonsContainer->GetHeight();
            tabListButton->SetPosition(width - tabListButton->GetWidth(), stripBottom - tabListButton->GetHeight());
            scrollLeftButton->SetPosition(0.0f, stripBottom - scrollLeftButton->GetHeight());
            scrollRightButton->SetPosition(tabListButton->GetPosition().x - scrollRightButton->GetWidth(), stripBottom - scrollRightButton->GetHeight());
        }
        else
        {
            tabListButton->SetVisible(false);
            // The list must not stay open without the button that closes it. Hiding it also sets
            // the tooltip back through OnTabListVisibility.
            tabList->SetVisible(false);
            scrollLeftButton->SetVisible(false);
            scrollRightButton->SetVisible(false);
        }
        // Covers the tabs to their very end when they overflow, and the empty part of the strip
        // when they do not.
        fadeBar->SetWidth(std::max(total, width));

        // For a width of 400 and tabs totalling 300, a right strip starts at 100 and a centred one
        // at 50. A centred strip that overflows starts at 0, like a left one.
        float x = 0.0f;
        if (stripAlignment == kStripRight)
            x = width - total;
        else if (stripAlignment == kStripCentre && !overflow)
            x = (width - total) / 2.0f;
        Tab* last = nullptr;
        for (Tab& tab : tabs)
        {
            if (!tab.button->IsVisible())
                continue;
            tab.button->SetPosition(x, 0.0f);
            x += tab.button->GetWidth();
            last = &tab;
        }

        buttonsContainer->SetPosition(0.0f, 0.0f);
        if (overflow)
        {
            // The strip fills the gap between the buttons. With a width of 400 and three buttons
            // of 20, it is 340 wide and starts at 20, so it ends at 360, where the right scroll
            // button begins.
            buttonsContainer->SetSizeXY(width - tabListButton->GetWidth() - scrollLeftButton->GetWidth() - scrollRightButton->GetWidth(), stripHeight);
            buttonsContainer->SetX(scrollLeftButton->GetWidth());
        }
        else
            buttonsContainer->SetSizeXY(width, stripHeight);
        // The pages take whatever height the strip leaves, so this has to follow the strip's
        // sizing.
        const float pagesTop = buttonsContainer->GetPosition().y + buttonsContainer->GetHeight();
        pagesContainer->SetPosition(0.0f, pagesTop);
        pagesContainer->SetSizeXY(width, GetHeight() - pagesTop);

        // The old scroll offset is kept but clamped, so no gap opens at either end after tabs go
        // or the container grows. If the last tab ends at 500, the strip is 340 wide and the
        // offset is -200, the tab would end at 300, so the offset becomes -160.
        float offset = buttonsContainer->GetContentOffset().x;
        if (overflow)
        {
            if (offset > 0.0f)
                offset = 0.0f;
            if (last != nullptr)
            {
                const float end = last->button->GetPosition().x + last->button->GetWidth();
                if (end + offset < buttonsContainer->GetWidth())
                    offset = buttonsContainer->GetWidth() - end;
            }
        }
        else
            offset = 0.0f;
        buttonsContainer->SetContentOffset({offset, buttonsContainer->GetContentOffset().y});
        // A list longer than the container scrolls instead of growing past it.
        tabList->SetMaxHeight(GetHeight());
        // Done again here because which tabs are cut depends on the final positions and offset.
        SetScrollButtonStates();
        updatingStrip = false;
    }

    void TabContainer::ScrollTabIntoView(std::size_t index)
    {
        if (index >= tabs.size())
            return;
        const TabButton& button = *tabs[index].button;
        const float x = button.GetPosition().x, w = button.GetWidth();
        const FloatPoint offset = buttonsContainer->GetContentOffset();
        // Moves the strip no further than needed, and not at all for a tab in full view. In a
        // strip 300 wide, a tab from 300 to 400 gives the offset -101 and ends at 299. The next
        // tab then starts at 299, just inside the edge, so TabCutByRightEdge finds it for the next
        // step.
        if (x + offset.x < 0.0f)
            buttonsContainer->SetContentOffset({-x, 0.0f});
        else if (x + w + offset.x >= buttonsContainer->GetWidth())
            buttonsContainer->SetContentOffset({buttonsContainer->GetWidth() - (x + w) - 1.0f, 0.0f});
        SetScrollButtonStates();
    }

    void TabContainer::MoveTab(std::size_t from, std::size_t to)
    {
        if (from >= tabs.size() || to >= tabs.size())
            return;
        tabList->MoveItem(from, to);
        // The two tabs trade places; those between them stay put. The child order in the
        // containers is untouched, because UpdateTabStrip places buttons by their order in the
        // vector.
        std::swap(tabs[from], tabs[to]);
        const auto f = static_cast<std::int32_t>(from), t = static_cast<std::int32_t>(to);
        // The selection follows its tab, so the page shown does not change, only its index.
        if (selectedIndex == f)
            selectedIndex = t;
        else if (selectedIndex == t)
            selectedIndex = f;
        UpdateTabStrip();
        // Raised because the selected tab's index is new, and before TabMoved, so listeners to
        // both hear of the selection first.
        if (selectedIndex == f || selectedIndex == t)
            SelectionChanged.Raise(selectedIndex);
        TabMoved.Raise(f, t);
    }

    void TabContainer::OnSizeChanged()
    {
        Frame::OnSizeChanged();
        UpdateTabStrip();
    }

    // --- Strip buttons and the list ------------------------------------------------------------------

    void TabContainer::OnStripWheel(Element*, MouseEventArgs* args)
    {
        // One wheel event scrolls by one tab, whatever its number of steps.
        if (args->wheelSteps < 0)
            OnScrollLeft(scrollLeftButton);
        else if (args->wheelSteps > 0)
            OnScrollRight(scrollRightButton);
    }

    void TabContainer::OnScrollLeft(Element*)
    {
        // Brings the cut tab fully into view, which leaves the one before it cut or touching the
        // edge. Repeated clicks, or holding the button, thus walk the strip tab by tab.
        if (const std::int32_t cut = TabCutByLeftEdge(); cut >= 0)
            ScrollTabIntoView(static_cast<std::size_t>(cut));
    }

    void TabContainer::OnScrollRight(Element*)
    {
        if (const std::int32_t cut = TabCutByRightEdge(); cut >= 0)
            ScrollTabIntoView(static_cast<std::size_t>(cut));
    }

    void TabContainer::OnTabListButton(Element*)
    {
        tabList->SetVisible(!tabList->IsVisible());
        // The list takes the focus so that losing it closes the list, through OnTabListFocusLost.
        // Without a UI root there is no focus to set.
        if (tabList->IsVisible() && tabList->GetUIRoot() != nullptr)
            tabList->GetUIRoot()->SetFocus(tabList);
    }

    void TabContainer::OnTabListVisibility(Element*)
    {
        static_cast<TextSource*>(tabListTooltip)->SetText(tabList->IsVisible() ? kHideList : kShowList);
    }

    void TabContainer::OnTabListPress(Element*, MouseEventArgs* args)
    {
        const FloatPoint p{args->screenX, args->screenY};
        // A press on the list button is left to that button's own click; if the list were hidden
        // here first, the click would show it again.
        if (tabList->IsVisible() && !tabList->GetScreenRect().Contains(p) && !tabListButton->GetScreenRect().Contains(p))
            tabList->SetVisible(false);
    }

    void TabContainer::OnTabListFocusLost(Element*) { tabList->SetVisible(false); }

    void TabContainer::OnTabListChosen(std::int32_t index)
    {
        if (index == -1)
            return;
        // SelectTab does nothing for the current tab, so choosing it in the list scrolls to it
        // instead; it may be out of view.
        if (index == selectedIndex)
            ScrollTabIntoView(static_cast<std::size_t>(index));
        else
            SelectTab(index);
    }

    // --- Pressing and dragging tabs ------------------------------------------------------------------

    void TabContainer::OnTabMouseDown(Element* button, MouseEventArgs* args)
    {
        const std::int32_t index = IndexOf(button);
        if (index < 0)
            return;
        if (args->button == 1)
        {
            args->handled = true;
            // Kept as a pointer, not an index, because the drag itself changes the tab's index. It
            // is set even when tabs are not draggable; Update checks that flag.
            draggedButton = tabs[static_cast<std::size_t>(index)].button;
            RequestUpdate();
            // With the capture, the release reaches the tab even when the pointer has left it, so
            // the drag can end anywhere.
            if (UIRoot* root = GetUIRoot())
                root->SetMouseCapture(draggedButton);
            PlaySound(pressSound);
            if (index == selectedIndex)
                ScrollTabIntoView(static_cast<std::size_t>(index));
            else
                SelectTab(index);
        }
        // Raised for any mouse button, and for button 1 after the selection has changed.
        TabPressed.Raise(index, args->button);
    }

    void TabContainer::OnTabMouseUp(Element*, MouseEventArgs* args)
    {
        if (args->button != 1)
            return;
        args->handled = true;
        if (draggedButton == nullptr)
            return;
        // Cleared before the capture is released, so the drag is already over when the
        // capture-lost handler runs.
        draggedButton = nullptr;
        if (UIRoot* root = GetUIRoot())
            root->ReleaseMouseCapture();
    }

    void TabContainer::OnTabCaptureLost(TabButton*)
    {
        draggedButton = nullptr;
        // Zero lets the next drag take its first step near an edge without waiting.
        nextDragMove = 0.0f;
    }

    void TabContainer::Update(float totalTime, float elapsed)
    {
        Frame::Update(totalTime, elapsed);
        if (tabsDraggable && draggedButton != nullptr)
            Drag(totalTime);
    }

    void TabContainer::Drag(float time)
    {
        const std::int32_t a = IndexOf(draggedButton);
        UIRoot* root = GetUIRoot();
        if (a < 0 || root == nullptr)
            return;
        const float p = static_cast<float>(root->mouseX);
        const std::int32_t left = TabCutByLeftEdge(), right = TabCutByRightEdge();
        // With the left edge cutting tab 2, tabs up to 3 count as near it; the right edge works
        // the same way in mirror image.
        const bool nearEdge = (left >= 0 && a <= left + 1) || (right >= 0 && a >= right - 1);
        // Near an edge a move also scrolls the strip, which can bring a new neighbour under a
        // pointer that is not moving. Without the wait the tab would race to the end at one place
        // per update.
        if (nearEdge && time < nextDragMove)
            return;
        // Set even when no move follows, so a tab that has just come near an edge waits 0.2
        // seconds before its first step there.
        nextDragMove = time + kDragStepSeconds;
        const std::size_t count = tabs.size();
        // A null pointer stands for a missing neighbour at either end of the strip. The rectangles
        // are in screen units, like the mouse position.
        const FloatRect* prev = nullptr;
        const FloatRect* next = nullptr;
        FloatRect prevRect, nextRect;
        if (a > 0)
            prevRect = tabs[static_cast<std::size_t>(a) - 1].button->GetScreenRect(), prev = &prevRect;
        if (static_cast<std::size_t>(a) + 1 < count)
            nextRect = tabs[static_cast<std::size_t>(a) + 1].button->GetScreenRect(), next = &nextRect;
        std::int32_t target = a;
        if (!nearEdge)
        {
            // The pointer must pass the neighbour's middle, which stops tabs of unequal width from
            // flipping back and forth. Drag a tab at 100 to 150 past one at 150 to 350: they swap
            // beyond 250, the neighbour's middle moves to 200, and the pointer is still to the
            // right of it.
            if (prev != nullptr && p < (prev->left + prev->right) * 0.5f)
                target = a - 1;
            else if (next != nullptr && p > (next->left + next->right) * 0.5f)
                target = a + 1;
        }
        else if (prev != nullptr && p < prev->right)
            target = a - 1;
        else if (next != nullptr && p >= next->left)
            target = a + 1;
        if (target == a || static_cast<std::size_t>(target) >= count)
            return;
        MoveTab(static_cast<std::size_t>(a), static_cast<std::size_t>(target));
        // Looked up afresh, because MoveTab has laid the strip out again and the earlier results
        // may no longer hold.
        const std::int32_t cutLeft = TabCutByLeftEdge(), cutRight = TabCutByRightEdge();
        if ((cutLeft >= 0 && target <= cutLeft) || (cutRight >= 0 && target >= cutRight))
            ScrollTabIntoView(static_cast<std::size_t>(target));
        PlaySound(dragSound);
        // The tabs have moved under the pointer without a mouse move, so the control beneath it
        // has to be found again.
        root->FindControlUnderCursor();
    }
}

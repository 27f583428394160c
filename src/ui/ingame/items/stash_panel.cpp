/*
 * Keeps one tab per visible stash record of the session and turns what the player does with the
 * tabs into requests to the server. Build fills entries_ and the tab container in the same order,
 * and OnTabsSwapped keeps the two in step when tabs are dragged. A tab whose record names no
 * inventory yet has no grid; its contents are asked for once it is selected in a shown panel, and
 * OnStashTabChanged then makes the grid. A new session or area throws all tabs away and builds
 * them again.
 */
#include "ui/ingame/items/stash_panel.h"

#include <algorithm>
#include <numeric>

#include "items/inventory_set.h"
#include "session/instance_session.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/tab_button.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/items/item_panel_host.h"
#include "ui/ingame/items/item_container_grids.h"
#include "ui/ingame/items/stash_tab_customise_window.h"
#include "utility/log.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr std::int32_t kRightButton = 2;

        // Makes a picture at its texture's own size, centred across its parent. The caller has to
        // append the frame, as nothing here holds on to it.
        Standard::Frame* FramePicture(const wchar_t* image)
        {
            auto* frame = new Standard::Frame();
            const std::shared_ptr<Image> picture = ImageLibrary::Get().Find(image);
            frame->SetBackground(picture);
            frame->SetBackgroundDisplayType(kBackgroundStretch);
            frame->SetSize(GetTextureSize(picture));
            frame->SetHorizontalAnchor(kAnchorCentre, 0.0f);
            return frame;
        }
    }

    StashPanel::StashPanel() : InGamePanel(kLeftSide, L"Stash", L"Art/2DArt/UIImages/IconStashPanel", false, true, L"", L"")
    {
        content_ = new Layout::LayoutFrame();
        GetContentFrame()->children.Append(content_);
        content_->SetAutoSize(true, true);
        content_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        content_->SizeChanged.Subscribe(this, &StashPanel::OnLayoutResized);
        // The layout waits until the tabs and both pictures are in, so that it is not worked out
        // for each child in turn.
        content_->SuspendLayout();

        tabs_ = new Standard::TabContainer();
        content_->children.Append(tabs_);
        tabs_->SetName(L"tabs");
        tabs_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        tabs_->SetForegroundColour(StyleColour(L"$globalTextColour", 0xFFFFFFFFu));
        tabs_->stripAlignment = Standard::TabContainer::kStripCentre;
        tabs_->tabsDraggable = true;
        tabs_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        tabs_->SelectionChanged.Subscribe(this, &StashPanel::OnTabSelected);
        tabs_->TabMoved.Subscribe(this, &StashPanel::OnTabsSwapped);
        tabs_->TabPressed.Subscribe(this, &StashPanel::OnTabPressed);

        Standard::Frame* top = FramePicture(L"Art/2DArt/UIImages/PanelFrameTop");
        content_->children.Append(top);
        // The tabs were appended first; this moves the top picture ahead of them, giving the order
        // top, tabs, bottom.
        content_->children.SendToBack(top);
        content_->children.Append(FramePicture(L"Art/2DArt/UIImages/PanelFrameBottom"));
        content_->ResumeLayout();

        removeOnly_ = new Standard::AdvancedLabel();
        GetContentFrame()->children.Append(removeOnly_);
        removeOnly_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        removeOnly_->SetFontItalic(true);
        removeOnly_->SetForegroundColour(kRemoveOnlyColour);
        removeOnly_->SetAutoSize(true, true);
        static_cast<TextSource*>(removeOnly_)->SetText(kRemoveOnlyText);
        removeOnly_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        removeOnly_->SetVisible(false);

        SizeTabs();
        // Called by hand because the note did not exist when earlier size changes came, and its
        // place was skipped then.
        OnLayoutResized(content_);
    }

    StashPanel::~StashPanel()
    {
        // Lets go of the session and the customise window first, while the tabs and the note that
        // Clear works on still exist.
        SetSession(nullptr);
        content_->SizeChanged.Unsubscribe(this, &StashPanel::OnLayoutResized);
        tabs_->SelectionChanged.Unsubscribe(this, &StashPanel::OnTabSelected);
        tabs_->TabMoved.Unsubscribe(this, &StashPanel::OnTabsSwapped);
        tabs_->TabPressed.Unsubscribe(this, &StashPanel::OnTabPressed);
    }

    // The previous session must still exist at this point, since the handlers are taken off it
    // here. Passing null only detaches and empties the panel.
    void StashPanel::SetSession(Sessions::InstanceSession* session)
    {
        if (session_ != nullptr)
        {
            session_->StashTabChanged.Unsubscribe(this, &StashPanel::OnStashTabChanged);
            session_->EnteredArea.Unsubscribe(this, &StashPanel::OnRecordsArrived);
        }
        // The window belongs to the in-game UI, which may take it down before this panel.
        if (auto* window = static_cast<StashTabCustomiseWindow*>(customise_.Get()))
            window->Done.Unsubscribe(this, &StashPanel::OnCustomiseDone);
        // Forgetting the window makes the next right press fetch it and subscribe again.
        customise_ = ElementRef();
        // Cleared while session_ is still the old one: the entries hold indices into that
        // session's records, and a selection handler run by the removal would look them up through
        // session_.
        Clear();
        session_ = session;
        if (session == nullptr)
            return;
        session->StashTabChanged.Subscribe(this, &StashPanel::OnStashTabChanged);
        // The records come with the local player's details, on each area entered.
        session->EnteredArea.Subscribe(this, &StashPanel::OnRecordsArrived);
        Build();
    }

    void StashPanel::Clear()
    {
        tabs_->RemoveAllTabs();
        entries_.clear();
        // Until Build sets this again, OnStashTabChanged and RequestSelectedContents do nothing.
        built_ = false;
        removeOnly_->SetVisible(false);
        SizeTabs();
    }

    void StashPanel::OnRecordsArrived()
    {
        // Everything is rebuilt, as the old entries hold indices into a record list that may have
        // changed.
        Clear();
        Build();
        if (IsVisible())
            RequestSelectedContents();
    }

    std::wstring StashPanel::Title(std::uint16_t record) const
    {
        const Sessions::StashTabRecord& r = session_->GetStashTabs()[record];
        return r.removeOnly != 0 ? r.name + kRemoveOnlySuffix : r.name;
    }

    // Needs a session, and entries_ and the container both empty as Clear leaves them, since an
    // entry's index has to equal its tab's.
    void StashPanel::Build()
    {
        const auto& records = session_->GetStashTabs();
        // Holds record indices, not tab positions. Of records 0, 1 and 2 with 1 hidden and
        // positions 4 and 0 for the others, it holds 0, 2 and after sorting 2, 0, so the first tab
        // shows record 2.
        std::vector<std::uint16_t> shown;
        // Stopping short of kNoTab keeps that value free to mean that no tab is selected, and
        // keeps each index within 16 bits.
        for (std::size_t i = 0; i < records.size() && i < kNoTab; ++i)
            if (records[i].hidden == 0)
                shown.push_back(static_cast<std::uint16_t>(i));
        // Equal positions keep the server's order.
        std::stable_sort(shown.begin(), shown.end(), [&](std::uint16_t a, std::uint16_t b) { return records[a].position < records[b].position; });
        entries_.reserve(shown.size());
        for (std::uint16_t record : shown)
        {
            const Sessions::StashTabRecord& r = records[record];
            // The position kept is the one the server gave, not the index in entries_;
            // OnTabsSwapped compares the two to see what to send.
            entries_.push_back({nullptr, nullptr, record, r.position, r.customisable != 0});
            Standard::Frame* page = tabs_->AddTab(Title(record));
            entries_.back().page = page;
            const std::size_t position = tabs_->GetTabCount() - 1;
            if (r.customisable != 0)
            {
                // A colour of 0 counts as no colour of its own, so the tab gets an empty optional
                // instead.
                tabs_->SetTabColour(position, r.colour != 0 ? std::optional<std::uint32_t>(r.colour) : std::nullopt);
                Standard::TabButton* button = tabs_->tabs[position].button;
                if (button->GetAttachedControl(kAttachCursor) == nullptr)
                {
                    auto* hint = new Standard::ThemedLabel();
                    button->SetAttachedControl(kAttachCursor, hint);
                    static_cast<TextSource*>(hint)->SetText(kCustomiseHint);
                }
            }
            // Without an inventory id the page stays empty and the entry's grid null, which is
            // what makes RequestSelectedContents ask for the contents.
            if (r.inventoryId != 0)
                MakeGrid(record);
            else
                page->children.Clear();
        }
        SizeTabs();
        // Has to be set before the call below, which would otherwise ask for nothing.
        built_ = true;
        // Called by hand because a selection made while the tabs were being added came before
        // built_ was set, and possibly before the entry knew its page.
        OnTabSelected(tabs_->selectedIndex);
    }

    void StashPanel::MakeGrid(std::uint16_t record)
    {
        // A record without an entry, such as a hidden one, is passed over here, so
        // OnStashTabChanged need not check for it.
        auto entry = std::find_if(entries_.begin(), entries_.end(), [record](const TabEntry& e) { return e.record == record; });
        if (entry == entries_.end() || session_ == nullptr)
            return;
        const auto position = static_cast<std::size_t>(entry - entries_.begin());
        Standard::Frame* page = tabs_->tabs[position].page;
        // The page is emptied and the pointer reset together, so that a second call for the same
        // record replaces the grid and leaves no pointer to the old one.
        page->children.Clear();
        entry->grid = nullptr;
        const std::uint32_t inventoryId = session_->GetStashTabs()[record].inventoryId;
        // An unknown inventory is only logged; the grid is made with that id all the same.
        if (session_->GetOwnInventories().GetInventory(inventoryId) == nullptr)
            LOG_WARN(L"Stash tab " << record << L" names inventory " << inventoryId << L", which the player does not have");
        auto* grid = new ItemControls::PlayerInventoryGrid(session_, inventoryId);
        page->children.Append(grid);
        grid->SetPosition(kGridAt.x, kGridAt.y);
        grid->SetSocketMask(kSocketMask);
        grid->RefreshSocketDisplay();
        entry->grid = grid;
    }

    void StashPanel::OnStashTabChanged(std::uint16_t record)
    {
        if (built_)
            MakeGrid(record);
    }

    void StashPanel::SizeTabs()
    {
        const float strip = tabs_->buttonsContainer != nullptr ? tabs_->buttonsContainer->GetHeight() : 0.0f;
        // The strip's height is added on top, so the area under it stays a square of side
        // kTabsSide however tall the strip is.
        tabs_->SetSizeXY(kTabsSide, strip + kTabsSide);
    }

    void StashPanel::OnScreenResized(FloatSize size)
    {
        InGamePanel::OnScreenResized(size);
        SizeTabs();
    }

    void StashPanel::OnSizeChanged()
    {
        InGamePanel::OnSizeChanged();
        if (tabs_ != nullptr)
            SizeTabs();
    }

    void StashPanel::OnLayoutResized(Element*)
    {
        content_->CentreVertically();
        // SizeChanged is subscribed before the note is made, so this can run during construction
        // without one.
        if (removeOnly_ == nullptr)
            return;
        // The remove-only note in the middle of the room under the tabs, inside the panel.
        const float below = content_->GetPosition().y + content_->GetHeight();
        // With the layout ending at 700, a frame 800 high and a note 20 high, y is 750 - 10 = 740,
        // leaving 40 free above and below. Truncating keeps the note on a whole coordinate.
        const float y = std::trunc((below + GetContentFrame()->GetHeight()) * 0.5f - removeOnly_->GetHeight() * 0.5f);
        if (removeOnly_->GetPosition().y != y)
            removeOnly_->SetY(y);
    }

    // Gives the index of the record in the session's list, which differs from the tab's place once
    // tabs are hidden or sorted.
    std::uint16_t StashPanel::GetSelectedStashTabIndex() const
    {
        const std::int32_t selected = tabs_->selectedIndex;
        if (selected < 0 || static_cast<std::size_t>(selected) >= entries_.size())
            return kNoTab;
        return entries_[static_cast<std::size_t>(selected)].record;
    }

    void StashPanel::PreviousTab() { tabs_->SelectPreviousTab(); }
    void StashPanel::NextTab() { tabs_->SelectNextTab(); }

    // Matches by page and not by index, because the container may already have moved its tabs when
    // this is asked while entries_ is swapped only in OnTabsSwapped; an index would then give the
    // neighbour's entry.
    StashPanel::TabEntry* StashPanel::EntryOfTab(std::int32_t position)
    {
        if (position < 0 || static_cast<std::size_t>(position) >= tabs_->tabs.size())
            return nullptr;
        const Standard::Frame* page = tabs_->tabs[static_cast<std::size_t>(position)].page;
        auto entry = std::find_if(entries_.begin(), entries_.end(), [page](const TabEntry& e) { return e.page == page; });
        return entry != entries_.end() ? &*entry : nullptr;
    }

    void StashPanel::RequestSelectedContents()
    {
        const TabEntry* entry = EntryOfTab(tabs_->selectedIndex);
        // A grid means the contents have come, so such a tab is not asked for again.
        if (session_ != nullptr && built_ && entry != nullptr && entry->grid == nullptr)
            session_->SelectStashTab(entry->record);
    }

    void StashPanel::OnVisibilityChanged()
    {
        InGamePanel::OnVisibilityChanged();
        // Makes up for tabs selected while the panel was not shown, for which OnTabSelected asks
        // nothing.
        if (IsVisible())
            RequestSelectedContents();
    }

    void StashPanel::OnTabSelected(std::int32_t position)
    {
        const TabEntry* entry = EntryOfTab(position);
        // The note follows the selection even in a hidden panel, so it is right when the panel
        // opens; only the request waits for the panel to be shown.
        removeOnly_->SetVisible(session_ != nullptr && entry != nullptr && session_->GetStashTabs()[entry->record].removeOnly != 0);
        if (IsShown())
            RequestSelectedContents();
    }

    void StashPanel::OnTabsSwapped(std::int32_t a, std::int32_t b)
    {
        const auto count = static_cast<std::int32_t>(entries_.size());
        if (a < 0 || b < 0 || a >= count || b >= count)
            return;
        // Done even without a session, as the entries have to follow the container's order in any
        // case.
        std::swap(entries_[static_cast<std::size_t>(a)], entries_[static_cast<std::size_t>(b)]);
        if (session_ == nullptr)
            return;
        for (std::size_t i = 0; i < entries_.size(); ++i)
        {
            TabEntry& entry = entries_[i];
            const auto place = static_cast<std::uint16_t>(i);
            // Only entries whose place differs from the last known position are sent. Swapping the
            // first two of positions 0, 1, 2 leaves 1, 0, 2, so two requests go out and the third
            // tab is left alone.
            if (entry.position == place)
                continue;
            session_->SendReorderStashTab(entry.record, place);
            // Taken over without waiting for an answer, so that the next move is compared with
            // what was last asked for.
            entry.position = place;
        }
    }

    void StashPanel::OnTabPressed(std::int32_t position, std::int32_t button)
    {
        if (button != kRightButton || position < 0 || static_cast<std::size_t>(position) >= entries_.size())
            return;
        const TabEntry& entry = entries_[static_cast<std::size_t>(position)];
        if (!entry.customisable)
            return;
        // Selected first, so that the page whose border is measured below is the one on view.
        tabs_->SelectTab(position);
        auto* window = static_cast<StashTabCustomiseWindow*>(customise_.Get());
        if (window == nullptr)
        {
            ItemPanelHost* ui = ItemPanelHost::GetActive();
            window = ui != nullptr ? ui->GetStashTabCustomiseWindow() : nullptr;
            if (window == nullptr)
                return;
            // Subscribed only when the window is fetched; later presses find it through
            // customise_, so one Done does not call the handler twice.
            customise_ = ElementRef(window);
            window->Done.Subscribe(this, &StashPanel::OnCustomiseDone);
        }
        window->Open(position, entry.record);
        const Standard::Frame* page = tabs_->tabs[static_cast<std::size_t>(position)].page;
        const BorderDefinition* border = page->GetBorderImages();
        const FloatRect tab = tabs_->tabs[static_cast<std::size_t>(position)].button->GetScreenRect();
        const float borderTop = border != nullptr ? border->TopThickness() * page->GetScale().y : 0.0f;
        // The window hangs from the middle of the tab, lowered by the page's top border in pixels.
        // A tab from x = 100 to 180 with its bottom at 300, a border 4 thick and scale 0.5 give
        // (140, 302).
        window->PlacePanel({tab.left + tab.Width() * 0.5f, tab.bottom + borderTop});
        // Puts away a hint that is still up, which would otherwise stay beside the window just
        // opened.
        if (UIRoot* root = GetUIRoot(); root != nullptr && root->attachedPopupOwner != nullptr)
            root->attachedPopupOwner->HideAttachedControls();
    }

    void StashPanel::OnCustomiseDone(std::uint16_t record, std::int32_t position, const std::wstring& name, std::uint32_t colour)
    {
        // The tab may have moved or gone since the window opened: the record finds it.
        auto entry = std::find_if(entries_.begin(), entries_.end(), [record](const TabEntry& e) { return e.record == record; });
        if (entry == entries_.end() || session_ == nullptr)
            return;
        (void)position;
        const auto at = static_cast<std::size_t>(entry - entries_.begin());
        // Built from the name handed over, as Title would read the one in the record; the suffix
        // is added in the same way.
        tabs_->SetTabTitle(at, session_->GetStashTabs()[record].removeOnly != 0 ? name + kRemoveOnlySuffix : name);
        tabs_->SetTabColour(at, colour != 0 ? std::optional<std::uint32_t>(colour) : std::nullopt);
    }
}

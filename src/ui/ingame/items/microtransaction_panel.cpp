/*
 * Shows the session's stash tabs that carry the hidden flag as pages of a tab container, each
 * holding an inventory grid, with a shop button and a reclaim button. SetSession and each entered
 * area rebuild the pages from the session's records. Contents are fetched lazily: when the
 * selected page of a visible panel has no grid, the session is asked for that tab, and the later
 * StashTabChanged event makes the grid. The panel's records are kept in the order of the tabs,
 * which dragging relies on to send new positions. The reclaim button switches a mode of the cursor
 * frame, and its caption follows that frame's events.
 */
#include "ui/ingame/items/microtransaction_panel.h"

#include <algorithm>

#include "items/inventory_set.h"
#include "session/instance_session.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/tab_button.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/drawing.h"
#include "ui/image_library.h"
#include "ui/ingame/items/cursor_item_frame.h"
#include "ui/ingame/common/hud_services.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/items/item_panel_host.h"
#include "ui/ingame/items/item_container_grids.h"
#include "utility/log.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr float kButtonWidth = 255.0f;
        constexpr FloatPoint kShopAt{63.0f, 154.0f};
        constexpr FloatPoint kReclaimAt{655.0f, 154.0f};

        // The tip is a label attached above the button, where SetTip later finds it to change its
        // text. The button goes into the parent's children; the returned pointer is for
        // subscribing and updating.
        Standard::Button* MakeButton(Element& parent, FloatPoint at, const wchar_t* text, const wchar_t* tip)
        {
            auto* button = new Standard::Button(true);
            parent.children.Append(button);
            button->SetText(text);
            button->SetPosition(at.x, at.y);
            button->SetWidth(kButtonWidth);
            button->mouseEnabled = true;
            auto* label = new Standard::ThemedLabel();
            label->SetText(tip);
            button->SetAttachedControl(Element::kAttachAbove, label);
            return button;
        }

        // Does nothing when the attached control is missing or is not this kind of label.
        void SetTip(Standard::Button& button, const wchar_t* tip)
        {
            if (auto* label = dynamic_cast<Standard::AdvancedLabel*>(button.GetAttachedControl(Element::kAttachAbove)))
                label->SetText(tip);
        }
    }

    MicrotransactionPanel::MicrotransactionPanel()
        : InGamePanel(kLeftSide, L"Microtransactions", L"Art/2DArt/UIImages/IconPurchasesPanel", false, true, L"", L""),
          background_(ImageLibrary::Get().Find(kBackgroundImage))
    {
        tabs_ = new Standard::TabContainer();
        children.Append(tabs_);
        tabs_->SetName(L"tabs");
        tabs_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal", 11));
        tabs_->SetForegroundColour(StyleColour(L"$globalTextColour"));
        tabs_->stripAlignment = Standard::TabContainer::kStripCentre;
        // The alignment is a plain field, so the strip has to be told to apply it.
        tabs_->UpdateTabStrip();
        tabs_->tabsDraggable = true;
        tabs_->SelectionChanged.Subscribe(this, &MicrotransactionPanel::OnTabSelected);
        tabs_->TabMoved.Subscribe(this, &MicrotransactionPanel::OnTabsSwapped);

        shopButton_ = MakeButton(*this, kShopAt, kShopText, L"Click to open the online shop in a web browser");
        shopButton_->Click.Subscribe(this, &MicrotransactionPanel::OnShopClick);
        reclaimButton_ = MakeButton(*this, kReclaimAt, kReclaimText, kReclaimTip);
        reclaimButton_->Click.Subscribe(this, &MicrotransactionPanel::OnReclaimClick);
        Layout();
    }

    MicrotransactionPanel::~MicrotransactionPanel()
    {
        // The session is let go while the child controls still exist: this call empties the tabs
        // and resets the reclaim button's caption, and both are used again below for
        // unsubscribing.
        SetSession(nullptr);
        WatchCursor(nullptr);
        tabs_->SelectionChanged.Unsubscribe(this, &MicrotransactionPanel::OnTabSelected);
        tabs_->TabMoved.Unsubscribe(this, &MicrotransactionPanel::OnTabsSwapped);
        shopButton_->Click.Unsubscribe(this, &MicrotransactionPanel::OnShopClick);
        reclaimButton_->Click.Unsubscribe(this, &MicrotransactionPanel::OnReclaimClick);
    }

    // With no known host this gives an address without one, so OnShopClick checks the host before
    // calling it.
    std::wstring MicrotransactionPanel::ShopAddress() { return L"https://" + GetWebHost() + kShopPath; }

    // Takes null to detach the panel. The old session's handlers are removed before the pointer is
    // replaced, and the pages are built at once from whatever records the new session already has.
    // Passing the current session again simply rebuilds everything.
    void MicrotransactionPanel::SetSession(Sessions::InstanceSession* session)
    {
        if (session_ != nullptr)
        {
            session_->StashTabChanged.Unsubscribe(this, &MicrotransactionPanel::OnStashTabChanged);
            session_->EnteredArea.Unsubscribe(this, &MicrotransactionPanel::OnRecordsArrived);
        }
        // Cleared before the pointer changes, because the grids on the pages were made with the
        // old session.
        Clear();
        session_ = session;
        if (session != nullptr)
        {
            session->StashTabChanged.Subscribe(this, &MicrotransactionPanel::OnStashTabChanged);
            // The records come with the local player's details, on each area entered.
            session->EnteredArea.Subscribe(this, &MicrotransactionPanel::OnRecordsArrived);
            Build();
        }
        // The cursor is followed only while there is a session; without one, or without an active
        // host, the reclaim button goes back to its normal caption.
        const ItemPanelHost* ui = ItemPanelHost::GetActive();
        WatchCursor(session != nullptr && ui != nullptr ? ui->GetCursorItemFrame() : nullptr);
    }

    void MicrotransactionPanel::WatchCursor(CursorItemFrame* cursor)
    {
        if (auto* previous = static_cast<CursorItemFrame*>(cursor_.Get()))
            previous->changed.Unsubscribe(this, &MicrotransactionPanel::OnCursorChanged);
        cursor_ = ElementRef(cursor);
        if (cursor != nullptr)
            cursor->changed.Subscribe(this, &MicrotransactionPanel::OnCursorChanged);
        // The event reports only later changes, so the caption is set here from the cursor's
        // present state. No cursor counts as one holding nothing.
        OnCursorChanged(cursor != nullptr ? cursor->GetKind() : CursorItemFrame::kNothing);
    }

    // The records point at pages and grids that go with the tabs, so they are emptied together.
    // Clearing built_ makes tab changes and content requests do nothing until the next Build.
    void MicrotransactionPanel::Clear()
    {
        tabs_->RemoveAllTabs();
        records_.clear();
        built_ = false;
        Layout();
    }

    // The records may have changed in number and order, so everything is rebuilt rather than
    // patched.
    void MicrotransactionPanel::OnRecordsArrived()
    {
        Clear();
        Build();
        if (IsVisible())
            RequestSelectedContents();
    }

    // Needs a session and emptied records, since it appends to them; both callers clear first. The
    // local list holds indices into the session's records, not tab positions, because those
    // indices are what the session's calls and events use.
    void MicrotransactionPanel::Build()
    {
        const auto& records = session_->GetStashTabs();
        std::vector<std::uint16_t> shown;
        // An index is kept in 16 bits, so the loop stops after 65535 instead of wrapping round to
        // 0.
        for (std::size_t i = 0; i < records.size() && i <= 0xFFFFu; ++i)
            if (records[i].hidden != 0)
                shown.push_back(static_cast<std::uint16_t>(i));
        // Equal positions keep the server's order.
        std::stable_sort(shown.begin(), shown.end(), [&](std::uint16_t a, std::uint16_t b) { return records[a].position < records[b].position; });
        records_.reserve(shown.size());
        for (std::uint16_t index : shown)
        {
            const Sessions::StashTabRecord& r = records[index];
            Standard::Frame* page = tabs_->AddTab(r.removeOnly != 0 ? r.name + L" (Remove-only)" : r.name);
            // Added before MakeGrid is called, which looks the page up in this list. Pushing in
            // the same order as AddTab keeps entry i beside tab i.
            records_.push_back({nullptr, page, index, r.position});
            const std::size_t position = tabs_->GetTabCount() - 1;
            tabs_->SetTabColour(position, kTabColour);
            page->ClearBorder();
            page->SetBackground(nullptr);
            page->SetAutoSpan(false, false);
            page->SetAutoSize(true, true);
            page->SetHorizontalAnchor(kAnchorCentre, 0.0f);
            // A colour of 0 leaves the button's own text colour in place.
            if (r.colour != 0)
                tabs_->tabs[position].button->SetForegroundColour(r.colour);
            // An inventory id of 0 means there is nothing to show yet. The page stays empty and
            // its grid pointer null, which is what makes RequestSelectedContents ask for it.
            if (r.inventoryId != 0)
                MakeGrid(index);
            else
                page->children.Clear();
        }
        Layout();
        built_ = true;
        // Called by hand because a selection reported while the tabs were being added was ignored,
        // as built_ was still false. It asks for contents only if the panel is visible.
        OnTabSelected(tabs_->selectedIndex);
    }

    // Takes an index into the session's records and makes or replaces the grid of the matching
    // page. The session reports changes for tabs this panel does not show as well; those are not
    // found and are ignored.
    void MicrotransactionPanel::MakeGrid(std::uint16_t record)
    {
        auto found = std::find_if(records_.begin(), records_.end(), [record](const TabRecord& r) { return r.record == record; });
        if (found == records_.end() || session_ == nullptr)
            return;
        Standard::Frame* page = found->page;
        if (found->grid != nullptr)
            page->children.Clear();
        // The old grid was a child of the page and is gone after the clear, so the pointer must
        // not outlive it.
        found->grid = nullptr;
        const std::uint32_t inventoryId = session_->GetStashTabs()[record].inventoryId;
        // Only logged: the grid is still made for the unknown inventory.
        if (session_->GetOwnInventories().GetInventory(inventoryId) == nullptr)
            LOG_WARN(L"Microtransaction tab " << record << L" names inventory " << inventoryId << L", which the player does not have");
        auto* grid = new ItemControls::PlayerInventoryGrid(session_, inventoryId);
        page->SetPadding({});
        page->children.Append(grid);
        grid->SetY(kGridY);
        found->grid = grid;
        Layout();
    }

    void MicrotransactionPanel::OnStashTabChanged(std::uint16_t record)
    {
        // Before Build has finished there may be no page for the record, and Build reads the
        // inventory ids itself.
        if (built_)
            MakeGrid(record);
    }

    // Keeps the page area at a fixed place whatever the height of the button strip above it. With
    // a strip 30 high the container starts 30 above kTabsAt and is 30 taller, so the pages still
    // begin at kTabsAt. It has to run again whenever the strip may have changed height.
    void MicrotransactionPanel::Layout()
    {
        const float strip = tabs_->buttonsContainer != nullptr ? tabs_->buttonsContainer->GetHeight() : 0.0f;
        tabs_->SetPosition(kTabsAt.x, kTabsAt.y - strip);
        tabs_->SetSizeXY(kTabsSize.width, kTabsSize.height + strip);
    }

    void MicrotransactionPanel::OnSizeChanged()
    {
        InGamePanel::OnSizeChanged();
        // A size change can come before the constructor has made the tabs.
        if (tabs_ != nullptr)
            Layout();
    }

    void MicrotransactionPanel::OnScreenResized(FloatSize size)
    {
        InGamePanel::OnScreenResized(size);
        Layout();
    }

    void MicrotransactionPanel::Draw(const DrawContext& context)
    {
        InGamePanel::Draw(context);
        // Drawn after the base panel, so the image lies over what the base has painted.
        if (background_ != nullptr)
            DrawImageAt(background_, context, kBackgroundAt);
    }

    void MicrotransactionPanel::PreviousTab() { tabs_->SelectPreviousTab(); }
    void MicrotransactionPanel::NextTab() { tabs_->SelectNextTab(); }

    // Matches by page rather than by index, so the answer is right even while the tab order and
    // the records differ, as during a drag. Gives null for no selection or a position out of
    // range. The pointer is into the vector and lasts only until the records change.
    MicrotransactionPanel::TabRecord* MicrotransactionPanel::RecordOfTab(std::int32_t position)
    {
        if (position < 0 || static_cast<std::size_t>(position) >= tabs_->tabs.size())
            return nullptr;
        const Standard::Frame* page = tabs_->tabs[static_cast<std::size_t>(position)].page;
        auto found = std::find_if(records_.begin(), records_.end(), [page](const TabRecord& r) { return r.page == page; });
        return found != records_.end() ? &*found : nullptr;
    }

    // A page that has its grid is not asked for again. Nothing notes that a request is under way,
    // so selecting the same empty tab again before its grid arrives sends another.
    void MicrotransactionPanel::RequestSelectedContents()
    {
        const TabRecord* record = RecordOfTab(tabs_->selectedIndex);
        if (session_ != nullptr && built_ && record != nullptr && record->grid == nullptr)
            session_->SelectStashTab(record->record);
    }

    // Selections made while the panel was hidden sent nothing, so the current one is caught up on
    // when it is shown.
    void MicrotransactionPanel::OnVisibilityChanged()
    {
        InGamePanel::OnVisibilityChanged();
        if (IsVisible())
            RequestSelectedContents();
    }

    // The index passed in is not used; the container's current selection is read instead, which
    // also lets Build call this directly.
    void MicrotransactionPanel::OnTabSelected(std::int32_t)
    {
        if (IsVisible())
            RequestSelectedContents();
    }

    // Mirrors the container's swap in the records, then numbers all entries from 0 and sends only
    // those whose position differs. Positions 3, 7, 9 with the first two swapped become 0, 1, 2,
    // so three messages go out; swapping the same two again sends two, as the third already stands
    // at 2.
    void MicrotransactionPanel::OnTabsSwapped(std::int32_t a, std::int32_t b)
    {
        const auto count = static_cast<std::int32_t>(records_.size());
        if (a < 0 || b < 0 || a >= count || b >= count)
            return;
        std::swap(records_[static_cast<std::size_t>(a)], records_[static_cast<std::size_t>(b)]);
        if (session_ == nullptr)
            return;
        for (std::size_t i = 0; i < records_.size(); ++i)
        {
            TabRecord& record = records_[i];
            const auto place = static_cast<std::uint16_t>(i);
            if (record.position == place)
                continue;
            session_->SendReorderStashTab(record.record, place);
            // Stored at once, without waiting for an answer, so the next drag compares against
            // what was last sent.
            record.position = place;
        }
    }

    void MicrotransactionPanel::OnShopClick(Element*)
    {
        if (GetWebHost().empty())
        {
            LOG_WARN(L"The online shop cannot be opened: the game's web host is not known");
            return;
        }
        OpenWebPage(ShopAddress());
    }

    // Works as a toggle: an empty cursor enters reclaim mode and a cursor already in it leaves. A
    // cursor in any other state is left as it is and the player gets a notice. The caption is not
    // touched here; OnCursorChanged does that.
    void MicrotransactionPanel::OnReclaimClick(Element*)
    {
        if (session_ == nullptr)
            return;
        ItemPanelHost* ui = ItemPanelHost::GetActive();
        CursorItemFrame* cursor = ui != nullptr ? ui->GetCursorItemFrame() : nullptr;
        if (cursor == nullptr)
            return;
        switch (cursor->GetKind())
        {
        case CursorItemFrame::kNothing:
            cursor->SetItem(0, CursorItemFrame::kReclaim, true, 0, -1);
            ui->PrintNotice(kReclaimNotice);
            break;
        case CursorItemFrame::kReclaim:
            cursor->SetItem(0, CursorItemFrame::kNothing, true, 0, -1);
            break;
        default:
            ui->PrintNotice(kEmptyCursorNotice);
            break;
        }
    }

    // Takes the state from the cursor rather than from the click, so the caption is also right
    // when something else starts or ends the reclaim mode. All other kinds show the normal text.
    void MicrotransactionPanel::OnCursorChanged(std::int32_t kind)
    {
        const bool reclaiming = kind == CursorItemFrame::kReclaim;
        reclaimButton_->SetText(reclaiming ? kCancelReclaimText : kReclaimText);
        SetTip(*reclaimButton_, reclaiming ? kCancelReclaimTip : kReclaimTip);
    }
}

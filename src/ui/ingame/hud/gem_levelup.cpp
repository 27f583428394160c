/*
 * Offers level-ups for gems socketed in worn items, as a sorted list of buttons and as a column of
 * notices with progress bars. GemWatcher does the common work: it listens to the worn inventories
 * and the player, reports gems through OnGemFound and departing items through OnSocketingItemGone,
 * and sets recheckPending_ when the level or an attribute changes. The lists add the session's gem
 * events and rebuild their children in Update when that flag is set. A GemPlace holds a plain gem
 * pointer, so a button or notice has to go when its item leaves. Clicks change nothing locally;
 * they send requests through the session.
 */
#include "ui/ingame/hud/gem_levelup.h"

#include <algorithm>

#include "game/components/player.h"
#include "game/components/stats.h"
#include "items/base.h"
#include "items/inventory_set.h"
#include "items/skill_gem.h"
#include "items/sockets.h"
#include "session/instance_session.h"
#include "client_world/client_world.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/items/item_art.h"
#include "ui/ingame/items/item_tooltip.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // Slots 12 and 13 fall in the gap, so gems in items there get neither a button nor a
        // notice.
        bool IsWornSlot(std::int32_t slot) { return (slot >= 1 && slot <= 11) || slot == 14 || slot == 15; }

        Items::SkillGem* GemOf(const Items::Item& item) { return item.GetComponent<Items::SkillGem>(); }

        std::wstring NameOf(const Items::Item& item)
        {
            const auto* base = item.GetComponent<Items::Base>();
            return base != nullptr ? base->GetName() : std::wstring();
        }

        // The size is read from image 0, so the images have to be set before it. The caller
        // appends the button to its own children.
        Standard::ImageButton* MakeLevelButton()
        {
            auto* button = new Standard::ImageButton(false);
            button->SetImage(0, L"Art/2DArt/UIImages/GemLevelupButtonNormal");
            button->SetImage(2, L"Art/2DArt/UIImages/GemLevelupButtonNormal");
            button->SetImage(1, L"Art/2DArt/UIImages/GemLevelupButtonHover");
            button->SetSizeXY(ImageWidth(button->GetImage(0)), ImageHeight(button->GetImage(0)));
            return button;
        }

        // A maxWidth of 0 leaves the label's own limits alone. Otherwise the present maximum
        // height is passed back, because the setter takes both values.
        Standard::ThemedLabel* Note(const std::wstring& text, float maxWidth)
        {
            auto* note = new Standard::ThemedLabel();
            if (maxWidth > 0.0f)
                note->SetMaxSizeXY(maxWidth, note->GetMaxHeight());
            note->SetText(text);
            return note;
        }

        // Changes the text in place when a label is already attached at index 1, so that a
        // repeated refresh does not build a new one. The 700 limit applies only to a label made
        // here.
        void SetNote(Element& element, const std::wstring& text)
        {
            if (auto* note = dynamic_cast<Standard::AdvancedLabel*>(element.GetAttachedControl(1)))
                note->SetText(text);
            else
                element.SetAttachedControl(1, Note(text, 700.0f));
        }

        // The socket of a gem in the item of an inventory; the places of every socketed gem.
        template <typename F>
        void ForEachSocketedGem(Items::Item& item, F&& f)
        {
            auto* sockets = item.GetComponent<Items::Sockets>();
            if (sockets == nullptr)
                return;
            // The clamp keeps the index inside the items array even if the item reports more
            // sockets than the array is meant for.
            const std::uint32_t count = std::min<std::uint32_t>(sockets->GetSocketCount(), Items::Sockets::MaxSockets);
            // Empty sockets and contents without a SkillGem are passed over, but s stays the real
            // socket number: gems in sockets 0 and 2 are reported as 0 and 2. The level-up request
            // depends on that number.
            for (std::uint32_t s = 0; s < count; ++s)
                if (sockets->items[s] && GemOf(*sockets->items[s]) != nullptr)
                    f(*sockets->items[s], s);
        }
    }

    // Exactly one value counts as ready: with nextLevelExperience 1000 that is 999, and 998 is
    // still short.
    bool IsGemReady(const Items::SkillGem& gem) { return gem.HasNextLevel() && gem.experience == gem.nextLevelExperience - 1; }

    // Works from the player's present values on each call and keeps nothing. Without a local
    // player, or without the component in question, the values stay 0, so a requirement above 0
    // fails. An item that is no gem gives false.
    bool CanLevelGem(Sessions::InstanceSession& session, const Items::Item& item)
    {
        const Items::SkillGem* gem = GemOf(item);
        if (gem == nullptr)
            return false;
        std::uint32_t level = 0;
        std::uint32_t attributes[3] = {0, 0, 0};
        if (Game::GameObject* player = session.GetWorld().GetLocalPlayer())
        {
            if (const auto* component = player->GetComponent<Game::Components::Player>("Player"))
                level = component->GetLevel();
            if (const auto* stats = player->GetComponent<Game::Components::Stats>("Stats"))
            {
                // The position in this array has to match the index that GetAttributeRequirement
                // takes below, which is why the ids are not in rising order. OnStatChanged lists
                // the same three ids; a change here needs one there.
                const int order[3] = {584, 590, 587};
                for (int i = 0; i < 3; ++i)
                    attributes[i] = static_cast<std::uint32_t>(stats->GetLookup().GetStatValue(order[i]));
            }
        }
        // Equality is enough: a requirement of 30 passes at level 30 and fails at 29. The argument
        // 1 asks for one level ahead of the gem's present one.
        const auto required = static_cast<std::uint32_t>(gem->GetLevelRequirement(1));
        if (required != 0 && required > level)
            return false;
        for (int i = 0; i < 3; ++i)
        {
            const auto need = static_cast<std::uint32_t>(gem->GetAttributeRequirement(i, 1));
            if (need != 0 && need > attributes[i])
                return false;
        }
        return true;
    }

    // ---- watching the worn inventories

    GemWatcher::GemWatcher() { player_.lost.Subscribe(this, &GemWatcher::ReleasePlayer); }

    // Adds listeners without removing earlier ones, so a previous session has to be ended with
    // Unwatch first. A null session only clears the stored pointer.
    void GemWatcher::Watch(Sessions::InstanceSession* session)
    {
        // Set before the items are walked, because OnItemAdded returns at once without it.
        watchedSession_ = session;
        if (session == nullptr)
            return;
        if (Game::GameObject* player = session->GetWorld().GetLocalPlayer())
        {
            player_.Watch(player);
            playerComponent_ = player->GetComponent<Game::Components::Player>("Player");
            if (playerComponent_ != nullptr)
                playerComponent_->AddListener(this);
            stats_ = player->GetComponent<Game::Components::Stats>("Stats");
            if (stats_ != nullptr)
                stats_->AddStatListener(*this);
        }
        // The shared pointers in watched_ keep each inventory alive until its listener is removed,
        // even if the session drops it earlier.
        for (const auto& entry : session->GetOwnInventories().GetEntries())
            if (entry.inventory && IsWornSlot(entry.inventory->GetSlot()))
            {
                entry.inventory->AddListener(this);
                watched_.push_back(entry.inventory);
            }
        // Items already worn raise no event, so they are sent through OnItemAdded by hand and take
        // the same path as later ones.
        for (const auto& inventory : watched_)
            for (const auto& [id, placed] : inventory->GetItems())
                if (placed->item)
                    OnItemAdded(*inventory, placed->item.get(), placed->rectangle);
    }

    void GemWatcher::Unwatch()
    {
        ReleasePlayer();
        // The listeners come off before the list is cleared, since clearing may release the last
        // reference to an inventory.
        for (const auto& inventory : watched_)
            inventory->RemoveListener(this);
        watched_.clear();
        watchedSession_ = nullptr;
    }

    // Runs from Unwatch and also when the watched player object is lost. It relies on the
    // components still being alive at that moment, as it calls them to remove the listeners.
    // Nulling both pointers makes a second run harmless.
    void GemWatcher::ReleasePlayer()
    {
        player_.Watch(nullptr);
        if (playerComponent_ != nullptr)
            playerComponent_->RemoveListener(this);
        if (stats_ != nullptr)
            stats_->RemoveStatListener(*this);
        playerComponent_ = nullptr;
        stats_ = nullptr;
    }

    // Only raises the flag. The rebuild waits for the list's next Update, so several changes in
    // one frame cost one rebuild.
    void GemWatcher::OnLevelChanged(std::uint32_t) { recheckPending_ = true; }

    void GemWatcher::OnStatChanged(const ::Stats::StatLookup&, int stat)
    {
        // These are the stats CanLevelGem reads; another stat cannot change its answer.
        if (stat == 584 || stat == 587 || stat == 590)
            recheckPending_ = true;
    }

    void GemWatcher::OnItemAdded(Items::Inventory& inventory, Items::Item* item, const Items::ItemRectangle& rectangle)
    {
        if (watchedSession_ == nullptr || item == nullptr || !IsWornSlot(inventory.GetSlot()))
            return;
        // The item's id is read from its top left cell. A negative corner names no cell and would
        // turn into a huge unsigned index, so the id is 0 then.
        const std::uint32_t itemId =
            rectangle.left < 0 || rectangle.top < 0 ? 0 : inventory.GetItemIdAt(static_cast<std::uint32_t>(rectangle.left), static_cast<std::uint32_t>(rectangle.top));
        const std::uint32_t inventoryId = watchedSession_->GetOwnInventories().GetSlotId(static_cast<std::size_t>(inventory.GetSlot()));
        // The list decides in OnGemFound whether the gem deserves an entry; the watcher reports
        // each socketed gem, ready or not.
        ForEachSocketedGem(*item, [&](Items::Item& gem, std::uint32_t socket) { OnGemFound({&gem, inventoryId, itemId, socket}); });
    }

    // The item has to have its sockets and gems still in place here, because the lists find their
    // entries by walking them.
    void GemWatcher::OnItemRemoved(Items::Inventory& inventory, Items::Item* item)
    {
        if (item != nullptr && IsWornSlot(inventory.GetSlot()))
            OnSocketingItemGone(*item);
    }

    // ---- buttons

    GemLevelupButton::GemLevelupButton(Sessions::InstanceSession& session, const GemPlace& where) : place(where), session_(&session)
    {
        button = MakeLevelButton();
        children.Append(button);
        button->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        button->SetY(6.0f);
        button->Click.Subscribe(this, &GemLevelupButton::OnClick);
        const auto background = ImageLibrary::Get().Find(L"Art/2DArt/UIImages/GemLevelupBackground");
        SetBackground(background);
        SetSizeXY(ImageWidth(background), ImageHeight(background));
        // The grey look and the note are settled once, at construction. A later change of level or
        // attributes shows because the list replaces the button in Update.
        const bool can = CanLevel();
        if (!can)
            SetSaturation(0.0f);
        button->SetAttachedControl(1, Note(can ? L"Click to level up this " + NameOf(*place.gem) + L" gem"
                                               : L"You can't level up this gem because you don't meet the requirements",
                                           0.0f));
        auto* picture = new Standard::Picture();
        picture->SetImage(ItemControls::FindItemArt(*place.gem), true);
        picture->mouseEnabled = true;
        children.Append(picture);
        picture->SetSizeXY(button->GetWidth(), button->GetHeight());
        picture->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        // The picture goes directly under the button: with the button at 6 and 40 high, it starts
        // at 46.
        picture->SetY(button->GetPosition().y + button->GetHeight());
        picture->SetAttachedControl(1, new ItemControls::ItemTooltip(session_, *place.gem, nullptr, 0));
    }

    // Asks afresh each time, so sorting and clicking go by the character's present values and not
    // by the look chosen at construction.
    bool GemLevelupButton::CanLevel() const { return CanLevelGem(*session_, *place.gem); }

    // The watcher's own destructor removes no listeners, so this has to be done here, while the
    // list is still whole.
    GemLevelupList::~GemLevelupList() { SetSession(nullptr); }

    void GemLevelupList::SetSession(Sessions::InstanceSession* session)
    {
        if (watchedSession_ != nullptr)
        {
            watchedSession_->GemReadyToLevel.Unsubscribe(this, &GemLevelupList::OnGemReady);
            // The buttons go before Unwatch, because they point to gems in inventories that
            // Unwatch lets go of.
            children.Clear();
            Unwatch();
        }
        if (session == nullptr)
            return;
        session->GemReadyToLevel.Subscribe(this, &GemLevelupList::OnGemReady);
        // Picks up the gems that are ready already; the event covers those that become ready
        // later.
        Watch(session);
    }

    // The cast holds because AddButton is the place where children are appended, and it appends
    // this type. The result is a copy, so callers can remove children while walking it.
    std::vector<GemLevelupButton*> GemLevelupList::GetButtons() const
    {
        std::vector<GemLevelupButton*> out;
        for (Element* child : children.Items())
            out.push_back(static_cast<GemLevelupButton*>(child));
        return out;
    }

    void GemLevelupList::OnGemReady(const Items::Item& gem, std::uint32_t inventoryId, std::uint32_t itemId)
    {
        if (watchedSession_ == nullptr)
            return;
        // The event names the item but not the socket, which the request needs. The holder is
        // therefore looked up and its sockets are searched for the same gem object.
        Items::Item* holder = watchedSession_->GetOwnInventories().GetItem(inventoryId, itemId);
        if (holder == nullptr)
            return;
        ForEachSocketedGem(*holder, [&](Items::Item& socketed, std::uint32_t socket) {
            if (&socketed == &gem)
                AddButton({&socketed, inventoryId, itemId, socket});
        });
    }

    void GemLevelupList::OnGemFound(const GemPlace& place)
    {
        if (const auto* gem = GemOf(*place.gem); gem != nullptr && IsGemReady(*gem))
            AddButton(place);
    }

    // Matches by the gem's address, so the gems still have to be in the departing item.
    void GemLevelupList::OnSocketingItemGone(Items::Item& item)
    {
        ForEachSocketedGem(item, [&](Items::Item& gem, std::uint32_t) {
            for (GemLevelupButton* button : GetButtons())
                if (button->place.gem == &gem)
                    children.Remove(button);
        });
    }

    void GemLevelupList::AddButton(const GemPlace& place)
    {
        // One gem can be reported both by the watcher and by the session's event; the first button
        // stays and the second report is dropped.
        for (GemLevelupButton* button : GetButtons())
            if (button->place.gem == place.gem)
                return;
        auto* button = new GemLevelupButton(*watchedSession_, place);
        button->SetMargin({0.0f, 0.0f, 5.0f, 5.0f});
        button->clicked.Subscribe(this, &GemLevelupList::OnButtonClicked);
        children.Append(button);
        Sort();
    }

    void GemLevelupList::Sort()
    {
        auto& items = children.MutableItems();
        const auto progress = [](const Element* e) {
            const auto* gem = GemOf(*static_cast<const GemLevelupButton*>(e)->place.gem);
            // Divides the points gained in this level by the total, not by the level's width. A
            // gem at 999 that began its level at 500 gives 499 / 999, about 0.5; one at 1999 that
            // began at 1500 gives about 0.25 and comes later. The test for 0 avoids a division by
            // zero.
            return gem == nullptr || gem->experience == 0 ? 0.0 : static_cast<double>(gem->experience - gem->levelExperience) / gem->experience;
        };
        // Equal keys keep their order of arrival.
        std::stable_sort(items.begin(), items.end(), [&](const Element* a, const Element* b) {
            // Gems that can level come before those that can't, whatever their progress.
            const bool la = static_cast<const GemLevelupButton*>(a)->CanLevel(), lb = static_cast<const GemLevelupButton*>(b)->CanLevel();
            if (la != lb)
                return la;
            return progress(a) > progress(b);
        });
        // The children were reordered directly in their container, so the layout has to be asked
        // for by hand.
        RequestLayout();
    }

    void GemLevelupList::OnButtonClicked(GemLevelupButton* button)
    {
        // A grey button can still be clicked; the test keeps its request from being sent. The
        // button itself is left in place.
        if (watchedSession_ != nullptr && button->CanLevel())
            watchedSession_->SendLevelUpGem(button->place.inventoryId, button->place.itemId, button->place.socket);
    }

    void GemLevelupList::Update(float totalTime, float elapsed)
    {
        if (recheckPending_ && watchedSession_ != nullptr)
        {
            recheckPending_ = false;
            // The places are copied out first, since Clear takes away the buttons that hold them.
            // Building anew renews the grey look, the note and the order together.
            std::vector<GemPlace> places;
            for (GemLevelupButton* button : GetButtons())
                places.push_back(button->place);
            children.Clear();
            for (const GemPlace& place : places)
                AddButton(place);
        }
        FlowFrame::Update(totalTime, elapsed);
    }

    // ---- notices

    GemLevelNotice::GemLevelNotice(Sessions::InstanceSession& session, const GemPlace& where) : place(where), session_(&session)
    {
        // The parts are made once here; Refresh then decides size, position, text and visibility,
        // and runs last because it touches all of them.
        icon = new Standard::Picture();
        icon->SetImage(ItemControls::FindItemArt(*place.gem), true);
        icon->mouseEnabled = true;
        children.Append(icon);
        button = MakeLevelButton();
        children.Append(button);
        button->Click.Subscribe(this, &GemLevelNotice::OnClick);
        button->MouseDown.Subscribe(this, &GemLevelNotice::OnButtonMouseDown);
        icon->SetSizeXY(button->GetWidth(), button->GetHeight());
        bar = new Standard::Frame();
        bar->SetPosition(130.0f, 35.0f);
        bar->SetSizeXY(kBarWidth, 16.0f);
        // An empty note is attached now so that SetNote finds a label to write into.
        bar->SetAttachedControl(1, Note(L"", 700.0f));
        children.Append(bar);
        barFill = new Standard::Frame();
        barFill->SetBackground(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/HUD/SkillLevelBar"));
        barFill->SetBackgroundDisplayType(kBackgroundTile);
        barFill->SetSizeXY(0.0f, 16.0f);
        bar->children.Append(barFill);
        caption = new Standard::Label();
        caption->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        caption->SetForegroundColour(StyleColour(L"$globalLabelTextColour", 0xFFFFFFFFu));
        caption->SetAutoSize(true, true);
        children.Append(caption);
        Refresh();
    }

    bool GemLevelNotice::CanLevel() const { return CanLevelGem(*session_, *place.gem); }

    void GemLevelNotice::Refresh()
    {
        // Dereferenced without a test: a notice may be made only for an item with a SkillGem,
        // which ForEachSocketedGem has checked.
        const Items::SkillGem& gem = *GemOf(*place.gem);
        // Both are counted from the start of the level. With a level from 1000 to 3000 and 2500
        // points, done is 1500 and whole 2000, so the fraction is 0.75 and the fill 139.5 of 186
        // wide.
        const std::uint32_t done = gem.experience - gem.levelExperience, whole = gem.nextLevelExperience - gem.levelExperience;
        // A level without width gives an empty bar instead of a division by zero.
        const float fraction = whole == 0 ? 0.0f : static_cast<float>(static_cast<double>(done) / whole);
        const std::wstring name = NameOf(*place.gem);
        barText = L"This " + name + L" gem is nearly ready to level up (" + std::to_wstring(done) + L"/" + std::to_wstring(whole) + L")";
        SetNote(*bar, barText);
        icon->SetAttachedControl(1, new ItemControls::ItemTooltip(session_, *place.gem, nullptr, 0));
        const bool ready = IsGemReady(gem);
        const auto background = ImageLibrary::Get().Find(ready ? L"Art/2DArt/UIImages/HUD/BgSkillLeveled" : L"Art/2DArt/UIImages/HUD/BgSkillLevel");
        SetBackground(background);
        // The background differs between the two states and sets the notice's size, so it has to
        // be chosen before anything is placed from GetWidth and GetHeight.
        SetSizeXY(ImageWidth(background), ImageHeight(background));
        // The row is laid out from the right, each part from the left edge of the one before. In a
        // notice 300 wide with icon and button 40 wide, the icon is at 248 and the button at 203;
        // a caption 100 wide then starts at 93.
        icon->SetPosition(GetWidth() - icon->GetWidth() - 12.0f, (GetHeight() - icon->GetHeight()) * 0.5f);
        if (ready)
        {
            button->SetVisible(true);
            button->SetPosition(icon->GetPosition().x - button->GetWidth() - 5.0f, (GetHeight() - button->GetHeight()) * 0.5f);
            bar->SetVisible(false);
            const bool can = CanLevel();
            SetSaturation(can ? 1.0f : 0.0f);
            buttonText = can ? L"Click to level up this " + name + L" gem\nRight click to dismiss this without levelling the gem"
                             : L"You cannot level up this " + name + L" gem because you don't meet the requirements\nRight click to dismiss this";
            SetNote(*button, buttonText);
            // The text is set before the caption is placed, because the position below depends on
            // the width of this text.
            caption->SetText(can ? L"Click to level up" : L"Gem cannot level up");
            if (!can)
                button->SetBrightness(1.0f);
            caption->SetVisible(true);
            caption->SetPosition(button->GetPosition().x - caption->GetWidth() - 10.0f, (GetHeight() - caption->GetHeight()) * 0.5f);
        }
        else
        {
            button->SetVisible(false);
            bar->SetVisible(true);
            barFill->SetWidth(kBarWidth * fraction);
            caption->SetVisible(false);
        }
    }

    void GemLevelNotice::OnClick(Element*)
    {
        // Tested again at the click, as the character may have changed since the last Refresh.
        if (CanLevel())
            session_->SendLevelUpGem(place.inventoryId, place.itemId, place.socket);
    }

    // Button 2 dismisses. CanLevel is not asked, so a gem whose requirements are not met can be
    // dismissed too. The notice is not removed here.
    void GemLevelNotice::OnButtonMouseDown(Element*, MouseEventArgs* args)
    {
        if (args != nullptr && args->button == 2)
            session_->SendDismissGemLevelUp(place.inventoryId, place.itemId, place.socket);
    }

    GemLevelNoticeList::GemLevelNoticeList() { SetAutoSize(true, true); }

    GemLevelNoticeList::~GemLevelNoticeList() { SetSession(nullptr); }

    // Both session events lead to OnGemProgress, so a gain of experience can create a notice as
    // well as update one.
    void GemLevelNoticeList::SetSession(Sessions::InstanceSession* session)
    {
        if (watchedSession_ != nullptr)
        {
            watchedSession_->GemReadyToLevel.Unsubscribe(this, &GemLevelNoticeList::OnGemProgress);
            watchedSession_->GemExperienceChanged.Unsubscribe(this, &GemLevelNoticeList::OnGemProgress);
            children.Clear();
            Unwatch();
        }
        if (session == nullptr)
            return;
        session->GemReadyToLevel.Subscribe(this, &GemLevelNoticeList::OnGemProgress);
        session->GemExperienceChanged.Subscribe(this, &GemLevelNoticeList::OnGemProgress);
        Watch(session);
    }

    std::vector<GemLevelNotice*> GemLevelNoticeList::GetNotices() const
    {
        std::vector<GemLevelNotice*> out;
        for (Element* child : children.Items())
            out.push_back(static_cast<GemLevelNotice*>(child));
        return out;
    }

    void GemLevelNoticeList::OnGemProgress(const Items::Item& gemItem, std::uint32_t inventoryId, std::uint32_t itemId)
    {
        const Items::SkillGem* gem = GemOf(gemItem);
        // A gem that no longer qualifies is ignored here; taking its notice away is left to
        // Update.
        if (watchedSession_ == nullptr || gem == nullptr || !gem->HasNextLevel() || !gem->IsNearLevelUp())
            return;
        // A gem already shown is refreshed in place, which keeps its position in the column and
        // skips the search for its socket.
        for (GemLevelNotice* notice : GetNotices())
            if (notice->place.gem == &gemItem)
            {
                notice->Refresh();
                return;
            }
        Items::Item* holder = watchedSession_->GetOwnInventories().GetItem(inventoryId, itemId);
        if (holder == nullptr)
            return;
        ForEachSocketedGem(*holder, [&](Items::Item& socketed, std::uint32_t socket) {
            if (&socketed == &gemItem)
                AddNotice({&socketed, inventoryId, itemId, socket});
        });
    }

    void GemLevelNoticeList::OnGemFound(const GemPlace& place)
    {
        // The bar for a notice is lower than for a button: being near the next level is enough, so
        // the progress can be shown before the gem is ready.
        if (const auto* gem = GemOf(*place.gem); gem != nullptr && gem->HasNextLevel() && gem->IsNearLevelUp())
            AddNotice(place);
    }

    void GemLevelNoticeList::OnSocketingItemGone(Items::Item& item)
    {
        // GetNotices gives a copy, so removing a child does not disturb the loop.
        ForEachSocketedGem(item, [&](Items::Item& gem, std::uint32_t) {
            for (GemLevelNotice* notice : GetNotices())
                if (notice->place.gem == &gem)
                    children.Remove(notice);
        });
    }

    void GemLevelNoticeList::AddNotice(const GemPlace& place)
    {
        // A gem keeps its first notice. To renew the notices, the recheck in Update therefore has
        // to clear the children first.
        for (GemLevelNotice* notice : GetNotices())
            if (notice->place.gem == place.gem)
                return;
        auto* notice = new GemLevelNotice(*watchedSession_, place);
        notice->SetMargin({0.0f, 0.0f, 0.0f, -19.0f});
        children.Append(notice);
    }

    void GemLevelNoticeList::Update(float totalTime, float elapsed)
    {
        // A snapshot, as notices go on the way; its storage is kept, so that a frame allocates nothing.
        walk_.assign(children.Items().begin(), children.Items().end());
        for (Element* child : walk_)
        {
            auto* notice = static_cast<GemLevelNotice*>(child);
            const Items::SkillGem* gem = GemOf(*notice->place.gem);
            // A gem that has gained its level stops being near the next one and loses its notice
            // here, without an event for it.
            if (gem == nullptr || !gem->HasNextLevel() || !gem->IsNearLevelUp())
                children.Remove(notice);
        }
        // Emptied at once, since it may still point to notices that were just removed.
        walk_.clear();
        // Comes after the sweep, so that notices no longer wanted are not built again. The rebuild
        // is needed because Refresh otherwise runs only on gem events, and a change of level or
        // attributes is none.
        if (recheckPending_ && watchedSession_ != nullptr)
        {
            recheckPending_ = false;
            std::vector<GemPlace> places;
            for (GemLevelNotice* notice : GetNotices())
                places.push_back(notice->place);
            children.Clear();
            for (const GemPlace& place : places)
                AddNotice(place);
        }
        LayoutFrame::Update(totalTime, elapsed);
    }
}

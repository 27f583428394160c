#pragma once
// Gem level-up controls: the list of buttons for socketed gems waiting to level (the inventory
// panel's), and the HUD's column of notices for gems nearly ready or ready to level. Both watch the
// worn inventories and the session's gem events, grey what the character cannot use yet, and send
// the level-up (or dismissal) request.

#include <cstdint>
#include <vector>

#include "game/components/player.h"
#include "items/inventory.h"
#include "stats/stat_lookup.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/picture.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/items/gem_button_list.h"
#include "utility/event.h"

namespace Sessions
{
    class InstanceSession;
}

namespace Items
{
    class SkillGem;
}

namespace Game::Components
{
    class Stats;
}

namespace UI::Controls::InGame
{
    // Where a socketed gem sits.
    struct GemPlace
    {
        Items::Item* gem = nullptr;
        std::uint32_t inventoryId = 0, itemId = 0, socket = 0;
    };

    // The gem's next level is within the character's level and attributes (a missing requirement
    // is 0 and always met).
    bool CanLevelGem(Sessions::InstanceSession& session, const Items::Item& gem);
    // Not at its maximum level and one point short of the next.
    bool IsGemReady(const Items::SkillGem& gem);

    class GemLevelupButton : public Standard::Frame
    {
    public:
        GemLevelupButton(Sessions::InstanceSession& session, const GemPlace& place);
        bool CanLevel() const;
        GemPlace place;
        Standard::ImageButton* button;
        Utility::Event<GemLevelupButton*> clicked;

    private:
        void OnClick(Element*) { clicked.Raise(this); }
        Sessions::InstanceSession* session_;
    };

    // Watches the worn inventories (slots 1-11, 14 and 15) of the own set, and the local player's
    // level and attributes, which decide whether a gem can level: a change asks for a recheck.
    class GemWatcher : protected Items::InventoryListener, protected Game::PlayerListener, protected Game::StatsListener
    {
    protected:
        GemWatcher();
        ~GemWatcher() override = default;
        void Watch(Sessions::InstanceSession* session);
        void Unwatch();
        void OnLevelChanged(std::uint32_t level) override;
        void OnStatChanged(const ::Stats::StatLookup& changed, int stat) override;
        virtual void OnGemFound(const GemPlace& place) = 0;
        virtual void OnSocketingItemGone(Items::Item& item) = 0;
        void OnItemAdded(Items::Inventory& inventory, Items::Item* item, const Items::ItemRectangle& rectangle) override;
        void OnItemRemoved(Items::Inventory& inventory, Items::Item* item) override;
        Sessions::InstanceSession* watchedSession_ = nullptr;
        std::vector<std::shared_ptr<Items::Inventory>> watched_;
        bool recheckPending_ = false;

    private:
        void ReleasePlayer();

        ObjectWatch player_;
        Game::Components::Player* playerComponent_ = nullptr;
        Game::Components::Stats* stats_ = nullptr;
    };

    class GemLevelupList : public GemButtonList, private GemWatcher
    {
    public:
        GemLevelupList() = default;
        ~GemLevelupList() override;
        void SetSession(Sessions::InstanceSession* session) override;
        void OnGemReady(const Items::Item& gem, std::uint32_t inventoryId, std::uint32_t itemId);
        // A level or attribute change: the buttons are built again on the next update.
        void RequestRecheck() { recheckPending_ = true; }
        void Update(float totalTime, float elapsed) override;
        std::vector<GemLevelupButton*> GetButtons() const;

    private:
        void OnGemFound(const GemPlace& place) override;
        void OnSocketingItemGone(Items::Item& item) override;
        void AddButton(const GemPlace& place);
        void Sort();
        void OnButtonClicked(GemLevelupButton* button);
    };

    class GemLevelNotice : public Standard::Frame
    {
    public:
        static constexpr float kBarWidth = 186.0f;
        GemLevelNotice(Sessions::InstanceSession& session, const GemPlace& place);
        void Refresh();
        bool CanLevel() const;
        GemPlace place;
        Standard::Picture* icon;
        Standard::ImageButton* button;
        Standard::Frame* bar;
        Standard::Frame* barFill;
        Standard::Label* caption;
        std::wstring barText, buttonText;

    private:
        void OnClick(Element*);
        void OnButtonMouseDown(Element*, MouseEventArgs* args);
        Sessions::InstanceSession* session_;
    };

    class GemLevelNoticeList : public Layout::LayoutFrame, private GemWatcher
    {
    public:
        GemLevelNoticeList();
        ~GemLevelNoticeList() override;
        void SetSession(Sessions::InstanceSession* session);
        void OnGemProgress(const Items::Item& gem, std::uint32_t inventoryId, std::uint32_t itemId);
        void RequestRecheck() { recheckPending_ = true; }
        void Update(float totalTime, float elapsed) override;
        std::vector<GemLevelNotice*> GetNotices() const;

    private:
        void OnGemFound(const GemPlace& place) override;
        void OnSocketingItemGone(Items::Item& item) override;
        void AddNotice(const GemPlace& place);

        std::vector<Element*> walk_;
    };
}

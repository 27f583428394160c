#pragma once
// The item tooltip: an item's whole description as controls (a header in the item's rarity, then
// properties, requirements, mod lines, flavour, help and a vendor's cost list between separators),
// and the pop-up group that lays a tooltip out with comparison tooltips and notes.
//
// A tooltip builds only while shown: a request made while hidden waits (only the latest) until the
// tooltip is first shown. A player-evaluated tooltip describes the item against the local player's
// current level and attributes and rebuilds when they change, or when the session says its gem's
// experience changed.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/components/player.h"
#include "items/item_description.h"
#include "stats/stat_lookup.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/frame.h"
#include "ui/ingame/common/hud_support.h"

namespace Sessions
{
    class InstanceSession;
}

namespace Game::Components
{
    class Stats;
}

namespace UI::Controls::ItemControls
{
    // The arguments of one description and its result, computed on first use and kept.
    class ItemDescriptionRequest
    {
    public:
        // attributes: strength, dexterity, intelligence (stats 584, 590, 587).
        ItemDescriptionRequest(const Items::Item& item, const std::array<std::uint32_t, 3>& attributes, std::uint32_t level, bool showCost,
                               const Items::Item* hostItem);
        // Throws what the description builder throws (a stat description file that fails to load).
        const Items::ItemDescription& Get();
        std::wstring GetText() { return Items::BuildItemTooltip(Get()); }
        bool IsComputed() const { return description_ != nullptr; }

    private:
        const Items::Item* item_;
        std::array<std::uint32_t, 3> attributes_;
        std::uint32_t level_;
        bool showCost_;
        const Items::Item* hostItem_;
        std::shared_ptr<Items::ItemDescription> description_;
    };

    class ItemTooltip : public Standard::Frame, public Game::PlayerListener, public Game::StatsListener
    {
    public:
        enum Flags : std::int32_t
        {
            kShowCost = 2,
            kPlayerEvaluated = 4,
            kHideCannotUse = 8,
        };

        // The session may be null (a description with level and attributes 0, no cost met).
        ItemTooltip(Sessions::InstanceSession* session, const Items::Item& item, const Items::Item* hostItem, std::int32_t flags);
        ~ItemTooltip() override;
        ItemTooltip(const ItemTooltip&) = delete;
        ItemTooltip& operator=(const ItemTooltip&) = delete;

        // With gemOnly, nothing for an item that is no skill gem.
        void Refresh(bool gemOnly);
        // The plain text of the description (what the player copies).
        std::wstring GetText();
        void Build(const std::shared_ptr<ItemDescriptionRequest>& request);
        void BuildPending();

        void Update(float totalTime, float elapsed) override;
        void OnScreenResized(FloatSize size) override;
        // Shown as an attached pop-up: the waiting request is built before the pop-up is placed.
        void OnAttachedShown(bool shown) override;

        void OnLevelChanged(std::uint32_t level) override;
        void OnStatChanged(const ::Stats::StatLookup& changed, int stat) override;

        const Items::Item& GetItem() const { return *item_; }
        std::int32_t GetFlags() const { return flags_; }
        bool HasPendingRequest() const { return pending_ != nullptr; }
        // Counts builds that made controls (tests and benchmarks).
        std::uint32_t GetBuildCount() const { return builds_; }
        // Null before the first build.
        Standard::Frame* GetHeader() const { return header_; }
        Layout::LayoutFrame* GetBody() const { return body_; }

    private:
        std::shared_ptr<ItemDescriptionRequest> MakeRequest() const;
        void OnSessionItemEvent(const Items::Item& item, std::uint32_t inventoryId, std::uint32_t itemId);
        void StopListening();
        void BuildNow(ItemDescriptionRequest& request);

        Sessions::InstanceSession* session_;
        InGame::ObjectWatch player_;
        Game::Components::Player* playerComponent_ = nullptr;
        Game::Components::Stats* stats_ = nullptr;
        const Items::Item* item_;
        const Items::Item* hostItem_;
        std::shared_ptr<ItemDescriptionRequest> stored_;
        std::shared_ptr<ItemDescriptionRequest> pending_;
        std::int32_t flags_;
        bool listening_ = false;
        bool warned_ = false;
        std::uint32_t builds_ = 0;
        Standard::Frame* header_ = nullptr;
        Layout::LayoutFrame* body_ = nullptr;
    };

    // Lays out a main tooltip, comparison tooltips in a column beside it (right or left), notes in
    // a row at the top and a note on the main tooltip's top-right corner.
    class ItemPopupGroup : public Layout::LayoutFrame
    {
    public:
        static constexpr float kSpacing = 25.0f;

        ItemPopupGroup();
        ~ItemPopupGroup() override;
        ItemPopupGroup(const ItemPopupGroup&) = delete;
        ItemPopupGroup& operator=(const ItemPopupGroup&) = delete;
        Element* Clone() const override { return nullptr; }

        bool ArrangeChildren() override;
        // Shown as an attached pop-up: the tooltips build what waited before the group is placed.
        void OnAttachedShown(bool shown) override;

        void SetMainTooltip(Element* control);
        void AddComparison(Element* control);
        void ClearComparisons();
        void AddNote(Element* control);
        void RemoveNote(Element* control);
        void SetCornerNote(Element* control);
        void SetComparisonsRight(bool right);

        Element* GetMainTooltip() const { return main_; }
        const std::vector<Element*>& GetComparisons() const { return comparisons_; }
        const std::vector<Element*>& GetNotes() const { return notes_; }
        Element* GetCornerNote() const { return cornerNote_; }
        bool GetComparisonsRight() const { return comparisonsRight_; }

    private:
        // Out of the children: destroyed when the group owns it, detached otherwise.
        void Drop(Element* control);

        Element* main_ = nullptr;
        std::vector<Element*> comparisons_;
        std::vector<Element*> notes_;
        Element* cornerNote_ = nullptr;
        bool comparisonsRight_ = true;
    };
}

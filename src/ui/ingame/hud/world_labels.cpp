/*
 * Keeps a label for each qualifying world object and puts it at the object's projected screen
 * point. Objects arrive from the registry or by being hovered, wait in pending_, and become a
 * label record, plus a description for items, once MakePendingLabels runs. Each frame UpdateLabels
 * applies the visibility rules, places labels, hands the item labels in view to layout_, and then
 * carries out the removals and remakes it collected; WalkLayers updates the controls after that.
 * The hovered object's label moves to the top layer and returns when the hover ends.
 * labelToObject_ owns the records and labelsInOrder_ points into it, so both must change together.
 */
#include "ui/ingame/hud/world_labels.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "game/client/render.h"
#include "game/components/chest.h"
#include "game/components/targetable.h"
#include "game/game_object.h"
#include "items/item.h"
#include "items/mods.h"
#include "items/world_item.h"
#include "renderer/camera.h"
#include "session/instance_session.h"
#include "client_world/client_world.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/items/ground_item_popup.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/ingame/items/item_preview.h"
#include "ui/ingame/hud/world_object_popup.h"
#include "ui/renderer_2d.h"
#include "game/components/player.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // Both coordinates must be finite. A missing camera or world point shows up as NaN here,
        // so this one test covers failed projections as well as infinite ones.
        bool WorldLabelFinite(FloatPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

        Standard::Frame* MakeWorldLabelLayer()
        {
            auto* layer = new Standard::Frame();
            layer->SetPropagateProperties(false);
            layer->SetAutoSpan(true, true);
            return layer;
        }
    }

    // ---- the component reader

    bool WorldLabelFacts::Qualifies(const Game::GameObject& object) const
    {
        // A label needs a targetable object without life: anything with a Life component is turned
        // away, as is an object already being destroyed.
        return !object.IsBeingDestroyed() && object.FindComponent("Targetable") != nullptr && object.FindComponent("Life") == nullptr;
    }

    // Does a fresh component lookup and passes it to the static overload, so that the cached and
    // uncached routes share one test.
    bool WorldLabelFacts::AllowsTargeting(const Game::GameObject& object) const
    {
        Parts parts;
        parts.targetable = object.GetComponent<Game::Components::Targetable>("Targetable");
        return AllowsTargeting(parts);
    }

    // An object without a Targetable component does not allow targeting; with one, its flag must
    // be non-zero.
    bool WorldLabelFacts::AllowsTargeting(const Parts& parts) { return parts.targetable != nullptr && parts.targetable->targetable != 0; }

    // Returns false, leaving facts untouched, when the object is no world item. True does not
    // promise an item: facts.item can still be null, and normalRarity is then false, so the white
    // item filter leaves such a label alone.
    bool WorldLabelFacts::GetItem(const Game::GameObject& object, ItemFacts& facts) const
    {
        auto* worldItem = object.GetComponent<Game::Components::WorldItem>("WorldItem");
        if (worldItem == nullptr)
            return false;
        facts.item = worldItem->GetItem();
        // The component's address serves as the key under which layout_ knows the label, so adding
        // and removing must both obtain it from here.
        facts.key = worldItem;
        facts.worldItem = worldItem;
        facts.allocationLeft = worldItem->GetReservationFraction();
        facts.owner = worldItem->GetReservedFor();
        facts.setUpCount = worldItem->GetSetUpCount();
        const auto* mods = facts.item != nullptr ? facts.item->GetComponent<Items::Mods>() : nullptr;
        facts.normalRarity = mods != nullptr && mods->state.GetRarity() == Items::Rarity::Normal;
        return true;
    }

    // False for an object without a chest as well as for a large one, so only actual chests can be
    // hidden by this rule.
    bool WorldLabelFacts::IsSmallChest(const Game::GameObject& object) const
    {
        const auto* chest = object.GetComponent<Game::Components::Chest>("Chest");
        return chest != nullptr && !chest->GetType().large;
    }

    std::wstring WorldLabelFacts::GetName(const Game::GameObject& object) const
    {
        const auto* render = object.GetComponent<Game::Components::Render>("Render");
        return render != nullptr ? render->displayText : std::wstring();
    }

    // Finds the components afresh for callers that hold no cached Parts. Returns false and leaves
    // point alone when there is no Render component.
    bool WorldLabelFacts::GetWorldPoint(const Game::GameObject& object, Renderer::Vector3& point) const
    {
        Parts parts;
        parts.render = object.GetComponent<Game::Components::Render>("Render");
        if (parts.render == nullptr)
            return false;
        parts.areaTransition = object.FindComponent("AreaTransition") != nullptr;
        return GetWorldPoint(object, parts, point);
    }

    // Gathers in one go what the per-frame code needs, so that a record can keep the pointers
    // instead of looking components up by name for every label in every frame.
    WorldLabelFacts::Parts WorldLabelFacts::FindParts(const Game::GameObject& object)
    {
        Parts parts;
        parts.targetable = object.GetComponent<Game::Components::Targetable>("Targetable");
        parts.render = object.GetComponent<Game::Components::Render>("Render");
        parts.areaTransition = object.FindComponent("AreaTransition") != nullptr;
        return parts;
    }

    bool WorldLabelFacts::GetWorldPoint(const Game::GameObject& object, const Parts& parts, Renderer::Vector3& point)
    {
        const Game::Components::Render* render = parts.render;
        if (render == nullptr)
            return false;
        // The ground position comes from the positioned part and the height from the Render
        // component. Smaller z is higher up, which is why the code below subtracts to reach the
        // object's top.
        const Utility::FloatPoint at = object.GetPositioned().GetWorldPoint();
        point = {at.x, at.y, render->renderHeight};
        // Over the object's top, except for an area transition, whose label stands on the ground.
        if (!parts.areaTransition)
        {
            // A finite override is taken as the whole height; otherwise twice the half extent is
            // used. With renderHeight 0 and a half extent of 40 the point lies at z -80; with an
            // override of 30 it lies at -30.
            const float override = render->GetType().selectionHeightOverride;
            point[2] -= std::isfinite(override) ? override : 2.0f * render->selectionHalfExtents[2];
        }
        return true;
    }

    // ---- the layer

    WorldLabels::WorldLabels(InGameSettings& settings) : settings_(settings)
    {
        SetPropagateProperties(false);
        // Most labels are hidden most of the time (out of sight, filtered, small chests): the
        // update walks only those that need it.
        updatesOwnChildren = true;
        // The labels layer is appended before the top layer, which receives the hovered label and
        // the descriptions. The two pointers are used without null checks everywhere else, so they
        // must exist before any session is set.
        labelsLayer_ = MakeWorldLabelLayer();
        children.Append(labelsLayer_);
        topLayer_ = MakeWorldLabelLayer();
        children.Append(topLayer_);
        // Takes the current setting once by hand, because the subscription below reports only
        // later changes.
        SetDescriptionMode(settings_.GetGroundItemDescriptions());
        settings_.SettingChanged.Subscribe(this, &WorldLabels::OnSettingChanged);
    }

    WorldLabels::~WorldLabels()
    {
        settings_.SettingChanged.Unsubscribe(this, &WorldLabels::OnSettingChanged);
        // Clearing the session drops the registry listener and all labels, and clearing the host
        // drops the hover subscription. Both hold pointers to this object and must be gone before
        // its members are.
        SetSession(nullptr, nullptr, nullptr);
        SetHost({});
    }

    void WorldLabels::SetHost(const WorldLabelHost& host)
    {
        // The old event is reachable only through host_, so the unsubscription has to come before
        // the assignment. An empty host therefore just detaches.
        if (host_.hoverChanged != nullptr)
            host_.hoverChanged->Unsubscribe(this, &WorldLabels::OnHoveredObjectChanged);
        host_ = host;
        if (host_.hoverChanged != nullptr)
            host_.hoverChanged->Subscribe(this, &WorldLabels::OnHoveredObjectChanged);
    }

    // Null brings back the default facts. Existing records get their cached parts read again, or
    // emptied when the new facts do not work from parts, so that no record answers from a cache
    // belonging to the previous source.
    void WorldLabels::SetFacts(const WorldLabelFacts* facts)
    {
        facts_ = facts != nullptr ? facts : &defaultFacts_;
        for (LabelRecord* record : labelsInOrder_)
            record->parts = ReadsParts() ? WorldLabelFacts::FindParts(*record->object) : WorldLabelFacts::Parts{};
    }

    bool WorldLabels::AllowsTargeting(const LabelRecord& record) const
    {
        // The cached parts are used only when ReadsParts allows it; otherwise the question goes to
        // the virtual facts_, which may answer from something other than components.
        return ReadsParts() ? WorldLabelFacts::AllowsTargeting(record.parts) : facts_->AllowsTargeting(*record.object);
    }

    // Drops every label, description and queued object. The hover pointers and maps are emptied
    // first and the controls leave their layers afterwards, so nothing here still points at a
    // control once it has been removed. Subscriptions are undone while the labels are certainly
    // still there.
    void WorldLabels::Forget()
    {
        hoveredLabel_ = nullptr;
        shownDescription_ = nullptr;
        hoveredObject_ = nullptr;
        // The map's keys are const pointers because lookups start from const elements;
        // unsubscribing needs the mutable label.
        for (auto& [label, record] : labelToObject_)
            UnsubscribeLabel(*const_cast<Element*>(label));
        labelToObject_.clear();
        labelsInOrder_.clear();
        objectToLabel_.clear();
        objectToDescription_.clear();
        layout_.Clear();
        walkAll_ = true;
        labelsLayer_->children.RemoveIf([](Element&) { return true; });
        topLayer_->children.RemoveIf([](Element&) { return true; });
        pending_.clear();
    }

    void WorldLabels::SetSession(Sessions::InstanceSession* session, Client::ClientWorld* world, Renderer::Camera* camera)
    {
        // The listener must leave the old world's registry before world_ is replaced, since
        // afterwards that registry can no longer be reached from here.
        if (world_ != nullptr)
            world_->GetRegistry().RemoveListener(this);
        Forget();
        session_ = session;
        // A world without a session is not kept, so world_ being set implies that session_ is too.
        world_ = session != nullptr ? world : nullptr;
        camera_ = camera;
        if (world_ == nullptr)
            return;
        Game::ObjectRegistry& registry = world_->GetRegistry();
        {
            // The registry stays locked while objects are collected from both of its groups and
            // tested. They are only queued here; the labels are made later by MakePendingLabels.
            Game::ObjectRegistry::ScopedLock lock(registry);
            std::vector<Game::GameObject*> objects;
            registry.CollectObjects(true, objects);
            registry.CollectObjects(false, objects);
            for (Game::GameObject* object : objects)
                if (facts_->Qualifies(*object))
                    pending_.push_back(object);
        }
        registry.AddListener(this);
    }

    // Only queues the object. The label is made at the next MakePendingLabels, which tests again
    // whether the object is being destroyed in the meantime.
    void WorldLabels::OnObjectAdded(Game::GameObject& object)
    {
        if (session_ != nullptr && facts_->Qualifies(object))
            pending_.push_back(&object);
    }

    // Discards the object's label and description and queues it again, so the next pass builds
    // them from its current facts. An object that no longer qualifies simply stays without a
    // label.
    void WorldLabels::RequeueObject(Game::GameObject& object)
    {
        RemoveObject(object);
        if (session_ != nullptr && facts_->Qualifies(object))
            pending_.push_back(&object);
    }

    // Null for an element that is not a label, which lets callers pass any control, such as each
    // parent of the one under the cursor. The result is mutable although the lookup is const.
    WorldLabels::LabelRecord* WorldLabels::RecordOf(const Element* label) const
    {
        const auto found = labelToObject_.find(label);
        return found != labelToObject_.end() ? const_cast<LabelRecord*>(&found->second) : nullptr;
    }

    // An element without a record counts as placed, so this answers true only for known labels
    // whose point could not be projected.
    bool WorldLabels::IsUnplaced(const Element* label) const
    {
        const LabelRecord* record = RecordOf(label);
        return record != nullptr && record->unplaced;
    }

    Game::GameObject* WorldLabels::ObjectOf(const Element* label) const
    {
        const LabelRecord* record = RecordOf(label);
        return record != nullptr ? record->object : nullptr;
    }

    Element* WorldLabels::FindLabel(const Game::GameObject& object) const
    {
        const auto found = objectToLabel_.find(&object);
        return found != objectToLabel_.end() ? found->second : nullptr;
    }

    Element* WorldLabels::FindDescription(const Game::GameObject& object) const
    {
        const auto found = objectToDescription_.find(&object);
        return found != objectToDescription_.end() ? found->second : nullptr;
    }

    // ---- predicates

    WorldLabels::RuleInputs WorldLabels::ReadRuleInputs() const
    {
        RuleInputs rules;
        std::int32_t code = 0;
        // An action with key code 0 counts as unbound. Without a bound key both rules below stay
        // off, because the player would have no key to bring filtered labels back or to enable
        // pickup.
        const bool bound = settings_.GetActionKey(kActionHighlight, code) && code != 0;
        // A missing highlightKeyHeld callback counts as the key being up.
        rules.keyBoundAndUp = bound && !(highlightKeyHeld && highlightKeyHeld());
        // With always highlight and the filter on and the key bound, white items are hidden while
        // the key is up and come back while it is held.
        rules.filterWhiteItems = settings_.GetAlwaysHighlight() && settings_.GetFilterWhiteItems() && rules.keyBoundAndUp;
        rules.pickupNeedsKey = settings_.GetKeyPickup() && rules.keyBoundAndUp;
        return rules;
    }

    // During UpdateLabels this returns the frame's shared reading; outside it frameRules_ is null
    // and the settings are read afresh, so mouse and settings events see current values.
    WorldLabels::RuleInputs WorldLabels::Rules() const { return frameRules_ != nullptr ? *frameRules_ : ReadRuleInputs(); }

    bool WorldLabels::Allocated(const WorldLabelFacts::ItemFacts& item) const
    {
        // Written as a negated comparison so that a NaN fraction also counts as no reservation.
        if (!(item.allocationLeft > 0.001f))
            return false;
        // Owner 0 matches everyone. With half the time left, owner 0 gives true, owner 7 gives
        // true only for local player 7, and a fraction of 0 gives false whoever the owner is.
        return item.owner == 0 || (session_ != nullptr && item.owner == session_->GetLocalPlayerId());
    }

    bool WorldLabels::AllocatedToMe(const Game::GameObject& object) const
    {
        WorldLabelFacts::ItemFacts item;
        return facts_->GetItem(object, item) && Allocated(item);
    }

    bool WorldLabels::IsFilteredWhiteItem(const Game::GameObject& object) const
    {
        WorldLabelFacts::ItemFacts item;
        // The rule is tested before the item is read, so with the filter off no component lookup
        // happens.
        return Rules().filterWhiteItems && facts_->GetItem(object, item) && item.normalRarity;
    }

    bool WorldLabels::PickupNeedsKey(const Game::GameObject& object) const
    {
        WorldLabelFacts::ItemFacts item;
        return Rules().pickupNeedsKey && facts_->GetItem(object, item);
    }

    // A reservation for the local player rescues a small chest here but not a filtered white item,
    // unlike ApplyRule, where it overrides both.
    bool WorldLabels::IsHidden(const Game::GameObject& object) const
    {
        return IsFilteredWhiteItem(object) || (facts_->IsSmallChest(object) && !AllocatedToMe(object));
    }

    // A label with a record goes through the record overload, which also knows about unplaced
    // labels; the other branch works the same rule out from the facts alone.
    void WorldLabels::ApplyRule(Element& label, Game::GameObject& object)
    {
        if (LabelRecord* record = RecordOf(&label))
            ApplyRule(*record, nullptr);
        else
        {
            const bool mine = AllocatedToMe(object);
            label.SetVisible(mine || (labelsShown_ && !facts_->IsSmallChest(object) && !IsFilteredWhiteItem(object)));
            label.mouseEnabled = mine || (labelsShown_ && !PickupNeedsKey(object));
        }
    }

    // Sets visibility and mouse input from the current rules. The caller may pass item facts it
    // has already read; with null they are fetched here for item labels, and a label without facts
    // is treated as neither allocated nor filtered.
    void WorldLabels::ApplyRule(LabelRecord& record, const WorldLabelFacts::ItemFacts* item)
    {
        WorldLabelFacts::ItemFacts facts;
        if (item == nullptr && record.item != nullptr && facts_->GetItem(*record.object, facts))
            item = &facts;
        const RuleInputs rules = Rules();
        const bool mine = item != nullptr && Allocated(*item);
        const bool filtered = rules.filterWhiteItems && item != nullptr && item->normalRarity;
        // An allocated item shows even while labels are off. Otherwise labels must be on, and the
        // object must be neither a small chest nor a filtered white item.
        const bool visible = mine || (labelsShown_ && !record.smallChest && !filtered);
        Element& label = *record.label;
        // A label about to go from visible to hidden is marked for one more update, since
        // WalkLayers would otherwise skip it from now on. The test has to precede SetVisible,
        // which overwrites the old state.
        if (label.IsVisible() && !(visible && !record.unplaced))
            record.walkOnce = true;
        label.SetVisible(visible && !record.unplaced);
        // A label that needs the key for pickup can stay visible while letting the mouse through.
        // Labels of other objects are not affected by the pickup rule.
        label.mouseEnabled = mine || (labelsShown_ && !(rules.pickupNeedsKey && item != nullptr));
    }

    // Passes the state on to whichever popup the record holds; a label without a record is
    // ignored.
    void WorldLabels::SetHighlight(Element& label, bool on)
    {
        const LabelRecord* record = RecordOf(&label);
        if (record == nullptr)
            return;
        if (record->item != nullptr)
            record->item->SetHighlighted(on);
        else if (record->popup != nullptr)
            record->popup->SetHighlight(on);
    }

    // ---- making and placing labels

    void WorldLabels::MakePendingLabels()
    {
        // Each entry leaves the queue before its label is made. An object can be queued twice, by
        // the registry and by hovering, so one that already has a label is skipped.
        while (!pending_.empty())
        {
            Game::GameObject* object = pending_.front();
            pending_.pop_front();
            if (object->IsBeingDestroyed() || objectToLabel_.contains(object))
                continue;
            MakeLabel(*object);
        }
    }

    void WorldLabels::MakeLabel(Game::GameObject& object)
    {
        Element* label = nullptr;
        LabelRecord record;
        record.object = &object;
        record.smallChest = facts_->IsSmallChest(object);
        if (ReadsParts())
            record.parts = WorldLabelFacts::FindParts(object);
        // The new controls need an update even if the rules hide them at once, so the next
        // WalkLayers visits everything.
        walkAll_ = true;
        WorldLabelFacts::ItemFacts item;
        if (facts_->GetItem(object, item))
        {
            auto* popup = new ItemControls::GroundItemPopup(session_, item.item);
            record.item = popup;
            record.setUpCount = item.setUpCount;
            popup->tag = kItemPopupGroundTag;
            // True only when time is left and the reservation names somebody other than the local
            // player. An expired reservation or owner 0 takes the other branch and is shown as the
            // local player's.
            const bool othersWithTime = item.allocationLeft > 0.001f && item.owner != 0 && item.owner != session_->GetLocalPlayerId();
            if (othersWithTime)
            {
                // The owner is known by id, so the name is looked up among the other players. If
                // none of them matches, no allocation is set on the popup.
                for (const auto& other : session_->GetOtherPlayers())
                    if (other.player != nullptr && static_cast<Game::GameObject&>(other.player->GetOwner()).GetId() == item.owner)
                    {
                        popup->SetAllocation(other.player->GetName(), item.worldItem, false);
                        break;
                    }
            }
            else
            {
                const Game::GameObject* local = world_ != nullptr ? world_->GetLocalPlayer() : nullptr;
                const auto* player = local != nullptr ? local->GetComponent<Game::Components::Player>("Player") : nullptr;
                popup->SetAllocation(player != nullptr ? player->GetName() : std::wstring(), item.worldItem, true);
            }
            // A label whose facts name no item still gets its (empty) description, so that every
            // item label has one to show.
            Element* description = item.item != nullptr ? static_cast<Element*>(ItemControls::CreateItemPreview(session_, *item.item, true, false))
                                                        : new Standard::Frame();
            // The description starts hidden and ignores the mouse, so it cannot take the hover
            // away from the label beneath it. It appears when the object is hovered and
            // descriptions are on.
            topLayer_->children.Insert(0, description);
            description->SetHorizontalAnchor(kAnchorInsideRight, description->anchorOffset);
            description->mouseEnabled = false;
            description->SetVisible(false);
            objectToDescription_[&object] = description;
            label = popup;
            // Item labels go to the front of the child list and other labels to the end, so the
            // two kinds stay apart however their objects arrive. A label returning from hover is
            // appended whatever its kind.
            labelsLayer_->children.Insert(0, label);
        }
        else
        {
            record.popup = new WorldObjectPopup(facts_->GetName(object));
            label = record.popup;
            labelsLayer_->children.Append(label);
        }
        label->MouseMove.Subscribe(this, &WorldLabels::OnLabelMouseMove);
        label->MouseLeave.Subscribe(this, &WorldLabels::OnLabelMouseLeave);
        label->MouseDown.Subscribe(this, &WorldLabels::OnLabelMouseDown);
        record.label = label;
        // The record is copied into the map, and from here on only the stored copy counts: changes
        // to the local one would be lost, and labelsInOrder_ has to point at the entry that lives
        // on.
        LabelRecord& kept = labelToObject_[label] = record;
        labelsInOrder_.push_back(&kept);
        objectToLabel_[&object] = label;
        // Placing comes first because it decides record.unplaced, which ApplyRule then reads to
        // keep an unplaced label hidden.
        PositionLabel(kept);
        ApplyRule(kept, nullptr);
    }

    // Mirrors the three subscriptions made in MakeLabel; a handler added there must be undone here
    // too.
    void WorldLabels::UnsubscribeLabel(Element& label)
    {
        label.MouseMove.Unsubscribe(this, &WorldLabels::OnLabelMouseMove);
        label.MouseLeave.Unsubscribe(this, &WorldLabels::OnLabelMouseLeave);
        label.MouseDown.Unsubscribe(this, &WorldLabels::OnLabelMouseDown);
    }

    // Projects the object and moves the label so that its anchor lies on that point. Returns true
    // only when the label was placed, and the frame update uses that to keep unplaced labels out
    // of the layout. An unplaced label that projects again is restored here.
    bool WorldLabels::PositionLabel(LabelRecord& record)
    {
        Element& label = *record.label;
        Game::GameObject& object = *record.object;
        const ItemControls::GroundItemPopup* item = record.item;
        if (object.IsBeingDestroyed())
            return false;
        Renderer::Vector3 point{};
        // Starts as NaN so that a missing camera, missing world point or non-finite point all end
        // up in the same not-finite branch below.
        FloatPoint projected{NAN, NAN};
        if (camera_ != nullptr &&
            (ReadsParts() ? WorldLabelFacts::GetWorldPoint(object, record.parts, point) : facts_->GetWorldPoint(object, point)) &&
            std::isfinite(point[0]) && std::isfinite(point[1]) && std::isfinite(point[2]))
        {
            const Renderer::Vector3 screen = camera_->WorldToScreen(point);
            projected = {screen[0], screen[1]};
        }
        // Without a point the label's size and scale cannot place it: it stays as it is.
        if (record.unplaced && !WorldLabelFinite(projected))
            return false;
        FloatPoint anchor;
        if (item != nullptr)
            anchor = item->GetNameCentre();
        else
            anchor = {label.GetWidth() / 2.0f, label.GetHeight() / 2.0f};
        const FloatPoint scale = label.GetScale();
        // The anchor is floored in element units and then scaled. For a 121 by 20 label at scale
        // 0.5 and a point at 400, 300, the anchor is 60, 10 and the label goes to 370, 295.
        const FloatPoint at{projected.x - std::floor(anchor.x) * scale.x, projected.y - std::floor(anchor.y) * scale.y};
        // A point that does not project (no camera, an object at an infinite place, a point behind a
        // degenerate view) keeps the label out of sight rather than at a meaningless place.
        if (!WorldLabelFinite(at) || std::fabs(at.x) > 1.0e7f || std::fabs(at.y) > 1.0e7f)
        {
            if (!record.unplaced)
            {
                // Only the change to unplaced does any work. A label that was visible is hidden
                // and given its one last update.
                record.unplaced = true;
                if (label.IsVisible())
                {
                    label.SetVisible(false);
                    record.walkOnce = true;
                }
            }
            return false;
        }
        if (record.unplaced)
        {
            // Must be cleared before the rule is applied, because ApplyRule hides any label still
            // marked unplaced.
            record.unplaced = false;
            ApplyRule(record, nullptr);
        }
        label.SetScreenPosition(at);
        return true;
    }

    // Places the hovered label at its object and the shown description at its fixed bottom edge.
    // Either can be absent, as when mode 1 shows an item's description without raising its label.
    void WorldLabels::PositionHovered()
    {
        if (hoveredLabel_ != nullptr && hoveredObject_ != nullptr)
            if (LabelRecord* record = RecordOf(hoveredLabel_))
                PositionLabel(*record);
        if (shownDescription_ != nullptr)
        {
            // The bottom edge stays put while the height varies, so the top is worked out from it:
            // with a bottom of 700, a height of 301 and a scale of 0.5 the top is 549.5, floored
            // to 549.
            const float y = std::floor(descriptionBottom_ - shownDescription_->GetHeight() * shownDescription_->GetScale().y);
            shownDescription_->SetScreenPosition({shownDescription_->GetScreenPosition().x, y});
            shownDescription_->SetHorizontalAnchor(kAnchorInsideRight, shownDescription_->anchorOffset);
        }
    }

    // The back buffer grown on each side by a fifth of this control's scaled size. At 1920 by 1080
    // with scale 1 it reaches from -384 to 2304 and from -216 to 1296, so labels slightly off
    // screen still take part in the layout.
    FloatRect WorldLabels::GetCullRect() const
    {
        const Renderer2D& renderer = Renderer2D::Get();
        const FloatPoint scale = GetScale();
        const float growX = 0.2f * GetWidth() * scale.x;
        const float growY = 0.2f * GetHeight() * scale.y;
        return {-growX, -growY, float(renderer.backBufferWidth) + growX, float(renderer.backBufferHeight) + growY};
    }

    void WorldLabels::Update(float totalTime, float elapsed)
    {
        Standard::Frame::Update(totalTime, elapsed);
        if (session_ != nullptr)
            UpdateLabels();
        // Runs after UpdateLabels so that the controls update with this frame's visibility and
        // positions, and also without a session, so that the layers themselves still update.
        WalkLayers(totalTime, elapsed);
    }

    void WorldLabels::OnScreenResized(FloatSize size)
    {
        Standard::Frame::OnScreenResized(size);
        // Hidden labels must take in the new size too, so the next walk skips none of them.
        walkAll_ = true;
    }

    void WorldLabels::UpdateLabels()
    {
        // The settings and the highlight key are read once for the frame, not once per label.
        const RuleInputs rules = ReadRuleInputs();
        // Points at a local variable, so it must not outlive this call. The guard below resets it
        // on every way out, after which Rules reads the settings itself again.
        frameRules_ = &rules;
        struct Reset
        {
            const RuleInputs*& rules;
            ~Reset() { rules = nullptr; }
        } reset{frameRules_};
        MakePendingLabels();
        removals_.clear();
        remakes_.clear();
        if (hoveredObject_ != nullptr)
        {
            // The hovered object is handled before the others, so its label is the first one given
            // to layout_. If it can no longer be targeted it is only noted for removal.
            if (hoveredObject_->IsBeingDestroyed() || !facts_->AllowsTargeting(*hoveredObject_))
                removals_.push_back(hoveredObject_);
            else
            {
                PositionHovered();
                WorldLabelFacts::ItemFacts item;
                if (hoveredLabel_ != nullptr && facts_->GetItem(*hoveredObject_, item) && !IsUnplaced(hoveredLabel_))
                    layout_.Add(item.key, *hoveredLabel_);
            }
        }
        const FloatRect cull = GetCullRect();
        // Removals and remakes are collected rather than carried out in this loop, because both
        // change labelsInOrder_ while it is being walked.
        for (LabelRecord* record : labelsInOrder_)
        {
            Element& label = *record->label;
            Game::GameObject& object = *record->object;
            // One reading of the item's facts serves the rule, the placing and the layout. A label,
            // hidden or not, whose item the server set up again names what is gone: made anew.
            WorldLabelFacts::ItemFacts item;
            const bool isItem = record->item != nullptr && facts_->GetItem(object, item);
            if (isItem && (item.item != record->item->GetItem() || item.setUpCount != record->setUpCount))
            {
                remakes_.push_back(&object);
                continue;
            }
            // Hidden labels stop here without being placed or ruled on; UpdateLabelState and
            // RefreshFilters are what bring them back. An unplaced label goes on, since
            // PositionLabel may find its point again.
            if (!record->unplaced && !label.IsVisible())
                continue;
            // The rule is applied again each frame because the key and reservations change. It is
            // skipped for an item allocated to the local player, for a resting unplaced label and
            // for one raised to the top layer.
            if (!record->RestsUnplaced() && label.GetParent() == labelsLayer_ && !(isItem && Allocated(item)))
                ApplyRule(*record, isItem ? &item : nullptr);
            if (!record->unplaced && !label.IsVisible())
                continue;
            // A raised label was already placed and added above. When only the description is
            // shown, hoveredLabel_ is null and the label carries on like the rest.
            if (&object == hoveredObject_ && hoveredLabel_ != nullptr)
                continue;
            if (object.IsBeingDestroyed() || !AllowsTargeting(*record))
            {
                removals_.push_back(&object);
                continue;
            }
            if (!PositionLabel(*record) || !isItem)
                continue;
            // In pixels, as the cull rectangle is: below a UI scale of 1 a position in element units
            // lies farther right and down than the label is drawn.
            const FloatRect rect = label.GetScreenRect();
            // Touching edges count as overlapping. A label outside the rectangle keeps its
            // position but is not added to the layout for this frame.
            if (rect.left <= cull.right && rect.right >= cull.left && rect.top <= cull.bottom && rect.bottom >= cull.top)
                layout_.Add(item.key, label);
        }
        for (Game::GameObject* object : removals_)
            RemoveObject(*object);
        for (Game::GameObject* object : remakes_)
        {
            // RemoveObject clears hoveredObject_, so the answer is taken first. The hover is then
            // set up again for the new label and description.
            const bool hovered = object == hoveredObject_;
            RemoveObject(*object);
            MakeLabel(*object);
            if (hovered)
                OnHoveredObjectChanged(object);
        }
        // Comes last so that labels removed above have already left the layout and the remade ones
        // have replaced their old controls.
        layout_.Resolve();
    }

    // The update walk leaves the two layers' children to this: a hidden label or description has
    // nothing to update until it is shown, except a reservation's countdown, which changes the
    // box's size when it ends. Made, rescaled or hidden ones get one more update, as the walk
    // over every child gave them.
    void WorldLabels::WalkLayers(float totalTime, float elapsed)
    {
        UIRoot* root = GetUIRoot();
        if (root == nullptr)
            return;
        labelsLayer_->Update(totalTime, elapsed);
        // The controls to update are copied to walk_ first, because an update may move labels
        // between layers or change the lists being read.
        walk_.clear();
        for (LabelRecord* record : labelsInOrder_)
        {
            // Unless it is due a walk, a resting unplaced label is not looked at.
            if (record->RestsUnplaced() && !walkAll_ && !record->walkOnce)
                continue;
            Element& label = *record->label;
            if (label.GetParent() != labelsLayer_)
                continue;
            // A hidden item label with an allocation is still updated so that its countdown goes
            // on.
            if (walkAll_ || record->walkOnce || label.IsVisible() || (record->item != nullptr && record->item->GetAllocation() != nullptr))
                walk_.push_back(&label);
            record->walkOnce = false;
        }
        // Deletions wait for the end of the root's walk, so the pointers stay good; one that left
        // the layer meanwhile is skipped.
        for (Element* label : walk_)
            if (label->GetParent() == labelsLayer_)
                root->UpdateControl(*label, totalTime, elapsed);
        topLayer_->Update(totalTime, elapsed);
        walk_.clear();
        for (Element* element : topLayer_->children.Items())
            if (walkAll_ || element->IsVisible())
                walk_.push_back(element);
        for (Element* element : walk_)
            if (element->GetParent() == topLayer_)
                root->UpdateControl(*element, totalTime, elapsed);
        // Reset only after both layers have used it; a request made during an earlier step of this
        // frame is therefore honoured by both.
        walkAll_ = false;
    }

    // ---- label state, filters and descriptions

    void WorldLabels::UpdateLabelState(bool labelsShown)
    {
        labelsShown_ = labelsShown;
        walkAll_ = true;
        // Queued objects get their labels now, so that the cursor test below can find them in this
        // same call.
        if (session_ != nullptr)
            MakePendingLabels();
        RefreshFilters();
        UIRoot* root = GetUIRoot();
        if (root == nullptr || !host_.labelHovered)
            return;
        // A label under a resting cursor hovers its object as soon as the labels appear.
        const CursorPoint cursor = root->GetCursorPosition();
        Element* under = root->FindControlUnderCursor().second;
        // The cursor may rest on a child of a label, so the search climbs the parents until one
        // has a record. The first match is reported and ends the search.
        for (Element* e = under; e != nullptr; e = e->GetParent())
            if (Game::GameObject* object = ObjectOf(e))
            {
                host_.labelHovered(object, {float(cursor.x), float(cursor.y)});
                break;
            }
    }

    void WorldLabels::RefreshFilters()
    {
        walkAll_ = true;
        // Covers only the labels layer. The hovered label may sit in the top layer and follows the
        // simpler hidden or shown rule below, which ignores labelsShown_.
        for (Element* label : labelsLayer_->children.Items())
            if (Game::GameObject* object = ObjectOf(label))
                ApplyRule(*label, *object);
        if (hoveredLabel_ == nullptr || hoveredObject_ == nullptr)
            return;
        if (IsHidden(*hoveredObject_))
        {
            hoveredLabel_->SetVisible(false);
            if ((bothMode_ || descriptions_) && shownDescription_ != nullptr && shownDescription_->IsVisible())
                shownDescription_->SetVisible(false);
        }
        else
        {
            hoveredLabel_->SetVisible(true);
            if ((bothMode_ || descriptions_) && shownDescription_ != nullptr)
            {
                shownDescription_->SetVisible(true);
                // The label and description may have been hidden while the view moved, so they are
                // placed again when shown.
                PositionHovered();
            }
        }
    }

    void WorldLabels::ReturnHoveredLabel()
    {
        if (hoveredLabel_ == nullptr)
            return;
        Element* label = hoveredLabel_;
        // Appending moves the label back under the labels layer, where the frame update applies
        // the rules to it again. The rule is also applied at once so that it does not stay visible
        // until then.
        labelsLayer_->children.Append(label);
        if (Game::GameObject* object = ObjectOf(label))
            ApplyRule(*label, *object);
        SetHighlight(*label, false);
        hoveredLabel_ = nullptr;
        hoveredObject_ = nullptr;
    }

    // Takes down the old hover before building the new one. In mode 1 an item shows only its
    // description; in mode 2 it shows both; with descriptions off, or for an object without a
    // description, the label alone is raised.
    void WorldLabels::OnHoveredObjectChanged(Game::GameObject* object)
    {
        if (session_ == nullptr)
            return;
        walkAll_ = true;
        ReturnHoveredLabel();
        hoveredObject_ = nullptr;
        if (shownDescription_ != nullptr)
        {
            shownDescription_->SetVisible(false);
            shownDescription_ = nullptr;
        }
        if (object == nullptr || !facts_->Qualifies(*object))
            return;
        // A hovered object may still be without a label, so it is queued and made at once instead
        // of waiting for the next frame.
        if (!objectToLabel_.contains(object))
            pending_.push_back(object);
        MakePendingLabels();
        Element* label = FindLabel(*object);
        // No label was made, as happens for an object being destroyed. hoveredObject_ is already
        // null at this point, so the hover ends cleanly.
        if (label == nullptr)
            return;
        hoveredObject_ = object;
        if (descriptions_)
            if (Element* description = FindDescription(*object))
            {
                shownDescription_ = description;
                description->SetVisible(true);
                PositionHovered();
            }
        if (bothMode_ || shownDescription_ == nullptr)
        {
            topLayer_->children.Append(label);
            hoveredLabel_ = label;
            label->mouseEnabled = labelsShown_ && !PickupNeedsKey(*object);
            // A raised label shows even when labels are off or filtered, but not when it has no
            // valid place on the screen.
            label->SetVisible(!IsUnplaced(label));
        }
        if (hoveredLabel_ != nullptr)
            SetHighlight(*hoveredLabel_, true);
        // A label that was hidden until now has not been placed by the frame update, so its
        // position may be old; it is placed before it is seen.
        if (!labelsShown_ || IsHidden(*object))
            PositionHovered();
    }

    // Undoes MakeLabel, starting with the hover state if the object is hovered. An object still in
    // the queue only loses its queue entry.
    void WorldLabels::RemoveObject(Game::GameObject& object)
    {
        if (const auto queued = std::find(pending_.begin(), pending_.end(), &object); queued != pending_.end())
        {
            pending_.erase(queued);
            return;
        }
        if (&object == hoveredObject_)
        {
            // Applies only to a label raised to the top layer. One hovered through its description
            // alone has a null hoveredLabel_ and is removed by the ordinary path below.
            if (hoveredLabel_ != nullptr && hoveredLabel_->GetParent() == topLayer_)
            {
                // The label goes below; keep the maps from pointing at it.
                std::erase_if(labelsInOrder_, [this](const LabelRecord* record) { return record->label == hoveredLabel_; });
                labelToObject_.erase(hoveredLabel_);
                objectToLabel_.erase(&object);
                UnsubscribeLabel(*hoveredLabel_);
                topLayer_->children.Remove(hoveredLabel_);
            }
            hoveredLabel_ = nullptr;
            hoveredObject_ = nullptr;
            shownDescription_ = nullptr;
        }
        if (Element* label = FindLabel(object))
        {
            // The record pointers go first: the predicate reads each record, and erasing the map
            // entry beforehand would leave one of them dangling.
            std::erase_if(labelsInOrder_, [label](const LabelRecord* record) { return record->label == label; });
            labelToObject_.erase(label);
            objectToLabel_.erase(&object);
            WorldLabelFacts::ItemFacts item;
            if (facts_->GetItem(object, item))
                layout_.Remove(item.key);
            UnsubscribeLabel(*label);
            if (label->GetParent() == labelsLayer_)
                labelsLayer_->children.Remove(label);
        }
        else
        {
            // Also reached for a hovered label just removed above, whose map entry is gone but
            // whose layout entry still has to be dropped.
            WorldLabelFacts::ItemFacts item;
            if (facts_->GetItem(object, item))
                layout_.Remove(item.key);
        }
        if (const auto found = objectToDescription_.find(&object); found != objectToDescription_.end())
        {
            Element* description = found->second;
            // The map entry and shownDescription_ are cleared before the control leaves the top
            // layer, so neither points at a removed description.
            objectToDescription_.erase(found);
            if (description == shownDescription_)
                shownDescription_ = nullptr;
            if (description->GetParent() == topLayer_)
                topLayer_->children.Remove(description);
        }
    }

    void WorldLabels::SetDescriptionMode(std::int32_t mode)
    {
        walkAll_ = true;
        const bool wasOn = descriptions_;
        // Mode 1 shows the description in place of the item's label, mode 2 shows both, and every
        // other value turns descriptions off.
        descriptions_ = mode == 1 || mode == 2;
        bothMode_ = mode == 2;
        if (wasOn && !descriptions_ && shownDescription_ != nullptr)
        {
            shownDescription_->SetVisible(false);
            shownDescription_ = nullptr;
        }
        WorldLabelFacts::ItemFacts item;
        // Switching to mode 1 while an item label is raised sends that label back to the labels
        // layer. hoveredObject_ stays set, because the object is still hovered.
        if (mode == 1 && hoveredLabel_ != nullptr && hoveredObject_ != nullptr && facts_->GetItem(*hoveredObject_, item))
        {
            Element* label = hoveredLabel_;
            Game::GameObject& object = *hoveredObject_;
            labelsLayer_->children.Append(label);
            label->SetVisible(labelsShown_ && !IsFilteredWhiteItem(object) && !IsUnplaced(label));
            label->mouseEnabled = labelsShown_ && !PickupNeedsKey(object);
            hoveredLabel_ = nullptr;
        }
    }

    // Reacts to two keys of the UI section. The white item filter needs no value here, since
    // RefreshFilters reads the settings again through Rules.
    void WorldLabels::OnSettingChanged(const std::wstring& section, const std::wstring& key)
    {
        if (section != L"UI")
            return;
        if (key == L"ground_item_descriptions")
            SetDescriptionMode(settings_.GetGroundItemDescriptions());
        else if (key == L"filter_white_items")
            RefreshFilters();
    }

    // ---- label mouse events

    void WorldLabels::OnLabelMouseMove(Element* label, MouseEventArgs* args)
    {
        // The layer does not change its own hover here. It tells the host, and the hover state
        // changes only when hoverChanged comes back to OnHoveredObjectChanged.
        if (host_.labelHovered)
            host_.labelHovered(ObjectOf(label), {args->screenX, args->screenY});
    }

    void WorldLabels::OnLabelMouseLeave(Element*, MouseEventArgs* args)
    {
        // A null object tells the host that no label is hovered any more.
        if (host_.labelHovered)
            host_.labelHovered(nullptr, {args->screenX, args->screenY});
    }

    void WorldLabels::OnLabelMouseDown(Element*, MouseEventArgs* args)
    {
        if (host_.labelMouseDown)
            host_.labelMouseDown(args);
    }
}

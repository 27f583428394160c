/*
 * Carries an actor's actions from request to end and keeps its animation, stance, weapons and
 * skill list in step. An action enters through StartOrQueueAction into queued_, moves to current_
 * in StartNextAction, walks to its goal after BeginPerformance, performs from OnPathArrived and
 * leaves through EndAction or ClearCurrentAction. Update drives the timers and retries, while
 * ReadChanges feeds in what the server sends. The steps share flags_; reentrancy_ postpones an end
 * asked for from inside a running action, and announcing_ keeps replaced actions alive while
 * listeners are told. Initialise must run first, since it finds the sibling components.
 */
#include "world/components/actor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <utility>

#include "actions/action_registry.h"
#include "actions/buff_skill_actions.h"
#include "utility/hash_name.h"
#include "data/character_tables.h"
#include "data/constants_talk_tables.h"
#include "data/granted_effect_tables.h"
#include "game/components/player.h"
#include "game/components/positioned.h"
#include "game/components/stats.h"
#include "game/game_object.h"
#include "game/object_registry.h"
#include "network/packet.h"
#include "network/tcp_stream.h"
#include "resource/exception.h"
#include "stats/stat_overlay.h"
#include "utility/log.h"
#include "utility/random.h"
#include "utility/string_conversion.h"
#include "tile_map/tile_map.h"

namespace Game
{
    // Shared by the whole program: while it is not 0, StartOrQueueAction turns new actions away
    // for every actor. An action that is already queued can still start.
    std::uint8_t ActionsBlocked = 0;
}

namespace Game::Components
{
    namespace
    {
        // Hashed once at compile time, so that the frame code compares 16-bit keys and not
        // strings.
        constexpr std::uint16_t kMove = Actions::HashName("Move");
        constexpr std::uint16_t kMelee = Actions::HashName("Melee");
        constexpr std::uint16_t kRemoveCollidability = Animation::HashEventName("remove_collidability");
        // Animation types, used as indices into a stance's animationIndices.
        constexpr int kIdle = 0, kRun = 3, kDeath = 5, kBlock = 33, kRevive = 51;
        // Smallest size on the wire: id 2, row 2, source object 4, source skill 2, support count 1
        // and stat count 2, so 13 bytes with both lists empty. ReadChanges refuses a skill count
        // that could not fit in the rest of the message at this size.
        constexpr std::size_t kSkillRecordMinimumSize = 2 + 2 + 4 + 2 + 1 + 2;
        // Sequence 2, counter 1, subId 1, key 4, mask 2, last 4 and execute 1 make 15 bytes when
        // the mask is 0; the optional values come on top.
        constexpr std::size_t kEventRecordMinimumSize = 2 + 1 + 1 + 4 + 2 + 4 + 1;
        constexpr std::size_t kEventKeySize = 2 + 1 + 1 + 4 + 1;
        constexpr std::size_t kPairSize = 4 + 2;

        // Next key in map order, for walks that must survive handlers changing the map.
        Actions::ResultKey Successor(Actions::ResultKey key)
        {
            // The key is the lowest part of the order and carries upwards into counter, then
            // subId, then sequence. From sequence 5, subId 0, counter 1 and the highest key, the
            // successor is sequence 5, subId 0, counter 2, key 0.
            if (key.key != UINT32_MAX)
            {
                ++key.key;
                return key;
            }
            key.key = 0;
            if (key.counter != UINT8_MAX)
            {
                ++key.counter;
                return key;
            }
            key.counter = 0;
            if (key.subId != UINT8_MAX)
            {
                ++key.subId;
                return key;
            }
            key.subId = 0;
            // The walk in ReleaseQueuedEvents stops at its last key before it asks for a
            // successor, so the highest sequence is not wrapped there.
            ++key.sequence;
            return key;
        }

        // A strike's stance word by item class; empty for classes that add none.
        std::wstring_view StanceWord(std::int32_t itemClass)
        {
            // Several item classes share one word because they share one stance. StanceNameFor
            // joins the words of both hands, so class 12 with class 27 gives "OneHandSwordShield".
            switch (itemClass)
            {
            case 7: return L"Claw";
            case 8: return L"Dagger";
            case 9: return L"Wand";
            case 10:
            case 12:
            case 13:
            case 33: return L"OneHandSword";
            case 11: return L"OneHandSwordThrusting";
            case 14: return L"Bow";
            case 15: return L"Staff";
            case 16: return L"TwoHandSword";
            case 17:
            case 18: return L"TwoHandMace";
            case 21: return L"Quiver";
            case 27: return L"Shield";
            default: return {};
            }
        }

        // Bows and wands. ChooseWeaponStance compares the answer before and after a weapon change
        // to see whether a running skill still suits the hand.
        bool IsRanged(std::int32_t itemClass) { return itemClass == 14 || itemClass == 9; }

        // Reads one event in wire order. Underflow is not tested here; ReadChanges tests the
        // stream after the lists and drops the records of a short message.
        void ReadEventRecord(Network::TcpStream& stream, ActionEventRecord& record)
        {
            Network::ReadU16(stream, record.sequence);
            Network::ReadU8(stream, record.counter);
            Network::ReadU8(stream, record.subId);
            Network::ReadU32(stream, record.key);
            Network::ReadU16(stream, record.mask);
            // A value whose mask bit is clear takes no bytes. The order on the wire is not the
            // order of the bits: 0x400 comes first and 0x1 last, so mask 0x401 means two bytes for
            // value400 and then four for value1. Changing the order of these reads would shift
            // everything behind them.
            if (record.mask & 0x400)
                Network::ReadU16(stream, record.value400);
            if (record.mask & 0x2)
                Network::ReadU32(stream, record.value2);
            if (record.mask & 0x4)
                Network::ReadU32(stream, record.value4);
            if (record.mask & 0x8)
                Network::ReadU32(stream, record.value8);
            if (record.mask & 0x10)
                Network::ReadU32(stream, record.value10);
            if (record.mask & 0x1)
                Network::ReadU32(stream, record.value1);
            Network::ReadU32(stream, record.last);
            std::uint8_t execute = 0;
            Network::ReadU8(stream, execute);
            record.execute = execute != 0;
        }
    }

    // Type

    Component* ActorType::CreateComponent(Object& owner) const { return new Actor(owner, *this); }

    // The setters answer true for a name they take and false for one they do not know.
    bool ActorType::SetBool(const std::string& name, bool value)
    {
        if (name != "slow_animations_go_to_idle")
            return false;
        slowAnimationsGoToIdle = value;
        return true;
    }

    bool ActorType::SetInt(const std::string& name, std::int32_t value)
    {
        if (name != "team")
            return false;
        // Keeps the low byte, so 300 becomes team 44.
        team = static_cast<std::uint8_t>(value);
        return true;
    }

    bool ActorType::SetString(const std::string& name, const std::wstring& value)
    {
        // Just the path is noted here; Validate loads the action set from it.
        if (name == "actor")
            actionSetPath = value;
        else if (name == "basic_action")
            basicActions.push_back(Actions::HashName(Utility::ToNarrowString(value)));
        else if (name == "actor_size")
        {
            // The position in this list is the stored size, so "Large" gives 2 and the order must
            // not change. An unknown word is logged and leaves the former size, yet the name still
            // counts as taken.
            static constexpr std::wstring_view sizes[] = {L"Small", L"Medium", L"Large", L"Epic"};
            auto it = std::find(std::begin(sizes), std::end(sizes), value);
            if (it == std::end(sizes))
                LOG_WARN(L"Unknown value when trying to set actor size, string value '" << value << L"' is invalid. Skipping.");
            else
                actorSize = static_cast<std::int32_t>(it - std::begin(sizes));
        }
        else if (name == "main_hand_unarmed_type" || name == "off_hand_unarmed_type")
        {
            // Unlike an unknown size, an unknown item class stops the load with an exception,
            // since skill usability is judged by these classes. The same holds for the surface
            // type below.
            const int itemClass = Data::ItemClassFromName(value);
            if (itemClass == Data::kNoItemClass)
                throw ::Resource::Exception() << L"Invalid item class " << value;
            (name == "main_hand_unarmed_type" ? mainHandUnarmed : offHandUnarmed) = itemClass;
        }
        else if (name == "armour_surface_type")
        {
            const int surface = Data::ArmourSurfaceFromName(value);
            if (surface == Data::kNoArmourSurface)
                throw ::Resource::Exception() << L"Invalid armour surface type " << value;
            armourSurface = surface;
        }
        else
            return false;
        return true;
    }

    void ActorType::AddRequiredComponents(std::vector<std::string>& names) const
    {
        // Initialise looks the siblings up under these same names. Because they are required, they
        // stand before the actor in the component list, and the destructor relies on that.
        names.push_back("Pathfinding");
        names.push_back("Stats");
        names.push_back("Life");
        names.push_back("Animated");
    }

    void ActorType::ApplyCharacterRow(const Data::Characters_Row& row)
    {
        actionSetPath = row.ActorText();
        // The row counts sizes from 1, while SetString stores them from 0: a row value of 1
        // becomes 0, "Small".
        actorSize = row.ActorValue96() - 1;
        bloodType = Data::RowReference(row.BloodType());
        mainHandImpact = row.ActorValue88();
        armourSurface = row.ActorValue92();
        // Rows are appended to what is there, so a second call would list the effects twice.
        for (const Data::RowReference& effect : row.GrantedEffects())
            grantedSkillRows.push_back(effect);
    }

    // Must run after the values are read and before actors are made, because the actor's
    // constructor copies the impact and the surface.
    void ActorType::Validate()
    {
        // Impact 7 is folded into 6 and surface 8 into 1 in the type itself, so that
        // OnInventoryRemoved also falls back to the folded values.
        if (mainHandImpact == 7)
            mainHandImpact = 6;
        if (armourSurface == 8)
            armourSurface = 1;
        // An empty path leaves the type without a loaded action set.
        if (!actionSetPath.empty())
            actionSet = ActionSetHandle::Load(actionSetPath);
    }

    // Component

    Actor::Actor(Object& owner, const ActorType& type)
        : NetworkedComponent(owner), type_(&type), mainHandImpact_(type.mainHandImpact), armourSurface_(type.armourSurface),
          mainHandClass_(type.mainHandUnarmed), offHandClass_(type.offHandUnarmed)
    {
        // The owner's game-object part is not built yet while its components are made; the team
        // is copied at Initialise.
        context_.actor = this;
    }

    // Lets go of the actions, then of each object that holds a pointer to this actor. A
    // registration left behind would be called after the actor is gone.
    Actor::~Actor()
    {
        // Actions first: their destructors may still call back into this component.
        queued_.reset();
        current_.reset();
        while (!registered_.empty())
        {
            // Moved out of the list before the action dies, so that a call to UnregisterAction
            // from its destructor finds no entry to release.
            std::unique_ptr<Actions::Action> action = std::move(registered_.back());
            registered_.pop_back();
            action->registered = 0;
        }
        // A copy is walked, because a listener may remove itself from skillListeners_ while it is
        // told.
        for (SkillListListener* listener : std::vector<SkillListListener*>(skillListeners_))
            listener->OnSkillsChanging(*this);
        // A granting object can outlive this actor, and its destroyedEvent would then call into
        // freed memory.
        for (GameObject* source : sources_)
            source->destroyedEvent.Unsubscribe(this, &Actor::OnSourceDestroyed);
        // The required siblings stand before the actor in the component list and components go
        // from last to first, so these pointers are still good here.
        if (life_ != nullptr)
            life_->RemoveListener(this);
        if (pathfinding_ != nullptr)
            pathfinding_->RemoveListener(this);
        // Components go from the last to the first: an "Inventories" listed after this one is gone already.
        if (inventories_ != nullptr && context_.inventoriesIndex < context_.actorIndex)
            inventories_->RemoveListener(this);
        if (stats_ != nullptr)
            stats_->RemoveStatListener(*this);
        if (animated_ != nullptr)
        {
            // The watch goes first, then the removal is handled by hand, which takes this actor
            // off the controller's listeners too.
            animated_->RemoveListener(&animatedWatch_);
            OnAnimatedObjectRemoved(*animated_);
        }
    }

    // Finds the sibling components, subscribes to them and brings the actor to the state its
    // creation record describes. Animation needs the controller, so the first idle, run or death
    // animation is started at the end.
    void Actor::Initialise()
    {
        GameObject& object = GetGameObject();
        object.team = type_->team;
        context_.object = &object;
        // The positions of the actor and its life in the component list go into context_, which is
        // handed to every skill action that CreateSkillAction makes.
        for (std::size_t i = 0; i < object.GetComponentCount(); ++i)
        {
            Component* component = &object.GetComponent(i);
            if (component == this)
                context_.actorIndex = static_cast<std::int32_t>(i);
            else if (dynamic_cast<Life*>(component) != nullptr)
                context_.lifeIndex = static_cast<std::int32_t>(i);
        }
        // The index is found by comparing addresses. The destructor compares it with the actor's
        // own index to learn whether the inventories are still there.
        if (Component* inventories = object.FindComponent("Inventories"))
            for (std::size_t i = 0; i < object.GetComponentCount(); ++i)
                if (&object.GetComponent(i) == inventories)
                    context_.inventoriesIndex = static_cast<std::int32_t>(i);
        pathfinding_ = object.GetComponent<Pathfinding>("Pathfinding");
        if (pathfinding_ != nullptr)
        {
            pathfinding_->AddListener(this);
            // A pathing object set before this point is kept. pathfinding_ remembers the component
            // separately, because Update moves the goal through it only while it is also the one
            // in use.
            if (pathing_ == nullptr)
                pathing_ = pathfinding_;
        }
        inventories_ = object.GetComponent<Inventories>("Inventories");
        if (inventories_ != nullptr)
        {
            inventories_->AddListener(this);
            // The creation record is read before the components start: what it put on was announced
            // to nobody, and the weapons choose the stance and the skills' hands.
            for (std::size_t slot = 0; slot < Inventories::SlotCount; ++slot)
                if (inventories_->GetSlot(slot).present != 0)
                    OnInventoryAdded(inventories_->GetSlot(slot));
        }
        life_ = object.GetComponent<Life>("Life");
        if (life_ != nullptr)
            life_->AddListener(this);
        stats_ = object.GetComponent<Stats>("Stats");
        if (stats_ != nullptr)
            stats_->AddStatListener(*this);
        // Starts each object's numbering from its id, so that neighbouring objects do not share a
        // first number: id 65540 starts at 5.
        sequenceCounter_ = static_cast<std::uint16_t>(object.GetId() % 65535u);

        // The Animated component comes before this one (a required component): its animated object
        // exists already, and later ones are announced.
        if (auto* animated = object.GetComponent<Animated>("Animated"))
        {
            animated_ = animated;
            animated->AddListener(&animatedWatch_);
            // Called by hand because the animated object was made before the watch was added, so
            // no announcement will come for it.
            OnAnimatedObjectChanged(*animated);
        }

        // Basic actions of the type: id = 14 bits of the key, the full key as action id.
        const ::Stats::StatLookup* ownStats = stats_ != nullptr ? &stats_->GetLookup() : nullptr;
        for (std::uint16_t key : type_->basicActions)
        {
            // With a Stats component the overlay lies on top of the actor's own stats; without one
            // it starts with no base.
            std::unique_ptr<::Stats::StatLookup> overlay =
                ownStats != nullptr ? std::make_unique<::Stats::StatOverlay>(*ownStats) : std::make_unique<::Stats::StatOverlay>();
            // The id is the low 14 bits of the action key: key 0xC123 gives skill id 0x0123.
            // AddSkill replaces by id, so two keys that differ just in the top two bits would end
            // up as one skill.
            AddSkill(std::make_shared<ActorSkill>(static_cast<std::uint16_t>(key & 0x3FFF), key, std::move(overlay), Utility::GetTickCount()));
        }

        // An actor can arrive already dead. It takes the death pose without the listeners, the
        // queue or the stop of the path that OnDeath deals with.
        if (life_ != nullptr && life_->GetCurrentLife() <= 0)
        {
            const int variant = ChooseVariant(kDeath, 0);
            deathVariant_ = variant;
            PlayAnimation(kDeath, 1.0f, variant);
            // Jumps to the end of the animation, so that the body lies there from the first frame
            // and does not fall again.
            if (controller_ != nullptr && controller_->GetCurrentAnimation() >= 0)
                controller_->SetCurrentTime(controller_->GetCurrentAnimationLength());
            flags_ |= Dead;
            // A body must not block others; a live actor loses its collision in OnDeath or at an
            // animation event.
            object.GetPositioned().SetNonBlocking();
        }
        else if ((flags_ & (Performing | Stunned)) == 0)
        {
            // The object's state (its stance among it) was read before the controller was known:
            // what it would have played then starts now, so that an arriving actor does not stand
            // still until its next stance change. A running animation of the type is kept.
            if ((flags_ & Moving) != 0)
                PlayRandom(kRun, RunAnimationSpeed());
            else
                PlayRandom(kIdle, 1.0f);
        }
        // Stat 355 slows the animation in per cent and is capped at 100, so that the rate does not
        // drop below 0. A value of 30 gives 0.7, 150 gives 0 and -20 gives 1.2.
        if (controller_ != nullptr && stats_ != nullptr)
            controller_->SetRate(1.0f - static_cast<float>(std::min(stats_->GetLookup().GetStatValue(355), 100)) * 0.01f);
    }

    // Also called from Initialise for the animated object that exists by then.
    void Actor::OnAnimatedObjectChanged(Animated& animated)
    {
        animatedObject_ = animated.GetAnimatedObject();
        controller_ = animated.GetController();
        if (controller_ != nullptr)
            controller_->AddListener(this);
    }

    void Actor::OnAnimatedObjectRemoved(Animated&)
    {
        if (controller_ != nullptr)
            controller_->RemoveListener(this);
        // With the controller null the play methods return early, so the actor can go on without
        // anything to show.
        controller_ = nullptr;
        animatedObject_ = nullptr;
    }

    template <typename F>
    void Actor::Tell(F&& f)
    {
        // A listener may add or remove listeners while it is told, so a copy is walked (a few
        // listeners are copied without allocating); one removed meanwhile is not told. Actions
        // let go meanwhile stay alive until the outermost announcement is over.
        Announcement announcement(*this);
        constexpr std::size_t kInline = 8;
        // Asks the live list, not the copy, so a listener taken out by an earlier one in the same
        // round is skipped before its pointer is used.
        const auto stillListening = [this](ActorListener* listener) {
            return std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end();
        };
        if (listeners_.size() <= kInline)
        {
            // The count is kept beside the array, because listeners_ may grow or shrink while the
            // loop runs.
            std::array<ActorListener*, kInline> copy{};
            const std::size_t count = listeners_.size();
            std::copy(listeners_.begin(), listeners_.end(), copy.begin());
            for (std::size_t i = 0; i < count; ++i)
                if (stillListening(copy[i]))
                    f(*copy[i]);
            return;
        }
        // With more than eight listeners the copy is allocated, and the rules stay the same.
        const std::vector<ActorListener*> listeners = listeners_;
        for (std::size_t i = 0; i < listeners.size(); ++i)
            if (stillListening(listeners[i]))
                f(*listeners[i]);
    }

    // Announcements nest, for example when a listener ends an action and EndAction makes its own;
    // the counter tells the outermost one.
    Actor::Announcement::Announcement(Actor& actor) : actor_(actor) { ++actor_.announcing_; }

    Actor::Announcement::~Announcement()
    {
        // The inner announcements leave the retired actions alone, since an outer loop may still
        // hold a reference to one of them.
        if (--actor_.announcing_ == 0 && !actor_.retired_.empty())
        {
            // Taken out first: an action's destructor may call back into the actor.
            std::vector<std::unique_ptr<Actions::Action>> retired = std::move(actor_.retired_);
            // A moved-from vector need not be empty, so it is cleared before the local one
            // destroys the actions at the end of this block.
            actor_.retired_.clear();
        }
    }

    // Gives up an action. While an announcement is open the action moves to retired_ and lives
    // until the outermost one closes; otherwise the parameter destroys it on return.
    void Actor::Retire(std::unique_ptr<Actions::Action> action)
    {
        if (action == nullptr)
            return;
        if (announcing_ > 0)
            retired_.push_back(std::move(action));
    }

    void Actor::RemoveListener(ActorListener* listener)
    {
        // Removing a listener that is not in the list does nothing, so a second removal is
        // harmless.
        auto it = std::find(listeners_.begin(), listeners_.end(), listener);
        if (it != listeners_.end())
            listeners_.erase(it);
    }

    void Actor::SetMinion(std::uint32_t objectId, std::uint32_t skillId)
    {
        auto it = std::find_if(minions_.begin(), minions_.end(), [objectId](const auto& m) { return m.first == objectId; });
        // The low 16 bits decide. 0x00050012 stores or updates the entry with the whole value,
        // while 0x00050000 removes it.
        if ((skillId & 0xFFFFu) != 0)
        {
            if (it == minions_.end())
                minions_.emplace_back(objectId, skillId);
            else
                it->second = skillId;
        }
        else if (it != minions_.end())
            minions_.erase(it);
        // Raised for an addition, a change and a removal alike, and also when there was no entry
        // to remove.
        MinionEvent.Raise(objectId, skillId);
    }

    void Actor::RemoveSkillListListener(SkillListListener* listener)
    {
        auto it = std::find(skillListeners_.begin(), skillListeners_.end(), listener);
        if (it != skillListeners_.end())
            skillListeners_.erase(it);
    }

    // Starting, queueing and ending

    bool Actor::UseSkill(std::uint16_t skillId, Utility::Point position, std::uint8_t actionFlags, std::uint16_t& sequence)
    {
        // Handed out before anything is checked, so the caller gets the number and the counter
        // moves on even when the use is refused below.
        sequence = sequenceCounter_;
        // Bit 0x8000 marks numbers given outside a client world: counter 0x0012 becomes 0x8012.
        // OnPathArrived and OnPathFailed tell the client's own actions by this bit.
        if (!IsClientWorld())
            sequence |= 0x8000;
        // Stays within 15 bits, so that 0x7FFF is followed by 0 and the mark bit remains free.
        sequenceCounter_ = static_cast<std::uint16_t>((sequenceCounter_ + 1) & 0x7FFF);
        return UseSkillAt(skillId, sequence, position, actionFlags);
    }

    // Tries a skill on a cell under a sequence number given by the caller. False means that the
    // cell is off the map, the skill is not held or not usable, or the queue did not take the
    // action.
    bool Actor::UseSkillAt(std::uint16_t skillId, std::uint16_t sequence, Utility::Point position, std::uint8_t actionFlags)
    {
        const Terrain::TileMap& map = GetGameObject().GetWorld().GetTileMap();
        // A tile is 23 cells wide, so a map of 4 tiles takes x from 0 to 91. The signs are tested
        // first, because a negative number cast to unsigned would turn into a huge one.
        if (position.x < 0 || position.y < 0 || static_cast<std::uint32_t>(position.x) >= map.GetWidth() * 23u ||
            static_cast<std::uint32_t>(position.y) >= map.GetHeight() * 23u)
            return false;
        std::unique_ptr<Actions::Action> action = CreateSkillAction(skillId);
        if (action == nullptr)
            return false;
        action->sequence = sequence;
        action->flags = actionFlags;
        action->targetPosition = position;
        return StartOrQueueAction(std::move(action));
    }

    bool Actor::UseSkillOn(std::uint16_t skillId, std::uint32_t targetId, std::uint8_t actionFlags, std::uint16_t& sequence)
    {
        sequence = sequenceCounter_;
        if (!IsClientWorld())
            sequence |= 0x8000;
        sequenceCounter_ = static_cast<std::uint16_t>((sequenceCounter_ + 1) & 0x7FFF);
        // The number is already used up here, even if no action can be made.
        std::unique_ptr<Actions::Action> action = CreateSkillAction(skillId);
        if (action == nullptr)
            return false;
        action->sequence = sequence;
        action->flags = actionFlags;
        // When the target is not found, the action is still queued, with neither target nor
        // position set here.
        if (GameObject* target = GetGameObject().FindEntity(targetId))
        {
            action->SetTarget(target);
            // The cell of this moment; OnPathArrived takes it again, as the target may have
            // walked.
            action->targetPosition = target->GetPositioned().GetCell();
        }
        return StartOrQueueAction(std::move(action));
    }

    // Draws from the same counter as UseSkill but without the 0x8000 mark, for a caller that
    // builds its own action.
    std::uint16_t Actor::TakeSequenceNumber()
    {
        const std::uint16_t sequence = sequenceCounter_;
        sequenceCounter_ = static_cast<std::uint16_t>((sequenceCounter_ + 1) & 0x7FFF);
        return sequence;
    }

    // The caller supplies the number and no result is given back, so a refused action goes
    // unnoticed here. The id is a skill id, as CreateSkillAction looks it up in the list.
    void Actor::StartActionOnTarget(std::uint16_t actionId, std::uint16_t sequence, GameObject* target, std::uint8_t actionFlags)
    {
        std::unique_ptr<Actions::Action> action = CreateSkillAction(actionId);
        if (action == nullptr)
            return;
        action->sequence = sequence;
        action->flags = actionFlags;
        if (target != nullptr)
        {
            action->SetTarget(target);
            action->targetPosition = target->GetPositioned().GetCell();
        }
        StartOrQueueAction(std::move(action));
    }

    void Actor::PlayAnimationOfTypeAtSpeed(std::uint32_t type, float speed, std::uint32_t seed)
    {
        // Types from 56 up are ignored.
        if (type < 56)
            PlayVariantAtSpeed(static_cast<int>(type), speed, seed);
    }

    void Actor::SetWashedUp(bool washedUp)
    {
        if (washedUp)
        {
            // The flag goes up before the stance changes. While it is set ChooseWeaponStance
            // returns at once, so putting on a weapon does not end the washed-up stance.
            flags_ |= Restricted;
            SetStanceByName(L"WashedUp");
        }
        else
        {
            // Cleared first, as ChooseWeaponStance would otherwise return without choosing. It
            // then picks the stance from what is held now.
            flags_ &= ~Restricted;
            ChooseWeaponStance();
        }
    }

    // Takes ownership of an action and starts it at once if it can. True means that the request
    // was dealt with, which includes the restricted case where the action is thrown away; on false
    // the action is destroyed.
    bool Actor::StartOrQueueAction(std::unique_ptr<Actions::Action> action)
    {
        if (ActionsBlocked != 0)
            return false;
        if ((flags_ & Restricted) != 0 && !action->IgnoresRestrictions())
        {
            // The number is saved, since the action is destroyed before the player component is
            // told.
            const std::uint16_t sequence = action->sequence;
            action.reset();
            if (auto* player = GetGameObject().GetComponent<Player>("Player"))
                player->RestartRefusedAction(sequence);
            return true;
        }
        // There is one queue place. A newer action pushes out a waiting one that can be replaced;
        // otherwise the newer one is dropped.
        if (queued_ == nullptr || queued_->CanBeReplaced())
        {
            queued_ = std::move(action);
            // Starts right away if the actor is free; if not, Update tries again once the current
            // performance, stun or delay is over.
            StartNextAction();
            return true;
        }
        return false;
    }

    void Actor::StartNextAction()
    {
        // A current action that is still walking does not hold the queue back, because Performing
        // is set on arrival: it is replaced in the middle of its path.
        if (queued_ == nullptr || (flags_ & (Performing | Stunned)) != 0 || startDelay_ > 0.0f)
            return;
        // Keeps the replaced action alive until this method ends, for the code below still reads
        // from actions that it retires.
        Announcement announcement(*this);
        Retire(std::move(current_));
        current_ = std::move(queued_);
        // The server's leave to perform was given to the queued action, so it moves with that
        // action from the queued flag to the current one.
        if ((flags_ & ReplacesEndedQueued) != 0)
            flags_ = (flags_ & ~ReplacesEndedQueued) | ReplacesEnded;
        if (!current_->CanPerform())
        {
            // An action that cannot be performed may ask for the default melee attack instead,
            // with the same target, position, flags and sequence number, so that events sent for
            // that number still find it.
            if (current_->FallsBackToDefaultAttack())
            {
                // Without a melee skill the lookup gives id 0, and if the list holds no such skill
                // either, the fallback is null.
                std::unique_ptr<Actions::Action> fallback = CreateSkillAction(FindSkillIdByActionKey(kMelee));
                if (fallback != nullptr)
                {
                    fallback->SetTarget(current_->GetTarget());
                    fallback->targetPosition = current_->targetPosition;
                    fallback->flags = current_->flags;
                    fallback->sequence = current_->sequence;
                }
                // Puts the fallback in place and retires the refused action in one step. A null
                // fallback leaves no current action.
                Retire(std::exchange(current_, std::move(fallback)));
                // The fallback gets one check of its own and no further fallback, so this cannot
                // go round in a circle.
                if (current_ != nullptr && !current_->CanPerform())
                    Retire(std::move(current_));
            }
            else
                Retire(std::move(current_));
        }
        // Tested after the move out of the queue, so a dead or vanishing actor uses up the action
        // and does not keep it waiting.
        if (current_ != nullptr && ((flags_ & Dead) != 0 || GetGameObject().IsBeingDestroyed()))
            Retire(std::move(current_));
        if (current_ != nullptr)
        {
            // The address is remembered to tell afterwards whether current_ is still the same
            // action.
            Actions::Action& started = *current_;
            Tell([&started](ActorListener& l) { l.OnActionStarted(started); });
            // A listener may have started (and begun) another action in its place, or ended it.
            if (current_.get() == &started)
                BeginPerformance();
            changed = true;
        }
        // Runs also when the action was dropped, which spaces out the attempts: Update cannot
        // start another one until 0.04 s have passed in a client world, or 0.1 s elsewhere.
        startDelay_ = IsClientWorld() ? 0.04f : 0.1f;
    }

    // Asks the pathing to bring the actor into range of the current action. Also the retry path:
    // Update and ReadChanges call it again for an action that is neither walking nor performing.
    void Actor::BeginPerformance()
    {
        Actions::Action& action = *current_;
        // While this is set, EndAction clears the action but starts no other, so a path that fails
        // inside the request cannot begin a new action in the middle of this method.
        flags_ |= Starting;
        // When this time is up Update tells the listeners that the actor is ready again while it
        // is still walking. The own actor in a client world gets the shorter wait, so steering
        // feels direct.
        if (action.actionKey == kMove)
            moveTimer_ = IsClientWorld() && IsLocallyControlled() ? 0.05f : 0.25f;
        bool started = true;
        // A path that fails at once ends the action (and destroys it) inside the request.
        const std::uint16_t actionKey = action.actionKey;
        if (pathing_ != nullptr)
        {
            // Flag bit 1 means "stay where you are": the goal is the actor's own cell, so no way
            // has to be walked.
            if ((action.flags & 1) != 0)
                started = pathing_->StartPathTo(GetGameObject().GetPositioned().GetCell(), 1, -1, 0, 0);
            else
            {
                GameObject* target = action.GetTarget();
                // A target object goes before the stored position, because it may have moved since
                // the action was made.
                const Utility::Point goal = target != nullptr ? target->GetPositioned().GetCell() : action.targetPosition;
                std::int32_t size = target != nullptr ? target->GetPositioned().GetSizeMinusOne() : -1;
                // Skills that list active type 8 are pathed as if there were no target body, with
                // the same -1 as for a bare position.
                if (action.skill != nullptr && Skills::ListsActiveSkillType(*action.skill, 8))
                    size = -1;
                // Both ranges are raised to at least 1 and then lowered by 1, so they reach the
                // pathing as 0 or more: a range of 5 goes in as 4, and 0 or 1 as 0.
                started = pathing_->StartPathTo(goal, action.GetPathingMode(size), size, std::max(action.GetMinimumRange(), 1) - 1,
                                                std::max(action.GetRange(), 1) - 1);
            }
        }
        flags_ &= ~Starting;
        // The action may be gone by now, so the listeners get the key copied before the request.
        if (!started)
        {
            Tell([actionKey](ActorListener& l) { l.OnActionPathFailed(actionKey); });
            return;
        }
        // Without a pathfinding component there is nothing to walk: the owner has arrived.
        if (pathing_ == nullptr)
            OnPathArrived();
    }

    // Ends the current action, tells the listeners, and goes on to the queued one.
    void Actor::EndAction()
    {
        // Above 0 means that code of the current action or a result handler is still on the call
        // stack. Destroying the action now would pull it away from under that code, so the wish is
        // noted and RunDeferred carries it out.
        if (reentrancy_ > 0)
        {
            flags_ |= EndDeferred;
            return;
        }
        Announcement announcement(*this);
        if (current_ != nullptr)
        {
            Actions::Action& ended = *current_;
            // Told while the action is still current, so that listeners can read it.
            Tell([&ended](ActorListener& l) { l.OnActionEnded(ended); });
            // A listener that started the next action in its place has already let this one go;
            // the new one is not the one ending.
            if (current_.get() != &ended)
                return;
        }
        ClearCurrentAction();
        // Skipped during a path request; BeginPerformance is still running then, and Update starts
        // the next action in a later step.
        if ((flags_ & Starting) == 0)
        {
            StartNextAction();
            // The ready call is kept for an actor that is really idle: nothing followed from the
            // queue and no stun holds it.
            if (current_ == nullptr && (flags_ & Stunned) == 0)
                Tell([](ActorListener& l) { l.OnReadyForAction(); });
        }
    }

    // Drops the current action without the end announcement and without starting another. Stun,
    // death and resets use it, where nothing may follow at once.
    void Actor::ClearCurrentAction()
    {
        if (reentrancy_ > 0)
        {
            flags_ |= ClearDeferred;
            return;
        }
        // Moved out first, so that the handlers run below see no current action, while the local
        // pointer keeps its stat source alive for them.
        std::unique_ptr<Actions::Action> action = std::move(current_);
        flags_ &= ~(Performing | ReplacesEnded);
        OnActionCleared();
        if (action == nullptr)
            return;
        // Releases the stored results of this action up to counter 255, which is the whole range,
        // so that hits which were waiting for a later moment of the performance are not lost when
        // it is cut short. SubId 0 is the current action itself.
        ReleaseQueuedEvents(255, action->sequence, 0, action->GetStatSource());
        Retire(std::move(action));
    }

    // Lets the current, queued and registered actions go. Called from inside a running action, it
    // postpones only the current one; the others go at once.
    void Actor::ResetActions()
    {
        ClearCurrentAction();
        queued_.reset();
        while (!registered_.empty())
        {
            std::unique_ptr<Actions::Action> action = std::move(registered_.back());
            registered_.pop_back();
            action->registered = 0;
        }
    }

    // To be called after each decrease of reentrancy_. It does nothing until the outermost guarded
    // call has returned.
    void Actor::RunDeferred()
    {
        if (reentrancy_ > 0)
            return;
        if ((flags_ & EndDeferred) != 0)
        {
            // Ending includes clearing, so one pass settles both wishes. The flags go down before
            // the call, so that a wish raised during it is kept for the next pass.
            flags_ &= ~(EndDeferred | ClearDeferred);
            EndAction();
        }
        else if ((flags_ & ClearDeferred) != 0)
        {
            flags_ &= ~ClearDeferred;
            ClearCurrentAction();
        }
    }

    // Results

    Actions::Action* Actor::FindActionForEvent(std::uint16_t sequence, std::uint8_t subId) const
    {
        // SubId 0 stands for the current action; another subId is looked for among the registered
        // actions with the same sequence number.
        if (subId == 0)
            return current_ != nullptr && current_->sequence == sequence ? current_.get() : nullptr;
        for (const auto& action : registered_)
            if (action->sequence == sequence && action->subId == subId)
                return action.get();
        return nullptr;
    }

    // Sorts an arriving result into one of three paths: kept for an action that has not come so
    // far, executed now, or kept until the server sends word about its key.
    void Actor::StoreActionEvent(const ActionEventRecord& record)
    {
        Actions::Action* action = FindActionForEvent(record.sequence, record.subId);
        // An action that has not yet come to the event's counter keeps it for its release.
        if (action != nullptr && record.counter >= action->eventCounter)
        {
            // With the action at counter 2, an event with counter 2 waits, while one with counter
            // 1 falls through and runs now. A key that is already stored keeps its first record,
            // as try_emplace does not overwrite.
            events_.try_emplace(record.Key(), StoredEvent{record, record.execute});
            return;
        }
        // No action was found, or it is past this counter. Without an action there is no stat
        // source to hand on either.
        if (record.execute)
            ExecuteActionEvent(record, action != nullptr ? action->GetStatSource() : nullptr, 0);
        else
            events_.try_emplace(record.Key(), StoredEvent{record, false});
    }

    // Settles a stored result by key: run now, run later, or drop without effect when execute is
    // false. An unknown key is ignored.
    void Actor::EraseActionEvent(const Actions::ResultKey& key, bool execute)
    {
        auto it = events_.find(key);
        if (it == events_.end())
            return;
        const bool sameSequence = current_ != nullptr && current_->sequence == key.sequence;
        if (execute && sameSequence && key.counter >= current_->eventCounter)
        {
            // The current action has not reached this counter, so the record is just marked, and
            // ReleaseQueuedEvents runs it at the right moment.
            it->second.execute = true;
            return;
        }
        // Copied out before the erase, since the iterator and its record are gone after it and a
        // handler may change the map.
        const ActionEventRecord record = it->second.record;
        events_.erase(it);
        if (execute)
            ExecuteActionEvent(record, sameSequence ? current_->GetStatSource() : nullptr, 0);
    }

    // Executes the marked results of one action from counter 0 up to and including the given
    // counter, in key order. Unmarked ones stay stored.
    void Actor::ReleaseQueuedEvents(std::uint8_t counter, std::uint16_t sequence, std::uint8_t subId, const ::Stats::StatLookup* source)
    {
        // The highest key value makes this the upper end of the counter: with counter 3, results 0
        // to 3 are covered whatever their key.
        const Actions::ResultKey last{sequence, subId, counter, UINT32_MAX};
        Actions::ResultKey cursor{sequence, subId, 0, 0};
        // A handler may end the current action; with this raised the end waits until the walk is
        // over.
        ++reentrancy_;
        for (;;)
        {
            // Found again each time: a handler may store or erase results meanwhile.
            auto it = events_.lower_bound(cursor);
            if (it == events_.end() || last < it->first)
                break;
            // The key is copied because the entry may be erased below, while the cursor still has
            // to move on from it.
            const Actions::ResultKey key = it->first;
            if (it->second.execute)
            {
                const ActionEventRecord record = it->second.record;
                events_.erase(it);
                ExecuteActionEvent(record, source, 0);
            }
            // Stops before Successor would step beyond the range.
            if (key == last)
                break;
            cursor = Successor(key);
        }
        --reentrancy_;
        RunDeferred();
    }

    // Runs one stored result at once, whether or not it was marked for execution. False when it is
    // not stored, for instance because it has already been run.
    bool Actor::ApplyPendingResult(const Actions::ResultKey& key, const ::Stats::StatLookup* source, std::int32_t extra)
    {
        auto it = events_.find(key);
        if (it == events_.end())
            return false;
        const ActionEventRecord record = it->second.record;
        events_.erase(it);
        ExecuteActionEvent(record, source, extra);
        return true;
    }

    void Actor::ExecuteActionEvent(const ActionEventRecord& record, const ::Stats::StatLookup* source, std::int32_t /*flag*/)
    {
        // The actor changes nothing itself; the subscribers of the event apply the result.
        actionEvent.Raise(record, source);
    }

    // Takes ownership of an action that lives on beside the current one. Update then ticks it
    // until it asks to be removed.
    void Actor::RegisterAction(std::unique_ptr<Actions::Action> action)
    {
        action->registered = 1;
        registered_.push_back(std::move(action));
    }

    void Actor::UnregisterAction(Actions::Action& action)
    {
        // Done while the entry is still listed, so that the handlers can find the action and its
        // stat source is intact.
        ReleaseQueuedEvents(255, action.sequence, action.subId, action.GetStatSource());
        auto it = std::find_if(registered_.begin(), registered_.end(), [&action](const auto& held) { return held.get() == &action; });
        if (it != registered_.end())
        {
            // Called from the action's own destructor: the entry lets go without deleting it again.
            (void)it->release();
            registered_.erase(it);
        }
    }

    bool Actor::HasRegisteredAction(std::uint16_t actionKey) const
    {
        // An action that has asked to be removed counts as gone, though it stays in the list until
        // its next turn in Update.
        return std::any_of(registered_.begin(), registered_.end(),
                           [actionKey](const auto& held) { return held != nullptr && !held->removeRequested && held->actionKey == actionKey; });
    }

    bool Actor::AnyRegisteredAction(const std::function<bool(const Actions::Action&)>& test) const
    {
        return std::any_of(registered_.begin(), registered_.end(),
                           [&test](const auto& held) { return held != nullptr && !held->removeRequested && test(*held); });
    }

    bool Actor::CanUseSkill(ActorSkill* skill)
    {
        // Uses are counted just for the actor that is controlled here; for others, and for an
        // action without a skill, the answer is yes.
        if (skill == nullptr || !IsLocallyControlled())
            return true;
        // This takes a use and does not merely ask for one, so the method should be called once
        // for each performance.
        if (skill->TryUse())
            return true;
        // No free use left: a charge of the skill's bypass kind (1 endurance, 2 frenzy, 3 charge
        // counter) is spent at once so the skill starts without waiting for the server.
        Life* life = GetGameObject().GetComponent<Life>("Life");
        return life != nullptr && Actions::SpendChargeOfKind(*life, skill->alternativeKind);
    }

    // Frame update

    void Actor::Update(float dt)
    {
        // Runs while a slow animation has been played at normal speed and the rest of its duration
        // is filled with idling. The controller's speed scales it; without a controller it runs in
        // plain time.
        if (holdTime_ > 0.0f)
        {
            holdTime_ -= dt * (controller_ != nullptr ? controller_->GetSpeed() : 1.0f);
            if (holdTime_ <= 0.0f)
                AnimationFinishedHandling();
        }
        // Counted in plain time: the controller's speed is 0 while it plays nothing.
        if (unplayedStunTime_ > 0.0f)
        {
            unplayedStunTime_ -= dt;
            if (unplayedStunTime_ <= 0.0f && (flags_ & Stunned) != 0)
            {
                // The hold is cleared too, so that the finish is handled once and not again when
                // the hold would have run out.
                holdTime_ = 0.0f;
                AnimationFinishedHandling();
            }
        }
        // Both timers run on below 0; the tests ask for 0 or less.
        startDelay_ -= dt;
        moveTimer_ -= dt;
        // A target object that walks moves the goal; the pathfinding plans again towards it.
        if ((flags_ & Moving) != 0 && current_ != nullptr && pathfinding_ != nullptr && pathing_ == pathfinding_ && (current_->flags & 1) == 0)
            if (GameObject* target = current_->GetTarget(); target != nullptr && !target->IsBeingDestroyed())
                pathfinding_->SetActorGoal(target->GetPositioned().GetCell());
        // The retry for an action that waits, because its path failed or the server has not let it
        // perform. OnPathFailed and OnPathArrived set the timer to 0.25, so this happens about
        // four times a second.
        if (IsClientWorld() && current_ != nullptr && (flags_ & (Moving | Performing)) == 0 && moveTimer_ <= 0.0f)
            BeginPerformance();
        if (current_ == nullptr)
        {
            // A start sets startDelay_ above 0, so the ready call below stays out in the step that
            // has just started an action.
            StartNextAction();
            if ((flags_ & (Performing | Stunned)) == 0 && startDelay_ <= 0.0f)
                Tell([](ActorListener& l) { l.OnReadyForAction(); });
        }
        else if (queued_ != nullptr && (flags_ & (Performing | Stunned)) == 0 && startDelay_ <= 0.0f)
            StartNextAction();
        else if (current_->actionKey == kMove && moveTimer_ <= 0.0f)
            Tell([](ActorListener& l) { l.OnReadyForAction(); });
        if (current_ != nullptr)
        {
            // The action may ask for its own end in here. The end is put off until Update of the
            // action has returned.
            ++reentrancy_;
            current_->Update(dt);
            --reentrancy_;
            RunDeferred();
        }
        // Registered copies; one may remove itself during its update.
        for (std::size_t i = 0; i < registered_.size();)
        {
            // Looked at by index, since an update may add to the list or take from it, which would
            // break iterators.
            Actions::Action* action = registered_[i].get();
            action->Update(dt);
            if (i < registered_.size() && registered_[i].get() == action && action->removeRequested)
            {
                // Out of the list before its results are released, so the handlers no longer find
                // it, while the local pointer keeps its stat source valid until the end of the
                // block.
                std::unique_ptr<Actions::Action> done = std::move(registered_[i]);
                registered_.erase(registered_.begin() + static_cast<std::ptrdiff_t>(i));
                done->registered = 0;
                ReleaseQueuedEvents(255, done->sequence, done->subId, done->GetStatSource());
                continue;
            }
            // Steps on only if the same action is still at this place. When it removed itself, the
            // next one has moved here and is handled with the same index.
            if (i < registered_.size() && registered_[i].get() == action)
                ++i;
        }
    }

    // Pathfinding events

    void Actor::OnPathStarted()
    {
        flags_ |= Moving;
        // A hold left from the former action would otherwise run out during the walk and count as
        // a finished animation.
        holdTime_ = 0.0f;
        PlayAnimation(kRun, RunAnimationSpeed(), ChooseVariant(kRun, 0));
    }

    float Actor::RunAnimationSpeed() const
    {
        const ActionSet::Stance* stance = CurrentStance();
        // Without a stance speed to compare with, the run plays at its normal pace.
        if (pathing_ == nullptr || stance == nullptr || stance->movementSpeed <= 0.0f)
            return 1.0f;
        const float factor = controller_ != nullptr ? controller_->GetRate() : 1.0f;
        // Matches the legs to the ground covered: a path speed of 30 with a stance speed of 20, a
        // scale of 1.5 and a rate of 0.5 gives 30 / 30 / 0.5 = 2. Dividing by the rate makes up
        // for the slowed playback.
        const float speed = pathing_->GetSpeed() / (stance->movementSpeed * GetGameObject().GetPositioned().scale) / factor;
        // A slow of 100 % (no movement and a factor of 0) or a scale of 0 would give no number:
        // the run then stands still.
        return std::isfinite(speed) ? speed : 0.0f;
    }

    void Actor::OnPathFailed()
    {
        flags_ &= ~Moving;
        // The actor's own action, and one outside a client world, ends here. An action of the
        // server stays current in a client world and is tried again after 0.25 s, as only the
        // server decides its end.
        if (current_ == nullptr || !IsClientWorld() || (current_->sequence < 0x8000 && IsLocallyControlled()))
            EndAction();
        else
            moveTimer_ = 0.25f;
        // EndAction may have put the next action on its way, in which case its animation must not
        // be covered by idling.
        if ((flags_ & Dead) == 0 && !(current_ != nullptr && (flags_ & (Moving | Performing)) != 0))
        {
            holdTime_ = 0.0f;
            PlayRandom(kIdle, 1.0f);
        }
    }

    bool Actor::IsSkillUsable(const ActorSkill& skill) const
    {
        // Source id 0 means that the skill is the actor's own. Otherwise the granting object's
        // entry decides, since that object may hold other weapons.
        if (skill.GetGrantingObjectId() == 0)
            return skill.IsUsable();
        // A granting object or entry that is gone counts as not usable.
        const GameObject* source = GetGameObject().FindEntity(skill.GetGrantingObjectId());
        const Actor* actor = source != nullptr ? source->GetComponent<Actor>("Actor") : nullptr;
        if (actor == nullptr)
            return false;
        auto it = actor->FindSkillById(skill.GetGrantingSkillId());
        return it != actor->GetSkills().end() && (*it)->IsUsable();
    }

    // The owner is in range: performs the action, or lets it wait when the client has no right to
    // perform it yet.
    void Actor::OnPathArrived()
    {
        flags_ &= ~Moving;
        if (current_ != nullptr)
        {
            Actions::Action& action = *current_;
            // Performing is allowed outside a client world, for the client's own action, for a
            // move, and for an action that the server has released through ReadChanges, which sets
            // ReplacesEnded.
            const bool mayPerform = !IsClientWorld() || (action.sequence < 0x8000 && IsLocallyControlled()) || (flags_ & ReplacesEnded) != 0 ||
                                    action.actionKey == kMove;
            if (mayPerform)
            {
                // Set before the checks, so that StartNextAction cannot replace the action while
                // they run. A failed check ends in EndAction, which clears it.
                flags_ |= Performing;
                changed = true;
                if (GameObject* target = action.GetTarget())
                {
                    // A vanishing target is let go; a living one has its cell taken anew, as it
                    // may have moved during the walk.
                    if (target->IsBeingDestroyed())
                        action.SetTarget(nullptr);
                    else
                        action.targetPosition = target->GetPositioned().GetCell();
                }
                ++reentrancy_;
                // The order counts: CanUseSkill may take a use or spend a charge, so it is asked
                // after the action can perform and the owner is known to stay.
                const bool perform = action.CanPerform() && !GetGameObject().IsBeingDestroyed() && CanUseSkill(action.skill.get()) &&
                                     (action.skill == nullptr || IsSkillUsable(*action.skill));
                if (perform)
                {
                    action.PayCostAndStart();
                    if (current_ != nullptr)
                    {
                        Actions::Action& performing = *current_;
                        Tell([&performing](ActorListener& l) { l.OnActionPerformanceStarted(performing); });
                    }
                }
                --reentrancy_;
                // An end asked for during the start happens here, so current_ has to be tested
                // again afterwards.
                RunDeferred();
                // Counts performances begun here; ReadChanges takes one off when the server's
                // start signal arrives.
                if (perform && current_ != nullptr)
                    ++locallyBegun_;
                // Comes after reentrancy_ was lowered again; inside the guard it would merely be
                // noted.
                if (!perform)
                    EndAction();
            }
            else
                moveTimer_ = 0.25f;
        }
        // Back to idling when nothing walks or performs. The hold goes with it, so that it does
        // not report a finish later on.
        if ((flags_ & Dead) == 0 && !(current_ != nullptr && (flags_ & (Moving | Performing)) != 0))
        {
            holdTime_ = 0.0f;
            PlayRandom(kIdle, 1.0f);
        }
    }

    // Animation

    const ActionSet::Stance* Actor::CurrentStance() const
    {
        const ActionSet* set = GetActionSet();
        // Covers a missing action set and a stance number beyond its list, so callers need to test
        // just for null.
        if (set == nullptr || stance_ >= set->GetStanceCount())
            return nullptr;
        return &set->GetStance(stance_);
    }

    // 0 for an unknown type or a missing stance.
    int Actor::GetVariantCount(int type) const
    {
        const ActionSet::Stance* stance = CurrentStance();
        if (stance == nullptr || type < 0 || type >= AnimationTypeCount)
            return 0;
        return static_cast<int>(stance->animationIndices[static_cast<std::size_t>(type)].size());
    }

    int Actor::ChooseVariant(int type, std::uint32_t seed)
    {
        // Rising uses the variant of the last death, so that the body gets up from the pose in
        // which it fell.
        if (type == kRevive)
            return deathVariant_;
        // With no variants the answer is 0, which PlayAnimation refuses because it lies past the
        // empty list. With a seed the remainder picks one: a first draw of 17 and 3 variants give
        // variant 2, the same on every machine that uses this seed.
        const auto count = static_cast<std::uint32_t>(GetVariantCount(type));
        int variant = 0;
        // One variant needs no draw: a seeded draw starts a generator of its own, and the program-wide
        // one is not stepped for fewer than two.
        if (count > 1)
        {
            if (seed != 0)
            {
                // A value in [0, count - 1] from the first draw of a Mersenne twister seeded with the seed.
                variant = static_cast<int>(Utility::FirstMersenneTwisterOutput(seed) % count);
            }
            else
                variant = static_cast<int>(Utility::RandomBelow(count));
        }
        // Kept for the revive animation.
        if (type == kDeath)
            deathVariant_ = variant;
        return variant;
    }

    void Actor::PlayRandom(int type, float speed) { PlayAnimation(type, speed, ChooseVariant(type, 0)); }

    void Actor::PlayAnimationOfType(int type, float duration, std::uint32_t seed) { PlayVariantOfType(type, duration, ChooseVariant(type, seed)); }

    // Fits an animation into a duration in seconds, either by changing its speed or, for slow ones
    // on types that ask for it, by playing it normally and idling for the rest.
    void Actor::PlayVariantOfType(int type, float duration, int variant)
    {
        // Stays 0 when the variant or its metadata is missing, which gives speed 0 for any
        // positive duration.
        float length = 0.0f;
        const ActionSet::Stance* stance = CurrentStance();
        if (stance != nullptr && controller_ != nullptr && type >= 0 && type < AnimationTypeCount)
        {
            const auto& indices = stance->animationIndices[static_cast<std::size_t>(type)];
            if (static_cast<std::size_t>(variant) < indices.size() && indices[static_cast<std::size_t>(variant)] >= 0)
            {
                const auto& metadata = controller_->GetType().GetMetadata();
                const auto index = static_cast<std::size_t>(indices[static_cast<std::size_t>(variant)]);
                if (metadata && index < metadata->GetAnimationCount())
                    length = static_cast<float>(metadata->GetAnimation(index).lengthMs) * 0.001f;
            }
        }
        // A duration of 0 gives an unbounded speed; the animation layer shows it as it can.
        const float speed = length / duration;
        // Some types are marked in the table as not to be held; they are stretched over the
        // duration even when that is slow.
        const bool neverHold = type >= 0 && type < AnimationTypeCount && AnimationTypes[static_cast<std::size_t>(type)].neverHold;
        // An animation of 1.2 s over 2.4 s would run at 0.5. It is played at 1.0 instead, and the
        // hold of 2.4 s lets OnAnimationFinished idle until Update reports the finish. Over 0.6 s
        // it simply runs at 2.0.
        if (type_->slowAnimationsGoToIdle && speed < 1.0f && !neverHold)
        {
            PlayAnimation(type, 1.0f, variant);
            // Set after the play call, and as the full duration, because the time of the animation
            // itself counts against it.
            holdTime_ = duration;
        }
        else
        {
            PlayAnimation(type, speed, variant);
            holdTime_ = 0.0f;
        }
    }

    void Actor::PlayVariantAtSpeed(int type, float speed, std::uint32_t seed)
    {
        PlayAnimation(type, speed, ChooseVariant(type, seed));
        // Played by speed and not by duration, so there is no remaining time to fill.
        holdTime_ = 0.0f;
    }

    void Actor::PlayAnimation(int type, float speed, int variant)
    {
        const ActionSet::Stance* stance = CurrentStance();
        if (controller_ == nullptr || stance == nullptr || type < 0 || type >= AnimationTypeCount)
            return;
        const auto& indices = stance->animationIndices[static_cast<std::size_t>(type)];
        // An idle or run animation that is already playing goes on undisturbed, whichever variant
        // it is, so that repeated calls do not restart the cycle. The new speed is not taken over
        // in that case; OnStatChanged sets it directly.
        if ((type == kIdle || type == kRun) &&
            std::find(indices.begin(), indices.end(), controller_->GetCurrentAnimation()) != indices.end() && controller_->GetCurrentAnimation() >= 0)
            return;
        // A variant the stance lacks, or a name the animated object lacks (-1), plays nothing.
        if (variant < 0 || static_cast<std::size_t>(variant) >= indices.size() || indices[static_cast<std::size_t>(variant)] < 0)
            return;
        // Whether it loops is the animation's own (its metadata).
        controller_->PlayAnimation(indices[static_cast<std::size_t>(variant)], speed);
    }

    // Interrupts the actor for a time. It has no effect on the dead, on an actor whose current or
    // queued action ignores restrictions, or on one whose current action cannot be replaced.
    void Actor::Stun(float duration, int animationType)
    {
        if ((flags_ & Dead) != 0)
            return;
        if ((current_ != nullptr && current_->IgnoresRestrictions()) || (queued_ != nullptr && queued_->IgnoresRestrictions()))
            return;
        if (current_ != nullptr && !current_->CanBeReplaced())
            return;
        if (current_ != nullptr)
        {
            // Stat 444 of the action is its resistance: with 30, a roll below 30 avoids the stun.
            // The roll depends on the sequence number alone, so both sides come to the same answer
            // without a message.
            const int resist = Actions::StatOf(current_->GetStatSource(), 444);
            // The same roll as the server's for this sequence number.
            if (resist > 0 && static_cast<int>(MinimalStandardRoll(current_->sequence)) < resist)
                return;
        }
        // The queued action goes too, together with the flag that belongs to it, so nothing from
        // before the stun starts when it ends.
        queued_.reset();
        flags_ &= ~ReplacesEndedQueued;
        OnActionInterrupted();
        // Read before the clear, which resets the flag. An action that was not performing may
        // still be walking and has to be stopped.
        const bool wasPerforming = (flags_ & Performing) != 0;
        ClearCurrentAction();
        flags_ |= Stunned;
        if (!wasPerforming && pathing_ != nullptr)
            pathing_->Stop();
        // Must come before the line below, which asks the controller what is playing now. A
        // duration of 0 is raised there to the smallest positive float, so that the timer in
        // Update still sees it and ends the stun.
        PlayAnimationOfType(animationType, duration, 0);
        // The stun ends when its animation finishes. With none playing it (the stance has no such
        // animation, or it loops and never finishes) nothing would end it, and the actor could
        // never act again: it ends after its duration instead.
        unplayedStunTime_ = PlaysOneShotOfType(animationType) ? 0.0f : std::max(duration, std::numeric_limits<float>::min());
    }

    // Tells whether the animation now playing belongs to this type and comes to an end by itself,
    // which is what ends a stun.
    bool Actor::PlaysOneShotOfType(int type) const
    {
        const ActionSet::Stance* stance = CurrentStance();
        if (controller_ == nullptr || stance == nullptr || type < 0 || type >= AnimationTypeCount)
            return false;
        const int current = controller_->GetCurrentAnimation();
        const auto& indices = stance->animationIndices[static_cast<std::size_t>(type)];
        return current >= 0 && std::find(indices.begin(), indices.end(), current) != indices.end() && !controller_->GetType().IsLooping(current);
    }

    void Actor::PlayBlock(float duration)
    {
        // A block without duration does not stun, but the listeners still hear of it.
        if (duration > 0.0f)
            Stun(duration, kBlock);
        Tell([duration](ActorListener& l) { l.OnBlock(duration); });
    }

    void Actor::OnAnimationFinished(Animation::Components::AnimationController& /*controller*/, int /*animation*/)
    {
        // The animation is over before its duration: idles for the remaining time, and Update
        // calls the finish handling when the hold runs out. A dead actor is not sent into idling.
        if (holdTime_ > 0.0f && (flags_ & Dead) == 0)
        {
            PlayAnimation(kIdle, 1.0f, 0);
            return;
        }
        AnimationFinishedHandling();
    }

    // Called once an animation has truly ended, after any hold, or when the time of a stun without
    // animation is up. It completes the action first and lifts the stun after it.
    void Actor::AnimationFinishedHandling()
    {
        if (current_ != nullptr)
        {
            ++reentrancy_;
            current_->OnAnimationComplete();
            --reentrancy_;
            RunDeferred();
        }
        if ((flags_ & Stunned) != 0)
        {
            flags_ &= ~Stunned;
            unplayedStunTime_ = 0.0f;
            // Possible again because Stunned was cleared above; the start delay may still hold it
            // back until Update.
            StartNextAction();
            if (current_ == nullptr)
                Tell([](ActorListener& l) { l.OnReadyForAction(); });
        }
        // -1 means that nothing plays. Idling fills the gap unless the action or its successor has
        // started something, and the dead keep their last pose.
        if (controller_ != nullptr && controller_->GetCurrentAnimation() == -1 && (flags_ & Dead) == 0)
            PlayRandom(kIdle, 1.0f);
    }

    void Actor::OnAnimationEvent(const Animation::AnimationEvent& event)
    {
        if (GetGameObject().IsBeingDestroyed())
            return;
        if (current_ != nullptr)
        {
            // The event may make the action end itself, so the same guard as in Update is needed.
            ++reentrancy_;
            current_->HandleAnimationEvent(event);
            --reentrancy_;
            RunDeferred();
        }
        // Handled for whatever animation sends it, apart from the current action; OnDeath relies
        // on this and leaves the collision alone when the animation has the event.
        if (Animation::EventId(event) == kRemoveCollidability)
            GetGameObject().GetPositioned().SetNonBlocking();
    }

    void Actor::OnDeath(Life& life, std::uint32_t /*killer*/)
    {
        // Answers for the life found in Initialise and for no other.
        if (&life != life_)
            return;
        queued_.reset();
        OnActionInterrupted();
        ClearCurrentAction();
        // Dead is set before the death animation plays, because the places that return to idling
        // test it and would cover the animation. The stun is dropped, since nothing will finish it
        // now.
        flags_ = (flags_ | Dead) & ~Stunned;
        if (pathing_ != nullptr)
            pathing_->Stop();
        holdTime_ = 0.0f;
        unplayedStunTime_ = 0.0f;
        PlayRandom(kDeath, 1.0f);
        // Collision goes now unless the animation takes it away at its own event.
        bool hasEvent = false;
        // Looks through the events of the death animation that has really started; with no
        // controller or none playing, the collision goes at once below.
        if (controller_ != nullptr)
            if (const int current = controller_->GetCurrentAnimation(); current >= 0)
                for (const Animation::MetadataEvent& event : controller_->GetType().GetMetadata()->GetAnimation(static_cast<std::size_t>(current)).events)
                    hasEvent = hasEvent || event.id == kRemoveCollidability;
        if (!hasEvent)
            GetGameObject().GetPositioned().SetNonBlocking();
    }

    void Actor::OnRevive(Life& life)
    {
        if (&life != life_)
            return;
        // Types that do not block in life must not begin to block after a revival.
        if (GetGameObject().GetPositioned().GetType().blocking)
            GetGameObject().GetPositioned().SetBlocking();
        flags_ &= ~Dead;
        PlayRandom(kIdle, 1.0f);
    }

    void Actor::OnStatChanged(const ::Stats::StatLookup& changed, int stat)
    {
        // The same formula as in Initialise, here for later changes of the slow.
        if (stat == 355 && controller_ != nullptr)
            controller_->SetRate(1.0f - static_cast<float>(std::min(changed.GetStatValue(355), 100)) * 0.01f);
        // Movement speed and slows change how fast the legs must go.
        if ((stat == 246 || stat == 355) && (flags_ & Moving) != 0 && controller_ != nullptr)
            if (const ActionSet::Stance* stance = CurrentStance())
            {
                // Applied just while a run animation plays; setting the walking pace on another
                // animation would distort it.
                const auto& runs = stance->animationIndices[static_cast<std::size_t>(kRun)];
                if (controller_->GetCurrentAnimation() >= 0 && std::find(runs.begin(), runs.end(), controller_->GetCurrentAnimation()) != runs.end())
                    controller_->SetSpeed(RunAnimationSpeed());
            }
    }

    // Stances

    void Actor::SetStance(std::uint16_t stance)
    {
        const ActionSet* set = GetActionSet();
        // The number of stances is also the first invalid index. Without an action set it is 0, so
        // every number is refused.
        const std::uint16_t none = set != nullptr ? set->GetStanceCount() : 0;
        // The same stance again is no change: it is not announced and the animation does not
        // restart.
        if (stance >= none || stance == stance_)
            return;
        stance_ = stance;
        flags_ |= StanceChanged;
        changed = true;
        Tell([stance](ActorListener& l) { l.OnStanceChanged(stance); });
        // Switches the picture to the new stance after the listeners are told. A performing or
        // stunned actor keeps its animation, and a dead one takes the death animation of the new
        // stance.
        if ((flags_ & Moving) != 0)
            PlayRandom(kRun, RunAnimationSpeed());
        else if ((flags_ & (Performing | Stunned)) == 0)
            PlayRandom((flags_ & Dead) != 0 ? kDeath : kIdle, 1.0f);
    }

    // Pushes the actor away from a point by a number of cells.
    void Actor::KnockBack(Utility::Point from, float distance)
    {
        // A knock-back slides at this many cells a second.
        constexpr float kKnockBackSpeed = 37.5f;
        // Infinity or not-a-number has no cell to round to.
        if (!std::isfinite(distance))
            return;
        Positioned& positioned = GetGameObject().GetPositioned();
        const Utility::Point at = positioned.GetCell();
        double dx = static_cast<double>(at.x) - from.x;
        double dy = static_cast<double>(at.y) - from.y;
        // When both stand on the same cell there is no direction and the length would be 0, so the
        // push goes along x.
        if (dx == 0.0 && dy == 0.0)
            dx = 1.0;
        const double length = std::sqrt(dx * dx + dy * dy);
        // A target beyond the 32-bit grid is kept at its edge; the walk stops at the map anyway.
        auto coordinate = [](double value) {
            return static_cast<std::int32_t>(std::clamp(std::round(value), static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
        };
        // Scales the direction to the distance: from (10, 10) with the actor at (13, 14) and a
        // distance of 10, the length is 5 and the target (13 + 6, 14 + 8) = (19, 22).
        const Utility::Point target{coordinate(at.x + dx / length * distance), coordinate(at.y + dy / length * distance)};
        // Kept and put back after the move, so that the actor slides without turning towards where
        // it is pushed.
        const float facing = positioned.GetRotation();
        positioned.MoveTo(target, kKnockBackSpeed, 0, SameTeamFilter(positioned));
        positioned.SetRotation(ReduceRotation(facing));
    }

    void Actor::SetStanceByName(const std::wstring& name)
    {
        if (const ActionSet* set = GetActionSet())
            SetStance(set->FindStance(name));
    }

    bool Actor::IsInStance(const std::wstring& name) const
    {
        const ActionSet* set = GetActionSet();
        return set != nullptr && set->FindStance(name) == stance_;
    }

    std::wstring Actor::StanceNameFor(std::int32_t mainHand, std::int32_t offHand, bool town)
    {
        // 0 means an empty hand. Two empty hands have names of their own, as there is no word to
        // join.
        if (mainHand == 0 && offHand == 0)
            return town ? L"Town" : L"default";
        // Main hand, off hand and "Town" are joined in this order: classes 8 and 27 in a town give
        // "DaggerShieldTown". The stances in the action set must carry exactly these names.
        std::wstring name;
        if (mainHand != 0)
            name += StanceWord(mainHand);
        if (offHand != 0)
            name += StanceWord(offHand);
        if (town)
            name += L"Town";
        return name;
    }

    // Brings the stance, the skills' usability and the running action into line with what the
    // hands hold. Called for each inventory change and when the washed-up state ends.
    void Actor::ChooseWeaponStance()
    {
        if ((flags_ & Restricted) != 0)
            return;
        // An empty hand counts as the type's unarmed class for the skills, while the stance name
        // below is built from what is really held.
        const std::int32_t main = equipped_[0] != 0 ? equipped_[0] : type_->mainHandUnarmed;
        const std::int32_t off = equipped_[1] != 0 ? equipped_[1] : type_->offHandUnarmed;
        const World::AreaDescription* area = GetGameObject().GetWorld().GetArea();
        SetStanceByName(StanceNameFor(equipped_[0], equipped_[1], area != nullptr && area->isTown));
        // Read now, as SetWeaponClasses overwrites the class of the main hand.
        const bool rangedBefore = IsRanged(mainHandClass_);
        SetWeaponClasses(main, off);
        if (current_ == nullptr)
        {
            // With no current action, an action that still waits was made for the old weapons and
            // is dropped.
            queued_.reset();
            flags_ &= ~ReplacesEndedQueued;
            return;
        }
        // An action that cannot be replaced runs to its end with the old weapon.
        if (!current_->CanBeReplaced())
            return;
        bool cancel = false;
        if (current_->skill != nullptr)
        {
            auto it = FindSkillById(current_->skill->GetSkillId());
            // Three reasons to stop: the skill has left the list, it is unusable with the new
            // weapons, or it depends on the weapon and the main hand went from ranged to melee or
            // back, as from class 14 to class 8.
            cancel = it == skills_.end() || !(*it)->IsUsable() ||
                     (!Actions::IsWeaponIndependent(current_->actionKey) && rangedBefore != IsRanged(main));
        }
        if (!cancel)
            return;
        const bool wasPerforming = (flags_ & Performing) != 0;
        queued_.reset();
        flags_ &= ~ReplacesEndedQueued;
        OnActionInterrupted();
        ClearCurrentAction();
        if (!wasPerforming && pathing_ != nullptr)
            pathing_->Stop();
        // The flag is still set when the clear had to be postponed; the animation then belongs to
        // the action until it is let go.
        if ((flags_ & Performing) == 0)
        {
            holdTime_ = 0.0f;
            PlayRandom(kIdle, 1.0f);
        }
    }

    void Actor::OnInventoryAdded(std::uint8_t slot, std::int32_t itemClass, std::int32_t value)
    {
        // Slots 0 and 1 are the main and the off hand; slot 2 supplies the armour surface.
        if (slot < 2)
            equipped_[slot] = itemClass;
        // The value means something different by slot: an impact for the main hand, a surface for
        // the armour.
        if (slot == 0)
            mainHandImpact_ = value;
        else if (slot == 2)
        {
            armourSurface_ = value;
            Tell([](ActorListener& l) { l.OnArmourSurfaceChanged(); });
        }
        ChooseWeaponStance();
    }

    void Actor::OnInventoryRemoved(std::uint8_t slot)
    {
        if (slot < 2)
            equipped_[slot] = 0;
        // Falls back to the type's own value, which Validate may have folded.
        if (slot == 0)
            mainHandImpact_ = type_->mainHandImpact;
        else if (slot == 2)
        {
            armourSurface_ = type_->armourSurface;
            Tell([](ActorListener& l) { l.OnArmourSurfaceChanged(); });
        }
        ChooseWeaponStance();
    }

    void Actor::OnInventoryAdded(const Items::EquippedItemAppearance& record)
    {
        // A record without a valid position changes neither weapons nor armour, but the record
        // listeners below still hear of it.
        if (record.HasValidPosition())
            OnInventoryAdded(static_cast<std::uint8_t>(record.position), record.present, record.extra);
        TellRecordListeners([&](Actions::InventoryRecordListener& l) { l.OnInventoryRecordAdded(record.present); });
    }

    void Actor::OnInventoryRemoved(const Items::EquippedItemAppearance& record)
    {
        if (record.HasValidPosition())
            OnInventoryRemoved(static_cast<std::uint8_t>(record.position));
        TellRecordListeners([&](Actions::InventoryRecordListener& l) { l.OnInventoryRecordRemoved(record.present); });
    }

    template <typename F>
    void Actor::TellRecordListeners(F&& tell)
    {
        // A listener may go while it is told: each is looked up again before its turn.
        const std::vector<Actions::InventoryRecordListener*> listeners = recordListeners_;
        for (Actions::InventoryRecordListener* listener : listeners)
            if (std::find(recordListeners_.begin(), recordListeners_.end(), listener) != recordListeners_.end())
                tell(*listener);
    }

    // Skill list

    std::vector<Actor::SkillPtr>::const_iterator Actor::FindSkillById(std::uint16_t id) const
    {
        // A binary search, which is right only while skills_ is sorted by id; AddSkill keeps it
        // so.
        auto it = std::lower_bound(skills_.begin(), skills_.end(), id, [](const SkillPtr& s, std::uint16_t v) { return s->GetSkillId() < v; });
        return it != skills_.end() && (*it)->GetSkillId() == id ? it : skills_.end();
    }

    // Null when the id is not in the list or the skill is not usable now. The action gets the
    // shared pointer itself, not a copy of the skill.
    std::unique_ptr<Actions::Action> Actor::CreateSkillAction(std::uint16_t id)
    {
        auto it = FindSkillById(id);
        if (it == skills_.end() || !IsSkillUsable(**it))
            return nullptr;
        return Actions::CreateActionForSkill((*it)->GetActionKey(), &context_, *it);
    }

    std::uint16_t Actor::FindSkillIdByActionKey(std::uint16_t key) const
    {
        // The first match in order of id wins. 0 means that no skill has this key.
        for (const SkillPtr& skill : skills_)
            if (skill->GetActionKey() == key)
                return skill->GetSkillId();
        return 0;
    }

    void Actor::SetWeaponClasses(std::int32_t mainHand, std::int32_t offHand)
    {
        mainHandClass_ = mainHand;
        offHandClass_ = offHand;
        // The listeners are told once after the loop, and not at all when no skill changed its
        // usability, as most weapon swaps call for no redraw.
        bool anyChanged = false;
        for (const SkillPtr& skill : skills_)
        {
            const bool before = skill->IsUsable();
            skill->UpdateUsable(mainHand, offHand);
            anyChanged = anyChanged || before != skill->IsUsable();
        }
        if (anyChanged)
            for (SkillListListener* listener : std::vector<SkillListListener*>(skillListeners_))
                listener->OnSkillsChanged(*this);
    }

    void Actor::AddSkill(SkillPtr skill)
    {
        const std::uint16_t id = skill->GetSkillId();
        // A skill with the same id is replaced, so ids stay unique and the binary search has one
        // answer.
        auto existing = std::find_if(skills_.begin(), skills_.end(), [id](const SkillPtr& s) { return s->GetSkillId() == id; });
        if (existing != skills_.end())
            skills_.erase(existing);
        // Inserted in order of id: 5 goes between 3 and 9.
        auto place = std::upper_bound(skills_.begin(), skills_.end(), id, [](std::uint16_t v, const SkillPtr& s) { return v < s->GetSkillId(); });
        skills_.insert(place, std::move(skill));
    }

    void Actor::RemoveSkill(std::uint16_t id)
    {
        auto it = FindSkillById(id);
        if (it != skills_.end())
            skills_.erase(it);
    }

    // A granting object is going away: its skills leave the list with it.
    void Actor::OnSourceDestroyed(GameObject& source)
    {
        const std::uint32_t id = source.GetId();
        source.destroyedEvent.Unsubscribe(this, &Actor::OnSourceDestroyed);
        sources_.erase(std::remove(sources_.begin(), sources_.end(), &source), sources_.end());
        // Listeners are warned before the entries go, while what they point to still exists, and
        // told again when the list is final.
        for (SkillListListener* listener : std::vector<SkillListListener*>(skillListeners_))
            listener->OnSkillsChanging(*this);
        std::erase_if(skills_, [id](const SkillPtr& s) { return s->GetGrantingObjectId() == id; });
        for (SkillListListener* listener : std::vector<SkillListListener*>(skillListeners_))
            listener->OnSkillsChanged(*this);
        // A running or waiting action may use one of the skills just removed, so they are all let
        // go, whoever granted their skill.
        ResetActions();
    }

    // Replication

    bool Actor::ReadSkillRecord(Network::TcpStream& stream, bool& keep, SkillPtr& skill)
    {
        std::uint16_t id = 0, row = 0, sourceSkill = 0, statCount = 0;
        std::uint32_t source = 0;
        std::uint8_t supportCount = 0;
        Network::ReadU16(stream, id);
        Network::ReadU16(stream, row);
        Network::ReadU32(stream, source);
        Network::ReadU16(stream, sourceSkill);
        Network::ReadU8(stream, supportCount);
        // The count is checked against the bytes that remain, two for each support row, before
        // memory is taken for it. The stat list below does the same with six bytes for each entry.
        if (stream.IsUnderflow() || !Network::CountFits(stream, supportCount, 2))
            return false;
        std::vector<std::uint16_t> supportRows(supportCount);
        for (std::uint16_t& support : supportRows)
            Network::ReadU16(stream, support);
        Network::ReadU16(stream, statCount);
        if (stream.IsUnderflow() || !Network::CountFits(stream, statCount, 6))
            return false;
        std::vector<std::pair<std::uint16_t, std::int32_t>> stats(statCount);
        for (auto& [stat, value] : stats)
        {
            Network::ReadU16(stream, stat);
            Network::ReadI32(stream, value);
        }
        if (stream.IsUnderflow())
            return false;

        // The whole record has been read by here, so each refusal below leaves the stream at the
        // start of the next record.
        keep = false;
        GameObject& owner = GetGameObject();
        GameObject* sourceObject = source != 0 ? owner.FindEntity(source) : nullptr;
        // The granting object is not known here, so its skill has no stats to stand on and is left
        // out.
        if (source != 0 && sourceObject == nullptr)
            return true;
        const auto table = Data::GetGrantedEffectsPerLevelTable();
        if (row >= table->RowCount())
        {
            LOG_WARN(L"Skill " << id << L" names level row " << row << L" past the table; skipped");
            return true;
        }
        std::vector<Data::RowReference> supports;
        for (std::uint16_t support : supportRows)
        {
            // One support row past the table refuses the whole skill.
            if (support >= table->RowCount())
            {
                LOG_WARN(L"Skill " << id << L" names support row " << support << L" past the table; skipped");
                return true;
            }
            supports.push_back(Data::GetRow(support, table));
        }
        // A granted skill is reckoned with the stats of its granting object, not with those of
        // this actor.
        const GameObject& statsOwner = sourceObject != nullptr ? *sourceObject : owner;
        const auto* statsComponent = statsOwner.GetComponent<Stats>("Stats");
        auto overlay = statsComponent != nullptr ? std::make_unique<::Stats::StatOverlay>(statsComponent->GetLookup())
                                                 : std::make_unique<::Stats::StatOverlay>();
        // Stat numbers outside 1 to 1242 are passed over one by one; the skill itself is kept.
        for (const auto& [stat, value] : stats)
            if (stat >= 1 && stat <= 1242)
                overlay->SetStatValue(stat, value);
        skill = std::make_shared<ActorSkill>(id, Data::GetRow(row, table), std::move(supports), std::move(overlay), mainHandClass_, offHandClass_,
                                             source, sourceSkill);
        // Several skills can come from one object, so it is listed and subscribed to once;
        // OnSourceDestroyed then removes them together.
        if (sourceObject != nullptr && std::find(sources_.begin(), sources_.end(), sourceObject) == sources_.end())
        {
            sources_.push_back(sourceObject);
            sourceObject->destroyedEvent.Subscribe(this, &Actor::OnSourceDestroyed);
        }
        keep = true;
        return true;
    }

    // Reads additions, removals and stat updates, in this order. The numbers of the first two
    // stand together at the front.
    void Actor::ReadSkillChangeBlock(Network::TcpStream& stream)
    {
        std::uint8_t added = 0, removed = 0;
        Network::ReadU8(stream, added);
        Network::ReadU8(stream, removed);
        if (stream.IsUnderflow())
            return;
        // Listeners are left alone when the list itself stays the same; the stat updates below do
        // not announce anything.
        if (added != 0 || removed != 0)
        {
            for (SkillListListener* listener : std::vector<SkillListListener*>(skillListeners_))
                listener->OnSkillsChanging(*this);
            for (std::uint8_t i = 0; i < added; ++i)
            {
                bool keep = false;
                SkillPtr skill;
                if (!ReadSkillRecord(stream, keep, skill))
                    return;
                if (keep)
                    AddSkill(std::move(skill));
            }
            // Removals come after additions, so an id named in both ends up removed.
            for (std::uint8_t i = 0; i < removed; ++i)
            {
                std::uint16_t id = 0;
                Network::ReadU16(stream, id);
                if (stream.IsUnderflow())
                    return;
                RemoveSkill(id);
            }
            for (SkillListListener* listener : std::vector<SkillListListener*>(skillListeners_))
                listener->OnSkillsChanged(*this);
        }
        // Present even when nothing was added or removed.
        std::uint8_t updated = 0;
        Network::ReadU8(stream, updated);
        for (std::uint8_t i = 0; i < updated && !stream.IsUnderflow(); ++i)
        {
            std::uint16_t id = 0;
            Network::ReadU16(stream, id);
            if (stream.IsUnderflow())
                return;
            auto it = FindSkillById(id);
            // A skill the list does not hold carries no stats block.
            if (it == skills_.end())
                continue;
            std::uint16_t count = 0;
            Network::ReadU16(stream, count);
            // Six bytes for each entry: a 16-bit stat and a 32-bit value.
            if (stream.IsUnderflow() || !Network::CountFits(stream, count, 6))
                return;
            ::Stats::StatOverlay* overlay = (*it)->GetOverlay();
            for (std::uint16_t j = 0; j < count; ++j)
            {
                std::uint16_t stat = 0;
                std::int32_t value = 0;
                Network::ReadU16(stream, stat);
                Network::ReadI32(stream, value);
                // An entry that cannot be applied has been read all the same, which keeps the
                // following ones in line.
                if (!stream.IsUnderflow() && overlay != nullptr && stat >= 1 && stat <= 1242)
                    overlay->SetStatValue(stat, value);
            }
        }
    }

    void Actor::PlaceFromServer(Utility::FloatPoint world)
    {
        Positioned& positioned = GetGameObject().GetPositioned();
        // One world unit is 0.092 cells, cut towards zero: x = 100 gives 9.2 and so cell 9. The
        // exact world point is passed along, so the rest is not lost.
        const Utility::Point cell{static_cast<std::int32_t>(world.x * 0.092f), static_cast<std::int32_t>(world.y * 0.092f)};
        positioned.SetPosition(cell, world);
    }

    // Applies one update from the server. The bits say which parts follow, and they are read in a
    // fixed order: team, stance, skills, action, events, event keys, pairs. Bits 1, 8 and 10 carry
    // no bytes. Parts up to the skills take effect as they are read; the action, events and pairs
    // wait until their lists are complete.
    void Actor::ReadChanges(Network::TcpStream& stream)
    {
        std::uint8_t word[4] = {};
        Network::ReadRaw(stream, word, 4);
        if (stream.IsUnderflow())
            return;
        // The flag word travels least significant byte first.
        const std::uint32_t bits = static_cast<std::uint32_t>(word[0]) | (static_cast<std::uint32_t>(word[1]) << 8) |
                                   (static_cast<std::uint32_t>(word[2]) << 16) | (static_cast<std::uint32_t>(word[3]) << 24);
        // First, so that a reset clears what was there before this message and not what it brings.
        if (bits & (1u << 10))
            ResetActions();
        if (bits & (1u << 7))
        {
            std::uint8_t team = 0;
            Network::ReadU8(stream, team);
            if (stream.IsUnderflow())
                return;
            GetGameObject().team = team;
        }
        if (bits & (1u << 6))
        {
            std::uint16_t stance = 0;
            Network::ReadU16(stream, stance);
            if (stream.IsUnderflow())
                return;
            SetStance(stance);
        }
        if (bits & (1u << 5))
        {
            std::uint8_t count = 0;
            Network::ReadU8(stream, count);
            // Refuses a count that the remaining bytes cannot hold at 13 bytes each.
            if (stream.IsUnderflow() || !Network::CountFits(stream, count, kSkillRecordMinimumSize))
                return;
            for (std::uint8_t i = 0; i < count; ++i)
            {
                bool keep = false;
                SkillPtr skill;
                if (!ReadSkillRecord(stream, keep, skill))
                    return;
                // Bit 5 sends skills as a plain list; they are merged by id and nothing is
                // removed. The change block of bit 4 is looked at only without it.
                if (keep)
                    AddSkill(std::move(skill));
            }
        }
        else if (bits & (1u << 4))
        {
            ReadSkillChangeBlock(stream);
            if (stream.IsUnderflow())
                return;
        }

        // Held back until the lists are read, so that a message cut short does not start an action
        // whose results are missing.
        std::unique_ptr<Actions::Action> kept;
        if (bits & 1u)
        {
            std::int32_t x = 0, y = 0;
            std::uint16_t skillId = 0;
            Network::ReadI32(stream, x);
            Network::ReadI32(stream, y);
            Network::ReadU16(stream, skillId);
            if (stream.IsUnderflow())
                return;
            // Null when the skill is not known or not usable here; the position is still
            // corrected.
            std::unique_ptr<Actions::Action> action = CreateSkillAction(skillId);
            if (action != nullptr)
            {
                if (!action->ReadActionRecord(stream))
                    return;
            }
            else
            {
                // The action's fields are read all the same, so that the rest of the message lines up.
                std::uint8_t skipped[2 + 4 + 4 + 4 + 1];
                // 15 bytes, which must match what the action's own reader would have taken.
                Network::ReadRaw(stream, skipped, sizeof skipped);
                if (stream.IsUnderflow())
                    return;
            }
            const std::uint16_t sequence = action != nullptr ? action->sequence
                                                             : 0;
            // Foreign is an action that this client did not begin itself, or one it could not
            // make.
            const bool foreign = action == nullptr || (sequence & 0x8000) != 0 || !IsLocallyControlled();
            const Utility::FloatPoint at = GetGameObject().GetPositioned().GetWorldPoint();
            const float dx = static_cast<float>(x) - at.x, dy = static_cast<float>(y) - at.y;
            // The own actor may be further off before it is moved, because its walk runs ahead of
            // the server. A gap of 30 and 40 units, which is 50, moves a foreign actor but not the
            // own one. Squares are compared, which saves the root.
            const float threshold = foreign ? 46.0f : 92.0f;
            if (dx * dx + dy * dy >= threshold * threshold)
                PlaceFromServer({static_cast<float>(x), static_cast<float>(y)});
            // The actor's own action only served to correct the position.
            if (foreign)
                kept = std::move(action);
        }

        // Members, not locals, so that their memory is used again for the next message; they must
        // therefore be emptied first.
        std::vector<ActionEventRecord>& records = readEvents_;
        std::vector<std::pair<Actions::ResultKey, bool>>& keys = readKeys_;
        std::vector<std::pair<std::uint32_t, std::uint16_t>>& pairs = readPairs_;
        records.clear();
        keys.clear();
        pairs.clear();
        // Each list: a 16-bit count, then its entries; a short stream drops what was collected.
        if (bits & (1u << 2))
            Network::ReadList<std::uint16_t>(stream, records, kEventRecordMinimumSize,
                                             [](Network::TcpStream& in, ActionEventRecord& record) { ReadEventRecord(in, record); });
        if ((bits & (1u << 3)) && !stream.IsUnderflow())
            Network::ReadList<std::uint16_t>(stream, keys, kEventKeySize, [](Network::TcpStream& in, std::pair<Actions::ResultKey, bool>& entry) {
                std::uint8_t flag = 0;
                Network::ReadU16(in, entry.first.sequence);
                Network::ReadU8(in, entry.first.counter);
                Network::ReadU8(in, entry.first.subId);
                Network::ReadU32(in, entry.first.key);
                Network::ReadU8(in, flag);
                entry.second = flag != 0;
            });
        if ((bits & (1u << 9)) && !stream.IsUnderflow())
            Network::ReadList<std::uint16_t>(stream, pairs, kPairSize, [](Network::TcpStream& in, std::pair<std::uint32_t, std::uint16_t>& entry) {
                Network::ReadU32(in, entry.first);
                Network::ReadU16(in, entry.second);
            });
        // The stream ran short: neither the held action nor any event or pair is applied.
        if ((bits & ((1u << 2) | (1u << 3) | (1u << 9))) != 0 && stream.IsUnderflow())
            return;

        // Before the events, so that they can find the action by its sequence number if it has
        // started.
        if (kept != nullptr)
            StartOrQueueAction(std::move(kept));
        // The server's leave to perform. It is meant for the newest action, which may sit in
        // either place.
        if (bits & (1u << 1))
        {
            // Matches one performance that was begun here ahead of this signal; it does not go
            // below 0.
            if (locallyBegun_ > 0)
                --locallyBegun_;
            if (queued_ != nullptr)
            {
                // The waiting action gets the leave. The current one is cleared and the delay
                // removed, so that Update can start the waiting one in its next step; the flag
                // then moves over with it.
                flags_ |= ReplacesEndedQueued;
                ClearCurrentAction();
                startDelay_ = 0.0f;
            }
            else
            {
                // No action waits, so the leave goes to the current one. If it stands idle for
                // want of it, the path is asked for again, and OnPathArrived then lets it perform.
                flags_ |= ReplacesEnded;
                if (current_ != nullptr && (flags_ & (Moving | Performing)) == 0)
                    BeginPerformance();
            }
        }
        // Before the keys, as a key can settle an event that came in the same message.
        for (const ActionEventRecord& record : records)
            StoreActionEvent(record);
        for (const auto& [key, execute] : keys)
            EraseActionEvent(key, execute);
        // A state and not a signal: a message with the bit clear lifts the lock, and listeners
        // hear only of a change.
        const bool lock = (bits & (1u << 8)) != 0;
        if (lock != ((flags_ & ActionLock) != 0))
        {
            SetFlag(ActionLock, lock);
            Tell([lock](ActorListener& l) { l.OnActionLockChanged(lock); });
        }
        // A second value of 0 takes the entry out, another value adds one. Subscribers are told in
        // both cases, even if there was nothing to take out.
        for (const auto& entry : pairs)
        {
            const std::uint32_t key = entry.first;
            if (entry.second != 0)
                pairs_.push_back(entry);
            else if (auto it = std::find_if(pairs_.begin(), pairs_.end(), [key](const auto& p) { return p.first == key; }); it != pairs_.end())
                pairs_.erase(it);
            pairEvent.Raise(key, entry.second);
        }
    }
}

/*
 * Ties a game object to its components, to other objects through tagged links, and to the registry
 * and tile map of its world, and implements the world's creation of objects and its lookups of
 * types. An object is made in two steps: the constructor caches component pointers and gathers the
 * components with frame work, then FinishConstruction registers the object and runs each
 * Initialise. Between the two, a local object gets an allocated id, while one from the server
 * reads its id, links and component states from the stream. The destructor undoes this, and the
 * back list linkedFrom_ lets it clear links other objects hold to it.
 */
#include "game/game_object.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "utility/log.h"
#include "utility/short_list.h"
#include "utility/string_conversion.h"
#include "data/object_tables.h"
#include "file/murmur_hash2.h"
#include "game/components/actor_services.h"
#include "game/components/animated.h"
#include "game/components/chest.h"
#include "game/components/life.h"
#include "game/components/npc.h"
#include "game/components/pathfinding.h"
#include "game/components/player.h"
#include "game/components/positioned.h"
#include "game/components/stats.h"
#include "game/object_registry.h"
#include "network/packet.h"
#include "tile_map/tile_map.h"

namespace Game
{
    // Defined with the game objects rather than with the component model below them: the cast needs
    // the whole GameObject.
    GameObject& NetworkedComponent::GetGameObject() const
    {
        // The cast is unchecked, so the owner of a networked component has to be a GameObject.
        return static_cast<GameObject&>(GetOwner());
    }

    // The hash runs over the UTF-16LE bytes, so the tag does not depend on the platform's wchar_t
    // size; "parent" is hashed as 12 bytes. An empty name gives 0 without hashing.
    std::uint32_t MakeLinkTag(std::wstring_view name)
    {
        const std::vector<std::uint8_t> bytes = Utility::ToUtf16LE(name);
        if (bytes.empty())
            return 0;
        return Utility::MurmurHash2Seed0(static_cast<std::int32_t>(bytes.size()), bytes.data());
    }

    std::uint32_t ParentLinkTag()
    {
        // Hashed on the first call and kept, since the name never changes.
        static const std::uint32_t tag = MakeLinkTag(L"parent");
        return tag;
    }

    std::uint32_t TriggererLinkTag()
    {
        static const std::uint32_t tag = MakeLinkTag(L"triggerer");
        return tag;
    }

    const char* ComponentKindName(ComponentKind kind)
    {
        // There is no default case, so a compiler can warn when a new kind is left without a name.
        // Count and values outside the enumeration end in the empty string.
        switch (kind)
        {
        case ComponentKind::Life: return "Life";
        case ComponentKind::Chest: return "Chest";
        case ComponentKind::Stats: return "Stats";
        case ComponentKind::NPC: return "NPC";
        case ComponentKind::Actor: return "Actor";
        case ComponentKind::Player: return "Player";
        case ComponentKind::Animated: return "Animated";
        case ComponentKind::Pathfinding: return "Pathfinding";
        case ComponentKind::Render: return "Render";
        case ComponentKind::Count: break;
        }
        return "";
    }

    // ---- GameObject ----

    void GameObject::FindComponentsByKind()
    {
        const GameObjectType& type = GetType();
        for (std::size_t i = 0; i < std::size(byKind_); ++i)
        {
            // The type knows the position of each kind's component, and a negative index means
            // that it has none. componentKinds_ gets a bit for exactly the slots that are filled.
            const int index = type.GetKindComponent(i);
            byKind_[i] = index < 0 ? nullptr : components_[static_cast<std::size_t>(index)];
            if (byKind_[i] != nullptr)
                componentKinds_ |= ComponentKindBit(static_cast<ComponentKind>(i));
        }
        // Cast once here, so that no frame pays a dynamic_cast for them.
        life_ = dynamic_cast<Components::Life*>(FindComponent(ComponentKind::Life));
        chest_ = dynamic_cast<Components::Chest*>(FindComponent(ComponentKind::Chest));
        isChest_ = chest_ != nullptr;
        stats_ = dynamic_cast<Components::Stats*>(FindComponent(ComponentKind::Stats));
        npc_ = dynamic_cast<Components::NPC*>(FindComponent(ComponentKind::NPC));
        player_ = dynamic_cast<Components::Player*>(FindComponent(ComponentKind::Player));
        animated_ = dynamic_cast<Components::Animated*>(FindComponent(ComponentKind::Animated));
        pathfinding_ = dynamic_cast<Components::Pathfinding*>(FindComponent(ComponentKind::Pathfinding));
        actorServices_ = dynamic_cast<ActorServices*>(FindComponent(ComponentKind::Actor));
    }

    GameObject::GameObject(World& world, GameObjectTypeHandle type) : Object(std::move(type)), world_(&world)
    {
        // Keeps the indices of components_, with null for a component that is not networked;
        // ReadState walks the list by these indices.
        networked_.resize(components_.size());
        for (std::size_t i = 0; i < components_.size(); ++i)
            networked_[i] = components_[i]->AsNetworked();
        positioned_ = dynamic_cast<Components::Positioned*>(FindComponent("Positioned"));
        positionedUpdate_ = positioned_;
        FindComponentsByKind();
        // The usual few go straight into the object; a list is made only past them.
        for (NetworkedComponent* component : networked_)
            if (component != nullptr && component->OverridesUpdate())
                Utility::AppendToShortList(updatingInline_, updatingMore_, updatingCount_, component);
        // Set only after the last append, because a growing list moves its storage and would leave
        // the pointer dangling.
        if (!updatingMore_.empty())
            updating_ = updatingMore_.data();
        // When the Animated component is all the frame work (a Positioned at rest does none), it
        // tells the object whenever that work is only a clock.
        const bool onlyAnimated = std::all_of(updating_, updating_ + updatingCount_, [this](const NetworkedComponent* component) {
            return component == animated_ || component == positionedUpdate_;
        });
        // all_of is also true for an empty range, so an object without updating components reports
        // its clock too.
        if (animated_ != nullptr && onlyAnimated)
            animated_->ReportFrameClockTo(*this);
    }

    void GameObject::SetFrameClock(Animation::Components::AnimationController* clock)
    {
        const bool had = frameClock_ != nullptr;
        frameClock_ = clock;
        // Only a clock that appears or vanishes counts, and only while Positioned is at rest.
        // Swapping one clock for another is not reported, and with Positioned active the change is
        // left to SetPositionedActive.
        if (registered_ && had != (clock != nullptr) && !positionedActive_)
            world_->GetRegistry().NoteAwakeChange(id_);
    }

    void GameObject::SetPositionedActive(bool active)
    {
        if (positionedActive_ == active)
            return;
        positionedActive_ = active;
        // Without a clock the flag makes no difference to the registry. A clock set while
        // Positioned was active went unreported, and is caught up with here when the flag drops.
        if (registered_ && frameClock_ != nullptr)
            world_->GetRegistry().NoteAwakeChange(id_);
    }

    GameObject::~GameObject()
    {
        // Set before the event, so that a handler calling MarkBeingDestroyed finds the work under
        // way and nothing is noted twice.
        beingDestroyed_ = true;
        // Raised while the object is still filed, registered and linked, so handlers can still
        // reach it by those ways.
        destroyedEvent.Raise(*this);
        if (positioned_ != nullptr && positioned_->IsFiled())
            world_->GetTileMap().RemoveObject(*positioned_, positioned_->GetLink());
        // An object that failed while being read from the stream was never registered and has
        // nothing to take out.
        if (registered_)
        {
            world_->GetRegistry().Unregister(*this);
            world_->GetRegistry().ReleaseHandle(*this);
        }
        UnlinkAll();
    }

    // A source stands in the back list once, however many links it has to the target. Links to
    // itself are left out, since they go with links_ anyway.
    void GameObject::NoteLinkTo(GameObject* target)
    {
        if (target != nullptr && target != this && std::find(target->linkedFrom_.begin(), target->linkedFrom_.end(), this) == target->linkedFrom_.end())
            target->linkedFrom_.push_back(this);
    }

    void GameObject::ForgetLinkTo(GameObject* target)
    {
        if (target == nullptr || target == this)
            return;
        // The link must already be changed when this runs. If A links to B under two tags and one
        // is redirected, the other is found here and A stays in B's back list.
        for (const Link& link : links_)
            if (link.object == target)
                return;
        std::erase(target->linkedFrom_, this);
    }

    void GameObject::UnlinkAll()
    {
        // The entries of other objects are set to null, not removed: their tags stay, and FindLink
        // returns null for them.
        for (GameObject* source : linkedFrom_)
            for (Link& link : source->links_)
                if (link.object == this)
                    link.object = nullptr;
        linkedFrom_.clear();
        // With several links to one target the second erase finds nothing, which does no harm.
        for (const Link& link : links_)
            if (link.object != nullptr && link.object != this)
                std::erase(link.object->linkedFrom_, this);
        links_.clear();
    }

    // No check for a tag already in use: with duplicates, FindLink and SetLink both take the
    // earliest. SetLink is the call that replaces.
    void GameObject::AddLink(std::uint32_t tag, GameObject* object)
    {
        links_.push_back({tag, object});
        NoteLinkTo(object);
    }

    // Null means either that the tag is unknown or that the linked object has gone; callers cannot
    // tell the two apart.
    GameObject* GameObject::FindLink(std::uint32_t tag) const
    {
        for (const Link& link : links_)
            if (link.tag == tag)
                return link.object;
        return nullptr;
    }

    // Only marks the object; the deletion comes later. Objects made here are noted with the
    // registry once, on the first call, and during construction the mark also stops further
    // Initialise calls.
    void GameObject::MarkBeingDestroyed()
    {
        if (beingDestroyed_)
            return;
        beingDestroyed_ = true;
        if (registered_ && clientMade_)
            world_->GetRegistry().NoteCondemned(id_);
    }

    void GameObject::SetLink(std::uint32_t tag, GameObject* object)
    {
        for (Link& link : links_)
            if (link.tag == tag)
            {
                // The link is overwritten before ForgetLinkTo, which searches links_ and would
                // otherwise still find the previous target and keep the back entry. Setting the
                // same object again leaves the back list as it was.
                GameObject* previous = link.object;
                link.object = object;
                ForgetLinkTo(previous);
                NoteLinkTo(object);
                return;
            }
        AddLink(tag, object);
    }

    GameObject* GameObject::FindEntity(std::uint32_t id) const
    {
        return world_->GetRegistry().FindEntity(id);
    }

    GameObject* GameObject::Resolve(ObjectHandle handle) const
    {
        return world_->GetRegistry().Resolve(handle);
    }

    void GameObject::Destroy()
    {
        world_->GetRegistry().Destroy(*this);
    }

    void GameObject::Delete()
    {
        world_->GetRegistry().Delete(*this);
    }

    // Reads the id, a one-byte link count, that many pairs of tag and object id, then the
    // component states. Running out of data just ends the reading, so the caller must check
    // IsUnderflow afterwards.
    void GameObject::ReadState(Network::TcpStream& stream)
    {
        Network::ReadU32(stream, id_);
        std::uint8_t linkCount = 0;
        Network::ReadU8(stream, linkCount);
        if (stream.IsUnderflow())
            return;
        for (std::uint8_t i = 0; i < linkCount; ++i)
        {
            std::uint32_t tag = 0;
            std::uint32_t objectId = 0;
            Network::ReadU32(stream, tag);
            Network::ReadU32(stream, objectId);
            if (stream.IsUnderflow())
                return;
            // A link to an id the registry does not know is dropped, but its eight bytes have been
            // read, so the stream stays in step.
            if (GameObject* linked = world_->GetRegistry().FindEntity(objectId))
                AddLink(tag, linked);
        }
        // The records carry no names or lengths here: each component must read exactly what was
        // written for it, in the type's order, or those after it read the wrong bytes.
        const std::uint32_t networked = GetType().GetNetworkedCount();
        for (std::uint32_t i = 0; i < networked && i < networked_.size(); ++i)
        {
            if (networked_[i] != nullptr)
                networked_[i]->ReadState(stream);
            if (stream.IsUnderflow())
                return;
        }
    }

    // ---- World ----

    GameObject* GameObject::FinishConstruction()
    {
        // Registered before any Initialise, so that components can already find the object through
        // the registry. Returns null when the object was condemned on the way, so callers must be
        // ready for that.
        ObjectRegistry& registry = world_->GetRegistry();
        registered_ = true;
        registry.Add(*this);
        initialising_ = true;
        try
        {
            // A condemned object gets no further Initialise: its components may rely on one
            // another's setup, and none of it matters any more.
            for (std::size_t i = 0; i < GetComponentCount() && !beingDestroyed_; ++i)
                GetComponent(i).Initialise();
        }
        catch (...)
        {
            // Nothing of the failed object stays: it goes now, or once the walk under way has ended.
            initialising_ = false;
            // With the mark left set, MarkBeingDestroyed would return at once.
            beingDestroyed_ = false;
            registry.Delete(*this);
            throw;
        }
        initialising_ = false;
        if (!beingDestroyed_)
            return this;
        // Carry out the destruction that was asked for, as Destroy would have done it then.
        beingDestroyed_ = false;
        // The object may be gone after this call, so nothing of it is touched again and the caller
        // gets null.
        registry.Destroy(*this);
        return nullptr;
    }

    GameObject* World::ConstructGameObject(GameObjectTypeHandle type)
    {
        // Read before the handle is moved into the object; afterwards type is empty.
        const bool serialised = type->GetType().IsSerialised();
        auto object = std::make_unique<GameObject>(*this, std::move(type));
        // The id has to be there before FinishConstruction, which adds the object to the registry.
        object->id_ = GetRegistry().AllocateId(serialised);
        object->clientMade_ = true;
        // The unique_ptr guards the object only up to here. From then on FinishConstruction
        // disposes of a failed or condemned object through the registry.
        return object.release()->FinishConstruction();
    }

    GameObject* World::CreateGameObjectFromStream(GameObjectTypeHandle type, Network::TcpStream& stream)
    {
        auto object = std::make_unique<GameObject>(*this, std::move(type));
        // Never registered: unfile it before it goes so that the registry is not consulted.
        auto discard = [this, &object]() {
            if (object->positioned_ != nullptr && object->positioned_->IsFiled())
                GetTileMap().RemoveObject(*object->positioned_, object->positioned_->GetLink());
        };
        // Nothing is registered until all checks have passed, so a rejected record leaves the
        // registry as it was; the unique_ptr frees the object when one of them throws.
        object->ReadState(stream);
        if (stream.IsUnderflow())
        {
            discard();
            throw UnfinishedSerialisationException();
        }
        // Ids with bit 31 set belong to this client's own objects; one from the server would be
        // taken for a client object by the tile window and by every test of the id's sign.
        if (object->IsClientObject())
        {
            discard();
            throw Network::DeserialisationFailure("Received an object with a client id (" + std::to_string(object->GetId()) + ")", &stream);
        }
        // Checked before registering, since two objects under one id could not be told apart by
        // FindEntity.
        if (GetRegistry().FindEntity(object->GetId()) != nullptr)
        {
            discard();
            throw Network::DeserialisationFailure("Received an object with an id that is already in use", &stream);
        }
        // The record is read: what its components' Initialise does with it is handling.
        stream.MarkMessageRead();
        return object.release()->FinishConstruction();
    }

    // Without an area the text stays as it is, placeholders included.
    void World::ExpandPlaceholders(std::wstring& text) const
    {
        const AreaDescription* area = GetArea();
        if (area == nullptr)
            return;
        // Replaces the first occurrence only; a second one of the same placeholder stays in the
        // text. The closing percent sign keeps %area% from matching inside %areaname%.
        auto replaceFirst = [&text](std::wstring_view placeholder, const std::wstring& value) {
            const std::size_t at = text.find(placeholder);
            if (at != std::wstring::npos)
                text.replace(at, placeholder.size(), value);
        };
        // Makes a single character, 3 becoming "3", so the number has to lie between 0 and 9.
        replaceFirst(L"%difficulty%", std::wstring(1, static_cast<wchar_t>(L'0' + area->difficultyNumber)));
        replaceFirst(L"%difficultyname%", area->difficultyName);
        // Areas whose id starts with "5_" or "Map" share the word chaos in place of their own id;
        // %areaname% still gives their own name.
        const bool chaos = area->id.starts_with(L"5_") || area->id.starts_with(L"Map");
        replaceFirst(L"%area%", chaos ? std::wstring(L"chaos") : area->id);
        replaceFirst(L"%areaname%", area->name);
    }

    void World::ExpireDelayedPlacements(float dt)
    {
        // Taken out before any object is placed: the placements and the event's subscribers may add
        // new records, which wait for the next frame.
        std::vector<DelayedPlacement> expired;
        std::size_t kept = 0;
        for (DelayedPlacement& placement : delayedPlacements_)
        {
            placement.timeLeft -= dt;
            // Records still waiting are moved to the front in their old order. One with 0.05 left
            // and a dt of 0.1 expires, as does one that lands exactly on 0.
            if (placement.timeLeft > 0.0f)
                delayedPlacements_[kept++] = placement;
            else
                expired.push_back(placement);
        }
        delayedPlacements_.resize(kept);
        for (const DelayedPlacement& placement : expired)
        {
            // The object may have gone while the record waited; then the record is dropped and no
            // event is raised.
            GameObject* object = GetRegistry().FindEntity(placement.objectId);
            if (object == nullptr)
                continue;
            Components::Positioned& positioned = object->GetPositioned();
            positioned.SetRotation(ReduceRotation(placement.rotation));
            positioned.PlaceNear(placement.cell);
            // Raised after the move, so subscribers see the object at its new place.
            ObjectPlacedEvent.Raise(placement);
        }
    }

    const GameObjectTypeHandle& World::GetObjectTypeOnce(std::wstring_view path)
    {
        for (const auto& [known, type] : objectTypes_)
            if (known == path)
                return type;
        // Looked up before anything is stored, so a lookup that throws leaves no entry behind.
        // Paths are compared exactly, so another spelling of the same path gets an entry of its
        // own.
        GameObjectTypeHandle type = GetObjectType(path);
        return objectTypes_.emplace_back(std::wstring(path), std::move(type)).second;
    }

    const Animation::AnimatedObjectTypeHandle& World::GetMiscAnimatedType(int number)
    {
        // Numbers count from 1. For 0 the index wraps to a huge value, which the test for number
        // >= 1 keeps away from the list.
        const auto index = static_cast<std::size_t>(number - 1);
        if (number >= 1 && index < miscAnimatedTypes_.size() && miscAnimatedTypes_[index])
            return miscAnimatedTypes_[index];
        // Throws for a number that names no row, before anything is kept.
        Animation::AnimatedObjectTypeHandle type = Animation::GetMiscAnimatedObjectType(number);
        // Asking for number 5 first makes five slots, four of them empty; the test above therefore
        // also checks that the slot is filled.
        if (index >= miscAnimatedTypes_.size())
            miscAnimatedTypes_.resize(index + 1);
        return miscAnimatedTypes_[index] = std::move(type);
    }

    GameObjectTypeHandle World::GetMiscObjectType(std::uint32_t number)
    {
        for (const auto& [row, type] : miscObjectTypes_)
            if (row == number)
                return type;
        const auto table = Data::GetMiscObjectsTable();
        // Numbers count from 1 here as well, and 0 is caught because the unsigned subtraction
        // would wrap.
        const Data::RowReference row = number == 0 ? Data::RowReference{} : Data::GetRow(number - 1, table);
        GameObjectTypeHandle type;
        if (const auto* misc = row.Get<Data::MiscObjects_Row>())
            type = GetObjectType(misc->ObjectType());
        else
            LOG_WARN(L"Data/MiscObjects.dat has no row " << number);
        // A number without a row is stored too, with an empty handle, so the warning appears once
        // per number and later calls return the empty handle from the list.
        miscObjectTypes_.emplace_back(number, type);
        return type;
    }

    const World::PortalEntry* World::FindPortal(std::uint32_t objectId) const
    {
        // The result points into portals, so it should not be kept across changes to that list.
        for (const PortalEntry& entry : portals)
            if (entry.objectId == objectId)
                return &entry;
        return nullptr;
    }

    void World::DeleteCondemnedClientObjects()
    {
        GetRegistry().DeleteCondemnedClientObjects();
    }

    void ExpandTypePlaceholders(const std::wstring& text, std::wstring& out, const GameObject& object)
    {
        out = text;
        const std::size_t at = out.find(L"%this%");
        // The 6 is the length of %this%, of which only the first is replaced. The type path goes
        // in before the area's placeholders are expanded, and without an area it is the only
        // replacement made.
        if (at != std::wstring::npos)
            out.replace(at, 6, object.GetTypePath());
        object.GetWorld().ExpandPlaceholders(out);
    }
}

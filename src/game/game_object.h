#pragma once
// Game objects: objects of a world with an id, a place in the world's registry, a Positioned
// component, links to other objects and two events.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "animation/animated_object_type.h"
#include "object_model/component.h"
#include "object_model/object.h"
#include "object_model/object_type.h"
#include "game/object_handle.h"
#include "utility/event.h"
#include "utility/geometry.h"
#include "utility/recycled_memory.h"

namespace Terrain
{
    class TileMap;
}

namespace Animation::Components
{
    class AnimationController;
}

namespace Game
{
    class ObjectRegistry;
    class GameObject;

    class ActorServices;

    namespace Components
    {
        class Animated;
        class Chest;
        class Life;
        class NPC;
        class Pathfinding;
        class Positioned;
        class Player;
        class Stats;
    }

    // The components that per-frame paths (hostile tests, skills, drawing) reach on many objects,
    // found on each object once instead of by name at every use.
    enum class ComponentKind : std::uint8_t
    {
        Life,
        Chest,
        Stats,
        NPC,
        Actor,
        Player,
        Animated,
        Pathfinding,
        Render,
        Count,
    };
    // The component name of each kind.
    const char* ComponentKindName(ComponentKind kind);
    constexpr std::uint32_t ComponentKindBit(ComponentKind kind) { return 1u << static_cast<unsigned>(kind); }

    // MurmurHash2 (seed 0) over the UTF-16LE bytes of the name; 0 for an empty name.
    std::uint32_t MakeLinkTag(std::wstring_view name);
    std::uint32_t ParentLinkTag();
    std::uint32_t TriggererLinkTag();

    // A creation record ended before the object was complete.
    class UnfinishedSerialisationException : public std::exception
    {
    public:
        const char* what() const noexcept override { return "Unfinished serialisation"; }
    };

    // Where a sound plays and how it moves, in world units.
    struct SoundPosition
    {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        float velocityX = 0.0f;
        float velocityY = 0.0f;
        float velocityZ = 0.0f;
    };

    // The world an object belongs to: its tile map, its registry and its area.
    class World
    {
    public:
        struct AreaDescription
        {
            std::wstring id;
            std::wstring name;
            std::wstring difficultyName;
            std::uint32_t difficultyNumber = 1;
            // The area is a town (its WorldAreas row's town flag).
            bool isTown = false;
            // The row index in Data/WorldAreas.dat of the area's town; -1 when unknown.
            std::int32_t townIndex = -1;
        };

        // An entry of the portal list the instance server sends: the area a portal object leads to.
        struct PortalEntry
        {
            std::uint32_t objectId = 0;
            std::uint32_t areaIndex = 0;
            std::wstring areaName;
        };

        virtual ~World() = default;
        virtual Terrain::TileMap& GetTileMap() = 0;
        virtual ObjectRegistry& GetRegistry() = 0;
        // None outside an area.
        virtual const AreaDescription* GetArea() const { return nullptr; }
        // The object this client plays, once the server has named it; null before and after.
        virtual GameObject* GetLocalPlayer() const { return nullptr; }

        // Builds a game object of this client (asleep, registered, initialised). Null when the
        // object was destroyed while it was being initialised (by its own construction script, say):
        // it is then gone, or condemned and left to the registry. A component whose Initialise
        // throws takes the object with it.
        GameObject* ConstructGameObject(GameObjectTypeHandle type);
        // Builds an object from a creation record; throws UnfinishedSerialisationException when the
        // record ends early, leaving nothing behind, and Network::DeserialisationFailure for an id
        // that is not the server's to give (bit 31 set) or is already in use. Null as above.
        GameObject* CreateGameObjectFromStream(GameObjectTypeHandle type, Network::TcpStream& stream);
        // "%difficulty%", "%difficultyname%", "%area%" and "%areaname%", each on its first occurrence.
        void ExpandPlaceholders(std::wstring& text) const;
        // The object type named by row `number` (counted from 1) of "Data/MiscObjects.dat"; a null
        // handle (a WARN line says so) for a row the table lacks. Looked up once per row in the
        // world's life: skills make these objects by the dozen, and the data under an area does not
        // change while it lasts.
        GameObjectTypeHandle GetMiscObjectType(std::uint32_t number);
        // The object type of the path, looked up once in the world's life for the same reason (the
        // type of the skills' effect objects): what the first lookup throws passes on.
        const GameObjectTypeHandle& GetObjectTypeOnce(std::wstring_view path);
        // The animated-object type of row `number` (counted from 1) of "Data/MiscAnimated.dat",
        // looked up once per row in the world's life likewise: std::out_of_range for a number that
        // names no row, as Animation::GetMiscAnimatedObjectType.
        const Animation::AnimatedObjectTypeHandle& GetMiscAnimatedType(int number);

        // An object the server asks to place near a cell once its time is up.
        struct DelayedPlacement
        {
            std::uint32_t objectId = 0;
            float timeLeft = 0.0f;
            float rotation = 0.0f;
            Utility::Point cell;
        };
        void AddDelayedPlacement(const DelayedPlacement& placement) { delayedPlacements_.push_back(placement); }
        const std::vector<DelayedPlacement>& GetDelayedPlacements() const { return delayedPlacements_; }
        // Counts every placement down by the frame time; each one that expires turns its object (when
        // it still exists) to the rotation, places it near the cell and raises ObjectPlacedEvent.
        // Called after each update of the registry.
        void ExpireDelayedPlacements(float dt);

        Utility::Event<const DelayedPlacement&> ObjectPlacedEvent;

        // False for a world that stands for the server's.
        virtual bool IsClient() const { return true; }
        std::vector<PortalEntry> portals;
        // Null when the object has no entry.
        const PortalEntry* FindPortal(std::uint32_t objectId) const;
        // Deletes the condemned objects of this client (flagged by scripts, which only flag) that no
        // walk holds any more: the world's step after each update of its registry.
        void DeleteCondemnedClientObjects();

        // What scripts ask the client to show and play; the client world subscribes.
        Utility::Event<const std::wstring&> ShowTutorialTextEvent;
        Utility::Event<const std::wstring&, const std::wstring&, std::uint32_t> ShowChatMessageEvent;
        Utility::Event<const std::wstring&, const SoundPosition*, std::uint32_t, float> PlayAudioEvent;
        Utility::Event<const std::wstring&, const std::wstring&, const SoundPosition*, std::uint32_t, float> PlayTextAudioEvent;
        Utility::Event<bool> CorruptEnvironmentEvent;

    private:
        std::vector<DelayedPlacement> delayedPlacements_;
        std::vector<std::pair<std::uint32_t, GameObjectTypeHandle>> miscObjectTypes_;
        std::vector<std::pair<std::wstring, GameObjectTypeHandle>> objectTypes_;
        // By row, counted from 0; a null handle for a row not asked for yet.
        std::vector<Animation::AnimatedObjectTypeHandle> miscAnimatedTypes_;
    };

    class GameObject : public Object
    {
        // Read for every awake object in every frame, so they lie at its start, next to the component list.
        bool beingDestroyed_ = false;
        // Mirrors whether the Positioned component is walking or gliding: at rest its Update does
        // nothing, and the frame does not call it.
        bool positionedActive_ = false;

    public:
        // Here, beside the kinds and the chest flag, for the hostile test that reads them together.
        std::uint8_t team = 0;

    private:
        // Whether GetChest() is not null.
        bool isChest_ = false;
        // ComponentKindBit of each kind the object has: the hostile test's inputs, read with the
        // being-destroyed flag beside them.
        std::uint32_t componentKinds_ = 0;
        // The components whose Update does something, in component order: in the object itself when
        // they are few (the usual case), saving the frame a trip to another allocation.
        std::uint32_t updatingCount_ = 0;
        NetworkedComponent* positionedUpdate_ = nullptr;
        // While the object's frame work is only its animation's clock (the Animated component is
        // all it updates, beside a Positioned at rest, and its animated object runs nothing else):
        // that clock, which the frame steps directly (see Components::Animated).
        Animation::Components::AnimationController* frameClock_ = nullptr;
        NetworkedComponent** updating_ = updatingInline_;
        NetworkedComponent* updatingInline_[3] = {};
        std::vector<NetworkedComponent*, Utility::RecycledAllocator<NetworkedComponent*>> updatingMore_;

    public:
        struct Link
        {
            std::uint32_t tag;
            GameObject* object;
        };
        using SerialisationTest = bool (*)(const GameObject&, const Components::Player&);

        // Use World::ConstructGameObject or World::CreateGameObjectFromStream.
        GameObject(World& world, GameObjectTypeHandle type);
        ~GameObject();

        World& GetWorld() const { return *world_; }
        std::uint32_t GetId() const { return id_; }
        bool IsBeingDestroyed() const { return beingDestroyed_; }
        // Ids with bit 31 set are the counter's, taken only by objects this client makes.
        bool IsClientObject() const { return (id_ & 0x80000000u) != 0; }
        // Made by this client (World::ConstructGameObject), whatever its id: a serialised type's
        // objects take random ids, the kind the server's have, and no removal record ever names them.
        bool IsClientMade() const { return clientMade_; }
        Components::Positioned& GetPositioned() const { return *positioned_; }
        // Names the object until it is deleted; null before the registry holds it.
        ObjectHandle GetHandle() const { return handle_; }
        // Whether the frame steps only the object's animation clock for now (see frameClock_).
        bool RunsOnlyAClock() const { return frameClock_ != nullptr; }

        // The component of each kind, found when the object is built: an object's components are
        // made with it and deleted with it, none added or taken away in between, so a pointer found
        // once is right for the object's whole life. A component of the kind's name whose class is
        // not the kind's (a stand-in a test registered) is counted in the kind bits but not returned
        // by the typed accessors, as GetComponent<T>(name) would not return it.
        using Object::FindComponent;
        Component* FindComponent(ComponentKind kind) const { return byKind_[static_cast<std::size_t>(kind)]; }
        bool HasComponent(ComponentKind kind) const { return (componentKinds_ & ComponentKindBit(kind)) != 0; }
        std::uint32_t GetComponentKinds() const { return componentKinds_; }
        Components::Life* GetLife() const { return life_; }
        Components::Chest* GetChest() const { return chest_; }
        // GetChest() != nullptr, read from the object's first bytes rather than its pointers.
        bool IsChest() const { return isChest_; }
        Components::Stats* GetStats() const { return stats_; }
        Components::NPC* GetNPC() const { return npc_; }
        Components::Player* GetPlayer() const { return player_; }
        Components::Animated* GetAnimated() const { return animated_; }
        Components::Pathfinding* GetPathfinding() const { return pathfinding_; }
        // The "Actor" component as the game objects see actors.
        ActorServices* GetActorServices() const { return actorServices_; }
        // The networked view of component i, or null for a component of another kind.
        NetworkedComponent* GetNetworkedComponent(std::size_t index) const { return networked_[index]; }

        // A link never outlives its target: deleting an object nulls every link to it, so a link
        // read after its target went (a later event of a child whose parent was removed) is null.
        using Links = std::vector<Link, Utility::RecycledAllocator<Link>>;
        const Links& GetLinks() const { return links_; }
        void AddLink(std::uint32_t tag, GameObject* object);
        // Points the first link with the tag at the object, or adds one.
        void SetLink(std::uint32_t tag, GameObject* object);
        // The first link with the tag, or null.
        GameObject* FindLink(std::uint32_t tag) const;

        GameObject* FindEntity(std::uint32_t id) const;
        // The object of a handle taken in this object's world, or null once it has been deleted.
        GameObject* Resolve(ObjectHandle handle) const;
        // Only sets the being-destroyed flag: every walk skips the object from then on, and the
        // registry or the world deletes it once no walk holds it.
        void MarkBeingDestroyed();
        // Flags the object; deletes it now unless the registry is walking its objects or the object
        // is still being initialised (its construction then finishes the destruction).
        void Destroy();
        // Deletes the object now (the removal record); under a walk it is destroyed as above.
        void Delete();

        // Calls Update on each component in component order; those whose Update is empty, and the
        // Positioned component while at rest, are left out, which changes nothing.
        void UpdateComponents(float dt)
        {
            for (std::uint32_t i = 0; i < updatingCount_; ++i)
            {
                NetworkedComponent* component = updating_[i];
                if (!positionedActive_ && component == positionedUpdate_)
                    continue;
                component->Update(dt);
            }
        }
        // Asks for the memory that a frame update reads: the component list, then the components.
        void PrefetchComponentList() const { __builtin_prefetch(updating_); }
        void PrefetchComponents() const
        {
            for (std::uint32_t i = 0; i < updatingCount_; ++i)
                if (positionedActive_ || updating_[i] != positionedUpdate_)
                    __builtin_prefetch(updating_[i]);
        }

        // The object part of a creation record.
        void ReadState(Network::TcpStream& stream);

        SerialisationTest serialisationTest = nullptr;
        Utility::Event<GameObject&> destroyedEvent;
        Utility::Event<GameObject&> sleepEvent;

    private:
        friend class World;
        friend class ObjectRegistry;
        friend class Components::Positioned;
        friend class Components::Animated;

        // Registers the object and initialises its components; null when it was condemned meanwhile.
        GameObject* FinishConstruction();
        // Set by the Animated and Positioned components: whether the object's frame work is only
        // its clock decides which of the registry's runs of awake objects it belongs in.
        void SetFrameClock(Animation::Components::AnimationController* clock);
        void SetPositionedActive(bool active);

        World* world_;
        std::uint32_t id_ = 0;
        // Set once the registry holds the object; an object thrown away while being built never was.
        bool registered_ = false;
        bool clientMade_ = false;
        // While the components are initialised a Destroy only condemns the object: the construction
        // still uses it, and finishes the destruction itself.
        bool initialising_ = false;
        Components::Positioned* positioned_ = nullptr;
        ObjectHandle handle_;
        Component* byKind_[static_cast<std::size_t>(ComponentKind::Count)] = {};
        Components::Life* life_ = nullptr;
        Components::Chest* chest_ = nullptr;
        Components::Stats* stats_ = nullptr;
        Components::NPC* npc_ = nullptr;
        Components::Player* player_ = nullptr;
        Components::Animated* animated_ = nullptr;
        Components::Pathfinding* pathfinding_ = nullptr;
        ActorServices* actorServices_ = nullptr;
        std::vector<NetworkedComponent*, Utility::RecycledAllocator<NetworkedComponent*>> networked_;
        Links links_;
        // The objects with a link to this one (each once), whose links are nulled when it goes.
        std::vector<GameObject*, Utility::RecycledAllocator<GameObject*>> linkedFrom_;

        void FindComponentsByKind();
        void NoteLinkTo(GameObject* target);
        void ForgetLinkTo(GameObject* target);
        void UnlinkAll();
    };

    // "%this%" (first occurrence) becomes the object's type path; then the world's placeholders.
    void ExpandTypePlaceholders(const std::wstring& text, std::wstring& out, const GameObject& object);
}

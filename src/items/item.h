#pragma once
// Items: objects made of item components, built from an item type, living outside the world (in
// inventories, on the ground, in sockets, in UI controls). The item type id on the wire is the
// path key of the item type; the item record is the id, a flag byte and the state of every
// server-side ("ot") component in type order, with no length and no terminator.

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "object_model/component.h"
#include "object_model/object_type.h"
#include "resource/handle.h"
#include "items/record_writer.h"
#include "resource/resource.h"
#include "utility/recycled_memory.h"

namespace Network
{
    class TcpStream;
}

namespace Items
{
    class Item;
    class ItemTypeRegister;

    class ItemComponent
    {
    public:
        explicit ItemComponent(Item& owner) : owner_(&owner) {}
        ItemComponent(const ItemComponent&) = delete;
        ItemComponent& operator=(const ItemComponent&) = delete;

        // Called once every component of the item exists.
        virtual void Initialise() {}
        // Copies the network state into a component of the same type.
        virtual void CopyStateTo(ItemComponent& /*other*/) const {}
        virtual void WriteState(RecordWriter& /*out*/) const {}
        virtual void ReadState(Network::TcpStream& /*stream*/) {}

        Item& GetOwner() const { return *owner_; }

    protected:
        // Not virtual: an item destroys each component as the class its layout built, and skips
        // those whose destruction does nothing.
        ~ItemComponent() = default;

    private:
        Item* owner_;
    };

    class ItemComponentType;

    namespace Detail
    {
        // One address per component class, naming the class without run-time type information.
        template <typename Component>
        inline constexpr char ComponentClassTag = 0;
    }

    // How an item lays out and builds the component of a type: an item makes all of its
    // components in one block, which its type keeps for the next item when the item goes.
    struct ComponentLayout
    {
        std::size_t size = 0;
        std::size_t alignment = 1;
        // Builds the component at `at` (size bytes, aligned) for the owner.
        ItemComponent* (*create)(const ItemComponentType& type, void* at, Item& owner) = nullptr;
        // The component's own ReadState, WriteState and destructor, called on a component that
        // `create` built: no virtual dispatch. Each is null when the class keeps the one that does
        // nothing, so that items skip the component.
        void (*read)(ItemComponent& component, Network::TcpStream& stream) = nullptr;
        void (*write)(const ItemComponent& component, RecordWriter& out) = nullptr;
        void (*destroy)(ItemComponent& component) noexcept = nullptr;
        // False when the component keeps the Initialise that does nothing, so that items skip it.
        bool initialises = true;
        // The component's class and the name it is known by, when it has one (see GetComponent).
        const void* classTag = nullptr;
        const char* className = nullptr;

        // Components are built from (owner, type) when they take their type, else from (owner).
        template <typename Component, typename Type>
        static ComponentLayout Of()
        {
            return {sizeof(Component), alignof(Component),
                    [](const ItemComponentType& type, void* at, Item& owner) -> ItemComponent* {
                        if constexpr (std::is_constructible_v<Component, Item&, const Type&>)
                            return new (at) Component(owner, static_cast<const Type&>(type));
                        else
                            return new (at) Component(owner);
                    },
                    ReaderOf<Component>(), WriterOf<Component>(),
                    DestroyerOf<Component>(),
                    !std::is_same_v<decltype(&Component::Initialise), void (ItemComponent::*)()>,
                    &Detail::ComponentClassTag<Component>, ClassName<Component>()};
        }

    private:
        // Qualified calls: the component at hand is exactly a Component.
        template <typename Component>
        static auto ReaderOf() -> void (*)(ItemComponent&, Network::TcpStream&)
        {
            if constexpr (std::is_same_v<decltype(&Component::ReadState), void (ItemComponent::*)(Network::TcpStream&)>)
                return nullptr;
            else
                return [](ItemComponent& component, Network::TcpStream& stream) { static_cast<Component&>(component).Component::ReadState(stream); };
        }
        template <typename Component>
        static auto DestroyerOf() -> void (*)(ItemComponent&) noexcept
        {
            if constexpr (std::is_trivially_destructible_v<Component>)
                return nullptr;
            else
                return [](ItemComponent& component) noexcept { static_cast<Component&>(component).Component::~Component(); };
        }
        template <typename Component>
        static auto WriterOf() -> void (*)(const ItemComponent&, RecordWriter&)
        {
            if constexpr (std::is_same_v<decltype(&Component::WriteState), void (ItemComponent::*)(RecordWriter&) const>)
                return nullptr;
            else
                return [](const ItemComponent& component, RecordWriter& out) { static_cast<const Component&>(component).Component::WriteState(out); };
        }
        template <typename Component>
        static constexpr const char* ClassName()
        {
            if constexpr (requires { Component::kName; })
                return Component::kName;
            else
                return nullptr;
        }
    };

    // The type of an item component. The object-type parser holds it as a Game::ComponentType; items
    // make their components through its layout.
    class ItemComponentType : public Game::ComponentType
    {
    public:
        using Game::ComponentType::ComponentType;
        // Item component types make no components for game objects: throws std::logic_error.
        Game::Component* CreateComponent(Game::Object& owner) const final;
        virtual ComponentLayout GetComponentLayout() const = 0;
    };

    // An item type: the object type parsed from the item type's "ot" (and "otc") files through the
    // kinds of the item type register, cached in the resource manager under its path.
    class ItemType : public ::Resource::Resource
    {
    public:
        ItemType(std::wstring path, ::Resource::Manager& owner);
        ~ItemType() override;

        const Game::ObjectType& GetObjectType() const { return type_; }
        Game::ObjectType& GetObjectType() { return type_; }
        // The id on the wire: the path key.
        std::uint32_t GetId() const { return type_.GetPathKey(); }
        // The components of the first kind come first; only they are on the wire.
        std::size_t GetSerialisedCount() const { return type_.GetNetworkedCount(); }
        std::size_t GetComponentCount() const { return type_.GetComponentCount(); }
        // The component type of that name, or null.
        const Game::ComponentType* FindComponentType(std::string_view name) const;
        template <typename T>
        const T* FindComponentType() const { return dynamic_cast<const T*>(FindComponentType(T::kName)); }
        // The component types as item component types, in type order.
        const std::vector<const ItemComponentType*>& GetItemComponentTypes() const { return itemComponentTypes_; }
        // The position of the component of a class (a Detail::ComponentClassTag) when the type holds
        // it under the class's own name; -1 otherwise.
        int FindComponentOfClass(const void* classTag) const
        {
            for (std::size_t i = 0; i < ownClassTags_.size(); ++i)
                if (ownClassTags_[i] == classTag)
                    return static_cast<int>(i);
            return -1;
        }

    private:
        friend class Item;
        friend ::Resource::Handle<ItemType> GetItemTypeById(const ItemTypeRegister&, std::uint32_t);

        // A block for an item's components: the component pointers, then each component at its
        // offset. Blocks of items that went are kept (up to a few) for the next items.
        void* TakeBlock() const;
        void GiveBackBlock(void* block) const;

        // What an item does to build one component: everything in one place, in type order.
        struct ComponentSlot
        {
            ItemComponent* (*create)(const ItemComponentType& type, void* at, Item& owner);
            const ItemComponentType* type;
            std::size_t offset;
        };
        // One of a component's own calls (see ComponentLayout) and the component's position.
        template <typename Call>
        struct CallSlot
        {
            Call* call;
            std::size_t index;
        };
        using ReadSlot = CallSlot<void(ItemComponent&, Network::TcpStream&)>;
        using WriteSlot = CallSlot<void(const ItemComponent&, RecordWriter&)>;
        using DestroySlot = CallSlot<void(ItemComponent&) noexcept>;

        Game::ObjectType type_;
        std::vector<const ItemComponentType*> itemComponentTypes_;
        std::vector<ComponentSlot> slots_;
        // The serialised components that have state on the wire, and the components whose
        // destruction does something, in type order.
        std::vector<ReadSlot> readers_;
        std::vector<WriteSlot> writers_;
        std::vector<DestroySlot> destroyers_;
        // The positions of the components whose Initialise does something, in type order.
        std::vector<std::uint32_t> initialising_;
        // Per component: its class tag when it is found under its class's name, else null.
        std::vector<const void*> ownClassTags_;
        std::size_t blockSize_ = 0;
        std::size_t blockAlignment_ = alignof(ItemComponent*);
        // Spare blocks kept: enough for the items of a type that come and go together (a stash
        // page, a message's list) without holding memory for every item read.
        static constexpr std::size_t SpareBlockCount = 64;
        mutable std::array<void*, SpareBlockCount> spareBlocks_{};
        mutable std::size_t spareBlockCount_ = 0;
        // The register the type was parsed through, held so that the wire ids cached for the type
        // keep meaning what they meant.
        ::Resource::Handle<ItemTypeRegister> register_;
        // The wire ids under which records find this type without a search (see GetItemTypeById).
        std::vector<std::uint32_t> cachedIds_;
    };
    using ItemTypeHandle = ::Resource::Handle<ItemType>;

    // The item type of a path from the cache, built when absent; a missing file is retried once under
    // the path's replacement name, else the error is passed on.
    ItemTypeHandle GetItemType(std::wstring_view path, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());
    // The item type of a wire id, or a null handle when the register holds no such id.
    ItemTypeHandle GetItemTypeById(const ItemTypeRegister& itemTypes, std::uint32_t id);

    // Items come and go by the thousand as records are read: each is built in the memory of the
    // thread's recycled blocks, under the same rule as objects and components.
    class Item : public Utility::RecycledAllocation
    {
    public:
        // Deeper nesting (items in sockets of items in sockets ...) is refused as a broken record.
        static constexpr int MaxNesting = 8;

        // An item type whose component types are not all item component types (a client kind that
        // registers others) throws std::logic_error when it is built.
        // Creates every component in type order, then initialises them; when an Initialise throws,
        // the components made so far are destroyed and the exception is passed on.
        explicit Item(ItemTypeHandle type);
        ~Item();
        Item(const Item&) = delete;
        Item& operator=(const Item&) = delete;

        // Null when the stream ran short or the type id is unknown (the item's state then stays
        // unread). Component errors pass through; Network::DeserialisationFailure when items are
        // nested deeper than MaxNesting.
        static std::unique_ptr<Item> Deserialise(Network::TcpStream& stream);
        void Serialise(Network::TcpStream& stream) const;
        // The record into a writer (items nested in another record).
        void Serialise(RecordWriter& out) const;
        // The flag byte and the serialised components' states, into an existing item.
        static void ReadState(Network::TcpStream& stream, Item& item);

        const ItemType& GetType() const { return *type_; }
        const ItemTypeHandle& GetTypeHandle() const { return type_; }
        const std::wstring& GetTypePath() const { return type_->Path(); }
        std::size_t GetComponentCount() const { return componentCount_; }
        ItemComponent& GetComponent(std::size_t index) const { return *components_[index]; }
        // The component of that name, or null.
        ItemComponent* FindComponent(std::string_view name) const;
        // The component of T's name when it is a T, else null. A component of class T held under
        // T's name is found by its class, without the name search and the cast check.
        template <typename T>
        T* GetComponent() const
        {
            const int index = type_->FindComponentOfClass(&Detail::ComponentClassTag<std::remove_const_t<T>>);
            if (index >= 0)
                return static_cast<T*>(components_[static_cast<std::size_t>(index)]);
            return dynamic_cast<T*>(FindComponent(T::kName));
        }

        // Carried as received; nothing here interprets it.
        std::uint8_t flags = 0;

    private:
        void ReadFlagsAndComponents(Network::TcpStream& stream);
        void WriteRecord(RecordWriter& out) const;
        void DestroyComponents();

        ItemTypeHandle type_;
        // In the block the type gave: componentCount_ pointers, then the components.
        void* block_ = nullptr;
        ItemComponent** components_ = nullptr;
        std::size_t componentCount_ = 0;
    };
}

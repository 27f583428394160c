#pragma once
// "Metadata/GameObjectRegister": every game-object type path the client knows by its key, with the
// type it is built from when it has no files of its own, and the two parsing kinds ("ot", "otc")
// with their component registries.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/character_tables.h"
#include "data/monster_world_tables.h"
#include "data/npc_tables.h"
#include "data/object_tables.h"
#include "utility/event.h"
#include "data/row_reference.h"
#include "object_model/object_type.h"
#include "resource/handle.h"
#include "resource/resource.h"

namespace Game
{
    class GameObjectRegister : public ::Resource::Resource
    {
    public:
        static constexpr const wchar_t* ResourcePath = L"Metadata/GameObjectRegister";

        // Indexes the rows of the six tables, then the paths of the register file (read through the
        // metadata files); a missing table or register file fails the construction.
        GameObjectRegister(std::wstring path, ::Resource::Manager& owner);

        ObjectTypeKinds& GetKinds() { return kinds_; }
        const ObjectTypeIndex& GetIndex() const { return index_; }
        // Adds an owned path with its base type (empty: the type has its own files).
        void Insert(std::wstring path, std::wstring basePath);
        // Empty when no entry has the key.
        GameObjectTypeHandle FindTypeByHash(std::uint32_t key) const;
        // The type of a monster variety at a level ("<variety id>@<level>"), built from the
        // variety's type; the first request of a pair adds its entry and raises typeAddedEvent.
        // Throws std::invalid_argument for a reference that is not a MonsterVarieties row.
        GameObjectTypeHandle GetMonsterLevelType(const Data::RowReference& variety, std::uint32_t level);

        Utility::Event<const Data::RowReference&> typeAddedEvent;

    private:
        template <typename Row>
        void InsertRows(const Data::TableHandle<Row>& table, const std::wstring* base);

        ObjectTypeIndex index_;
        ObjectTypeKinds kinds_;
        Data::TableHandle<Data::MonsterVarieties_Row> monsterVarieties_;
        Data::TableHandle<Data::Chests_Row> chests_;
        Data::TableHandle<Data::NPCs_Row> npcs_;
        Data::TableHandle<Data::Projectiles_Row> projectiles_;
        Data::TableHandle<Data::Characters_Row> characters_;
        Data::TableHandle<Data::Pet_Row> pets_;
        std::vector<std::unique_ptr<std::wstring>> pathTexts_;
        struct LevelType
        {
            Data::RowReference variety;
            std::uint32_t level;
            const std::wstring* path;
        };
        // Sorted by the variety row's address, then the level.
        std::vector<LevelType> levelTypes_;
    };
    using GameObjectRegisterHandle = ::Resource::Handle<GameObjectRegister>;

    GameObjectRegisterHandle GetGameObjectRegister();

    // Start-up scope object: the "ot" kind with its component registry and the shared script commands.
    class RegisterObjectKind
    {
    public:
        RegisterObjectKind();
        ~RegisterObjectKind();
        RegisterObjectKind(const RegisterObjectKind&) = delete;
        RegisterObjectKind& operator=(const RegisterObjectKind&) = delete;

        ComponentRegistry& GetRegistry() { return *registry_; }

    private:
        GameObjectRegisterHandle register_;
        std::unique_ptr<ComponentRegistry> registry_;
        std::vector<std::unique_ptr<class ComponentTypeFactory>> factories_;
    };

    // Start-up scope object, made after RegisterObjectKind: registers the client's factories of the
    // replicated components "Stats" and "Portal" in the "ot" registry, so that these names resolve to
    // them from then on; ends them in the order Portal, Stats. The third replicated component,
    // "Actor", is built on the actions and registered by Game::ActorComponentFactories (kestrune_world).
    class ReplicatedComponentFactories
    {
    public:
        ReplicatedComponentFactories();
        ~ReplicatedComponentFactories();
        ReplicatedComponentFactories(const ReplicatedComponentFactories&) = delete;
        ReplicatedComponentFactories& operator=(const ReplicatedComponentFactories&) = delete;

    private:
        GameObjectRegisterHandle register_;
        // Stats, Portal.
        std::vector<std::unique_ptr<class ComponentTypeFactory>> factories_;
    };
}

/*
 * Indexes the path of each known object type with its base type, then resolves a hash or a monster
 * level to a type through that index. The register's constructor fills the index from the data
 * tables and then from a text file of paths; later calls can add more. RegisterObjectKind
 * publishes a registry of component factories in the register's kinds, and
 * ReplicatedComponentFactories adds further factories to that same registry, so it has to be
 * constructed second. The index works with pointers to strings, which is why the register keeps
 * their texts itself.
 */
#include "game/game_object_register.h"

#include "object_model/component.h"
#include "game/components/animated.h"
#include "game/components/base_events.h"
#include "game/components/life.h"
#include "game/components/positioned.h"
#include "game/components/stats.h"
#include "game/components/world_component_factories.h"
#include "game/script/script_commands.h"
#include "resource/exception.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace Game
{
    namespace
    {
        const std::wstring EmptyBase;

        // Serves component types whose constructor needs nothing but the owning object type.
        template <typename Type>
        class SimpleFactory : public ComponentTypeFactory
        {
        public:
            SimpleFactory(ComponentRegistry& registry, const char* name) : ComponentTypeFactory(registry, name) {}
            ComponentType* CreateType(ObjectType& owner) const override { return new Type(owner); }
        };
    }

    // All rows of the table share the one base string, passed by address, so it must live as long
    // as the index.
    template <typename Row>
    void GameObjectRegister::InsertRows(const Data::TableHandle<Row>& table, const std::wstring* base)
    {
        for (const Row& row : table->Rows())
        {
            // Each text gets its own allocation: the vector may move its pointers as it grows, but
            // the address handed to the index stays put.
            pathTexts_.push_back(std::make_unique<std::wstring>(row.Id()));
            index_.Insert(pathTexts_.back().get(), base);
        }
    }

    GameObjectRegister::GameObjectRegister(std::wstring path, ::Resource::Manager& owner)
        : Resource(std::move(path), owner),
          monsterVarieties_(Data::GetMonsterVarietiesTable()),
          chests_(Data::GetChestsTable()),
          npcs_(Data::GetNPCsTable()),
          projectiles_(Data::GetProjectilesTable()),
          characters_(Data::GetCharactersTable()),
          pets_(Data::GetPetTable())
    {
        kinds_.typeIndex = &index_;
        kinds_.firstKind = L"ot";
        // Static because the index is given their addresses, which must stay good after the
        // constructor returns.
        static const std::wstring chestBase = L"Metadata/Chests/Chest";
        static const std::wstring npcBase = L"Metadata/NPC/NPC";
        static const std::wstring projectileBase = L"Metadata/Projectiles/Projectile";
        static const std::wstring characterBase = L"Metadata/Characters/Character";
        InsertRows(chests_, &chestBase);
        InsertRows(npcs_, &npcBase);
        InsertRows(projectiles_, &projectileBase);
        InsertRows(characters_, &characterBase);
        // A variety is built from its base monster type.
        for (const Data::MonsterVarieties_Row& row : monsterVarieties_->Rows())
        {
            pathTexts_.push_back(std::make_unique<std::wstring>(row.Id()));
            const std::wstring* id = pathTexts_.back().get();
            pathTexts_.push_back(std::make_unique<std::wstring>(row.ObjectType()));
            index_.Insert(id, pathTexts_.back().get());
        }
        InsertRows(pets_, &EmptyBase);
        MetadataFiles& files = GetMetadataFiles();
        std::unique_ptr<std::wistream> stream = files.Exists(Path()) ? files.Open(Path()) : nullptr;
        if (stream == nullptr)
            throw ::Resource::Exception(Path()) << L"Couldn't open file";
        std::wstring token;
        while (*stream >> token)
        {
            // Paths are read 254 characters at a time; a longer token makes several paths.
            for (std::size_t at = 0; at < token.size(); at += 254)
            {
                // A token of 600 characters, for example, becomes three paths of 254, 254 and 92.
                pathTexts_.push_back(std::make_unique<std::wstring>(token.substr(at, 254)));
                index_.Insert(pathTexts_.back().get(), &EmptyBase);
            }
        }
    }

    // Both texts are moved into storage the register owns, so the caller's strings need not last.
    // An empty base path takes the shared EmptyBase instead of a new allocation.
    void GameObjectRegister::Insert(std::wstring path, std::wstring basePath)
    {
        pathTexts_.push_back(std::make_unique<std::wstring>(std::move(path)));
        const std::wstring* pathText = pathTexts_.back().get();
        const std::wstring* baseText = &EmptyBase;
        if (!basePath.empty())
        {
            pathTexts_.push_back(std::make_unique<std::wstring>(std::move(basePath)));
            baseText = pathTexts_.back().get();
        }
        index_.Insert(pathText, baseText);
    }

    // An unknown key gives a null handle, not an exception; the packet handler turns that into its
    // own error.
    GameObjectTypeHandle GameObjectRegister::FindTypeByHash(std::uint32_t key) const
    {
        const ObjectTypeIndex::Entry* entry = index_.Find(key);
        if (entry == nullptr)
            return {};
        return GetObjectType(*entry->path);
    }

    // The first request for a variety and level adds a type whose path is the variety's id, "@"
    // and the level, based on the plain id: id "A" at level 12 gives "A@12" with base "A". Later
    // requests find the stored path and raise no event.
    GameObjectTypeHandle GameObjectRegister::GetMonsterLevelType(const Data::RowReference& variety, std::uint32_t level)
    {
        // Checked before the cast below, which would accept a row of any table.
        if (!variety || variety.Table()->Id() != Data::TableId::MonsterVarieties)
            throw std::invalid_argument("GetMonsterLevelType needs a MonsterVarieties row");
        const auto* row = static_cast<const Data::MonsterVarieties_Row*>(variety.Address());
        // Orders by row address, then by level. std::less gives a total order even for pointers
        // into different arrays, which the built-in < does not promise.
        auto less = [](const LevelType& a, const std::pair<const void*, std::uint32_t>& b) {
            return std::less<const void*>()(a.variety.Address(), b.first) || (a.variety.Address() == b.first && a.level < b.second);
        };
        const std::pair<const void*, std::uint32_t> key{variety.Address(), level};
        auto it = std::lower_bound(levelTypes_.begin(), levelTypes_.end(), key, less);
        if (it == levelTypes_.end() || it->variety.Address() != key.first || it->level != level)
        {
            const std::wstring id(row->Id());
            pathTexts_.push_back(std::make_unique<std::wstring>(id + L"@" + std::to_wstring(level)));
            const std::wstring* path = pathTexts_.back().get();
            pathTexts_.push_back(std::make_unique<std::wstring>(id));
            index_.Insert(path, pathTexts_.back().get());
            // The lower bound is the place that keeps the vector sorted for the next search;
            // insert invalidates the old iterator, so its result replaces it.
            it = levelTypes_.insert(it, LevelType{variety, level, path});
            typeAddedEvent.Raise(variety);
        }
        return GetObjectType(*it->path);
    }

    GameObjectRegisterHandle GetGameObjectRegister()
    {
        return GameObjectRegisterHandle::Load(GameObjectRegister::ResourcePath);
    }

    RegisterObjectKind::RegisterObjectKind() : register_(GetGameObjectRegister()), registry_(std::make_unique<ComponentRegistry>())
    {
        ComponentRegistry& registry = *registry_;
        factories_.push_back(std::make_unique<SimpleFactory<Components::AnimatedType>>(registry, "Animated"));
        factories_.push_back(std::make_unique<SimpleFactory<Components::PositionedType>>(registry, "Positioned"));
        factories_.push_back(std::make_unique<SimpleFactory<Components::BaseEventsType>>(registry, "BaseEvents"));
        factories_.push_back(std::make_unique<SimpleFactory<Components::LifeType>>(registry, "Life"));
        AddWorldComponentFactories(registry, factories_);
        RegisterScriptCommands(SharedScriptCommandsBegin(), SharedScriptCommandsEnd());
        ObjectTypeKinds& kinds = register_->GetKinds();
        // Set again although the register's constructor sets it, since the destructor below clears
        // it and the register may live on.
        kinds.firstKind = L"ot";
        kinds.firstRegistry = registry_.get();
    }

    // The kinds hold only a raw pointer to the registry, so it is withdrawn first. The factories,
    // built on the registry, go before it.
    RegisterObjectKind::~RegisterObjectKind()
    {
        ObjectTypeKinds& kinds = register_->GetKinds();
        kinds.firstKind.clear();
        kinds.firstRegistry = nullptr;
        factories_.clear();
        registry_.reset();
        register_.Release();
    }

    ReplicatedComponentFactories::ReplicatedComponentFactories() : register_(GetGameObjectRegister())
    {
        // Null before a RegisterObjectKind has been constructed and again after it is destroyed.
        ComponentRegistry* registry = register_->GetKinds().firstRegistry;
        if (registry == nullptr)
            throw std::logic_error("The replicated component factories need the object kind \"ot\" registered first");
        factories_.push_back(std::make_unique<SimpleFactory<Components::StatsType>>(*registry, "Stats"));
        AddClientPortalFactory(*registry, factories_);
    }

    ReplicatedComponentFactories::~ReplicatedComponentFactories()
    {
        // Removes the factories in reverse order of creation, an order that clear() does not
        // guarantee.
        while (!factories_.empty())
            factories_.pop_back();
        register_.Release();
    }
}

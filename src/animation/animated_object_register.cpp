/*
 * Keeps sorted tables that map a type stem to an asset path, and installs the component registries
 * of the "ao" and "aoc" kinds in one shared register. While a ScopedEntry lives, a
 * TableComponentTypeFactory can find its stem and hand the value to the component type. The two
 * kind scopes lend the register a raw registry pointer and take it back before the registry dies.
 * The client installer has to be set before RegisterComponentTypes runs, or that registry stays
 * empty.
 */
#include "animation/animated_object_register.h"

#include <algorithm>

#include "animation/components/animation_controller.h"
#include "animation/components/attached_animated_object.h"
#include "animation/components/hull.h"
#include "utility/string_conversion.h"

namespace Animation
{
    Game::ObjectTypeKinds AnimatedObjectRegister::GetKinds()
    {
        // The result points at this register's index, so the register has to outlive its use.
        return {&index, serverKind.extension, serverKind.registry, clientKind.extension, clientKind.registry};
    }

    const Data::TableHandle<Data::MiscAnimated_Row>& AnimatedObjectRegister::GetMiscAnimatedTable()
    {
        if (!miscAnimated_)
            miscAnimated_ = Data::GetMiscAnimatedTable();
        return miscAnimated_;
    }

    AnimatedObjectRegisterHandle GetAnimatedObjectRegister()
    {
        return AnimatedObjectRegisterHandle::Load(AnimatedObjectRegister::ResourcePath);
    }

    // ---- AnimatedObjectTable ----

    namespace
    {
        // Finds the first entry whose key is not less than the given one, comparing the texts
        // behind the pointers: with keys "a" and "c", "b" gives the place of "c". Callers must
        // still test for equality.
        auto LowerBound(std::vector<AnimatedObjectTable::Entry>& entries, std::wstring_view key)
        {
            return std::lower_bound(entries.begin(), entries.end(), key,
                                    [](const AnimatedObjectTable::Entry& e, std::wstring_view k) { return std::wstring_view(*e.key) < k; });
        }
    }

    AnimatedObjectTable::ScopedEntry::ScopedEntry(Handle table, std::wstring key, std::wstring value)
        : table_(std::move(table)), key_(std::move(key)), value_(std::move(value))
    {
        auto& entries = table_->entries_;
        // The entry points at the members, since the parameters are moved from by now. A duplicate
        // key goes in front of the older one and hides it, so scopes sharing a key must end in
        // reverse order.
        entries.insert(LowerBound(entries, key_), Entry{&key_, &value_});
    }

    AnimatedObjectTable::ScopedEntry::~ScopedEntry()
    {
        auto& entries = table_->entries_;
        auto it = LowerBound(entries, key_);
        // Without an equal key the search stops at a neighbour or the end, which must not be
        // erased.
        if (it != entries.end() && *it->key == key_)
            entries.erase(it);
    }

    AnimatedObjectTable::Found AnimatedObjectTable::Find(std::wstring_view stem)
    {
        auto it = LowerBound(entries_, stem);
        if (it == entries_.end() || *it->key != stem)
            return {};
        // The value belongs to the ScopedEntry that added it, so it must be used before that scope
        // ends.
        return {Handle(this), it->value};
    }

    AnimatedObjectTable::Handle GetAnimatedObjectTable(std::wstring_view name)
    {
        return AnimatedObjectTable::Handle::Load(name);
    }

    TableComponentTypeFactory::TableComponentTypeFactory(Game::ComponentRegistry& registry, const char* name, const wchar_t* table)
        : ComponentTypeFactory(registry, name), table_(GetAnimatedObjectTable(table))
    {
    }

    void TableComponentTypeFactory::ApplyDataRow(Game::ComponentType& type, const std::wstring& typePath) const
    {
        // A stem without an entry leaves the component type as it is.
        if (AnimatedObjectTable::Found found = table_->Find(typePath))
            Apply(type, *found.value);
    }

    // ---- the "ao" kind ----

    namespace
    {
        class AnimationControllerFactory : public TableComponentTypeFactory
        {
        public:
            explicit AnimationControllerFactory(Game::ComponentRegistry& registry)
                : TableComponentTypeFactory(registry, Components::AnimationControllerType::Name, L"amd_table")
            {
            }
            Game::ComponentType* CreateType(Game::ObjectType& owner) const override { return new Components::AnimationControllerType(owner); }

        protected:
            void Apply(Game::ComponentType& type, const std::wstring& value) const override
            {
                // The cast relies on the type coming from this factory's CreateType.
                static_cast<Components::AnimationControllerType&>(type).SetMetadata(value);
            }
        };

        template <typename Type>
        class PlainFactory : public Game::ComponentTypeFactory
        {
        public:
            explicit PlainFactory(Game::ComponentRegistry& registry) : ComponentTypeFactory(registry, Type::Name) {}
            Game::ComponentType* CreateType(Game::ObjectType& owner) const override { return new Type(owner); }
        };
    }

    RegisterAnimatedObjectKind::RegisterAnimatedObjectKind()
        : register_(GetAnimatedObjectRegister()), registry_(std::make_unique<Game::ComponentRegistry>())
    {
        factories_.push_back(std::make_unique<AnimationControllerFactory>(*registry_));
        factories_.push_back(std::make_unique<PlainFactory<Components::AttachedAnimatedObjectType>>(*registry_));
        factories_.push_back(std::make_unique<PlainFactory<Components::HullType>>(*registry_));
        // Published last: if making a factory throws, the register never sees this registry.
        register_->serverKind = {L"ao", registry_.get()};
    }

    RegisterAnimatedObjectKind::~RegisterAnimatedObjectKind()
    {
        // The register lets go first, so it never holds a dangling pointer. The factories then go
        // last to first while the registry they were built on still exists.
        register_->serverKind = {};
        while (!factories_.empty())
            factories_.pop_back();
        registry_.reset();
    }

    // ---- the "aoc" kind ----

    ClientComponentRegistry::~ClientComponentRegistry()
    {
        while (!factories_.empty())
            factories_.pop_back();
    }

    namespace
    {
        ClientComponentInstaller& InstalledClientComponents()
        {
            static ClientComponentInstaller installer = nullptr;
            return installer;
        }
    }

    void SetClientComponentInstaller(ClientComponentInstaller installer)
    {
        // There is one slot: a later installer replaces the earlier one, and registries already
        // built keep their contents.
        InstalledClientComponents() = installer;
    }

    std::unique_ptr<ClientComponentRegistry> RegisterComponentTypes()
    {
        auto registry = std::make_unique<ClientComponentRegistry>();
        if (ClientComponentInstaller installer = InstalledClientComponents())
            installer(*registry);
        return registry;
    }

    RegisterClientAnimatedObjectKind::RegisterClientAnimatedObjectKind() : register_(GetAnimatedObjectRegister()), registry_(RegisterComponentTypes())
    {
        // Reached only once the installer has returned; if it throws, clientKind keeps its old
        // value.
        register_->clientKind = {L"aoc", registry_.get()};
    }

    RegisterClientAnimatedObjectKind::~RegisterClientAnimatedObjectKind()
    {
        register_->clientKind = {};
        registry_.reset();
    }
}

#pragma once
// The "Monster" component: its type binds an object type to a monster variety, passes the
// variety's values to the types of the object's other components, and from the level written
// after the last '@' of the type's name fills the base stats and the skills of the type.

#include <cstdint>
#include <string>

#include "data/row_reference.h"
#include "object_model/component.h"
#include "game/components/actor_services.h"

namespace Game::Components
{
    class MonsterType : public ComponentType
    {
    public:
        using ComponentType::ComponentType;
        Component* CreateComponent(Object& owner) const override;
        void AddRequiredComponents(std::vector<std::string>& names) const override;
        // The level step: throws Resource::Exception "Attempting to create a monster type without a
        // level" or "Unable to spawn monster at level <n>", std::invalid_argument "invalid stoi
        // argument" or std::out_of_range "stoi argument out of range".
        void OnLoaded(const std::wstring& typePath) override;
        // Copies the variety's values into the other component types of the owner type.
        void ApplyVariety(Data::RowReference variety);

        Data::RowReference variety;
        std::uint32_t level = 0;
    };

    class Monster : public NetworkedComponent, public MonsterServices
    {
    public:
        Monster(Object& owner, const MonsterType& type) : NetworkedComponent(owner), type_(&type) {}
        const void* GetVarietyRow() const override { return type_->variety.Address(); }
        const MonsterType& GetType() const { return *type_; }

    private:
        const MonsterType* type_;
    };

    class MonsterFactory : public ComponentTypeFactory
    {
    public:
        MonsterFactory(ComponentRegistry& registry, const char* name) : ComponentTypeFactory(registry, name) {}
        ComponentType* CreateType(ObjectType& owner) const override { return new MonsterType(owner); }
        // The variety whose id is the type path, when there is one.
        void ApplyDataRow(ComponentType& type, const std::wstring& typePath) const override;
    };

    // The level after the last '@' of a monster type's name, converted as std::stoi would.
    std::int32_t ParseMonsterLevel(const std::wstring& typePath);
    // The nearest level row of an effect: indices from 1 while each is strictly nearer; null when
    // the first index has no row.
    Data::RowReference FindNearestLevelRow(const Data::RowReference& effect, std::uint32_t level);
    // Weapon kind (stats 3 and 4) of an item class.
    std::int32_t WeaponKindOfItemClass(std::int32_t itemClass);
    // trunc(100 x (1 + improvement x 0.01) ^ level), by repeated squaring in double precision.
    std::uint32_t LevelImprovementFactor(std::uint32_t improvement, std::uint32_t level);
}

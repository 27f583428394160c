/*
 * Builds the factories that make and complete the type side of item components, and ties them to
 * the "ot" kind of the item type register. Each factory takes its table handles as it is
 * constructed, so the tables are fetched with the registry and not when an item type is first
 * filled. The scope object owns the registry and hands the register a reference to it, so the kind
 * has to be removed before the registry goes.
 */
#include "items/component_registry.h"

#include "data/skill_gem_tables.h"
#include "items/base.h"
#include "items/component_factory.h"
#include "items/item_components.h"
#include "items/mods.h"
#include "items/skill_gem.h"
#include "items/sockets.h"

namespace Items
{
    ComponentRegistry::ComponentRegistry()
    {
        using namespace Data;
        auto add = [this](auto factory) { factories_.push_back(std::move(factory)); };
        // The row types after a component type become the table arguments of its Fill, in the same
        // order, so list and signature must match. With none, as for ModsType, ApplyDataRow does
        // nothing.
        add(std::make_unique<ItemComponentFactory<ArmourType, ComponentArmour_Row>>(*this));
        add(std::make_unique<ItemComponentFactory<AttributeRequirementsType, ComponentAttributeRequirements_Row>>(*this));
        add(std::make_unique<ItemComponentFactory<BaseType, BaseItemTypes_Row>>(*this));
        add(std::make_unique<ItemComponentFactory<ChargesType, ComponentCharges_Row>>(*this));
        add(std::make_unique<ItemComponentFactory<ModsType>>(*this));
        add(std::make_unique<ItemComponentFactory<QualityType>>(*this));
        add(std::make_unique<ItemComponentFactory<SkillGemType, BaseItemTypes_Row, SkillGems_Row>>(*this));
        add(std::make_unique<ItemComponentFactory<SocketsType>>(*this));
        add(std::make_unique<ItemComponentFactory<StackType, BaseItemTypes_Row, CurrencyItems_Row>>(*this));
        add(std::make_unique<ItemComponentFactory<UsableType, BaseItemTypes_Row, CurrencyItems_Row>>(*this));
        add(std::make_unique<ItemComponentFactory<WeaponType, BaseItemTypes_Row, WeaponTypes_Row>>(*this));
        add(std::make_unique<ItemComponentFactory<LocalStatsType>>(*this));
        add(std::make_unique<ItemComponentFactory<FlaskType, BaseItemTypes_Row, Flasks_Row>>(*this));
        add(std::make_unique<ItemComponentFactory<ShieldType, BaseItemTypes_Row, ShieldTypes_Row>>(*this));
        add(std::make_unique<ItemComponentFactory<QuestType>>(*this));
        add(std::make_unique<ItemComponentFactory<MapType, BaseItemTypes_Row, Maps_Row>>(*this));
    }

    ComponentRegistry::~ComponentRegistry()
    {
        // A vector's own destructor promises no order for its elements; popping from the back
        // fixes it.
        while (!factories_.empty())
            factories_.pop_back();
    }

    RegisterItemKind::RegisterItemKind() : register_(Data::GetItemTypeRegister()), registry_(std::make_unique<ComponentRegistry>())
    {
        register_->RegisterKind(L"ot", *registry_);
    }

    RegisterItemKind::~RegisterItemKind()
    {
        // The register was given a reference, so it must let go while the registry still exists.
        register_->RemoveKind(L"ot");
        registry_.reset();
    }
}

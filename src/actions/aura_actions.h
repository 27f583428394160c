#pragma once
// Auras: a cast switches a lasting buff on the caster; a second cast while the caster holds that
// buff from the same skill ends at once and costs nothing (the server takes the buff away).

#include <string_view>

#include "actions/skill_action.h"
#include "game/components/life.h"

namespace Actions
{
    class AuraAction : public SpellAction
    {
    public:
        AuraAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey, std::wstring_view buffId)
            : SpellAction(owner, skill, actionKey), buffId_(buffId)
        {
        }

        void SkillStart() override;
        std::int32_t GetManaCost() override;
        int GetAnimationType() override { return 17; }
        // Kept for the aura classes' shape; nothing asks it.
        virtual int GetAuraConstant() { return 28; }
        std::wstring_view GetAuraBuffId() const { return buffId_; }
        // Told before a cast that finds the caster holding the aura's buff.
        virtual void OnAuraToggledOff() {}

        // The first of the caster's buffs of the aura's definition whose source is the caster.
        const Game::BuffEntry* FindOwnAuraBuff() const;

    private:
        std::wstring_view buffId_;
    };

    // The buff of the aura registered under that name; empty for a name that is no aura.
    constexpr std::wstring_view AuraBuffIdOf(std::string_view name)
    {
        constexpr std::pair<std::string_view, std::wstring_view> kAuras[] = {
            {"CastAuraDamage", L"monster_aura_medium_physical_damage"},
            {"CastAuraSpeed", L"player_aura_speed"},
            {"CastAuraElementalResistances", L"player_aura_resists"},
            {"CastAuraLifeRegen", L"player_aura_life_regen"},
            {"CastAuraEnergyShield", L"player_aura_energy_shield"},
            {"CastAuraAccuracyAndCrit", L"monster_aura_accuracy_and_crits"},
            {"CastAuraEvasion", L"player_aura_evasion"},
            {"CastAuraArmour", L"player_aura_armour"},
            {"CastAuraFireDamage", L"player_aura_fire_damage"},
            {"CastAuraColdDamage", L"player_aura_cold_damage"},
            {"CastAuraLightningDamage", L"player_aura_lightning_damage"},
            {"CastAuraManaRegen", L"player_aura_mana_regen"},
            {"TotemAuraLifeRegen", L"totem_aura_life_regen"},
        };
        for (const auto& [auraName, buff] : kAuras)
            if (auraName == name)
                return buff;
        return {};
    }
}

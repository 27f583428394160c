#pragma once
// Monster and minion skills whose client shows one effect or sound: the boss's explosion, the
// portal escape, the skeletons' revival and raising, the converting trap, and the zombie boss's sword.

#include "actions/area_skill_actions.h"
#include "actions/boss_skill_actions.h"
#include "actions/small_skill_actions.h"
#include "actions/trap_actions.h"

namespace Skills
{
    // At "contact" the zombie boss draws its sword: the sword model goes into its weapon bone and the
    // sword part of its body mesh is hidden.
    class ZombieBossExtract final : public Actions::ZombieBossExtractAction
    {
    public:
        static constexpr const wchar_t* kSwordModel = L"Art/Models/ITEMS/Weapons/OneHandWeapons/OneHandSwords/OneHandSwordZombie.fmt";
        static constexpr const wchar_t* kSwordSegment = L"ZombieBoss_mesh|Sword|SwordShape";

        using ZombieBossExtractAction::ZombieBossExtractAction;
        void OnExtractContact() override;
    };

    // Row 26 "animate" where the explosion goes off, at scale size x 0.1.
    class QuorlBossExplosion final : public Actions::BossExplosionAction
    {
    public:
        using BossExplosionAction::BossExplosionAction;
        void OnExplosion(Utility::Point point, std::int32_t size) override;
        std::int32_t GetSpellMinimumRange() override { return 10; }
        std::int32_t GetBaseRange() override { return 20; }
        int GetAnimationType() override { return 1; }
    };

    // Rows 97 at "portal_open" and 98 at "portal_blast" on the monster's cell, turned as it is.
    class PortalEscape final : public Actions::PortalEscapeAction
    {
    public:
        using PortalEscapeAction::PortalEscapeAction;
        void HandleAnimationEvent(const Animation::AnimationEvent& event) override;
    };

    // Row 94 on the caster's cell, turned as the caster is.
    class ReviveSkeleton final : public Actions::ReviveSkeletonAction
    {
    public:
        using ReviveSkeletonAction::ReviveSkeletonAction;
        void OnContact(const Animation::AnimationEvent& event) override;
    };

    // The raise sound on the caster; no object.
    class RaiseSkeleton final : public Actions::RaiseSkeletonAction
    {
    public:
        using RaiseSkeletonAction::RaiseSkeletonAction;
        void OnContact(const Animation::AnimationEvent& event) override;
    };

    // Row 92 on the caster's cell, before the trap's own work.
    class TrapConvert final : public Actions::TrapConvertAction
    {
    public:
        using TrapConvertAction::TrapConvertAction;
        void OnContact(const Animation::AnimationEvent& event) override;
        std::int32_t GetAreaRadius() override;
    };
}

#pragma once
// The 56 animation types, known by their index: an actor's animations are listed per stance and
// type, and actions ask for a type. Each type carries two flags: looping, and never held at speed 1
// when an animation plays slowly.

#include <array>
#include <cstdint>
#include <string_view>

namespace Game
{
    struct AnimationTypeInfo
    {
        std::wstring_view name;
        bool looping;
        bool neverHold;
    };

    inline constexpr int AnimationTypeCount = 56;

    inline constexpr std::array<AnimationTypeInfo, AnimationTypeCount> AnimationTypes{{
        {L"Idle", true, false}, {L"Melee", false, false}, {L"OffMelee", false, false}, {L"Run", true, false},
        {L"TakeHit", false, false}, {L"Death", true, false}, {L"Stomp", false, false}, {L"Impale", false, false},
        {L"Cleave", false, false}, {L"Charge", true, true}, {L"ChargeEnd", false, false}, {L"GroundSlam", false, true},
        {L"LeapSlam", false, true}, {L"DoubleStrike", false, false}, {L"Sweep", false, false}, {L"SpellProjectile", false, false},
        {L"SpellAreaOfEffect", false, false}, {L"SpellBuff", false, false}, {L"SpellProjectileFire", false, false},
        {L"SpellProjectileCold", false, false}, {L"SpellProjectileLightning", false, false}, {L"SpellAreaOfEffectFire", false, false},
        {L"SpellAreaOfEffectCold", false, false}, {L"SpellAreaOfEffectLightning", false, false}, {L"SpellBuffFire", false, false},
        {L"SpellBuffCold", false, false}, {L"SpellBuffLightning", false, false}, {L"Throw", false, false}, {L"Flurry", false, true},
        {L"LayTrap", false, false}, {L"Emerge", false, false}, {L"DualStrike", false, false}, {L"Snipe", false, false},
        {L"Block", false, false}, {L"GlacialHammer", false, false}, {L"OffGlacialHammer", false, false}, {L"Emerge2", false, false},
        {L"Emerge3", false, false}, {L"HeavyStrike", false, false}, {L"OffHeavyStrike", false, false}, {L"RainOfArrows", false, false},
        {L"Backstab", false, false}, {L"OffBackstab", false, false}, {L"Frenzy", false, false}, {L"OffFrenzy", false, false},
        {L"PowerShot", false, false}, {L"OffPowerShot", false, false}, {L"Taunt", false, false}, {L"ChangeToStance1", false, false},
        {L"ChangeToStance2", false, false}, {L"ChangeToStance3", false, false}, {L"Revive", false, false},
        {L"ShadowProjectiles", false, false}, {L"HookOut", false, true}, {L"HookIn", false, true}, {L"Dance", true, false},
    }};

    // The index of an exact (case-sensitive) name; -1 when it is none of the 56.
    constexpr int FindAnimationType(std::wstring_view name)
    {
        for (int i = 0; i < AnimationTypeCount; ++i)
            if (AnimationTypes[static_cast<std::size_t>(i)].name == name)
                return i;
        return -1;
    }
}

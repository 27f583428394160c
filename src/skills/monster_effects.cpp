/*
 * Adds one effect, sound or model change to each of several monster and minion actions, at the
 * moment the action reports its contact, explosion or animation event. The effects go through
 * ShowVisual and SpawnEffectObject, and those that must face as the owner does share
 * SpawnTurnedAtOwner. The classes here keep no state of their own; position and rotation are read
 * from the owner when the effect is spawned.
 */
#include "skills/monster_effects.h"

#include <stdexcept>

#include "game/client/render.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "skills/skill_effects.h"

namespace Skills
{
    namespace
    {
        // Hashed at compile time, so the handler compares 16-bit ids instead of strings.
        constexpr std::uint16_t kPortalOpenEvent = Animation::HashEventName("portal_open");
        constexpr std::uint16_t kPortalBlastEvent = Animation::HashEventName("portal_blast");
        constexpr const wchar_t* kRaiseSkeletonSound = L"Audio/Sound Effects/Skills/RaiseSkeleton/Raise_Skelleton_0(#).oggSG";

        void SpawnTurnedAtOwner(Actions::Action& action, int row)
        {
            ShowVisual(action, [&] {
                const Game::Components::Positioned& at = action.GetOwnerObject().GetPositioned();
                EffectSettings settings;
                settings.rotation = at.GetRotation();
                SpawnEffectObject(action.GetOwnerObject(), row, at.GetCell(), settings);
            });
        }
    }

    void ZombieBossExtract::OnExtractContact()
    {
        auto* render = RenderOf(GetOwnerObject());
        if (render == nullptr)
        {
            // Reported as a skipped visual rather than thrown, since this runs outside ShowVisual.
            ReportSkippedVisual(*this, std::runtime_error("the boss has no Render component"));
            return;
        }
        // Two visuals: a sword model that cannot be had still hides the body's sword, and the other way round.
        ShowVisual(*this, [&] { render->AttachObjectAtBone(kSwordModel, "R_Weapon"); });
        ShowVisual(*this, [&] {
            // HideSegment answers false when it fails; throwing turns that into a failure of this
            // visual alone.
            if (!render->HideSegment(kSwordSegment))
                throw std::runtime_error("the body mesh has no segment ZombieBoss_mesh|Sword|SwordShape");
        });
    }

    void QuorlBossExplosion::OnExplosion(Utility::Point point, std::int32_t size)
    {
        ShowVisual(*this, [&] {
            EffectSettings settings;
            settings.animation = "animate";
            // A size of 15 gives a scale of 1.5.
            settings.scale = static_cast<float>(size) * 0.1f;
            SpawnEffectObject(GetOwnerObject(), 26, point, settings);
        });
    }

    // Events other than these two are ignored, and the base handler is not called.
    void PortalEscape::HandleAnimationEvent(const Animation::AnimationEvent& event)
    {
        const std::uint16_t id = Animation::EventId(event);
        if (id == kPortalOpenEvent)
            SpawnTurnedAtOwner(*this, 97);
        else if (id == kPortalBlastEvent)
            SpawnTurnedAtOwner(*this, 98);
    }

    void ReviveSkeleton::OnContact(const Animation::AnimationEvent& event)
    {
        ReviveSkeletonAction::OnContact(event);
        // Spawned after the base's contact work, so it uses the owner's cell and rotation as they
        // are then.
        SpawnTurnedAtOwner(*this, 94);
    }

    void RaiseSkeleton::OnContact(const Animation::AnimationEvent& event)
    {
        RaiseSkeletonAction::OnContact(event);
        ShowVisual(*this, [this] { PlaySound(AnimatedObjectOf(GetOwnerObject()), kRaiseSkeletonSound); });
    }

    void TrapConvert::OnContact(const Animation::AnimationEvent& event)
    {
        // The effect comes first here, unlike in the skeleton skills, so it takes the owner's cell
        // before the conversion runs.
        ShowVisual(*this, [this] { SpawnEffectObject(GetOwnerObject(), 92, GetOwnerObject().GetPositioned().GetCell()); });
        TrapConvertAction::OnContact(event);
    }

    // Worked out from the stat source on each call, not stored, so a change of stats shows in the
    // next call.
    std::int32_t TrapConvert::GetAreaRadius() { return AreaRadius15(GetStatSource()); }
}

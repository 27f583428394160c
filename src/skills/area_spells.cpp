/*
 * Adds the effect objects that three area spells show when their contact event arrives, each drawn
 * inside ShowVisual. Discharge works in two steps: Start records which charges the owner holds,
 * and OnContact later draws from those flags, so Start has to run first. Stat 356 picks the
 * variant of the cold snap and the size of the discharge bursts, while stat 216 sets the reach of
 * the discharge and the war cry.
 */
#include "skills/area_spells.h"

#include "game/components/life.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "skills/skill_effects.h"

namespace Skills
{
    void ColdSnap::OnContact(const Animation::AnimationEvent& event)
    {
        NovaAction::OnContact(event);
        ShowVisual(*this, [this] {
            if (Actions::StatOf(GetStatSource(), 356) == 1)
            {
                EffectSettings inner;
                inner.scale = 1.35f;
                SpawnEffectObject(GetOwnerObject(), 136, targetPosition, inner);
                EffectSettings outer;
                outer.scale = 1.3f;
                SpawnEffectObject(GetOwnerObject(), 135, targetPosition, outer);
                return;
            }
            const Game::GameObjectTypeHandle type = GetOwnerObject().GetWorld().GetMiscObjectType(1);
            if (type.Get() == nullptr)
                return;
            if (Game::GameObject* burst = GetOwnerObject().GetWorld().ConstructGameObject(type))
                PlaceEffectObject(*burst, targetPosition);
        });
    }

    void Discharge::Start()
    {
        SkillAction::Start();
        // Cleared before the early return, so an owner without life shows no bursts from an
        // earlier start.
        endurance = frenzy = power = false;
        const auto* life = GetOwnerObject().GetLife();
        if (life == nullptr)
            return;
        const auto holds = [life](std::wstring_view id) {
            const Data::RowReference definition = Actions::FindBuffDefinition(id);
            for (const auto& entry : life->GetBuffs())
                if (entry != nullptr && Actions::IsBuffOf(*entry, definition))
                    return true;
            return false;
        };
        // The flags are a snapshot: OnContact shows these bursts whatever has become of the buffs
        // by then.
        endurance = holds(L"endurance_counter");
        frenzy = holds(L"frenzy_counter");
        power = holds(L"charge_counter");
    }

    float Discharge::GetBurstScale() const { return Actions::StatOf(GetStatSource(), 356) == 1 ? 0.5f : 1.0f; }

    float Discharge::GetBurstFactor() const
    {
        // With stat 216 = 50 the radius is 150 x 30 / 100 = 45 and the factor about 2.49. At burst
        // scale 0.5 the division doubles it to 4.98, so factor times scale stays the same.
        const std::int64_t radius = (static_cast<std::int64_t>(Actions::StatOf(GetStatSource(), 216)) + 100) * 30 / 100;
        return static_cast<float>(radius) * 1.66f * 0.033333335f / GetBurstScale();
    }

    void Discharge::OnContact(const Animation::AnimationEvent& event)
    {
        DischargeAction::OnContact(event);
        // Same order as rows 60 to 62, since the index is added to 60.
        const bool flags[] = {endurance, frenzy, power};
        for (int i = 0; i < 3; ++i)
            if (flags[i])
                ShowVisual(*this, [this, i] {
                    EffectSettings settings;
                    settings.renderX = settings.renderY = GetBurstFactor();
                    settings.scale = GetBurstScale();
                    SpawnEffectObject(GetOwnerObject(), 60 + i, targetPosition, settings);
                });
    }

    void Warcry::OnContact(const Animation::AnimationEvent& /*event*/)
    {
        ShowVisual(*this, [this] {
            EffectSettings settings;
            settings.animation = "warcry";
            SpawnEffectObject(GetOwnerObject(), 9, GetOwnerObject().GetPositioned().GetCell(), settings);
        });
    }

    std::int32_t Warcry::GetAreaRadius()
    {
        // Stat 50 gives (3000 + 6000) / 100 = 90; the product is taken in 64 bits so a large stat
        // cannot overflow before the division.
        return static_cast<std::int32_t>((static_cast<std::int64_t>(Actions::StatOf(GetStatSource(), 216)) * 60 + 6000) / 100);
    }
}

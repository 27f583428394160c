/*
 * Hides and shows a caster by setting its Render scale around the base action's travel steps, and
 * spawns the effects that go with those steps. The warp reads the travel time left after the base
 * update: near the end it shrinks the caster, and the arrival starts a clock that grows it back.
 * The boss is switched off in one go on contact and restored by Reappear, which its destructor
 * also runs if the boss is still away.
 */
#include "skills/travel_effects.h"

#include <algorithm>
#include <cmath>

#include "animation/animated_object.h"
#include "game/client/render.h"
#include "game/components/positioned.h"
#include "game/components/targetable.h"
#include "game/game_object.h"
#include "skills/skill_effects.h"

namespace Skills
{
    namespace
    {
        void SetTargetable(Game::GameObject& object, bool targetable)
        {
            if (auto* component = object.GetComponent<Game::Components::Targetable>("Targetable"))
                component->targetable = targetable ? 1 : 0;
        }
    }

    void SetRenderScale(Game::GameObject& object, float scale)
    {
        if (auto* render = RenderOf(object))
        {
            render->xScale = scale;
            render->yScale = scale;
        }
    }

    // Lightning warp

    LightningWarp::LightningWarp(const LightningWarp& other) : LightningWarpAction(other), fadeClock(other.fadeClock), casterScale(other.casterScale) {}

    // The scale is restored only while the owner's object exists and is not being torn down. An
    // action that ends in mid-warp would otherwise leave the caster shrunk.
    LightningWarp::~LightningWarp()
    {
        if (owner != nullptr && owner->object != nullptr && !owner->object->IsBeingDestroyed())
            ScaleCaster(1.0f);
        if (rune_ != nullptr)
        {
            Game::GameObject* rune = rune_;
            // Cleared and unsubscribed before the rune is destroyed, so its end does not call back
            // into an action that is itself going.
            rune_ = nullptr;
            rune->destroyedEvent.Unsubscribe(this, &LightningWarp::OnRuneDestroyed);
            DestroyEffectObject(*rune);
        }
    }

    // With 0.34 s left the scale is 0.16 x 6.25 = 1, with 0.26 s it is 0.5, and from 0.18 s down
    // it is 0.
    float LightningWarp::DepartureScale(float remaining) { return std::clamp((remaining - 0.18f) * 6.25f, 0.0f, 1.0f); }

    // A travel of 0.6 s plays at speed 2; a time of 0 counts as 0.0001 and gives 12000.
    float LightningWarp::RuneSpeed(float seconds) { return 1.2f / std::max(seconds, 0.0001f); }

    void LightningWarp::ScaleCaster(float scale)
    {
        casterScale = scale;
        SetRenderScale(GetOwnerObject(), scale);
    }

    // Forgets a rune that goes before the action does, so the destructor does not touch a dead
    // object.
    void LightningWarp::OnRuneDestroyed(Game::GameObject& object)
    {
        if (&object == rune_)
        {
            object.destroyedEvent.Unsubscribe(this, &LightningWarp::OnRuneDestroyed);
            rune_ = nullptr;
        }
    }

    void LightningWarp::StartTravel(float seconds)
    {
        LightningWarpAction::StartTravel(seconds);
        // A second start keeps the rune already shown, at the speed of the first.
        if (rune_ != nullptr)
            return;
        ShowVisual(*this, [&] {
            EffectSettings settings;
            settings.animation = "lighting_warprune";
            settings.speed = RuneSpeed(seconds);
            Game::GameObject* rune = SpawnEffectObject(GetOwnerObject(), 64, targetPosition, settings);
            if (rune == nullptr)
                return;
            rune->destroyedEvent.Subscribe(this, &LightningWarp::OnRuneDestroyed);
            rune_ = rune;
        });
    }

    void LightningWarp::OnPreArrival(Utility::Point cell)
    {
        ShowVisual(*this, [&] {
            EffectSettings settings;
            settings.animation = "explodeup";
            SpawnEffectObject(GetOwnerObject(), 65, cell, settings);
        });
        ReleaseUseResults();
    }

    void LightningWarp::OnArrival(Utility::Point cell)
    {
        ShowVisual(*this, [&] {
            EffectSettings settings;
            settings.animation = "explodedown";
            SpawnEffectObject(GetOwnerObject(), 66, targetPosition, settings);
        });
        LightningWarpAction::OnArrival(cell);
        // Any value but 0 marks the growing as running; Update counts on from here.
        fadeClock = 0.001f;
    }

    void LightningWarp::Update(float seconds)
    {
        // Read before the base update, which can end the travel; read later, the arriving frame
        // would look like the ones after it.
        const bool travelling = travelTime != 0.0f;
        LightningWarpAction::Update(seconds);
        // Most of a warp's frames are its travel, which shows nothing until its last 0.34 s (a warp
        // still this far out was travelling before the step, so it is not fading in either).
        if (travelTime >= 0.34f || removeRequested || finished)
            return;
        // The caster stays at nothing through the last 0.18 s, however the frames fall; and the
        // frame that arrives does not count towards growing back.
        if (travelTime > 0.0f && travelTime < 0.34f)
            ScaleCaster(DepartureScale(travelTime));
        else if (fadeClock != 0.0f && !travelling)
        {
            // The departure in reverse: up to 0.18 s the scale is left alone, 0.26 s gives half
            // size, and past 0.34 s the clock goes back to 0, which ends the growing.
            fadeClock += seconds;
            if (fadeClock > 0.34f)
            {
                fadeClock = 0.0f;
                ScaleCaster(1.0f);
            }
            else if (fadeClock > 0.18f)
                ScaleCaster(std::clamp((fadeClock - 0.18f) * 6.25f, 0.0f, 1.0f));
        }
    }

    // Boss travel

    QuorlBossTravel::~QuorlBossTravel()
    {
        if (vanishTime > 0.0f && owner != nullptr && owner->object != nullptr && !owner->object->IsBeingDestroyed())
        {
            // The boss must never stay hidden; a failure to land it is logged, not thrown out of
            // a destructor.
            try
            {
                Reappear();
            }
            catch (const std::exception& e)
            {
                ReportSkippedVisual(*this, e);
            }
        }
    }

    void QuorlBossTravel::OnContact(const Animation::AnimationEvent& event)
    {
        BossTravelAction::OnContact(event);
        Game::GameObject& self = GetOwnerObject();
        SetTargetable(self, false);
        SetRenderScale(self, 0.0f);
    }

    void QuorlBossTravel::Reappear()
    {
        Game::GameObject& self = GetOwnerObject();
        if (self.IsBeingDestroyed())
            return;
        // Both are restored before the base step, so an exception from it does not leave the boss
        // hidden.
        SetTargetable(self, true);
        SetRenderScale(self, 1.0f);
        BossTravelAction::Reappear();
        ShowVisual(*this, [&] { SpawnEffectObject(self, 104, self.GetPositioned().GetCell()); });
    }
}

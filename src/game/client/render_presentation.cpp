// The Render component's presentation extras: a rare monster's spot light, the label of an area
// transition and the level-up effect.
#include "game/client/render.h"

#include <algorithm>
#include <numbers>

#include "animation/animated_object.h"
#include "animation/animated_object_type.h"
#include "animation/components/attached_animated_object.h"
#include "animation/effects/sound_events.h"
#include "audio/client_sounds.h"
#include "audio/sound_system.h"
#include "data/all_tables.h"
#include "data/character_tables.h"
#include "data/monster_world_tables.h"
#include "game/client/client_actor.h"
#include "game/components/animated.h"
#include "game/components/portal.h"
#include "game/game_object.h"
#include "renderer/light_kinds.h"
#include "renderer/scene.h"
#include "utility/log.h"
#include "utility/string_conversion.h"
#include "world/components/magic_properties.h"

namespace Game::Components
{
    namespace
    {
        // Heights grow towards negative z: the light hangs above the object and points down.
        constexpr float LightHeight = 400.0f;
        constexpr float LightRange = 600.0f;
        const Renderer::Vector3 LightDirection{0.0f, 0.0f, 1.0f};
    }

    // Lights only living objects whose rarity is neither Normal nor Magic, and only if the type
    // asks for a light. An object without a life component or without magic properties gets none.
    void Render::CreateLight()
    {
        if (!type_->hasLight || life_ == nullptr || life_->GetCurrentLife() <= 0)
            return;
        const auto* properties = GetGameObject().GetComponent<ObjectMagicProperties>("ObjectMagicProperties");
        if (properties == nullptr)
            return;
        const Items::Rarity rarity = properties->GetMods().GetRarity();
        if (rarity == Items::Rarity::Normal || rarity == Items::Rarity::Magic)
            return;
        // An earlier light must leave its scene before it is replaced: the scene would otherwise
        // keep a freed light, and a lightScene_ still set would stop AddLightToScene from adding
        // the new one.
        DestroyLight();
        const Utility::FloatPoint point = GetPositioned().GetWorldPoint();
        // The object's own height is not used here, so the light starts at z = -400; UpdateLight
        // later places it relative to the height it is given.
        const Renderer::Vector3 position{point.x, point.y, -LightHeight};
        constexpr float pi = std::numbers::pi_v<float>;
        light_ = std::make_unique<Renderer::SpotLight>(position, LightDirection, type_->lightColour, LightRange, pi / 8.0f, pi / 7.0f, false);
        // Made while the object is already in a scene: it joins the scene at once.
        if (InScene())
            AddLightToScene();
    }

    void Render::UpdateLight(Utility::FloatPoint point, float height)
    {
        if (light_ == nullptr)
            return;
        constexpr float pi = std::numbers::pi_v<float>;
        // Negative z is up, so subtracting lifts the light: an object at height -50 gets its light
        // at -450. The two angles become 20 and 30 degrees, in place of the 22.5 and roughly 25.7
        // set at creation.
        light_->UpdateProjection({point.x, point.y, height - LightHeight}, LightDirection, type_->lightColour, LightRange, pi / 9.0f, pi / 6.0f);
    }

    void Render::AddLightToScene()
    {
        // A non-null lightScene_ means the light is already registered, so repeated calls do not
        // add it twice.
        if (light_ == nullptr || scene_ == nullptr || lightScene_ != nullptr)
            return;
        scene_->AddLight(*light_);
        lightScene_ = scene_;
    }

    void Render::RemoveLightFromScene()
    {
        // Removal goes through lightScene_, the scene that actually received the light, and so
        // stays right even if scene_ has changed since.
        if (light_ == nullptr || lightScene_ == nullptr)
            return;
        lightScene_->RemoveLight(*light_);
        lightScene_ = nullptr;
    }

    void Render::DestroyLight()
    {
        // The scene refers to the light without owning it, so it is taken out before the memory is
        // released.
        RemoveLightFromScene();
        light_.reset();
    }

    void Render::OnDeath(Life& /*life*/, std::uint32_t /*killer*/)
    {
        DestroyLight();
    }

    // Builds the label in steps, each a fallback for the next: the raw destination id when no area
    // row matches, then the area's name, then the name with its difficulty in front. Objects
    // without an AreaTransition keep their text.
    void Render::LabelAreaTransition()
    {
        const auto* transition = GetGameObject().GetComponent<AreaTransition>("AreaTransition");
        if (transition == nullptr)
            return;
        const auto areas = Data::GetWorldAreasTable();
        const Data::RowReference target = Data::FindRowById(areas, transition->destination);
        const auto* row = target.Get<Data::WorldAreas_Row>();
        if (row == nullptr)
        {
            displayText = transition->destination;
            return;
        }
        // Set before the current area is looked up, so the plain name remains if that area or its
        // row cannot be found.
        displayText = row->Name();
        const World::AreaDescription* current = GetGameObject().GetWorld().GetArea();
        if (current == nullptr)
            return;
        const auto currentRow = Data::FindRowById(areas, current->id).Get<Data::WorldAreas_Row>();
        if (currentRow == nullptr)
            return;
        // The difficulty is shown only when it differs from the current area's. With a target
        // named "Coast" and a difficulty id "Hard", the label is "Hard Coast" from another
        // difficulty and just "Coast" from the same one.
        const Data::RowReference difficulty = row->GetDifficulty();
        // A difficulty row's only text is its name.
        if (const auto* difficultyRow = difficulty.Get<Data::Difficulties_Row>(); difficultyRow != nullptr && !(difficulty == currentRow->GetDifficulty()))
            displayText = std::wstring(difficultyRow->Id()) + L" " + std::wstring(row->Name());
    }

    // Does nothing until both the actor and the animated object exist, so it has to run again once
    // they do or when the armour changes.
    void Render::SetArmourContext()
    {
        Animation::AnimatedObject* object = animated_ != nullptr ? animated_->GetAnimatedObject() : nullptr;
        if (actor_ == nullptr || object == nullptr)
            return;
        // The sound context counts surfaces from zero while the actor counts from one: surface 3
        // is stored as 2.
        if (auto* sounds = object->GetComponent<Animation::Components::SoundEvents>())
            sounds->context[2] = actor_->GetArmourSurface() - 1;
    }

    void Render::OnLevelChanged(std::uint32_t /*level*/)
    {
        Animation::AnimatedObject* object = animated_ != nullptr ? animated_->GetAnimatedObject() : nullptr;
        if (object == nullptr)
            return;
        // Content without the effect or the sounds shows less; the level change itself, which
        // comes from the server's message, must not fail for it.
        try
        {
            if (auto* attached = object->GetComponent<Animation::Components::AttachedAnimatedObject>())
                attached->AttachAndPlay(Animation::GetMiscAnimatedObjectType(7), 0, 1.0f);
        }
        catch (const std::exception& error)
        {
            LOG_WARN(L"No level-up effect for object " << GetGameObject().GetId() << L": " << Utility::ToWideStringReplacingInvalid(error.what()));
        }
        // A separate try block, so that a failed effect above does not also cost the sound.
        try
        {
            ::Resource::Handle<Audio::SoundBuffer> sound;
            // The locally controlled character hears the stereo sound straight from the sound
            // system, without a position. Any other object, including one without an actor, plays
            // its sound at its own place and stays silent if it has no SoundEvents.
            if (actor_ != nullptr && actor_->IsLocallyControlled())
            {
                Audio::GetStereoLevelUpSound(sound);
                Audio::SoundSystem::GetInstance().Play(sound);
            }
            else if (auto* sounds = object->GetComponent<Animation::Components::SoundEvents>())
            {
                Audio::GetLevelUpSound(sound);
                Audio::PlaySoundAtObject(*sounds, sound);
            }
        }
        catch (const std::exception& error)
        {
            LOG_WARN(L"No level-up sound for object " << GetGameObject().GetId() << L": " << Utility::ToWideStringReplacingInvalid(error.what()));
        }
    }
}

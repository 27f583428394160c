/*
 * Gives three client components their behaviour: the outline of a hovered object, the marker over
 * an NPC, and the sounds of an item on the ground. Each one finds its neighbours on the owner by
 * name, keeps raw pointers to them and registers as their listener, so its destructor has to take
 * it out again while they still exist. Events then run into a few shared methods: life changes
 * reach UpdateHighlight, and marker, player and life events reach RefreshMarker. ClientNPC does
 * its lookups in Initialise, the other two in their constructors.
 */
#include "game/client/client_component_types.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "animation/animated_object_type.h"
#include "animation/animation_metadata.h"
#include "animation/components/attached_animated_object.h"
#include "animation/effects/sound_events.h"
#include "data/constants_talk_tables.h"
#include "data/npc_tables.h"
#include "game/client/render.h"
#include "game/client/render_item.h"
#include "game/components/npc.h"
#include "game/game_object.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace Game::Components
{
    namespace
    {
        constexpr const wchar_t* kSmallDropSoundPath = L"Audio/Sound Effects/ItemSounds/item_drop_small.ogg";
        // Hashed at compile time, so OnAnimationEvent compares two integers for each event instead
        // of strings.
        constexpr std::uint16_t kContactEventId = Animation::HashEventName("contact");
    }

    Component* ClientTargetableType::CreateComponent(Object& owner) const
    {
        // The component keeps a pointer to this type, so the type has to outlive it.
        return new ClientTargetable(owner, *this);
    }

    void ClientTargetableType::AddRequiredComponents(std::vector<std::string>& names) const
    {
        // Life and Chest are not asked for: the constructor uses them if they are there and does
        // without them otherwise.
        names.emplace_back("Positioned");
        names.emplace_back("Render");
    }

    // The lookups happen once, here. A Life or Chest added to the owner later is not listened to.
    ClientTargetable::ClientTargetable(Object& owner, const ClientTargetableType& type) : Targetable(owner, type), type_(&type)
    {
        life_ = owner.GetComponent<Life>("Life");
        if (life_ != nullptr)
            life_->AddListener(this);
        chest_ = owner.GetComponent<Chest>("Chest");
        if (chest_ != nullptr)
            chest_->AddListener(this);
    }

    ClientTargetable::~ClientTargetable()
    {
        if (life_ != nullptr)
            life_->RemoveListener(this);
        if (chest_ != nullptr)
            chest_->RemoveListener(this);
    }

    void ClientTargetable::UpdateHighlight()
    {
        // Returning here leaves the outline Render already has. Taking it away is the work of
        // ClearHighlight.
        if (highlighting == 0 || !hovered)
            return;
        auto* render = GetOwner().GetComponent<Render>("Render");
        if (render == nullptr)
            return;
        const auto* npc = GetOwner().GetComponent<NPC>("NPC");
        // Tested before team and life, so an NPC that is available gets the fixed grey even when
        // its type is attackable.
        if ((npc != nullptr && npc->available != 0) || !type_->attackable)
        {
            render->SetHighlight({0.8f, 0.8f, 0.8f, 1.0f});
            return;
        }
        float intensity = 1.0f;
        if (life_ != nullptr)
        {
            const std::int64_t current = life_->GetLifePool().GetCurrent();
            // A current value above the maximum counts as full and is tested first: 5 of 0 gives
            // 100, while 0 of 0 gives 0 without reaching the division.
            const std::int64_t maximum = life_->GetLifePool().GetMaximum();
            // Integer percent as the server's numbers give it; a maximum of 0 (server input) is 0 %.
            const std::int64_t percent = maximum < current ? 100 : maximum == 0 ? 0 : current * 100 / maximum;
            // 100 % gives about 1.21, 81 % gives 1.0, 45 % gives 0.6 and 0 % gives 0.1, so the
            // value does not fall to zero with the life.
            intensity = static_cast<float>(percent) / 90.0f + 0.1f;
        }
        if (sameTeam)
            render->SetHighlight({0.0f, 0.5f, 0.0f, intensity});
        else
            render->SetHighlight({0.6f, 0.0f, 0.0f, intensity});
    }

    // With highlighted at 0 this only lowers hovered, and UpdateHighlight then returns at once.
    // The outline stays until ClearHighlight is called.
    void ClientTargetable::RefreshHighlight()
    {
        hovered = highlighted != 0;
        sameTeam = allyHighlight != 0;
        UpdateHighlight();
    }

    void ClientTargetable::ClearHighlight()
    {
        // Lowered along with the outline, or the next life change would bring it back through
        // UpdateHighlight.
        hovered = false;
        sameTeam = false;
        if (auto* render = GetOwner().GetComponent<Render>("Render"))
            render->ClearHighlight();
    }

    Component* ClientNPCType::CreateComponent(Object& owner) const
    {
        return new ClientNPC(owner);
    }

    void ClientNPCType::AddRequiredComponents(std::vector<std::string>& names) const
    {
        names.emplace_back("NPC");
        names.emplace_back("Animated");
    }

    ClientNPC::ClientNPC(Object& owner) : NetworkedComponent(owner) {}

    // The pointers start as null, so an NPC that ends before Initialise has nothing to undo.
    ClientNPC::~ClientNPC()
    {
        ForgetPlayer();
        if (life_ != nullptr)
            life_->RemoveListener(this);
        if (npc_ != nullptr)
            npc_->MarkerChangedEvent.Unsubscribe(this, &ClientNPC::OnMarkerChanged);
        // The marker goes with the animated object, which is the Animated component's (listed
        // before this one, so still there).
        if (marker_ != nullptr)
            if (auto* attachments = Attachments())
                attachments->Detach(marker_.get());
        // Dropped only after Detach, which is given the raw pointer and needs the object alive
        // until it returns.
        marker_.reset();
    }

    // Finds the neighbours and registers with them before the first RefreshMarker, which needs
    // npc_ and animated_ already set.
    void ClientNPC::Initialise()
    {
        GameObject& owner = GetGameObject();
        npc_ = owner.GetComponent<NPC>("NPC");
        animated_ = owner.GetComponent<Animated>("Animated");
        // Having no player yet is not final: RefreshMarker tries again each time it runs without
        // one.
        if (!TakeLocalPlayer())
            LOG_WARN(L"NPC " << owner.GetId() << L" has no local player to show its marker to");
        life_ = owner.GetComponent<Life>("Life");
        if (life_ != nullptr)
            life_->AddListener(this);
        if (npc_ != nullptr)
            npc_->MarkerChangedEvent.Subscribe(this, &ClientNPC::OnMarkerChanged);

        // A null row skips both the animation and the label, and the marker is still refreshed.
        const auto* row = npc_ != nullptr ? npc_->GetNpcRow().Get<Data::NPCs_Row>() : nullptr;
        if (row != nullptr && !row->Text12().empty() && animated_ != nullptr)
            if (auto* controller = animated_->GetController())
            {
                // Content naming an animation its object lacks shows the NPC as it stands.
                const std::string name = Utility::ToNarrowString(std::wstring(row->Text12()));
                if (controller->FindAnimation(name) >= 0)
                    controller->PlayAnimationByName(name, 1.0f);
                else
                    LOG_WARN(L"NPC " << owner.GetId() << L" has no animation \"" << std::wstring(row->Text12()) << L"\"");
            }
        // A marker flag set before the subscription above raised no call here, so the first state
        // is worked out by hand.
        RefreshMarker();
        if (row != nullptr)
            if (auto* render = owner.GetComponent<Render>("Render"))
                render->displayText = row->Name();
    }

    // Looked up anew on each call instead of being kept, so that it follows the object Animated
    // holds now. Null when any link of the chain is absent.
    Animation::Components::AttachedAnimatedObject* ClientNPC::Attachments() const
    {
        Animation::AnimatedObject* object = animated_ != nullptr ? animated_->GetAnimatedObject() : nullptr;
        return object != nullptr ? object->GetComponent<Animation::Components::AttachedAnimatedObject>() : nullptr;
    }

    // Sets player_ and playerObject_ together or not at all, which is why testing player_ alone is
    // enough elsewhere. Call it only while player_ is null, or the former player would keep this
    // listener.
    bool ClientNPC::TakeLocalPlayer()
    {
        GameObject* player = GetGameObject().GetWorld().GetLocalPlayer();
        // A player already being destroyed counts as none.
        Player* playerComponent = player != nullptr && !player->IsBeingDestroyed() ? player->GetComponent<Player>("Player") : nullptr;
        if (playerComponent == nullptr)
            return false;
        playerObject_ = player;
        player_ = playerComponent;
        player_->AddListener(this);
        playerObject_->destroyedEvent.Subscribe(this, &ClientNPC::OnPlayerDestroyed);
        return true;
    }

    // Works out whether the marker is due, then changes something only if marker_ disagrees. Any
    // event may therefore call it, and a call that finds nothing new leaves the marker alone.
    void ClientNPC::RefreshMarker()
    {
        // An NPC that came before the server named the local player looks for it again.
        if (player_ == nullptr)
            TakeLocalPlayer();
        bool show = false;
        if (npc_ != nullptr && player_ != nullptr && npc_->marker != 0)
        {
            try
            {
                const Data::RowReference talk = npc_->FindFirstNewTalk(*player_);
                const auto* row = talk.Get<Data::NPCTalk_Row>();
                // Only the first new talk is judged: if its flag is 72 the marker stays away,
                // whatever talks come after it.
                show = row != nullptr && row->QuestFlag() != 72;
            }
            catch (const std::out_of_range& error)
            {
                // A talk row naming no flag of the 512: no marker for it rather than a failed event.
                LOG_WARN(L"NPC " << GetGameObject().GetId() << L": " << Utility::ToWideStringReplacingInvalid(error.what()));
            }
        }
        if (show && marker_ == nullptr)
        {
            auto* attachments = Attachments();
            // marker_ stays null here and after a failed creation, so the next refresh tries
            // again.
            if (attachments == nullptr)
                return;
            std::shared_ptr<Animation::AnimatedObject> marker;
            try
            {
                marker = Animation::CreateAttachment(Animation::GetMiscAnimatedObjectType(1));
            }
            catch (const std::exception& error)
            {
                LOG_WARN(L"No NPC marker for object " << GetGameObject().GetId() << L": " << Utility::ToWideStringReplacingInvalid(error.what()));
                return;
            }
            attachments->Attach(marker, -1, nullptr, true, true);
            marker_ = std::move(marker);
        }
        else if (!show && marker_ != nullptr)
        {
            // Taken out first: the attachment listener may refresh again while it is told.
            const std::shared_ptr<Animation::AnimatedObject> marker = std::move(marker_);
            marker_.reset();
            // The local share keeps the object alive until Detach has returned.
            if (auto* attachments = Attachments())
                attachments->Detach(marker.get());
        }
    }

    // Runs while destroyedEvent is being raised and unsubscribes from that same event, so the
    // event has to allow removal during a raise. The marker is not touched; the next RefreshMarker
    // looks for a local player again.
    void ClientNPC::OnPlayerDestroyed(GameObject&)
    {
        ForgetPlayer();
    }

    // Does nothing when no player is held, so the destructor can call it after OnPlayerDestroyed
    // already has.
    void ClientNPC::ForgetPlayer()
    {
        if (player_ == nullptr)
            return;
        player_->RemoveListener(this);
        playerObject_->destroyedEvent.Unsubscribe(this, &ClientNPC::OnPlayerDestroyed);
        player_ = nullptr;
        playerObject_ = nullptr;
    }

    Component* ClientWorldItemType::CreateComponent(Object& owner) const
    {
        return new ClientWorldItem(owner);
    }

    void ClientWorldItemType::AddRequiredComponents(std::vector<std::string>& names) const
    {
        // Animated is not listed: the constructor takes it when the owner has it.
        names.emplace_back("WorldItem");
    }

    // The controller is not known yet. It arrives through OnItemShown.
    ClientWorldItem::ClientWorldItem(Object& owner) : NetworkedComponent(owner)
    {
        worldItem_ = owner.GetComponent<WorldItem>("WorldItem");
        if (worldItem_ != nullptr)
            worldItem_->observers.push_back(this);
        animated_ = owner.GetComponent<Animated>("Animated");
        if (animated_ != nullptr)
            animated_->AddListener(this);
    }

    ClientWorldItem::~ClientWorldItem()
    {
        // WorldItem and Animated come before this component and are still there.
        ForgetController();
        if (animated_ != nullptr)
            animated_->RemoveListener(this);
        // The list holds WorldItemObserver pointers, and with several base classes that address
        // can differ from the object's own, hence the cast.
        if (worldItem_ != nullptr)
            std::erase(worldItem_->observers, static_cast<WorldItemObserver*>(this));
    }

    // Has to run while the controller still exists, since it calls into it. Without a controller
    // it does nothing.
    void ClientWorldItem::ForgetController()
    {
        if (controller_ != nullptr)
            controller_->RemoveListener(this);
        controller_ = nullptr;
    }

    void ClientWorldItem::OnItemShown(Animation::Components::AnimationController* controller, bool dropping)
    {
        // The same controller shown again is not registered a second time, as its events could
        // then arrive twice.
        if (controller != controller_)
        {
            ForgetController();
            controller_ = controller;
            if (controller_ != nullptr)
                controller_->AddListener(this);
        }
        // An item that is shown without being dropped is only listened to.
        if (controller_ == nullptr || !dropping)
            return;
        ::Resource::Handle<Audio::SoundBuffer> sound;
        // The controller is already registered by now, so a missing file costs this one sound and
        // the contact sound can still play.
        try
        {
            Audio::GetSoundBuffer(sound, kSmallDropSoundPath);
        }
        catch (const std::exception& error)
        {
            LOG_WARN(L"No drop sound for item " << GetGameObject().GetId() << L": " << Utility::ToWideStringReplacingInvalid(error.what()));
            return;
        }
        PlayAtItem(sound);
    }

    void ClientWorldItem::OnAnimationEvent(const Animation::AnimationEvent& event)
    {
        // The controller test also guards PlayAtItem, which uses controller_ unchecked.
        if (controller_ == nullptr || Animation::EventId(event) != kContactEventId || worldItem_ == nullptr)
            return;
        const Items::Item* item = worldItem_->GetItem();
        const auto* render = item != nullptr ? item->GetComponent<Items::RenderItem>() : nullptr;
        if (render != nullptr && render->GetDropSound())
            PlayAtItem(render->GetDropSound());
    }

    // Needs controller_ set; both callers test it first. An object without SoundEvents stays
    // silent.
    void ClientWorldItem::PlayAtItem(const ::Resource::Handle<Audio::SoundBuffer>& sound) const
    {
        if (auto* sounds = controller_->GetAnimatedObject().GetComponent<Animation::Components::SoundEvents>())
            Audio::PlaySoundAtObject(*sounds, sound);
    }
}

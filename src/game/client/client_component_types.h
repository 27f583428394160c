#pragma once
// The small client component types of the "otc" kind: Targetable, ClientNPC and ClientWorldItem,
// with their parameters and the components each needs before it.

#include <memory>
#include <string>
#include <vector>

#include "animation/animated_object.h"
#include "animation/components/animation_controller.h"
#include "audio/sound_buffer.h"
#include "object_model/component.h"
#include "game/components/animated.h"
#include "game/components/chest.h"
#include "game/components/life.h"
#include "game/components/npc.h"
#include "game/components/player.h"
#include "game/components/targetable.h"
#include "items/world_item.h"
#include "resource/handle.h"

namespace Animation::Components
{
    class AttachedAnimatedObject;
}

namespace Game::Components
{
    // The object scripts' flags (targetable, highlighting) come from the object core's base.
    class ClientTargetableType : public TargetableType
    {
    public:
        using TargetableType::TargetableType;
        Component* CreateComponent(Object& owner) const override;
        void AddRequiredComponents(std::vector<std::string>& names) const override;
    };

    // Whether the mouse can pick the object, and its outline while the mouse is over it. An
    // opened chest can no longer be picked.
    class ClientTargetable : public Targetable, public LifeListener, public ChestListener
    {
    public:
        ClientTargetable(Object& owner, const ClientTargetableType& type);
        ~ClientTargetable() override;

        bool IsAttackable() const { return type_->attackable; }
        // Grey for friendly NPCs and what cannot be attacked; else green for the same team, red
        // otherwise, brighter with more life. Nothing unless highlighting is on and the mouse is over it.
        void UpdateHighlight();
        // The in-game state's hover: takes its highlighted and ally flags as hovered and same
        // team and outlines the object; clearing takes the outline away.
        void RefreshHighlight() override;
        void ClearHighlight() override;

        void OnLifeChanged(Life&) override { UpdateHighlight(); }
        void OnChestOpened() override { targetable = 0; }

        // Set by the in-game state.
        bool hovered = false;
        bool sameTeam = false;

    private:
        const ClientTargetableType* type_;
        Life* life_ = nullptr;
        Chest* chest_ = nullptr;
    };

    class ClientNPCType : public ComponentType
    {
    public:
        using ComponentType::ComponentType;
        Component* CreateComponent(Object& owner) const override;
        void AddRequiredComponents(std::vector<std::string>& names) const override;
    };

    // The marker above an NPC with something new to say to the local player, the NPC's idle and
    // its name as the Render label.
    class ClientNPC : public NetworkedComponent, public PlayerListener, public LifeListener
    {
    public:
        explicit ClientNPC(Object& owner);
        ~ClientNPC() override;

        // Listens to the local player and the NPC; plays the row's animation, shows the marker when
        // due and labels the NPC with its row's name. Without a local player with "Player" the
        // NPC shows no marker (WARN line).
        void Initialise() override;
        // Shown while the server's marker flag is set and the NPC has a new talk for the local
        // player (other than one of quest flag 72); taken away otherwise.
        void RefreshMarker();
        const std::shared_ptr<Animation::AnimatedObject>& GetMarker() const { return marker_; }

        void OnPlayerStateChanged() override { RefreshMarker(); }
        void OnDeath(Life&, std::uint32_t) override { RefreshMarker(); }
        // Brought back, it may have something to say again.
        void OnRevive(Life&) override { RefreshMarker(); }

    private:
        void OnMarkerChanged(NPC&) { RefreshMarker(); }
        // Listens to the world's local player with "Player"; false when there is none.
        bool TakeLocalPlayer();
        void OnPlayerDestroyed(GameObject& player);
        void ForgetPlayer();
        Animation::Components::AttachedAnimatedObject* Attachments() const;

        NPC* npc_ = nullptr;
        Animated* animated_ = nullptr;
        Life* life_ = nullptr;
        GameObject* playerObject_ = nullptr;
        Player* player_ = nullptr;
        std::shared_ptr<Animation::AnimatedObject> marker_;
    };

    class ClientWorldItemType : public ComponentType
    {
    public:
        using ComponentType::ComponentType;
        Component* CreateComponent(Object& owner) const override;
        void AddRequiredComponents(std::vector<std::string>& names) const override;
    };

    // The sounds of an item on the ground: the small drop sound when it is dropped now, and its
    // own drop sound when its drop animation reaches "contact".
    class ClientWorldItem : public NetworkedComponent,
                            public Animation::AnimationListener,
                            public WorldItemObserver,
                            public AnimatedListener
    {
    public:
        explicit ClientWorldItem(Object& owner);
        ~ClientWorldItem() override;

        void OnItemShown(Animation::Components::AnimationController* controller, bool dropping) override;
        void OnAnimationEvent(const Animation::AnimationEvent& event) override;
        // The controller goes with its animated object: it is forgotten first.
        void OnAnimatedObjectChanged(Animated&) override {}
        void OnAnimatedObjectRemoved(Animated&) override { ForgetController(); }

        Animation::Components::AnimationController* GetController() const { return controller_; }

    private:
        void ForgetController();
        void PlayAtItem(const ::Resource::Handle<Audio::SoundBuffer>& sound) const;

        WorldItem* worldItem_ = nullptr;
        Animated* animated_ = nullptr;
        Animation::Components::AnimationController* controller_ = nullptr;
    };
}

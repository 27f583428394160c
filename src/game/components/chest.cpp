#include "game/components/chest.h"

#include "animation/components/animation_controller.h"

#include <algorithm>

#include "game/components/animated.h"
#include "game/game_object.h"
#include "network/packet.h"

namespace Game::Components
{
    Component* ChestType::CreateComponent(Object& owner) const
    {
        return new Chest(owner, *this);
    }

    void ChestType::Validate()
    {
        statsIndex = GetOwnerType().FindComponent("Stats");
    }

    bool* ChestType::FindBool(const std::string& name)
    {
        if (name == "opening_destroys")
            return &openingDestroys;
        if (name == "large")
            return &large;
        if (name == "stompable")
            return &stompable;
        if (name == "axis_aligned")
            return &axisAligned;
        if (name == "open_on_damage")
            return &openOnDamage;
        return nullptr;
    }

    bool ChestType::SetBool(const std::string& name, bool value)
    {
        bool* field = FindBool(name);
        if (field == nullptr)
            return false;
        *field = value;
        return true;
    }

    bool ChestType::SetInt(const std::string& name, std::int32_t value)
    {
        if (name != "drop_slots")
            return false;
        dropSlots = value;
        return true;
    }

    bool ChestType::SetString(const std::string& name, const std::wstring& value)
    {
        if (name == "quest_item")
        {
            questItem = GetObjectType(value);
            return true;
        }
        bool* field = FindBool(name);
        if (field == nullptr)
            return false;
        *field = value == L"True";
        return true;
    }

    Chest::~Chest()
    {
        if (animated_ != nullptr)
            animated_->RemoveListener(this);
    }

    void Chest::Initialise()
    {
        auto* animated = GetOwner().GetComponent<Animated>("Animated");
        if (animated == nullptr)
            return;
        if (ListedBefore(GetOwner(), *animated, *this))
        {
            animated->AddListener(this);
            animated_ = animated;
        }
        OnAnimatedObjectChanged(*animated);
    }

    void Chest::WriteState(Network::TcpStream& stream)
    {
        Network::WriteU8(stream, opened_ ? 1 : 0);
        Network::WriteU32(stream, serverValue_);
    }

    void Chest::ReadState(Network::TcpStream& stream)
    {
        std::uint8_t opened = 0;
        Network::ReadU8(stream, opened);
        Network::ReadU32(stream, serverValue_);
        if (!stream.IsUnderflow() && opened != 0)
            opened_ = true;
    }

    void Chest::ReadChanges(Network::TcpStream& stream)
    {
        const bool wasOpened = opened_;
        ReadState(stream);
        if (!wasOpened && opened_)
            Open();
    }

    Animation::Components::AnimationController* Chest::FindController() const
    {
        auto* animated = GetOwner().GetComponent<Animated>("Animated");
        return animated == nullptr ? nullptr : animated->GetController();
    }

    void Chest::OnAnimatedObjectChanged(Animated& animated)
    {
        if (auto* controller = animated.GetController())
            ApplyOpenState(*controller);
    }

    void Chest::Open()
    {
        if (type_->openingDestroys)
            GetGameObject().GetPositioned().SetNonBlocking();
        // An object without the animation has nothing to show.
        if (auto* controller = FindController(); controller != nullptr && controller->FindAnimation("open") >= 0)
            controller->PlayAnimationByName("open", 1.0f);
        for (std::size_t i = 0; i < listeners_.size(); ++i)
            listeners_[i]->OnChestOpened();
    }

    void Chest::ApplyOpenState(Animation::Components::AnimationController& controller)
    {
        if (opened_)
        {
            Open();
            controller.SetCurrentTime(controller.GetCurrentAnimationLength());
            return;
        }
        if (controller.FindAnimation("open") < 0)
            return;
        // The resting, closed pose: the first frame of "open", with nothing playing.
        controller.PlayAnimationByName("open", 1.0f);
        controller.Pause();
        controller.Stop();
    }
}

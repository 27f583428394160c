/*
 * Builds chest components and carries out their opening. A chest type collects its settings by
 * name or from a data row, and each chest keeps a pointer to its type. The opened flag comes from
 * the stream and is never cleared here: ReadState only stores it, while ReadChanges also calls
 * Open when it goes from closed to opened. The pose follows separately through
 * OnAnimatedObjectChanged, which Initialise calls once itself, so a chest whose state was read
 * before that starts out in its final pose.
 */
#include "game/components/chest.h"

#include "animation/components/animation_controller.h"

#include <algorithm>
#include <string_view>

#include "data/object_tables.h"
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

    namespace
    {
        template <typename T>
        T* FindComponentType(ObjectType& owner, std::string_view name)
        {
            const int index = owner.FindComponent(name);
            // The result is null both when the name is missing and when the component has another
            // type, so callers need only one test.
            return index < 0 ? nullptr : dynamic_cast<T*>(&owner.GetComponentType(static_cast<std::size_t>(index)));
        }
    }

    void ChestType::ApplyRow(const Data::Chests_Row& row)
    {
        ObjectType& owner = GetOwnerType();
        auto* positioned = FindComponentType<PositionedType>(owner, "Positioned");
        if (positioned != nullptr)
        {
            positioned->SetInt("scale", row.Scale());
            positioned->SetInt("object_size", row.ObjectSize());
        }
        // The Hull test below looks at the animated type's object, so the row's object has to be
        // set before it.
        SetAnimatedObjectFromRow(owner, std::wstring(row.AnimatedObject()));
        openingDestroys = row.OpeningDestroys();
        if (!openingDestroys && positioned != nullptr)
        {
            // A chest left standing after opening is filed as a static object, its hull doing the
            // blocking; one that goes when opened must stay free to stop blocking.
            const auto* animated = FindComponentType<AnimatedType>(owner, "Animated");
            if (animated != nullptr && animated->animatedObjectType && animated->animatedObjectType->FindComponent("Hull") >= 0)
                positioned->isStatic = true;
        }
        large = row.Large();
        stompable = row.Stompable();
        dropSlots = row.DropSlots();
        axisAligned = row.AxisAligned();
        openOnDamage = row.OpenOnDamage();
        displayName = row.Name();
        configuredFromDataRow = true;
    }

    // Hands out the address of the member, so SetBool and SetString share one list of names. A new
    // flag added here works in both.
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
        // Text other than "True" stores false, but the call still returns true because the name
        // was known: "1" or "true" clears the flag.
        bool* field = FindBool(name);
        if (field == nullptr)
            return false;
        *field = value == L"True";
        return true;
    }

    Chest::~Chest()
    {
        // Only set when Initialise registered this chest, so nothing is removed that was never
        // added.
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
        // Called directly, whether or not the chest was registered, so that an animated object
        // already in place gets its pose.
        OnAnimatedObjectChanged(*animated);
    }

    void Chest::WriteState(Network::TcpStream& stream)
    {
        Network::WriteU8(stream, opened_ ? 1 : 0);
        Network::WriteU32(stream, serverValue_);
    }

    void Chest::ReadState(Network::TcpStream& stream)
    {
        // A zero leaves an opened chest open, and a short read never opens one.
        std::uint8_t opened = 0;
        Network::ReadU8(stream, opened);
        Network::ReadU32(stream, serverValue_);
        if (!stream.IsUnderflow() && opened != 0)
            opened_ = true;
    }

    void Chest::ReadChanges(Network::TcpStream& stream)
    {
        // Taken before the read overwrites the flag. Updates that repeat an opened flag of 1
        // therefore don't play the opening again.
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
        // The size is read again on each pass, so a listener that adds another while being told
        // breaks no iterator, and the new one is told too.
        for (std::size_t i = 0; i < listeners_.size(); ++i)
            listeners_[i]->OnChestOpened();
    }

    void Chest::ApplyOpenState(Animation::Components::AnimationController& controller)
    {
        if (opened_)
        {
            // Open starts the animation and the jump to its end then shows the finished pose, so
            // the order matters. Open also tells the listeners, who therefore hear of the opening
            // again whenever an opened chest's animated object changes.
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

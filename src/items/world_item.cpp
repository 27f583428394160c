/*
 * Holds an item lying in the world and carries it over the network with its reservation.
 * ReadChanges parses a record into locals and hands them to SetUpItem, which starts the
 * reservation clock, replaces the item, and then updates the object's look and size, the observers
 * and the drop animation. The end of that animation sets the landed flag, which WriteChanges sends
 * back inverted as the dropping flag. Times are 32-bit millisecond ticks from one source shared by
 * all world items.
 */
#include "items/world_item.h"

#include "animation/animated_object_type.h"

#include "data/monster_type_tables.h"
#include "game/components/animated.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "items/base.h"
#include "network/packet.h"
#include "utility/clock.h"
#include "utility/random.h"

namespace Game::Components
{
    namespace
    {
        WorldItem::TickSource tickSource = &Utility::GetTickCount;

        class WorldItemFactory : public ComponentTypeFactory
        {
        public:
            explicit WorldItemFactory(ComponentRegistry& registry) : ComponentTypeFactory(registry, "WorldItem") {}
            ComponentType* CreateType(ObjectType& owner) const override { return new WorldItemType(owner); }
        };
    }

    Component* WorldItemType::CreateComponent(Object& owner) const { return new WorldItem(owner, *this); }

    void WorldItemType::AddRequiredComponents(std::vector<std::string>& names) const
    {
        names.push_back("Animated");
        names.push_back("Positioned");
    }

    void WorldItemType::Validate()
    {
        animatedIndex = GetOwnerType().FindComponent("Animated");
        positionedIndex = GetOwnerType().FindComponent("Positioned");
    }

    // Null restores the real clock. Reservation ends already stored are not converted, so they are
    // compared with the new source's ticks.
    void WorldItem::SetTickSource(TickSource source) { tickSource = source != nullptr ? source : &Utility::GetTickCount; }

    WorldItem::WorldItem(Object& owner, const WorldItemType& type) : NetworkedComponent(owner), type_(&type)
    {
        // 1024 steps reach slightly past a full turn: a draw of 1023 gives about 6.2857, which the
        // loop brings back to about 0.0025. Draws up to 1022 stay below TwoPi.
        float rotation = static_cast<float>(Utility::RandomBelow(1024)) * RotationStep;
        while (rotation >= TwoPi)
            rotation -= TwoPi;
        // Positioned comes first in every game-object type, so it exists already.
        if (auto* positioned = dynamic_cast<Positioned*>(owner.FindComponent("Positioned")))
            positioned->SetRotation(rotation);
    }

    void WorldItem::ReadChanges(Network::TcpStream& stream)
    {
        std::uint32_t reservedFor = 0;
        Network::ReadU32(stream, reservedFor);
        // Tested before the id is used, because the id decides whether a time field follows. The
        // second test covers both the time and the dropping flag.
        if (stream.IsUnderflow())
            return;
        std::uint32_t millisecondsLeft = 0;
        if (reservedFor != 0)
            Network::ReadU32(stream, millisecondsLeft);
        std::uint8_t dropping = 0;
        Network::ReadU8(stream, dropping);
        if (stream.IsUnderflow())
            return;
        std::unique_ptr<Items::Item> item = Items::Item::Deserialise(stream);
        if (!item)
            return;
        SetUpItem(millisecondsLeft, std::move(item), dropping != 0, reservedFor);
    }

    // The item must not be null, as it is used at once. The previous item is destroyed here, so
    // pointers from an earlier GetItem no longer hold.
    void WorldItem::SetUpItem(std::uint32_t millisecondsLeft, std::unique_ptr<Items::Item> item, bool dropping, std::uint32_t reservedFor)
    {
        reservationLength_ = millisecondsLeft;
        reservationEnd_ = tickSource() + millisecondsLeft;
        reservedFor_ = reservedFor;
        item_ = std::move(item);
        ++setUpCount_;
        const auto* base = item_->GetComponent<Items::Base>();
        const Data::RowReference identity = base != nullptr ? base->GetEffectiveVisualIdentity() : Data::RowReference{};
        auto* animated = dynamic_cast<Animated*>(GetOwner().FindComponent("Animated"));
        if (const auto* row = identity.Get<Data::ItemVisualIdentity_Row>(); row != nullptr && animated != nullptr)
            animated->SetAnimatedObject(Animation::GetAnimatedObjectTypeFromCString(std::wstring(row->AnimatedObject()).c_str()), true);
        if (base != nullptr)
            if (auto* positioned = dynamic_cast<Positioned*>(GetOwner().FindComponent("Positioned")))
                positioned->SetObjectSize(base->GetType().worldObjectSize);
        // Fetched after SetAnimatedObject so that observers and the drop animation get the
        // controller of the new look.
        Animation::Components::AnimationController* controller = animated != nullptr ? animated->GetController() : nullptr;
        // Observers are told even without a controller. They must not add or remove observers
        // during the call, since that can invalidate this loop's iterators.
        for (WorldItemObserver* observer : observers)
            observer->OnItemShown(controller, dropping);
        if (controller == nullptr)
            return;
        controller->AddListener(this);
        controller->PlayAnimationByName("drop", 1.0f);
        // An item that is already down skips to the last frame of its drop.
        if (!dropping)
            controller->SetCurrentTime(controller->GetCurrentAnimationLength());
    }

    void WorldItem::WriteChanges(Network::TcpStream& stream)
    {
        // The unsigned difference read as signed survives a wrap of the tick counter: an end of
        // 0x100 at tick 0xFFFFFF00 leaves 512 ms, while an end of 1000 at tick 1500 gives -500, so
        // the reservation is over and id 0 is sent with no time field. The reader takes the
        // remaining time as its full length, so its fraction starts again at 1.
        const std::uint32_t remaining = reservationEnd_ - tickSource();
        if (reservedFor_ != 0 && static_cast<std::int32_t>(remaining) > 0)
        {
            Network::WriteU32(stream, reservedFor_);
            Network::WriteU32(stream, remaining);
        }
        else
            Network::WriteU32(stream, 0);
        Network::WriteU8(stream, landed_ ? 0 : 1);
        // Before the first state there is no item to write.
        if (item_)
            item_->Serialise(stream);
    }

    float WorldItem::GetReservationFraction() const
    {
        const std::uint32_t now = tickSource();
        // Both tests come before the arithmetic: the first keeps the unsigned subtraction from
        // wrapping, the second avoids a division by zero. With 2500 ms left of 10000 the result is
        // 0.25.
        if (!(now < reservationEnd_) || reservationLength_ == 0)
            return 0.0f;
        return static_cast<float>(reservationEnd_ - now) / static_cast<float>(reservationLength_);
    }

    std::unique_ptr<ComponentTypeFactory> RegisterWorldItemComponent(ComponentRegistry& registry)
    {
        return std::make_unique<WorldItemFactory>(registry);
    }
}

#pragma once
// The "WorldItem" component of an item lying on the ground: the item, its look through the
// object's Animated component, a random rotation, and the reservation for one player after a drop.
// The factory is registered by whoever builds the client's object registry
// (RegisterWorldItemComponent).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "animation/components/animation_controller.h"
#include "object_model/component.h"
#include "items/item.h"

namespace Game::Components
{
    class WorldItemObserver
    {
    public:
        // controller: the new visual's animation controller, null when its type has none.
        virtual void OnItemShown(Animation::Components::AnimationController* controller, bool dropping) = 0;

    protected:
        ~WorldItemObserver() = default;
    };

    class WorldItemType : public ComponentType
    {
    public:
        using ComponentType::ComponentType;
        Component* CreateComponent(Object& owner) const override;
        void AddRequiredComponents(std::vector<std::string>& names) const override;
        void Validate() override;

        std::int32_t animatedIndex = -1;
        std::int32_t positionedIndex = -1;
    };

    class WorldItem : public NetworkedComponent, public Animation::AnimationListener
    {
    public:
        static constexpr float RotationStep = 0.0061443932f;
        static constexpr float TwoPi = 6.2831855f;

        // Gives the owner a random rotation in [0, 2 pi).
        WorldItem(Object& owner, const WorldItemType& type);
        const WorldItemType& GetType() const { return *type_; }

        void WriteState(Network::TcpStream& stream) override { WriteChanges(stream); }
        void ReadState(Network::TcpStream& stream) override { ReadChanges(stream); }
        // Reserved-for id, the milliseconds left when it is not 0, the dropping flag and the item;
        // a short record or one without an item changes nothing.
        void ReadChanges(Network::TcpStream& stream) override;
        void WriteChanges(Network::TcpStream& stream) override;

        Items::Item* GetItem() const { return item_.get(); }
        // The part of the reservation still to run, 0 once it is over.
        float GetReservationFraction() const;
        std::uint32_t GetReservedFor() const { return reservedFor_; }
        std::uint32_t GetReservationEnd() const { return reservationEnd_; }
        bool HasLanded() const { return landed_; }
        // Counts the records that set the item and its reservation up: what was shown of the item
        // before the count changed may be gone.
        std::uint32_t GetSetUpCount() const { return setUpCount_; }
        // The drop finished: the item lies on the ground.
        void OnAnimationFinished(Animation::Components::AnimationController&, int) override { landed_ = true; }

        std::vector<WorldItemObserver*> observers;

        // The millisecond tick counter; tests replace it.
        using TickSource = std::uint32_t (*)();
        static void SetTickSource(TickSource source);

    private:
        void SetUpItem(std::uint32_t millisecondsLeft, std::unique_ptr<Items::Item> item, bool dropping, std::uint32_t reservedFor);

        const WorldItemType* type_;
        std::unique_ptr<Items::Item> item_;
        std::uint32_t reservedFor_ = 0;
        std::uint32_t reservationLength_ = 0;
        std::uint32_t reservationEnd_ = 0;
        std::uint32_t setUpCount_ = 0;
        bool landed_ = false;
    };

    // Registers the "WorldItem" factory in a game-object component registry; the registry holds
    // the name while the returned factory lives.
    std::unique_ptr<ComponentTypeFactory> RegisterWorldItemComponent(ComponentRegistry& registry);
}

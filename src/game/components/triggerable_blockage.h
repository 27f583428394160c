#pragma once
// The "TriggerableBlockage" component of obstacles switched on and off at run time: while blocking,
// the tile map's pathing values around the object carry its hull; when it stops, the values from
// before are written back.

#include <cstdint>
#include <vector>

#include "object_model/component.h"
#include "game/components/positioned.h"
#include "tile_map/tile_map.h"
#include "utility/geometry.h"

namespace Game
{
    // The rectangle, in sub-tiles relative to the object, that holds every hull point (x1, y1 exclusive).
    Utility::Rect GetHullBounds(const Terrain::HullShape& hull, float rotation, bool mirrored, float scale);

    namespace Components
    {
        class TriggerableBlockageType : public ComponentType
        {
        public:
            using ComponentType::ComponentType;
            Component* CreateComponent(Object& owner) const override;
            bool SetBool(const std::string& name, bool value) override;

            bool startBlocked = false;
        };

        class TriggerableBlockage : public NetworkedComponent, public AnimatedListener
        {
        public:
            TriggerableBlockage(Object& owner, const TriggerableBlockageType& type) : NetworkedComponent(owner), type_(&type) {}
            // A blockage still blocking when it goes writes back what it covered.
            ~TriggerableBlockage() override;

            void Initialise() override;
            void WriteState(Network::TcpStream& stream) override { WriteChanges(stream); }
            void ReadState(Network::TcpStream& stream) override { ReadChanges(stream); }
            void WriteChanges(Network::TcpStream& stream) override;
            void ReadChanges(Network::TcpStream& stream) override;
            void OnAnimatedObjectChanged(Animated& animated) override;

            // The objects now standing on cells too low for them; empty when nothing was blocked.
            std::vector<GameObject*> StartBlocking();
            void StopBlocking();

            bool IsBlocking() const { return blocking_; }
            const Utility::Rect& GetRect() const { return rect_; }
            const std::vector<std::uint8_t>& GetSavedValues() const { return saved_; }

        private:
            const TriggerableBlockageType* type_;
            bool blocking_ = false;
            bool seenAnimatedObject_ = false;
            // Set while registered with an Animated component listed before this one (it outlives this).
            Animated* animated_ = nullptr;
            std::vector<std::uint8_t> saved_;
            Utility::Rect rect_;
        };
    }
}

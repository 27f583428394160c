#pragma once
// The "Chest" component of objects that open once (chests, urns, barrels): the opened flag the
// server sets, the opening animation, the end of blocking when opening destroys the chest, and the
// listeners told of the opening.

#include <cstdint>
#include <string>
#include <vector>

#include "object_model/component.h"
#include "game/components/positioned.h"
#include "object_model/object_type.h"

namespace Animation::Components
{
    class AnimationController;
}

namespace Data
{
    struct Chests_Row;
}

namespace Game
{
    class ChestListener
    {
    public:
        virtual ~ChestListener() = default;
        virtual void OnChestOpened() = 0;
    };

    namespace Components
    {
        class ChestType : public ComponentType
        {
        public:
            using ComponentType::ComponentType;
            Component* CreateComponent(Object& owner) const override;
            bool SetBool(const std::string& name, bool value) override;
            bool SetInt(const std::string& name, std::int32_t value) override;
            // The bools as text (only "True" is true) and "quest_item".
            bool SetString(const std::string& name, const std::wstring& value) override;
            void AddRequiredComponents(std::vector<std::string>& names) const override { names.emplace_back("Positioned"); }
            void Validate() override;
            // A Data/Chests.dat row completes a chest type that has no file of its own: the object's
            // scale and size, its animated object (static when that blocks and opening leaves it
            // standing), the flags and drop slots, the name, and last the mark that the row was
            // applied, without which the name is not shown.
            void ApplyRow(const Data::Chests_Row& row);

            std::wstring displayName = L"Chest";
            bool openingDestroys = false;
            bool large = false;
            bool stompable = false;
            bool axisAligned = false;
            bool openOnDamage = false;
            bool configuredFromDataRow = false;
            std::int32_t dropSlots = 0;
            // The "quest_item" path, loaded as an object type: the item types live in the items
            // library, above the object core, and nothing of the chest reads the type yet.
            GameObjectTypeHandle questItem;
            int statsIndex = -1;

        private:
            bool* FindBool(const std::string& name);
        };

        class Chest : public NetworkedComponent, public AnimatedListener
        {
        public:
            Chest(Object& owner, const ChestType& type) : NetworkedComponent(owner), type_(&type), questItem_(type.questItem) {}
            ~Chest() override;

            void Initialise() override;
            void WriteState(Network::TcpStream& stream) override;
            void ReadState(Network::TcpStream& stream) override;
            void WriteChanges(Network::TcpStream& stream) override { WriteState(stream); }
            void ReadChanges(Network::TcpStream& stream) override;
            void OnAnimatedObjectChanged(Animated& animated) override;

            void Open();
            void AddListener(ChestListener* listener) { listeners_.push_back(listener); }
            void RemoveListener(ChestListener* listener) { std::erase(listeners_, listener); }
            bool IsOpened() const { return opened_; }
            std::uint32_t GetServerValue() const { return serverValue_; }
            const ChestType& GetType() const { return *type_; }

        private:
            void ApplyOpenState(Animation::Components::AnimationController& controller);
            Animation::Components::AnimationController* FindController() const;

            const ChestType* type_;
            std::vector<ChestListener*> listeners_;
            GameObjectTypeHandle questItem_;
            bool opened_ = false;
            std::uint32_t serverValue_ = 0;
            Animated* animated_ = nullptr;
        };
    }
}

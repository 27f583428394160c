#pragma once
// The "Player" component of player characters: name, class, experience and level, difficulty, the
// quest flags of the three difficulties and the washed-up state, with their wire records, and the
// quest-flag questions the rest of the client asks.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/quest_tables.h"
#include "data/row_reference.h"
#include "object_model/component.h"
#include "object_model/object_type.h"

namespace Game
{
    class PlayerListener
    {
    public:
        virtual ~PlayerListener() = default;
        virtual void OnExperienceChanged(std::uint32_t /*experience*/) {}
        virtual void OnLevelChanged(std::uint32_t /*level*/) {}
        virtual void OnPlayerStateChanged() {}
    };

    namespace Components
    {
        class Player;
    }

    // The first state of the quest, in index order, whose required flags the player has and whose
    // excluded flags it lacks in the difficulty's set; none when no state matches.
    Data::RowReference FindQuestState(const Components::Player& player, const Data::RowReference& quest, std::uint32_t difficulty);

    namespace Components
    {
        class PlayerType : public ComponentType
        {
        public:
            using ComponentType::ComponentType;
            Component* CreateComponent(Object& owner) const override;
            void AddRequiredComponents(std::vector<std::string>& names) const override
            {
                names.emplace_back("Stats");
                names.emplace_back("Life");
            }
            void Validate() override;
            // Sets up a character type from its row of Data/Characters.dat: the Actor type's action
            // set, size, impact value, armour surface and skill rows, this type's class name and the
            // Stats type's start values.
            void SetCharacterRow(const Data::RowReference& row);

            std::wstring className = L"Player";
            int inventoriesIndex = -1;
        };

        class Player : public NetworkedComponent
        {
        public:
            // 64 bytes: flag n (1 to 512) is bit (n - 1) mod 8 of byte (n - 1) / 8.
            using QuestFlagBytes = std::array<std::uint8_t, 64>;

            explicit Player(Object& owner, const PlayerType* type = nullptr) : NetworkedComponent(owner), type_(type) {}
            // Null for a player made without a type.
            const PlayerType* GetType() const { return type_; }

            void Initialise() override;
            void WriteState(Network::TcpStream& stream) override;
            void ReadState(Network::TcpStream& stream) override;
            void WriteChanges(Network::TcpStream& stream) override;
            void ReadChanges(Network::TcpStream& stream) override;
            void ClearChangeFlags() override;

            void SetExperience(std::uint32_t total);
            // The total stops at the level-100 threshold; the gained counter keeps the whole gain.
            void AddExperience(std::uint32_t gain);
            void NoteQuestFlagsChanged();
            // Gets up: restrictions lifted, the weapon stance chosen again and a random Idle played.
            void EndWashedUp();
            // The actor refused an action while washed up: unless its current action is performing,
            // the "WashedUp" action starts again under the refused action's sequence number.
            void RestartRefusedAction(std::uint16_t sequence);

            // Each throws std::out_of_range "invalid bitset<N> position" for a flag outside 1 to 512.
            bool HasQuestFlag(std::uint32_t flag) const { return HasQuestFlag(flag, difficulty_); }
            bool HasQuestFlag(std::uint32_t flag, std::uint32_t difficulty) const;
            // By the set's index (0 to 2) rather than the difficulty: an index past the sets throws
            // std::out_of_range too, where the difficulty form would fall back to the first set.
            bool HasQuestFlagAt(std::uint32_t flag, std::uint32_t index) const;
            bool HasAllQuestFlags(std::span<const std::uint32_t> flags) const { return HasAllQuestFlags(flags, difficulty_); }
            bool HasAllQuestFlags(std::span<const std::uint32_t> flags, std::uint32_t difficulty) const;
            bool HasNoQuestFlags(std::span<const std::uint32_t> flags) const { return HasNoQuestFlags(flags, difficulty_); }
            bool HasNoQuestFlags(std::span<const std::uint32_t> flags, std::uint32_t difficulty) const;
            void SetQuestFlag(std::uint32_t flag, bool on);

            void AddListener(PlayerListener* listener) { listeners_.push_back(listener); }
            void RemoveListener(PlayerListener* listener);

            const std::wstring& GetName() const { return name_; }
            std::uint32_t GetClass() const { return class_; }
            std::uint32_t GetExperience() const { return experience_; }
            std::uint32_t GetLevel() const { return level_; }
            std::uint32_t GetDifficulty() const { return difficulty_; }
            bool IsWashedUp() const { return washedUp_ != 0; }
            std::uint32_t GetGainedExperience() const { return gained_; }
            // The value that ends the full state, kept as it came.
            std::uint32_t GetLastValue() const { return lastValue_; }
            const QuestFlagBytes& GetQuestFlags(std::uint32_t difficulty) const { return questFlags_[SetIndex(difficulty)]; }

        private:
            // Difficulties 1 to 3; a value from the server outside them reads the first set.
            static std::size_t SetIndex(std::uint32_t difficulty) { return difficulty >= 1 && difficulty <= 3 ? difficulty - 1 : 0; }
            template <typename F>
            void TellListeners(F&& f);

            const PlayerType* type_;
            std::wstring name_;
            std::uint32_t class_ = 7;
            std::uint32_t experience_ = 0;
            std::uint32_t level_ = 1;
            std::uint32_t difficulty_ = 1;
            std::uint8_t washedUp_ = 0;
            std::uint32_t lastValue_ = 0;
            std::array<QuestFlagBytes, 3> questFlags_{};
            std::uint32_t gained_ = 0;
            bool questFlagsChanged_ = false;
            std::vector<PlayerListener*> listeners_;
            // Set while a restart runs: a restarted action that is itself refused restarts nothing.
            bool restarting_ = false;
        };

        // The factory of "Player" types: a type whose path is the id of a Data/Characters.dat row is
        // set up from that row.
        class PlayerFactory : public ComponentTypeFactory
        {
        public:
            explicit PlayerFactory(ComponentRegistry& registry) : ComponentTypeFactory(registry, "Player") {}
            ComponentType* CreateType(ObjectType& owner) const override { return new PlayerType(owner); }
            void ApplyDataRow(ComponentType& type, const std::wstring& typePath) const override;
        };
    }
}

#pragma once
// Skills::PassiveSkillAllocation: the character's allocated passives as the server last sent them,
// checked to form a tree from the class's start node, and the screen's allocate and refund checks.

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "stats/passive_skill_graph.h"

namespace Network
{
    class TcpStream;
}

namespace Skills
{
    class InvalidCharacter : public std::runtime_error
    {
    public:
        InvalidCharacter() : std::runtime_error("Character invalid") {}
    };

    class PassiveSkillAllocation;

    class PassiveSkillAllocationListener
    {
    public:
        virtual void OnPassiveAllocated(PassiveSkillAllocation& allocation, const Data::RowReference& passive) = 0;
        virtual void OnPassiveRemoved(PassiveSkillAllocation& allocation, const Data::RowReference& passive) = 0;
        // The respec points or the point base changed.
        virtual void OnChanged(PassiveSkillAllocation& allocation) = 0;

    protected:
        ~PassiveSkillAllocationListener() = default;
    };

    // Message 23 as it arrives after its id byte.
    struct PassiveSkillsMessage
    {
        std::vector<std::uint16_t> allocated;
        std::uint16_t respecPoints = 0;
        std::uint16_t pointBase = 0;
        std::uint8_t bonusPoints = 0;
        std::uint8_t characterClass = 0;

        // Count and points big-endian, graph ids as they lie (little-endian). False on a short
        // stream (the message is read again when more bytes arrive); nothing is sized from the count.
        bool Read(Network::TcpStream& stream);
    };

    class PassiveSkillAllocation
    {
    public:
        explicit PassiveSkillAllocation(PassiveSkillGraphHandle graph);

        // Applies the server's state, tells the listeners, then raises InvalidCharacter when the
        // new state is not a valid tree (the state is kept).
        void ApplyServerState(std::uint32_t pointBase, std::int32_t characterClass, const std::vector<std::uint16_t>& allocated,
                              std::int32_t bonusPoints, std::uint32_t respecPoints);
        void Apply(const PassiveSkillsMessage& message)
        {
            ApplyServerState(message.pointBase, message.characterClass, message.allocated, message.bonusPoints, message.respecPoints);
        }

        bool IsValid() const;
        bool CanAllocate(const Data::RowReference& passive) const;
        bool CanRefund(const Data::RowReference& passive) const;
        bool IsAllocatedOrOwnStart(const Data::RowReference& passive) const;
        bool IsOwnStart(const PassiveSkillNode& node) const;

        void AddListener(PassiveSkillAllocationListener& listener) { listeners_.push_back(&listener); }
        void RemoveListener(PassiveSkillAllocationListener& listener);

        const std::vector<std::uint16_t>& GetAllocated() const { return allocated_; }
        std::int32_t GetPointsLeft() const;
        std::int32_t GetClass() const { return class_; }
        std::uint32_t GetRespecPoints() const { return respecPoints_; }
        // The character's level, which the session keeps current.
        void SetLevel(std::uint32_t level) { level_ = level; }
        std::uint32_t GetLevel() const { return level_; }
        const PassiveSkillGraph& GetGraph() const { return *graph_; }

    private:
        bool IsAllocated(std::uint32_t graphId) const;
        static std::uint32_t GraphId(const Data::RowReference& passive);

        PassiveSkillGraphHandle graph_;
        std::vector<std::uint16_t> allocated_;
        std::int32_t class_ = 0;
        std::int32_t bonusPoints_ = 0;
        std::uint32_t respecPoints_ = 0;
        std::uint32_t pointBase_ = 0;
        std::uint32_t level_ = 1;
        std::vector<PassiveSkillAllocationListener*> listeners_;
    };
}

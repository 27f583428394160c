#pragma once
// The "Sockets" component: up to six sockets with colour codes, the items socketed in them (full
// item records nested in the component's record) and the sizes of the groups of linked sockets.

#include <algorithm>
#include <array>
#include <initializer_list>
#include <cstdint>
#include <memory>
#include <string>

#include "items/item.h"

namespace Items
{
    class SocketsType : public ItemComponentType
    {
    public:
        static constexpr const char* kName = "Sockets";
        static constexpr std::size_t PositionCount = 7;
        using ItemComponentType::ItemComponentType;
        ComponentLayout GetComponentLayout() const override;
        // "socket_info": tokens index:x:y; tokens of another form or with an index outside 0-6 are
        // ignored.
        bool SetString(const std::string& name, const std::wstring& value) override;

        struct Position
        {
            std::int32_t x = 0;
            std::int32_t y = 0;
        };
        std::array<Position, PositionCount> positions{};
    };

    // The sizes of the groups of linked sockets, held in place (there are at most six) so that
    // reading a sockets record allocates nothing.
    class LinkGroups
    {
    public:
        static constexpr std::size_t Capacity = 6;
        LinkGroups() = default;
        // Throws std::length_error for more than six groups.
        LinkGroups(std::initializer_list<std::uint8_t> sizes) { assign(sizes.begin(), sizes.end()); }
        void assign(const std::uint8_t* first, const std::uint8_t* last);

        std::size_t size() const { return count_; }
        bool empty() const { return count_ == 0; }
        const std::uint8_t* begin() const { return sizes_.data(); }
        const std::uint8_t* end() const { return sizes_.data() + count_; }
        std::uint8_t operator[](std::size_t index) const { return sizes_[index]; }

        friend bool operator==(const LinkGroups& a, const LinkGroups& b)
        {
            return std::equal(a.begin(), a.end(), b.begin(), b.end());
        }

    private:
        std::array<std::uint8_t, Capacity> sizes_{};
        std::uint8_t count_ = 0;
    };

    class Sockets : public ItemComponent
    {
    public:
        static constexpr const char* kName = "Sockets";
        static constexpr std::size_t MaxSockets = 6;
        using ItemComponent::ItemComponent;

        // Colours and link groups; the other's socketed items are destroyed, none are copied.
        void CopyStateTo(ItemComponent& other) const override;
        void WriteState(RecordWriter& out) const override;
        // Throws Network::DeserialisationFailure for a socket count above 6 or link groups that
        // sum past 6, and for a socketed item of an unknown type (its state cannot be skipped).
        void ReadState(Network::TcpStream& stream) override;

        // The sum of the link group sizes.
        std::uint32_t GetSocketCount() const;

        std::array<std::int32_t, MaxSockets> colours{5, 5, 5, 5, 5, 5};
        std::array<std::unique_ptr<Item>, MaxSockets> items;
        LinkGroups linkGroups;
        std::uint8_t dataWithheld = 0;
    };

    // The item's own cosmetic effects, or those of a gem in one of its first six sockets below its
    // socket count: a gem past the linked sockets counts for nothing.
    bool HasCosmeticEffects(const Item& item);
}

#pragma once
// One description of a message's fields serves reading, writing and the smallest wire size: each
// record lists its fields once in a Visit member, and the three visitors below walk it. Reading
// stops at the first short read, and a list is sized only when its elements' smallest images are
// all buffered (or the framing is refused when they could never fit).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "network/packet.h"

namespace Sessions::Wire
{
    // A u16 count, then that many 16-bit units copied as they are (never byte-swapped).
    struct UnitList
    {
        std::vector<std::uint16_t> units;
        bool operator==(const UnitList&) const = default;
    };

    // A list whose count has the width of Count.
    template <typename Count, typename T>
    struct List
    {
        std::vector<T> items;
        bool operator==(const List&) const = default;
    };

    class Reader
    {
    public:
        static constexpr bool IsReading = true;
        explicit Reader(Network::TcpStream& stream) : stream_(stream) {}

        bool Short() const { return stream_.IsUnderflow(); }
        void operator()(std::uint8_t& v) { Network::ReadU8(stream_, v); }
        void operator()(std::uint16_t& v) { Network::ReadU16(stream_, v); }
        void operator()(std::uint32_t& v) { Network::ReadU32(stream_, v); }
        void operator()(std::int32_t& v) { Network::ReadI32(stream_, v); }
        void operator()(std::wstring& v) { Network::ReadWideString(stream_, v); }
        template <std::size_t N>
        void operator()(std::array<std::uint8_t, N>& v)
        {
            Network::ReadRaw(stream_, v.data(), N);
        }
        void operator()(UnitList& v)
        {
            std::uint16_t count = 0;
            Network::ReadU16(stream_, count);
            if (Short() || !Network::CountFits(stream_, count, 2))
                return;
            v.units.resize(count);
            Network::ReadRaw(stream_, v.units.data(), count * 2u);
        }
        template <typename Count, typename T>
        void operator()(List<Count, T>& v);
        template <typename T>
            requires requires(T& r, Reader& self) { r.Visit(self); }
        void operator()(T& record)
        {
            record.Visit(*this);
        }
        Network::TcpStream& Stream() { return stream_; }

    private:
        Network::TcpStream& stream_;
    };

    class Writer
    {
    public:
        static constexpr bool IsReading = false;
        explicit Writer(Network::TcpStream& stream) : stream_(stream) {}

        bool Short() const { return false; }
        void operator()(const std::uint8_t& v) { Network::WriteU8(stream_, v); }
        void operator()(const std::uint16_t& v) { Network::WriteU16(stream_, v); }
        void operator()(const std::uint32_t& v) { Network::WriteU32(stream_, v); }
        void operator()(const std::int32_t& v) { Network::WriteI32(stream_, v); }
        void operator()(const std::wstring& v) { Network::WriteWideString(stream_, v); }
        template <std::size_t N>
        void operator()(const std::array<std::uint8_t, N>& v)
        {
            Network::WriteRaw(stream_, v.data(), N);
        }
        void operator()(const UnitList& v)
        {
            Network::WriteU16(stream_, static_cast<std::uint16_t>(v.units.size()));
            Network::WriteRaw(stream_, v.units.data(), v.units.size() * 2);
        }
        template <typename Count, typename T>
        void operator()(const List<Count, T>& v)
        {
            const auto count = static_cast<Count>(v.items.size());
            (*this)(count);
            for (std::size_t i = 0; i < count; ++i)
                (*this)(v.items[i]);
        }
        // Records visit non-const members; writing does not change them.
        template <typename T>
            requires requires(T& r, Writer& self) { r.Visit(self); }
        void operator()(const T& record)
        {
            const_cast<T&>(record).Visit(*this);
        }
        Network::TcpStream& Stream() { return stream_; }

    private:
        Network::TcpStream& stream_;
    };

    // The fewest bytes a record can take on the wire (empty lists and strings, offline variants).
    class Sizer
    {
    public:
        static constexpr bool IsReading = false;
        bool Short() const { return false; }
        template <typename T>
            requires std::is_integral_v<T>
        void operator()(const T&)
        {
            size += sizeof(T);
        }
        void operator()(const std::wstring&) { size += 2; }
        template <std::size_t N>
        void operator()(const std::array<std::uint8_t, N>&)
        {
            size += N;
        }
        void operator()(const UnitList&) { size += 2; }
        template <typename Count, typename T>
        void operator()(const List<Count, T>&)
        {
            size += sizeof(Count);
        }
        template <typename T>
            requires requires(T& r, Sizer& self) { r.Visit(self); }
        void operator()(const T& record)
        {
            const_cast<T&>(record).Visit(*this);
        }
        std::size_t size = 0;
    };

    template <typename T>
    std::size_t MinimumSize()
    {
        Sizer sizer;
        T value{};
        sizer(value);
        return sizer.size;
    }

    template <typename Count, typename T>
    void Reader::operator()(List<Count, T>& v)
    {
        Count count = 0;
        (*this)(count);
        if (Short() || !Network::CountFits(stream_, count, MinimumSize<T>()))
            return;
        v.items.clear();
        v.items.resize(count);
        for (T& item : v.items)
        {
            (*this)(item);
            if (Short())
                return;
        }
    }
}

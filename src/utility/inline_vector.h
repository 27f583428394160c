#pragma once
// Utility::InlineVector<T, N>: a vector whose first N elements live inside the object, so that the
// short lists an object carries by the thousand (a mod's values, an item's mods, a few stats) cost
// no allocation; a longer list moves to the heap. Elements must move without throwing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace Utility
{
    template <typename T, std::size_t N>
    class InlineVector
    {
        static_assert(N > 0);
        static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_destructible_v<T>);

    public:
        using value_type = T;
        using size_type = std::size_t;
        using difference_type = std::ptrdiff_t;
        using reference = T&;
        using const_reference = const T&;
        using pointer = T*;
        using const_pointer = const T*;
        using iterator = T*;
        using const_iterator = const T*;
        static constexpr std::size_t InlineCapacity = N;

        // Provided, so that a value-initialised list does not zero its inline storage first.
        InlineVector() noexcept {}
        InlineVector(std::initializer_list<T> values) { Append(values.begin(), values.size()); }
        InlineVector(const std::vector<T>& values) { Append(values.data(), values.size()); }
        InlineVector(const InlineVector& other) { Append(other.data(), other.size()); }
        InlineVector(InlineVector&& other) noexcept { Take(other); }
        ~InlineVector() { Free(); }

        InlineVector& operator=(const InlineVector& other)
        {
            if (this == &other)
                return *this;
            if constexpr (std::is_nothrow_copy_constructible_v<T>)
            {
                if (other.size() <= capacity_)
                {
                    clear();
                    std::uninitialized_copy(other.begin(), other.end(), data_);
                    size_ = other.size_;
                    return *this;
                }
            }
            // Built aside first, so that a failing copy leaves this list as it was.
            InlineVector copy(other);
            *this = std::move(copy);
            return *this;
        }
        InlineVector& operator=(InlineVector&& other) noexcept
        {
            if (this != &other)
            {
                Free();
                Reset();
                Take(other);
            }
            return *this;
        }

        std::size_t size() const { return size_; }
        std::size_t capacity() const { return capacity_; }
        bool empty() const { return size_ == 0; }
        T* data() { return data_; }
        const T* data() const { return data_; }
        T* begin() { return data_; }
        T* end() { return data_ + size_; }
        const T* begin() const { return data_; }
        const T* end() const { return data_ + size_; }
        T& operator[](std::size_t i) { return data_[i]; }
        const T& operator[](std::size_t i) const { return data_[i]; }
        T& front() { return data_[0]; }
        const T& front() const { return data_[0]; }
        T& back() { return data_[size_ - 1]; }
        const T& back() const { return data_[size_ - 1]; }

        void reserve(std::size_t count)
        {
            if (count > capacity_)
                Grow(count);
        }
        // New elements are value-initialised; surplus ones are destroyed.
        void resize(std::size_t count)
        {
            if (count < size_)
            {
                std::destroy(data_ + count, data_ + size_);
                size_ = count;
                return;
            }
            reserve(count);
            std::uninitialized_value_construct(data_ + size_, data_ + count);
            size_ = count;
        }
        // resize for elements that are all stored right after: new elements are left
        // uninitialised (trivial types only).
        void resize_for_overwrite(std::size_t count)
        {
            static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
            reserve(count);
            size_ = static_cast<std::uint32_t>(count);
        }
        void clear() noexcept
        {
            std::destroy(data_, data_ + size_);
            size_ = 0;
        }

        void push_back(const T& value) { emplace_back(value); }
        void push_back(T&& value) { emplace_back(std::move(value)); }
        template <typename... Args>
        T& emplace_back(Args&&... args)
        {
            if (size_ == capacity_)
            {
                // Made before growing: the arguments may refer into this list.
                T made(std::forward<Args>(args)...);
                Grow(NextCapacity());
                ::new (static_cast<void*>(data_ + size_)) T(std::move(made));
            }
            else
                ::new (static_cast<void*>(data_ + size_)) T(std::forward<Args>(args)...);
            return data_[size_++];
        }
        void pop_back() noexcept
        {
            --size_;
            std::destroy_at(data_ + size_);
        }
        T* insert(const T* position, T value)
        {
            const std::size_t index = static_cast<std::size_t>(position - data_);
            if (size_ == capacity_)
                Grow(NextCapacity());
            T* const at = data_ + index;
            if (index == size_)
                ::new (static_cast<void*>(at)) T(std::move(value));
            else
            {
                ::new (static_cast<void*>(data_ + size_)) T(std::move(data_[size_ - 1]));
                std::move_backward(at, data_ + size_ - 1, data_ + size_);
                *at = std::move(value);
            }
            ++size_;
            return at;
        }
        T* erase(const T* position)
        {
            const std::size_t index = static_cast<std::size_t>(position - data_);
            std::move(data_ + index + 1, data_ + size_, data_ + index);
            pop_back();
            return data_ + index;
        }

        // The capacity a full list grows to: twice the old one, computed in the width of size_t so
        // that it cannot wrap, and held to the 32-bit count the list keeps (length_error beyond it).
        static std::size_t GrownCapacity(std::size_t capacity)
        {
            constexpr std::size_t Largest = std::numeric_limits<std::uint32_t>::max();
            if (capacity >= Largest)
                throw std::length_error("InlineVector too long");
            return std::min(capacity * 2, Largest);
        }

        friend bool operator==(const InlineVector& a, const InlineVector& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }
        friend bool operator==(const InlineVector& a, const std::vector<T>& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

    private:
        bool IsInline() const { return data_ == InlineData(); }
        T* InlineData() { return reinterpret_cast<T*>(inline_); }
        const T* InlineData() const { return reinterpret_cast<const T*>(inline_); }
        std::size_t NextCapacity() const { return GrownCapacity(capacity_); }

        // For the constructors: a copy that throws frees what was taken (no destructor runs then).
        void Append(const T* values, std::size_t count)
        {
            reserve(count);
            try
            {
                std::uninitialized_copy(values, values + count, data_ + size_);
            }
            catch (...)
            {
                Free();
                throw;
            }
            size_ += count;
        }

        void Grow(std::size_t count)
        {
            if (count > std::numeric_limits<std::uint32_t>::max())
                throw std::length_error("InlineVector too long");
            T* grown = std::allocator<T>{}.allocate(count);
            std::uninitialized_move(data_, data_ + size_, grown);
            std::destroy(data_, data_ + size_);
            if (!IsInline())
                std::allocator<T>{}.deallocate(data_, capacity_);
            data_ = grown;
            capacity_ = static_cast<std::uint32_t>(count);
        }

        // Destroys the elements and frees the heap storage; the fields are left for Reset or Take.
        void Free() noexcept
        {
            std::destroy(data_, data_ + size_);
            if (!IsInline())
                std::allocator<T>{}.deallocate(data_, capacity_);
        }
        void Reset() noexcept
        {
            data_ = InlineData();
            size_ = 0;
            capacity_ = N;
        }

        // Takes other's elements into this empty inline list; other is left empty and inline.
        void Take(InlineVector& other) noexcept
        {
            if (other.IsInline())
            {
                std::uninitialized_move(other.data_, other.data_ + other.size_, data_);
                size_ = other.size_;
                other.clear();
                return;
            }
            data_ = other.data_;
            size_ = other.size_;
            capacity_ = other.capacity_;
            other.Reset();
        }

        alignas(T) std::byte inline_[N * sizeof(T)];
        T* data_ = InlineData();
        std::uint32_t size_ = 0;
        std::uint32_t capacity_ = N;
    };
}

#pragma once
// Multicast event: objects expose one event per thing that can happen to them, and other objects
// subscribe handlers that are called in subscription order when the owner raises it.
//
// What users rely on:
// - No allocation for small handler sets: records live in an inline buffer until they outgrow it,
//   then in a heap block that doubles. Raising never allocates.
// - A handler may subscribe or unsubscribe any handler (itself included), raise the same event
//   again, or destroy the event's owner while the event is being raised. The raise never skips or
//   repeats a handler because of it and never touches a destroyed event.
// - Member handlers are removed by value (target and member function), so a subscriber needs no
//   token to unsubscribe in its destructor.
//
// Record kinds: a bound member function (removable by target and function), a free function
// (removable by function), a functor (a small trivially copyable callable, not removable) and a
// forwarder to another event of the same signature (not removable). Like the member records, a
// forwarder does not keep its target alive.
//
// Single-threaded: one event must not be used from two threads at once.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace Utility
{
    enum class DelegateKind : std::uint8_t
    {
        Member = 0,
        Function = 1,
        Forwarder = 2,
    };

    template <typename... Args>
    class Event;

    // One handler record: a pointer to its kind table followed by its data. Records are trivially
    // copyable so that the event can move them with memcpy and call a copy of the record, which
    // stays valid whatever the handler does to the event.
    template <typename... Args>
    struct Delegate
    {
        static constexpr std::size_t DataSize = 24;

        struct KindTable
        {
            DelegateKind kind;
            void (*invoke)(const Delegate& self, Args... args);
        };

        const KindTable* table = nullptr;
        alignas(std::max_align_t) unsigned char data[DataSize] = {};
    };

    template <typename... Args>
    class Event
    {
    public:
        using Record = Delegate<Args...>;

        Event() noexcept = default;
        Event(const Event&) = delete;
        Event& operator=(const Event&) = delete;

        ~Event()
        {
            // End every raise in progress: each will return right after its current handler.
            for (RaiseFrame* frame = m_raises; frame != nullptr; frame = frame->outer)
                frame->destroyed = true;
            if (m_records != Inline())
                std::free(m_records);
        }

        // Bound member function. The target is not owned; unsubscribe before it is destroyed.
        template <typename T>
        void Subscribe(T* target, void (T::*function)(Args...))
        {
            using Function = void (T::*)(Args...);
            static_assert(sizeof(Function) + sizeof(T*) <= Record::DataSize);
            Record record;
            record.table = &MemberTable<T>;
            std::memcpy(record.data, &target, sizeof target);
            std::memcpy(record.data + sizeof(T*), &function, sizeof function);
            Append(record);
        }

        // Removes the first record of this target and member function; nothing when none matches.
        template <typename T>
        void Unsubscribe(T* target, void (T::*function)(Args...))
        {
            Record probe;
            probe.table = &MemberTable<T>;
            std::memcpy(probe.data, &target, sizeof target);
            std::memcpy(probe.data + sizeof(T*), &function, sizeof function);
            RemoveFirst(probe, sizeof(T*) + sizeof function);
        }

        void Subscribe(void (*function)(Args...))
        {
            Record record;
            record.table = &FunctionTable;
            std::memcpy(record.data, &function, sizeof function);
            Append(record);
        }

        void Unsubscribe(void (*function)(Args...))
        {
            Record probe;
            probe.table = &FunctionTable;
            std::memcpy(probe.data, &function, sizeof function);
            RemoveFirst(probe, sizeof function);
        }

        // A small callable (a lambda capturing a few pointers or values). It cannot be removed, so it
        // must not capture anything that dies before the event.
        template <typename F>
            requires(std::is_invocable_v<const F&, Args...> && !std::is_pointer_v<F>)
        void SubscribeFunctor(F functor)
        {
            static_assert(std::is_trivially_copyable_v<F>, "functor records are moved with memcpy");
            static_assert(sizeof(F) <= Record::DataSize, "functor captures too much");
            static_assert(alignof(F) <= alignof(std::max_align_t));
            Record record;
            record.table = &FunctorTable<F>;
            ::new (static_cast<void*>(record.data)) F(functor);
            Append(record);
        }

        // Raises the other event with the same arguments. It cannot be removed, so the other event
        // must outlive this one.
        void Forward(Event& other)
        {
            Event* target = &other;
            Record record;
            record.table = &ForwarderTable;
            std::memcpy(record.data, &target, sizeof target);
            Append(record);
        }

        // A handler's exception ends the raise and goes on to the caller; the event stays usable.
        void Raise(Args... args)
        {
            RaiseFrame frame;
            frame.outer = m_raises;
            m_raises = &frame;
            // The frame leaves the list however the raise ends, so that neither a later raise nor
            // the destructor reaches a frame that is gone; a destroyed event is not touched.
            try
            {
                while (frame.position < m_count)
                {
                    const Record record = m_records[frame.position];
                    ++frame.position;
                    record.table->invoke(record, args...);
                    if (frame.destroyed)
                        return; // the event is gone: touch nothing of it
                }
            }
            catch (...)
            {
                if (!frame.destroyed)
                    m_raises = frame.outer;
                throw;
            }
            m_raises = frame.outer;
        }

        // Removes every record (a list that drops all its entries at once does this). A raise in
        // progress calls nothing further. The buffer keeps its capacity.
        void Clear() noexcept
        {
            m_count = 0;
            for (RaiseFrame* frame = m_raises; frame != nullptr; frame = frame->outer)
                frame->position = 0;
        }

        std::size_t Size() const noexcept { return m_count; }
        // True while a raise of this event is in progress (a handler is running).
        bool Raising() const noexcept { return m_raises != nullptr; }
        bool Empty() const noexcept { return m_count == 0; }
        // Records the buffer can hold before it has to grow (inline first, then the heap block).
        std::size_t Capacity() const noexcept { return m_capacity; }
        bool IsInline() const noexcept { return m_records == Inline(); }

        static constexpr std::size_t InlineCapacity = 4;

    private:
        struct RaiseFrame
        {
            std::size_t position = 0; // index of the next record to call
            bool destroyed = false;
            RaiseFrame* outer = nullptr;
        };

        Record* Inline() noexcept { return reinterpret_cast<Record*>(m_inline); }
        const Record* Inline() const noexcept { return reinterpret_cast<const Record*>(m_inline); }

        void Append(const Record& record)
        {
            if (m_count == m_capacity)
                Grow();
            m_records[m_count++] = record;
        }

        // Positions are indices, so raises in progress stay valid when the records move.
        void Grow()
        {
            const std::size_t capacity = m_records == Inline() ? 2 * InlineCapacity : 2 * m_capacity;
            auto* block = static_cast<Record*>(std::malloc(capacity * sizeof(Record)));
            if (block == nullptr)
                throw std::bad_alloc();
            std::memcpy(static_cast<void*>(block), m_records, m_count * sizeof(Record));
            if (m_records != Inline())
                std::free(m_records);
            m_records = block;
            m_capacity = capacity;
        }

        void RemoveFirst(const Record& probe, std::size_t compareBytes)
        {
            for (std::size_t i = 0; i < m_count; ++i)
            {
                if (m_records[i].table != probe.table || std::memcmp(m_records[i].data, probe.data, compareBytes) != 0)
                    continue;
                std::memmove(static_cast<void*>(m_records + i), m_records + i + 1, (m_count - i - 1) * sizeof(Record));
                --m_count;
                // Every raise in progress that has passed the removed record steps back with the
                // records that closed the gap; one at or before it finds the successor in its place.
                for (RaiseFrame* frame = m_raises; frame != nullptr; frame = frame->outer)
                    if (i < frame->position)
                        --frame->position;
                return;
            }
        }

        template <typename T>
        static void InvokeMember(const Record& self, Args... args)
        {
            T* target;
            void (T::*function)(Args...);
            std::memcpy(&target, self.data, sizeof target);
            std::memcpy(&function, self.data + sizeof(T*), sizeof function);
            if (target != nullptr && function != nullptr)
                (target->*function)(args...);
        }

        static void InvokeFunction(const Record& self, Args... args)
        {
            void (*function)(Args...);
            std::memcpy(&function, self.data, sizeof function);
            if (function != nullptr)
                function(args...);
        }

        template <typename F>
        static void InvokeFunctor(const Record& self, Args... args)
        {
            alignas(F) unsigned char storage[sizeof(F)];
            std::memcpy(storage, self.data, sizeof(F));
            (*std::launder(reinterpret_cast<const F*>(storage)))(args...);
        }

        static void InvokeForwarder(const Record& self, Args... args)
        {
            Event* target;
            std::memcpy(&target, self.data, sizeof target);
            target->Raise(args...);
        }

        template <typename T>
        static constexpr typename Record::KindTable MemberTable{DelegateKind::Member, &InvokeMember<T>};
        static constexpr typename Record::KindTable FunctionTable{DelegateKind::Function, &InvokeFunction};
        template <typename F>
        static constexpr typename Record::KindTable FunctorTable{DelegateKind::Function, &InvokeFunctor<F>};
        static constexpr typename Record::KindTable ForwarderTable{DelegateKind::Forwarder, &InvokeForwarder};

        RaiseFrame* m_raises = nullptr;
        Record* m_records = Inline();
        std::size_t m_count = 0;
        std::size_t m_capacity = InlineCapacity;
        alignas(Record) unsigned char m_inline[InlineCapacity * sizeof(Record)];
    };
}

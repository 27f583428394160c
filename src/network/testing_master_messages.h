/*
 * Describes each message's wire fields once, in a static Fields function that hands them to a
 * visitor in order. Each class passes itself to FieldMessage, which lets the base find that list
 * at compile time, and gives it the id of the message.
 */
#pragma once
// Messages of the testing-master connection: the client reports its process id (155, a U32Message)
// and status pairs (154); the master sends key presses (156) and mouse clicks (157).

#include <memory>
#include <string>

#include "network/packet.h"

namespace Network
{
    // These values identify messages on the wire, so both ends must agree on them.
    enum TestingMasterMessageId : std::uint8_t
    {
        TestingMasterStatusId = 154,
        TestingMasterProcessId = 155,
        TestingMasterKeyId = 156,
        TestingMasterClickId = 157,
    };

    class TestingMasterStatus : public FieldMessage<TestingMasterStatus>
    {
    public:
        // The defaults also make the class default-constructible, as a reader needs before it
        // fills the fields.
        TestingMasterStatus(std::wstring name = {}, std::wstring value = {})
            : FieldMessage(TestingMasterStatusId), name(std::move(name)), value(std::move(value)) {}
        // M is deduced, so one list serves both const and modifiable messages.
        template <class M, class Visit>
        static void Fields(M& m, Visit&& visit)
        {
            visit(m.name);
            visit(m.value);
        }
        std::wstring name;
        std::wstring value;
    };

    class TestingMasterKey : public FieldMessage<TestingMasterKey>
    {
    public:
        TestingMasterKey() : FieldMessage(TestingMasterKeyId) {}
        template <class M, class Visit>
        static void Fields(M& m, Visit&& visit)
        {
            visit(m.shift);
            visit(m.down);
            visit(m.virtualKey);
        }
        std::uint8_t shift = 0;
        std::uint8_t down = 0;
        std::uint8_t virtualKey = 0;
    };

    class TestingMasterClick : public FieldMessage<TestingMasterClick>
    {
    public:
        TestingMasterClick() : FieldMessage(TestingMasterClickId) {}
        template <class M, class Visit>
        static void Fields(M& m, Visit&& visit)
        {
            visit(m.x);
            visit(m.y);
            // Visited to keep its four bytes in the layout.
            visit(m.unused);
        }
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        std::uint32_t unused = 0;
    };
}

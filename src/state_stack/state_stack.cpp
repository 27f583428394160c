/*
 * Holds one callback for the whole process, built on first use, and passes statuses to it; an
 * empty callback drops them.
 */
#include "state_stack/state_stack.h"

namespace States
{
    namespace
    {
        StatusSender& Sender()
        {
            static StatusSender sender;
            return sender;
        }
    }

    void SetStatusSender(StatusSender sender) { Sender() = std::move(sender); }

    void SendStatus(const std::wstring& name, const std::wstring& value)
    {
        if (Sender())
            Sender()(name, value);
    }
}

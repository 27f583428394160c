#pragma once
// An application state (loading screen, login, in-game, ...): three flags that decide what reaches
// the states below it on the stack, a name, and the operations the stack calls.

#include <cstdint>
#include <string>

#include "platform/device/graphics_device.h"
#include "platform/input/window_messages.h"

namespace States
{
    class State
    {
    public:
        State(std::wstring name, bool stopUpdateBelow, bool stopRenderBelow, bool modal)
            : m_stopUpdateBelow(stopUpdateBelow), m_stopRenderBelow(stopRenderBelow), m_modal(modal), m_name(std::move(name))
        {
        }
        virtual ~State() = default;
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        virtual void FrameMove(std::uint64_t, std::uint32_t) {}
        virtual void FrameRender(Platform::GraphicsDevice&, double, double) {}
        virtual Platform::HResult OnDeviceCreated(Platform::GraphicsDevice&, const Platform::SurfaceDescription&) { return Platform::kOk; }
        virtual Platform::HResult OnDeviceReset(Platform::GraphicsDevice&, const Platform::SurfaceDescription&) { return Platform::kOk; }
        virtual void OnDeviceLost() {}
        virtual void OnDeviceDestroyed() {}
        virtual bool HandleWindowMessage(Platform::WindowHandle, std::uint32_t, Platform::WParam, Platform::LParam) { return false; }
        // Became a stack member (pushed, or put in place of the top).
        virtual void Enter() {}
        // Left the stack (popped or replaced).
        virtual void Exit() {}
        // Another state was pushed over it / the state above it was popped.
        virtual void Covered() {}
        virtual void Uncovered() {}

        std::wstring GetName() const { return m_name; }
        bool StopsUpdateBelow() const { return m_stopUpdateBelow; }
        bool StopsRenderBelow() const { return m_stopRenderBelow; }
        bool IsModal() const { return m_modal; }

    protected:
        bool m_stopUpdateBelow;
        bool m_stopRenderBelow;
        bool m_modal;

    private:
        std::wstring m_name;
    };
}

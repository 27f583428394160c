#pragma once
// Resource::Handle<T>: a counted pointer to a cached resource, and the get-or-load accessor that
// every resource type uses.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "resource/exception.h"
#include "resource/manager.h"
#include "resource/resource.h"

namespace Resource
{
    template <typename T>
    class Handle
    {
    public:
        Handle() = default;
        // Counts a reference on the resource (and stamps the current generation).
        explicit Handle(T* resource) : resource_(resource)
        {
            if (resource_ != nullptr)
                AddReference(*resource_);
        }
        Handle(const Handle& other) : Handle(other.resource_) {}
        Handle(Handle&& other) noexcept : resource_(std::exchange(other.resource_, nullptr)) {}
        template <typename U>
            requires(std::is_convertible_v<U*, T*>)
        Handle(const Handle<U>& other) : Handle(other.Get())
        {
        }
        Handle& operator=(const Handle& other)
        {
            if (this != &other)
                Handle(other).Swap(*this);
            return *this;
        }
        Handle& operator=(Handle&& other) noexcept
        {
            if (this != &other)
            {
                Release();
                resource_ = std::exchange(other.resource_, nullptr);
            }
            return *this;
        }
        ~Handle() { Release(); }

        // Drops the reference (the resource goes back to its cache at count 0); the handle becomes
        // null. Device resources use the same path: their manager overrides the destruction.
        void Release()
        {
            static_assert(std::is_base_of_v<Resource, T>);  // here, since T may be incomplete above
            if (T* resource = std::exchange(resource_, nullptr))
                RemoveReference(*resource);
        }
        void Reset() { Release(); }

        T* Get() const { return resource_; }
        T* operator->() const { return resource_; }
        T& operator*() const { return *resource_; }
        explicit operator bool() const { return resource_ != nullptr; }
        void Swap(Handle& other) noexcept { std::swap(resource_, other.resource_); }

        friend bool operator==(const Handle& a, const Handle& b) { return a.resource_ == b.resource_; }

        // Get-or-load: the resource cached under this path, or a new T(path, manager) registered
        // there. A constructor that throws is reported once through the error-report hook and the
        // exception is rethrown unchanged; nothing is registered then.
        static Handle Load(std::wstring_view path, Manager& manager = Manager::GetGlobal());

    private:
        T* resource_ = nullptr;
    };

    template <typename T>
    Handle<T> Handle<T>::Load(std::wstring_view path, Manager& manager)
    {
        if (Resource* found = manager.Find(path))
        {
            // Count it before anything can fail, so that a mismatch parks it again.
            Handle<Resource> held(found);
            if (T* typed = dynamic_cast<T*>(found))
                return Handle(typed);
            Exception error(std::wstring{path});
            error << L"Resource is already loaded as another type";
            ReportError(error);
            throw error;
        }
        std::unique_ptr<T> created;
        try
        {
            created = std::make_unique<T>(std::wstring{path}, manager);
        }
        catch (const std::exception& error)
        {
            ReportError(error);
            throw;
        }
        manager.Register(*created);
        return Handle(created.release());
    }

    // Releases every handle of a range, each becoming null.
    template <typename T>
    void ReleaseHandles(std::span<Handle<T>> handles)
    {
        for (Handle<T>& handle : handles)
            handle.Release();
    }

    // A new counted handle to the resource that another object's handle member holds.
    template <typename T>
    Handle<T> CopyHeldHandle(const Handle<T>& held)
    {
        return Handle<T>(held);
    }
}

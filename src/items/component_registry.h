#pragma once
// The item component registry: the sixteen item component factories by name, installed into the
// item type register as the "ot" kind by a scope object that program main holds.

#include <memory>
#include <vector>

#include "data/item_type_register.h"
#include "object_model/component.h"
#include "resource/handle.h"

namespace Items
{
    class ComponentRegistry : public Game::ComponentRegistry
    {
    public:
        // Builds the factories in their fixed order; factories with data tables load them.
        ComponentRegistry();
        // Destroys the factories in reverse order, each erasing its name.
        ~ComponentRegistry() override;

    private:
        std::vector<std::unique_ptr<Game::ComponentTypeFactory>> factories_;
    };

    // Start-up scope object: the item component registry as kind "ot" of the item type register
    // while it lives.
    class RegisterItemKind
    {
    public:
        RegisterItemKind();
        ~RegisterItemKind();
        RegisterItemKind(const RegisterItemKind&) = delete;
        RegisterItemKind& operator=(const RegisterItemKind&) = delete;

        ComponentRegistry& GetRegistry() { return *registry_; }

    private:
        ::Resource::Handle<ItemTypeRegister> register_;
        std::unique_ptr<ComponentRegistry> registry_;
    };
}

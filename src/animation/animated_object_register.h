#pragma once
// "Metadata/AnimatedObjectRegister": the two kinds of animated-object files ("ao", "aoc") with
// their component registries, and the index of virtual types being loaded; the four tables that
// hand a virtual type's components their asset paths; and the start-up scopes that install the
// kinds.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/object_tables.h"
#include "object_model/component.h"
#include "object_model/object_type.h"
#include "resource/handle.h"
#include "resource/resource.h"

namespace Animation
{
    class AnimatedObjectRegister : public ::Resource::Resource
    {
    public:
        static constexpr const wchar_t* ResourcePath = L"Metadata/AnimatedObjectRegister";

        struct Kind
        {
            std::wstring extension;
            Game::ComponentRegistry* registry = nullptr;
        };

        // Reads no file.
        AnimatedObjectRegister(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner) {}

        Game::ObjectTypeKinds GetKinds();

        // Data/MiscAnimated.dat, loaded on the first call and kept while the register lives: effects
        // name their animated objects by row, and a table dropped between spawns is decoded again
        // for each one. A failed load throws and is tried again by the next call.
        const Data::TableHandle<Data::MiscAnimated_Row>& GetMiscAnimatedTable();

        // Virtual types, sorted by the stem's path hash.
        Game::ObjectTypeIndex index;
        Kind serverKind;
        Kind clientKind;

    private:
        Data::TableHandle<Data::MiscAnimated_Row> miscAnimated_;
    };
    using AnimatedObjectRegisterHandle = ::Resource::Handle<AnimatedObjectRegister>;

    AnimatedObjectRegisterHandle GetAnimatedObjectRegister();

    // "ast_table", "amd_table", "sm_table", "fmt_table": {type stem -> asset path} while a virtual
    // type loads. Reads no file.
    class AnimatedObjectTable : public ::Resource::Resource
    {
    public:
        struct Entry
        {
            // Owned by whoever added the entry.
            const std::wstring* key;
            const std::wstring* value;
        };
        using Handle = ::Resource::Handle<AnimatedObjectTable>;

        AnimatedObjectTable(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner) {}

        // An entry for the lifetime of the scope: inserted at its sorted place, removed (the entry at
        // the key's sorted place) when the scope ends. The scope keeps the key and value.
        class ScopedEntry
        {
        public:
            ScopedEntry(Handle table, std::wstring key, std::wstring value);
            ~ScopedEntry();
            ScopedEntry(const ScopedEntry&) = delete;
            ScopedEntry& operator=(const ScopedEntry&) = delete;

        private:
            Handle table_;
            std::wstring key_;
            std::wstring value_;
        };

        struct Found
        {
            Handle table;
            const std::wstring* value = nullptr;
            explicit operator bool() const { return value != nullptr; }
        };
        // The value of the entry whose key equals the stem exactly, else empty.
        Found Find(std::wstring_view stem);
        const std::vector<Entry>& Entries() const { return entries_; }

    private:
        std::vector<Entry> entries_;
    };

    AnimatedObjectTable::Handle GetAnimatedObjectTable(std::wstring_view name);

    // A component factory with a table: its prepare step looks the type stem up in the table and
    // hands the value to Apply.
    class TableComponentTypeFactory : public Game::ComponentTypeFactory
    {
    public:
        TableComponentTypeFactory(Game::ComponentRegistry& registry, const char* name, const wchar_t* table);
        void ApplyDataRow(Game::ComponentType& type, const std::wstring& typePath) const override;

    protected:
        virtual void Apply(Game::ComponentType& type, const std::wstring& value) const = 0;

    private:
        AnimatedObjectTable::Handle table_;
    };

    // The "ao" kind: AnimationController (with "amd_table"), AttachedAnimatedObject and Hull. A scope
    // of the program's main: installed as kind 1 when made, emptied when it ends.
    class RegisterAnimatedObjectKind
    {
    public:
        RegisterAnimatedObjectKind();
        ~RegisterAnimatedObjectKind();
        RegisterAnimatedObjectKind(const RegisterAnimatedObjectKind&) = delete;
        RegisterAnimatedObjectKind& operator=(const RegisterAnimatedObjectKind&) = delete;

        Game::ComponentRegistry& GetRegistry() { return *registry_; }

    private:
        AnimatedObjectRegisterHandle register_;
        std::unique_ptr<Game::ComponentRegistry> registry_;
        std::vector<std::unique_ptr<Game::ComponentTypeFactory>> factories_;
    };

    // The registry of the client components ("aoc"): a name map and the factories it owns, made in
    // the registry's order and destroyed in reverse.
    class ClientComponentRegistry : public Game::ComponentRegistry
    {
    public:
        ClientComponentRegistry() = default;
        ~ClientComponentRegistry() override;

        // Makes a factory on this registry and keeps it.
        template <typename Factory, typename... Args>
        Factory& Add(Args&&... args)
        {
            auto factory = std::make_unique<Factory>(*this, std::forward<Args>(args)...);
            Factory& result = *factory;
            factories_.push_back(std::move(factory));
            return result;
        }

    private:
        std::vector<std::unique_ptr<Game::ComponentTypeFactory>> factories_;
    };

    // What fills the client registry: the libraries that build the client components install it
    // (the lower library does not know them). Called by RegisterComponentTypes in its order.
    using ClientComponentInstaller = void (*)(ClientComponentRegistry& registry);
    void SetClientComponentInstaller(ClientComponentInstaller installer);

    // Builds the client registry through the installer (an empty registry without one).
    std::unique_ptr<ClientComponentRegistry> RegisterComponentTypes();

    // The "aoc" kind: a scope of the program's main that installs kind 2 when made and empties it
    // when it ends.
    class RegisterClientAnimatedObjectKind
    {
    public:
        RegisterClientAnimatedObjectKind();
        ~RegisterClientAnimatedObjectKind();
        RegisterClientAnimatedObjectKind(const RegisterClientAnimatedObjectKind&) = delete;
        RegisterClientAnimatedObjectKind& operator=(const RegisterClientAnimatedObjectKind&) = delete;

        ClientComponentRegistry& GetRegistry() { return *registry_; }

    private:
        AnimatedObjectRegisterHandle register_;
        std::unique_ptr<ClientComponentRegistry> registry_;
    };
}

#pragma once
// Object types: the ordered component types that every object of a type is built from, parsed
// from the type's kind files ("ot", "otc") with their base types, and the key-sorted index of type
// paths that the type registers share.

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "resource/handle.h"
#include "resource/resource.h"

namespace Game
{
    class ComponentType;
    class ComponentRegistry;
    class ObjectTypeIndex;

    namespace Components
    {
        class PositionedType;
    }

    // MurmurHash2 (seed 0) over the low byte of each UTF-16 unit of the path.
    std::uint32_t HashTypePath(std::wstring_view path);

    // True when the text has at least seven characters and they are the literal's seven.
    bool StartsWithPrefix7(std::string_view text, const char (&literal)[8]);

    // The narrow form of a name in a type file: characters outside ASCII are dropped.
    std::string NarrowTypeFileName(std::wstring_view name);

    // Values of "_string0" .. "_string9" of the component section being read.
    std::vector<std::wstring>& TemporaryStrings();

    // Where metadata files are found: the content pack and the disk, unless a test installs its own.
    class MetadataFiles
    {
    public:
        virtual ~MetadataFiles() = default;
        virtual bool Exists(const std::wstring& path) = 0;
        // An opened UTF-16 text stream (byte-order mark skipped), or null when it cannot be opened.
        virtual std::unique_ptr<std::wistream> Open(const std::wstring& path) = 0;
    };
    MetadataFiles& GetMetadataFiles();
    // Null restores the content pack and the disk.
    void SetMetadataFiles(MetadataFiles* files);

    struct ObjectTypeKinds
    {
        ObjectTypeIndex* typeIndex = nullptr;
        std::wstring firstKind;
        ComponentRegistry* firstRegistry = nullptr;
        std::wstring secondKind;
        ComponentRegistry* secondRegistry = nullptr;
    };

    class ObjectTypeIndex
    {
    public:
        struct Entry
        {
            std::uint32_t key;
            const std::wstring* path;
            // Null: a missing kind file is an error; empty: it is skipped; otherwise the type whose
            // files stand in for a missing one.
            const std::wstring* parentPath;
        };

        // Replaces the paths of an entry with the same key, else inserts at the sorted place.
        std::uint32_t Insert(const std::wstring* path, const std::wstring* parentPath);
        void Erase(std::size_t position);
        // Erases the entry of the path's key, when there is one.
        void Erase(std::wstring_view path);
        const Entry* Find(std::uint32_t key) const;
        const std::vector<Entry>& Entries() const { return entries_; }

    private:
        std::vector<Entry> entries_;
    };

    class ObjectType
    {
    public:
        static constexpr std::size_t MaxComponents = 255;

        explicit ObjectType(std::wstring_view path);
        virtual ~ObjectType();
        ObjectType(const ObjectType&) = delete;
        ObjectType& operator=(const ObjectType&) = delete;

        void Parse(const ObjectTypeKinds& kinds, const std::wstring& path);
        void ParseKind(const std::wstring& path, const std::wstring& kind, ComponentRegistry& registry, const ObjectTypeKinds& kinds);
        void ParseFile(std::wistream& stream, const std::wstring& path, const std::wstring& kind, ComponentRegistry& registry, const ObjectTypeKinds& kinds);
        // Throws std::runtime_error "Too many components in object" past 255.
        void AddComponentType(std::unique_ptr<ComponentType> type, const char* name);
        void ApplyDataRow(ComponentRegistry& registry, std::size_t index, const std::wstring& path);

        std::uint32_t GetPathKey() const { return pathKey_; }
        std::size_t GetComponentCount() const { return componentTypes_.size(); }
        ComponentType& GetComponentType(std::size_t index) const { return *componentTypes_[index]; }
        // -1 when the type has no component of that name.
        int FindComponent(std::string_view name) const;
        std::uint32_t GetNetworkedCount() const { return networkedCount_; }

    private:
        std::uint32_t pathKey_;
        std::vector<std::unique_ptr<ComponentType>> componentTypes_;
        std::vector<const char*> componentNames_;
        std::unordered_map<std::string_view, int> componentIndex_;
        std::uint32_t networkedCount_ = 0;
        // The paths whose kind files are being read, outermost first: a base chain that comes back
        // to one of them would recurse without end.
        std::vector<std::wstring> baseChain_;
    };

    class GameObjectType : public ObjectType
    {
    public:
        explicit GameObjectType(const std::wstring& path);

        Components::PositionedType& GetPositionedType() const { return *positionedType_; }
        bool IsSerialised() const { return serialised_; }
        // 0 both sides, 1 client only, 2 server only.
        std::uint32_t GetSide() const { return side_; }
        // The index of the type's component of each game-object component kind (Game::ComponentKind),
        // -1 for a kind it lacks: found by name once, when the type is read, rather than for every
        // object built.
        int GetKindComponent(std::size_t kind) const { return kindComponents_[kind]; }

    private:
        Components::PositionedType* positionedType_;
        std::vector<int> kindComponents_;
        bool serialised_ = true;
        std::uint32_t side_ = 0;
    };

    class GameObjectTypeResource : public Resource::Resource
    {
    public:
        GameObjectTypeResource(std::wstring path, ::Resource::Manager& owner);
        // The replacement step of the getter, after a type's file was missing: false and an empty
        // handle while the replacement table is inactive or names no replacement for the path;
        // otherwise true with the type of the replacement path, from the cache or newly built (an
        // error while building it is reported and passed on).
        static bool LoadReplacement(const wchar_t* path, ::Resource::Handle<GameObjectTypeResource>& out, ::Resource::Manager& cache);
        GameObjectType& GetType() { return type_; }
        const GameObjectType& GetType() const { return type_; }

    private:
        GameObjectType type_;
    };
    using GameObjectTypeHandle = ::Resource::Handle<GameObjectTypeResource>;

    // The type of the path from the cache, built when absent. A type file that turns out to be
    // missing (File::FileNotFound) is reported, then the type is taken from the replacement name of
    // the path when there is one; otherwise the exception is passed on.
    GameObjectTypeHandle GetObjectType(std::wstring_view path, ::Resource::Manager& cache = ::Resource::Manager::GetGlobal());
}

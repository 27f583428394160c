/*
 * Turns paths, row numbers and mesh asset paths into loaded animated-object types. The getters
 * meet in GetAnimatedObjectType; constructing a type cuts the extension off its path and parses
 * the stem with the register's current kinds, so these have to be installed first. For a virtual
 * type, the mesh getters put its parent and asset paths under that same stem into shared tables
 * for just the length of the load.
 */
#include "animation/animated_object_type.h"
#include "file/load_or_replacement.h"

#include <stdexcept>

#include "animation/animated_object_register.h"
#include "data/object_tables.h"
#include "file/file_exceptions.h"
#include "resource/exception.h"
#include "resource/replaced_names.h"

namespace Animation
{
    namespace
    {
        std::wstring CheckedStem(const std::wstring& path)
        {
            // The size test comes first because the subtraction would wrap on a shorter path.
            // "Metadata/Box.ao" gives "Metadata/Box"; "Box.aoc" and "Box.AO" are refused.
            if (path.size() < 3 || path.compare(path.size() - 3, 3, L".ao") != 0)
                throw ::Resource::Exception(path) << L"Filename must end with .ao";
            return path.substr(0, path.size() - 3);
        }
    }

    // type_ is built from stem_, so stem_ has to be declared before it in the class. A bad
    // extension throws before anything is parsed.
    AnimatedObjectType::AnimatedObjectType(std::wstring path, ::Resource::Manager& owner)
        : Resource(std::move(path), owner), stem_(CheckedStem(Path())), type_(stem_)
    {
        AnimatedObjectRegisterHandle animatedRegister = GetAnimatedObjectRegister();
        type_.Parse(animatedRegister->GetKinds(), stem_);
    }

    AnimatedObjectTypeHandle GetAnimatedObjectType(std::wstring_view path, ::Resource::Manager& manager)
    {
        return File::LoadOrReplacement<AnimatedObjectType>(path, manager);
    }

    AnimatedObjectTypeHandle GetAnimatedObjectTypeFromCString(const wchar_t* path, ::Resource::Manager& manager)
    {
        return GetAnimatedObjectType(std::wstring_view(path), manager);
    }

    AnimatedObjectTypeHandle GetMiscAnimatedObjectType(int number)
    {
        // The register keeps the table; the handle copy keeps it should the register go meanwhile.
        const AnimatedObjectRegisterHandle animatedRegister = GetAnimatedObjectRegister();
        const Data::TableHandle<Data::MiscAnimated_Row> table = animatedRegister->GetMiscAnimatedTable();
        // Numbers count from 1: with 10 rows, 1 to 10 are valid and read rows 0 to 9. Zero must be
        // refused here, as taking 1 from it would wrap to a huge row index.
        if (number < 1 || static_cast<std::uint32_t>(number) > table->RowCount())
            throw std::out_of_range("No MiscAnimated row has the number " + std::to_string(number));
        return GetAnimatedObjectType((*table)[static_cast<std::uint32_t>(number - 1)].AnimatedObject());
    }

    namespace
    {
        // The register entry of a virtual type for the length of its load.
        class VirtualTypeEntry
        {
        public:
            VirtualTypeEntry(std::wstring stem, std::wstring parent) : register_(GetAnimatedObjectRegister()), stem_(std::move(stem)), parent_(std::move(parent))
            {
                // Passes the addresses of the members, which live until the destructor has erased
                // the entry.
                register_->index.Insert(&stem_, &parent_);
            }
            ~VirtualTypeEntry() { register_->index.Erase(std::wstring_view(stem_)); }
            VirtualTypeEntry(const VirtualTypeEntry&) = delete;
            VirtualTypeEntry& operator=(const VirtualTypeEntry&) = delete;

        private:
            AnimatedObjectRegisterHandle register_;
            std::wstring stem_;
            std::wstring parent_;
        };

        std::wstring StemOf(std::wstring_view path)
        {
            // Drops the last three characters without looking at them; CheckedStem tests the
            // extension when the type is constructed. A path shorter than three gives an empty
            // stem.
            return std::wstring(path.substr(0, path.size() >= 3 ? path.size() - 3 : 0));
        }
    }

    AnimatedObjectTypeHandle GetFixedMeshObjectType(std::wstring_view path, std::wstring_view fixedMesh)
    {
        const std::wstring stem = StemOf(path);
        // Destroyed in reverse: the register entry goes before the table entry.
        AnimatedObjectTable::ScopedEntry mesh(GetAnimatedObjectTable(L"fmt_table"), stem, std::wstring(fixedMesh));
        VirtualTypeEntry entry(stem, L"Metadata/FmtParent");
        // The handle is made before the locals are destroyed, so the load runs with both entries
        // in place. An exception removes them too.
        return GetAnimatedObjectType(path);
    }

    AnimatedObjectTypeHandle GetSkinnedMeshObjectType(std::wstring_view path, std::wstring_view skeleton, std::wstring_view animationMetadata,
                                                      std::wstring_view skinnedMesh)
    {
        const std::wstring stem = StemOf(path);
        // The three entries can share a stem because each sits in its own table. The stem must
        // match the one CheckedStem cuts from the path, since table lookups are exact.
        AnimatedObjectTable::ScopedEntry skeletonEntry(GetAnimatedObjectTable(L"ast_table"), stem, std::wstring(skeleton));
        AnimatedObjectTable::ScopedEntry metadataEntry(GetAnimatedObjectTable(L"amd_table"), stem, std::wstring(animationMetadata));
        AnimatedObjectTable::ScopedEntry meshEntry(GetAnimatedObjectTable(L"sm_table"), stem, std::wstring(skinnedMesh));
        VirtualTypeEntry entry(stem, L"Metadata/Parent");
        return GetAnimatedObjectType(path);
    }
}

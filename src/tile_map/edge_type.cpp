/*
 * Builds edge types from their text files and tells how edges compare. The constructor reads
 * fields in file order and then branches: a virtual type fetches two inner edge types through
 * GetEdgeType, which can lead back into the constructor for another file, while a plain type reads
 * optional trailing fields. HasDistinctSides and Matches work on the finished fields and judge a
 * virtual type by its inner types.
 */
#include "tile_map/edge_type.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "file/load_or_replacement.h"
#include "utility/stream_readers.h"
#include "utility/text.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "resource/exception.h"

namespace Terrain::Generation
{
    namespace
    {
        // Paths of the virtual edge types being read on this thread, so that a cycle through the
        // getter (a -> b -> a) is refused instead of recursing without end.
        thread_local std::vector<std::wstring> loading;

        // Keeps a path on the list for one scope, also when an inner load throws, so a failed read
        // leaves no stale entry to refuse a later load. A copy would pop twice.
        class LoadingGuard
        {
        public:
            explicit LoadingGuard(const std::wstring& path) { loading.push_back(path); }
            ~LoadingGuard() { loading.pop_back(); }
            LoadingGuard(const LoadingGuard&) = delete;
            LoadingGuard& operator=(const LoadingGuard&) = delete;
        };

        // "wildcard" is no ground type; a quoted token loses its quotes.
        GroundTypeHandle ReadGroundType(std::wistream& stream, const std::wstring& path)
        {
            std::wstring token;
            if (!(stream >> token))
                throw ::Resource::Exception(path) << L"Unexpected end of file when expecting filename of ground type or \"wildcard\".";
            if (token == L"wildcard")
                return {};
            if (token.size() >= 2 && token.front() == L'"' && token.back() == L'"')
                token = token.substr(1, token.size() - 2);
            return GetGroundType(token);
        }

        // A leading token that does not begin with 'm' is a flag; the token after it is read in its place.
        void ReadOptionalFlag(std::wistream& stream, std::wstring& token, bool& flag)
        {
            // The 'm' is taken as the start of a ground type path, so a file may leave the flags
            // out.
            if (!token.empty() && token.front() == L'm')
                return;
            std::wistringstream number(token);
            bool value = false;
            if (Utility::ReadFlag(number, value))
                flag = value;
            token.clear();
            stream >> token;
        }
    }

    EdgeType::EdgeType(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner)
    {
        const std::wstring& file = Path();
        File::InputFileStream stream(file, File::CurrentPack);
        if (!stream)
            throw ::Resource::Exception(file) << L"Unable to open file";
        stream >> name;
        groundTypes[0] = ReadGroundType(stream, file);
        groundTypes[1] = ReadGroundType(stream, file);
        // A file may end after its ground types: the defaults stand.
        Utility::ReadUnsigned(stream, heightStep);
        Utility::ReadUnsigned(stream, edgeSize);
        if (edgeSize != 1 && edgeSize != 3)
            throw ::Resource::Exception(file) << L"Bad edge size";
        Utility::ReadFlag(stream, centreFlag);

        std::wstring token;
        stream >> token;
        if (token == L"virtual")
        {
            isVirtual = true;
            const LoadingGuard guard(file);
            for (std::size_t i = 0; i < 2; ++i)
            {
                std::wstring inner;
                stream >> inner;
                // The guard has already listed this file, so the search below would catch this
                // too; this test gives the plainer message.
                if (inner == file)
                    throw ::Resource::Exception(file) << L"Inner split edge " << (i + 1) << L" is the same edge as the parent";
                if (std::find(loading.begin(), loading.end(), inner) != loading.end())
                    throw ::Resource::Exception(file) << L"Inner split edge " << (i + 1) << L" leads back to " << inner
                                                      << L" through other virtual edge types";
                // The path must be listed before this call: for a -> b -> a, reading b then finds
                // a and throws.
                innerEdgeTypes[i] = GetEdgeType(inner);
                bool flipped = false;
                Utility::ReadFlag(stream, flipped);
                innerFlipped[i] = flipped;
            }
            Utility::ReadUnsigned(stream, innerValue1);
            Utility::ReadUnsigned(stream, innerValue2);
            // A failed read leaves the stream failed, so this one test covers the inner paths, the
            // flags and both values.
            if (stream.fail())
                throw ::Resource::Exception(file) << L"Unable to load virtual terrain edge type data.";
            return;
        }
        // Each step goes on only while the stream is still good, as the server reads it: a token
        // that ends the file with no line break after it is dropped.
        if (stream.good())
            ReadOptionalFlag(stream, token, optionalFlag1);
        if (stream.good())
            ReadOptionalFlag(stream, token, optionalFlag2);
        if (stream.good())
            extraGroundType = GetGroundType(token);
        // The name alone does not make a wall: a type named with Wall but given a ground type on
        // either side is not one.
        isWall = name.find(L"Wall") != std::wstring::npos && !groundTypes[0] && !groundTypes[1];
    }

    bool EdgeType::HasDistinctSides() const
    {
        if (heightStep != 0 || !(groundTypes[0] == groundTypes[1]))
            return true;
        if (!isVirtual)
            return false;
        if (!(innerEdgeTypes[0] == innerEdgeTypes[1]))
            return true;
        // Both inner types are the same here, or both empty, which gives false. A type with
        // distinct sides shows a direction only if both copies lie the same way round: flips false
        // and true cancel out.
        return innerEdgeTypes[0] && innerEdgeTypes[0]->HasDistinctSides() && innerFlipped[0] == innerFlipped[1];
    }

    bool EdgeType::IsWildcardOrNone(const EdgeTypeHandle& edgeType)
    {
        return !edgeType || edgeType->name == L"WildcardEdge";
    }

    // Not transitive: a virtual type with inner types p and q matches both, yet p and q do not
    // match each other.
    bool EdgeType::Matches(const EdgeTypeHandle& a, const EdgeTypeHandle& b)
    {
        const bool aVirtual = a && a->isVirtual;
        const bool bVirtual = b && b->isVirtual;
        if (!aVirtual && !bVirtual)
            return a == b;
        if (aVirtual && !bVirtual)
            return b == a->innerEdgeTypes[0] || b == a->innerEdgeTypes[1];
        if (!aVirtual)
            return a == b->innerEdgeTypes[0] || a == b->innerEdgeTypes[1];
        // Only direct inner types are compared; a virtual type nested inside is not opened. Inner
        // types p, q against q, r match through q.
        for (const EdgeTypeHandle& x : a->innerEdgeTypes)
            for (const EdgeTypeHandle& y : b->innerEdgeTypes)
                if (x == y)
                    return true;
        return false;
    }

    EdgeTypeHandle GetEdgeType(std::wstring_view path, ::Resource::Manager& manager)
    {
        return File::LoadOrReplacement<EdgeType>(path, manager);
    }
}

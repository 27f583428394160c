#pragma once
// The two errors of terrain generation. Either one thrown inside a generation attempt makes the
// generator try again; they differ only in their name.
//
//   throw Terrain::Generation::TerrainGenerationFailure() << L"Mismatching ground types at " << corner;

#include <string>
#include <utility>

#include "resource/exception.h"

namespace Terrain::Generation
{
    // A random layout that did not fit.
    class TerrainGenerationFailure : public Resource::Exception
    {
    public:
        TerrainGenerationFailure() : Exception(L"Terrain Generation Failure") {}
        explicit TerrainGenerationFailure(std::wstring name) : Exception(std::move(name)) {}
    };

    // Broken data or a broken invariant of the generation stages.
    class CriticalTerrainGenerationError : public Resource::Exception
    {
    public:
        CriticalTerrainGenerationError() : Exception(L"Critical Terrain Generation Error") {}
        explicit CriticalTerrainGenerationError(std::wstring name) : Exception(std::move(name)) {}
    };
}

// Content names the tile object lists refer to.
#include "tile_map/tile_object_list.h"

namespace Terrain
{
    const std::array<std::wstring_view, 2> QuestTransitionObjectNames{L"mireside_sealed_transition", L"mireside_sealed_transition_b"};
    const std::wstring_view QuestTransitionObjectTypePath = L"Metadata/QuestObjects/MiresideSealedGate";
}

#pragma once
// SEAM until the post-processing chain's readers are on main: the post-processing and
// post-transform blocks of an environment settings file. The chain itself reads them with
// ReadPostProcessingSettings and ReadPostTransformSettings into PostProcessingSettings and
// PostTransformSettings; when those land, EnvironmentSettings takes their records and calls them,
// and this header and its source go. Same syntax and messages.

#include <iosfwd>
#include <string>

namespace Renderer
{
    struct SeamPostProcessingSettings
    {
        float bloomWeightScale = 0.5f;
        float bloomDeviation = 3.0f;
        float brightPassThreshold = 0.3f;
    };

    // The transform's texture path; the chain's record holds the loaded volume texture instead.
    struct SeamPostTransformSettings
    {
        bool enabled = false;
        std::wstring path;
    };

    // "{" three numbers "}": Resource::Exception "Expected { to open PostProcessingSettings" or
    // "Failed to read PostProcessingSettings"; out is written only when the block reads.
    void SeamReadPostProcessingSettings(std::wistream& stream, SeamPostProcessingSettings& out);
    // "{" bool "path" "}", or any other word for none: "Failed to read PostTransform settings".
    SeamPostTransformSettings SeamReadPostTransformSettings(std::wistream& stream);
}

/*
 * Parses the two brace-delimited post-processing blocks of an environment settings stream. The
 * first block is required and throws when absent; the second is optional and falls back to a
 * disabled record.
 */
#include "renderer/environment_post_processing_seam.h"

#include "resource/exception.h"
#include "utility/stream_readers.h"

#include <istream>

namespace Renderer
{
    void SeamReadPostProcessingSettings(std::wistream& stream, SeamPostProcessingSettings& out)
    {
        if (!Utility::ReadExpectedToken(stream, L"{"))
            throw ::Resource::Exception() << L"Expected { to open PostProcessingSettings";
        SeamPostProcessingSettings read;
        if (!Utility::ReadFloat(stream, read.bloomWeightScale) || !Utility::ReadFloat(stream, read.bloomDeviation) ||
            !Utility::ReadFloat(stream, read.brightPassThreshold) || !Utility::ReadExpectedToken(stream, L"}"))
            throw ::Resource::Exception() << L"Failed to read PostProcessingSettings";
        out = read;
    }

    SeamPostTransformSettings SeamReadPostTransformSettings(std::wistream& stream)
    {
        SeamPostTransformSettings record;
        if (!Utility::ReadExpectedToken(stream, L"{"))
            return record;
        // The bool is read as a word, true or false. The caller's flags are put back afterwards so
        // that boolalpha does not leak into its later reads.
        const std::ios_base::fmtflags flags = stream.flags();
        stream >> std::boolalpha >> record.enabled;
        stream.flags(flags);
        // The fail() test covers the bool read above, and it comes first so that a bad flag stops
        // the path from being read.
        if (stream.fail() || !Utility::ReadQuotedString(stream, record.path) || !Utility::ReadExpectedToken(stream, L"}"))
            throw ::Resource::Exception() << L"Failed to read PostTransform settings";
        return record;
    }
}

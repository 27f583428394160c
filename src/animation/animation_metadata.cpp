/*
 * Parses a white-space separated text of animations into entries whose events are sorted by time
 * and chained by next pointers. Both constructors end in Read, one after opening the path through
 * the metadata files, the other with the caller's stream. Read checks the version, fills the
 * entries and the name index, and links the events last. A failed read ends in an exception named
 * by the path, so no half-read object remains.
 */
#include "animation/animation_metadata.h"
#include "file/load_or_replacement.h"

#include <algorithm>
#include <cwctype>
#include <limits>

#include "file/file_exceptions.h"
#include "object_model/object_type.h"
#include "resource/exception.h"
#include "resource/replaced_names.h"
#include "utility/string_conversion.h"

namespace Animation
{
    float MillisecondsToSeconds(std::uint32_t milliseconds)
    {
        // Event times and animation lengths both pass through here, so an event at 1500 ms in an
        // animation of 1500 ms gets exactly the time of the end event, about 1.5.
        return static_cast<float>(milliseconds) * 0.001f;
    }

    namespace
    {
        // One token: white space skipped, then everything up to the next white space.
        bool ReadToken(std::wistream& stream, std::wstring& token)
        {
            token.clear();
            return static_cast<bool>(stream >> token);
        }

        // A whole number in 0 .. 2^32 - 1, digits only: a sign or a larger value fails the stream.
        bool ReadUnsigned(std::wistream& stream, std::uint32_t& value)
        {
            std::wstring token;
            if (!ReadToken(stream, token))
                return false;
            std::uint64_t v = 0;
            for (wchar_t c : token)
            {
                if (c < L'0' || c > L'9')
                {
                    stream.setstate(std::ios::failbit);
                    return false;
                }
                // The limit is tested after each digit, so the 64-bit sum cannot overflow however
                // long the token is: 4294967296 fails at its tenth digit. On failure value keeps
                // its old content.
                v = v * 10 + static_cast<std::uint64_t>(c - L'0');
                if (v > std::numeric_limits<std::uint32_t>::max())
                {
                    stream.setstate(std::ios::failbit);
                    return false;
                }
            }
            value = static_cast<std::uint32_t>(v);
            return true;
        }

        // A double quote, then the text up to the next one. Any other first character is consumed
        // and gives the empty string.
        std::string ReadQuoted(std::wistream& stream)
        {
            stream >> std::ws;
            wchar_t c = 0;
            if (!stream.get(c) || c != L'"')
                return {};
            std::wstring text;
            // There are no escapes: the text runs to the next quote, blanks included, and that
            // quote is consumed.
            std::getline(stream, text, L'"');
            return Utility::ToNarrowString(text);
        }
    }

    AnimationMetadata::AnimationMetadata(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner)
    {
        // Path() is used from here on because the parameter has been moved into the base.
        Game::MetadataFiles& files = Game::GetMetadataFiles();
        if (!files.Exists(Path()))
            throw File::FileNotFound(Path(), 0);
        std::unique_ptr<std::wistream> stream = files.Open(Path());
        if (stream == nullptr)
            throw ::Resource::Exception(Path()) << L"Couldn't open file";
        Read(*stream);
    }

    AnimationMetadata::AnimationMetadata(std::wstring path, ::Resource::Manager& owner, std::wistream& stream) : Resource(std::move(path), owner)
    {
        Read(stream);
    }

    void AnimationMetadata::Read(std::wistream& stream)
    {
        auto fail = [this](const wchar_t* message) { return ::Resource::Exception(Path()) << message; };
        std::wstring token;
        if (!ReadToken(stream, token) || token != L"version")
            throw fail(L"Expected version");
        if (!ReadToken(stream, token) || token != L"1")
            throw fail(L"Expeced version number 1");
        std::uint32_t count = 0;
        if (!ReadUnsigned(stream, count))
            throw fail(L"Unable to get a number of animations");
        // Each animation takes at least four tokens: a count beyond what a stream of this size can
        // hold sizes nothing before the reading fails.
        animations_.reserve(std::min<std::uint32_t>(count, 4096));
        for (std::uint32_t i = 0; i < count && stream; ++i)
        {
            AnimationEntry entry;
            entry.name = ReadQuoted(stream);
            std::wstring playback;
            ReadToken(stream, playback);
            // Any other word, known or not, means that the animation does not loop.
            entry.loops = playback == L"loop" || playback == L"loopnoint";
            std::uint32_t eventCount = 0;
            if (!ReadUnsigned(stream, entry.lengthMs) || !ReadUnsigned(stream, eventCount))
                throw fail(L"Unable to get the number of events");
            for (std::uint32_t e = 0; e < eventCount && stream; ++e)
            {
                MetadataEvent event;
                event.kind = 0;
                event.name = ReadQuoted(stream);
                // The result of the read is not tested here: a bad number fails the stream, which
                // ends both loops, drops the unfinished entry and leads to the exception after
                // them.
                std::uint32_t timeMs = 0;
                ReadUnsigned(stream, timeMs);
                event.time = MillisecondsToSeconds(timeMs);
                for (float& value : event.values)
                    stream >> value;
                event.id = HashEventName(event.name);
                entry.events.push_back(std::move(event));
            }
            if (!stream)
                break;
            // Must come before the linking, since next follows the order of the vector.
            std::stable_sort(entry.events.begin(), entry.events.end(), [](const MetadataEvent& a, const MetadataEvent& b) { return a.time < b.time; });
            entry.endEvent.kind = 0;
            entry.endEvent.time = MillisecondsToSeconds(entry.lengthMs);
            entry.endEvent.id = 0;
            animations_.push_back(std::move(entry));
            // The name is taken from the stored entry because the local one has been moved from.
            // An earlier animation of the same name stays reachable by index.
            names_[animations_.back().name] = static_cast<int>(animations_.size() - 1);
        }
        if (!stream)
            throw fail(L"Loading of animation metadata failed.");
        // Linked once the vector no longer moves.
        for (AnimationEntry& entry : animations_)
        {
            // Events a and b give the chain a, b, end event, null. The end event lies inside the
            // entry itself, so its address would change if animations_ grew after this. It closes
            // the chain whatever the times say, even behind an event placed beyond the animation's
            // length.
            for (std::size_t e = 0; e < entry.events.size(); ++e)
                entry.events[e].next = e + 1 < entry.events.size() ? &entry.events[e + 1] : &entry.endEvent;
        }
    }

    int AnimationMetadata::FindAnimation(const std::string& name) const
    {
        auto it = names_.find(name);
        return it == names_.end() ? -1 : it->second;
    }

    AnimationMetadataHandle GetAnimationMetadata(std::wstring_view path, ::Resource::Manager& manager)
    {
        return File::LoadOrReplacement<AnimationMetadata>(path, manager);
    }
}

/*
 * Reads a small text format that names a texture and gives up to four kinds of point lists, and
 * keeps the result as a cached resource. Load asks the resource cache for the path, which
 * constructs an ImageDetails when needed; the constructor opens the file, lets Parse fill the
 * point lists, then loads the texture Parse returned. Only a missing details file leads Load to
 * try a replacement name.
 */
#include "ui/image_details.h"

#include "file/file_exceptions.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "resource/replaced_names.h"
#include "ui/image_library.h"
#include "utility/log.h"


namespace UI
{
    namespace
    {
        [[noreturn]] void Fail(const std::wstring& path, const std::wstring& message)
        {
            ::Resource::Exception error(path);
            error << message;
            throw error;
        }
    }

    // Expects the word version and 1, the word image and a quoted name, then the number of lists;
    // each list is a type word, a count and that many x y pairs. Lists are stored as they are
    // read, so a failure part way leaves the earlier ones in points.
    std::wstring ImageDetails::Parse(std::wistream& in, const std::wstring& path, std::array<std::vector<FloatPoint>, 4>& points)
    {
        std::wstring token;
        if (!(in >> token) || token != L"version")
            Fail(path, L"Error: Expected version, found \"" + token + L"\"");
        int version = 0;
        if (!(in >> version) || version != 1)
            Fail(path, L"Error: Incorrect version number.");
        token.clear();
        if (!(in >> token) || token != L"image")
            Fail(path, L"Error: Expected image but got " + token);
        std::wstring name;
        if (!(in >> name) || name.empty() || name.front() != L'"')
            Fail(path, L"Error: Could not read the image file name");
        // The size test keeps a lone opening quote from passing as its own closing quote.
        while (name.size() < 2 || name.back() != L'"')
        {
            if (!(in >> token))
                Fail(path, L"Error: Could not read the image file name");
            name += token;
        }
        int lists = 0;
        if (!(in >> lists))
            Fail(path, L"Error: Unexpected end of file");
        static const wchar_t* const kTypes[] = {L"Point", L"Blade", L"Handle", L"Default"};
        for (int list = 0; list < lists; ++list)
        {
            // At the end of the stream the extraction leaves the string as it was, so without
            // clearing, the previous type word would be accepted again.
            token.clear();
            in >> token;
            int type = -1;
            for (int t = 0; t < 4; ++t)
                if (token == kTypes[t])
                    type = t;
            if (type < 0)
                Fail(path, L"Error: Not not a location type. " + token);
            long long count = 0;
            // A count the file cannot hold is refused before anything is sized by it.
            if (!(in >> count) || count < 0 || count > 1000000)
                Fail(path, L"Error: Couldn't read number of line points.");
            // Filled locally and moved in when complete, so a broken list never replaces points of
            // its type. A second list of the same type replaces the first.
            std::vector<FloatPoint> read;
            for (long long i = 0; i < count; ++i)
            {
                FloatPoint p;
                if (!(in >> p.x >> p.y))
                    Fail(path, L"Error: Couldn't read all of the line points");
                read.push_back(p);
            }
            points[std::size_t(type)] = std::move(read);
        }
        // Drops the two quotes: "a.dds" with quotes is 7 characters, and substr(1, 5) gives a.dds.
        return name.substr(1, name.size() - 2);
    }

    ImageDetails::ImageDetails(const std::wstring& path, ::Resource::Manager& manager) : Resource(path, manager)
    {
        // A missing file throws File::FileNotFound, for the loader to try the replacement name.
        File::InputFileStream in(path, File::CurrentPack);
        const std::wstring textureName = Parse(in, path, m_points);
        // A texture that cannot be loaded leaves details without texture, as an image is left; its
        // missing file must not read as a missing details file.
        try
        {
            m_texture = LoadTextureResource(textureName);
        }
        catch (const std::exception& error)
        {
            LOG_WARN(L"Image details " << path << L": texture not loaded: " << error.what());
        }
    }

    ::Resource::Handle<ImageDetails> ImageDetails::Load(const std::wstring& path, ::Resource::Manager& manager)
    {
        try
        {
            return ::Resource::Handle<ImageDetails>::Load(path, manager);
        }
        catch (const File::FileNotFound&)
        {
            const std::wstring replacement = ::Resource::ResolveReplacedName(path);
            if (replacement.empty())
                Fail(path, L"Error: Could not open image details file " + path);
            // This second attempt is outside the try block, so a failure to load the replacement
            // goes to the caller.
            return ::Resource::Handle<ImageDetails>::Load(replacement, manager);
        }
    }
}

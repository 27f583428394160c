#pragma once
// A content pack made current for the length of a test; everything the test cached in the global
// resource cache is dropped again afterwards, so that paths can be reused by the next test.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file/pack_file.h"
#include "pack/pack_builder.h"
#include "resource/exception.h"
#include "resource/manager.h"

namespace TerrainTest
{
    class ScopedContent
    {
    public:
        explicit ScopedContent(const std::vector<Fixtures::PackEntry>& files) : pack_(files), reader_(pack_.Open()), previous_(File::CurrentPack)
        {
            File::CurrentPack = reader_.get();
        }
        ~ScopedContent()
        {
            File::CurrentPack = previous_;
            Resource::Manager::CollectGarbage(0);
        }
        ScopedContent(const ScopedContent&) = delete;
        ScopedContent& operator=(const ScopedContent&) = delete;

    private:
        Fixtures::TestPack pack_;
        std::unique_ptr<File::PackFile> reader_;
        File::PackFile* previous_;
    };

    inline Fixtures::PackEntry Text(std::wstring path, std::wstring_view text)
    {
        return {std::move(path), Fixtures::Utf16Text(text)};
    }

    // The message of the Resource::Exception the call throws, or "(no exception)".
    inline std::wstring MessageOf(const std::function<void()>& f)
    {
        try
        {
            f();
        }
        catch (const Resource::Exception& e)
        {
            return e.Message();
        }
        return L"(no exception)";
    }
}

/*
 * Checks an include handler that resolves shader include names against the current pack first and
 * the working directory second. The fixture lays out disk files and a small pack in a scratch
 * folder, then makes that folder the working directory and that pack the current one, which is how
 * a handler built without arguments reaches both. The tests open names through a helper that turns
 * the returned address and size into a string. A successful open leaves an entry that must be
 * closed by its address, so the open count is checked along with the bytes.
 */
#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "file/effect_include_handler.h"
#include "file/pack_file.h"
#include "stream_test_support.h"

namespace
{
    using Handler = File::EffectIncludeHandler;

    class EffectIncludeHandlerTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            cwd_.emplace(folder_.Path());
            folder_.Write("Common.fxh", {'/', '/', 'd', 'i', 's', 'k'});
            folder_.Write("Shaders/Common.fxh", {'/', '/', 's', 'h', 'a', 'd', 'e', 'r', 's'});
            folder_.Write("Empty.fxh", {});
            pack_ = StreamTestSupport::MakePack(folder_.Path() / "Content.vrak",
                                                {{L"Marked.fxh", {0xFF, 0xFE, 'f', 'l', 'o', 'a', 't'}},
                                                 {L"Shaders/Lighting.fxh", {'/', '/', 'p', 'a', 'c', 'k'}}});
            // The scope takes the raw pointer of the pack, so the pack has to be built first.
            current_.emplace(pack_.get());
        }
        void TearDown() override
        {
            // Undone in the reverse order of SetUp: the scope goes while its pack still exists,
            // and the working directory is given up before folder_ is destroyed with the fixture.
            current_.reset();
            pack_.reset();
            cwd_.reset();
        }

        // Returns the opened bytes as text, or "<failed>". It closes nothing, so the entry still
        // counts in OpenCount; a test that wants to close it must pass data to receive the
        // address.
        std::string Open(Handler& handler, const char* name, const void** data = nullptr)
        {
            const void* address = nullptr;
            // A non-zero start value means an empty file gives "" only if the handler really
            // writes a size of 0.
            std::uint32_t size = 12345;
            if (handler.Open(Handler::IncludeType::Local, name, nullptr, &address, &size) != Handler::Ok)
                return "<failed>";
            if (data != nullptr)
                *data = address;
            return std::string(static_cast<const char*>(address), size);
        }

        StreamTestSupport::ScratchFolder folder_;
        std::optional<StreamTestSupport::WorkingDirectory> cwd_;
        std::unique_ptr<File::PackFile> pack_;
        std::optional<StreamTestSupport::CurrentPackScope> current_;
    };

    TEST_F(EffectIncludeHandlerTest, IncludesAreFullPathsFromThePackThenTheWorkingDirectory)
    {
        Handler handler;
        EXPECT_EQ(Open(handler, "Shaders/Lighting.fxh"), "//pack");
        // A name without a folder is never looked up beside the including effect.
        EXPECT_EQ(Open(handler, "Common.fxh"), "//disk");
        EXPECT_EQ(handler.OpenCount(), 2u);
    }

    TEST_F(EffectIncludeHandlerTest, BytesSkipTheByteOrderMarkAndEmptyFilesHaveNone)
    {
        Handler handler;
        EXPECT_EQ(Open(handler, "Marked.fxh"), "float");
        const void* empty = nullptr;
        EXPECT_EQ(Open(handler, "Empty.fxh", &empty), "");
        const void* secondEmpty = nullptr;
        EXPECT_EQ(Open(handler, "Empty.fxh", &secondEmpty), "");
        // Close is given nothing but an address, so two openings of an empty file need different
        // ones to be told apart.
        EXPECT_NE(empty, secondEmpty);
        EXPECT_EQ(handler.Close(empty), Handler::Ok);
        EXPECT_EQ(handler.Close(secondEmpty), Handler::Ok);
    }

    TEST_F(EffectIncludeHandlerTest, MissingFilesAndUnknownAddressesFailWithoutChangingTheTable)
    {
        Handler handler;
        // Marker values that a failed open must leave as they are.
        const void* address = reinterpret_cast<const void*>(0x1);
        std::uint32_t size = 77;
        EXPECT_EQ(handler.Open(Handler::IncludeType::System, "Nowhere.fxh", nullptr, &address, &size), Handler::Failed);
        EXPECT_EQ(address, reinterpret_cast<const void*>(0x1));
        EXPECT_EQ(size, 77u);
        EXPECT_EQ(handler.OpenCount(), 0u);

        const void* data = nullptr;
        Open(handler, "Shaders/Lighting.fxh", &data);
        int local = 0;
        EXPECT_EQ(handler.Close(&local), Handler::Failed);
        EXPECT_EQ(handler.OpenCount(), 1u);
        EXPECT_EQ(handler.Close(data), Handler::Ok);
        // The first Close removed the entry, so the same address is now unknown.
        EXPECT_EQ(handler.Close(data), Handler::Failed);
        EXPECT_EQ(handler.OpenCount(), 0u);
    }

    TEST_F(EffectIncludeHandlerTest, TheSameFileIncludedTwiceIsClosedTwice)
    {
        Handler handler;
        const void* first = nullptr;
        const void* second = nullptr;
        Open(handler, "Shaders/Lighting.fxh", &first);
        Open(handler, "Shaders/Lighting.fxh", &second);
        EXPECT_EQ(handler.Close(first), Handler::Ok);
        // The bytes of the other opening stay readable until it is closed too.
        EXPECT_EQ(std::memcmp(second, "//pack", 6), 0);
        // The test does not ask whether both openings share one address; either way each needs its
        // own Close.
        EXPECT_EQ(handler.Close(second), Handler::Ok);
        EXPECT_EQ(handler.OpenCount(), 0u);
    }
}

// Shader keys, the two caches and the compile queue with its thread (on a fake compiler).

#include "folder/test_folder.h"
#include "shader_test_support.h"
#include "tests/fixtures/log/captured_log.h"
#include "utility/byte_order.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>

using namespace Renderer;
using ShaderTest::MakePack;

namespace
{
    // The words WARN and FAIL in two bodies are what the fake compiler reacts to, so requesting
    // `warns` or `fails` picks the outcome. The other fragments compile without a message.
    const std::wstring kFile1 = L"FRAGMENT a out float4 c : COLOR0 {{ c = 0; }}\nFRAGMENT b {{ }}\nFRAGMENT warns {{ WARN }}\nFRAGMENT fails {{ FAIL }}";
    const std::wstring kFile2 = L"FRAGMENT c {{ }}";

    // A compiler that can hold the compile thread at the door until the test lets it through.
    class GatedCompiler final : public ShaderCompilerBackend
    {
    public:
        // State shared by the test thread and the compile thread. The mutex guards `open` and
        // `entered`. The gate starts open, so a test that doesn't close it runs straight through.
        struct Gate
        {
            std::mutex mutex;
            std::condition_variable changed;
            bool open = true;
            // Counts every call of Compile so far and is never reset, so WaitEntered takes a
            // running total.
            int entered = 0;
            // Read by Compile outside the mutex, so set it before the first request.
            std::chrono::milliseconds delay{0};
            // Wakes all waiters because Compile and WaitEntered wait on the same condition
            // variable for different things. Waking just one could pick the wrong waiter.
            void Open()
            {
                std::lock_guard lock(mutex);
                open = true;
                changed.notify_all();
            }
            // Returns false after 10 seconds instead of hanging the test run, so callers should
            // assert the result.
            bool WaitEntered(int count)
            {
                std::unique_lock lock(mutex);
                return changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered >= count; });
            }
        };
        explicit GatedCompiler(std::shared_ptr<Gate> gate, std::shared_ptr<ShaderTest::FakeCompiler::Counters> counters)
            : m_gate(std::move(gate)), m_fake(std::move(counters))
        {
        }
        Platform::HResult Compile(const std::string& source, const std::string& entry, const ShaderMacros& macros, const std::string& profile,
                                  std::vector<std::uint8_t>& code, std::string& messages) override
        {
            {
                // The entry is counted and announced before the wait. That lets a test with a
                // closed gate learn that the compile thread is inside and holds a job. The wait
                // gives up the mutex, so Open can take it.
                std::unique_lock lock(m_gate->mutex);
                ++m_gate->entered;
                m_gate->changed.notify_all();
                m_gate->changed.wait(lock, [&] { return m_gate->open; });
            }
            // Runs after the block has released the mutex, so a long delay does not hold up Open
            // or WaitEntered.
            std::this_thread::sleep_for(m_gate->delay);
            return m_fake.Compile(source, entry, macros, profile, code, messages);
        }
        bool BuildTable(std::span<const std::uint8_t> code, ShaderTable& out) override { return m_fake.BuildTable(code, out); }

    private:
        // Shared with the fixture, because the test must still reach the gate after the compiler
        // has moved into the library. Libraries made later use the same gate.
        std::shared_ptr<Gate> m_gate;
        ShaderTest::FakeCompiler m_fake;
    };

    // Member order matters: members are destroyed in reverse, so the library goes first, while the
    // reader it points to, the pack and the cache folder still exist.
    struct QueueFixture
    {
        TestFolder folder;
        std::unique_ptr<Fixtures::TestPack> pack;
        std::unique_ptr<File::PackFile> reader;
        std::shared_ptr<GatedCompiler::Gate> gate = std::make_shared<GatedCompiler::Gate>();
        std::shared_ptr<ShaderTest::FakeCompiler::Counters> counters = std::make_shared<ShaderTest::FakeCompiler::Counters>();
        std::unique_ptr<ShaderLibrary> library;

        // The extra entries go into the same pack after the two fragment files, so a test can add
        // a ShaderCache.dat without changing any shader key.
        explicit QueueFixture(std::vector<Fixtures::PackEntry> extra = {})
        {
            std::vector<Fixtures::PackEntry> entries = {{L"one.ffx", Fixtures::Utf16Text(kFile1)}, {L"two.ffx", Fixtures::Utf16Text(kFile2)}};
            for (auto& e : extra)
                entries.push_back(std::move(e));
            pack = std::make_unique<Fixtures::TestPack>(entries);
            reader = pack->Open();
            library = MakeLibrary();
        }
        // Builds a library on the same pack, cache folder, gate and counters as the one before,
        // which stands for a new run of the program. The compile counter therefore carries on
        // across libraries, while FinishedCount starts again at zero for each.
        std::unique_ptr<ShaderLibrary> MakeLibrary()
        {
            ShaderLibrary::Options options;
            // A plain pointer: the fixture keeps ownership of the reader and must outlive the
            // library.
            options.pack = reader.get();
            options.cacheFolder = (folder.Path() / "ShaderCache").string();
            options.compiler = std::make_unique<GatedCompiler>(gate, counters);
            auto made = std::make_unique<ShaderLibrary>(std::move(options));
            made->ParseFragmentFile(L"one.ffx");
            made->ParseFragmentFile(L"two.ffx");
            // Also runs for packs that have no ShaderCache.dat, so Load has to accept a missing
            // entry without throwing.
            made->SetPackedCache(PackedShaderCache::Load(reader.get()));
            return made;
        }
        // Waits (bounded) until the thread has finished this many jobs in all.
        void WaitFinished(std::uint64_t count)
        {
            // Polls with a deadline, so a stuck thread gives a failed assertion and not a hang. A
            // fatal assertion here leaves just this function, and the calling test goes on.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (library->FinishedCount() < count && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_GE(library->FinishedCount(), count);
        }
    };

    // Hashes the parts one after another with no separator or length between them. An empty part,
    // such as the value of a macro without one, adds nothing to the digest.
    std::vector<std::uint8_t> Sha(std::initializer_list<std::string_view> parts)
    {
        Utility::Sha256 sha;
        for (std::string_view p : parts)
            sha.Update(p.data(), p.size());
        sha.Final();
        std::vector<std::uint8_t> out(32);
        sha.StoreDigest(out.data());
        return out;
    }

    // Two lower-case digits for each byte, so a 32-byte digest gives a key of 64 characters.
    std::wstring Hex(const std::vector<std::uint8_t>& bytes)
    {
        std::wstring out;
        for (std::uint8_t b : bytes)
        {
            // Two digits and the terminator.
            wchar_t text[3];
            std::swprintf(text, 3, L"%02x", b);
            out += text;
        }
        return out;
    }
}

TEST(ShaderCache, TheKeyIsTheDigestOfNamesFileDigestsMacrosProfileAndFlags)
{
    QueueFixture f;
    const auto one = Fixtures::Utf16Text(kFile1), two = Fixtures::Utf16Text(kFile2);
    const auto d1 = Utility::ComputeSha256(one.data(), one.size()), d2 = Utility::ComputeSha256(two.data(), two.size());
    // These views point into `d1` and `d2`, which have to stay alive while the views are in use.
    const std::string_view digest1(reinterpret_cast<const char*>(d1.data()), 32), digest2(reinterpret_cast<const char*>(d2.data()), 32);
    // The length is given because the bytes include zeros. Built from the literal alone, the view
    // would end at the first zero and be empty.
    const std::string_view flags("\x00\x80\x00\x00", 4);
    const ShaderMacros macros = {{"OPAQUE", ""}, {"COUNT", "4"}};

    const std::wstring key = f.library->ComputeShaderKey({"c", "a"}, macros, "vs_3_0");
    // Macros by name (COUNT before OPAQUE), each name then its value.
    EXPECT_EQ(key, Hex(Sha({"c", digest2, "a", digest1, "COUNT", "4", "OPAQUE", "", "vs_3_0", flags})));
    // Fragments are hashed in request order, unlike macros, so swapping them gives another key.
    EXPECT_NE(key, f.library->ComputeShaderKey({"a", "c"}, macros, "vs_3_0"));
    EXPECT_NE(key, f.library->ComputeShaderKey({"c", "a"}, macros, "vs_2_0"));
    // EXPECT_THROW checks just the type. The inner try compares the message and then throws again,
    // so that the outer check still sees the exception.
    EXPECT_THROW(
        {
            try
            {
                f.library->ComputeShaderKey({"a", "nope"}, {}, "vs_3_0");
            }
            catch (const ShaderCompileError& e)
            {
                EXPECT_STREQ(e.what(), "Fragment nope was not found.");
                throw;
            }
        },
        ShaderCompileError);
    // The first two digits of the key name a subfolder and the whole key names the file within it.
    EXPECT_EQ(f.library->CacheFolder().PathOf(key), f.library->CacheFolder().Root() + "/" + Utility::ToNarrowString(key.substr(0, 2)) + "/" +
                                                         Utility::ToNarrowString(key));
    EXPECT_EQ(ShaderCacheFolder().PathOf(L"ab01"), "ShaderCache/ab/ab01");
}

TEST(ShaderCache, PackedRecordsAreFoundByUnsignedKeyOrderAndHostileRecordsMiss)
{
    // 0x7F and 0x80 are neighbours as unsigned bytes, but as signed bytes 0x80 would be -128 and
    // sort first. A writer or search using signed comparison would fail here.
    ShaderKeyBytes low{}, high{}, absent{};
    low[0] = 0x7F;
    high[0] = 0x80;
    absent[0] = 0x81;
    const std::vector<std::uint8_t> lowCode(300, 7), highCode = {1, 2, 3, 4, 5};
    // Given high first: the writer sorts, 0x80 after 0x7F.
    std::vector<std::uint8_t> file = WritePackedShaderCache({{high, highCode}, {low, lowCode}});
    // The header takes 8 bytes and each record 38: the key of 32, the block offset of 4 and the
    // decoded size of 2. The second record therefore starts at byte 46.
    EXPECT_EQ(file[8], 0x7F);
    EXPECT_EQ(file[8 + 38], 0x80);

    PackedShaderCache cache = PackedShaderCache::FromBytes(file);
    EXPECT_EQ(cache.RecordCount(), 2u);
    const auto foundHigh = cache.Find(high);
    EXPECT_EQ(std::vector<std::uint8_t>(foundHigh.begin(), foundHigh.end()), highCode);
    const auto foundLow = cache.Find(low);
    EXPECT_EQ(std::vector<std::uint8_t>(foundLow.begin(), foundLow.end()), lowCode);
    EXPECT_TRUE(cache.Find(absent).empty());
    EXPECT_TRUE(cache.Find(L"not a key").empty());
    // The right version with a count of zero is a valid, empty cache.
    EXPECT_TRUE(PackedShaderCache::FromBytes({2, 0, 0, 0, 0, 0, 0, 0}).Find(low).empty());

    // Each hostile change of the record of `high` (the second) makes it a miss.
    const std::size_t record = 8 + 38;
    // Each change is made on a fresh copy of the file, so the cases do not build on one another.
    const auto Changed = [&](auto change) {
        std::vector<std::uint8_t> bytes = file;
        change(bytes);
        return PackedShaderCache::FromBytes(bytes).Find(high).empty();
    };
    EXPECT_TRUE(Changed([&](auto& b) { Utility::WriteLE32(b.data() + record + 32, 0xFFFFFFF0u); })) << "offset past the file";
    // The true size is 5. A block that decodes to fewer bytes than its record promises is a miss,
    // not a short result.
    EXPECT_TRUE(Changed([&](auto& b) { Utility::WriteLE16(b.data() + record + 36, 6); })) << "decodes to another size";
    EXPECT_TRUE(Changed([&](auto& b) { Utility::WriteLE16(b.data() + record + 36, 0xFFFF); })) << "size larger than the block gives";
    // The block of `high` is the last thing in the file, so changes counted from the end land in
    // it.
    EXPECT_TRUE(Changed([&](auto& b) { b.resize(b.size() - 3); })) << "block cut short";
    EXPECT_TRUE(Changed([&](auto& b) { b.back() = 0xFF, b[b.size() - 6] = 0xF0; })) << "bad block";
    // The count sits at byte 4. A thousand records would need 38,000 bytes, far more than the file
    // has.
    EXPECT_TRUE(Changed([&](auto& b) { Utility::WriteLE32(b.data() + 4, 1000); })) << "count past the file";
    // Leaves 66 bytes, which ends the file 20 bytes into the second record, inside its key.
    EXPECT_TRUE(Changed([&](auto& b) { b.resize(8 + 38 + 20); })) << "truncated in the records";

    // Blocks need not lie back to back nor in record order: each record's block is found from
    // its own offset, with bytes of no entry between and after the blocks.
    {
        // Block offsets count from the end of the records, here 8 + 76 = byte 84, and not from the
        // start of the file.
        const std::size_t data = 8 + 2 * 38;
        const std::size_t lowAt = Utility::ReadLE32(file.data() + 8 + 32), highAt = Utility::ReadLE32(file.data() + record + 32);
        // The slices below take the low block to end where the high block starts, so this order
        // must hold before they are cut.
        ASSERT_LT(lowAt, highAt);
        const std::vector<std::uint8_t> lowBlock(file.begin() + std::ptrdiff_t(data + lowAt), file.begin() + std::ptrdiff_t(data + highAt));
        const std::vector<std::uint8_t> highBlock(file.begin() + std::ptrdiff_t(data + highAt), file.end());
        std::vector<std::uint8_t> spaced(file.begin(), file.begin() + std::ptrdiff_t(data));
        const auto append = [&](const std::vector<std::uint8_t>& bytes) { spaced.insert(spaced.end(), bytes.begin(), bytes.end()); };
        append(std::vector<std::uint8_t>(7, 0xEE));
        // Written just before the append, when the current size is where the next block will
        // start. For `high` that gives offset 7, right after the seven filler bytes.
        Utility::WriteLE32(spaced.data() + record + 32, std::uint32_t(spaced.size() - data));
        append(highBlock);
        append(std::vector<std::uint8_t>(3, 0x00));
        Utility::WriteLE32(spaced.data() + 8 + 32, std::uint32_t(spaced.size() - data));
        append(lowBlock);
        append(std::vector<std::uint8_t>(5, 0xF0));
        PackedShaderCache gaps = PackedShaderCache::FromBytes(spaced);
        const auto gapHigh = gaps.Find(high);
        EXPECT_EQ(std::vector<std::uint8_t>(gapHigh.begin(), gapHigh.end()), highCode);
        const auto gapLow = gaps.Find(low);
        EXPECT_EQ(std::vector<std::uint8_t>(gapLow.begin(), gapLow.end()), lowCode);
        // A size the block's sequences do not reach exactly is still a miss.
        Utility::WriteLE16(spaced.data() + record + 36, 4);
        EXPECT_TRUE(PackedShaderCache::FromBytes(spaced).Find(high).empty());
        Utility::WriteLE16(spaced.data() + record + 36, 6);
        EXPECT_TRUE(PackedShaderCache::FromBytes(spaced).Find(high).empty());
    }

    // One file has another version, the other is shorter than the 8-byte header. Both give the
    // same error.
    for (std::vector<std::uint8_t> bad : {std::vector<std::uint8_t>{3, 0, 0, 0, 0, 0, 0, 0}, std::vector<std::uint8_t>{2, 0}})
    {
        try
        {
            PackedShaderCache::FromBytes(bad);
            ADD_FAILURE() << "no error";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "Bad header version for ShaderCache");
        }
    }
}

TEST(ShaderCache, AGeneratedPackedCacheIsHitDecodedAndUsedBeforeTheRequestReturns)
{
    // The key the request below will have, and the code a compile would give.
    QueueFixture probe;
    const std::wstring key = probe.library->ComputeShaderKey({"a"}, {{"OPAQUE", ""}}, "ps_3_0");
    ShaderKeyBytes keyBytes;
    ASSERT_TRUE(ParseShaderKey(key, keyBytes));
    const std::string code = "CODE:ps_3_0:from the packed cache";
    const auto dat = WritePackedShaderCache({{keyBytes, std::vector<std::uint8_t>(code.begin(), code.end())}});

    QueueFixture f({{L"ShaderCache.dat", dat}});
    std::string seen;
    const ShaderTable* table = nullptr;
    // On a packed hit the callback runs inside RequestShader, so the checks below need neither
    // WaitFinished nor a delivery.
    f.library->RequestShader({"a"}, "E", "ps_3_0", {{"OPAQUE", ""}}, [&](std::span<const std::uint8_t> bytes, const ShaderTable* t) {
        seen.assign(bytes.begin(), bytes.end());
        table = t;
    });
    EXPECT_EQ(seen, code);
    EXPECT_NE(table, nullptr);
    EXPECT_EQ(f.library->PendingCount(), 0u);
    EXPECT_EQ(f.counters->compiles, 0);

    // A version other than 2 stops the load of the fragment files, and so start-up.
    auto files = ShaderTest::SampleFragmentFiles();
    files.emplace_back(L"ShaderCache.dat", std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0, 0});
    Fixtures::TestPack badPack(files);
    auto badReader = badPack.Open();
    ShaderLibrary::Options options = ShaderTest::WithPack(badReader.get());
    ShaderLibrary library(std::move(options));
    try
    {
        // Loads ShaderCache.dat from the pack as well as the fragment files, whereas the fixture
        // parses its files and sets the packed cache by hand.
        library.LoadFragmentFiles();
        ADD_FAILURE() << "no error";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Bad header version for ShaderCache");
    }
    EXPECT_FALSE(library.HasPackedCache());
}

TEST(ShaderQueue, IdenticalRequestsShareOneCompileAndDeliverInRequestOrder)
{
    QueueFixture f;
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    // Closed so that the first job cannot finish before the second request arrives.
    f.gate->open = false;
    f.library->RequestShader({"a", "b"}, "first", "vs_3_0", {}, [&](auto, auto) {
        calls.push_back("first");
        threads.push_back(std::this_thread::get_id());
    });
    // The entry name differs but is not part of the key, so this request joins the first one's
    // job. PendingCount counts jobs, not callbacks, and stays at 1.
    f.library->RequestShader({"a", "b"}, "second", "vs_3_0", {}, [&](auto, auto) { calls.push_back("second"); });
    EXPECT_EQ(f.library->PendingCount(), 1u);
    f.gate->Open();
    f.WaitFinished(1);
    // Finished but not yet delivered: a request now joins the same job.
    f.library->RequestShader({"a", "b"}, "third", "vs_3_0", {}, [&](auto, auto) { calls.push_back("third"); });
    EXPECT_TRUE(calls.empty()) << "callbacks run only at delivery";
    f.library->DeliverFinishedShaders();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "third"}));
    // Just the first callback records its thread, hence the list of one.
    EXPECT_EQ(threads, std::vector<std::thread::id>{std::this_thread::get_id()}) << "delivered on the calling (main) thread";
    EXPECT_EQ(f.counters->compiles, 1);
    EXPECT_EQ(f.library->PendingCount(), 0u);
}

TEST(ShaderQueue, TheListsAreLastInFirstOut)
{
    QueueFixture f;
    std::vector<std::string> delivered;
    const auto Request = [&](const std::string& fragment) {
        // The name is captured by copy because the callback runs at delivery, long after this
        // parameter is gone.
        f.library->RequestShader({fragment}, fragment, "vs_3_0", {}, [&, fragment](auto, auto) { delivered.push_back(fragment); });
    };
    f.gate->open = false;
    Request("a");
    // Without this wait the thread might not have taken "a" yet, and would then start with the
    // newest request instead.
    ASSERT_TRUE(f.gate->WaitEntered(1));  // "a" is compiling
    Request("b");
    Request("c");
    f.gate->Open();
    // All three must be finished before delivery. Otherwise an early delivery would hand out part
    // of the results and change the order.
    f.WaitFinished(3);
    f.library->DeliverFinishedShaders();
    // Compiled a, c, b (newest request first); delivered newest result first.
    EXPECT_EQ(delivered, (std::vector<std::string>{"b", "c", "a"}));
}

TEST(ShaderQueue, WarningsAndErrorsFailWithTheCritLineAndDropTheCallbacks)
{
    QueueFixture f;
    Fixtures::CapturedLog log;
    bool called = false;
    f.library->RequestShader({"a", "warns"}, "Warned", "ps_3_0", {}, [&](auto, auto) { called = true; });
    f.library->RequestShader({"fails"}, "Failed", "ps_3_0", {}, [&](auto, auto) { called = true; });
    f.WaitFinished(2);
    f.library->DeliverFinishedShaders();
    EXPECT_FALSE(called);
    EXPECT_EQ(f.library->PendingCount(), 0u);
    std::vector<std::wstring> crit;
    for (const auto& [level, message] : log.lines)
        if (level == Utility::LogLevel::Crit)
            crit.push_back(message);
    ASSERT_EQ(crit.size(), 2u);
    // The thread may take the first request before or after the second is queued, so the order of
    // the two lines is not fixed.
    std::sort(crit.begin(), crit.end());
    EXPECT_EQ(crit[0], L"Shader compile error. Some objects may not be drawn: Failed: error X1000: FAIL found");
    EXPECT_EQ(crit[1], L"Shader compile error. Some objects may not be drawn: Warned: warning X3206: implicit truncation");
    // Nothing of a failed compile went into the folder.
    EXPECT_FALSE(std::filesystem::exists(f.folder.Path() / "ShaderCache"));
}

TEST(ShaderQueue, CancelledCallbacksNeverRunAndTheJobIsStillErased)
{
    QueueFixture f;
    bool called = false;
    f.library->RequestShader({"a"}, "E", "vs_3_0", {}, [&](auto, auto) { called = true; });
    // The gate is open, so the job may be queued, compiling or finished at this point. The outcome
    // is the same, because callbacks wait for DeliverFinishedShaders.
    f.library->CancelPendingCallbacks();
    f.WaitFinished(1);
    f.library->DeliverFinishedShaders();
    EXPECT_FALSE(called);
    EXPECT_EQ(f.library->PendingCount(), 0u);
}

TEST(ShaderQueue, AThrowingCallbackLeavesNoJobBehind)
{
    QueueFixture f;
    f.library->RequestShader({"a"}, "E", "vs_3_0", {}, [&](auto, auto) { throw std::runtime_error("handler failed"); });
    f.WaitFinished(1);
    // The exception passes through the delivery to its caller, yet the job has to be gone, or a
    // later request for the key would join a job that is already done.
    EXPECT_THROW(f.library->DeliverFinishedShaders(), std::runtime_error);
    EXPECT_EQ(f.library->PendingCount(), 0u);
    // The key can be requested again and compiles again (the folder hit now).
    bool called = false;
    f.library->RequestShader({"a"}, "E", "vs_3_0", {}, [&](auto, auto) { called = true; });
    // The count runs over the library's whole life, and a job answered from the folder counts as
    // well.
    f.WaitFinished(2);
    f.library->DeliverFinishedShaders();
    EXPECT_TRUE(called);
}

TEST(ShaderQueue, ShutdownWithQueuedWorkEndsAfterAtMostTheCurrentJob)
{
    QueueFixture f;
    // Slows each compile so that the twelve jobs, three fragments by four profiles, cannot all be
    // done before the library is destroyed.
    f.gate->delay = std::chrono::milliseconds(30);
    int called = 0;
    for (const char* name : {"a", "b", "c"})
        for (const char* profile : {"vs_2_0", "vs_3_0", "ps_2_0", "ps_3_0"})
            f.library->RequestShader({name}, name, profile, {}, [&](auto, auto) { ++called; });
    ASSERT_TRUE(f.gate->WaitEntered(1));
    f.library.reset();
    // One compile is under way when the wait returns. The limit is 2 because the thread may finish
    // it and take another before the shutdown reaches it.
    EXPECT_LE(f.counters->compiles, 2);
    EXPECT_EQ(called, 0);
}

TEST(ShaderCache, TheFolderIsWrittenAfterACompileHitByTheNextLibraryAndCorruptEntriesAreDeleted)
{
    QueueFixture f;
    f.library->RequestShader({"c", "a"}, "E", "vs_3_0", {}, [](auto, auto) {});
    f.WaitFinished(1);
    f.library->DeliverFinishedShaders();
    const std::wstring key = f.library->ComputeShaderKey({"c", "a"}, {}, "vs_3_0");
    const std::string path = f.library->CacheFolder().PathOf(key);
    ASSERT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(f.counters->compiles, 1);

    // A new library (a new run) takes it from the folder, under another entry name too.
    f.library = f.MakeLibrary();
    std::string seen;
    f.library->RequestShader({"c", "a"}, "Other", "vs_3_0", {}, [&](auto bytes, auto) { seen.assign(bytes.begin(), bytes.end()); });
    // The new library counts from zero. A folder hit goes through the compile thread and needs a
    // delivery, unlike a packed hit.
    f.WaitFinished(1);
    f.library->DeliverFinishedShaders();
    EXPECT_EQ(f.counters->compiles, 1) << "no second compile";
    // Searching backwards from position 0 can match just at the start, so this tests the prefix.
    EXPECT_EQ(seen.rfind("CODE:vs_3_0:", 0), 0u);

    // Corrupt and empty entries are deleted with the CRIT line and missed.
    for (const std::string& content : {std::string("garbage"), std::string()})
    {
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the load. The second round creates the file anew, since the first load deleted
        // it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        Fixtures::CapturedLog log;
        EXPECT_FALSE(f.library->LoadCachedShader(key));
        EXPECT_FALSE(std::filesystem::exists(path));
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].first, Utility::LogLevel::Crit);
        EXPECT_EQ(log.lines[0].second, L"Deleting corrupt shader from the shader cache with key " + key);
    }

    // A FIFO or a link in the entry's place is no entry: read without blocking, left alone.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(f.library->LoadCachedShader(key));
    std::filesystem::remove(path);
    std::filesystem::create_symlink("/etc/hostname", path);
    EXPECT_FALSE(f.library->LoadCachedShader(key));
    // Looks at the link itself, which shows that the load did not delete it as it does a corrupt
    // entry.
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    std::filesystem::remove(path);

    // A folder that cannot be written: compiling goes on, nothing is cached.
    std::filesystem::remove_all(f.folder.Path() / "ShaderCache");
    std::ofstream(f.folder.Path() / "ShaderCache") << "a file where the folder should be";
    bool called = false;
    f.library->RequestShader({"c", "a"}, "E", "vs_3_0", {}, [&](auto, auto) { called = true; });
    // The second job of this library, after the folder hit above. With the folder gone it has to
    // compile, which brings the shared counter to 2.
    f.WaitFinished(2);
    f.library->DeliverFinishedShaders();
    EXPECT_TRUE(called);
    EXPECT_EQ(f.counters->compiles, 2);
}

TEST(ShaderCache, ACacheFolderPacksIntoAShaderCacheDatThatTheNextRunHits)
{
    QueueFixture f;
    f.library->RequestShader({"a"}, "A", "vs_3_0", {}, [](auto, auto) {});
    f.library->RequestShader({"c"}, "C", "ps_3_0", {}, [](auto, auto) {});
    f.WaitFinished(2);
    f.library->DeliverFinishedShaders();
    const std::filesystem::path root = f.folder.Path() / "ShaderCache";
    // One stray file lies in the root and one in a subfolder. Both must be reported as skipped and
    // neither may become a record.
    std::ofstream(root / "stray.txt") << "x";
    std::filesystem::create_directories(root / "zz");
    std::ofstream(root / "zz" / "not-a-key") << "x";

    std::vector<std::string> skipped;
    const std::vector<std::uint8_t> dat = PackShaderCacheFolder(root.string(), skipped);
    EXPECT_EQ(skipped.size(), 2u);
    PackedShaderCache cache = PackedShaderCache::FromBytes(dat);
    EXPECT_EQ(cache.RecordCount(), 2u);
    const auto found = cache.Find(f.library->ComputeShaderKey({"c"}, {}, "ps_3_0"));
    EXPECT_EQ(std::string(found.begin(), found.end()).rfind("CODE:ps_3_0:", 0), 0u);

    // Packed into the next run's content: answered inside the request, nothing compiled.
    f.library = f.MakeLibrary();
    // Replaces the packed cache that MakeLibrary took from the pack, which has no ShaderCache.dat
    // here.
    f.library->SetPackedCache(PackedShaderCache::FromBytes(dat));
    bool called = false;
    f.library->RequestShader({"a"}, "A", "vs_3_0", {}, [&](auto, auto) { called = true; });
    // The folder still holds this shader too, but a folder hit would wait for a delivery. Being
    // called already shows that the packed cache answered first.
    EXPECT_TRUE(called);
    EXPECT_EQ(f.counters->compiles, 2);
}

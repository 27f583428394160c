// Downloads into the pack and beside the program from the HTTP test peer: parallel transfers,
// retries, the backup web root, errors, bodies of the wrong length, gzip, authentication, the
// hash writer's order of writes, URLs, the shuffle, progress and the metrics post.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "file/pack_file.h"
#include "http_server.h"
#include "pack/pack_builder.h"
#include "patching/download_manager.h"
#include "patching/patch_metrics.h"
#include "patching_test_support.h"
#include "utility/string_conversion.h"

namespace
{
    using PatchingTest::RecordingUI;
    using Peers::HttpServer;

    // Fills the buffer by cycling through the narrow path and adding one for each full pass, so
    // files of the same size but different paths differ and misplaced bytes show up. For L"a.txt"
    // (five characters) byte 0 is 'a' and byte 5 is 'a' + 1 = 'b'. A size of 0 skips the loop and
    // gives an empty body.
    std::string Content(const std::wstring& path, std::size_t size)
    {
        std::string bytes(size, '\0');
        const std::string name = Utility::ToNarrowString(path);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(name[i % name.size()] + i / name.size());
        return bytes;
    }

    // The listing's entry for a file with these bytes.
    Patching::DownloadEntry Listed(const std::wstring& path, const std::string& bytes)
    {
        // Size and digest come from the bytes passed here, not from what the peer serves, so a
        // test can list one body and route another to provoke a mismatch.
        return {path, static_cast<std::uint32_t>(bytes.size()), PatchingTest::Sha(bytes)};
    }

    // A writable pack as the current pack, the web roots "/a" and "/b" on one peer, and a folder
    // for the files beside the program.
    struct Site
    {
        Site() : pack({{L"Keep/k.txt", "kept"}})
        {
            // DownloadFiles is not handed a pack; it finds the writable one through
            // File::CurrentPack. The latest Site built is therefore the current one, and a test
            // holding several must finish with one before it constructs the next.
            open = pack.Open(true);
            File::CurrentPack = open.get();
            // The folder is passed with its closing slash. It is the same folder DiskData reads,
            // so files written beside the program can be checked there.
            options.baseFolder = pack.Folder().Path() + L"/";
            options.metricsUrl = http.Url("/client/record-patching-metrics");
            // A constant draw makes the shuffle the same on each run. With draws of 0 each
            // position swaps with the front: {0, 1, 2} becomes {1, 0, 2} and then {2, 0, 1}.
            options.random = [] { return 0; };
            http.Route("/client/record-patching-metrics", {200, "ok"});
        }
        // The destructor body runs before the members are destroyed, so the global pointer is
        // cleared while the pack it refers to is still open.
        ~Site() { File::CurrentPack = nullptr; }

        // Serves the file on the web root with its generated content.
        std::vector<Patching::DownloadEntry> Serve(const std::vector<std::pair<std::wstring, std::size_t>>& files, int delay = 0)
        {
            std::vector<Patching::DownloadEntry> entries;
            for (const auto& [path, size] : files)
            {
                HttpServer::Response response{200, Content(path, size)};
                // The delay holds back each response, which lets a test keep several transfers in
                // flight together.
                response.delayMilliseconds = delay;
                // The route is registered in the encoded form that the download requests: "Art/f0
                // & [x].dds" becomes "Art/f0%20%26%20%5bx%5d.dds".
                http.Route("/a/" + Patching::PercentEncodeUrl(path), response);
                entries.push_back(Listed(path, response.body));
            }
            return entries;
        }

        // One web root ends without a slash and the other with one, so both ways of joining a URL
        // are used. L"kestrune" is the running program's name, and a listed file of that name
        // takes the self-update path. The options are read at the call, so tests change them
        // beforehand.
        Patching::DownloadResult Download(const std::vector<Patching::DownloadEntry>& entries, const std::string& credentials = "")
        {
            return Patching::DownloadFiles(ui, http.Url("/a"), http.Url("/b/"), entries, L"kestrune", credentials, options);
        }

        std::string PackData(const std::wstring& path) { return PatchingTest_Text(File::GetFileData(*open->GetFile(path))); }
        // Copies the record's digest into an array that can be compared with Sha() or Filled(0).
        // The path must have a record in the pack; a file whose download failed still has one,
        // with a zero digest.
        PatchingTest::Digest PackDigest(const std::wstring& path)
        {
            const auto digest = File::GetRecordDigest(*open->GetFile(path));
            PatchingTest::Digest out;
            std::copy(digest.begin(), digest.end(), out.begin());
            return out;
        }
        // Reads the file in binary from the pack's folder. A file that cannot be opened gives an
        // empty string, the same as an empty file.
        std::string DiskData(const std::wstring& path)
        {
            std::ifstream in(Utility::ToNarrowString(pack.Folder().File(path)), std::ios::binary);
            return {std::istreambuf_iterator<char>(in), {}};
        }
        // The metrics form's fields in the order they were posted.
        std::vector<std::pair<std::string, std::string>> Posted()
        {
            // Parses the multipart bodies again on each call, so it sees the posts received up to
            // that moment. Fields of several posts are joined in arrival order.
            std::vector<std::pair<std::string, std::string>> fields;
            for (const auto& request : http.Requests())
            {
                if (request.path != "/client/record-patching-metrics")
                    continue;
                EXPECT_EQ(request.method, "POST");
                std::size_t at = 0;
                // name=" is six characters, so the name starts at at + 6. The value starts after
                // the blank line that ends the part's headers and runs up to the line break before
                // the next boundary: name="num_errors", a blank line, 5 and a boundary give
                // {"num_errors", "5"}.
                while ((at = request.body.find("name=\"", at)) != std::string::npos)
                {
                    const std::size_t nameEnd = request.body.find('"', at + 6);
                    const std::size_t value = request.body.find("\r\n\r\n", nameEnd) + 4;
                    const std::size_t valueEnd = request.body.find("\r\n--", value);
                    fields.emplace_back(request.body.substr(at + 6, nameEnd - at - 6), request.body.substr(value, valueEnd - value));
                    // Continuing from the end of the value keeps text inside a value from being
                    // taken for another field.
                    at = valueEnd;
                }
            }
            return fields;
        }
        // Returns the first value posted under the name. The "<absent>" result keeps a field that
        // was never posted apart from one posted empty, which several tests expect.
        std::string Field(const std::string& name)
        {
            for (const auto& [key, value] : Posted())
                if (key == name)
                    return value;
            return "<absent>";
        }

        static std::string PatchingTest_Text(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

        // Members are destroyed in reverse order, so the pack opened from this fixture is closed
        // before the fixture itself goes.
        Fixtures::TestPack pack;
        std::unique_ptr<File::PackFile> open;
        HttpServer http;
        RecordingUI ui;
        Patching::DownloadOptions options;
    };
}

TEST(PercentEncodeUrl, EightCharactersAndNothingElse)
{
    // The escapes use lower-case hex digits, as in %2b and %5d.
    EXPECT_EQ(Patching::PercentEncodeUrl(L" #&$+,[]"), "%20%23%26%24%2b%2c%5b%5d");
    // The percent sign is left alone, so an escape already present, such as %41, is not encoded a
    // second time. The colon, slash, question mark and equals sign stay too, which keeps a whole
    // URL usable.
    EXPECT_EQ(Patching::PercentEncodeUrl(L"http://h/a b&c%41?x=1"), "http://h/a%20b%26c%41?x=1");
    // Characters outside ASCII become their raw UTF-8 bytes without percent escapes: U+00E9 gives
    // two bytes and U+20AC three.
    EXPECT_EQ(Patching::PercentEncodeUrl(L"\u00e9\u20ac"), "\xc3\xa9\xe2\x82\xac");
    // JoinUrl adds a slash where the root lacks one and encodes the path on the way.
    EXPECT_EQ(Patching::JoinUrl(L"http://h/root/", L"a/b c"), "http://h/root/a/b%20c");
    EXPECT_EQ(Patching::JoinUrl(L"http://h/root", L"a"), "http://h/root/a");
}

TEST(PatchMetrics, ErrorCountsAndFields)
{
    Patching::PatchMetrics metrics;
    metrics.elapsedMilliseconds = 2000;
    // The average speed comes from these bytes and the elapsed time: 3001 bytes in 2 seconds is
    // 1500.5, posted as 1500. Counting the 7 backup bytes as well would give 1504.
    metrics.webRootBytes = 3001;
    metrics.totalBytes = 5000;
    // num_errors is this figure as it stands, not a sum over the tables, which add up to 7 here.
    metrics.failedAttempts = 6;
    metrics.curlErrors = {{28, 3}};
    // The statuses are given out of order; the field lists them ascending, as 404:2;503:1.
    metrics.httpErrors = {{503, 1}, {404, 2}};
    metrics.backupHttpErrors = {{404, 1}};
    metrics.filesStarted = 5;
    metrics.filesListed = 20;
    metrics.filesMovedToBackup = 1;
    metrics.backupBytes = 7;
    metrics.exitCode = "H404:http://h/b/x";
    const Patching::MetricFields expected = {
        {"average_speed", "1500"}, {"num_errors", "6"}, {"curl_errors", "28:3"}, {"http_errors", "404:2;503:1"},
        {"backup_curl_errors", ""}, {"backup_http_errors", "404:1"}, {"num_files", "5/20"}, {"tot_file_size", "3001/5000"},
        {"backup_num_files", "1"}, {"backup_tot_file_size", "7"}, {"exit_code", "H404:http://h/b/x"}};
    EXPECT_EQ(Patching::BuildMetricFields(metrics), expected);
}

TEST(ShuffleDownloads, FollowsTheScriptedDraws)
{
    std::vector<Patching::DownloadEntry> entries;
    for (int i = 0; i < 4; ++i)
        entries.push_back({std::to_wstring(i), 0});
    // k = 1: 1 % 2 = 1 (stay); k = 2: 0x8000 | 5 -> 5 % 3 = 2 (stay); k = 3: 2 % 4 -> swap 3 and 2.
    std::vector<int> draws = {1, 0x8005, 2};
    std::size_t next = 0;
    Patching::ShuffleDownloads(entries, [&] { return draws[next++]; });
    std::vector<std::wstring> order;
    for (const auto& entry : entries)
        order.push_back(entry.path);
    // The second draw proves that bits above the low 15 are dropped: the whole of 0x8005 modulo 3
    // is 1, which would swap positions 2 and 1 and give another order.
    EXPECT_EQ(order, (std::vector<std::wstring>{L"0", L"1", L"3", L"2"}));
    // Position 0 has nothing to swap with and takes no draw, so four entries use three.
    EXPECT_EQ(next, 3u);

    // From k = 0x7FFF on a position takes two draws. Single draws return k (no swap); k = 0x7FFF
    // takes 0 then 0x7FFF (no swap); k = 0x8000 takes 1 then 7: (1 << 15) + 7 = 0x8007, modulo
    // 0x8001 gives 6.
    std::vector<Patching::DownloadEntry> many(0x8001);
    // Each entry's size holds its starting index, so a swap can be seen afterwards.
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i].size = static_cast<std::uint32_t>(i);
    std::size_t calls = 0;
    // Call number k returns k for the first 0x7FFE positions, and k modulo k + 1 is k, so these
    // stay in place. The four calls after that come from the table, two for each of the last two
    // positions.
    Patching::ShuffleDownloads(many, [&] {
        ++calls;
        static const int tail[] = {0, 0x7FFF, 1, 7};
        return calls <= 0x7FFE ? static_cast<int>(calls) : tail[calls - 0x7FFF];
    });
    EXPECT_EQ(calls, 0x7FFEu + 4u);
    // Entries 6 and 0x8000 have changed places, which happens only if the first draw of a pair
    // forms the high bits.
    EXPECT_EQ(many[0x8000].size, 6u);
    EXPECT_EQ(many[6].size, 0x8000u);
    EXPECT_EQ(many[0x7FFF].size, 0x7FFFu);
}

TEST(TransferProgress, RefreshesAtMostEvery33MsAndSpeedOnceASecond)
{
    RecordingUI ui;
    // The tracker reads this variable as its clock, so the test moves time by hand and needs no
    // waiting.
    std::uint32_t now = 1000;
    Patching::TransferProgress tracker(ui, 10000, [&] { return now; });
    Patching::Transfer transfer;
    transfer.job = std::make_unique<Patching::DownloadJob>();
    transfer.job->expectedSize = 600;
    transfer.tracker = &tracker;
    tracker.Add(&transfer);
    transfer.received = 100;
    // At 32 ms the update is held back; one millisecond more reaches the 33 ms limit and the first
    // report appears.
    now += 32;
    tracker.Update(false);
    EXPECT_EQ(ui.progressCalls, 0);
    now += 1;
    tracker.Update(false);
    EXPECT_EQ(ui.progressCalls, 1);
    EXPECT_EQ(ui.lastProgress, 100u);
    // No speed is worked out until a second has passed, although bytes have already arrived.
    EXPECT_EQ(tracker.Speed(), 0.0f);
    transfer.received = 500;
    now += 968;  // 1001 ms since the start
    tracker.Update(false);
    // 500 bytes over the 1001 ms since the start is about 499.5 bytes a second.
    EXPECT_FLOAT_EQ(tracker.Speed(), 500.0f / 1.001f);
    tracker.Complete(transfer);  // forced, at the same moment
    EXPECT_EQ(ui.progressCalls, 3);
    // Completion counts the file at its expected size of 600, not the 500 bytes last noted in the
    // transfer, and reports at once despite the 33 ms limit. It also detaches the transfer from
    // the tracker.
    EXPECT_EQ(ui.lastProgress, 600u);
    EXPECT_EQ(transfer.tracker, nullptr);
}

TEST(HashWriter, ADigestReachesTheFileOnlyAfterItsDataWasSynced)
{
    Fixtures::TestPack pack({{L"x", "x"}});
    auto open = pack.Open(true);
    std::vector<std::string> events;
    File::ChunkRef a = open->CreateFile(L"A/one.bin", 5);
    File::ChunkRef b = open->CreateFile(L"A/two.bin", 3);
    // The bodies are written straight into the mapping, in place of a transfer, because the writer
    // deals with files whose data are already complete.
    std::memcpy(File::GetWritableFileData(*a).data(), "hello", 5);
    std::memcpy(File::GetWritableFileData(*b).data(), "abc", 3);
    const File::ChunkHandle* watchedA = a.Get();
    // Every sync records whether each digest was in the mapping when it was asked for.
    Patching::HashWriter writer([&](File::ChunkedFile& file) {
        // The injected sync still flushes for real, then notes the state of the first file's
        // digest at that moment. Both jobs are in one batch, so watching one of them is enough.
        file.FlushAll();
        const auto digest = File::GetRecordDigest(*watchedA);
        const bool zero = std::all_of(digest.begin(), digest.end(), [](std::uint8_t v) { return v == 0; });
        // The writer calls this while it handles the queue; the test reads the list after Stop has
        // returned.
        events.push_back(zero ? "sync: digest zero" : "sync: digest set");
    });
    auto jobA = std::make_unique<Patching::DownloadJob>();
    jobA->packRecord = a;
    jobA->expectedDigest = PatchingTest::Sha("hello");
    auto jobB = std::make_unique<Patching::DownloadJob>();
    jobB->packRecord = b;
    jobB->expectedDigest = PatchingTest::Sha("abc");
    {
        writer.HandOff(std::move(jobA));  // queued before the thread starts: one batch
        writer.HandOff(std::move(jobB));
        writer.Start();
        writer.Stop();  // processes the queue first
    }
    // Two jobs cause two syncs, not four: one for the batch's data while the digest is still zero,
    // and one after the digests are set. A digest found on the disk thus vouches for data that got
    // there first.
    EXPECT_EQ(events, (std::vector<std::string>{"sync: digest zero", "sync: digest set"}));
    const auto digestA = File::GetRecordDigest(*a);
    EXPECT_TRUE(std::equal(digestA.begin(), digestA.end(), PatchingTest::Sha("hello").begin()));
    const auto digestB = File::GetRecordDigest(*b);
    EXPECT_TRUE(std::equal(digestB.begin(), digestB.end(), PatchingTest::Sha("abc").begin()));
    EXPECT_TRUE(writer.Failure().empty());
}

TEST(HashWriter, ARefusedSyncLeavesTheDigestsZeroAndIsReported)
{
    Fixtures::TestPack pack({{L"x", "x"}});
    auto open = pack.Open(true);
    File::ChunkRef a = open->CreateFile(L"a.bin", 2);
    // The exception does not come out of Stop. The writer keeps its text for Failure(), where the
    // caller has to look for it.
    Patching::HashWriter writer([](File::ChunkedFile&) { throw std::runtime_error("disk full"); });
    auto job = std::make_unique<Patching::DownloadJob>();
    job->packRecord = a;
    writer.HandOff(std::move(job));
    writer.Start();
    writer.Stop();
    const auto digest = File::GetRecordDigest(*a);
    EXPECT_TRUE(std::all_of(digest.begin(), digest.end(), [](std::uint8_t v) { return v == 0; }));
    EXPECT_EQ(writer.Failure(), "disk full");
}

TEST(DownloadFiles, TenTransfersAtOnceIntoThePackAndBesideTheProgram)
{
    Site site;
    std::vector<std::pair<std::wstring, std::size_t>> files;
    // The names contain spaces, an ampersand and brackets, so URL encoding is part of this test.
    // The sizes grow by 37 from 1000 to 1851, so no two of these files are alike in length.
    for (int i = 0; i < 24; ++i)
        files.emplace_back(L"Art/f" + std::to_wstring(i) + L" & [x].dds", 1000 + static_cast<std::size_t>(i) * 37);
    // This file belongs beside the program, in a subfolder that has to be created first; below it
    // must be on disk and not in the pack.
    files.emplace_back(L"Bin/new/lib.dll", 300);
    files.emplace_back(L"empty.txt", 0);
    // Holding each response for 80 ms lets the transfers overlap until the limit of ten is
    // reached.
    const auto entries = site.Serve(files, 80);
    ASSERT_EQ(site.Download(entries), Patching::DownloadResult::Done);
    EXPECT_EQ(site.http.MostInFlight(), 10);
    EXPECT_LE(site.http.Connections(), 11);  // ten kept alive, plus the metrics post
    for (const auto& [path, size] : files)
    {
        if (path == L"Bin/new/lib.dll")
        {
            EXPECT_EQ(site.DiskData(path), Content(path, size));
            EXPECT_FALSE(site.open->FileExists(path));
            continue;
        }
        EXPECT_EQ(site.PackData(path), Content(path, size)) << Utility::ToNarrowString(path);
        const std::string content = Content(path, size);
        EXPECT_EQ(site.PackDigest(path), PatchingTest::Sha(content));
    }
    // The space announced for allocation has to equal the last progress figure.
    EXPECT_TRUE(site.ui.Saw(L"allocating " + std::to_wstring(site.ui.lastProgress)));
    EXPECT_EQ(site.Field("num_errors"), "0");
    for (const char* field : {"curl_errors", "http_errors", "backup_curl_errors", "backup_http_errors", "exit_code"})
        EXPECT_EQ(site.Field(field), "") << field;
    EXPECT_EQ(site.Field("num_files"), "26/26");
    EXPECT_EQ(site.Field("backup_num_files"), "0");
}

TEST(DownloadFiles, MetricsFieldsInOrder)
{
    Site site;
    const auto entries = site.Serve({{L"a.txt", 10}});
    ASSERT_EQ(site.Download(entries), Patching::DownloadResult::Done);
    std::vector<std::string> names;
    for (const auto& [name, value] : site.Posted())
        names.push_back(name);
    // Posted() keeps the order of the body, so this fixes the order of the fields as well as their
    // names.
    EXPECT_EQ(names, (std::vector<std::string>{"average_speed", "num_errors", "curl_errors", "http_errors", "backup_curl_errors",
                                               "backup_http_errors", "num_files", "tot_file_size", "backup_num_files",
                                               "backup_tot_file_size", "exit_code"}));
    EXPECT_EQ(site.Field("tot_file_size"), "10/10");
}

TEST(DownloadFiles, FiveFailuresMoveAFileToTheBackupWebRoot)
{
    Site site;
    std::vector<Patching::DownloadEntry> entries = {Listed(L"moved.txt", "good")};
    site.http.Route("/b/moved.txt", {200, "good"});  // nothing on the web root: 404
    ASSERT_EQ(site.Download(entries), Patching::DownloadResult::Done);
    EXPECT_EQ(site.http.RequestCount("/a/moved.txt"), 5);
    EXPECT_EQ(site.http.RequestCount("/b/moved.txt"), 1);
    EXPECT_EQ(site.PackData(L"moved.txt"), "good");
    EXPECT_EQ(site.Field("num_errors"), "5");
    EXPECT_EQ(site.Field("http_errors"), "404:5");
    EXPECT_EQ(site.Field("backup_num_files"), "1");
    EXPECT_EQ(site.Field("backup_tot_file_size"), "4");
    // Nothing came from the web root, yet the listed 4 bytes stay in the total; the bytes that did
    // arrive are counted in the backup's own fields.
    EXPECT_EQ(site.Field("tot_file_size"), "0/4");
}

TEST(DownloadFiles, EveryStatusButTwoHundredIsAFailedAttempt)
{
    Site site;
    HttpServer::Response partial{200, "data"};
    // The peer answers with these statuses in turn, one per request. 206 and 304 are no HTTP
    // errors as such, but they still use up attempts, and the fifth failure sends the file to the
    // backup.
    partial.statuses = {206, 304, 503, 503, 404};
    site.http.Route("/a/p.txt", partial);
    site.http.Route("/b/p.txt", {200, "data"});
    ASSERT_EQ(site.Download({Listed(L"p.txt", "data")}), Patching::DownloadResult::Done);
    EXPECT_EQ(site.http.RequestCount("/a/p.txt"), 5);
    EXPECT_EQ(site.Field("http_errors"), "206:1;304:1;404:1;503:2");
    EXPECT_EQ(site.PackData(L"p.txt"), "data");
}

TEST(DownloadFiles, AFileFailingTenTimesIsFatalWhileTheOthersFinish)
{
    Site site;
    auto entries = site.Serve({{L"ok1.txt", 3000}, {L"ok2.txt", 2000}}, 300);
    // This file has no route on either web root, so it gets 404 five times on each. The 300 ms
    // delay keeps the other two in flight when it fails for good.
    entries.insert(entries.begin(), {L"gone.txt", 7});
    // The shuffle with draws of 0 starts gone.txt last; it fails at once while the others wait.
    ASSERT_EQ(site.Download(entries), Patching::DownloadResult::Failed);
    ASSERT_EQ(site.ui.errors.size(), 1u);
    EXPECT_EQ(site.ui.errors[0], L"Error: Received HTTP 404 while downloading " + site.http.Url("/b/gone.txt"));
    EXPECT_EQ(site.PackDigest(L"ok1.txt"), PatchingTest::Sha(Content(L"ok1.txt", 3000)));
    EXPECT_EQ(site.PackDigest(L"ok2.txt"), PatchingTest::Sha(Content(L"ok2.txt", 2000)));
    // The record exists but its digest stays zero, which sets it apart from the two files that
    // finished.
    EXPECT_EQ(site.PackDigest(L"gone.txt"), PatchingTest::Filled(0));
    EXPECT_EQ(site.Field("http_errors"), "404:5");
    EXPECT_EQ(site.Field("backup_http_errors"), "404:5");
    // The exit code is the kind of failure with its status, then the URL of the last attempt, here
    // on the backup.
    EXPECT_EQ(site.Field("exit_code"), "H404:" + Utility::ToNarrowString(site.http.Url("/b/gone.txt")));
    EXPECT_EQ(site.Field("backup_tot_file_size"), "0");
}

TEST(DownloadFiles, AFatalFailureLeavesPendingFilesUnstarted)
{
    Site site;
    std::vector<Patching::DownloadEntry> entries;
    for (int i = 0; i < 25; ++i)
        entries.push_back({L"f" + std::to_wstring(i), 1});
    // Draws of 0 reverse nothing useful; every file is missing, so the first ten fail for good.
    ASSERT_EQ(site.Download(entries), Patching::DownloadResult::Failed);
    EXPECT_EQ(site.Field("num_files"), "10/25");
    EXPECT_EQ(site.Field("tot_file_size"), "0/25");  // 10 moved to the backup, 15 never started
    // Ten files were started and each used its ten attempts, five per web root: 10 * 10 = 100.
    EXPECT_EQ(site.Field("num_errors"), "100");
}

TEST(DownloadFiles, TransferErrorsAndBodiesOfTheWrongLength)
{
    {
        // A web root of another scheme is refused by the transfer itself.
        Site site;
        // The backup root is empty here, and the failure must still end in one error message and a
        // metrics post.
        const Patching::DownloadResult result =
            Patching::DownloadFiles(site.ui, L"file:///etc", L"", {{L"passwd", 4}}, L"kestrune", "", site.options);
        EXPECT_EQ(result, Patching::DownloadResult::Failed);
        ASSERT_EQ(site.ui.errors.size(), 1u);
        EXPECT_EQ(site.ui.errors[0].rfind(L"Error: ", 0), 0u);
        EXPECT_NE(site.ui.errors[0].find(L" while downloading "), std::wstring::npos);
        // 1 is libcurl's code for an unsupported protocol. The check covers the code and leaves
        // the count open.
        EXPECT_EQ(site.Field("curl_errors").substr(0, 2), "1:");
        EXPECT_EQ(site.PackDigest(L"passwd"), PatchingTest::Filled(0));
    }
    {
        // An empty web root gives no usable URL: a transfer error, with the retries and the error path.
        Site site;
        EXPECT_EQ(Patching::DownloadFiles(site.ui, L"", L"", {{L"a.txt", 1}}, L"kestrune", "", site.options),
                  Patching::DownloadResult::Failed);
        ASSERT_EQ(site.ui.errors.size(), 1u);
        EXPECT_EQ(site.ui.errors[0].rfind(L"Error: ", 0), 0u);
        // The five attempts on the backup are made even though its root is empty too, which brings
        // the total to ten.
        EXPECT_EQ(site.Field("num_errors"), "10");
    }
    {
        // Longer than listed: refused by the write callback (23), then the backup has it right.
        Site site;
        // "too long" is 8 bytes against the 4 listed, so the write callback refuses it; libcurl
        // reports that as a write error, 23.
        site.http.Route("/a/long.txt", {200, "too long"});
        site.http.Route("/b/long.txt", {200, "fits"});
        ASSERT_EQ(site.Download({Listed(L"long.txt", "fits")}), Patching::DownloadResult::Done);
        EXPECT_EQ(site.Field("curl_errors"), "23:5");
        EXPECT_EQ(site.PackData(L"long.txt"), "fits");
    }
    {
        // Cut off: retried from the start; the backup's whole body is what lands.
        Site site;
        HttpServer::Response cut{200, "abcdefgh"};
        // The peer promises 8 bytes and stops after 3, which libcurl reports as a partial file,
        // 18. The two roots differ in letter case, so bytes left over from a cut attempt would
        // show in the result.
        cut.cutAfter = 3;
        site.http.Route("/a/cut.txt", cut);
        site.http.Route("/b/cut.txt", {200, "ABCDEFGH"});
        ASSERT_EQ(site.Download({Listed(L"cut.txt", "ABCDEFGH")}), Patching::DownloadResult::Done);
        EXPECT_EQ(site.PackData(L"cut.txt"), "ABCDEFGH");
        EXPECT_EQ(site.Field("curl_errors"), "18:5");
    }
}

TEST(DownloadFiles, AStalledBodyIsEndedByTheLowSpeedLimit)
{
    Site site;
    // A limit of one second keeps the wait for the stalled transfer short; libcurl then ends it
    // with its timeout code, 28.
    site.options.lowSpeedTimeSeconds = 1;
    // The first attempt stalls after 10 bytes, the next four are 404; the backup has the file.
    HttpServer::Response stall{200, std::string(100, 's')};
    stall.stallAfter = 10;
    // One stall and four 404s make up the five attempts. The backup body uses another letter, so
    // any of the first 10 bytes left in place would be noticed.
    stall.statuses = {200, 404, 404, 404, 404};
    site.http.Route("/a/stall.txt", stall);
    site.http.Route("/b/stall.txt", {200, std::string(100, 'f')});
    ASSERT_EQ(site.Download({Listed(L"stall.txt", std::string(100, 'f'))}), Patching::DownloadResult::Done);
    EXPECT_EQ(site.Field("curl_errors"), "28:1");
    EXPECT_EQ(site.Field("http_errors"), "404:4");
    EXPECT_EQ(site.PackData(L"stall.txt"), std::string(100, 'f'));
}

TEST(DownloadFiles, GzipAndAuthentication)
{
    Site site;
    HttpServer::Response zipped{200, std::string(5000, 'z')};
    zipped.gzip = true;
    zipped.credentials = "patch:secret";
    site.http.Route("/a/z.bin", zipped);
    // The listed size and digest are those of the 5000 unpacked bytes, so the check is made after
    // decompression and not on what was sent.
    ASSERT_EQ(site.Download({Listed(L"z.bin", std::string(5000, 'z'))}, "patch:secret"), Patching::DownloadResult::Done);
    EXPECT_EQ(site.PackData(L"z.bin"), std::string(5000, 'z'));
    EXPECT_EQ(site.Field("num_errors"), "0");

    Site plain;
    plain.http.Route("/a/p.bin", {200, "p"});
    ASSERT_EQ(plain.Download({Listed(L"p.bin", "p")}), Patching::DownloadResult::Done);
    // The loop covers the metrics post as well as the download; without credentials neither
    // carries the header.
    for (const auto& request : plain.http.Requests())
        EXPECT_EQ(request.headers.count("authorization"), 0u) << request.path;

    Site refused;
    refused.http.Route("/a/r.bin", zipped);
    refused.http.Route("/b/r.bin", zipped);
    EXPECT_EQ(refused.Download({Listed(L"r.bin", std::string(5000, 'z'))}, "patch:wrong"), Patching::DownloadResult::Failed);
    // A refused login is an ordinary failed attempt: 401 five times here, then the backup is tried
    // as well.
    EXPECT_EQ(refused.Field("http_errors"), "401:5");
}

TEST(DownloadFiles, TheProgramItselfArrivesAsATemporaryCopy)
{
    Site site;
    const auto entries = site.Serve({{L"kestrune", 64}, {L"readme.exe", 5}});
    EXPECT_EQ(site.Download(entries), Patching::DownloadResult::SelfUpdate);
    // The new program is stored as kestrune.tmp and nothing is written under its own name; the
    // SelfUpdate result tells the caller about it. readme.exe shows that the name decides this,
    // not the extension.
    EXPECT_EQ(site.DiskData(L"kestrune.tmp"), Content(L"kestrune", 64));
    EXPECT_FALSE(std::filesystem::exists(Utility::ToNarrowString(site.pack.Folder().File(L"kestrune"))));
    EXPECT_EQ(site.DiskData(L"readme.exe"), Content(L"readme.exe", 5));
}

TEST(DownloadFiles, AnEmptyListReportsAZeroTotalAndPostsNothing)
{
    Site site;
    EXPECT_EQ(site.Download({}), Patching::DownloadResult::Done);
    EXPECT_TRUE(site.ui.Saw(L"total 0"));
    // With nothing to download even the metrics post is left out, so the peer sees no request.
    EXPECT_TRUE(site.http.Requests().empty());
}

TEST(DownloadFiles, AFailedMetricsPostChangesNothing)
{
    Site site;
    // The post goes to a loopback port where no server is expected. The result stays Done and the
    // user sees no error.
    site.options.metricsUrl = L"http://127.0.0.1:1/client/record-patching-metrics";
    const auto entries = site.Serve({{L"a.txt", 3}});
    EXPECT_EQ(site.Download(entries), Patching::DownloadResult::Done);
    EXPECT_TRUE(site.ui.errors.empty());
}

TEST(DownloadFiles, ABodyThatIsNotTheListedFileIsAFailedAttempt)
{
    // Short, long and changed bodies with status 200, for a pack file and for the program itself.
    const std::string good = "listed bytes";
    struct Case
    {
        const char* what;
        std::string body;
        std::string exitCode;  // the metrics' exit code before the URL
    };
    // A long body is refused by the write callback as it arrives (23), the others once complete.
    const Case cases[] = {{"short", "listed", "D:"}, {"long", good + "!", "C23:"}, {"changed", "listed bytez", "D:"}};
    // The "changed" body has the listed length of 12 bytes, so the digest alone gives it away;
    // "short" has 6 bytes and "long" 13.
    for (const Case& c : cases)
    {
        for (const std::wstring path : {L"Data/file.bin", L"kestrune"})
        {
            SCOPED_TRACE(std::string(c.what) + " " + Utility::ToNarrowString(path));
            {
                // Only the web root is wrong: five failed attempts, then the backup's bytes.
                Site site;
                site.http.Route("/a/" + Utility::ToNarrowString(path), {200, c.body});
                site.http.Route("/b/" + Utility::ToNarrowString(path), {200, good});
                const auto result = site.Download({Listed(path, good)});
                EXPECT_EQ(site.Field("num_errors"), "5");
                if (path == L"kestrune")
                {
                    // For the program the right bytes end up in the temporary copy, and the result
                    // asks for a self-update instead of Done.
                    EXPECT_EQ(result, Patching::DownloadResult::SelfUpdate);
                    EXPECT_EQ(site.DiskData(L"kestrune.tmp"), good);
                    continue;
                }
                EXPECT_EQ(result, Patching::DownloadResult::Done);
                EXPECT_EQ(site.PackData(path), good);
                EXPECT_EQ(site.PackDigest(path), PatchingTest::Sha(good));
            }
            {
                // Both wrong: ten attempts, the run fails, and the pack keeps a zero digest.
                Site site;
                site.http.Route("/a/" + Utility::ToNarrowString(path), {200, c.body});
                site.http.Route("/b/" + Utility::ToNarrowString(path), {200, c.body});
                EXPECT_EQ(site.Download({Listed(path, good)}), Patching::DownloadResult::Failed);
                EXPECT_EQ(site.http.RequestCount("/a/" + Utility::ToNarrowString(path)) +
                              site.http.RequestCount("/b/" + Utility::ToNarrowString(path)),
                          10);
                ASSERT_EQ(site.ui.errors.size(), 1u);
                // The exact message is checked for the mismatch case. For "short" it says that 6
                // bytes were received against the listed 12.
                if (c.exitCode == "D:")
                {
                    EXPECT_EQ(site.ui.errors[0], L"Error: Received " + std::to_wstring(c.body.size()) +
                                                     L" bytes that do not match the listed 12 bytes and digest while downloading " +
                                                     site.http.Url("/b/") + path);
                }
                // The letter gives the kind of failure: D for a complete body that does not match,
                // C23 for a transfer error with its libcurl code. The URL that follows is the
                // backup's, where the last attempt was made.
                EXPECT_EQ(site.Field("exit_code"), c.exitCode + Utility::ToNarrowString(site.http.Url("/b/")) + Utility::ToNarrowString(path));
                if (path != L"kestrune")
                {
                    EXPECT_EQ(site.PackDigest(path), PatchingTest::Filled(0));
                }
            }
        }
    }
}

TEST(DownloadFiles, EachBatchWaitsForTheDiskOnceBeforeItsDigestsAndOnceAfter)
{
    Site site;
    std::vector<std::pair<std::wstring, std::size_t>> files;
    for (int i = 0; i < 30; ++i)
        files.emplace_back(L"D" + std::to_wstring(i % 3) + L"/f" + std::to_wstring(i), 3000 + static_cast<std::size_t>(i) * 100);
    const auto entries = site.Serve(files, 20);
    // The observer may be called from the hash writer's thread as well as from the downloading
    // one, so the list needs a lock.
    std::mutex mutex;
    std::vector<File::DurabilityEvent> events;
    File::SetDurabilityObserver([&](const File::DurabilityEvent& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
        return 0;
    });
    const Patching::DownloadResult result = site.Download(entries);
    // The observer refers to locals of this test, so it is removed before the assertion below can
    // return early. The events are then read without the lock.
    File::SetDurabilityObserver({});
    ASSERT_EQ(result, Patching::DownloadResult::Done);

    using Call = File::DurabilityCall;
    const auto isSync = [&](std::size_t i) { return events[i].call == Call::SyncData; };
    std::set<std::uint64_t> digestOffsets;
    for (const auto& [path, size] : files)
    {
        SCOPED_TRACE(Utility::ToNarrowString(path));
        const File::ChunkRef record = site.open->GetFile(path);
        // Events carry offsets in the pack file, so the record's own offset is added to that of
        // its data.
        const std::uint64_t dataStart = record->Offset() + File::GetFileDataOffset(*record);
        // The digest is 32 bytes long and starts 12 bytes into the record; a change to the record
        // layout has to be followed here and in the check below.
        digestOffsets.insert(record->Offset() + 12);
        std::uint64_t dataBytes = 0;
        // events.size() stands for "not seen yet" in digest and writeBack, as no event has that
        // index.
        std::size_t lastData = 0, digest = events.size(), writeBack = events.size();
        for (std::size_t i = 0; i < events.size(); ++i)
        {
            const auto& event = events[i];
            if (event.call == Call::Write && event.offset >= dataStart && event.offset < dataStart + size)
            {
                dataBytes += event.length;
                lastData = i;
            }
            else if (event.call == Call::Write && event.offset == record->Offset() + 12 && event.length == 32)
            {
                EXPECT_EQ(digest, events.size()) << "one digest write";
                digest = i;
            }
            else if (event.call == Call::StartWriteBack && event.offset == dataStart && event.length == size)
                writeBack = i;
        }
        // The lengths are summed, so a missing piece makes the total too small and a piece written
        // twice makes it too large.
        EXPECT_EQ(dataBytes, size) << "the body is written through the file, not the mapping";
        // Stops here if no digest write was found, since the order checks below depend on its
        // index.
        ASSERT_LT(digest, events.size());
        EXPECT_GT(writeBack, lastData) << "write-back starts once the body is complete";
        bool syncBefore = false, syncAfter = false;
        // A sync counts only if it lies strictly between the last body write and the digest write;
        // an earlier one could have missed part of the data.
        for (std::size_t i = lastData + 1; i < digest; ++i)
            syncBefore = syncBefore || isSync(i);
        for (std::size_t i = digest + 1; i < events.size(); ++i)
            syncAfter = syncAfter || isSync(i);
        EXPECT_TRUE(syncBefore) << "the data are on the disk before the digest is written";
        EXPECT_TRUE(syncAfter) << "the digest is on the disk before the downloads end";
    }
    // The allocation's commit waits twice; then each batch of digests once before and once after.
    int syncs = 0, batches = 0;
    // A batch is a run of digest writes with no sync in between. The sequence sync, digest,
    // digest, sync holds one batch: the first digest opens it, the second finds inBatch set, and
    // the sync closes it.
    bool inBatch = false;
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        const bool digestWrite = events[i].call == Call::Write && digestOffsets.count(events[i].offset) != 0;
        if (digestWrite && !inBatch)
            ++batches;
        if (digestWrite)
            inBatch = true;
        if (isSync(i))
        {
            ++syncs;
            inBatch = false;
        }
    }
    EXPECT_GE(batches, 1);
    // How the files fall into batches depends on timing, so the test fixes the relation and not
    // the number: one batch means 4 syncs, three mean 8. A sync per file would break it.
    EXPECT_EQ(syncs, 2 + 2 * batches);
}

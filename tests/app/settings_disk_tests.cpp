/*
 * Checks how a settings file on disk is loaded, saved, backed up and migrated. A test puts raw
 * bytes into a TestFolder and constructs SettingsFileOnDisk on the path, which loads at once and
 * reports success through a bool reference. Setters then mark the object dirty, SaveIfDirty writes
 * it back, and the bytes on disk are compared, line ends and key order included. Output captures
 * and CapturedLog have to be in place before the constructor runs, because loading already emits
 * warnings. The migration tests share one helper that saves first, so that later changes are the
 * migration's doing.
 */
#include "settings/client_settings.h"
#include "settings/settings_file_on_disk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "settings_test_folder.h"

using SettingsTests::ReadBytes;
using SettingsTests::TestFolder;
using SettingsTests::WriteBytes;
using Utility::SettingsFileOnDisk;

TEST(SettingsDiskTest, MissingFileAndFolderAreCreatedEmpty)
{
    TestFolder folder;
    const std::wstring path = folder.File("a/b/c/production_Config.ini");
    bool loaded = false;
    // The constructor itself makes the three missing folders and an empty file. That counts as a
    // successful load, and since no setting was added the object starts clean.
    SettingsFileOnDisk file(path, loaded);
    EXPECT_TRUE(loaded);
    EXPECT_FALSE(file.IsDirty());
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(ReadBytes(path), "");
}

TEST(SettingsDiskTest, LoadingNotifiesAndSavesOnlyWhenChanged)
{
    TestFolder folder;
    const std::wstring path = folder.File("s.ini");
    // The keys stand in reverse order on purpose: the first save writes them sorted, a before b,
    // which shows that the file was really rewritten.
    WriteBytes(path, "[UI]\r\nb=2\r\na=1\r\n");
    bool loaded = false;
    SettingsFileOnDisk file(path, loaded);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(file.IsDirty()); // every loaded setting arrived as an addition

    int saved = 0;
    file.Saved.SubscribeFunctor([p = &saved] { ++*p; });
    EXPECT_TRUE(file.SaveIfDirty());
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(ReadBytes(path), "[UI]\r\na=1\r\nb=2\r\n");

    // Foreign bytes act as a probe: had the clean object written anything, they would be gone. The
    // true result therefore means that nothing is left to save, not that a write took place.
    WriteBytes(path, "changed behind our back");
    EXPECT_TRUE(file.SaveIfDirty()); // nothing changed: not written
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(ReadBytes(path), "changed behind our back");

    file.SetInt(L"UI", L"a", 1); // same value: still clean
    EXPECT_FALSE(file.IsDirty());
    // Dirtiness follows the stored value, not the call: a went from 1 to 1 above without effect,
    // and going from 1 to 3 flags the file again.
    file.SetInt(L"UI", L"a", 3);
    EXPECT_TRUE(file.IsDirty());
    EXPECT_TRUE(file.SaveIfDirty());
    EXPECT_EQ(ReadBytes(path), "[UI]\r\na=3\r\nb=2\r\n");
}

// Settings the loader cannot take into the document must survive the next save.
TEST(SettingsDiskTest, SettingsThatCannotBeReadAreKeptInACopy)
{
    struct Case
    {
        const char* what;
        std::string text;
        // Expected value of the constructor's flag. Stopping at an end line still counts as loaded
        // although later settings are lost, while a syntax error does not; both must leave a
        // backup.
        bool loads;
    } cases[] = {
        {"settings after an end line", "[UI]\r\na=1\r\nend\r\n[SOUND]\r\nmusic_volume=7\r\n", true},
        {"a syntax error", "[UI]\r\na=1\r\nbroken line\r\nb=2\r\n", false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        TestFolder folder;
        const std::wstring path = folder.File("s.ini");
        WriteBytes(path, test.text);
        bool loaded = false;
        testing::internal::CaptureStdout();
        SettingsFileOnDisk file(path, loaded);
        // Pushes text still held in the C output buffer into the capture before it is read.
        std::fflush(stdout);
        const std::string warnings = testing::internal::GetCapturedStdout();
        EXPECT_EQ(loaded, test.loads);
        ASSERT_FALSE(file.GetBackupPath().empty());
        EXPECT_NE(warnings.find("was not read completely at line 3"), std::string::npos) << warnings;
        EXPECT_EQ(ReadBytes(file.GetBackupPath()), test.text);

        // The save goes ahead even after a failed load and replaces the original text, so the
        // backup has to be complete beforehand and must not be touched by the save.
        file.SetString(L"UI", L"z", L"1");
        EXPECT_TRUE(file.SaveIfDirty());
        EXPECT_EQ(ReadBytes(file.GetBackupPath()), test.text);
    }
}

TEST(SettingsDiskTest, RejectedLineIsLoggedShortAndEscaped)
{
    TestFolder folder;
    const std::wstring path = folder.File("s.ini");
    // A line of 10 MB that fails to parse, starting with terminal control sequences.
    WriteBytes(path, "[UI]\r\na=1\r\n\x1b]0;title\x07\x1b[2J" + std::string(10'000'000, 'x') + "\r\n");
    SettingsTests::CapturedLog log;
    // Starts as true so that the expected false proves the constructor has set it.
    bool loaded = true;
    testing::internal::CaptureStderr();
    SettingsFileOnDisk file(path, loaded);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(loaded);
    const std::wstring warnings = log.WarningText();
    EXPECT_LT(warnings.size(), 1000u) << "the line is cut";
    // The doubled backslashes stand for printable text: the log must show the four characters \x1B
    // where the file had one escape byte.
    EXPECT_NE(warnings.find(L"at line 3 (\"\\x1B]0;title\\x07\\x1B[2Jxxx"), std::wstring::npos) << warnings.substr(0, 400);
    // The count is that of the uncut line without its line end: 14 characters of control sequences
    // and title text, plus 10,000,000 times x.
    EXPECT_NE(warnings.find(L"... (10000014 characters)"), std::wstring::npos) << warnings.substr(0, 400);
    EXPECT_EQ(warnings.find(L'\x1b'), std::wstring::npos) << "no raw control character";
}

// What stands in the file's place may be no file at all: it is refused at once (a FIFO would
// otherwise stall the start waiting for a writer) and never replaced.
TEST(SettingsDiskTest, PlacesThatAreNotRegularFilesAreRefusedWithoutWaiting)
{
    struct Case
    {
        const char* what;
        // Builds the obstacle at the given path. A plain function pointer is enough because the
        // lambdas capture nothing.
        void (*make)(const std::filesystem::path& path);
    } cases[] = {
        {"a FIFO", [](const std::filesystem::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a folder", [](const std::filesystem::path& path) { std::filesystem::create_directory(path); }},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        TestFolder folder;
        const std::filesystem::path path = folder.Path() / "s.ini";
        test.make(path);
        // The type is taken before loading and compared at the end, so replacing the FIFO or
        // folder with a regular file would be noticed. symlink_status looks at the entry itself
        // and does not follow links.
        const auto type = std::filesystem::symlink_status(path).type();
        SettingsTests::CapturedLog log;
        bool loaded = true;
        testing::internal::CaptureStderr();
        SettingsFileOnDisk file(path.wstring(), loaded);
        // Makes the object dirty, so that SaveIfDirty has to attempt a write. A clean object would
        // return true without going near the path.
        file.SetString(L"UI", L"a", L"1");
        EXPECT_FALSE(file.SaveIfDirty());
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(loaded);
        EXPECT_NE(log.WarningText().find(L"it is not a regular file"), std::wstring::npos) << log.WarningText();
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), type) << "left as it was";
    }
}

TEST(SettingsDiskTest, SavingThroughASymbolicLinkWritesTheFileItPointsTo)
{
    TestFolder folder;
    const std::filesystem::path real = folder.Path() / "real" / "s.ini";
    WriteBytes(real, "[UI]\r\na=1\r\n");
    const std::filesystem::path link = folder.Path() / "s.ini";
    // The target is relative and is resolved from the folder that holds the link, not from the
    // working directory of the test.
    std::filesystem::create_symlink("real/s.ini", link);
    bool loaded = false;
    SettingsFileOnDisk file(link.wstring(), loaded);
    ASSERT_TRUE(loaded);
    file.SetString(L"UI", L"b", L"2");
    ASSERT_TRUE(file.SaveIfDirty());
    // A save that renamed a finished temporary file onto the given path would turn the link into a
    // regular file; the path has to be resolved to its target first.
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays a link";
    EXPECT_EQ(ReadBytes(real), "[UI]\r\na=1\r\nb=2\r\n");
    // Looks for a leftover temporary file beside the target, in the real folder.
    EXPECT_FALSE(std::filesystem::exists(real.string() + ".tmp"));
}

// A dangling link gets what a link to an existing file gets: the file it names is written, the
// link stays.
TEST(SettingsDiskTest, ADanglingSymbolicLinkIsWrittenThroughNotReplaced)
{
    TestFolder folder;
    const std::filesystem::path real = folder.Path() / "real" / "s.ini";
    const std::filesystem::path link = folder.Path() / "s.ini";
    std::filesystem::create_symlink("real/s.ini", link);
    bool loaded = false;
    // Neither the real folder nor the file in it exists yet. Loading creates both at the link's
    // target and reports success, as it does for an ordinary missing file.
    SettingsFileOnDisk file(link.wstring(), loaded);
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays a link when the file is made";
    file.SetString(L"UI", L"b", L"2");
    ASSERT_TRUE(file.SaveIfDirty());
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays a link";
    EXPECT_EQ(ReadBytes(real), "[UI]\r\nb=2\r\n");

    // A chain of links ends at the file; a loop of links is refused, and left as it was.
    const std::filesystem::path chain = folder.Path() / "chain.ini";
    // Two hops lead to the file: chain.ini to s.ini to real/s.ini. The b=2 saved earlier must
    // still be there after the save, which shows that loading followed the chain as well.
    std::filesystem::create_symlink("s.ini", chain);
    SettingsFileOnDisk chained(chain.wstring(), loaded);
    ASSERT_TRUE(loaded);
    chained.SetString(L"UI", L"c", L"3");
    ASSERT_TRUE(chained.SaveIfDirty());
    EXPECT_TRUE(std::filesystem::is_symlink(chain));
    EXPECT_EQ(ReadBytes(real), "[UI]\r\nb=2\r\nc=3\r\n");
    const std::filesystem::path loop = folder.Path() / "loop.ini";
    // The link names itself, so following it never reaches a file. The setter below makes the
    // object dirty, so the save has to fail rather than be skipped.
    std::filesystem::create_symlink("loop.ini", loop);
    testing::internal::CaptureStderr();
    SettingsFileOnDisk looped(loop.wstring(), loaded);
    looped.SetString(L"UI", L"a", L"1");
    EXPECT_FALSE(looped.SaveIfDirty());
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::filesystem::is_symlink(loop));
}

// A file that stays unreadable is kept once however often the client starts on it, and a run of
// different ones takes a bounded number of copies, the newest always among them.
TEST(SettingsDiskTest, CopiesOfUnreadFilesAreMadeOnceAndBounded)
{
    TestFolder folder;
    const std::wstring path = folder.File("s.ini");
    // Counts the files whose name begins with s.ini.bak, so differently numbered or suffixed
    // copies are included. Searching backwards from position 0 can match only at the start, which
    // makes rfind a prefix test.
    const auto copies = [&] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            count += entry.path().filename().string().rfind("s.ini.bak", 0) == 0 ? 1 : 0;
        return count;
    };
    WriteBytes(path, "[A]\r\nend\r\nx=1\r\n");
    bool loaded = false;
    testing::internal::CaptureStderr();
    // Five starts on the same bytes: each reports the same .bak path and logs where the text is
    // kept, yet one copy exists afterwards. A copy with equal content has to be recognised and
    // reused.
    for (int start = 0; start < 5; ++start)
    {
        SettingsTests::CapturedLog log;
        SettingsFileOnDisk file(path, loaded);
        EXPECT_EQ(file.GetBackupPath(), path + L".bak");
        EXPECT_NE(log.WarningText().find(L"kept as"), std::wstring::npos) << log.WarningText();
    }
    EXPECT_EQ(copies(), 1);
    // Six further texts, y=0 to y=5, make seven different ones in total, but three copies remain
    // at the end. Older copies give way, while the one just made must match its text right after
    // each load.
    for (int i = 0; i < 6; ++i)
    {
        const std::string text = "[A]\r\nend\r\ny=" + std::to_string(i) + "\r\n";
        WriteBytes(path, text);
        SettingsFileOnDisk file(path, loaded);
        ASSERT_FALSE(file.GetBackupPath().empty());
        EXPECT_EQ(ReadBytes(file.GetBackupPath()), text);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(copies(), 3);
}

TEST(SettingsDiskTest, ChangeStaysFlaggedWhenAHandlerThrows)
{
    TestFolder folder;
    const std::wstring path = folder.File("s.ini");
    bool loaded = false;
    SettingsFileOnDisk file(path, loaded);
    struct Thrower
    {
        void OnAdded(const std::wstring&, const std::wstring&) { throw std::runtime_error("handler failed"); }
        void OnChanged(const std::wstring&, const std::wstring&, const std::wstring&) { throw std::runtime_error("handler failed"); }
    } thrower;
    file.SettingChanged.Subscribe(&thrower, &Thrower::OnChanged);
    // The value is stored and flagged before the handlers run, so the exception leaves SetString
    // without undoing the change. The save below proves it by writing a=1.
    EXPECT_THROW(file.SetString(L"UI", L"a", L"1"), std::runtime_error);
    // The handler has to go before the next change, or that call would throw too. It also must not
    // stay subscribed beyond the life of thrower, which is destroyed before file.
    file.SettingChanged.Unsubscribe(&thrower, &Thrower::OnChanged);
    EXPECT_TRUE(file.IsDirty()) << "the stored value is saved with the next save";
    ASSERT_TRUE(file.SaveIfDirty());
    EXPECT_EQ(ReadBytes(path), "[UI]\r\na=1\r\n");

    file.SettingAdded.Subscribe(&thrower, &Thrower::OnAdded);
    // The save above left the object clean, so the flag checked afterwards comes from this call
    // alone. The new setting has an empty value, hence the handler is attached to SettingAdded.
    EXPECT_THROW(file.AddSetting(L"UI", L"b"), std::runtime_error);
    file.SettingAdded.Unsubscribe(&thrower, &Thrower::OnAdded);
    EXPECT_TRUE(file.IsDirty());
}

TEST(SettingsDiskTest, ASecondLossDoesNotOverwriteTheFirstCopy)
{
    TestFolder folder;
    const std::wstring path = folder.File("s.ini");
    WriteBytes(path, "[A]\r\nend\r\nx=1\r\n");
    bool loaded = false;
    testing::internal::CaptureStderr();
    {
        // Loading alone makes the copy; no save is needed. The first loss takes the plain .bak
        // name.
        SettingsFileOnDisk first(path, loaded);
    }
    WriteBytes(path, "[A]\r\nend\r\ny=2\r\n");
    // The .bak name is taken by different content, so this text goes to another path. Callers must
    // ask GetBackupPath for it and not build the name themselves.
    SettingsFileOnDisk second(path, loaded);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadBytes(path + L".bak"), "[A]\r\nend\r\nx=1\r\n");
    EXPECT_EQ(ReadBytes(second.GetBackupPath()), "[A]\r\nend\r\ny=2\r\n");
}

TEST(SettingsDiskTest, LongLinesSurviveALoadAndSave)
{
    TestFolder folder;
    const std::wstring path = folder.File("s.ini");
    const std::string longValue(1000, 'v');
    WriteBytes(path, "[LOGIN]\r\nusername=" + longValue + "\r\n[UI]\r\nz=1\r\n");
    bool loaded = false;
    SettingsFileOnDisk file(path, loaded);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(file.GetBackupPath().empty());
    // Changing another key forces the whole document to be written, so the untouched value of 1000
    // characters has to come back from memory in full. An empty backup path above means that
    // nothing was cut on loading.
    file.SetString(L"UI", L"y", L"2");
    ASSERT_TRUE(file.SaveIfDirty());
    EXPECT_EQ(ReadBytes(path), "[LOGIN]\r\nusername=" + longValue + "\r\n[UI]\r\ny=2\r\nz=1\r\n");
}

TEST(SettingsDiskTest, FailedSaveIsReportedAndLeavesTheFileWhole)
{
    TestFolder folder;
    const std::wstring path = folder.File("s.ini");
    WriteBytes(path, "[UI]\r\na=1\r\n");
    bool loaded = false;
    SettingsFileOnDisk file(path, loaded);
    // Loading leaves the object dirty; this save clears the flag, so the later results depend on
    // the change of a alone.
    ASSERT_TRUE(file.SaveIfDirty());

    // The temporary file cannot be created where a folder of that name stands.
    std::filesystem::create_directory(path + L".tmp");
    int saved = 0;
    file.Saved.SubscribeFunctor([p = &saved] { ++*p; });
    file.SetString(L"UI", L"a", L"2");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(file.SaveIfDirty());
    testing::internal::GetCapturedStderr();
    // A failed save keeps the flag and raises no Saved event, so a later call tries again. The old
    // bytes are intact because new text goes to the temporary file before it takes the real name.
    EXPECT_TRUE(file.IsDirty());
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(ReadBytes(path), "[UI]\r\na=1\r\n");

    // Once the name is free the same object saves the pending a=2 without another setter call.
    std::filesystem::remove(path + L".tmp");
    EXPECT_TRUE(file.SaveIfDirty()); // the next try succeeds
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(ReadBytes(path), "[UI]\r\na=2\r\n");
}

TEST(SettingsDiskTest, MissingFolderThatCannotBeCreatedFailsTheSave)
{
    TestFolder folder;
    // A regular file takes the place of a parent folder, so blocker/sub cannot be created by any
    // means.
    WriteBytes(folder.Path() / "blocker", "a file where a folder should be");
    const std::wstring path = folder.File("blocker/sub/s.ini");
    bool loaded = true;
    testing::internal::CaptureStderr();
    SettingsFileOnDisk file(path, loaded);
    file.SetString(L"UI", L"a", L"1");
    EXPECT_FALSE(file.SaveIfDirty());
    // The capture spans both the constructor and the save, so the message may come from either.
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(loaded);
    EXPECT_NE(messages.find("Failed to create directory for file"), std::string::npos) << messages;
}

TEST(SettingsDiskTest, ValueThatCannotBeStoredIsNeverSaved)
{
    TestFolder folder;
    const std::wstring path = folder.File("s.ini");
    WriteBytes(path, "[LOGIN]\r\nusername=kept\r\n");
    bool loaded = false;
    SettingsFileOnDisk file(path, loaded);
    ASSERT_TRUE(file.SaveIfDirty());

    // The setter refuses it, so nothing changes and nothing is written.
    SettingsTests::CapturedLog log;
    // Written out, this value would become two lines, the second of which reads back as a header.
    EXPECT_FALSE(file.SetString(L"LOGIN", L"username", L"a\n[UI]"));
    EXPECT_FALSE(file.IsDirty());

    // A value that came in through a wide stream cannot be written either: the save fails and the
    // file stays as it was.
    std::wistringstream in(L"[LOGIN]\nusername=\u4e2d\n");
    ASSERT_TRUE(file.Parse(in));
    // An acceptable change that makes sure there is something to save; what fails is the username
    // above, whose character lies past 255. One such value blocks the whole document, other
    // included.
    file.SetString(L"LOGIN", L"other", L"1");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(file.SaveIfDirty());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadBytes(path), "[LOGIN]\r\nusername=kept\r\n");
    EXPECT_FALSE(std::filesystem::exists(path + L".tmp"));
}

TEST(SettingsDiskTest, UnreadableFileIsNeverOverwritten)
{
    TestFolder folder;
    const std::wstring path = folder.File("s.ini");
    WriteBytes(path, "[UI]\r\nsecret=1\r\n");
    std::filesystem::permissions(path, std::filesystem::perms::none);

    // Permissions do not stop root, so as root the attempt runs in a child that drops to an
    // unprivileged user; the child reports what it saw through its exit status.
    const auto attempt = [&]() -> int {
        // Gives 0 when both the load and the save are refused, 1 when the file counted as loaded
        // and 2 when the save succeeded. The numbers are small enough to pass through an exit
        // status.
        bool loaded = true;
        SettingsFileOnDisk file(path, loaded);
        if (loaded)
            return 1;
        file.SetString(L"UI", L"a", L"1");
        return file.SaveIfDirty() ? 2 : 0;
    };
    testing::internal::CaptureStderr();
    int result = 0;
    if (::geteuid() != 0)
        result = attempt();
    else
    {
        // The unprivileged user needs access to the folder. Otherwise the attempt could fail on
        // the folder and would say nothing about the unreadable file.
        std::filesystem::permissions(folder.Path(), std::filesystem::perms::all);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            const uid_t nobody = 65534;
            // The group is changed first, because after giving up root the process may no longer
            // change it. The child leaves through _exit, so it neither continues the test run nor
            // runs the parent's exit handlers.
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(3);
            ::_exit(attempt());
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child killed by a signal has no exit status, so this must hold before WEXITSTATUS
        // means anything.
        ASSERT_TRUE(WIFEXITED(status));
        result = WEXITSTATUS(status);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0) << "1: an unreadable file counted as loaded; 2: the save over it succeeded; 3: no user to drop to";
    // Reading rights are given back so that the test itself can compare the content when it does
    // not run as root.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(ReadBytes(path), "[UI]\r\nsecret=1\r\n");
}

// ---- migration of older settings ----

namespace
{
    // Runs the migration on a file with the given text and returns the resulting bytes. The two
    // pointers are optional: one receives the number of setting events during the migration, the
    // other whether the bytes changed.
    std::string Migrated(const std::string& text, int* notifications = nullptr, bool* written = nullptr)
    {
        TestFolder folder;
        const std::wstring path = folder.File("s.ini");
        WriteBytes(path, text);
        bool loaded = false;
        SettingsFileOnDisk file(path, loaded);
        EXPECT_TRUE(loaded);
        // Brings the text into its written form and clears the flag left by loading. Without this,
        // sorting and line ends would count as changes made by the migration.
        EXPECT_TRUE(file.SaveIfDirty());
        const std::string before = ReadBytes(path);
        int count = 0;
        file.SettingChanged.SubscribeFunctor([p = &count](const std::wstring&, const std::wstring&, const std::wstring&) { ++*p; });
        file.SettingRemoved.SubscribeFunctor([p = &count](const std::wstring&, const std::wstring&) { ++*p; });
        file.SettingAdded.SubscribeFunctor([p = &count](const std::wstring&, const std::wstring&) { ++*p; });
        // Must save its own changes: no save follows here, and the object is expected to be clean
        // with the result already on disk.
        Client::Settings::MigrateLegacySettings(file);
        if (notifications != nullptr)
            *notifications = count;
        if (written != nullptr)
            *written = ReadBytes(path) != before;
        EXPECT_FALSE(file.IsDirty());
        return ReadBytes(path);
    }
}

TEST(SettingsMigrationTest, OlderSettingsTakeTheirCurrentForm)
{
    // In the first case key names turn into numbers, F1 into 112, NUMEQUALS into 146 and NOT SET
    // into 0, and KEYBINDING gives way to ACTION_KEYS. In the login case save_login takes the
    // false of remember_login, while remember_password=true leaves no trace.
    struct Case
    {
        const char* what;
        std::string before;
        std::string after;
    } cases[] = {
        {"legacy key names", "[ACTION_KEYS]\r\nclose_panels=32\r\n[KEYBINDING]\r\nuse_flask_in_slot1=F1\r\nchat=NUMEQUALS\r\nclose_panels=space\r\nzoom_out=NOT SET\r\n",
         "[ACTION_KEYS]\r\nchat=146\r\nclose_panels=32\r\nuse_flask_in_slot1=112\r\nzoom_out=0\r\n"},
        {"removed keys go with their section", "[KEYBINDING]\r\nopen_quest_panel=Q\r\nopen_contacts=C\r\n[LOGIN]\r\nserver=x\r\npassword=y\r\nusername=u\r\n",
         "[LOGIN]\r\nusername=u\r\n"},
        {"moved sound key", "[SOUND]\r\nmute_on_minimise=true\r\n", "[SOUND]\r\nmute_in_background=true\r\n"},
        {"remember_login ends in save_login", "[LOGIN]\r\nremember_login=false\r\nremember_password=true\r\n", "[LOGIN]\r\nsave_login=false\r\n"},
        {"hashed password is emptied, not removed", "[LOGIN]\r\nhashed_password=abcdef\r\n", "[LOGIN]\r\nhashed_password=\r\n"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(Migrated(test.before), test.after);
    }
}

TEST(SettingsMigrationTest, CurrentFileIsLeftAlone)
{
    // Both start with values the test does not expect, so a helper that failed to fill them would
    // be caught.
    int notifications = -1;
    bool written = true;
    // The input is already sorted and uses CR LF, so the helper's first save keeps its bytes. The
    // emptied hashed_password must count as done; treating it as old would rewrite the file on
    // every start.
    EXPECT_EQ(Migrated("[LOGIN]\r\nhashed_password=\r\nsave_login=true\r\n[UI]\r\na=1\r\n", &notifications, &written),
              "[LOGIN]\r\nhashed_password=\r\nsave_login=true\r\n[UI]\r\na=1\r\n");
    EXPECT_EQ(notifications, 0);
    EXPECT_FALSE(written);
}

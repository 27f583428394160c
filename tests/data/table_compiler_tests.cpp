// The table compiler tool, run as a program on sources written by each case: what it writes loads
// back with the values the source gives, and every bad source or file is refused with its place.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/all_tables.h"
#include "utility/string_conversion.h"
#include "data/item_type_register.h"
#include "tests/fixtures/data/sample_data.h"
#include "tests/fixtures/data/table_loading.h"

// Runs the table compiler as a child process on small sources and checks its exit code, its error
// text and the tables it leaves. A test writes sources into its own temporary folder, Compile
// starts the tool and waits for it, and Output reads a result back as bytes for the normal table
// loader. The folder is shared by all runs of one test, so a later run meets the earlier output,
// while the error log starts afresh. The tests expect status 0 for success, 1 for a refused source
// or output, and 2 for wrong usage. The declaration passes this process's environment on to the
// tool.
extern char** environ;

namespace
{
    namespace fs = std::filesystem;

    struct ToolRun
    {
        int status; // exit code; -1 when the tool did not exit normally
        // What the tool wrote to descriptor 2, or a fixed text when it could not be started. Its
        // standard output is not collected.
        std::string errors;
    };

    class TableCompilerTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // The process id and the test name keep tests that run at the same time apart. Ids are
            // reused, so a folder left by an earlier process is removed first.
            folder = fs::temp_directory_path() /
                     ("kestrune-tables-" + std::to_string(::getpid()) + "-" +
                      testing::UnitTest::GetInstance()->current_test_info()->name());
            fs::remove_all(folder);
            fs::create_directories(folder / "out");
        }
        void TearDown() override { fs::remove_all(folder); }

        // Writes the bytes unchanged, replacing a file of the same name, and returns the full
        // path. Tests pass that path to the tool and also look for it in the error text.
        std::string Write(const std::string& name, const std::string& content)
        {
            const fs::path path = folder / name;
            std::ofstream(path, std::ios::binary) << content;
            return path.string();
        }

        // Runs the tool with the output folder first and the sources after it. An empty output
        // means the test's own "out" folder.
        ToolRun Compile(std::vector<std::string> arguments, std::string output = {})
        {
            if (output.empty())
                output = (folder / "out").string();
            arguments.insert(arguments.begin(), {KESTRUNE_TABLES_TOOL, output});
            // The pointers refer to the strings in arguments, so that vector must not change from
            // here until the tool has been started. The list has to end with a null pointer.
            std::vector<char*> argv;
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            const std::string log = (folder / "errors.txt").string();
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            // Opened in the child as its standard error. O_TRUNC empties the log, so a run does
            // not show the errors of the one before.
            posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            pid_t child = 0;
            // Returns an error number directly and does not search PATH, so the tool has to be
            // given by its path. A failure to execute may instead appear as a child that exits
            // with 127.
            const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (spawned != 0)
                return {-1, "cannot start the tool"};
            int status = 0;
            ::waitpid(child, &status, 0);
            // Read only after the child has ended, when the log is complete.
            std::ifstream in(log);
            return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                    std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
        }

        // A file that does not exist reads as an empty vector, the same as an empty file, so tests
        // check the status as well.
        std::vector<std::uint8_t> Output(const std::string& table)
        {
            std::ifstream in(folder / "out" / (table + ".dat"), std::ios::binary);
            return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        }
        bool OutputIsEmpty() { return fs::is_empty(folder / "out"); }

        fs::path folder;
        // A member, so it outlives the table handles, which are locals of the test bodies.
        Resource::Manager manager;
    };

    TEST_F(TableCompilerTest, CompiledSourcesLoadWithTheirValues)
    {
        // A byte-order mark and CRLF line ends, as editors on other systems write them.
        const std::string stats = Write("Stats.tsv",
            "\xEF\xBB\xBFStats\r\n"
            "Id\tIsLocal\tValueForm\tDefaultTitle\tSelfReference19\tUnknown6\r\n"
            "life\ttrue\t010\tto \"Life\"\\tand more \xC3\xA9\xF0\x9F\x98\x80\t1\tab\r\n"
            "mana\t0\t-0x10\t\tnone\r\n"
            "\r\n");
        const std::string tags = Write("Tags.tsv", "Tags\nId\nfirst\nsecond\n");
        // In a list cell | separates the elements, \| is a bar inside a text and \e is an empty
        // text. The last row has one cell for three fields.
        const std::string npcs = Write("NPCs.tsv",
            "NPCs\nId\tGreetings\tTags\n"
            "one\ta\\|b|\\e|c\t1|none|0\n"
            "two\t\\e\t\n"
            "three\n");
        // Compiled in one run because NPCs refers to Tags, and a reference to a table outside the
        // sources is refused.
        const ToolRun run = Compile({stats, tags, npcs});
        ASSERT_EQ(run.status, 0) << run.errors;

        const auto statsBytes = Output("Stats");
        auto statsTable = Data::Testing::LoadTable<Data::Stats_Row>(manager, statsBytes);
        // The blank line at the end of the source makes no row.
        ASSERT_EQ(statsTable->RowCount(), 2u);
        const Data::Stats_Row& life = (*statsTable)[0];
        EXPECT_TRUE(life.IsLocal());
        EXPECT_EQ(life.ValueForm(), 10) << "decimal, not octal";
        // The source has a backslash followed by t, which becomes a tab, while the quotes are
        // ordinary characters and are kept.
        EXPECT_EQ(life.DefaultTitle(), L"to \"Life\"\tand more \u00e9\U0001F600");
        // The cell holds 1 and rows count from 0, so the row refers to the second one; "none"
        // gives the null pointer checked below.
        EXPECT_EQ(life.SelfReference19(), &(*statsTable)[1]);
        EXPECT_EQ(life.Unknown6()[0], 0xAB);
        const Data::Stats_Row& mana = (*statsTable)[1];
        EXPECT_FALSE(mana.IsLocal());
        EXPECT_EQ(mana.ValueForm(), -16);
        EXPECT_EQ(mana.DefaultTitle(), L"");
        EXPECT_EQ(mana.SelfReference19(), nullptr);

        const auto tagBytes = Output("Tags");
        auto tagTable = Data::Testing::LoadTable<Data::Tags_Row>(manager, tagBytes);
        Data::HandleResolver resolver;
        // The tags have to be known to the resolver before the NPCs are loaded, because loading
        // turns their row references into handles. Stats needs none of this, as it refers only to
        // itself here.
        resolver.Add(Data::TableBaseHandle(tagTable));
        const auto npcBytes = Output("NPCs");
        auto npcTable = Data::Testing::LoadTable<Data::NPCs_Row>(manager, L"Data/NPCs.dat", npcBytes, resolver);
        ASSERT_EQ(npcTable->RowCount(), 3u);
        EXPECT_THAT((*npcTable)[0].Greetings(), testing::ElementsAre(L"a|b", L"", L"c"));
        ASSERT_EQ((*npcTable)[0].Tags().size(), 3u);
        EXPECT_EQ((*npcTable)[0].Tags()[0].Get<Data::Tags_Row>()->Id(), L"second");
        EXPECT_TRUE((*npcTable)[0].Tags()[1].IsNull());
        // This is why \e exists: an empty cell, as for Tags in the same row, is a list with no
        // elements.
        EXPECT_THAT((*npcTable)[1].Greetings(), testing::ElementsAre(L"")) << "a list of one empty text";
        EXPECT_TRUE((*npcTable)[1].Tags().empty());
        EXPECT_TRUE((*npcTable)[2].Greetings().empty()) << "missing cells keep their defaults";
    }

    struct BadSource
    {
        const char* content;
        const char* message; // a whole line of the report after the file name
    };

    TEST_F(TableCompilerTest, BadSourcesAreRefusedWithTheirPlaceAndNothingIsWritten)
    {
        // Places are line and column, both from 1, and columns count characters, not bytes: in the
        // row with two é before the tab the second cell is at column 4, not 6. In a list the
        // column is that of the element, so the third type is at 7.
        const BadSource cases[] = {
            {"Stats\nId\tIsLocal\nx\t300\n", ":3:3: IsLocal: 300 is out of range for bool"},
            {"Stats\nId\tValueForm\nx\t4294967296\n", ":3:3: ValueForm: 4294967296 is out of range for int32"},
            {"Stats\nId\tValueForm\nx\t-2147483649\n", ":3:3: ValueForm: -2147483649 is out of range for int32"},
            {"Stats\nId\tValueForm\nx\t0x\n", ":3:3: ValueForm: \"0x\" is not a number"},
            {"Stats\nId\tValueForm\nx\t+1\n", ":3:3: ValueForm: \"+1\" is not a number"},
            {"Stats\nId\tValueForm\nx\t1 \n", ":3:3: ValueForm: \"1 \" is not a number"},
            {"Stats\nId\tSelfReference19\nx\t1\n", ":3:3: SelfReference19: row 1 of Stats, which has 1 rows"},
            {"Stats\nId\tSelfReference19\nx\t-1\n", ":3:3: SelfReference19: -1 is not a row index (write none for no row)"},
            {"Stats\nId\tUnknown6\nx\tabc\n", ":3:3: Unknown6: opaque bytes are written as pairs of hexadecimal digits"},
            {"Stats\nId\tUnknown6\nx\tabcd\n", ":3:3: Unknown6: more than 1 bytes"},
            {"Stats\n\xC3\xA9\tId\tDefaultTitle\n", ":2:1: \xC3\xA9: no such field in Stats_Row"},
            {"Stats\nId\tId\n", ":2:4: Id: the field is named twice"},
            {"Stats\nId\n\xC3\xA9\xC3\xA9\tx\n", ":3:4: the row has 2 cells for 1 fields"},
            {"Stats\nId\nbad\\q\n", ":3:4: Id: unknown escape \\q"},
            {"Stats\nId\nbad\\\n", ":3:4: Id: a backslash ends the text (write \\\\ for one)"},
            {"Stats\nId\nbad\xFF\n", ":3:1: Id: the text is not UTF-8"},
            {"Nothing\nId\n", ":1:1: no table is named \"Nothing\""},
            {"Stats\n\n", ":2:1: line 2 names no fields"},
            {"Stats", ":1:1: a source needs the table name on line 1 and the field names on line 2"},
            {"NPCs\nId\tTags\nx\t0\n", ":3:3: Tags: references table Tags, which is not among the sources"},
            {"MonsterTypes\nId\tDamage1Percent\nx\t1.5\n", ":3:3: Damage1Percent: \"1.5\" is not a number"},
            {"ActiveSkills\nId\tTypes\nx\t1|2|-2147483649\n", ":3:7: Types: -2147483649 is out of range for int32"},
        };
        // One run takes them all: every error of every source is reported.
        std::vector<std::string> sources;
        // The index gives each case its own path, so a message cannot be credited to another case.
        for (std::size_t i = 0; i < std::size(cases); ++i)
            sources.push_back(Write("Bad" + std::to_string(i) + ".tsv", cases[i].content));
        const ToolRun run = Compile(sources);
        EXPECT_EQ(run.status, 1);
        // The path in front and the line end behind make this match the whole line, so extra words
        // in a message fail too.
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_THAT(run.errors, testing::HasSubstr(sources[i] + cases[i].message + "\n")) << cases[i].content;
        EXPECT_TRUE(OutputIsEmpty());
    }

    TEST_F(TableCompilerTest, EveryErrorIsReportedAndAnEarlierOutputIsKept)
    {
        const std::string tags = Write("Tags.tsv", "Tags\nId\nfirst\n");
        ASSERT_EQ(Compile({tags}).status, 0);
        const auto before = Output("Tags");
        // The same name as before, so this overwrites the good source, and tags and bad are now
        // the same path.
        const std::string bad = Write("Tags.tsv", "Tags\nId\tUnknown4\nfirst\t300\nsecond\tzz\n");
        const ToolRun run = Compile({bad});
        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(run.errors, testing::HasSubstr(":3:7: Unknown4:"));
        EXPECT_THAT(run.errors, testing::HasSubstr(":4:8: Unknown4:"));
        EXPECT_THAT(run.errors, testing::HasSubstr("2 errors; nothing written"));
        // A refused run leaves the earlier table byte for byte as it was.
        EXPECT_EQ(Output("Tags"), before);

        const std::string twice = Write("Again.tsv", "Tags\nId\n");
        EXPECT_THAT(Compile({tags, twice}).errors, testing::HasSubstr("the table is also compiled from"));
    }

    TEST_F(TableCompilerTest, FilesThatAreNotRegularSourcesOrFoldersAreRefused)
    {
        // Opening a pipe for reading waits until somebody writes to it, so the tool has to look at
        // the kind of file or this test would hang.
        const std::string fifo = (folder / "pipe.tsv").string();
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        ToolRun run = Compile({fifo});
        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(run.errors, testing::HasSubstr("pipe.tsv: not a regular file"));

        run = Compile({(folder / "missing.tsv").string()});
        EXPECT_EQ(run.status, 1);
        // The last part is the system's text for the error, so it depends on the C library and on
        // the language the tool runs in.
        EXPECT_THAT(run.errors, testing::HasSubstr("missing.tsv: cannot open: No such file or directory"));

        run = Compile({Write("Tags.tsv", "Tags\nId\n")}, (folder / "nowhere").string());
        EXPECT_EQ(run.status, 1);
        // The output folder has to exist; the tool does not create it.
        EXPECT_THAT(run.errors, testing::HasSubstr("nowhere: not a folder"));

        EXPECT_EQ(Compile({}).status, 2) << "no sources: the usage";

        // A name that is not UTF-8 is read, and shown readably when it is refused.
        const std::string odd = Write("odd\xFF.tsv", "Tags\nId\nx\n");
        EXPECT_EQ(Compile({odd}).status, 0);
        run = Compile({(folder / "gone\xFE.tsv").string()});
        // The byte FE cannot occur in UTF-8 and is shown as the four characters \xfe.
        EXPECT_THAT(run.errors, testing::HasSubstr("gone\\xfe.tsv: cannot open"));
    }

    TEST_F(TableCompilerTest, OutputReplacesALinkInsteadOfWritingThroughIt)
    {
        const std::string victim = Write("victim.bin", "keep me");
        // The output place is a link to a file with other content. Opening it for writing would
        // change that file, so the table has to take the place of the link itself.
        fs::create_symlink(victim, folder / "out" / "Tags.dat");
        ASSERT_EQ(Compile({Write("Tags.tsv", "Tags\nId\nx\n")}).status, 0);
        EXPECT_FALSE(fs::is_symlink(folder / "out" / "Tags.dat"));
        std::ifstream in(victim);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "keep me");

        // A file that cannot be made is an error, not a success.
        fs::create_directory(folder / "out" / "Stats.dat");
        // A folder now stands where the table should go, and a file cannot replace it.
        const ToolRun run = Compile({Write("Stats.tsv", "Stats\nId\nx\n")});
        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(run.errors, testing::HasSubstr("Stats.dat: cannot write"));
        // The temporary file is gone after the failure, so nothing half-finished is left beside
        // the tables.
        EXPECT_FALSE(fs::exists(folder / "out" / "Stats.dat.partial"));
    }

    // The sources of the sample content compile, and every table loads from what they make, with
    // the tables it references.
    TEST_F(TableCompilerTest, SampleContentTablesCompileAndLoad)
    {
        std::vector<std::string> sources;
        // Every entry of the folder is passed, so it may hold only sources. The order of a
        // directory listing is not specified, so references must work in any order.
        for (const auto& entry : fs::directory_iterator(KESTRUNE_CONTENT_TABLES))
            sources.push_back(entry.path().string());
        const ToolRun run = Compile(sources);
        ASSERT_EQ(run.status, 0) << run.errors;
        Data::Testing::DataFiles files;
        for (const auto& entry : fs::directory_iterator(folder / "out"))
            files[L"Data/" + entry.path().filename().wstring()] = Output(entry.path().stem().string());
        // One output for each known table: adding a table to the program also needs a source in
        // the sample content.
        EXPECT_EQ(files.size(), Data::kTableCount);
        Data::Testing::DataPack pack(files);
        for (const Data::RowLayout* layout : Data::AllLayouts())
        {
            // Names the table in the report, since the loop would otherwise not show which one
            // failed.
            SCOPED_TRACE(Utility::ToNarrowString(layout->tableName));
            EXPECT_NO_THROW(Data::OpenTable(layout->table));
        }
        EXPECT_GT(Data::GetItemTypeRegister()->Entries().size(), 0u);
    }
}

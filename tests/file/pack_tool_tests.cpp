// The pack tool on packs that the shell test cannot build from a folder: its walks stop where the
// pack library's own walks stop, 1,024 directories deep, with an error that says so.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "file/pack_file.h"
#include "pack/pack_builder.h"
#include "utility/string_conversion.h"

namespace
{
    struct ToolRun
    {
        int status = -1;
        std::string out;
        std::string err;
    };

    std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Runs the tool through the shell and collects both output streams by way of two files in the
    // folder, which the next run overwrites. The arguments go into the command line as they are,
    // so paths in them have to come through Quoted.
    ToolRun RunTool(const Fixtures::TemporaryFolder& folder, const std::string& arguments)
    {
        const std::string out = Utility::ToNarrowString(folder.File(L"tool.out"));
        const std::string err = Utility::ToNarrowString(folder.File(L"tool.err"));
        const std::string command = std::string("'") + KESTRUNE_PACK_TOOL + "' " + arguments + " > '" + out + "' 2> '" + err + "'";
        const int result = std::system(command.c_str());
        ToolRun run;
        // A tool killed by a signal gets 128 plus the signal number, as shells report it: signal
        // 11 becomes 139. A crash therefore cannot pass for the tool's own exit status 1.
        run.status = WIFEXITED(result) ? WEXITSTATUS(result) : 128 + WTERMSIG(result);
        run.out = ReadText(out);
        run.err = ReadText(err);
        return run;
    }

    // A pack holding one file `depth` directories down.
    std::wstring DeepPack(const Fixtures::TemporaryFolder& folder, const wchar_t* name, std::size_t depth, bool digests)
    {
        const std::wstring path = folder.File(name);
        File::PackFile pack(path, true);
        std::wstring file;
        for (std::size_t i = 0; i < depth; ++i)
            file += L"d/";
        file += L"leaf.txt";
        const std::vector<std::uint8_t> bytes{'l', 'e', 'a', 'f'};
        Fixtures::WriteFile(pack, file, bytes);
        // Both branches commit, which has to happen before the pack closes, because an open batch
        // is dropped with it. The pack that verify must accept takes the digest pass.
        if (digests)
            pack.UpdateHashes();
        else
            pack.Commit();
        return path;
    }

    std::string Quoted(const std::wstring& path) { return "'" + Utility::ToNarrowString(path) + "'"; }

    TEST(PackTool, WalksStopAtTheDepthThePackLibraryAllows)
    {
        Fixtures::TemporaryFolder folder;
        // 20,000 nested folders: a pack of a little over a megabyte.
        const std::string deep = Quoted(DeepPack(folder, L"deep.vrak", 20000, false));
        const struct
        {
            const char* command;
        } refused[] = {{"list"}, {"verify"}, {"extract"}};
        for (const auto& c : refused)
        {
            SCOPED_TRACE(c.command);
            // Extract takes two more arguments than the other commands, the last of them the
            // output folder.
            const std::string arguments =
                std::string(c.command) + " " + deep + (std::string(c.command) == "extract" ? " '' " + Quoted(folder.File(L"out")) : "");
            const ToolRun run = RunTool(folder, arguments);
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find("directory tree deeper than 1024"), std::string::npos) << run.err;
        }

        // At the limit, every walk goes all the way down.
        const std::string limit = Quoted(DeepPack(folder, L"limit.vrak", 1023, true));
        ToolRun run = RunTool(folder, "list " + limit);
        EXPECT_EQ(run.status, 0) << run.err;
        // 12 + 2,046 + 8 + 1 = 2,067 characters: a size column of 10 with its two spaces, 1,023
        // times "d/", the 8 of leaf.txt and the line end.
        EXPECT_EQ(run.out.size(), 12u + 2 * 1023 + 8 + 1) << "one line: the size, two spaces and the path";
        EXPECT_NE(run.out.find("d/d/leaf.txt\n"), std::string::npos) << run.out.substr(0, 100);
        run = RunTool(folder, "verify " + limit);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "all digests match\n");
    }
}

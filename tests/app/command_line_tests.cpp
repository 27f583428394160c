/*
 * Exercises the option table and parser of the client's command line against fixed expectations. A
 * fixture declares the client options, its helper turns a list of arguments into a parsed line,
 * and ErrorOf turns a format error into text that can be compared. From there the tests go through
 * the usage text, the pairing of short and long names, the rules for taking values, integer
 * reading and the decoding of byte arguments. Much of the text is compared in full, so a reworded
 * message or description has to be changed here too.
 */
#include "app/command_line.h"
#include "utility/string_conversion.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using Utility::CommandLine;
using Utility::CommandLineFormatIncorrect;
using Utility::CommandLineOptions;

namespace
{
    // googletest builds a new fixture for each test, so the options are declared afresh and no
    // test sees another's state.
    struct ClientOptions : testing::Test
    {
        CommandLineOptions options{L"kestrune"};
        ClientOptions() { Utility::DeclareClientOptions(options); }

        // Takes the list by value because it puts a program path in front. The parser treats the
        // first entry as that path, which is why it does not turn up among the unread arguments in
        // the tests below.
        CommandLine Parse(std::vector<std::wstring> args)
        {
            args.insert(args.begin(), L"/opt/kestrune/kestrune");
            return CommandLine(options, args);
        }
    };

    // Runs the action and gives back the message of a format error. An exception of another type
    // is not caught here and so fails the test, which makes the type part of what is checked.
    std::string ErrorOf(const std::function<void()>& action)
    {
        try
        {
            action();
        }
        catch (const CommandLineFormatIncorrect& e)
        {
            return e.what();
        }
        // A marker no expected error equals, so a missing throw shows up as a readable mismatch.
        return "(nothing thrown)";
    }
}

TEST_F(ClientOptions, UsageTextIsExact)
{
    // In this text a description starts after 4 blanks, 5 characters for the short name and 22 for
    // the long one. The longest names, -swa and --garbage-generations (21 characters), still leave
    // one blank, and an option without a short name keeps that column blank.
    const std::wstring expected =
        L"Usage:\n"
        L"    kestrune [options]\n"
        L"\n"
        L"Required Arguments:\n"
        L"Optional Arguments:\n"
        L"         --nopatch             Do not attempt to patch\n"
        L"         --nopreload           Do not preload art assets on startup\n"
        L"    -lp  --login-port          The login server port\n"
        L"    -p   --patching-server     The patching server that should be patched from\n"
        L"    -pa  --patching-auth       Override basic auth used for for patching content\n"
        L"         --prev-proc-id        Before running wait for this process id to exit.\n"
        L"         --require-launch      Require that the user press the launch button in the patcher before entering game\n"
        L"         --fail                Fail horribly\n"
        L"    -gc  --garbage-generations The number of generations to keep around when running garbage collection\n"
        L"    -ns  --nosound             Disables the creation of the audio device\n"
        L"    -swa --softwareaudio       Forces use of generic software audio device\n"
        L"    -ud  --use-defaults        Will always use default settings set in the settings\n"
        L"    -tm  --testing-master      The testing client that should be connected to send status messages.\n";
    EXPECT_EQ(options.GetUsage(), expected);

    // With no options declared, the "[options]" part and the optional heading go away, but the
    // required heading stays.
    CommandLineOptions empty(L"tool");
    EXPECT_EQ(empty.GetUsage(), L"Usage:\n    tool\n\nRequired Arguments:\n");
}

TEST_F(ClientOptions, LongAndShortFormsSetTheSameOption)
{
    // One row per declared option. takesValue decides whether the test below adds an argument
    // after the name.
    struct Option
    {
        const wchar_t* longName;
        const wchar_t* shortName; // null when none
        bool takesValue;
    } table[] = {
        {L"--nopatch", nullptr, false}, {L"--nopreload", nullptr, false}, {L"--login-port", L"-lp", true},
        {L"--patching-server", L"-p", true}, {L"--patching-auth", L"-pa", true}, {L"--prev-proc-id", nullptr, true},
        {L"--require-launch", nullptr, false}, {L"--fail", nullptr, false}, {L"--garbage-generations", L"-gc", true},
        {L"--nosound", L"-ns", false}, {L"--softwareaudio", L"-swa", false}, {L"--use-defaults", L"-ud", false},
        {L"--testing-master", L"-tm", true},
    };
    // Ties the table to the declarations: an option declared without a row here fails at once
    // instead of going untested.
    ASSERT_EQ(options.GetOptions().size(), std::size(table));
    for (const Option& option : table)
    {
        // Each spelling is parsed on its own. Of the 13 rows 5 have no short name, so 21 command
        // lines are tried.
        for (const wchar_t* name : {option.longName, option.shortName})
        {
            if (name == nullptr)
                continue;
            SCOPED_TRACE(Utility::ToNarrowString(name));
            std::vector<std::wstring> args{name};
            if (option.takesValue)
                args.push_back(L"v1");
            const CommandLine line = Parse(args);
            // The rows are compared by address, so exactly one of them is expected to be set. This
            // catches a short name wired to the wrong option, such as -p setting --patching-auth.
            for (const Option& other : table)
                EXPECT_EQ(line.IsSet(other.longName), &other == &option) << Utility::ToNarrowString(other.longName);
            // The value is asked for by long name even when the short one was given. A flag has no
            // value of its own and reads as "True".
            EXPECT_EQ(line.GetValue(option.longName), option.takesValue ? L"v1" : L"True");
        }
    }
}

TEST_F(ClientOptions, ParsingRules)
{
    // An empty list still holds the program path, so this is the plain start with no options.
    const CommandLine none = Parse({});
    for (const auto& option : options.GetOptions())
        EXPECT_FALSE(none.IsSet(option->longName));

    // A repeated option is no error: the last one wins, even when the two are spelled differently.
    EXPECT_EQ(Parse({L"-p", L"a:1", L"--patching-server", L"b:2"}).GetValue(L"--patching-server"), L"b:2");

    // Names are case sensitive, and an argument that matches no option is kept in order as unread.
    // It neither throws nor stops the parsing, so the --nosound after it still counts.
    const CommandLine unknown = Parse({L"--NOSOUND", L"stray", L"--nosound"});
    EXPECT_TRUE(unknown.IsSet(L"--nosound"));
    EXPECT_EQ(unknown.GetUnreadArguments(), (std::vector<std::wstring>{L"--NOSOUND", L"stray"}));

    // A value option takes the next argument whatever it is; a flag never takes one.
    const CommandLine greedy = Parse({L"-lp", L"--nosound", L"--fail", L"8080"});
    EXPECT_EQ(greedy.GetValue(L"--login-port"), L"--nosound");
    EXPECT_FALSE(greedy.IsSet(L"--nosound"));
    EXPECT_TRUE(greedy.IsSet(L"--fail"));
    EXPECT_EQ(greedy.GetUnreadArguments(), (std::vector<std::wstring>{L"8080"}));

    // An empty value counts as not set.
    EXPECT_FALSE(Parse({L"-tm", L""}).IsSet(L"--testing-master"));
}

TEST_F(ClientOptions, Errors)
{
    // A value option at the end of the line has nothing to take, and that is reported while
    // parsing, before a value is asked for.
    EXPECT_EQ(ErrorOf([&] { Parse({L"--nosound", L"--login-port"}); }), "Setting specified without a value");
    EXPECT_EQ(ErrorOf([&] { Parse({L"-gc"}); }), "Setting specified without a value");

    // The value is stored as text and becomes a number only in GetInt. Leading blanks and trailing
    // text are accepted, so "12abc" reads as 12, while text without leading digits or a number
    // beyond the range of int is an error.
    struct IntCase
    {
        const wchar_t* value;
        const char* error; // null when it reads
        int read;
    } cases[] = {
        {L"5", nullptr, 5}, {L"  7", nullptr, 7}, {L"12abc", nullptr, 12}, {L"-3", nullptr, -3},
        {L"abc", "--garbage-generations value is not an integer", 0},
        {L"99999999999", "--garbage-generations value is not an integer", 0},
    };
    for (const IntCase& c : cases)
    {
        // Parsing stands outside ErrorOf on purpose: these lines must parse, and the error must
        // come from GetInt.
        const CommandLine line = Parse({L"-gc", c.value});
        if (c.error == nullptr)
            EXPECT_EQ(line.GetInt(L"--garbage-generations"), c.read);
        else
            EXPECT_EQ(ErrorOf([&] { line.GetInt(L"--garbage-generations"); }), c.error);
    }
    // Reading an option that was not given is an error too, not a zero. The message repeats the
    // name the caller passed, here the short one.
    EXPECT_EQ(ErrorOf([&] { Parse({}).GetInt(L"-gc"); }), "-gc value is not an integer");
}

TEST(CommandLineTest, LaterOptionTakesOverAName)
{
    // Both options claim -a and the second declaration gets it. As that one takes a value, "x" is
    // consumed, which would not happen if -a still meant the flag.
    CommandLineOptions options(L"p");
    options.AddFlag(L"-a", L"--alpha", L"first");
    options.AddValue(L"-a", L"--again", L"second");
    const std::vector<std::wstring> args{L"p", L"-a", L"x"};
    const CommandLine line(options, args);
    EXPECT_FALSE(line.IsSet(L"--alpha"));
    EXPECT_EQ(line.GetValue(L"--again"), L"x");
}

TEST(CommandLineTest, ProgramPathIsTheFirstArgument)
{
    // Looks for the test program's name anywhere in the path, so the build folder does not matter,
    // but renaming the program means changing this text.
    const std::wstring path = Utility::GetProgramPath();
    EXPECT_NE(path.find(L"app_tests"), std::wstring::npos);
}

// The process's own arguments come as bytes: one that is not UTF-8 is a malformed command line,
// never an escaping conversion error; the program path is taken whatever its bytes.
TEST_F(ClientOptions, NarrowArgumentsMustBeUtf8)
{
    // Arguments are counted with the program path as 0, so a bad byte right after "--nosound" is
    // in argument 2. In the message a bad byte appears as \x and two upper case digits, and
    // readable characters stay as they are. The first row has a bad byte in the path alone and
    // therefore parses.
    struct Case
    {
        std::vector<const char*> argv;
        const char* error;  // null: parses
    } cases[] = {
        {{"/opt/k\xe9strune", "-ns", "-lp", "20481"}, nullptr},
        {{"kestrune", "-lp", "\xc3\xa9t\xc3\xa9"}, nullptr},
        {{"kestrune", "--nosound", "\xff"}, "Argument 2 is not valid UTF-8: \"\\xFF\""},
        {{"kestrune", "-lp", "a\xc3"}, "Argument 2 is not valid UTF-8: \"a\\xC3\""},
        {{"kestrune", "\xed\xa0\x80"}, "Argument 1 is not valid UTF-8: \"\\xED\\xA0\\x80\""},  // a surrogate
        {{"kestrune", "\xc0\xaf"}, "Argument 1 is not valid UTF-8: \"\\xC0\\xAF\""},            // overlong '/'
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.argv.back());
        // The vector has no closing null pointer, so the count passed here is what bounds the
        // read.
        const auto parse = [&] { CommandLine(options, static_cast<int>(c.argv.size()), c.argv.data()); };
        EXPECT_EQ(ErrorOf(parse), c.error ? c.error : "(nothing thrown)");
    }
    // The two bytes C3 A9 must come out as one wide character, which shows that the value is
    // decoded and not widened byte by byte.
    const char* const argv[] = {"kestrune", "-lp", "\xc3\xa9"};
    EXPECT_EQ(CommandLine(options, 3, argv).GetValue(L"--login-port"), L"\u00e9");

    // A long bad argument is shown cut, so the message box stays readable.
    const std::string huge = "\xff" + std::string(100000, 'a');
    // huge is a named string because this array only points into it. Of its 100001 bytes the
    // message shows the first 60, the bad one and 59 letters, followed by dots.
    const char* const longArgv[] = {"kestrune", huge.c_str()};
    EXPECT_EQ(ErrorOf([&] { CommandLine(options, 2, longArgv); }),
              "Argument 1 is not valid UTF-8: \"\\xFF" + std::string(59, 'a') + "...\"");
}

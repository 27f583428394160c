/*
 * Turns a table of declared options and an argument vector into values that are looked up by name.
 * The table gives each option an index, and a parsed command line keeps its texts in a vector
 * under the same indexes, so a query goes from name to option to slot. Options therefore have to
 * be declared before a command line is parsed against the table. Byte arguments are widened from
 * UTF-8 first, and each CommandLine constructor ends in the same Parse.
 */
#include "app/command_line.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>
#include <string_view>

#include "utility/string_conversion.h"

namespace Utility
{
    // Keeps the pointer and not a copy, so the caller's text has to stay alive as long as GetUsage
    // may be called.
    CommandLineOptions::CommandLineOptions(const wchar_t* programName) : m_programName(programName ? programName : L"")
    {
    }

    void CommandLineOptions::AddFlag(const wchar_t* shortName, const wchar_t* longName, const wchar_t* help)
    {
        Add(shortName, longName, help, CommandLineOption::Kind::Flag);
    }

    void CommandLineOptions::AddValue(const wchar_t* shortName, const wchar_t* longName, const wchar_t* help)
    {
        Add(shortName, longName, help, CommandLineOption::Kind::Value);
    }

    void CommandLineOptions::Add(const wchar_t* shortName, const wchar_t* longName, const wchar_t* help, CommandLineOption::Kind kind)
    {
        // The aggregate takes the long name first, the reverse of the parameters. The index is the
        // table size before the push, so the first option gets 0 and the index matches its
        // position in m_options.
        auto option = std::make_shared<CommandLineOption>(CommandLineOption{
            longName ? longName : L"", shortName ? shortName : L"", help ? help : L"", kind, static_cast<int>(m_options.size())});
        m_options.push_back(option);
        m_shortWidth = std::max(m_shortWidth, static_cast<int>(option->shortName.size()));
        m_longWidth = std::max(m_longWidth, static_cast<int>(option->longName.size()));
        // Empty names stay out of the map, so an empty argument never matches an option that lacks
        // a short or long name.
        if (!option->longName.empty())
            m_names[option->longName] = option;
        if (!option->shortName.empty())
            m_names[option->shortName] = option;
        m_hasOptions = true;
    }

    // The pointer stays valid when more options are added, because the vector and the map share
    // heap-allocated options that do not move.
    const CommandLineOption* CommandLineOptions::Find(const std::wstring& name) const
    {
        const auto found = m_names.find(name);
        return found == m_names.end() ? nullptr : found->second.get();
    }

    std::wstring CommandLineOptions::GetUsage() const
    {
        std::wostringstream out;
        out << std::left;
        out << L"Usage:\n";
        out << L"    " << m_programName;
        if (m_hasOptions)
            out << L" [options]";
        out << L"\n";
        out << L"\n";
        out << L"Required Arguments:\n";
        if (m_hasOptions)
        {
            out << L"Optional Arguments:\n";
            for (const auto& option : m_options)
            {
                out << L"    ";
                // A stream width applies to the next output only, so it is set again before each
                // name. With the client's options the columns are 4 ("-swa") and 21
                // ("--garbage-generations") wide.
                out.width(m_shortWidth);
                out << option->shortName << L" ";
                out.width(m_longWidth);
                out << option->longName << L" " << option->help << L"\n";
            }
        }
        return out.str();
    }

    CommandLine::CommandLine(const CommandLineOptions& options, int argc, const wchar_t* const* argv) : m_options(&options)
    {
        std::vector<std::wstring> arguments;
        // A null element becomes an empty text instead of being dropped, which keeps the later
        // arguments at their positions.
        for (int i = 0; i < argc; ++i)
            arguments.emplace_back(argv[i] ? argv[i] : L"");
        Parse(arguments);
    }

    CommandLine::CommandLine(const CommandLineOptions& options, std::vector<std::wstring> arguments) : m_options(&options)
    {
        Parse(arguments);
    }

    namespace
    {
        // The start of an argument for the error message: printable ASCII as it is, every other
        // byte as \xNN, so that the message itself is valid text and fits one line.
        std::string ShowBytes(std::string_view bytes)
        {
            // The limit counts input bytes, not output characters: 60 escaped bytes give 240
            // characters, plus the dots.
            constexpr std::size_t MaxShown = 60;
            std::string shown;
            for (std::size_t i = 0; i < bytes.size() && i < MaxShown; ++i)
            {
                // Without the unsigned cast a byte above 0x7F could be negative and index outside
                // the digits. Byte 0xE9 splits into 14 and 9 and is shown as \xE9. The backslash
                // is escaped too, so a literal "\x" in the input cannot be mistaken for an escape.
                const auto c = static_cast<unsigned char>(bytes[i]);
                if (c >= 0x20 && c < 0x7F && c != '\\')
                    shown += static_cast<char>(c);
                else
                {
                    static const char digits[] = "0123456789ABCDEF";
                    shown += "\\x";
                    shown += digits[c >> 4];
                    shown += digits[c & 0xF];
                }
            }
            if (bytes.size() > MaxShown)
                shown += "...";
            return shown;
        }
    }

    CommandLine::CommandLine(const CommandLineOptions& options, int argc, const char* const* argv) : m_options(&options)
    {
        std::vector<std::wstring> arguments;
        // A negative count must not reach the cast, where it would become a huge size.
        arguments.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
        for (int i = 0; i < argc; ++i)
        {
            const char* argument = argv[i] ? argv[i] : "";
            // The program path takes the lenient conversion, so an oddly encoded install directory
            // does not stop the program from starting.
            if (i == 0)
            {
                arguments.push_back(WidenProgramPath(argument));
                continue;
            }
            try
            {
                arguments.push_back(ToWideString(argument));
            }
            catch (const std::runtime_error&)
            {
                // Translates the conversion error into the exception type callers of this class
                // expect; the number is the argv index, so 1 is the first argument after the
                // program path.
                throw CommandLineFormatIncorrect("Argument " + std::to_string(i) + " is not valid UTF-8: \"" + ShowBytes(argument) + "\"");
            }
        }
        Parse(arguments);
    }

    std::wstring WidenProgramPath(const char* path)
    {
        const std::string_view bytes = path ? path : "";
        try
        {
            return ToWideString(bytes);
        }
        catch (const std::runtime_error&)
        {
            std::wstring wide;
            // Iterating as unsigned char keeps byte 0xE9 as character 0xE9; a signed char would be
            // sign-extended to a different value.
            for (unsigned char c : bytes)
                wide += static_cast<wchar_t>(c);
            return wide;
        }
    }

    // Walks the arguments once from index 1. A repeated value option keeps its last value, and
    // unknown arguments are collected rather than refused.
    void CommandLine::Parse(const std::vector<std::wstring>& a)
    {
        // One slot for each option declared so far, all empty, which is how an option that was not
        // given reads.
        m_values.assign(m_options->GetOptions().size(), std::wstring());
        const std::size_t n = a.size();
        for (std::size_t i = 1; i < n; ++i)
        {
            const CommandLineOption* option = m_options->Find(a[i]);
            if (option == nullptr)
            {
                m_unread.push_back(a[i]);
                continue;
            }
            if (option->kind == CommandLineOption::Kind::Flag)
            {
                m_values[static_cast<std::size_t>(option->index)] = L"True";
                continue;
            }
            // The next argument is taken as the value whatever it looks like: "-p --nopatch"
            // stores "--nopatch" under -p and leaves that flag unset. If -p is the last argument,
            // i reaches n and the parse throws.
            ++i;
            if (i == n)
                throw CommandLineFormatIncorrect("Setting specified without a value");
            m_values[static_cast<std::size_t>(option->index)] = a[i];
        }
    }

    const std::wstring& CommandLine::ValueOf(const std::wstring& name) const
    {
        // Static, because the function returns a reference that has to outlive the call.
        static const std::wstring none;
        const CommandLineOption* option = m_options->Find(name);
        // The index test covers options added to the table after this command line was parsed,
        // which have no slot here.
        if (option == nullptr || static_cast<std::size_t>(option->index) >= m_values.size())
            return none;
        return m_values[static_cast<std::size_t>(option->index)];
    }

    // Set means a non-empty text, so a value option given an empty argument reads the same as one
    // that was not given.
    bool CommandLine::IsSet(const std::wstring& name) const
    {
        return !ValueOf(name).empty();
    }

    std::wstring CommandLine::GetValue(const std::wstring& name) const
    {
        return ValueOf(name);
    }

    int CommandLine::GetInt(const std::wstring& name) const
    {
        std::wistringstream stream(ValueOf(name));
        // The classic locale keeps the user's digit grouping out of the parse. An unset option
        // gives an empty stream and throws, as does a number outside the range of int.
        stream.imbue(std::locale::classic());
        int value = 0;
        if (!(stream >> value))
            throw CommandLineFormatIncorrect(ToNarrowString(name) + " value is not an integer");
        return value;
    }

    std::wstring GetProgramPath()
    {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string first;
        // Linux separates the arguments in this file with zero bytes, so reading up to the first
        // one yields the program path alone. If the file cannot be read, the result is empty.
        std::getline(in, first, '\0');
        return WidenProgramPath(first.c_str());
    }

    // The order here sets both the indexes and the lines of the usage text; "-p", for instance,
    // gets index 3.
    void DeclareClientOptions(CommandLineOptions& o)
    {
        o.AddFlag(nullptr, L"--nopatch", L"Do not attempt to patch");
        o.AddFlag(nullptr, L"--nopreload", L"Do not preload art assets on startup");
        o.AddValue(L"-lp", L"--login-port", L"The login server port");
        o.AddValue(L"-p", L"--patching-server", L"The patching server that should be patched from");
        o.AddValue(L"-pa", L"--patching-auth", L"Override basic auth used for for patching content");
        o.AddValue(nullptr, L"--prev-proc-id", L"Before running wait for this process id to exit.");
        o.AddFlag(nullptr, L"--require-launch", L"Require that the user press the launch button in the patcher before entering game");
        o.AddFlag(nullptr, L"--fail", L"Fail horribly");
        o.AddValue(L"-gc", L"--garbage-generations", L"The number of generations to keep around when running garbage collection");
        o.AddFlag(L"-ns", L"--nosound", L"Disables the creation of the audio device");
        o.AddFlag(L"-swa", L"--softwareaudio", L"Forces use of generic software audio device");
        o.AddFlag(L"-ud", L"--use-defaults", L"Will always use default settings set in the settings");
        o.AddValue(L"-tm", L"--testing-master", L"The testing client that should be connected to send status messages.");
    }
}

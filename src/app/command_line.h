#pragma once
// A small declarative command-line parser: the program declares its options (flags and options that
// take a value) in a table, parses the argument vector against it and queries values by name.

#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace Utility
{
    class CommandLineFormatIncorrect : public std::exception
    {
    public:
        explicit CommandLineFormatIncorrect(std::string message) : m_message(std::move(message)) {}
        const char* what() const noexcept override { return m_message.c_str(); }

    private:
        std::string m_message;
    };

    struct CommandLineOption
    {
        enum class Kind
        {
            Flag,
            Value,
        };
        std::wstring longName;
        std::wstring shortName; // empty when the option has none
        std::wstring help;
        Kind kind;
        int index; // position in the table, and of the value in a CommandLine
    };

    class CommandLineOptions
    {
    public:
        explicit CommandLineOptions(const wchar_t* programName);

        // Null names are taken as empty texts. A later option with a name already in use takes it over.
        void AddFlag(const wchar_t* shortName, const wchar_t* longName, const wchar_t* help);
        void AddValue(const wchar_t* shortName, const wchar_t* longName, const wchar_t* help);

        std::wstring GetUsage() const;

        const std::vector<std::shared_ptr<CommandLineOption>>& GetOptions() const { return m_options; }
        // The option of a long or short name, or null.
        const CommandLineOption* Find(const std::wstring& name) const;

    private:
        void Add(const wchar_t* shortName, const wchar_t* longName, const wchar_t* help, CommandLineOption::Kind kind);

        const wchar_t* m_programName;
        int m_shortWidth = 0;
        int m_longWidth = 0;
        bool m_hasOptions = false;
        std::vector<std::shared_ptr<CommandLineOption>> m_options;
        std::unordered_map<std::wstring, std::shared_ptr<CommandLineOption>> m_names;
    };

    class CommandLine
    {
    public:
        // Parses argv[1..argc-1] (argv[0] is the program path). The table must outlive this object.
        // Throws CommandLineFormatIncorrect.
        CommandLine(const CommandLineOptions& options, int argc, const wchar_t* const* argv);
        CommandLine(const CommandLineOptions& options, std::vector<std::wstring> arguments);
        // The process's own arguments, UTF-8. One after the program path that is not valid UTF-8
        // makes the command line malformed; the program path itself is never refused.
        CommandLine(const CommandLineOptions& options, int argc, const char* const* argv);

        // The queries take names the program declared.
        bool IsSet(const std::wstring& name) const;
        std::wstring GetValue(const std::wstring& name) const;
        // Throws CommandLineFormatIncorrect "<name> value is not an integer".
        int GetInt(const std::wstring& name) const;

        // Arguments that are neither declared names nor values of value options.
        const std::vector<std::wstring>& GetUnreadArguments() const { return m_unread; }

    private:
        void Parse(const std::vector<std::wstring>& arguments);
        const std::wstring& ValueOf(const std::wstring& name) const;

        std::vector<std::wstring> m_values;
        const CommandLineOptions* m_options;
        std::vector<std::wstring> m_unread;
    };

    // The first element of the process's argument vector.
    std::wstring GetProgramPath();

    // The program path as wide text; bytes that are not UTF-8 are taken one byte per character, so
    // that a path in another encoding still names the program.
    std::wstring WidenProgramPath(const char* path);

    // Declares the client's thirteen options in their fixed order.
    void DeclareClientOptions(CommandLineOptions& options);
}

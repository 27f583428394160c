// The layout scanner and loader on arbitrary text: the input's bytes are the file's UTF-16LE units.
// The scanner pass checks what the parser relies on (kinds in range, positions moving forward, lines
// and columns from 1, end of text repeated); the loader pass runs Element::LoadLayout into a root
// that already holds a child, and a failed load must leave the root empty with every error line in
// the "file(line, column): error: " form. Includes name files of a pack built once: the sample
// layouts, a chain of includes deeper than the loader allows and a file that includes the next one
// twice at every level, so that the include limits are within reach of a short input. Style tables
// and image definitions are cleared for every input.
//
// With KESTRUNE_FUZZ_REPORT set, the target prints at exit how often each registered control type
// was created and each limit of the loader was met.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "file/file_exceptions.h"
#include "file/pack_file.h"
#include "pack/pack_builder.h"
#include "ui/controls/control_factory.h"
#include "ui/controls/element.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/style_variables.h"
#include "ui/image_library.h"
#include "ui/loader/parser.h"
#include "ui/loader/scanner.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace
{
    [[noreturn]] void Fail(const char* what)
    {
        std::fprintf(stderr, "layout fuzz: %s\n", what);
        std::abort();
    }

    class QuietLog : public Utility::Log
    {
    public:
        void Write(std::uint32_t, std::int64_t, std::uint32_t, Utility::LogLevel, const std::string&, std::uint32_t,
                   const std::wstring&) override
        {
        }
    };

    std::map<std::wstring, std::size_t>& Created()
    {
        static std::map<std::wstring, std::size_t> created;
        return created;
    }

    std::map<std::string, std::size_t>& LimitsMet()
    {
        static std::map<std::string, std::size_t> met;
        return met;
    }

    void Report()
    {
        std::fprintf(stderr, "layout fuzz: controls created by type:\n");
        for (const auto& [name, count] : Created())
            std::fprintf(stderr, "  %s %zu\n", Utility::ToNarrowString(name).c_str(), count);
        std::fprintf(stderr, "layout fuzz: limits met:\n");
        for (const auto& [what, count] : LimitsMet())
            std::fprintf(stderr, "  %s %zu\n", what.c_str(), count);
    }

    std::string Utf16Bytes(const std::string& ascii)
    {
        std::string bytes{'\xFF', '\xFE'};
        for (const char c : ascii)
            bytes += {c, '\0'};
        return bytes;
    }

    // The pack the inputs' includes read: built once, current for the whole run.
    void InstallPack()
    {
        static std::vector<Fixtures::PackEntry> files;
        const std::filesystem::path content = std::filesystem::path(KESTRUNE_SOURCE_DIR) / "content";
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(content, error))
        {
            if (entry.path().extension() != ".ui")
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            files.emplace_back(std::filesystem::relative(entry.path(), content).generic_wstring(), std::string_view(bytes));
        }
        // Each file read twice at every level carries a 64 K comment, so that the included text
        // passes its limit after a few dozen reads.
        const std::string padding = "/*" + std::string(65536, '.') + "*/\n";
        constexpr int kChain = 24;
        for (int i = 0; i < kChain; ++i)
        {
            const std::string next = "\"chain" + std::to_string(i + 1) + ".ui\"";
            const std::string twice = "\"twice" + std::to_string(i + 1) + ".ui\"";
            const std::string tail = "<DEFINITIONS>\nconst $level" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
            files.emplace_back(L"chain" + std::to_wstring(i) + L".ui",
                               std::string_view(Utf16Bytes(i + 1 < kChain ? "include " + next + "\n" + tail : tail)));
            files.emplace_back(L"twice" + std::to_wstring(i) + L".ui",
                               std::string_view(Utf16Bytes((i + 1 < kChain ? "include " + twice + " include " + twice + "\n" : "") + padding + tail)));
        }
        static Fixtures::TestPack pack(files);
        static std::unique_ptr<File::PackFile> reader = pack.Open();
        File::CurrentPack = reader.get();
    }

    // Every registered type counts its creations before it is made.
    void WrapFactory()
    {
        for (auto& [name, creator] : UI::Controls::ControlFactory::GetMap())
            creator = [name = name, original = creator] {
                ++Created()[name];
                return original();
            };
    }

    void CheckTokens(const std::u16string& units)
    {
        UI::Loader::Scanner scanner(L"f.ui", units);
        if (!scanner.IsInitialised())
            return;
        std::int32_t lastPosition = -1;
        for (std::size_t count = 0;; ++count)
        {
            const UI::Loader::Token& token = scanner.Scan();
            if (token.kind < 0 || token.kind > UI::Loader::kTokenUnrecognised)
                Fail("token kind out of range");
            if (token.line < 1 || token.column < 1)
                Fail("line or column below 1");
            if (token.kind == UI::Loader::kTokenEnd)
            {
                if (scanner.Scan().kind != UI::Loader::kTokenEnd)
                    Fail("a token after the end of text");
                return;
            }
            if (token.position <= lastPosition)
                Fail("token positions do not move forward");
            lastPosition = token.position;
            if (count > units.size() + 1)
                Fail("more tokens than characters");
        }
    }

    // "name(digits, digits): error: " at the start of the line.
    bool IsErrorLine(const std::string& line)
    {
        const std::size_t open = line.find('(');
        if (open == std::string::npos || open == 0)
            return false;
        std::size_t i = open + 1;
        const auto digits = [&] {
            const std::size_t start = i;
            while (i < line.size() && line[i] >= '0' && line[i] <= '9')
                ++i;
            return i > start;
        };
        if (!digits() || line.compare(i, 2, ", ") != 0)
            return false;
        i += 2;
        return digits() && line.compare(i, 10, "): error: ") == 0;
    }

    void NoteLimits(const std::string& errors)
    {
        static const char* const kLimits[] = {"Definitions nested more than", "The layout creates more than",
                                              "Included files hold more than", "Includes nested more than",
                                              "Too many errors:", "invalid Factor"};
        for (const char* limit : kLimits)
            if (errors.find(limit) != std::string::npos)
                ++LimitsMet()[limit];
    }

    void CheckLoad(const std::u16string& units, bool report)
    {
        UI::Loader::Scanner scanner(L"f.ui", units);
        if (!scanner.IsInitialised())
            return;
        UI::Controls::Standard::Frame root;
        // A failed load empties the element, children from before the load included.
        root.children.Append(new UI::Controls::Standard::Frame());
        try
        {
            root.LoadLayout(scanner);
        }
        catch (const File::FileNotFound&)
        {
            return;
        }
        catch (const File::CannotMapFile&)
        {
            return;
        }
        catch (const File::ZeroByteFileMap&)
        {
            return;
        }
        catch (const std::runtime_error& e)
        {
            if (!root.children.Empty())
                Fail("a failed load left children");
            const std::string errors = e.what();
            if (errors.empty())
                Fail("a failed load without an error text");
            if (report)
                NoteLimits(errors);
            // Lines of an included file's errors follow the including file's line: each line is an
            // error of its own or empty (the end of an included block).
            std::size_t start = 0;
            while (start < errors.size())
            {
                std::size_t end = errors.find('\n', start);
                if (end == std::string::npos)
                    end = errors.size();
                const std::string line = errors.substr(start, end - start);
                if (!line.empty() && !IsErrorLine(line))
                    Fail("an error line without its file, line and column");
                start = end + 1;
            }
            return;
        }
        if (root.children.Empty())
            Fail("a successful load lost the child that was there");
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static QuietLog log;
    Utility::CurrentLog = &log;
    InstallPack();
    WrapFactory();
    if (std::getenv("KESTRUNE_FUZZ_REPORT") != nullptr)
    {
        // Made before the handler is registered, so that they are destroyed after it runs.
        Created();
        LimitsMet();
        std::atexit(Report);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool report = std::getenv("KESTRUNE_FUZZ_REPORT") != nullptr;
    UI::Controls::ClearStyleTables();
    UI::ImageLibrary::Get().Clear();
    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    CheckTokens(units);
    CheckLoad(units, report);
    return 0;
}

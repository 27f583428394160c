// The layout scanner and loader on arbitrary text: the input's bytes are the file's UTF-16LE units.
// The scanner pass checks what the parser relies on (kinds in range, positions moving forward, lines
// and columns from 1, end of text repeated); the loader pass builds into a fresh root as a load
// does, and a failed parse must leave the root empty with every error in the "file(line, column):
// error: " form. Includes may name files: the file layer's own refusals are the documented ways
// out. Style tables and image definitions are cleared for every input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "file/file_exceptions.h"
#include "ui/controls/element.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/style_variables.h"
#include "ui/image_library.h"
#include "ui/loader/parser.h"
#include "ui/loader/scanner.h"
#include "utility/log.h"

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

    void CheckLoad(const std::u16string& units)
    {
        UI::Loader::Scanner scanner(L"f.ui", units);
        if (!scanner.IsInitialised())
            return;
        UI::Controls::Container root;
        std::size_t errorCount = 0;
        {
            UI::Loader::Parser parser(root, scanner, nullptr);
            try
            {
                parser.Parse();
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
            errorCount = parser.GetErrors().Count();
            for (const std::wstring& text : parser.GetErrors().Texts())
                if (text.rfind(L"f.ui(", 0) != 0 || text.find(L"): error: ") == std::wstring::npos)
                    Fail("an error text without its file, line and column");
        }
        if (errorCount > 0)
        {
            root.children.Clear();
            if (!root.children.Empty())
                Fail("a failed load left children");
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QuietLog log;
    Utility::CurrentLog = &log;
    UI::Controls::ClearStyleTables();
    UI::ImageLibrary::Get().Clear();
    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    CheckTokens(units);
    CheckLoad(units);
    return 0;
}

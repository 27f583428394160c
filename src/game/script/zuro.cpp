/*
 * Turns event-script text into lists of deferred actions and runs those lists on game objects.
 * Commands sit in one process-wide table sorted by name, which must be filled before a script is
 * parsed, because the parser looks names up as it goes and throws on one it cannot find. For each
 * statement the parser cuts the text in place, swaps in temporary strings and lets the command's
 * handler build an action. The run functions consult neither text nor table: the target tag stored
 * with a call decides which object receives its action.
 */
#include "game/script/zuro.h"

#include <algorithm>
#include <cwctype>

#include "utility/string_conversion.h"
#include "game/game_object.h"
#include "object_model/object_type.h"

namespace Game
{
    namespace
    {
        // Kept sorted by name without duplicates, which both binary searches rely on. As a
        // function-local static it is built on first use, so tables can register during static
        // initialisation in any order.
        std::vector<ZUROCommand>& Registry()
        {
            static std::vector<ZUROCommand> commands;
            return commands;
        }

        // Insertion and lookup must share this order; if one of them compared differently, the
        // search could miss names that are present.
        bool LessByUnits(const wchar_t* a, const wchar_t* b)
        {
            return Utility::CompareUtf16(a, b) < 0;
        }

        // An unquoted argument such as 12.5, -3 or a/b_c consists of these. A space, comma or
        // bracket ends it, so text containing those needs quotes.
        bool IsBareCharacter(wchar_t c)
        {
            return std::iswalnum(static_cast<wint_t>(c)) != 0 || c == L'/' || c == L'_' || c == L'-' || c == L'.' || c == L'%' || c == L'!';
        }
    }

    // Rows are copied but their name pointers are not followed, so the name strings must outlive
    // the registry. An insertion can move the rows, so a pointer from FindScriptCommand must not
    // be kept across a registration.
    void RegisterScriptCommands(const ZUROCommand* first, const ZUROCommand* last)
    {
        std::vector<ZUROCommand>& commands = Registry();
        for (const ZUROCommand* row = first; row != last; ++row)
        {
            auto it = std::lower_bound(commands.begin(), commands.end(), row->name,
                                       [](const ZUROCommand& c, const wchar_t* name) { return LessByUnits(c.name, name); });
            // The search gives the first row not below the name, so an equal one can only be here;
            // otherwise this is the spot where inserting keeps the order. Registering B, A and B
            // again leaves A and the second B.
            if (it != commands.end() && Utility::CompareUtf16(it->name, row->name) == 0)
                *it = *row;
            else
                commands.insert(it, *row);
        }
    }

    const ZUROCommand* FindScriptCommand(const std::wstring& name)
    {
        const std::vector<ZUROCommand>& commands = Registry();
        auto it = std::lower_bound(commands.begin(), commands.end(), name.c_str(),
                                   [](const ZUROCommand& c, const wchar_t* n) { return LessByUnits(c.name, n); });
        if (it != commands.end() && Utility::CompareUtf16(it->name, name) == 0)
            return &*it;
        return nullptr;
    }

    const std::vector<ZUROCommand>& ScriptCommandRegistry()
    {
        return Registry();
    }

    void ClearScriptCommands()
    {
        // Pointers to rows found earlier dangle after this, while calls already parsed own their
        // actions and do not come back here.
        Registry().clear();
    }

    // Sees arguments after their quotes are stripped, so a quoted "_string0" is replaced like a
    // bare one. The new pointers borrow from the temporary string list and last only as long as
    // its strings do.
    void ResolveTemporaryStrings(const wchar_t** arguments, unsigned count)
    {
        const std::vector<std::wstring>& strings = TemporaryStrings();
        // Without temporary strings, "_string0" passes through as ordinary text instead of
        // failing.
        if (strings.empty())
            return;
        for (unsigned i = 0; i < count; ++i)
        {
            const std::wstring_view argument(arguments[i]);
            if (argument.substr(0, 7) != L"_string")
                continue;
            // The terminator counts as the eighth character of "_string" alone.
            const std::uint32_t slot = static_cast<std::uint32_t>(argument.size() > 7 ? argument[7] : 0) - static_cast<std::uint32_t>(L'0');
            // The subtraction is unsigned, so a character below '0' wraps round and fails this
            // same test: "_string" alone gives 0 - 48 = 4294967248. "_string2" gives 2 and needs
            // at least three strings.
            if (slot >= strings.size())
                throw ZUROParseError("ZUROParseError: temporary string index undefined");
            arguments[i] = strings[slot].c_str();
        }
    }

    // Arguments point into this function's own copy of the text, which dies on return, so a
    // handler must copy whatever its action keeps. Calls are appended, and those of earlier
    // statements stay in the list when a later one throws.
    void ParseEventScript(std::wstring text, GameObjectType& owner, ZUROScript& calls)
    {
        // Terminators are written into the copy; "the end" is the first of them or the real end.
        wchar_t* p = text.data();
        auto atEnd = [](const wchar_t* q) { return *q == L'\0'; };
        auto skipSpace = [](wchar_t*& q) {
            while (*q != L'\0' && std::iswspace(static_cast<wint_t>(*q)))
                ++q;
        };
        auto rest = [](const wchar_t* from) { return Utility::ToNarrowString(std::wstring_view(from)); };
        auto skipIdentifier = [](wchar_t*& q) {
            while (*q != L'\0' && std::iswalnum(static_cast<wint_t>(*q)))
                ++q;
        };

        while (true)
        {
            skipSpace(p);
            if (atEnd(p))
                return;
            wchar_t* firstName = p;
            skipIdentifier(p);
            wchar_t* firstEnd = p;
            skipSpace(p);
            if (atEnd(p))
                throw ZUROParseError("ZUROParseError: Unexpected end of line after: " + rest(firstName));
            // The first word counts as the command until a dot shows that it was the target:
            // "door.Open();" starts with command "door" and ends with target "door" and command
            // "Open".
            std::uint32_t target = 0;
            wchar_t* command = firstName;
            wchar_t* commandEnd = firstEnd;
            if (*p == L'.')
            {
                *firstEnd = L'\0';
                target = MakeLinkTag(std::wstring_view(firstName));
                ++p;
                skipSpace(p);
                command = p;
                skipIdentifier(p);
                commandEnd = p;
                skipSpace(p);
                if (atEnd(p))
                    throw ZUROParseError("ZUROParseError: Unexpected end of line after: " + rest(command));
            }
            // Checked before the cut below, because in "Open(" the end of the name and the bracket
            // are the same character.
            if (*p != L'(')
                throw ZUROParseError("ZUROParseError: Expected ( or . after: " + rest(command));
            *commandEnd = L'\0';
            ++p;

            const wchar_t* arguments[10] = {};
            unsigned count = 0;
            while (true)
            {
                skipSpace(p);
                // Ends "()" with no arguments, and also accepts "(a,)" as one. In "(,a)" the first
                // argument becomes an empty string.
                if (*p == L')')
                    break;
                wchar_t* start;
                wchar_t* end;
                if (*p == L'"')
                {
                    // There is no escape character: the string runs to the next quote, and commas
                    // or brackets inside it are plain text.
                    start = p + 1;
                    end = start;
                    while (*end != L'\0' && *end != L'"')
                        ++end;
                    if (*end != L'"')
                        throw ZUROParseError("ZUROParseError: unclosed string in argument: " + rest(start));
                    p = end + 1;
                }
                else
                {
                    start = p;
                    while (*p != L'\0' && IsBareCharacter(*p))
                        ++p;
                    end = p;
                }
                skipSpace(p);
                if (atEnd(p) || (*p != L',' && *p != L')'))
                    throw ZUROParseError("ZUROParseError: Expected , or ) after argument: " + rest(start));
                const wchar_t separator = *p;
                *end = L'\0';
                arguments[count++] = start;
                // The terminator may have overwritten the separator itself; it is skipped either way.
                if (separator == L')')
                    break;
                // Keeps writes inside the array. An eleventh argument is never read; it stands
                // where the semicolon is expected and raises that error.
                if (count == 10)
                    break;
                ++p;
            }
            // p is at the ')' or the tenth ','.
            ++p;
            skipSpace(p);
            if (*p != L';')
                throw ZUROParseError("ZUROParseError: Expected ; after function call");
            ++p;

            const std::wstring name(command);
            const ZUROCommand* row = FindScriptCommand(name);
            if (row == nullptr)
                throw ZUROParseError("ZUROParseError: Function " + Utility::ToNarrowString(name) + " does not exist.");
            ResolveTemporaryStrings(arguments, count);
            ZUROAction action;
            if (target != 0)
            {
                if (row->indirectHandler == nullptr)
                    throw ZUROParseError("ZUROParseError: Function " + Utility::ToNarrowString(name) + " can not be called indirectly.");
                // The handler gets the type being loaded, not the target, since the linked object
                // is only known when the event fires.
                row->indirectHandler(action, owner, arguments, count);
            }
            else
                row->handler(action, owner, arguments, count);
            // An action the handler left empty would be stored all the same and throw
            // std::bad_function_call when run.
            calls.push_back(ZUROCall{target, std::move(action)});
        }
    }

    // A target with no linked object at that moment is skipped silently, and the calls after it
    // still run.
    void RunEventScript(const ZUROScript& calls, GameObject& owner)
    {
        for (const ZUROCall& call : calls)
        {
            if (call.target == 0)
            {
                call.action(owner);
                continue;
            }
            if (GameObject* linked = owner.FindLink(call.target))
                call.action(*linked);
        }
    }

    // The triggerer's tag is tested before the links, so it wins over a link stored under the same
    // tag. RunEventScript gives that tag no special meaning and looks it up as a link.
    void RunEventScriptWithTriggerer(const ZUROScript& calls, GameObject& owner, GameObject& triggerer)
    {
        const std::uint32_t triggererTag = TriggererLinkTag();
        for (const ZUROCall& call : calls)
        {
            if (call.target == 0)
                call.action(owner);
            else if (call.target == triggererTag)
                call.action(triggerer);
            else if (GameObject* linked = owner.FindLink(call.target))
                call.action(*linked);
        }
    }
}

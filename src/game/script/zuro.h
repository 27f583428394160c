#pragma once
// The event-script language of object types: statements Command(arguments); or
// target.Command(arguments); parsed once while the type loads into deferred actions, and run in
// order on the object (or on the object linked under the target's name) when the event fires.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Game
{
    class GameObject;
    class GameObjectType;

    class ZUROParseError : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    using ZUROAction = std::function<void(GameObject&)>;
    // (action to fill, owner type, arguments, count) -> the action; throws on bad arguments.
    using ZUROHandler = ZUROAction& (*)(ZUROAction& action, GameObjectType& owner, const wchar_t* const* arguments, unsigned count);

    struct ZUROCommand
    {
        const wchar_t* name;
        ZUROHandler handler;
        // Null when the command cannot be called on a target.
        ZUROHandler indirectHandler;
    };

    struct ZUROCall
    {
        // 0 without a target, else the link tag of the target name.
        std::uint32_t target;
        ZUROAction action;
    };
    using ZUROScript = std::vector<ZUROCall>;

    // Merges a table into the registry; a later row of an equal name replaces the earlier one.
    void RegisterScriptCommands(const ZUROCommand* first, const ZUROCommand* last);
    // Null when absent. Names are case-sensitive, ordered by UTF-16 units.
    const ZUROCommand* FindScriptCommand(const std::wstring& name);
    const std::vector<ZUROCommand>& ScriptCommandRegistry();
    // Empties the registry (shutdown and tests).
    void ClearScriptCommands();

    void ParseEventScript(std::wstring text, GameObjectType& owner, ZUROScript& calls);
    // Replaces each argument "_stringN" by temporary string N.
    void ResolveTemporaryStrings(const wchar_t** arguments, unsigned count);
    void RunEventScript(const ZUROScript& calls, GameObject& owner);
    void RunEventScriptWithTriggerer(const ZUROScript& calls, GameObject& owner, GameObject& triggerer);
}

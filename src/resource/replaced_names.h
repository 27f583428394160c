#pragma once
// The replacement table of renamed resources: for a path that is no longer in the content, the
// path that replaced it. The getters of file-backed resources retry once under the replacement
// name when a file is missing, and only while the table is active; it starts inactive, and
// nothing in the program makes it active. No content file lists replaced names, so entries come
// only from code that calls SetReplacedName.

#include <string>
#include <string_view>

namespace Resource
{
    bool IsReplacementTableActive();
    void SetReplacementTableActive(bool active);
    // Records that a resource at old path is now found at new path; an empty new path forgets it.
    void SetReplacedName(std::wstring_view oldPath, std::wstring_view newPath);
    // The path that replaced the missing one, or empty text when there is none or the table is not
    // active. A WARN line names both paths when a replacement is found.
    std::wstring ResolveReplacedName(std::wstring_view path);
}

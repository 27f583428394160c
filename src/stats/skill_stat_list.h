#pragma once
// Stats::SkillStatList ("Metadata/skillpopup_stat_filters.txt"): for each skill key, the stat
// description file and the description identifiers that its pop-up shows, with a default for keys
// the file does not name.

#include <istream>
#include <map>
#include <string>
#include <vector>

#include "resource/handle.h"
#include "resource/resource.h"

namespace Stats
{
    class SkillStatList : public ::Resource::Resource
    {
    public:
        static constexpr const wchar_t* kPath = L"Metadata/skillpopup_stat_filters.txt";

        // Reads the file (pack first, then disk); errors are Resource::Exception.
        SkillStatList(std::wstring path, ::Resource::Manager& owner);

        // The key's description file, or the default one.
        const std::wstring& GetDescriptionPath(const std::wstring& key) const;
        // The key's identifiers (sorted, without repeats), or the default list.
        const std::vector<std::wstring>& GetIdentifiers(const std::wstring& key) const;

        const std::wstring& GetDefaultPath() const { return defaultPath_; }
        const std::vector<std::wstring>& GetDefaultList() const { return defaultList_; }

    private:
        void Parse(std::wistream& stream);
        std::vector<std::wstring> ReadList(std::wistream& stream) const;

        std::map<std::wstring, std::wstring> paths_;
        std::wstring defaultPath_;
        std::map<std::wstring, std::vector<std::wstring>> lists_;
        std::vector<std::wstring> defaultList_;
        std::map<std::wstring, std::vector<std::wstring>> groups_;
    };

    using SkillStatListHandle = ::Resource::Handle<SkillStatList>;
    // The one list of a manager, loaded on first use. A missing file is read under its replacement
    // name when the replacement table has one; other errors go to the caller.
    SkillStatListHandle GetSkillPopupStatFilters(::Resource::Manager& manager);
    // The stat description file that the skill stat list gives an active skill id.
    std::wstring GetSkillPopupStatFilter(const std::wstring& skillId);
}

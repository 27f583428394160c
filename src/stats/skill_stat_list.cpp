/*
 * Parses a text file of stat groups and per-skill entries into maps and answers lookups from them.
 * The constructor opens the file and hands it to Parse, which calls ReadList for each braced list;
 * groups_ carries the groups already read, so a group has to stand above the lists that use it.
 * Lookups with an unknown key fall back to the defaults that Parse took from the file's own
 * entries.
 */
#include "stats/skill_stat_list.h"

#include <algorithm>
#include <memory>

#include "file/file_exceptions.h"
#include "stats/content_file.h"
#include "file/pack_file.h"
#include "resource/exception.h"
#include "resource/manager.h"
#include "resource/replaced_names.h"

namespace Stats
{
    namespace
    {
        [[noreturn]] void Fail(const std::wstring& name, const std::wstring& message)
        {
            ::Resource::Exception error(name);
            error << message;
            throw error;
        }
    }

    SkillStatList::SkillStatList(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner)
    {
        std::unique_ptr<File::InputFileStream> stream;
        try
        {
            stream = OpenContentFile(Path());
        }
        catch (const File::FileNotFound&)
        {
            throw; // the resource cache answers with the replacement name
        }
        catch (const std::exception&)
        {
            Fail(Path(), L"Couldn't open file");
        }
        // A stream can come back without an exception and still be in a failed state; Parse would
        // read no token from it and leave an empty list without an error.
        if (!*stream)
            Fail(Path(), L"Couldn't open file");
        Parse(*stream);
    }

    std::vector<std::wstring> SkillStatList::ReadList(std::wistream& stream) const
    {
        std::wstring token;
        if (!(stream >> token) || token != L"{")
            Fail(L"", L"Encountered undexpected \"" + token + L"\"");
        std::vector<std::wstring> list;
        while (stream >> token && token != L"}")
        {
            if (token.starts_with(L'$'))
            {
                // Groups are stored already expanded, so one lookup is enough even for a group
                // built from other groups. With g holding a and c, the list { b $g a } ends as a,
                // b, c.
                const auto group = groups_.find(token.substr(1));
                if (group == groups_.end())
                    Fail(L"", L"The stat group \"" + token + L"\" is not defined.");
                list.insert(list.end(), group->second.begin(), group->second.end());
            }
            else
                list.push_back(token);
        }
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        return list;
    }

    void SkillStatList::Parse(std::wistream& stream)
    {
        std::wstring token;
        while (stream >> token)
        {
            if (token == L"group")
            {
                std::wstring name;
                stream >> name;
                // The right side runs first, so a group that names itself sees its earlier
                // definition or fails as undefined.
                groups_[name] = ReadList(stream);
                continue;
            }
            stream >> std::ws;
            std::wstring path;
            // Reaching the end of the file sets eof only when the closing quote was not found, so
            // an unclosed path is rejected.
            if (stream.get() != L'"' || !std::getline(stream, path, L'"') || stream.eof())
                Fail(Path(), L"SkillStatList file is improperly formatted.");
            std::vector<std::wstring> list = ReadList(stream);
            // The defaults are copied before the moves below empty the locals. Each is the first
            // non-empty one in the file, so the default list and the default path can come from
            // different entries.
            if (defaultList_.empty())
                defaultList_ = list;
            if (defaultPath_.empty())
                defaultPath_ = path;
            lists_[token] = std::move(list);
            paths_[token] = std::move(path);
        }
    }

    const std::wstring& SkillStatList::GetDescriptionPath(const std::wstring& key) const
    {
        const auto it = paths_.find(key);
        return it != paths_.end() ? it->second : defaultPath_;
    }

    const std::vector<std::wstring>& SkillStatList::GetIdentifiers(const std::wstring& key) const
    {
        const auto it = lists_.find(key);
        return it != lists_.end() ? it->second : defaultList_;
    }

    SkillStatListHandle GetSkillPopupStatFilters(::Resource::Manager& manager)
    {
        try
        {
            return SkillStatListHandle::Load(SkillStatList::kPath, manager);
        }
        catch (const File::FileNotFound&)
        {
            if (!::Resource::IsReplacementTableActive())
                throw;
            const std::wstring replacement = ::Resource::ResolveReplacedName(SkillStatList::kPath);
            // An empty or unchanged name would only repeat the load that has just failed, so the
            // first error is passed on.
            if (replacement.empty() || replacement == SkillStatList::kPath)
                throw;
            return SkillStatListHandle::Load(replacement, manager);
        }
    }

    std::wstring GetSkillPopupStatFilter(const std::wstring& skillId)
    {
        // The path is copied into the return value while the temporary handle still exists.
        return GetSkillPopupStatFilters(::Resource::Manager::GetGlobal())->GetDescriptionPath(skillId);
    }
}

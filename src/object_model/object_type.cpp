/*
 * Builds an object type by reading its text files, base types first, into one ordered list of
 * component types. Parse runs the first kind and then the second; ParseKind opens the file of a
 * path or, without one, turns to the parent named in the type index, and ParseFile reads a file
 * and calls ParseKind again for its base. The list only grows during this recursion, so a
 * component keeps the index it got from the first file that named it, and derived files change its
 * values in place. OnLoaded runs once per component at the end.
 */
#include "object_model/object_type.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "utility/string_conversion.h"
#include "file/file_exceptions.h"
#include "file/file_system.h"
#include "file/input_file_stream.h"
#include "file/murmur_hash2.h"
#include "file/pack_file.h"
#include "object_model/component.h"
#include "resource/exception.h"

namespace Game
{
    // Paths that differ only in the high byte of a unit get the same key: U+0141 is cut to 0x41
    // and hashes as the letter A. Letter case counts, since nothing folds it here.
    std::uint32_t HashTypePath(std::wstring_view path)
    {
        const std::u16string units = Utility::ToUtf16(path);
        std::string bytes(units.size(), '\0');
        for (std::size_t i = 0; i < units.size(); ++i)
            bytes[i] = static_cast<char>(units[i] & 0xFF);
        return Utility::MurmurHash2(static_cast<std::int32_t>(bytes.size()), bytes.data(), 0);
    }

    bool StartsWithPrefix7(std::string_view text, const char (&literal)[8])
    {
        return text.size() >= 7 && text.compare(0, 7, literal, 7) == 0;
    }

    std::string NarrowTypeFileName(std::wstring_view name)
    {
        std::string narrow;
        narrow.reserve(name.size());
        // The lower bound matters where wchar_t is signed: a negative value would otherwise pass
        // the test and be kept.
        for (wchar_t c : name)
            if (c >= 0 && c < 0x80)
                narrow.push_back(static_cast<char>(c));
        return narrow;
    }

    std::vector<std::wstring>& TemporaryStrings()
    {
        // One list serves the whole process. ParseFile empties it at the start of each section, so
        // a component type has to take what it needs before the next section begins.
        static std::vector<std::wstring> strings;
        return strings;
    }

    namespace
    {
        class ContentFiles : public MetadataFiles
        {
        public:
            bool Exists(const std::wstring& path) override { return File::Exists(path, File::CurrentPack); }
            std::unique_ptr<std::wistream> Open(const std::wstring& path) override
            {
                auto stream = std::make_unique<File::InputFileStream>(path, File::CurrentPack);
                if (!*stream)
                    return nullptr;
                return stream;
            }
        };

        MetadataFiles*& InstalledFiles()
        {
            // Returning a reference lets SetMetadataFiles write the pointer that GetMetadataFiles
            // reads. The object is not owned: whoever installs one keeps it alive until it is
            // replaced.
            static MetadataFiles* files = nullptr;
            return files;
        }
    }

    MetadataFiles& GetMetadataFiles()
    {
        static ContentFiles content;
        MetadataFiles* files = InstalledFiles();
        return files != nullptr ? *files : content;
    }

    void SetMetadataFiles(MetadataFiles* files)
    {
        InstalledFiles() = files;
    }

    // ---- ObjectTypeIndex ----

    std::uint32_t ObjectTypeIndex::Insert(const std::wstring* path, const std::wstring* parentPath)
    {
        const std::uint32_t key = HashTypePath(*path);
        // The search gives the first entry whose key is not below the new one, and inserting there
        // keeps the order that the binary searches need: with keys 10 and 30, key 20 goes in
        // before 30. Only pointers are stored, so both strings must outlive the entry.
        auto it = std::lower_bound(entries_.begin(), entries_.end(), key, [](const Entry& e, std::uint32_t k) { return e.key < k; });
        if (it != entries_.end() && it->key == key)
        {
            it->path = path;
            it->parentPath = parentPath;
        }
        else
            entries_.insert(it, Entry{key, path, parentPath});
        return key;
    }

    void ObjectTypeIndex::Erase(std::size_t position)
    {
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    }

    void ObjectTypeIndex::Erase(std::wstring_view path)
    {
        const std::uint32_t key = HashTypePath(path);
        auto it = std::lower_bound(entries_.begin(), entries_.end(), key, [](const Entry& e, std::uint32_t k) { return e.key < k; });
        if (it != entries_.end() && it->key == key)
            entries_.erase(it);
    }

    const ObjectTypeIndex::Entry* ObjectTypeIndex::Find(std::uint32_t key) const
    {
        auto it = std::lower_bound(entries_.begin(), entries_.end(), key, [](const Entry& e, std::uint32_t k) { return e.key < k; });
        // The result points into the vector, so an Insert or Erase may move or overwrite what it
        // refers to.
        return it != entries_.end() && it->key == key ? &*it : nullptr;
    }

    // ---- ObjectType ----

    ObjectType::ObjectType(std::wstring_view path) : pathKey_(HashTypePath(path))
    {
        componentIndex_.reserve(8);
        componentIndex_.max_load_factor(1.0f);
    }

    ObjectType::~ObjectType()
    {
        for (auto& type : componentTypes_)
            type.reset();
        componentTypes_.clear();
        componentIndex_.clear();
    }

    int ObjectType::FindComponent(std::string_view name) const
    {
        auto it = componentIndex_.find(name);
        return it == componentIndex_.end() ? -1 : it->second;
    }

    void ObjectType::AddComponentType(std::unique_ptr<ComponentType> type, const char* name)
    {
        if (componentTypes_.size() >= MaxComponents)
            throw std::runtime_error("Too many components in object");
        // The map keeps a view of the name, not a copy, so its characters must live as long as
        // this type. The size is read before push_back, while it still equals the new component's
        // index.
        componentIndex_[name] = static_cast<int>(componentTypes_.size());
        componentTypes_.push_back(std::move(type));
        componentNames_.push_back(name);
    }

    void ObjectType::ApplyDataRow(ComponentRegistry& registry, std::size_t index, const std::wstring& path)
    {
        if (const ComponentTypeFactory* factory = registry.Find(componentNames_[index]))
            factory->ApplyDataRow(*componentTypes_[index], path);
    }

    void ObjectType::Parse(const ObjectTypeKinds& kinds, const std::wstring& path)
    {
        if (kinds.firstRegistry != nullptr)
            ParseKind(path, kinds.firstKind, *kinds.firstRegistry, kinds);
        // On a new type the count is 0 during the first pass, so the data-row loops cover the
        // whole list. If that pass adds three components and the second adds two, the count stays
        // 3 and the second pass applies rows only to indexes 3 and 4.
        networkedCount_ = static_cast<std::uint32_t>(componentTypes_.size());
        if (kinds.secondRegistry != nullptr)
            ParseKind(path, kinds.secondKind, *kinds.secondRegistry, kinds);
        // Waiting for both kinds lets a component type validate values gathered from the whole
        // base chain.
        for (auto& type : componentTypes_)
            type->OnLoaded(path);
    }

    namespace
    {
        // The error of a base type, renamed after the derived type with the chain line appended.
        [[noreturn]] void RethrowFromBase(const Resource::Exception& error, const std::wstring& path)
        {
            // Each level wraps the error again: when A extends B, B extends C and C fails, the
            // final error is named after A and lists C, then B, as base classes.
            throw Resource::Exception(path) << error.Message() << L"\nAbove errors are from base class: " << error.Name() << L"\n";
        }
    }

    void ObjectType::ParseKind(const std::wstring& path, const std::wstring& kind, ComponentRegistry& registry, const ObjectTypeKinds& kinds)
    {
        // If A extends B and B extends A, the third call finds A in the chain and reports A -> B
        // -> A. Only paths still being read are in the chain, so the second kind can pass through
        // the same ones again.
        if (std::find(baseChain_.begin(), baseChain_.end(), path) != baseChain_.end())
        {
            Resource::Exception error(path);
            error << L"Error: The base types of " << baseChain_.front() << L" form a cycle: ";
            for (const std::wstring& link : baseChain_)
                error << link << L" -> ";
            throw error << path << L"\n";
        }
        baseChain_.push_back(path);
        struct ChainEntry
        {
            std::vector<std::wstring>& chain;
            // Runs on every way out, exceptions included, so the chain never keeps a finished
            // path.
            ~ChainEntry() { chain.pop_back(); }
        } entry{baseChain_};
        const std::wstring filePath = path + L"." + kind;
        MetadataFiles& files = GetMetadataFiles();
        if (files.Exists(filePath))
        {
            std::unique_ptr<std::wistream> stream = files.Open(filePath);
            if (stream == nullptr)
                throw Resource::Exception(path) << L"Error: Could not open " << filePath << L"\n";
            ParseFile(*stream, path, kind, registry, kinds);
            return;
        }
        const ObjectTypeIndex::Entry* indexEntry = kinds.typeIndex != nullptr ? kinds.typeIndex->Find(HashTypePath(path)) : nullptr;
        if (indexEntry == nullptr || indexEntry->parentPath == nullptr)
            throw Resource::Exception(path) << L"Error: " << filePath << L" is non-virtual and does not have a physical file\n";
        if (!indexEntry->parentPath->empty())
        {
            // The entry may be replaced while the parent loads: keep a copy of the text.
            const std::wstring parent = *indexEntry->parentPath;
            try
            {
                ParseKind(parent, kind, registry, kinds);
            }
            catch (const Resource::Exception& error)
            {
                RethrowFromBase(error, path);
            }
        }
        // The parent's rows were applied while it loaded; the rows of this path now go on top of
        // them.
        for (std::size_t i = networkedCount_; i < componentTypes_.size(); ++i)
            ApplyDataRow(registry, i, path);
    }

    void ObjectType::ParseFile(std::wistream& stream, const std::wstring& path, const std::wstring& kind, ComponentRegistry& registry, const ObjectTypeKinds& kinds)
    {
        auto fail = [&path]() { return Resource::Exception(path); };
        std::wstring token;
        if (!(stream >> token) || token != L"version")
            throw fail() << L"Error: Expected version \n";
        std::int32_t version = 0;
        if (!(stream >> version) || version != 2)
            throw fail() << L"Error: Wrong version number\n";
        token.clear();
        if (!(stream >> token) || token != L"extends")
            throw fail() << L"Error: Expected extends\n";
        std::wstring basePath;
        {
            wchar_t c = 0;
            // The base path is read character by character, not with >>, so it may contain spaces.
            stream >> std::ws;
            if (!stream.get(c) || c != L'"')
                throw fail() << L"Error: Could not extract superclass\n";
            bool closed = false;
            while (stream.get(c))
            {
                if (c == L'"')
                {
                    closed = true;
                    break;
                }
                basePath.push_back(c);
            }
            if (!closed)
                throw fail() << L"Error: Could not extract superclass\n";
        }
        if (basePath != L"nothing")
        {
            try
            {
                // The base is read in full before this file's sections, so inherited components
                // come first: if the list then holds two, the first new one here gets index 2.
                ParseKind(basePath, kind, registry, kinds);
            }
            catch (const Resource::Exception& error)
            {
                RethrowFromBase(error, path);
            }
        }
        // Inherited components get this path's data row before the sections below are read, so a
        // value written in the file is set after the row.
        for (std::size_t i = networkedCount_; i < componentTypes_.size(); ++i)
            ApplyDataRow(registry, i, path);

        std::vector<std::string> required;
        while (true)
        {
            std::wstring componentName;
            // End of input is accepted only here, between sections.
            if (!(stream >> componentName))
                break;
            const std::string narrowName = NarrowTypeFileName(componentName);
            int index = FindComponent(narrowName);
            if (index < 0)
            {
                const ComponentRegistry::Created created = registry.CreateType(narrowName, *this);
                if (created.type == nullptr)
                    throw fail() << L"Error: Component " << componentName << L" does not exist\n";
                // The name comes from the factory because narrowName ends with this pass of the
                // loop, while the type keeps a view of the name.
                AddComponentType(std::unique_ptr<ComponentType>(created.type), created.name);
                index = static_cast<int>(componentTypes_.size()) - 1;
                required.clear();
                componentTypes_.back()->AddRequiredComponents(required);
                // Only components present so far count, so a dependency must come from the base or
                // an earlier section.
                for (const std::string& name : required)
                    if (FindComponent(name) < 0)
                        throw fail() << L"Error: Dependency " << name << L" of " << componentName << L" not satisfied\n";
                ApplyDataRow(registry, static_cast<std::size_t>(index), path);
            }
            ComponentType& type = *componentTypes_[static_cast<std::size_t>(index)];
            token.clear();
            if (!(stream >> token) || token != L"{")
                throw fail() << L"Error: Expected {\n";
            TemporaryStrings().clear();
            while (true)
            {
                std::wstring name;
                // At end of input the name stays empty and the read of the '=' then fails, so an
                // unclosed section ends in an error and not in an endless loop.
                stream >> name;
                const std::string narrow = NarrowTypeFileName(name);
                if (narrow == "}")
                    break;
                token.clear();
                if (!(stream >> token) || token != L"=")
                    throw fail() << L"Error: Expected an '=' after variable " << name << L"\n";
                std::wstring value;
                stream >> value;
                if (value.empty())
                    throw fail() << L"Error: Unexpected end of file\n";
                if (value[0] == L'"')
                {
                    std::wstring text = value;
                    // The stream splits at whitespace and the pieces are joined with one space, so
                    // a run of spaces inside the quotes shrinks to one. The length test keeps a
                    // lone opening quote from counting as the closing one, while "" passes at once
                    // and gives an empty string.
                    while (text.size() < 2 || text.back() != L'"')
                    {
                        std::wstring more;
                        if (!(stream >> more))
                            throw fail() << L"Error: Unexpected end of file in string literal\n";
                        text += L' ';
                        text += more;
                    }
                    text = text.substr(1, text.size() - 2);
                    if (!type.SetString(narrow, text))
                    {
                        // Only a name that the component type refused gets here. For _string3 the
                        // character at index 7 is '3', so the slot is 3 and a shorter list grows
                        // to four.
                        if (StartsWithPrefix7(narrow, "_string") && narrow.size() > 7 && narrow[7] >= '0' && narrow[7] <= '9')
                        {
                            const std::size_t slot = static_cast<std::size_t>(narrow[7] - '0');
                            std::vector<std::wstring>& strings = TemporaryStrings();
                            if (strings.size() <= slot)
                                strings.resize(slot + 1);
                            strings[slot] = text;
                        }
                        else
                            throw fail() << L"Error: Variable " << name << L" does not exist or is not of type string\n";
                    }
                }
                else if (value == L"true" || value == L"True" || value == L"false" || value == L"False")
                {
                    if (!type.SetBool(narrow, value[0] == L't' || value[0] == L'T'))
                        throw fail() << L"Error: Variable " << name << L" does not exist or is not of type bool\n";
                }
                else if (value.find(L'.') != std::wstring::npos)
                {
                    std::wistringstream number(value);
                    float f = 0.0f;
                    if (!(number >> f))
                        throw fail() << L"Error: Unknown literal type\n";
                    if (!type.SetFloat(narrow, f))
                        throw fail() << L"Error: Variable " << name << L" does not exist or is not of type float\n";
                }
                else
                {
                    std::wistringstream number(value);
                    std::int32_t i = 0;
                    // A number outside the 32-bit range, such as 2147483648, fails here just as a
                    // bare word does.
                    if (!(number >> i))
                        throw fail() << L"Error: Unknown literal type\n";
                    if (!type.SetInt(narrow, i))
                        throw fail() << L"Error: Variable " << name << L" does not exist or is not of type int\n";
                }
            }
        }
    }
}

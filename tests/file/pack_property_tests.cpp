// Random sequences of create, replace and remove against a model of the files; after closing
// and reopening, the pack holds exactly the model's files, bytes and digests.

#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utility/string_conversion.h"
#include "file/pack_file.h"
#include "file/sha256.h"
#include "pack/pack_builder.h"
#include "pack_test_support.h"

namespace
{
    // Folds A to Z alone, as the pack's own name comparison does, so two spellings of one entry
    // share a model key. The distance is 32: 'A' is 65 and 'a' is 97.
    std::wstring Lower(std::wstring text)
    {
        for (wchar_t& c : text)
            if (c >= L'A' && c <= L'Z')
                c += 32;
        return text;
    }

    // Model: lower-cased path -> bytes. A path is a directory when another path continues it.
    using Model = std::map<std::wstring, std::vector<std::uint8_t>>;

    // Keys sharing a prefix are adjacent in the sorted map, so the first key not below "data/"
    // decides the answer. Searching for "data" without the slash could stop at "data.x", which
    // sorts before "data/x.txt" and lies in no such directory.
    bool IsDirectoryIn(const Model& model, const std::wstring& lowered)
    {
        const auto it = model.lower_bound(lowered + L"/");
        return it != model.end() && it->first.rfind(lowered + L"/", 0) == 0;
    }

    // Tests each proper prefix that ends before a slash: for "a/b/c" these are "a" and "a/b". The
    // path itself is not tested, so replacing an existing file does not count as blocked.
    bool HasFileAncestor(const Model& model, const std::wstring& lowered)
    {
        for (std::size_t slash = lowered.find(L'/'); slash != std::wstring::npos; slash = lowered.find(L'/', slash + 1))
            if (model.count(lowered.substr(0, slash)))
                return true;
        return false;
    }

    void RunSequence(unsigned seed, int steps)
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The generator yields the same numbers for the same seed, so a failure can be repeated
        // from the seed in the trace. Adding or reordering a draw changes the rest of the
        // sequence.
        std::mt19937 random(seed);
        const std::vector<std::wstring> names = {L"a", L"B", L"c", L"Data", L"x.txt", L"Y.bin"};
        const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
        const auto randomPath = [&] {
            std::wstring path;
            // Paths have one to three pieces; the three listing patterns at the end rely on this
            // limit.
            const std::size_t depth = 1 + pick(3);
            for (std::size_t i = 0; i < depth; ++i)
            {
                std::wstring name = names[pick(names.size())];
                if (random() % 2)
                    name = Lower(name);  // same entry, other case
                path += (i ? L"/" : L"") + name;
            }
            return path;
        };

        // The model check needs no disk, and on one every creation would wait for it.
        Fixtures::TemporaryFolder folder(Fixtures::MemoryTemporaryBase());
        const std::wstring path = folder.File(L"Content.vrak");
        Model model;
        auto pack = std::make_unique<File::PackFile>(path, true);
        for (int step = 0; step < steps; ++step)
        {
            const std::wstring target = randomPath();
            const std::wstring key = Lower(target);
            // Worked out before the operation: a file cannot replace a directory, nor be created
            // below another file.
            const bool blocked = IsDirectoryIn(model, key) || HasFileAncestor(model, key);
            // Half of the steps write and a quarter remove. In the last quarter, one in four
            // updates the digests, another one in four (3/4 * 1/3) commits and reopens, and the
            // rest do nothing.
            switch (pick(4))
            {
            case 0:
            case 1:
            {
                // About a third of the files are empty; the others have 0 to 2999 bytes.
                std::vector<std::uint8_t> bytes(pick(3) == 0 ? 0 : pick(3000));
                for (auto& b : bytes)
                    b = static_cast<std::uint8_t>(random());
                if (blocked)
                {
                    EXPECT_THROW(Fixtures::WriteFile(*pack, target, bytes), File::FileNotFound) << Utility::ToNarrowString(target);
                    break;
                }
                Fixtures::WriteFile(*pack, target, bytes);
                // Has to follow the write, because the move leaves `bytes` without its content.
                model[key] = std::move(bytes);
                break;
            }
            case 2:
            {
                // The model has no empty directories: once the last file below a path is gone,
                // removing that path must fail in the pack too.
                const bool exists = model.count(key) || IsDirectoryIn(model, key);
                if (!exists)
                {
                    EXPECT_THROW(pack->Remove(target), File::FileNotFound) << Utility::ToNarrowString(target);
                    break;
                }
                pack->Remove(target);
                // Removing a directory takes everything below it. The slash in the prefix keeps
                // "data.x" when "data" is removed, and erase returns the next valid iterator.
                for (auto it = model.begin(); it != model.end();)
                    it = (it->first == key || it->first.rfind(key + L"/", 0) == 0) ? model.erase(it) : std::next(it);
                break;
            }
            case 3:
                if (pick(4) == 0)
                    pack->UpdateHashes();
                else if (pick(3) == 0)
                {
                    // Closing drops an open batch: what the model holds is committed first.
                    pack->Commit();
                    // The old pack has to be closed first. Assigning the new one directly would
                    // open the file a second time while the old pack still held it.
                    pack.reset();
                    pack = std::make_unique<File::PackFile>(path, true);
                }
                break;
            }
        }
        // No Commit stands between this pass and the close, so the checks below also require
        // UpdateHashes to leave all earlier changes in the file.
        pack->UpdateHashes();
        pack.reset();
        PackTest::ExpectConsistentLayout(path);

        File::PackFile reader(path, false);
        EXPECT_TRUE(reader.HasHashes());
        // Each pattern matches files at one depth, so the three listings together count every file
        // once. An equal count plus a successful lookup of each key rules out leftover files.
        std::size_t found = 0;
        for (auto listing = reader.FindFiles(L"*"); !listing.Done(); listing.Next())
            ++found;
        for (auto listing = reader.FindFiles(L"*/*"); !listing.Done(); listing.Next())
            ++found;
        for (auto listing = reader.FindFiles(L"*/*/*"); !listing.Done(); listing.Next())
            ++found;
        EXPECT_EQ(found, model.size());
        for (const auto& [key, bytes] : model)
        {
            const File::ChunkRef record = reader.GetFile(key);
            const auto data = File::GetFileData(*record);
            // The form with both end iterators compares the lengths too, so truncated data does
            // not pass.
            EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.begin(), bytes.end())) << Utility::ToNarrowString(key);
            const auto expected = Utility::ComputeSha256(bytes.data(), bytes.size());
            const auto stored = File::GetRecordDigest(*record);
            EXPECT_TRUE(std::equal(stored.begin(), stored.end(), expected.begin())) << Utility::ToNarrowString(key);
        }
    }

    TEST(PackProperty, RandomWritesMatchTheModelAfterReopening)
    {
        for (unsigned seed : {1u, 2u, 3u, 4u})
            RunSequence(seed, 250);
    }
}

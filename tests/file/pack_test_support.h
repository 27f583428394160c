/*
 * Moves whole packs between disk and memory for the tests and walks the raw bytes of a closed pack
 * to prove its structure. The check works on one byte buffer in three passes: it splits the file
 * into records, follows the free chain, then walks the tree from the root directory. Its last step
 * holds both walks against the list of records, so a record that is lost or sits in the wrong
 * place shows up.
 */
#pragma once
// Helpers shared by the pack tests: whole-file reads and writes and a structural check of a pack.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utility/byte_order.h"
#include "utility/string_conversion.h"
#include "file/pack_file.h"
#include "file/pack_records.h"

namespace PackTest
{
    inline std::vector<std::uint8_t> ReadDiskFile(const std::wstring& path)
    {
        // Opening at the end makes tellg the file size; the read then starts again from the front.
        // The file must exist, as the size has no other source.
        std::ifstream in(Utility::ToNarrowString(path), std::ios::binary | std::ios::ate);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

    inline void WriteDiskFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream out(Utility::ToNarrowString(path), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    inline std::string Text(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

    // The records lie end to end from the root record to the end of the file; every free record
    // is on the chain and every other one is reachable from the root directory exactly once.
    inline void ExpectConsistentLayout(const std::wstring& path)
    {
        const std::vector<std::uint8_t> bytes = ReadDiskFile(path);
        ASSERT_GE(bytes.size(), 28u);
        std::map<std::uint64_t, std::string> records;
        std::uint64_t offset = 28;
        while (offset < bytes.size())
        {
            // The length and the tag fill the first 8 bytes of a record, so that many must be left
            // before either is read.
            ASSERT_LE(offset + 8, bytes.size());
            const std::uint32_t length = Utility::ReadLE32(bytes.data() + offset);
            // 16 bytes hold the length, the tag and the link a free record keeps at +8. The
            // minimum also keeps the loop moving, since a zero length would repeat the same
            // offset.
            ASSERT_GE(length, 16u) << "at " << offset;
            records[offset] = std::string(reinterpret_cast<const char*>(bytes.data() + offset + 4), 4);
            offset += length;
        }
        ASSERT_EQ(offset, bytes.size()) << "records do not end at the end of the file";

        std::set<std::uint64_t> chain;
        // The header's link at 20 starts the chain, the link at +8 of a free record continues it
        // and 0 ends it. The next link is read after the body has proved that the record exists.
        for (std::uint64_t at = Utility::ReadLE64(bytes.data() + 20); at != 0; at = Utility::ReadLE64(bytes.data() + at + 8))
        {
            ASSERT_TRUE(records.count(at)) << "free link to " << at << " is not a record start";
            ASSERT_EQ(records[at], "FREE");
            ASSERT_TRUE(chain.insert(at).second) << "free chain loops";
        }
        std::set<std::uint64_t> live;
        std::vector<std::uint64_t> stack{Utility::ReadLE64(bytes.data() + 12)};
        while (!stack.empty())
        {
            const std::uint64_t at = stack.back();
            stack.pop_back();
            ASSERT_TRUE(records.count(at)) << "entry " << at << " is not a record start";
            // A second visit means a shared record or a cycle; stopping here also keeps the walk
            // finite.
            ASSERT_TRUE(live.insert(at).second) << "record " << at << " reached twice";
            const std::uint8_t* p = bytes.data() + at;
            if (File::Record::IsDirectory(p))
            {
                for (std::uint32_t i = 0; i < File::Record::EntryCount(p); ++i)
                {
                    if (i > 0)
                    {
                        // Strictly rising, so two equal hashes in one directory fail too.
                        EXPECT_LT(File::Record::EntryHash(p, i - 1), File::Record::EntryHash(p, i));
                    }
                    stack.push_back(File::Record::EntryOffset(p, i));
                }
            }
            else
            {
                ASSERT_EQ(records[at], "FILE");
            }
        }
        for (const auto& [at, tag] : records)
            EXPECT_TRUE(tag == "FREE" ? chain.count(at) == 1 : live.count(at) == 1) << tag << " record at " << at;
    }
}

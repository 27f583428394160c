/*
 * Checks a wide input stream that opens a file from a given pack or, if the pack lacks it, from
 * the disk, and offers it both as decoded UTF-16 text and as raw bytes. The fixture stores mostly
 * the same files in both places, and many tests run once with the pack and once with a null pack
 * to show that the source makes no difference. The text view skips a byte order mark, while the
 * raw bytes keep it. Seeking works on characters of the text.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utility/byte_order.h"
#include "file/file_exceptions.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "stream_test_support.h"

namespace
{
    using StreamTestSupport::Bytes;
    using StreamTestSupport::Utf16;

    // Reads up to the end of the text. The last get() sets both eofbit and failbit, so a caller
    // has to call clear() before using the stream again. The character is kept as wint_t until it
    // has been compared, since WEOF need not fit into wchar_t.
    std::wstring ReadAll(File::InputFileStream& stream)
    {
        std::wstring text;
        for (std::wint_t c = stream.get(); c != WEOF; c = stream.get())
            text += static_cast<wchar_t>(c);
        return text;
    }

    // A text with a line break, a non-ASCII letter and a character outside the 16-bit range, so that
    // the decoding goes through surrogate pairs.
    const std::wstring sampleText = L"version 2\r\nName \"Caf\u00e9 \U0001F600\"\r\n";

    // Holds matching files on disk and in a pack, apart from two: "disk-only.txt" is missing from
    // the pack, and "shadowed.txt" has a different text in each place, which shows where it was
    // read from.
    class InputFileStreamTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // The disk files sit beside the pack, under the working directory, as the client's do.
            cwd_.emplace(folder_.Path());
            folder_.Write("Metadata/marked.txt", Utf16(sampleText, true));
            folder_.Write("Metadata/unmarked.txt", Utf16(sampleText, false));
            folder_.Write("Metadata/empty.txt", {});
            // Seven bytes: the little-endian units for A, B and C, then a single byte that has no
            // partner.
            folder_.Write("Metadata/odd.bin", {0x41, 0x00, 0x42, 0x00, 0x43, 0x00, 0x44});
            folder_.Write("Metadata/disk-only.txt", Utf16(L"from disk", true));
            pack_ = StreamTestSupport::MakePack(folder_.Path() / "Content.vrak",
                                                {
                                                    {L"Metadata/marked.txt", Utf16(sampleText, true)},
                                                    {L"Metadata/unmarked.txt", Utf16(sampleText, false)},
                                                    {L"Metadata/empty.txt", {}},
                                                    {L"Metadata/odd.bin", {0x41, 0x00, 0x42, 0x00, 0x43, 0x00, 0x44}},
                                                    {L"Metadata/shadowed.txt", Utf16(L"from pack", true)},
                                                });
            folder_.Write("Metadata/shadowed.txt", Utf16(L"from disk", true));
        }
        void TearDown() override
        {
            // The pack file lies in the scratch folder, so the pack is released before the working
            // directory is left and the folder itself goes away.
            pack_.reset();
            cwd_.reset();
        }

        StreamTestSupport::ScratchFolder folder_;
        std::optional<StreamTestSupport::WorkingDirectory> cwd_;
        std::unique_ptr<File::PackFile> pack_;
    };

    TEST_F(InputFileStreamTest, TextReadsAlikeWithOrWithoutByteOrderMarkFromPackAndDisk)
    {
        // A null pack leaves only the disk. The cast is needed because every element of the braced
        // list must have the same type.
        for (File::PackFile* pack : {pack_.get(), static_cast<File::PackFile*>(nullptr)})
        {
            for (const wchar_t* path : {L"Metadata/marked.txt", L"Metadata/unmarked.txt"})
            {
                SCOPED_TRACE(testing::Message() << (pack ? "pack " : "disk ") << Utility::ToNarrowString(path));
                File::InputFileStream stream(path, pack);
                EXPECT_EQ(stream.IsFromPack(), pack != nullptr);
                EXPECT_EQ(ReadAll(stream), sampleText);
                EXPECT_TRUE(stream.eof());
            }
        }
    }

    TEST_F(InputFileStreamTest, ReadsTokensAndLinesLikeAnyWideStream)
    {
        File::InputFileStream stream(L"Metadata/marked.txt", pack_.get());
        std::wstring keyword;
        int version = 0;
        // Reading the number stops in front of the carriage return, so the first getline below
        // only consumes that end of line.
        stream >> keyword >> version;
        EXPECT_EQ(keyword, L"version");
        EXPECT_EQ(version, 2);
        std::wstring line;
        std::getline(stream, line);  // the rest of the first line
        std::getline(stream, line);
        // getline splits at the line feed alone, so the carriage return stays at the end of the
        // line.
        EXPECT_EQ(line, L"Name \"Caf\u00e9 \U0001F600\"\r");
    }

    TEST_F(InputFileStreamTest, EmptyFileGivesAnEmptyStream)
    {
        for (File::PackFile* pack : {pack_.get(), static_cast<File::PackFile*>(nullptr)})
        {
            File::InputFileStream stream(L"Metadata/empty.txt", pack);
            EXPECT_EQ(stream.get(), WEOF);
            EXPECT_TRUE(stream.eof());
            EXPECT_TRUE(stream.Bytes().empty());
        }
    }

    TEST_F(InputFileStreamTest, TrailingOddByteIsNotTextButIsABinaryByte)
    {
        for (File::PackFile* pack : {pack_.get(), static_cast<File::PackFile*>(nullptr)})
        {
            File::InputFileStream stream(L"Metadata/odd.bin", pack);
            // The text has only whole 16-bit units, so the seventh byte is dropped here, while
            // Bytes() below still shows it.
            EXPECT_EQ(ReadAll(stream), L"ABC");
            EXPECT_EQ(stream.Bytes().size(), 7u);
            EXPECT_EQ(stream.Bytes().back(), 0x44);
        }
    }

    TEST_F(InputFileStreamTest, PackIsAskedFirstAndTheDiskServesWhatItLacks)
    {
        File::InputFileStream shadowed(L"Metadata/shadowed.txt", pack_.get());
        EXPECT_EQ(ReadAll(shadowed), L"from pack");

        File::InputFileStream fallback(L"Metadata/disk-only.txt", pack_.get());
        // IsFromPack tells where the file was found, not whether a pack was passed in.
        EXPECT_FALSE(fallback.IsFromPack());
        EXPECT_EQ(ReadAll(fallback), L"from disk");

        // Either separator reaches the disk file.
        File::InputFileStream backslashes(L"Metadata\\disk-only.txt", pack_.get());
        EXPECT_EQ(ReadAll(backslashes), L"from disk");
    }

    TEST_F(InputFileStreamTest, FileInNeitherPlaceRaisesFileNotFoundWithTheDiskError)
    {
        // Pairs a missing path with the expected code: one for a file absent from an existing
        // folder, another for an absent folder. The code is the same with a pack, as the disk is
        // tried last.
        struct Case
        {
            const wchar_t* path;
            std::uint32_t code;
        };
        for (const Case& c : {Case{L"Metadata/absent.txt", File::ErrorFileNotFound},
                              Case{L"NoSuchFolder/absent.txt", File::ErrorPathNotFound}})
        {
            for (File::PackFile* pack : {pack_.get(), static_cast<File::PackFile*>(nullptr)})
            {
                try
                {
                    File::InputFileStream stream(c.path, pack);
                    // Reached only if the constructor did not throw; without this line such a case
                    // would pass unnoticed.
                    ADD_FAILURE() << "opened a missing file";
                }
                catch (const File::FileNotFound& error)
                {
                    // The message contains the path as the caller wrote it, not a resolved one.
                    EXPECT_EQ(std::string(error.what()), "Error opening file: " + Utility::ToNarrowString(c.path));
                    EXPECT_EQ(error.ErrorCode(), c.code);
                }
            }
        }
    }

    // A table whose row count is 0x0001FEFF starts with FF FE; binary readers must see every byte.
    TEST_F(InputFileStreamTest, BinaryBytesKeepALeadingFFFE)
    {
        // Read as a little-endian number the first four bytes are 0x0001FEFF, but read as text the
        // first two are a byte order mark. The same file therefore has to give 12 raw bytes and 10
        // text bytes.
        const Bytes table = {0xFF, 0xFE, 0x01, 0x00, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB};
        folder_.Write("Data/Rows.dat", table);
        pack_.reset();
        pack_ = StreamTestSupport::MakePack(folder_.Path() / "Tables.vrak", {{L"Data/Rows.dat", table}});
        for (File::PackFile* pack : {pack_.get(), static_cast<File::PackFile*>(nullptr)})
        {
            File::InputFileStream stream(L"Data/Rows.dat", pack);
            const std::span<const std::uint8_t> bytes = stream.Bytes();
            ASSERT_EQ(bytes.size(), table.size());
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), table.begin()));
            EXPECT_EQ(Utility::ReadLE32(bytes.data()), 0x0001FEFFu);
            // The text view, and the bytes behind it, still start after the mark.
            EXPECT_EQ(stream.TextBytes().size(), table.size() - 2);
            // The first character comes from the bytes 01 00 that follow the mark.
            EXPECT_EQ(stream.get(), 0x0001);
        }
    }

    // Positions are counted in wchar_t characters, not bytes. Where wchar_t has 32 bits, the
    // character outside the 16-bit range is one position although it takes four bytes in the file,
    // so a position cannot be turned into a byte offset by doubling it.
    TEST_F(InputFileStreamTest, SeeksCountCharactersOfTheText)
    {
        File::InputFileStream stream(L"Metadata/marked.txt", pack_.get());
        const auto length = static_cast<std::streamoff>(sampleText.size());
        EXPECT_EQ(stream.seekg(0, std::ios_base::end).tellg(), std::streampos(length));
        // Three characters from the end stands the closing quote, followed by the carriage return
        // and the line feed.
        EXPECT_EQ(stream.seekg(-3, std::ios_base::cur).tellg(), std::streampos(length - 3));
        EXPECT_EQ(static_cast<wchar_t>(stream.get()), L'"');

        // "version " takes positions 0 to 7, so position 8 is the digit.
        stream.seekg(8);
        EXPECT_EQ(static_cast<wchar_t>(stream.get()), L'2');
        // Reading to the end and rewinding reads the text again.
        ReadAll(stream);
        // ReadAll leaves failbit set, and seekg does nothing on a failed stream.
        stream.clear();
        stream.seekg(0);
        EXPECT_EQ(ReadAll(stream), sampleText);

        // Outside the text the seek fails and the position is kept.
        stream.clear();
        stream.seekg(4);
        // The end itself is a valid position, as shown above; one character further is not.
        stream.seekg(length + 1);
        EXPECT_TRUE(stream.fail());
        // On a failed stream tellg returns -1, so the state is cleared before the kept position
        // can be read.
        stream.clear();
        EXPECT_EQ(stream.tellg(), std::streampos(4));
        stream.seekg(-1, std::ios_base::beg);
        EXPECT_TRUE(stream.fail());
    }
}

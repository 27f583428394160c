/*
 * Loads a tile: its key, its grid of pieces and the ground types and heights at its corners. The
 * constructor picks a loader by the path's ending; placeholder tiles are sized from the files that
 * exist, others are read from a binary record. Either loader leaves at least one piece, and the
 * constructor then uses the first piece to find an object list. The rotated lookups leave the
 * stored data as it is and map a placed position back to it.
 */
#include "tile_map/tile_data.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "file/load_or_replacement.h"
#include "utility/byte_order.h"
#include "utility/string_conversion.h"
#include "utility/text.h"
#include "file/file_exceptions.h"
#include "file/file_system.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "resource/exception.h"
#include "tile_map/tile_object_list.h"

namespace Terrain
{
    std::int32_t HeightUnitsPerStorey = 16;
    float StoreyWorldHeight = 125.0f;

    namespace
    {
        constexpr std::uint32_t NoString = 0xFFFFFFFFu;
        // 529 heights (23 x 23), 4 corner bytes, 961 pathing bytes (31 x 31), 1 flag byte and a
        // 4-byte name index: 529 + 4 + 961 + 1 + 4 = 1499. The copies in LoadBinaryTile rely on
        // these offsets.
        constexpr std::size_t PieceRecordSize = 1499;
        // Four edge type indices at 0, width and height at 16 and 20, four ground type indices at
        // 24, four corner bytes at 40, then four first and four second edge offsets at 44 and 60,
        // ending at 76.
        constexpr std::size_t KeyRecordSize = 76;
        // Far beyond any tile; keeps a damaged size from asking for gigabytes before the size
        // check against the file can see it.
        constexpr std::int32_t MaxTileCells = 4096;

        // Reads the file's bytes front to back; every read is checked against the end first.
        class ByteCursor
        {
        public:
            ByteCursor(std::span<const std::uint8_t> bytes, const std::wstring& path) : bytes_(bytes), path_(path) {}

            const std::uint8_t* Take(std::uint64_t size, const wchar_t* field)
            {
                // offset_ never passes the size, so the subtraction cannot wrap, while offset_ +
                // size could for a huge size.
                if (size > bytes_.size() - offset_)
                    throw ::Resource::Exception(path_) << L"File ends inside the " << field << L" at offset " << offset_;
                const std::uint8_t* at = bytes_.data() + offset_;
                offset_ += static_cast<std::size_t>(size);
                return at;
            }
            std::uint32_t U32(const wchar_t* field) { return Utility::ReadLE32(Take(4, field)); }
            float Float(const wchar_t* field) { return Utility::ReadLEFloat(Take(4, field)); }
            std::size_t Remaining() const { return bytes_.size() - offset_; }
            std::size_t Offset() const { return offset_; }

        private:
            std::span<const std::uint8_t> bytes_;
            std::size_t offset_ = 0;
            const std::wstring& path_;
        };

        // Indices count 16-bit units, not strings, and may point into the middle of a text: in a
        // table of ab, zero, cd, zero (length 6), index 3 gives cd, 4 gives d and 6 throws.
        class StringTable
        {
        public:
            StringTable(const std::uint8_t* units, std::uint32_t length, const std::wstring& path) : units_(units), length_(length), path_(path) {}

            // The text from the index up to the next zero unit (or the table's end).
            std::wstring At(std::uint32_t index, const wchar_t* field) const
            {
                if (index >= length_)
                    throw ::Resource::Exception(path_) << L"The " << field << L" names string " << index << L" outside the string table of "
                                                       << length_;
                std::uint32_t end = index;
                while (end < length_ && Utility::ReadLE16(units_ + 2 * static_cast<std::size_t>(end)) != 0)
                    ++end;
                return Utility::FromUtf16LE(units_ + 2 * static_cast<std::size_t>(index), 2 * static_cast<std::size_t>(end - index));
            }
            std::uint32_t Length() const { return length_; }

        private:
            const std::uint8_t* units_;
            std::uint32_t length_;
            const std::wstring& path_;
        };

        // A resource named by a string index; a load failure leaves the handle empty and is noted,
        // so that the whole file is read before the tile is refused.
        template <typename Handle, typename Getter>
        Handle Resolve(std::uint32_t index, const StringTable& strings, const wchar_t* field, bool& failed, Getter getter)
        {
            if (index == NoString)
                return {};
            const std::wstring path = strings.At(index, field);
            // Only the load is inside the try: an index outside the table means a damaged file and
            // throws at once from the line above.
            try
            {
                return getter(path);
            }
            catch (const std::exception&)
            {
                failed = true;
                return {};
            }
        }
    }

    TilePiece MakePlaceholderPiece(std::wstring name)
    {
        TilePiece piece;
        piece.name = std::move(name);
        // Each byte holds two layers of four bits, so 0x55 gives 5 in both layers for every cell,
        // in step with the two uniform flags.
        piece.pathing.fill(0x55);
        piece.flags = TilePiece::Layer0Uniform | TilePiece::Layer1Uniform | TilePiece::OpenGround;
        return piece;
    }

    std::int8_t TilePiece::GetHeight(std::int32_t rotation, std::int32_t x, std::int32_t y) const
    {
        // Runs the rotation backwards: the caller's position is on the turned tile, while the
        // array is stored unturned. x and y must lie in 0 to 22, as nothing here checks the index.
        const Utility::Point p = MapPoint(InverseOrientation[static_cast<std::size_t>(rotation & 7)], x, y, 23, 23);
        return heights[static_cast<std::size_t>(p.x + p.y * 23)];
    }

    std::uint8_t TilePiece::GetPathing(std::int32_t x, std::int32_t y, std::int32_t rotation, std::int32_t layer) const
    {
        // The pathing grid reaches 4 cells past the 23 x 23 heights on each side (4 + 23 + 4 =
        // 31), so x and y run from -4 to 26.
        const Utility::Point p = MapPoint(InverseOrientation[static_cast<std::size_t>(rotation & 7)], x + 4, y + 4, 31, 31);
        return static_cast<std::uint8_t>((pathing[static_cast<std::size_t>(p.x + p.y * 31)] >> (4 * layer)) & 0x0F);
    }

    // Gives the first index and the steps for x and y, so a caller can visit the turned grid by
    // adding instead of mapping each cell. With the axes kept this is 0, 1, 31; with both reversed
    // it is 960, -1, -31. The first index belongs to GetPathing's position (-4, -4).
    TilePiece::PathingWalk TilePiece::WalkPathing(std::int32_t rotation)
    {
        // A rotation maps each axis to an axis, kept or reversed, so three points give the walk.
        const std::int32_t inverse = InverseOrientation[static_cast<std::size_t>(rotation & 7)];
        auto byte = [inverse](std::int32_t x, std::int32_t y) {
            const Utility::Point p = MapPoint(inverse, x, y, 31, 31);
            return p.x + p.y * 31;
        };
        const std::int32_t first = byte(0, 0);
        return {first, byte(1, 0) - first, byte(0, 1) - first};
    }

    TileData::TileData(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner)
    {
        const std::wstring& file = Path();
        if (file.size() >= 5 && Utility::EndsWith(file, L"tgt"))
            LoadPlaceholderTile();
        else
            LoadBinaryTile();

        const TilePiece& first = pieces.front();
        if ((first.flags & TilePiece::NoObjectList) == 0)
        {
            const std::wstring listPath = GetObjectListPath();
            if (File::Exists(listPath, File::CurrentPack))
                objectList = ReadTileObjectList(listPath, File::GetDirectoryName(file) + L"/", L"");
        }
    }

    // Reads no files: the corners get empty ground types and height 0, and no object list is
    // looked for.
    TileData::TileData(std::wstring path, ::Resource::Manager& owner, std::int32_t tileWidth, std::int32_t tileHeight)
        : Resource(std::move(path), owner)
    {
        SizeTile(tileWidth, tileHeight);
        for (TilePiece& piece : pieces)
            piece = MakePlaceholderPiece(Path());
        for (std::int32_t s = 0; s < 4; ++s)
            key.firstEdgeOffsets[static_cast<std::size_t>(s)] = key.secondEdgeOffsets[static_cast<std::size_t>(s)] = key.NoEdgeOffset(s);
    }

    void TileData::SizeTile(std::int32_t tileWidth, std::int32_t tileHeight)
    {
        key.width = width = tileWidth;
        key.height = height = tileHeight;
        pieces.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        // Corners lie on the grid lines, one more than the cells each way: a 2 x 3 tile has 6
        // pieces and 3 x 4 = 12 corners.
        const std::size_t corners = static_cast<std::size_t>(width + 1) * static_cast<std::size_t>(height + 1);
        cornerGroundTypes.resize(corners);
        cornerHeights.resize(corners);
    }

    void TileData::LoadPlaceholderTile()
    {
        const std::wstring& file = Path();
        if (File::Exists(file, File::CurrentPack))
        {
            SizeTile(1, 1);
            pieces[0] = MakePlaceholderPiece(file);
        }
        else
        {
            // The path itself has no file here, so it stands for a grid of files: a/b.tgt is
            // looked for as a/b_c1r1.tgt, a/b_c2r1.tgt and so on.
            const std::wstring base = file.substr(0, file.size() - 4);
            auto name = [&](std::int32_t column, std::int32_t row) {
                return base + L"_c" + std::to_wstring(column) + L"r" + std::to_wstring(row) + L".tgt";
            };
            // Columns are counted along row 1 and rows along column 1, each up to the first gap;
            // the other cells get their names without a test. A file missing at c1r1 makes both
            // counts 0.
            std::int32_t columns = 0;
            while (columns < MaxTileCells && File::Exists(name(columns + 1, 1), File::CurrentPack))
                ++columns;
            std::int32_t rows = 0;
            while (rows < MaxTileCells && File::Exists(name(1, rows + 1), File::CurrentPack))
                ++rows;
            // Without a first placeholder there is no tile at all (and no first piece to read).
            if (columns == 0 || rows == 0)
                throw File::FileNotFound(file, File::ErrorFileNotFound);
            // For 2 columns and 3 rows, pieces[0] is named c1r3 and pieces[5] c2r1.
            SizeTile(columns, rows);
            // Placeholder rows are numbered from the bottom of the tile.
            for (std::int32_t j = 0; j < width; ++j)
                for (std::int32_t i = 0; i < height; ++i)
                    pieces[static_cast<std::size_t>(j + i * width)] = MakePlaceholderPiece(name(j + 1, height - i));
        }
        for (std::int32_t s = 0; s < 4; ++s)
            key.firstEdgeOffsets[static_cast<std::size_t>(s)] = key.secondEdgeOffsets[static_cast<std::size_t>(s)] = key.NoEdgeOffset(s);
    }

    // The cursor moves only forward, so the order of the reads is the file's layout and must be
    // kept; the string table has to come before the first index is looked up.
    void TileData::LoadBinaryTile()
    {
        const std::wstring& file = Path();
        File::InputFileStream stream(file, File::CurrentPack);
        if (!stream)
            throw ::Resource::Exception(file) << L"Error: file not found";
        // The first character of the text (after a byte-order mark): the old text format begins
        // with the word "version".
        const std::span<const std::uint8_t> text = stream.TextBytes();
        // One character is enough: a binary file starts with the bytes 03 00, so its first unit is
        // 3 and not v.
        if (text.size() >= 2 && Utility::ReadLE16(text.data()) == L'v')
            throw std::runtime_error("Old format .tdt detected");

        ByteCursor in(stream.Bytes(), file);
        if (in.Remaining() < 4 || in.U32(L"version") != 3)
            throw ::Resource::Exception(file) << L"Error: Expected binary version 3";
        const std::uint32_t tableLength = in.U32(L"string table length");
        // Counted in 64 bits: a length of 0x80000000 doubled in 32 bits would be 0 and pass the
        // check.
        const StringTable strings(in.Take(2ull * tableLength, L"string table"), tableLength, file);
        if (tableLength > 0)
            tag = strings.At(0, L"tag");
        name = strings.At(in.U32(L"name"), L"tile name");

        bool failed = false;
        const std::uint8_t* record = in.Take(KeyRecordSize, L"tile key");
        for (std::size_t s = 0; s < 4; ++s)
            key.edgeTypes[s] = Resolve<EdgeTypeHandle>(Utility::ReadLE32(record + 4 * s), strings, L"edge type", failed,
                                                       [](const std::wstring& p) { return Generation::GetEdgeType(p); });
        const auto keyWidth = static_cast<std::int32_t>(Utility::ReadLE32(record + 16));
        const auto keyHeight = static_cast<std::int32_t>(Utility::ReadLE32(record + 20));
        for (std::size_t c = 0; c < 4; ++c)
            key.groundTypes[c] = Resolve<GroundTypeHandle>(Utility::ReadLE32(record + 24 + 4 * c), strings, L"ground type", failed,
                                                           [](const std::wstring& p) { return GetGroundType(p); });
        for (std::size_t c = 0; c < 4; ++c)
            key.cornerBytes[c] = record[40 + c];
        for (std::size_t s = 0; s < 4; ++s)
        {
            key.firstEdgeOffsets[s] = Utility::ReadLE32(record + 44 + 4 * s);
            key.secondEdgeOffsets[s] = Utility::ReadLE32(record + 60 + 4 * s);
        }
        // Sizes of 2^31 and up turn negative in the cast and fail the lower bound. The limits also
        // keep the products below well inside 64 bits.
        if (keyWidth < 1 || keyHeight < 1 || keyWidth > MaxTileCells || keyHeight > MaxTileCells)
            throw ::Resource::Exception(file) << L"Bad tile size " << keyWidth << L" x " << keyHeight << L" in the tile key";
        key.width = keyWidth;
        key.height = keyHeight;
        key.NormaliseEdgeOffsets();

        const std::uint32_t pieceCount = in.U32(L"piece count");
        const std::uint64_t cells = static_cast<std::uint64_t>(keyWidth) * static_cast<std::uint64_t>(keyHeight);
        if (pieceCount != cells)
            throw ::Resource::Exception(file) << L"The piece count " << pieceCount << L" does not match the tile size " << keyWidth << L" x "
                                              << keyHeight;
        const std::uint64_t corners = static_cast<std::uint64_t>(keyWidth + 1) * static_cast<std::uint64_t>(keyHeight + 1);
        // Everything up to the corner heights must be there before anything is sized.
        if (cells * PieceRecordSize + corners * 8 > in.Remaining())
        {
            // The three parts together exceed what is left, so one of these calls throws and names
            // the part that is cut short; the code below is not reached.
            in.Take(cells * PieceRecordSize, L"pieces");
            in.Take(corners * 4, L"corner ground types");
            in.Take(corners * 4, L"corner heights");
        }
        SizeTile(keyWidth, keyHeight);
        for (TilePiece& piece : pieces)
        {
            const std::uint8_t* p = in.Take(PieceRecordSize, L"pieces");
            std::memcpy(piece.heights.data(), p, piece.heights.size());
            std::memcpy(piece.cornerBytes.data(), p + 529, 4);
            std::memcpy(piece.pathing.data(), p + 533, piece.pathing.size());
            piece.flags = p[1494];
            piece.name = strings.At(Utility::ReadLE32(p + 1495), L"piece name");
        }
        for (GroundTypeHandle& groundType : cornerGroundTypes)
            groundType = Resolve<GroundTypeHandle>(in.U32(L"corner ground types"), strings, L"corner ground type", failed,
                                                   [](const std::wstring& p) { return GetGroundType(p); });
        for (std::int32_t& cornerHeight : cornerHeights)
            cornerHeight = static_cast<std::int32_t>(in.U32(L"corner heights"));
        // An index of NoString is no failure, so a tile may have sides or corners with no type; a
        // type that was named but did not load refuses the whole tile.
        if (failed)
            throw ::Resource::Exception(file) << L"Failed to load edge/ground types";

        // Only the first piece's flag counts. These 28 bytes lie beyond the size check above, so
        // each field is checked as it is taken, and soundEmitter is set once all seven are read.
        if (pieces.front().flags & TilePiece::SoundEmitter)
        {
            TileSoundEmitter emitter;
            emitter.soundName = strings.At(in.U32(L"sound emitter"), L"sound name");
            emitter.minimumDelay = in.Float(L"sound emitter");
            emitter.maximumDelay = in.Float(L"sound emitter");
            emitter.volume = in.Float(L"sound emitter");
            emitter.volumeVariance = in.Float(L"sound emitter");
            emitter.minimumPitch = in.Float(L"sound emitter");
            emitter.maximumPitch = in.Float(L"sound emitter");
            soundEmitter = std::move(emitter);
        }
    }

    std::int32_t TileData::GetRotatedCornerHeight(std::int32_t rotation, Utility::Point corner, Utility::Point placedExtent) const
    {
        const Utility::Point p = InverseRotatePoint(rotation, placedExtent, corner);
        // A row of corners is width + 1 long: in a tile 2 wide the corner (1, 1) is at 1 + 1 * 3 =
        // 4. Nothing here checks the range, so the corner must lie on the placed tile.
        return cornerHeights[static_cast<std::size_t>(p.x + p.y * (width + 1))];
    }

    const GroundTypeHandle& TileData::GetRotatedCornerGroundType(std::int32_t rotation, Utility::Point corner, Utility::Point placedExtent) const
    {
        const Utility::Point p = InverseRotatePoint(rotation, placedExtent, corner);
        return GetCornerGroundType(p.x, p.y);
    }

    namespace
    {
        std::uint32_t RotatedOffset(std::int32_t orientation, std::int32_t side, const TileData& tile, bool first)
        {
            const std::size_t o = static_cast<std::size_t>(orientation & 7);
            const std::int32_t tileSide = SideTable[o][static_cast<std::size_t>(side & 3)];
            const std::uint32_t value = first ? tile.key.firstEdgeOffsets[static_cast<std::size_t>(tileSide)]
                                              : tile.key.secondEdgeOffsets[static_cast<std::size_t>(tileSide)];
            const std::uint32_t none = tile.key.NoEdgeOffset(tileSide);
            // Orientations 4 to 7 reverse the side, so the offset is counted from its other end:
            // with none at 6, 1 becomes 6 - 1 - 1 = 4. Values from none up mean no edge; they stay
            // as they are, since the subtraction would wrap.
            if (o >= 4 && value < none)
                return none - value - 1;
            return value;
        }
    }

    std::uint32_t TileData::GetRotatedFirstEdgeOffset(std::int32_t orientation, std::int32_t side, const TileData& tile)
    {
        return RotatedOffset(orientation, side, tile, true);
    }

    std::uint32_t TileData::GetRotatedEdgeOffset(std::int32_t orientation, std::int32_t side, const TileData& tile)
    {
        return RotatedOffset(orientation, side, tile, false);
    }

    // The path comes from the first piece's name, not the tile's path. With several pieces the
    // part from the last underscore is cut, so a/b_c1r3.tgt gives a/b.tmd; a single piece, or a
    // name without an underscore, loses its last four characters, so a/b.tgt gives a/b.tmd too.
    std::wstring TileData::GetObjectListPath() const
    {
        if (pieces.empty())
            return {};
        const std::wstring& first = pieces.front().name;
        const std::size_t cut = first.rfind(L'_');
        if (width * height > 1 && cut != std::wstring::npos)
            return first.substr(0, cut) + L".tmd";
        return first.substr(0, first.size() < 4 ? 0 : first.size() - 4) + L".tmd";
    }

    TileDataHandle GetTileData(std::wstring_view path, ::Resource::Manager& manager)
    {
        return File::LoadOrReplacement<TileData>(path, manager);
    }
}

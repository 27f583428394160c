#include "data/table.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"

namespace Data
{
    // The stream keeps the pack record or the disk mapping, so the bytes stay valid while it lives.
    struct TableFile::Source
    {
        explicit Source(const std::wstring& path) : stream(path, File::CurrentPack) {}
        File::InputFileStream stream;
    };

    TableFile::TableFile(const std::wstring& path) : source_(std::make_unique<Source>(path))
    {
        // The exact bytes: a leading FF FE is the row count's low half, not a byte-order mark.
        bytes_ = source_->stream.Bytes();
    }

    TableFile::~TableFile() = default;

    ReferencedTables::ReferencedTables(std::span<const TableId> tables)
    {
        for (TableId id : tables)
            Add(OpenTable(id));
    }
}

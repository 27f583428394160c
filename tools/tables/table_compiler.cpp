// Compiles readable table sources into game-data files with the project's table writer.
//
//   kestrune_tables OUTPUT_FOLDER SOURCE.tsv...
//
// Each source becomes OUTPUT_FOLDER/<Table>.dat. The sources are compiled together so that a
// reference into another table is checked against that table's rows; a reference into a table that
// is not among the sources is an error (the loader could not open it either). Every error is
// reported as "file:line:column: field: message", and when there is any, nothing is written.
// The source format is described in the README (section Tools).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "data/table.h"
#include "tests/fixtures/data/table_writer.h"
#include "utility/string_conversion.h"

namespace
{
    using namespace Data::Testing;

    // A file name as it can be shown: bytes that are not printable ASCII appear as \xNN, so that a
    // name that is not UTF-8 still gives a readable message.
    std::string Shown(std::string_view name)
    {
        std::string out;
        for (const char c : name)
        {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 && byte < 0x7F)
                out += c;
            else
            {
                static constexpr char kDigits[] = "0123456789abcdef";
                out += "\\x";
                out += kDigits[byte >> 4];
                out += kDigits[byte & 15];
            }
        }
        return out;
    }

    std::string SystemError(int error) { return std::system_category().message(error); }

    // Thrown for a failure that ends the run (a file that cannot be read or written).
    struct Fatal : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    // The whole content of a regular file. Anything else (a folder, a FIFO, a device) is refused
    // before it is read, so that a FIFO cannot stall the build.
    std::string ReadSource(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            throw Fatal(Shown(path) + ": cannot open: " + SystemError(errno));
        struct stat info{};
        std::string content;
        try
        {
            if (::fstat(fd, &info) != 0)
                throw Fatal(Shown(path) + ": cannot read: " + SystemError(errno));
            if (!S_ISREG(info.st_mode))
                throw Fatal(Shown(path) + ": not a regular file");
            char buffer[1 << 16];
            for (;;)
            {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n == 0)
                    break;
                if (n < 0)
                {
                    if (errno == EINTR)
                        continue;
                    throw Fatal(Shown(path) + ": cannot read: " + SystemError(errno));
                }
                content.append(buffer, static_cast<std::size_t>(n));
            }
        }
        catch (...)
        {
            ::close(fd);
            throw;
        }
        ::close(fd);
        return content;
    }

    // Writes the bytes to a new file beside `path` and renames it over `path` once every byte is on
    // the disk: a full disk or a failed write leaves any earlier file as it was, and a symbolic
    // link at `path` is replaced rather than written through.
    void WriteOutput(const std::string& path, const std::vector<std::uint8_t>& bytes)
    {
        const std::string temporary = path + ".partial";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0)
            throw Fatal(Shown(path) + ": cannot write: " + SystemError(errno));
        std::size_t done = 0;
        int error = 0;
        while (done < bytes.size() && error == 0)
        {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno != EINTR)
                error = errno;
            else if (n > 0)
                done += static_cast<std::size_t>(n);
        }
        if (error == 0 && ::fsync(fd) != 0)
            error = errno;
        if (::close(fd) != 0 && error == 0)
            error = errno;
        if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
            error = errno;
        if (error != 0)
        {
            ::unlink(temporary.c_str());
            throw Fatal(Shown(path) + ": cannot write: " + SystemError(error));
        }
    }

    // One error of a source, at a line and a (1-based, in characters) column.
    struct Diagnostic
    {
        std::size_t line;
        std::size_t column;
        std::string field; // empty when the error is not about a field
        std::string message;
    };

    // A piece of a line: its text and where it starts in the line (in bytes).
    struct Piece
    {
        std::string_view text;
        std::size_t start;
    };

    // Splits at each `separator` that no backslash escapes.
    std::vector<Piece> SplitUnescaped(std::string_view text, std::size_t start, char separator)
    {
        std::vector<Piece> pieces;
        std::size_t begin = 0;
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] == '\\' && i + 1 < text.size())
                ++i;
            else if (text[i] == separator)
            {
                pieces.push_back({text.substr(begin, i - begin), start + begin});
                begin = i + 1;
            }
        }
        pieces.push_back({text.substr(begin), start + begin});
        return pieces;
    }

    // Appended piece by piece: g++ 12 warns wrongly (-Wrestrict) about a literal + string chain.
    std::string NotANumber(std::string_view text)
    {
        std::string message(1, '"');
        message += text;
        message += "\" is not a number";
        return message;
    }

    // A reference to be checked once every source's rows are known.
    struct PendingReference
    {
        Data::TableId target;
        std::uint32_t index;
        std::size_t line;
        std::size_t column;
        std::string field;
    };

    struct Source
    {
        std::string path;
        const Data::RowLayout* layout = nullptr;
        std::optional<TableWriter> writer;
        std::vector<PendingReference> references;
        std::vector<Diagnostic> diagnostics;
    };

    class SourceParser
    {
    public:
        explicit SourceParser(Source& source) : source_(source) {}

        void Parse(std::string_view content)
        {
            // A UTF-8 byte-order mark is not part of the table name.
            if (content.substr(0, 3) == "\xEF\xBB\xBF")
                content.remove_prefix(3);
            std::vector<std::string_view> lines;
            for (std::size_t begin = 0; begin <= content.size();)
            {
                std::size_t end = content.find('\n', begin);
                if (end == std::string_view::npos)
                    end = content.size();
                std::string_view line = content.substr(begin, end - begin);
                if (!line.empty() && line.back() == '\r')
                    line.remove_suffix(1);
                lines.push_back(line);
                begin = end + 1;
            }
            if (lines.size() < 2)
                return Error(1, 1, "", "a source needs the table name on line 1 and the field names on line 2");
            if (!ParseTableName(lines[0]) || !ParseHeader(lines[1]))
                return;
            for (std::size_t i = 2; i < lines.size(); ++i)
            {
                line_ = lines[i];
                lineNumber_ = i + 1;
                if (!line_.empty())
                    ParseRow();
            }
        }

    private:
        void Error(std::size_t line, std::size_t column, const std::string& field, const std::string& message)
        {
            source_.diagnostics.push_back({line, column, field, message});
        }
        // The column, in characters, of a byte position of the current line.
        std::size_t Column(std::size_t byte) const
        {
            std::size_t column = 1;
            for (std::size_t i = 0; i < byte && i < line_.size(); ++i)
                if ((static_cast<unsigned char>(line_[i]) & 0xC0) != 0x80)
                    ++column;
            return column;
        }
        // Reports an error of the current field at a byte of the line; gives false.
        bool Fail(std::size_t byte, const std::string& message)
        {
            Error(lineNumber_, Column(byte), Utility::ToNarrowString(field_->name), message);
            return false;
        }

        static bool Wide(std::string_view text, std::wstring& out)
        {
            try
            {
                out = Utility::ToWideString(text);
                return true;
            }
            catch (const std::runtime_error&)
            {
                return false;
            }
        }

        bool ParseTableName(std::string_view line)
        {
            line_ = line;
            lineNumber_ = 1;
            std::wstring name;
            if (!Wide(line, name))
                return Error(1, 1, "", "the table name is not UTF-8"), false;
            source_.layout = Data::FindLayout(name);
            if (source_.layout == nullptr)
                return Error(1, 1, "", "no table is named \"" + std::string(line) + "\""), false;
            source_.writer.emplace(*source_.layout);
            return true;
        }

        bool ParseHeader(std::string_view line)
        {
            line_ = line;
            lineNumber_ = 2;
            if (line.empty())
                return Error(2, 1, "", "line 2 names no fields"), false;
            bool good = true;
            for (const Piece& piece : SplitUnescaped(line, 0, '\t'))
            {
                std::wstring name;
                const bool utf8 = Wide(piece.text, name);
                const Data::FieldLayout* field = utf8 ? source_.layout->FindField(name) : nullptr;
                if (!utf8)
                    Error(2, Column(piece.start), "", "a field name is not UTF-8");
                else if (field == nullptr)
                    Error(2, Column(piece.start), std::string(piece.text),
                          "no such field in " + Utility::ToNarrowString(source_.layout->rowTypeName));
                else if (std::find(columns_.begin(), columns_.end(), field) != columns_.end())
                    Error(2, Column(piece.start), std::string(piece.text), "the field is named twice");
                else
                {
                    columns_.push_back(field);
                    continue;
                }
                good = false;
            }
            return good;
        }

        void ParseRow()
        {
            const std::vector<Piece> cells = SplitUnescaped(line_, 0, '\t');
            if (cells.size() > columns_.size())
            {
                Error(lineNumber_, Column(cells[columns_.size()].start), "",
                      "the row has " + std::to_string(cells.size()) + " cells for " +
                          std::to_string(columns_.size()) + " fields");
                return;
            }
            auto row = source_.writer->AddRow();
            for (std::size_t i = 0; i < cells.size(); ++i)
            {
                if (cells[i].text.empty())
                    continue; // the field's default
                field_ = columns_[i];
                FieldValue value;
                if (ParseField(cells[i], value))
                    row.Set(field_->name, std::move(value));
            }
        }

        bool ParseField(const Piece& cell, FieldValue& out)
        {
            if (field_->kind != Data::FieldKind::List)
                return ParseElement(field_->kind, field_->width, cell, out);
            List list;
            bool good = true;
            for (const Piece& piece : SplitUnescaped(cell.text, cell.start, '|'))
            {
                FieldValue element;
                if (!ParseElement(field_->element, field_->elementWidth, piece, element))
                {
                    good = false;
                    continue;
                }
                // ParseElement makes no lists, so every value it gives is an element.
                std::visit([&](auto& value) {
                    if constexpr (!std::is_same_v<std::decay_t<decltype(value)>, List>)
                        list.emplace_back(std::move(value));
                }, element);
            }
            if (!good)
                return false;
            if (list.size() > std::numeric_limits<std::uint32_t>::max())
                return Fail(cell.start, "too many elements");
            out = std::move(list);
            return true;
        }

        // One value of a kind: a whole field, or one element of a list.
        bool ParseElement(Data::FieldKind kind, std::uint32_t width, const Piece& piece, FieldValue& out)
        {
            switch (kind)
            {
            case Data::FieldKind::String:
            {
                std::wstring text;
                if (!Unescape(piece, text))
                    return false;
                out = std::move(text);
                return true;
            }
            case Data::FieldKind::Reference:
            case Data::FieldKind::SelfReference: return ParseReference(kind, piece, out);
            case Data::FieldKind::Float: return ParseFloat(piece, out);
            case Data::FieldKind::Opaque: return ParseOpaque(width, piece, out);
            case Data::FieldKind::Bool:
                if (piece.text == "true" || piece.text == "false")
                {
                    out = std::int64_t{piece.text == "true" ? 1 : 0};
                    return true;
                }
                [[fallthrough]];
            default:
            {
                std::int64_t number = 0;
                if (!ParseInteger(kind, piece, number))
                    return false;
                out = number;
                return true;
            }
            }
        }

        // Texts: \\ \t \n \r and \| stand for a backslash, a tab, a line feed, a carriage return
        // and the list separator; \e stands for nothing (so that a list of one empty text can be
        // written). Any other escape is an error.
        bool Unescape(const Piece& piece, std::wstring& wide)
        {
            std::string out;
            for (std::size_t i = 0; i < piece.text.size(); ++i)
            {
                const char c = piece.text[i];
                if (c != '\\')
                {
                    out += c;
                    continue;
                }
                if (i + 1 == piece.text.size())
                    return Fail(piece.start + i, "a backslash ends the text (write \\\\ for one)");
                switch (const char next = piece.text[++i])
                {
                case '\\': out += '\\'; break;
                case 't': out += '\t'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case '|': out += '|'; break;
                case 'e': break;
                default: return Fail(piece.start + i - 1, std::string("unknown escape \\") + next);
                }
            }
            if (!Wide(out, wide))
                return Fail(piece.start, "the text is not UTF-8");
            if (wide.find(L'\0') != std::wstring::npos)
                return Fail(piece.start, "a text cannot hold U+0000");
            return true;
        }

        // Decimal, or hexadecimal after "0x"; a leading '-' for negative values. Nothing else: no
        // octal, no '+', no spaces.
        bool ParseMagnitude(std::string_view text, bool& negative, std::uint64_t& value, const Piece& piece)
        {
            negative = !text.empty() && text[0] == '-';
            if (negative)
                text.remove_prefix(1);
            int base = 10;
            if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
            {
                base = 16;
                text.remove_prefix(2);
            }
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
            if (text.empty() || end != text.data() + text.size() || error == std::errc::invalid_argument)
                return Fail(piece.start, NotANumber(piece.text));
            if (error == std::errc::result_out_of_range)
                return Fail(piece.start, std::string(piece.text) + " is out of range for " +
                                             Utility::ToNarrowString(Data::FieldKindName(
                                                 field_->kind == Data::FieldKind::List ? field_->element : field_->kind)));
            return true;
        }

        bool ParseInteger(Data::FieldKind kind, const Piece& piece, std::int64_t& out)
        {
            bool negative = false;
            std::uint64_t magnitude = 0;
            if (!ParseMagnitude(piece.text, negative, magnitude, piece))
                return false;
            struct Range
            {
                std::uint64_t negative; // largest magnitude below 0
                std::uint64_t positive;
            };
            Range range{0, 0};
            switch (kind)
            {
            case Data::FieldKind::Bool: range = {0, 1}; break;
            case Data::FieldKind::Int8: range = {128, 127}; break;
            case Data::FieldKind::UInt8: range = {0, UINT8_MAX}; break;
            case Data::FieldKind::Int16: range = {32768, 32767}; break;
            case Data::FieldKind::UInt16: range = {0, UINT16_MAX}; break;
            case Data::FieldKind::Int32: range = {2147483648u, INT32_MAX}; break;
            case Data::FieldKind::UInt32: range = {0, UINT32_MAX}; break;
            case Data::FieldKind::Int64: range = {std::uint64_t{1} << 63, INT64_MAX}; break;
            case Data::FieldKind::UInt64: range = {0, UINT64_MAX}; break;
            default: break;
            }
            if (negative ? magnitude > range.negative : magnitude > range.positive)
                return Fail(piece.start, std::string(piece.text) + " is out of range for " +
                                             Utility::ToNarrowString(Data::FieldKindName(kind)));
            // The int64 form of the value; a uint64 above the int64 range keeps its 64 bits.
            out = negative ? static_cast<std::int64_t>(std::uint64_t{0} - magnitude) : static_cast<std::int64_t>(magnitude);
            return true;
        }

        bool ParseFloat(const Piece& piece, FieldValue& out)
        {
            // Decimal notation only: digits, an optional fraction and exponent.
            const std::string_view text = piece.text;
            const bool digitsOnly = text.find_first_not_of("0123456789.eE+-") == std::string_view::npos;
            double value = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value,
                                                      std::chars_format::general);
            if (!digitsOnly || end != text.data() + text.size() || error == std::errc::invalid_argument)
                return Fail(piece.start, NotANumber(text));
            if (error == std::errc::result_out_of_range || !std::isfinite(value) ||
                std::fabs(value) > std::numeric_limits<float>::max())
                return Fail(piece.start, std::string(text) + " is out of range for float");
            out = value;
            return true;
        }

        bool ParseOpaque(std::uint32_t width, const Piece& piece, FieldValue& out)
        {
            const std::string_view text = piece.text;
            if (text.size() % 2 != 0 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
                return Fail(piece.start, "opaque bytes are written as pairs of hexadecimal digits");
            // Elements of lists whose element width nothing fixes take any number of bytes.
            if (width != 0 && text.size() / 2 > width)
                return Fail(piece.start, "more than " + std::to_string(width) + " bytes");
            Opaque bytes;
            for (std::size_t i = 0; i < text.size(); i += 2)
            {
                unsigned value = 0;
                std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
                bytes.push_back(static_cast<std::uint8_t>(value));
            }
            out = std::move(bytes);
            return true;
        }

        bool ParseReference(Data::FieldKind kind, const Piece& piece, FieldValue& out)
        {
            if (piece.text == "none")
            {
                out = kNone;
                return true;
            }
            bool negative = false;
            std::uint64_t index = 0;
            if (!ParseMagnitude(piece.text, negative, index, piece))
                return false;
            if (negative || index >= kNone.index)
                return Fail(piece.start, std::string(piece.text) + " is not a row index (write none for no row)");
            const Data::TableId target = kind == Data::FieldKind::SelfReference ? source_.layout->table : field_->target;
            source_.references.push_back({target, static_cast<std::uint32_t>(index), lineNumber_, Column(piece.start),
                                          Utility::ToNarrowString(field_->name)});
            out = Ref{static_cast<std::uint32_t>(index)};
            return true;
        }

        Source& source_;
        std::vector<const Data::FieldLayout*> columns_;
        std::string_view line_;
        std::size_t lineNumber_ = 0;
        const Data::FieldLayout* field_ = nullptr;
    };

    std::string Describe(const Source& source, const Diagnostic& d)
    {
        std::string text = Shown(source.path) + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": ";
        if (!d.field.empty())
            text += d.field + ": ";
        return text + d.message;
    }
}

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: kestrune_tables OUTPUT_FOLDER SOURCE.tsv...\n";
        return 2;
    }
    try
    {
        const std::string output = argv[1];
        struct stat info{};
        if (::stat(output.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            throw Fatal(Shown(output) + ": not a folder");

        std::vector<Source> sources;
        for (int i = 2; i < argc; ++i)
        {
            Source& source = sources.emplace_back();
            source.path = argv[i];
            SourceParser(source).Parse(ReadSource(source.path));
        }

        // Rows of every table among the sources, for the reference checks.
        std::map<Data::TableId, const Source*> tables;
        for (Source& source : sources)
        {
            if (source.layout == nullptr)
                continue;
            const auto [at, added] = tables.emplace(source.layout->table, &source);
            if (!added)
                source.diagnostics.push_back({1, 1, "", "the table is also compiled from " + Shown(at->second->path)});
        }
        for (Source& source : sources)
        {
            for (const PendingReference& reference : source.references)
            {
                // A self reference counts the rows of its own source, even when another source
                // makes the same table (which is an error of its own).
                const auto target = tables.find(reference.target);
                const Source* rows = reference.target == source.layout->table
                                         ? &source
                                         : (target != tables.end() ? target->second : nullptr);
                const std::string name = Utility::ToNarrowString(Data::TableName(reference.target));
                if (rows == nullptr)
                    source.diagnostics.push_back({reference.line, reference.column, reference.field,
                                                  "references table " + name + ", which is not among the sources"});
                else if (reference.index >= rows->writer->RowCount())
                    source.diagnostics.push_back(
                        {reference.line, reference.column, reference.field,
                         "row " + std::to_string(reference.index) + " of " + name + ", which has " +
                             std::to_string(rows->writer->RowCount()) + " rows"});
            }
        }

        std::size_t errors = 0;
        for (const Source& source : sources)
            for (const Diagnostic& diagnostic : source.diagnostics)
            {
                std::cerr << Describe(source, diagnostic) << "\n";
                ++errors;
            }
        if (errors != 0)
        {
            std::cerr << "kestrune_tables: " << errors << (errors == 1 ? " error" : " errors") << "; nothing written\n";
            return 1;
        }

        // Every file is made before any is written, so that a value the writer refuses leaves no
        // half-written set behind.
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
        for (const Source& source : sources)
        {
            try
            {
                files.emplace_back(output + "/" + Utility::ToNarrowString(source.layout->tableName) + ".dat",
                                   source.writer->Write());
            }
            catch (const std::invalid_argument& error)
            {
                throw Fatal(Shown(source.path) + ": " + error.what());
            }
        }
        for (const auto& [path, bytes] : files)
            WriteOutput(path, bytes);
        return 0;
    }
    catch (const Fatal& error)
    {
        std::cerr << "kestrune_tables: " << error.what() << "\n";
        return 1;
    }
    catch (const std::bad_alloc&)
    {
        std::cerr << "kestrune_tables: out of memory\n";
        return 1;
    }
}

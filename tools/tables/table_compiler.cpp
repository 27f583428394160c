// Compiles a readable table source into a game-data file with the project's table writer.
//
//   kestrune_tables <source.tsv> <output.dat>
//
// Source: UTF-8 text. Line 1 is the table name ("Stats"); line 2 the field names, separated by
// tabs; every further line one row, its cells in the same order. Cells: numbers; texts (with \t,
// \n and \\ escapes); references and self references as a row index or "none"; lists as elements
// separated by '|'; opaque bytes as hexadecimal digits. An empty cell leaves the field at its
// default (0, empty text, empty list, none).

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "utility/string_conversion.h"
#include "data/table.h"
#include "tests/fixtures/data/table_writer.h"

namespace
{
    using namespace Data::Testing;

    std::vector<std::string> Split(const std::string& line, char separator)
    {
        std::vector<std::string> parts;
        std::string part;
        std::istringstream in(line);
        while (std::getline(in, part, separator))
            parts.push_back(part);
        if (!line.empty() && line.back() == separator)
            parts.emplace_back();
        return parts;
    }

    std::wstring Unescape(const std::string& cell)
    {
        std::string out;
        for (std::size_t i = 0; i < cell.size(); ++i)
        {
            if (cell[i] == '\\' && i + 1 < cell.size())
            {
                const char next = cell[++i];
                out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
            }
            else
                out += cell[i];
        }
        return Utility::ToWideString(out);
    }

    Element ParseElement(Data::FieldKind kind, const std::string& cell)
    {
        switch (kind)
        {
        case Data::FieldKind::String: return Unescape(cell);
        case Data::FieldKind::Reference:
        case Data::FieldKind::SelfReference:
            return cell == "none" ? kNone : Ref{static_cast<std::uint32_t>(std::stoul(cell))};
        case Data::FieldKind::Float: return std::stod(cell);
        case Data::FieldKind::Opaque: return std::int64_t{0};
        default: return static_cast<std::int64_t>(std::stoll(cell, nullptr, 0));
        }
    }

    FieldValue Parse(const Data::FieldLayout& field, const std::string& cell)
    {
        if (field.kind == Data::FieldKind::List)
        {
            List list;
            for (const std::string& element : Split(cell, '|'))
                list.push_back(ParseElement(field.element, element));
            return list;
        }
        if (field.kind == Data::FieldKind::Opaque)
        {
            Opaque bytes;
            for (std::size_t i = 0; i + 1 < cell.size(); i += 2)
                bytes.push_back(static_cast<std::uint8_t>(std::stoul(cell.substr(i, 2), nullptr, 16)));
            return bytes;
        }
        return std::visit([](const auto& v) { return FieldValue{v}; }, ParseElement(field.kind, cell));
    }
}

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: kestrune_tables <source.tsv> <output.dat>\n";
        return 2;
    }
    try
    {
        std::ifstream in(argv[1]);
        std::string tableName, header, line;
        if (!std::getline(in, tableName) || !std::getline(in, header))
            throw std::runtime_error("a source needs the table name and the field names");
        const Data::RowLayout* layout = Data::FindLayout(Utility::ToWideString(tableName));
        if (layout == nullptr)
            throw std::runtime_error("no table named " + tableName);
        std::vector<const Data::FieldLayout*> columns;
        for (const std::string& name : Split(header, '\t'))
        {
            const Data::FieldLayout* field = layout->FindField(Utility::ToWideString(name));
            if (field == nullptr)
                throw std::runtime_error(tableName + " has no field " + name);
            columns.push_back(field);
        }
        TableWriter writer(*layout);
        for (int number = 3; std::getline(in, line); ++number)
        {
            if (line.empty())
                continue;
            const auto cells = Split(line, '\t');
            if (cells.size() > columns.size())
                throw std::runtime_error("line " + std::to_string(number) + " has more cells than fields");
            auto row = writer.AddRow();
            for (std::size_t i = 0; i < cells.size(); ++i)
                if (!cells[i].empty())
                    row.Set(columns[i]->name, Parse(*columns[i], cells[i]));
        }
        const auto bytes = writer.Write();
        std::ofstream out(argv[2], std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error(std::string("cannot write ") + argv[2]);
        return 0;
    }
    catch (const std::exception& error)
    {
        std::cerr << argv[1] << ": " << error.what() << "\n";
        return 1;
    }
}

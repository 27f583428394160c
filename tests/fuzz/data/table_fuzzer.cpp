// Loads arbitrary bytes as a few representative tables: strings and self references (Stats),
// lists of references and unaligned fields (BuffDefinitions), every list kind and a numeric index
// (BaseItemTypes), a composite index (GrantedEffectsPerLevel), and a list whose element width is
// unknown, whose bytes are read to their end (ItemisedVisualEffect). Foreign references resolve into
// small valid tables, so a reference index is checked against a real row count.

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "data/all_tables.h"
#include "resource/exception.h"
#include "tests/fixtures/data/table_loading.h"
#include "tests/fixtures/data/table_writer.h"

namespace
{
    struct Targets
    {
        Targets()
        {
            for (Data::TableId id : {Data::TableId::Stats, Data::TableId::MiscAnimated, Data::TableId::Tags,
                                     Data::TableId::Mods, Data::TableId::GrantedEffects, Data::TableId::ActiveSkills})
            {
                const Data::RowLayout* layout = Data::AllLayouts()[static_cast<std::size_t>(id)];
                Data::Testing::TableWriter writer(*layout);
                writer.AddRow();
                writer.AddRow();
                const auto bytes = writer.Write();
                Load(id, bytes);
            }
        }
        void Load(Data::TableId id, const std::vector<std::uint8_t>& bytes)
        {
            Data::HandleResolver none;
            switch (id)
            {
            case Data::TableId::Stats: Add(Data::Testing::LoadTable<Data::Stats_Row>(manager, L"t/Stats", bytes, none)); break;
            case Data::TableId::MiscAnimated: Add(Data::Testing::LoadTable<Data::MiscAnimated_Row>(manager, L"t/MiscAnimated", bytes, none)); break;
            case Data::TableId::Tags: Add(Data::Testing::LoadTable<Data::Tags_Row>(manager, L"t/Tags", bytes, none)); break;
            case Data::TableId::Mods: Add(Data::Testing::LoadTable<Data::Mods_Row>(manager, L"t/Mods", bytes, resolver)); break;
            case Data::TableId::GrantedEffects: Add(Data::Testing::LoadTable<Data::GrantedEffects_Row>(manager, L"t/GrantedEffects", bytes, none)); break;
            default: Add(Data::Testing::LoadTable<Data::ActiveSkills_Row>(manager, L"t/ActiveSkills", bytes, resolver)); break;
            }
        }
        template <typename H>
        void Add(H handle)
        {
            resolver.Add(Data::TableBaseHandle(handle));
        }
        Resource::Manager manager;
        Data::HandleResolver resolver;
    };

    // Reads what a loaded table gives out that is not checked by its own loading.
    template <typename Row>
    void Read(const Data::TableHandle<Row>& table)
    {
        if constexpr (std::is_same_v<Row, Data::ItemisedVisualEffect_Row>)
        {
            unsigned sum = 0;
            for (const Row& row : table->Rows())
                for (std::uint8_t byte : row.Unknown44().bytes)
                    sum += byte;
            volatile unsigned sink = sum;
            (void)sink;
        }
    }

    template <typename Row>
    void Try(Targets& targets, std::span<const std::uint8_t> bytes, const wchar_t* path)
    {
        try
        {
            auto table = Data::Testing::LoadTable<Row>(targets.manager, path, bytes, targets.resolver);
            Read(table);
        }
        catch (const Resource::Exception&)
        {
        }
        // The loaded table is parked on release; collect it so the next input can load anew.
        Resource::Manager::NextGeneration();
        Resource::Manager::CollectGarbage(0);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Targets targets;
    const std::span<const std::uint8_t> bytes(data, size);
    Try<Data::Stats_Row>(targets, bytes, L"f/Stats");
    Try<Data::BuffDefinitions_Row>(targets, bytes, L"f/BuffDefinitions");
    Try<Data::BaseItemTypes_Row>(targets, bytes, L"f/BaseItemTypes");
    Try<Data::GrantedEffectsPerLevel_Row>(targets, bytes, L"f/GrantedEffectsPerLevel");
    Try<Data::ItemisedVisualEffect_Row>(targets, bytes, L"f/ItemisedVisualEffect");
    return 0;
}

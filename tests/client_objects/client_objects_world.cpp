/*
 * Builds the test data and the world in which objects get their client components. The data starts
 * from the actor tests' tables and adds or replaces files by path; the world then swaps the
 * environment's client kind for the library's own. That swap has to happen before any type is
 * loaded, and objects have to be gone before the kind is, so the constructors and the destructor
 * mirror each other.
 */
#include "client_objects_world.h"

#include <stdexcept>

#include "audio/ogg_writer.h"
#include "audio/sound_group.h"
#include "data/character_tables.h"
#include "data/monster_world_tables.h"
#include "data/object_tables.h"
#include "tests/fixtures/data/table_writer.h"

namespace ClientObjectsTest
{
    // The files are built once, on the first call, and each caller gets a copy, so a test may
    // change its own set without touching the others.
    Data::Testing::DataFiles PresentationDataFiles()
    {
        static const Data::Testing::DataFiles files = [] {
            using Data::Testing::List;
            using Data::Testing::Ref;
            Data::Testing::DataFiles f = ActorTest::ActorDataFiles();
            {
                Data::Testing::TableWriter t(Data::WorldAreas_Row::kLayout);
                // A Ref is a row index: TownPortalTarget 1 is "Harbour Camp" in the next row. Rows
                // 0 and 2 share name and hash and differ in difficulty, so the hash alone does not
                // tell them apart.
                t.AddRow().Set(L"Id", L"1_1_1").Set(L"Name", L"The Grey Coast").Set(L"MonsterLevel", 1).Set(L"AreaHash", 0x1111u)
                    .Set(L"Difficulty", Ref{0}).Set(L"TownPortalTarget", Ref{1});
                t.AddRow().Set(L"Id", L"1_1_town").Set(L"Name", L"Harbour Camp").Set(L"AreaHash", 0x2222u).Set(L"Difficulty", Ref{0});
                t.AddRow().Set(L"Id", L"2_1_1").Set(L"Name", L"The Grey Coast").Set(L"AreaHash", 0x1111u).Set(L"Difficulty", Ref{1});
                t.AddRow().Set(L"Id", L"3_1_town").Set(L"Name", L"North Harbour").Set(L"AreaHash", 0x3333u).Set(L"Difficulty", Ref{2});
                f[t.Layout().Path()] = t.Write();
            }
            {
                Data::Testing::TableWriter t(Data::MiscAnimated_Row::kLayout);
                t.AddRow().Set(L"Id", L"Marker").Set(L"AnimatedObject", L"Metadata/Effects/Marker.ao");
                // Five fillers keep "LevelUp" in seventh place.
                for (int row = 2; row < 7; ++row)
                    t.AddRow().Set(L"Id", Data::Testing::FieldValue{L"Unused" + std::to_wstring(row)})
                        .Set(L"AnimatedObject", L"Metadata/Effects/Marker.ao");
                t.AddRow().Set(L"Id", L"LevelUp").Set(L"AnimatedObject", L"Metadata/Effects/LevelUp.ao");
                f[t.Layout().Path()] = t.Write();
            }
            const auto tone = [](float seconds) { return Fixtures::EncodeTone({.seconds = seconds}); };
            f[L"Audio/Sound Effects/StereoLevelUp.ogg"] = tone(0.5f);
            f[L"Audio/Sound Effects/levelup.ogg"] = tone(0.5f);
            f[L"Audio/Hum1.ogg"] = tone(2.0f);
            f[L"Audio/Hum2.ogg"] = tone(2.0f);
            // One file for each value, so the group finds a sound whichever weapon is chosen.
            for (const std::wstring_view weapon : Audio::PseudoVariables()[0].values)
                f[L"Audio/Wood_" + std::wstring(weapon) + L"_1.ogg"] = tone(0.2f);
            return f;
        }();
        return files;
    }

    World::World(const Data::Testing::DataFiles& files) : ActorTest::World(files)
    {
        env.factories.pop_back();
        env.clientKind.reset();
        clientKind = std::make_unique<Game::RegisterClientObjectKind>();
    }

    World::World()
    {
        // The object core's own client kind gives way to the client object library's, with the test
        // factory registered in it (the last one the environment made).
        env.factories.pop_back();
        env.clientKind.reset();
        clientKind = std::make_unique<Game::RegisterClientObjectKind>();
    }

    World::~World()
    {
        // Objects go first, while their kind is still registered. The base class, with the
        // environment, is torn down after this body.
        world.registry.DestroyAll();
        clientKind.reset();
    }

    Game::GameObject& World::MakeClient(const std::wstring& path, const std::wstring& body, const std::wstring& clientBody)
    {
        // The client file is added before Make, which loads the type.
        env.AddType(path, clientBody, L"nothing", L"otc");
        return Make(path, body);
    }

    std::string World::LoadError(const std::wstring& path)
    {
        // The path is registered first, so that loading it is what fails.
        Game::GetGameObjectRegister()->Insert(path, L"");
        try
        {
            env.Load(path);
        }
        catch (const std::exception& error)
        {
            return error.what();
        }
        return "<loaded>";
    }
}

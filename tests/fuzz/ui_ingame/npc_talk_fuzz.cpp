// Data/NPCTalk.dat of arbitrary bytes under the sample data's NPCs, lines and characters: the NPC
// dialogue, bound to a session whose local player stands in the world, shows the Harbourmaster's
// and the Ferryman's menus and every talk the table holds as a speech, choosing each option and
// turning the wheel, updated and drawn on the null device. Only the loader's documented refusal
// (Resource::Exception) is expected. Seeds: the sample content's talk table (its lines lie past the
// sample data's, so the loader refuses it) and one compiled with the project's table tool against the
// sample data's rows: talks in several categories, a linked quest, flags past 512 and a gap.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "actor_test_support.h"
#include "data/constants_talk_tables.h"
#include "game/game_object_register.h"
#include "../support/instance_fuzz_session.h"
#include "../support/null_device_ui.h"
#include "pack/pack_builder.h"
#include "resource/exception.h"
#include "session_test_data.h"
#include "tests/fixtures/data/sample_data.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/world/npc_dialogue.h"

namespace
{
    namespace InGame = UI::Controls::InGame;
    constexpr const wchar_t* kNpcs[] = {L"Metadata/NPC/Harbourmaster", L"Metadata/NPC/Ferryman"};

    struct TalkStage
    {
        static Data::Testing::DataFiles Files()
        {
            Data::Testing::DataFiles files = SessionTest::SessionDataFiles(ActorTest::ActorDataFiles());
            files[L"Metadata/UI/named_colours.txt"] = Fixtures::Utf16Text(L"");
            return files;
        }

        Data::Testing::DataFiles files = Files();
        ActorTest::World w{files};
        Platform::NullDevice device{{1920, 1080, Platform::PixelFormat::X8R8G8B8, true}};

        TalkStage()
        {
            Game::GetGameObjectRegister()->Insert(SessionTest::DoodadType, L"");
            w.env.AddType(SessionTest::DoodadType, L"");
            Game::GetGameObjectRegister()->Insert(L"Metadata/LocalHero", L"");
            w.env.AddType(L"Metadata/LocalHero", L"Positioned { object_size = 1 }\nStats { }\nLife { }\nPlayer { }");
            for (const wchar_t* npc : kNpcs)
            {
                Game::GetGameObjectRegister()->Insert(npc, L"");
                w.env.AddType(npc, L"Positioned { object_size = 1 }\nNPC { }");
            }
            FuzzSupport::StartUiOnNullDevice(device);
        }
    };

    TalkStage& TheTalkStage()
    {
        static TalkStage* stage = new TalkStage();
        return *stage;
    }

    void Frames(UI::Controls::UIRoot& root, InGame::NpcDialogue& dialogue, Platform::NullDevice& device, int count)
    {
        for (int frame = 0; frame < count; ++frame)
        {
            if (UI::Controls::Standard::ControlListBox* list = dialogue.GetShownList(); list != nullptr && !list->items.empty())
            {
                const auto& item = list->items[static_cast<std::size_t>(frame) % list->items.size()];
                if (const InGame::NpcDialogue::OptionValue* value = dialogue.GetValue(item))
                    dialogue.ChooseOption(*value);
                UI::Controls::MouseEventArgs wheel;
                wheel.wheelSteps = frame % 2 == 0 ? 30 : -30;
                dialogue.OnMouseWheel(wheel);
            }
            root.Update(40);
            device.BeginScene();
            root.Render();
            device.EndScene();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzSupport::NullLog log;
    Utility::CurrentLog = &log;
    TalkStage& stage = TheTalkStage();

    // The input is the talk table; everything else is the sample data.
    Data::Testing::DataFiles files = stage.files;
    files[Data::NPCTalk_Row::kLayout.Path()] = std::vector<std::uint8_t>(data, data + size);
    {
        Data::Testing::DataPack pack(files);
        Client::ClientWorld world;
        world.GetTileMap().Resize(8, 8);
        world.GetTileMap().BuildPathing();
        FuzzSupport::InstanceFuzzSession feed(world, "npc_talk");
        Game::GameObject* hero = world.ConstructGameObject(stage.w.env.Load(L"Metadata/LocalHero"));
        hero->GetPositioned().PlaceAtCell(0, {4, 4});
        feed.Enter(*hero);

        UI::Controls::UIRoot root;
        InGame::NpcDialogue dialogue;
        dialogue.ownedByParent = false;
        root.GetRootControl().children.Append(&dialogue);
        dialogue.SetSession(&feed.session);
        dialogue.talkCategory = [](const Data::NPCTalk_Row& row) { return static_cast<std::uint32_t>(row.Number()) % 7; };
        try
        {
            const auto table = Data::GetNPCTalkTable();
            Game::GameObject* npc = nullptr;
            for (const wchar_t* type : kNpcs)
            {
                npc = world.ConstructGameObject(stage.w.env.Load(type));
                npc->GetPositioned().PlaceAtCell(0, {5, 4});
                dialogue.SetVisible(true);
                dialogue.Show(npc, {});
                Frames(root, dialogue, stage.device, 4);
            }
            for (const Data::NPCTalk_Row& row : table->Rows())
            {
                dialogue.SetVisible(true);
                dialogue.Show(npc, Data::RowReference(table, &row));
                Frames(root, dialogue, stage.device, 6);
            }
        }
        catch (const Resource::Exception&)
        {
        }
        dialogue.SetSession(nullptr);
        root.GetRootControl().children.Remove(&dialogue);
    }
    Data::Testing::CollectUnusedTables();
    return 0;
}

#pragma once
// The actor tests' world with the client object kind installed: "Actor" sections build the
// client Actor, "otc" files get the client components.

#include <memory>
#include <string>

#include "actor_test_support.h"
#include "game/client/client_actor.h"
#include "game/client/client_object_kind.h"
#include "game/client/render.h"

namespace ClientObjectsTest
{
    // The actor tests' data with what presentation needs: after the sample areas, "3_1_town"
    // "North Harbour" (index 3, difficulty "Extreme"); MiscAnimated rows 1 to 7, row 1 the NPC
    // marker "Metadata/Effects/Marker.ao" and row 7 "Metadata/Effects/LevelUp.ao"; and short tones:
    // the two level-up sounds, "Audio/Hum1.ogg" and "Audio/Hum2.ogg" (group "Audio/Hum$(#).oggSG"),
    // and "Audio/Wood_<weapon>_1.ogg" for every weapon value (group "Audio/Wood_$(weapon)_$(#).oggSG").
    Data::Testing::DataFiles PresentationDataFiles();

    class World : public ActorTest::World
    {
    public:
        World();
        explicit World(const Data::Testing::DataFiles& files);
        ~World();

        // An object whose .ot file has the sections given and whose .otc file has the client ones.
        Game::GameObject& MakeClient(const std::wstring& path, const std::wstring& body, const std::wstring& clientBody);
        // The error of loading a type, or "<loaded>".
        std::string LoadError(const std::wstring& path);

        static Game::Components::ClientActor& ClientActorOf(Game::GameObject& object)
        {
            return *object.GetComponent<Game::Components::ClientActor>("Actor");
        }
        static Game::Components::Render& RenderOf(Game::GameObject& object) { return *object.GetComponent<Game::Components::Render>("Render"); }

        std::unique_ptr<Game::RegisterClientObjectKind> clientKind;
    };
}

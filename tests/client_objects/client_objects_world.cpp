#include "client_objects_world.h"

#include <stdexcept>

namespace ClientObjectsTest
{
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
        world.registry.DestroyAll();
        clientKind.reset();
    }

    Game::GameObject& World::MakeClient(const std::wstring& path, const std::wstring& body, const std::wstring& clientBody)
    {
        env.AddType(path, clientBody, L"nothing", L"otc");
        return Make(path, body);
    }

    std::string World::LoadError(const std::wstring& path)
    {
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

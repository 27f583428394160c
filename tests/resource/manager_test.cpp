#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utility/log.h"
#include "resource/exception.h"
#include "resource/handle.h"
#include "resource/manager.h"

namespace
{
    struct Counts
    {
        int loads = 0;
        int destroyed = 0;
    };
    Counts counts;

    class LoadFailure : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    // A resource whose "file" is its path: paths beginning with "missing/" fail to load.
    class Probe : public Resource::Resource
    {
    public:
        // Inside a resource class the name Resource is the base class, so the namespace is ::Resource.
        Probe(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner)
        {
            if (Path().starts_with(L"missing/"))
                throw LoadFailure("Error opening file: " + std::string(Path().begin(), Path().end()));
            ++counts.loads;
        }
        ~Probe() override { ++counts.destroyed; }

        // Lets a test make one resource keep another alive, as a table keeps the tables it refers to.
        ::Resource::Handle<Probe> dependency;
    };

    class Other : public Resource::Resource
    {
    public:
        using Resource::Resource;
    };

    using ProbeHandle = Resource::Handle<Probe>;

    class ResourceManagerTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            counts = {};
            Resource::SetErrorReportHook([this](const std::exception& error) { reports.push_back(error.what()); });
        }
        void TearDown() override { Resource::SetErrorReportHook({}); }

        // Moves to a fresh generation and clears every parked resource, so cases start alike.
        static void StartClean()
        {
            Resource::Manager::NextGeneration();
            Resource::Manager::CollectGarbage(0);
            Resource::Manager::NextGeneration();
        }

        std::vector<std::string> reports;
    };

    TEST_F(ResourceManagerTest, ReleasedResourceIsRevivedWithoutReloadingBeforeCollection)
    {
        StartClean();
        Resource::Manager manager;
        Probe* first = nullptr;
        {
            ProbeHandle handle = ProbeHandle::Load(L"Art/a.dds", manager);
            first = handle.Get();
            EXPECT_EQ(handle->ReferenceCount(), 1);
            ProbeHandle copy = handle;
            EXPECT_EQ(handle->ReferenceCount(), 2);
        }
        EXPECT_EQ(manager.ParkedCount(), 1u);
        EXPECT_EQ(counts.destroyed, 0);

        ProbeHandle again = ProbeHandle::Load(L"Art/a.dds", manager);
        EXPECT_EQ(again.Get(), first);
        EXPECT_EQ(counts.loads, 1);
        EXPECT_EQ(manager.ParkedCount(), 0u);
        EXPECT_EQ(again->ReferenceCount(), 1);

        // Paths are exact, case-sensitive text.
        ProbeHandle differentCase = ProbeHandle::Load(L"art/a.dds", manager);
        EXPECT_NE(differentCase.Get(), first);
        EXPECT_EQ(counts.loads, 2);
    }

    TEST_F(ResourceManagerTest, CollectionDestroysOnlyGenerationsOlderThanKept)
    {
        StartClean();
        Resource::Manager manager;
        const unsigned g = Resource::Manager::CurrentGeneration();

        ProbeHandle onlyInA = ProbeHandle::Load(L"a-only", manager);
        ProbeHandle inBoth = ProbeHandle::Load(L"both", manager);
        Probe* both = inBoth.Get();
        onlyInA.Release();
        inBoth.Release();
        EXPECT_EQ(manager.ParkedCount(), 2u);

        Resource::Manager::NextGeneration();  // details of area B arrive
        ProbeHandle revived = ProbeHandle::Load(L"both", manager);
        EXPECT_EQ(revived.Get(), both);
        EXPECT_EQ(revived->LastUseGeneration(), g + 1);
        ProbeHandle onlyInB = ProbeHandle::Load(L"b-only", manager);
        revived.Release();
        onlyInB.Release();

        Resource::Manager::CollectGarbage(1);  // area B entered
        EXPECT_EQ(Resource::Manager::LastCollectedGeneration(), g);
        EXPECT_EQ(counts.destroyed, 1);
        EXPECT_EQ(manager.Find(L"a-only"), nullptr);
        EXPECT_EQ(manager.ParkedCount(), 2u);

        // The survivors come back without a reload.
        ProbeHandle back = ProbeHandle::Load(L"both", manager);
        EXPECT_EQ(back.Get(), both);
        EXPECT_EQ(counts.loads, 3);

        // Loading the collected path again reads it anew.
        ProbeHandle reloaded = ProbeHandle::Load(L"a-only", manager);
        EXPECT_EQ(counts.loads, 4);
    }

    TEST_F(ResourceManagerTest, HandleKeptThroughCollectionOfItsGenerationDestroysAtRelease)
    {
        StartClean();
        Resource::Manager manager;
        ProbeHandle kept = ProbeHandle::Load(L"kept", manager);
        Resource::Manager::NextGeneration();
        Resource::Manager::CollectGarbage(1);
        ASSERT_GE(Resource::Manager::LastCollectedGeneration(), kept->LastUseGeneration());
        EXPECT_EQ(counts.destroyed, 0);

        kept.Release();
        EXPECT_FALSE(kept);
        EXPECT_EQ(counts.destroyed, 1);
        EXPECT_EQ(manager.ParkedCount(), 0u);
        EXPECT_EQ(manager.Find(L"kept"), nullptr);
    }

    TEST_F(ResourceManagerTest, CollectingMoreGenerationsThanExistDoesNothing)
    {
        StartClean();
        Resource::Manager manager;
        ProbeHandle::Load(L"parked", manager);
        const unsigned lastCollected = Resource::Manager::LastCollectedGeneration();

        Resource::Manager::CollectGarbage(Resource::Manager::CurrentGeneration() + 2);
        EXPECT_EQ(Resource::Manager::LastCollectedGeneration(), lastCollected);
        EXPECT_EQ(manager.ParkedCount(), 1u);
        EXPECT_EQ(counts.destroyed, 0);
    }

    TEST_F(ResourceManagerTest, CollectingZeroGenerationsEmptiesEveryManager)
    {
        StartClean();
        Resource::Manager first;
        Resource::Manager second;
        Resource::Manager third;
        ProbeHandle::Load(L"one", first);
        ProbeHandle::Load(L"two", second);
        Resource::Manager::NextGeneration();
        ProbeHandle::Load(L"three", third);
        ProbeHandle held = ProbeHandle::Load(L"held", second);

        Resource::Manager::CollectGarbage(0);
        EXPECT_EQ(counts.destroyed, 3);
        EXPECT_EQ(first.ParkedCount() + second.ParkedCount() + third.ParkedCount(), 0u);
        EXPECT_EQ(Resource::Manager::LastCollectedGeneration(), Resource::Manager::CurrentGeneration());

        // Everything stamped so far is collected, so the held resource goes at once...
        held.Release();
        EXPECT_EQ(counts.destroyed, 4);
        // ...while the next generation parks again in every manager's fresh records.
        Resource::Manager::NextGeneration();
        ProbeHandle::Load(L"one", first);
        ProbeHandle::Load(L"three", third);
        EXPECT_EQ(first.ParkedCount(), 1u);
        EXPECT_EQ(third.ParkedCount(), 1u);
    }

    TEST_F(ResourceManagerTest, LastCollectedGenerationIsNeverLowered)
    {
        StartClean();
        Resource::Manager manager;
        Resource::Manager::NextGeneration();
        ProbeHandle held = ProbeHandle::Load(L"held", manager);  // stamped g + 1
        Resource::Manager::NextGeneration();
        Resource::Manager::CollectGarbage(0);  // removes every record up to g + 2
        const unsigned collected = Resource::Manager::LastCollectedGeneration();

        // Keeping two would point back at g; the record of g + 1 no longer exists, so the held
        // resource must not be parked there when it is released.
        Resource::Manager::CollectGarbage(2);
        EXPECT_EQ(Resource::Manager::LastCollectedGeneration(), collected);
        held.Release();
        EXPECT_EQ(counts.destroyed, 1);
        EXPECT_EQ(manager.RegisteredCount(), 0u);
    }

    TEST_F(ResourceManagerTest, FailedLoadIsReportedOnceAndRethrownUnchanged)
    {
        StartClean();
        Resource::Manager manager;
        for (int attempt = 1; attempt <= 2; ++attempt)
        {
            try
            {
                ProbeHandle::Load(L"missing/Data/Stats.dat", manager);
                FAIL() << "load of a missing file succeeded";
            }
            catch (const LoadFailure& error)
            {
                EXPECT_STREQ(error.what(), "Error opening file: missing/Data/Stats.dat");
            }
            // Nothing is registered, so every attempt loads (and reports) again.
            ASSERT_EQ(reports.size(), static_cast<std::size_t>(attempt));
            EXPECT_EQ(reports.back(), "Error opening file: missing/Data/Stats.dat");
            EXPECT_EQ(manager.Find(L"missing/Data/Stats.dat"), nullptr);
        }
        EXPECT_EQ(manager.RegisteredCount(), 0u);
    }

    TEST_F(ResourceManagerTest, LoadingARegisteredPathAsAnotherTypeFailsAndKeepsTheResourceParked)
    {
        StartClean();
        Resource::Manager manager;
        ProbeHandle::Load(L"shared", manager);
        EXPECT_THROW(Resource::Handle<Other>::Load(L"shared", manager), Resource::Exception);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(manager.ParkedCount(), 1u);
        EXPECT_EQ(ProbeHandle::Load(L"shared", manager)->ReferenceCount(), 1);
        EXPECT_EQ(counts.loads, 1);
    }

    TEST_F(ResourceManagerTest, RegisteringAPathTwiceIsRefused)
    {
        Resource::Manager manager;
        auto first = std::make_unique<Probe>(L"twice", manager);
        auto second = std::make_unique<Probe>(L"twice", manager);
        manager.Register(*first);
        EXPECT_THROW(manager.Register(*second), Resource::Exception);
        EXPECT_EQ(manager.Find(L"twice"), first.get());
        ProbeHandle owner(first.release());  // hand it to the cache for clean-up
    }

    TEST_F(ResourceManagerTest, DestroyingAResourceReleasesWhatItHolds)
    {
        StartClean();
        Resource::Manager manager;
        {
            ProbeHandle table = ProbeHandle::Load(L"Data/MonsterVarieties.dat", manager);
            table->dependency = ProbeHandle::Load(L"Data/Mods.dat", manager);
            table->dependency->dependency = ProbeHandle::Load(L"Data/Tags.dat", manager);
        }
        EXPECT_EQ(manager.ParkedCount(), 1u);  // the others are still held by the first

        Resource::Manager::NextGeneration();
        Resource::Manager::CollectGarbage(1);
        // The chain goes in one collection: each destructor releases a resource of a collected
        // generation, which is then destroyed at once.
        EXPECT_EQ(counts.destroyed, 3);
        EXPECT_EQ(manager.RegisteredCount(), 0u);
        EXPECT_EQ(manager.ParkedCount(), 0u);
    }

    TEST_F(ResourceManagerTest, HandlesOutlivingTheirManagerAreReportedAndFreeTheResourceLater)
    {
        StartClean();
        auto manager = std::make_unique<Resource::Manager>();
        ProbeHandle first = ProbeHandle::Load(L"Art/Textures/leftover.dds", *manager);
        ProbeHandle second = first;
        ProbeHandle::Load(L"parked", *manager);
        Resource::Manager::NextGeneration();  // later managers keep working after this one goes

        manager.reset();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0],
                  "\"Art/Textures/leftover.dds\": Reference count for loaded resource Art/Textures/leftover.dds is 2.");
        EXPECT_EQ(counts.destroyed, 1);  // only the parked one
        EXPECT_EQ(first->Owner(), nullptr);
        EXPECT_EQ(first->Path(), L"Art/Textures/leftover.dds");

        Resource::Manager::NextGeneration();
        Resource::Manager::CollectGarbage(0);
        first.Release();
        EXPECT_EQ(counts.destroyed, 1);
        second.Release();
        EXPECT_EQ(counts.destroyed, 2);
    }

    TEST_F(ResourceManagerTest, ManagersComeAndGoInAnyOrder)
    {
        StartClean();
        std::vector<std::unique_ptr<Resource::Manager>> managers;
        for (int i = 0; i < 5; ++i)
            managers.push_back(std::make_unique<Resource::Manager>());
        for (std::size_t i = 0; i < managers.size(); ++i)
            ProbeHandle::Load(L"r", *managers[i]);
        managers.erase(managers.begin() + 2);  // from the middle
        managers.erase(managers.begin());      // the first
        managers.pop_back();                   // the last
        Resource::Manager::NextGeneration();
        ProbeHandle::Load(L"r", *managers[0]);
        EXPECT_EQ(managers[0]->ParkedCount(), 1u);  // still parked: destroying the others collected it,
        EXPECT_EQ(counts.destroyed, 5);             // then it was loaded anew in this generation
        Resource::Manager::CollectGarbage(1);
        EXPECT_EQ(managers[0]->ParkedCount(), 1u);
        EXPECT_EQ(managers[1]->ParkedCount(), 0u);
    }

    TEST_F(ResourceManagerTest, GlobalManagerIsOneInstance)
    {
        EXPECT_EQ(&Resource::Manager::GetGlobal(), &Resource::Manager::GetGlobal());
        ProbeHandle handle = ProbeHandle::Load(L"global/probe");
        EXPECT_EQ(handle->Owner(), &Resource::Manager::GetGlobal());
    }
}

namespace
{
    class CapturingLog : public Utility::Log
    {
    public:
        void Write(std::uint32_t callSite, std::int64_t, std::uint32_t, Utility::LogLevel level, const std::string&,
                   std::uint32_t, const std::wstring& message) override
        {
            lines.push_back({callSite, level, message});
        }
        struct Line
        {
            std::uint32_t callSite;
            Utility::LogLevel level;
            std::wstring message;
        };
        std::vector<Line> lines;
    };

    TEST(ResourceErrorReportHook, InitialHookLogsTheFailureAsCritical)
    {
        Resource::SetErrorReportHook({});
        CapturingLog log;
        Utility::Log* const previous = Utility::CurrentLog;
        Utility::CurrentLog = &log;
        Resource::Manager manager;
        EXPECT_THROW(ProbeHandle::Load(L"missing/Art/x.dds", manager), LoadFailure);
        Utility::CurrentLog = previous;

        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].callSite, 14u);
        EXPECT_EQ(log.lines[0].level, Utility::LogLevel::Crit);
        EXPECT_EQ(log.lines[0].message, L"Error opening file: missing/Art/x.dds");
    }
}

// A handle in a static object destroyed after the global cache at exit: the cache reports the
// resource and detaches it, and the handle's release must not reach the destroyed cache (the
// sanitizer build would catch that).
namespace
{
    struct HeldUntilExit
    {
        ProbeHandle handle;
    };
    HeldUntilExit heldUntilExit;

    TEST(ResourceHandleAtExit, StaticHandleOutlivesTheGlobalCache)
    {
        heldUntilExit.handle = ProbeHandle::Load(L"held/until/exit");
        EXPECT_EQ(heldUntilExit.handle->ReferenceCount(), 1);
    }
}

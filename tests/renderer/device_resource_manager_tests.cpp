/*
 * Follows resources through the life of a graphics device and checks which events the manager
 * sends them and in what order. Handler writes each event to a journal shared through a global
 * pointer, and Take empties that journal, so an expectation sees only what happened since the
 * previous Take. The group numbers match the device states: 0 without a device, 1 with a device
 * that is created or lost, and 2 once it is reset. A resource the manager does not hold has group
 * -1.
 */
#include "platform/device/null_device.h"
#include "renderer/device_resource_manager.h"
#include "resource/handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Resource;

namespace
{
    // Handler is a free function and cannot reach the fixture, so the fixture publishes its event
    // list here for the length of a test.
    std::vector<std::string>* journal = nullptr;
    bool throwOnCreate = false;

    class TestResource : public Resource::Resource
    {
    public:
        TestResource(DeviceResourceManager& manager, std::wstring name, bool quality = true)
            : Resource::Resource(std::move(name), manager), dependsOnQuality(quality)
        {
        }
        // Records the end of the C++ object separately from the destroy event, which ends only its
        // device side. The check lets a resource be deleted when no test is listening.
        ~TestResource() override
        {
            if (journal)
                journal->push_back(Name() + " deleted");
        }
        // Narrows the path one character at a time, which is only right for plain ASCII names.
        std::string Name() const { return std::string(Path().begin(), Path().end()); }
        bool dependsOnQuality;
    };

    bool Handler(DeviceEvent event, Resource::Resource& resource, Platform::GraphicsDevice* device)
    {
        auto& r = static_cast<TestResource&>(resource);
        // Indexed by the event's number, so the order has to match the DeviceEvent enumeration.
        static const char* const names[] = {"create", "reset", "lost", "destroy", "quality"};
        // This is a question rather than a change of state, so it is answered before anything is
        // journalled and does not disturb the expected lists.
        if (event == DeviceEvent::DependsOnTextureQuality)
            return r.dependsOnQuality;
        // Throws before the journal entry is made, so a failed creation leaves no create event
        // behind.
        if (event == DeviceEvent::Create && throwOnCreate)
            throw std::runtime_error("cannot create " + r.Name());
        // A lost event must come without a device and the others with one. A create event with a
        // null device compares false with true and gets the suffix, so plain text comparisons
        // check the device argument as well.
        journal->push_back(r.Name() + " " + names[int(event)] + ((event == DeviceEvent::Lost) == (device == nullptr) ? "" : " (wrong device)"));
        return true;
    }

    class DeviceResourceManagerTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            journal = &events;
            throwOnCreate = false;
        }
        void TearDown() override
        {
            // The manager goes first, while the journal still points at a live list, because
            // Handler writes through that pointer without checking it.
            manager.reset();
            journal = nullptr;
            SetErrorReportHook({});
        }
        std::vector<std::string> Take()
        {
            std::vector<std::string> taken;
            // Swapping with an empty list returns the events and clears the journal in one step.
            taken.swap(events);
            return taken;
        }

        std::vector<std::string> events;
        Platform::NullDevice device{{16, 16, Platform::PixelFormat::X8R8G8B8, true}};
        std::unique_ptr<DeviceResourceManager> manager = std::make_unique<DeviceResourceManager>();
    };

    using Events = std::vector<std::string>;
}

TEST_F(DeviceResourceManagerTest, EachResourceSeesEachEventOnceInItsGroup)
{
    auto* early = new TestResource(*manager, L"early");
    manager->Add(*early, Handler);
    EXPECT_EQ(Take(), Events{}) << "no device yet";
    EXPECT_EQ(manager->GroupOf(*early), 0);

    manager->OnDeviceCreated(device);
    EXPECT_EQ(Take(), Events{"early create"});
    manager->OnDeviceReset(device);
    EXPECT_EQ(Take(), Events{"early reset"});
    // Added to a reset device: created, then reset, and filed as reset.
    auto* late = new TestResource(*manager, L"late");
    manager->Add(*late, Handler);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(Take(), (Events{"late create", "late reset"}));
    EXPECT_EQ(manager->GroupOf(*late), 2);

    manager->OnDeviceLost();
    Events lost = Take();
    // The order among resources is not part of the contract tested here, so the list is sorted
    // before it is compared.
    std::sort(lost.begin(), lost.end());
    EXPECT_EQ(lost, (Events{"early lost", "late lost"}));
    EXPECT_EQ(manager->GetDeviceState(), 1);
    manager->OnDeviceReset(device);
    EXPECT_EQ(Take().size(), 2u);
    manager->OnDeviceLost();
    EXPECT_EQ(Take().size(), 2u);
    // A lost device then destroyed destroys every resource exactly once.
    manager->OnDeviceDestroyed();
    Events destroyed = Take();
    std::sort(destroyed.begin(), destroyed.end());
    EXPECT_EQ(destroyed, (Events{"early destroy", "late destroy"}));
    EXPECT_EQ(manager->GetDeviceState(), 0);
    EXPECT_EQ(manager->GetDevice(), nullptr);
    // Both resources stay registered after the device is gone, ready to be created again with the
    // next one.
    EXPECT_EQ(manager->GroupSize(0), 2u);
    manager->OnDeviceDestroyed();
    EXPECT_EQ(Take(), Events{}) << "nothing is destroyed twice";

    // Added while lost (created, not reset): reset only with the next reset.
    manager->OnDeviceCreated(device);
    Take();
    manager->OnDeviceReset(device);
    manager->OnDeviceLost();
    Take();
    auto* whileLost = new TestResource(*manager, L"whileLost");
    manager->Add(*whileLost, Handler);
    EXPECT_EQ(Take(), Events{"whileLost create"});
    EXPECT_EQ(manager->GroupOf(*whileLost), 1);
}

TEST_F(DeviceResourceManagerTest, AThrowingHandlerIsReportedRethrownAndItsResourceLeftOut)
{
    std::vector<std::string> reported;
    SetErrorReportHook([&](const std::exception& e) { reported.push_back(e.what()); });
    manager->OnDeviceCreated(device);
    throwOnCreate = true;
    // The test owns this resource itself, since a failed Add leaves it out of the manager.
    auto resource = std::make_unique<TestResource>(*manager, L"broken");
    EXPECT_THROW(manager->Add(*resource, Handler), std::runtime_error);
    EXPECT_EQ(reported, std::vector<std::string>{"cannot create broken"});
    EXPECT_EQ(manager->GroupOf(*resource), -1);
    EXPECT_EQ(manager->Find(L"broken"), nullptr) << "not registered";
}

TEST_F(DeviceResourceManagerTest, RemoveCallsWhatTheGroupNeeds)
{
    auto* unborn = new TestResource(*manager, L"unborn");
    manager->Add(*unborn, Handler);
    // With no device the resource has nothing to undo, so removal sends no event. Below, a
    // resource in the reset group gets lost and then destroy.
    manager->Remove(*unborn);
    EXPECT_EQ(Take(), Events{});
    EXPECT_EQ(manager->Find(L"unborn"), nullptr);
    delete unborn;
    // Drops the deletion entry so that it does not show up in the next comparison.
    Take();

    manager->OnDeviceCreated(device);
    manager->OnDeviceReset(device);
    auto* live = new TestResource(*manager, L"live");
    manager->Add(*live, Handler);
    Take();
    manager->Remove(*live);
    EXPECT_EQ(Take(), (Events{"live lost", "live destroy"}));
    EXPECT_EQ(manager->GroupOf(*live), -1);
    delete live;
}

TEST_F(DeviceResourceManagerTest, ReloadAllTouchesOnlyQualityDependentCreatedResources)
{
    // Answers no to the quality question, so both reloads have to pass it by.
    auto* plain = new TestResource(*manager, L"plain", false);
    manager->Add(*plain, Handler);
    auto* unborn = new TestResource(*manager, L"unbornTexture");
    manager->Add(*unborn, Handler);
    manager->OnDeviceCreated(device);
    manager->Remove(*unborn);
    delete unborn;
    auto* created = new TestResource(*manager, L"created");
    manager->Add(*created, Handler);
    manager->OnDeviceReset(device);
    // After this reset and loss, plain and created are back in the created group. Then texture
    // joins while the device is lost, and goes through a reset and a loss of its own.
    manager->OnDeviceLost();
    auto* texture = new TestResource(*manager, L"texture");
    manager->Add(*texture, Handler);
    manager->OnDeviceReset(device);
    manager->OnDeviceLost();
    Take();
    manager->ReloadAll();
    Events reload = Take();
    // All three are created, not reset: the quality-dependent ones are destroyed then created; plain is left alone.
    EXPECT_EQ(std::count(reload.begin(), reload.end(), "plain destroy"), 0);
    // Two resources with a destroy and a create each make 4 events.
    EXPECT_EQ(reload.size(), 4u);
    for (const char* name : {"created", "texture"})
    {
        const auto destroy = std::find(reload.begin(), reload.end(), std::string(name) + " destroy");
        const auto create = std::find(reload.begin(), reload.end(), std::string(name) + " create");
        ASSERT_NE(destroy, reload.end());
        // The create has to come directly after its own destroy: each resource is reloaded
        // completely before the next one starts.
        EXPECT_EQ(create, destroy + 1);
    }
    manager->OnDeviceReset(device);
    Take();
    manager->ReloadAll();
    reload = Take();
    // On a reset device each of the two goes through lost, destroy, create and reset, which makes
    // 8 events.
    ASSERT_EQ(reload.size(), 8u);
    // Cuts off the resource name, since either resource may come first. This works because the
    // names contain no spaces.
    EXPECT_EQ(reload[0].substr(reload[0].find(' ')), " lost");
    EXPECT_EQ(reload[1].substr(reload[1].find(' ')), " destroy");
    EXPECT_EQ(reload[2].substr(reload[2].find(' ')), " create");
    EXPECT_EQ(reload[3].substr(reload[3].find(' ')), " reset");
}

TEST_F(DeviceResourceManagerTest, ReleasingTheLastHandleOfACollectedGenerationDestroysOnce)
{
    manager->OnDeviceCreated(device);
    manager->OnDeviceReset(device);
    // Starts a fresh generation, so that the resource made next belongs to it.
    Manager::NextGeneration();
    auto* resource = new TestResource(*manager, L"handled");
    manager->Add(*resource, Handler);
    Take();
    {
        Handle<TestResource> handle(resource);
    }
    // Parked in its generation until collected.
    EXPECT_EQ(Take(), Events{});
    Manager::NextGeneration();
    Manager::CollectGarbage(0);
    // The deletion comes last: the handler still uses the resource while it deals with lost and
    // destroy.
    EXPECT_EQ(Take(), (Events{"handled lost", "handled destroy", "handled deleted"}));
}

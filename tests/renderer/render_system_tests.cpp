#include "platform/device/null_device.h"
#include "renderer/device_callbacks.h"
#include "renderer/render_system.h"
#include "renderer/texture_resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Renderer;
using Platform::HResult;
using Platform::kOk;

namespace
{
    using Journal = std::vector<std::string>;

    // Records every step of the later Parts in the order the render system calls them.
    class RecordingParts : public RenderParts
    {
    public:
        // Keeps a reference to the journal, so the journal has to outlive this object.
        explicit RecordingParts(Journal& journal) : m_journal(journal) {}
        // Result handed back by the step whose name equals failAt; the other steps return kOk.
        HResult fail = kOk;
        std::string failAt;
        bool camera = false;

        // Records the step before deciding its result, so a failing step is still in the journal:
        // with failAt set to "tile mapping" the list ends with that name. The comparison is
        // between std::string and a C string, so it compares text and not pointers.
        HResult Note(const char* step)
        {
            m_journal.push_back(step);
            return failAt == step ? fail : kOk;
        }
        HResult CreateDrawContext(Platform::GraphicsDevice&) override { return Note("draw context"); }
        HResult BuildShaderPrograms(Platform::GraphicsDevice&) override { return Note("build programs"); }
        HResult CreateTileMappingTexture(Platform::GraphicsDevice&) override { return Note("tile mapping"); }
        HResult SetUpShadowMaps(Platform::GraphicsDevice&, const DisplaySettings&) override { return Note("shadow maps"); }
        HResult LoadPostProcessing(Platform::GraphicsDevice&, const DisplaySettings&) override { return Note("post-processing"); }
        HResult ResetScene(Platform::GraphicsDevice&, bool) override { return Note("scene reset"); }
        HResult ResetShadowMaps(Platform::GraphicsDevice&) override { return Note("shadow maps reset"); }
        HResult ResetPostProcessing(Platform::GraphicsDevice&, const Platform::SurfaceDescription&) override { return Note("post-processing reset"); }
        // The steps that return void drop the result of Note, so failAt has no effect on them.
        void PostProcessingLost() override { Note("post-processing lost"); }
        void ShadowMapsLost() override { Note("shadow maps lost"); }
        void SceneLost() override { Note("scene lost"); }
        void DrawContextLost() override { Note("draw context lost"); }
        void CancelPendingCompiles() override { Note("cancel compiles"); }
        void ReleaseEffects() override { Note("release effects"); }
        void ReleaseTileMappingDevice() override { Note("release tile mapping"); }
        void ReleaseShaderPrograms() override { Note("release programs"); }
        void DeleteDrawContext() override { Note("delete draw context"); }
        void FitShadowProjection() override { Note("fit shadow projection"); }
        void AdvanceFade(float) override { Note("fade"); }
        void DeliverFinishedShaders() override { Note("deliver shaders"); }
        bool HasCamera() const override { return camera; }
        void DrawCameraFrame(Platform::GraphicsDevice& device, const DisplaySettings&) override
        {
            Note("camera frame");
            // Samples the device's state at the moment of the main pass; a test can then tell
            // whether sRGB writes were on here, whatever happens later in the frame.
            srgbAtCameraFrame = device.State().renderStates[Platform::kRsSrgbWriteEnable];
        }
        // Shadow maps turn sRGB writes off, as their targets are not colour.
        void DrawShadowMaps(Platform::GraphicsDevice& device, const DisplaySettings&) override
        {
            Note("shadow maps drawn");
            // Counts the commands logged so far, which shows whether a clear came first. Without a
            // command log the count is 0, so a test that relies on it must set commandLog before
            // the frame.
            clearsBeforeShadowMaps = commandLog ? commandLog->size() : 0;
            device.SetRenderState(Platform::kRsSrgbWriteEnable, 0);
        }
        void BeginSceneCapture(Platform::GraphicsDevice&) override { Note("begin scene capture"); }
        // With post-processing present at all times, the postProcessing setting decides whether a
        // frame is captured or drawn straight to the back buffer.
        bool HasPostProcessing() const override { return true; }
        // Not owned. It has to be the same vector the device logs into, or the count taken in
        // DrawShadowMaps says nothing about the device.
        std::vector<Platform::CommandRecord>* commandLog = nullptr;
        std::size_t clearsBeforeShadowMaps = 0;
        std::uint32_t srgbAtCameraFrame = 0;
        void ApplyShadowSettings(int) override { Note("shadow settings"); }
        void RebuildShaderPrograms() override { Note("rebuild programs"); }
        void ApplyInstancingSetting(int) override { Note("instancing"); }
        void ApplyPostProcessingSetting(int) override { Note("post-processing setting"); }

    private:
        Journal& m_journal;
    };

    // One render system with recording parts and a null device. The parts refer to the journal and
    // the reload callback captures this, so a fixture must stay at the address where it was built.
    struct Fixture
    {
        // Declared before system, so it is destroyed after the system and the parts that hold a
        // reference to it.
        Journal journal;
        // Not owned: system owns the parts, and this pointer is good for as long as system lives.
        RecordingParts* parts = nullptr;
        std::unique_ptr<RenderSystem> system;
        Platform::NullDevice device{{800, 600, Platform::PixelFormat::A8R8G8B8, true}};
        Fixture()
        {
            auto owned = std::make_unique<RecordingParts>(journal);
            // The raw pointer is taken before the move, because owned is null afterwards.
            parts = owned.get();
            system = std::make_unique<RenderSystem>(std::move(owned));
            system->reloadQualityDependentResources = [this] { journal.push_back("reload textures"); };
        }
        // Hands over the steps since the last call and leaves the journal empty, so each check
        // sees new steps alone. Swapping the contents keeps the journal object itself in place,
        // and the reference in the parts stays valid.
        Journal Take()
        {
            Journal taken;
            taken.swap(journal);
            return taken;
        }
    };
}

TEST(RenderSystem, ChangeFlagsOfEachField)
{
    struct Case
    {
        const char* name;
        void (*change)(DisplaySettings&);
        std::uint32_t flags;
    };
    // Each row changes one field, and the masks add up: shadow type gives 0x22, the 0x20 that blur
    // gives plus the 0x02 that reflections give. A mask of 0 means that changing the field selects
    // no handler. A new row must pick a value other than the field's default, or there is no
    // change to detect.
    const Case cases[] = {
        {"width", [](DisplaySettings& s) { s.width = 1024; }, 0x80},
        {"vsync", [](DisplaySettings& s) { s.vsync = false; }, 0x80},
        {"multisample", [](DisplaySettings& s) { s.multisampleQuality = 1; }, 0x80},
        {"borderless", [](DisplaySettings& s) { s.borderless = 1; }, 0x80},
        {"shader model", [](DisplaySettings& s) { s.shaderModel3 = false; }, 0x02},
        {"reflections", [](DisplaySettings& s) { s.reflections = 0; }, 0x02},
        {"instancing", [](DisplaySettings& s) { s.instancing = true; }, 0x12},
        {"shadow type", [](DisplaySettings& s) { s.shadowType = 1; }, 0x22},
        {"blur", [](DisplaySettings& s) { s.blurShadows = false; }, 0x20},
        {"post-processing", [](DisplaySettings& s) { s.postProcessing = false; }, 0x40},
        {"texture quality", [](DisplaySettings& s) { s.textureQuality = 2; }, 0x04},
        {"adapter", [](DisplaySettings& s) { s.adapter = 1; }, 0},
        {"anisotropy", [](DisplaySettings& s) { s.maxAnisotropy = 16; }, 0},
    };
    for (const Case& c : cases)
    {
        // Fresh defaults for every row, so changes do not pile up from one row to the next.
        DisplaySettings changed;
        c.change(changed);
        EXPECT_EQ(ChangeFlags(DisplaySettings{}, changed), c.flags) << c.name;
    }
}

TEST(RenderSystem, AppliedSettingsRunOnlyTheHandlersTheirFlagsSelectInOrder)
{
    Fixture f;
    std::vector<std::wstring> status;
    f.system->sendStatus = [&](const std::wstring& name, const std::wstring& text) { status.push_back(name + L":" + text); };
    // Without a device the settings are only installed.
    DisplaySettings settings;
    settings.textureQuality = 3;
    f.system->ApplyDisplaySettings(settings);
    // The journal stays empty without a device: even the changed texture quality does not call the
    // reload callback. The quality value and the status message below still go out.
    EXPECT_EQ(f.Take(), Journal{});
    EXPECT_EQ(Resource::GetTextureQuality(), 3);
    EXPECT_EQ(status, std::vector<std::wstring>{L"ClientResolution:800 600"});

    ASSERT_EQ(f.system->OnDeviceCreated(f.device), kOk);
    ASSERT_EQ(f.system->OnDeviceReset(f.device), kOk);
    f.Take();
    struct Case
    {
        const char* name;
        void (*change)(DisplaySettings&);
        Journal expected;
    };
    // Rows build on each other, because each starts from the settings the previous row left
    // behind. Quality goes from 3 to 0 in the first row and to 1 in the last, so both count as
    // changes. The last row sets its fields in another order than the handlers run; its flags are
    // 0x20, 0x02, 0x04 and 0x40, and the order comes from the render system.
    const Case cases[] = {
        {"quality only reloads textures", [](DisplaySettings& s) { s.textureQuality = 0; }, {"reload textures"}},
        {"adapter only does nothing", [](DisplaySettings& s) { s.adapter = 2; }, {}},
        {"anisotropy only does nothing", [](DisplaySettings& s) { s.maxAnisotropy = 8; }, {}},
        {"shadow type: shadows, then programs", [](DisplaySettings& s) { s.shadowType = 0; }, {"shadow settings", "rebuild programs"}},
        {"everything but the device, in order",
         [](DisplaySettings& s) {
             s.blurShadows = false;
             s.reflections = 0;
             s.textureQuality = 1;
             s.postProcessing = false;
         },
         {"shadow settings", "rebuild programs", "reload textures", "post-processing setting"}},
    };
    for (const Case& c : cases)
    {
        DisplaySettings next = f.system->GetSettings();
        c.change(next);
        f.system->ApplyDisplaySettings(next);
        EXPECT_EQ(f.Take(), c.expected) << c.name;
    }
    // Texture quality is static state of Resource, not of the fixture, so it is put back to 0 for
    // the tests that follow.
    Resource::SetTextureQuality(0);
}

TEST(RenderSystem, ADeviceRebuildStopsFurtherWork)
{
    Fixture f;
    ASSERT_EQ(f.system->OnDeviceCreated(f.device), kOk);
    ASSERT_EQ(f.system->OnDeviceReset(f.device), kOk);
    f.Take();
    // Captured by reference below, so flipping it later switches the same callback from a full
    // rebuild to a change in place.
    bool rebuild = true;
    // Plays the part of the device change. In a rebuild it calls back into the render system while
    // ApplyDisplaySettings is still running, in the order lost, destroyed, created, reset.
    f.system->changeDevice = [&](const DisplaySettings&) {
        f.journal.push_back("change device");
        if (rebuild)
        {
            f.system->OnDeviceLost();
            f.system->OnDeviceDestroyed();
            f.system->OnDeviceCreated(f.device);
            f.system->OnDeviceReset(f.device);
        }
    };
    DisplaySettings next = f.system->GetSettings();
    next.width = 1024;
    // Selects the program rebuild as well as the device change from the width, so there is a
    // remaining handler that the rebuild has to stop.
    next.reflections = 0;
    f.system->ApplyDisplaySettings(next);
    Journal journal = f.Take();
    // front() on an empty vector is undefined, so the test stops here if nothing was recorded.
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.front(), "change device");
    // Creation records "build programs", a different string, so it does not add to this count.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "rebuild programs"), 0) << "the rebuilt device built them";
    // A reset in place (no rebuild) goes on with the remaining handlers.
    rebuild = false;
    // Both fields must differ from what was just applied: width goes from 1024 to 640 and
    // reflections from 0 to 1.
    next.width = 640;
    next.reflections = 1;
    f.system->ApplyDisplaySettings(next);
    EXPECT_EQ(f.Take(), (Journal{"change device", "rebuild programs"}));
}

TEST(RenderSystem, CapabilitiesLimitTheSettings)
{
    Fixture f;
    Platform::DeviceCaps caps;
    caps.pixelShaderMajor = 2;
    caps.maxAnisotropy = 2;
    caps.maxMultisampleQuality = 3;
    Platform::NullDevice device({800, 600, Platform::PixelFormat::X8R8G8B8, true}, caps);
    DisplaySettings settings;
    settings.multisampleType = kMultisampleNonMaskable;
    settings.multisampleQuality = 2;
    settings.maxAnisotropy = 16;
    // The settings go in before any device exists, so they are limited later, when OnDeviceCreated
    // sees the capabilities: anisotropy 16 comes out as 2.
    f.system->ApplyDisplaySettings(settings);
    ASSERT_EQ(f.system->OnDeviceCreated(device), kOk);
    const DisplaySettings& s = f.system->GetSettings();
    EXPECT_FALSE(s.shaderModel3) << "pixel shaders below 3";
    EXPECT_EQ(s.maxAnisotropy, 2);
    EXPECT_EQ(s.multisampleType, 0) << "post-processing on a back buffer without alpha";
    ASSERT_NE(f.system->GetCapabilities(), nullptr);
    EXPECT_EQ(f.system->GetCapabilities()->multisamples.size(), 4u);
    // A maximum quality of 3 gives four entries, and the last holds quality 2, so quality levels
    // count from 0 and the highest one is the maximum minus one.
    EXPECT_EQ(f.system->GetCapabilities()->multisamples[3], std::make_pair(kMultisampleNonMaskable, 2));

    // The two calls differ in the second capability value alone: 1 is refused and 2 is accepted.
    EXPECT_FALSE(f.system->IsDeviceAcceptable(Platform::DeviceCaps{16, 1}, Platform::PixelFormat::X8R8G8B8));
    EXPECT_TRUE(f.system->IsDeviceAcceptable(Platform::DeviceCaps{16, 2}, Platform::PixelFormat::X8R8G8B8));
    DeviceSettings chosen;
    // Fills chosen in place. The second name in the list is the one picked, so the adapter index
    // becomes 1 and a reference device is asked for.
    ASSERT_TRUE(f.system->ModifyDeviceSettings(chosen, caps, true, {L"First adapter", L"NVIDIA PerfHUD", L"Third"}));
    EXPECT_EQ(chosen.present.format, Platform::PixelFormat::A8R8G8B8);
    EXPECT_EQ(chosen.adapter, 1);
    EXPECT_TRUE(chosen.referenceDevice);
    EXPECT_EQ(chosen.depthStencilFormat, Platform::PixelFormat::D24S8);
}

// Ocean water moves its vertices by a texture read in the vertex shader: an adapter without that
// (a device that reports no vertex texture units, the null device by default) cannot draw it.
TEST(RenderSystem, OceanWaterNeedsVertexShader3AndVertexTextures)
{
    struct Case
    {
        std::uint32_t vertexShaderMajor, vertexTextureUnits;
        bool oceanWater;
    };
    // Both conditions have to hold: a single vertex texture unit is enough with version 3, none is
    // not, and 16 units do not make up for version 2.
    for (const Case c : {Case{3, 16, true}, Case{3, 1, true}, Case{3, 0, false}, Case{2, 16, false}})
    {
        Platform::DeviceCaps caps;
        caps.vertexShaderMajor = c.vertexShaderMajor;
        caps.vertexTextureUnits = c.vertexTextureUnits;
        EXPECT_EQ(BuildCapabilities(caps, Platform::PixelFormat::A8R8G8B8).oceanWater, c.oceanWater)
            << "vertex shaders " << c.vertexShaderMajor << ", vertex texture units " << c.vertexTextureUnits;
    }
    Fixture f;
    Platform::NullDevice device({800, 600, Platform::PixelFormat::X8R8G8B8, true});
    ASSERT_EQ(f.system->OnDeviceCreated(device), kOk);
    ASSERT_NE(f.system->GetCapabilities(), nullptr);
    EXPECT_FALSE(f.system->GetCapabilities()->oceanWater) << "the null device draws nothing, ocean water included";
}

TEST(RenderSystem, AFrameWithoutACameraStillDeliversShadersAndFades)
{
    Fixture f;
    ASSERT_EQ(f.system->OnDeviceCreated(f.device), kOk);
    ASSERT_EQ(f.system->OnDeviceReset(f.device), kOk);
    f.Take();
    f.system->RenderFrame(0.1f);
    EXPECT_EQ(f.Take(), (Journal{"fit shadow projection", "fade", "deliver shaders"}));
    f.parts->camera = true;
    DisplaySettings settings = f.system->GetSettings();
    // With post-processing off, the frame goes to the back buffer and its clear reaches the
    // command log.
    settings.postProcessing = false;
    f.system->ApplyDisplaySettings(settings);
    f.Take();
    std::vector<Platform::CommandRecord> log;
    f.device.SetCommandLog(&log);
    f.system->RenderFrame(0.1f);
    // The log is a local vector, so the device must let go of it before it goes out of scope.
    f.device.SetCommandLog(nullptr);
    EXPECT_EQ(f.Take(), (Journal{"fit shadow projection", "fade", "deliver shaders", "shadow maps drawn", "camera frame"}));
    // Stops the test if the count is wrong, since log[0] below needs an entry.
    ASSERT_EQ(log.size(), 1u);
    // rfind with position 0 can match at the start alone, so this is a prefix test; the rest of
    // the command text is left open.
    EXPECT_EQ(log[0].text.rfind("clear 7 00000000 1 0", 0), 0u) << "without post-processing the frame clears the back buffer";
}

// Shadow maps are drawn before the frame's target is cleared or captured and before sRGB writes go
// on for the main passes; without a shadow type they are skipped.
TEST(RenderSystem, ShadowMapsComeBeforeTheClearAndTheSrgbWrites)
{
    struct Case
    {
        int shadowType;
        bool postProcessing;
        Journal steps;
    } cases[] = {
        {2, false, {"shadow maps drawn", "camera frame"}},
        {1, true, {"shadow maps drawn", "begin scene capture", "camera frame"}},
        {0, true, {"begin scene capture", "camera frame"}},
        {0, false, {"camera frame"}},
    };
    for (const Case& c : cases)
    {
        // A new fixture per row keeps render states and counts of one row out of the next.
        Fixture f;
        ASSERT_EQ(f.system->OnDeviceCreated(f.device), kOk);
        ASSERT_EQ(f.system->OnDeviceReset(f.device), kOk);
        // Without a camera the frame stops after the shader delivery, and there would be no passes
        // to compare.
        f.parts->camera = true;
        DisplaySettings settings = f.system->GetSettings();
        settings.shadowType = c.shadowType;
        settings.postProcessing = c.postProcessing;
        f.system->ApplyDisplaySettings(settings);
        std::vector<Platform::CommandRecord> log;
        // The parts and the device share one vector, which lets DrawShadowMaps see what the device
        // has logged before it.
        f.parts->commandLog = &log;
        f.device.SetCommandLog(&log);
        // Drops the steps of creation, reset and the changed settings, so the frame's own steps
        // start at index 0. The erase of the first three below depends on this.
        f.Take();
        f.system->RenderFrame(0.1f);
        f.device.SetCommandLog(nullptr);
        Journal steps = f.Take();
        steps.erase(steps.begin(), steps.begin() + 3);  // fit, fade, deliver
        EXPECT_EQ(steps, c.steps) << "shadow type " << c.shadowType << ", post-processing " << c.postProcessing;
        EXPECT_EQ(f.parts->clearsBeforeShadowMaps, 0u) << "nothing cleared before the shadow maps";
        // With post-processing the capture step stands in for the clear, and the recording part
        // issues no device command, so the log stays empty. Without it there is exactly one entry.
        EXPECT_EQ(log.size(), c.postProcessing ? 0u : 1u);
        // In the rows with shadows, DrawShadowMaps has just set this state to 0, so a 1 here means
        // the render system turned it on again between the two steps.
        EXPECT_EQ(f.parts->srgbAtCameraFrame, 1u) << "sRGB writes on again for the main passes";
    }
}

TEST(DeviceCallbacks, TheOrderAcrossResourcesInterfaceRenderSystemAndListeners)
{
    Fixture f;
    Resource::DeviceResourceManager resources;
    DeviceCallbacks callbacks(resources, *f.system);
    callbacks.uiCreated = [&](Platform::GraphicsDevice&) { f.journal.push_back("ui created"); return kOk; };
    callbacks.uiReset = [&](Platform::GraphicsDevice&) { f.journal.push_back("ui reset"); return kOk; };
    callbacks.uiLost = [&] { f.journal.push_back("ui lost"); };
    callbacks.uiDestroyed = [&] { f.journal.push_back("ui destroyed"); };
    callbacks.listenersCreated = [&](Platform::GraphicsDevice&) { f.journal.push_back("listeners created"); return kOk; };
    callbacks.listenersReset = [&](Platform::GraphicsDevice&) { f.journal.push_back("listeners reset"); return kOk; };
    callbacks.listenersLost = [&] { f.journal.push_back("listeners lost"); };
    callbacks.listenersDestroyed = [&] { f.journal.push_back("listeners destroyed"); };
    // Reports a difference, so that the reset has settings to write back and the step shows up in
    // the journal.
    callbacks.settingsDiffer = [](const DisplaySettings&) { return true; };
    callbacks.writeBackSettings = [&](const DisplaySettings&) { f.journal.push_back("write back settings"); };

    ASSERT_EQ(callbacks.OnDeviceCreated(f.device), kOk);
    EXPECT_EQ(resources.GetDeviceState(), 1);
    // Setup runs from the interface through the render system to the listeners, so listeners find
    // everything before them ready.
    EXPECT_EQ(f.Take(), (Journal{"ui created", "draw context", "build programs", "tile mapping", "shadow maps", "post-processing",
                                 "listeners created"}));
    ASSERT_EQ(callbacks.OnDeviceReset(f.device), kOk);
    EXPECT_EQ(f.Take(), (Journal{"ui reset", "scene reset", "shadow maps reset", "post-processing reset", "write back settings",
                                 "listeners reset"}));
    callbacks.OnDeviceLost();
    // The reverse of the reset: listeners go first and the interface last, and post-processing,
    // shadow maps and scene are lost in the opposite order to their reset.
    EXPECT_EQ(f.Take(), (Journal{"listeners lost", "post-processing lost", "shadow maps lost", "scene lost", "draw context lost", "ui lost"}));
    // A lost device still exists, so the state returns to 1; it drops to 0 after destruction.
    EXPECT_EQ(f.system->GetDeviceState(), 1);
    EXPECT_EQ(resources.GetDeviceState(), 1);
    callbacks.OnDeviceDestroyed();
    EXPECT_EQ(f.Take(), (Journal{"listeners destroyed", "cancel compiles", "release effects", "release tile mapping", "release programs",
                                 "delete draw context", "ui destroyed"}));
    EXPECT_EQ(f.system->GetDeviceState(), 0);

    // Creation stops at the first failure, and the device state stays 1.
    f.parts->failAt = "tile mapping";
    f.parts->fail = Platform::kOutOfVideoMemory;
    EXPECT_EQ(callbacks.OnDeviceCreated(f.device), Platform::kOutOfVideoMemory);
    EXPECT_EQ(f.Take(), (Journal{"ui created", "draw context", "build programs", "tile mapping"}));
    EXPECT_EQ(f.system->GetDeviceState(), 1);
    // From here on the parts succeed again, so the failure below comes from the interface callback
    // alone.
    f.parts->failAt.clear();
    // A failing interface reset stops before the render system and the listeners.
    callbacks.uiReset = [&](Platform::GraphicsDevice&) { f.journal.push_back("ui reset"); return Platform::kFail; };
    EXPECT_EQ(callbacks.OnDeviceReset(f.device), Platform::kFail);
    EXPECT_EQ(f.Take(), Journal{"ui reset"});
    EXPECT_EQ(f.system->GetDeviceState(), 1);
}

TEST(DeviceCallbacks, FrameRenderClearsBeginsRunsAndEndsAlsoByException)
{
    Fixture f;
    Resource::DeviceResourceManager resources;
    DeviceCallbacks callbacks(resources, *f.system);
    ASSERT_EQ(callbacks.OnDeviceCreated(f.device), kOk);
    ASSERT_EQ(callbacks.OnDeviceReset(f.device), kOk);
    f.Take();
    bool inScene = false;
    // The scene state is sampled inside the callback, before the throw, because it can no longer
    // be observed there once the exception has unwound the frame.
    EXPECT_THROW(callbacks.OnFrameRender(f.device, 0.016f,
                                         [&] {
                                             inScene = f.device.InScene();
                                             throw std::runtime_error("listener failed");
                                         }),
                 std::runtime_error);
    EXPECT_TRUE(inScene);
    EXPECT_FALSE(f.device.InScene()) << "the scene is ended";
    // The render system's steps were recorded although the callback threw, so its frame runs
    // before the callback. No camera is set, so the list ends with the shader delivery.
    EXPECT_EQ(f.Take(), (Journal{"fit shadow projection", "fade", "deliver shaders"}));
    EXPECT_EQ(f.device.BeginScene(), kOk) << "a new frame can begin";
}

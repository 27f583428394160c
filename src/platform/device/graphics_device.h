#pragma once
// The graphics device the renderer, the UI and the frame draw through. The calls and their checks
// are shared by every backend: the device keeps the state the client set apart from what the
// backend has applied, marks what changed and flushes the changes once per draw. A backend (the
// null device, the GL device) supplies clearing, drawing, copying and reading back.

#include "platform/device/device_objects.h"
#include "platform/device/device_types.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace Platform
{
    // What a device is created or reset with.
    struct PresentParameters
    {
        std::uint32_t width = 800;
        std::uint32_t height = 600;
        PixelFormat format = PixelFormat::X8R8G8B8;
        bool windowed = true;
        std::uint32_t multisampleType = 0;
        std::uint32_t multisampleQuality = 0;
        bool vsync = true;
        friend bool operator==(const PresentParameters&, const PresentParameters&) = default;
    };

    // A copy of a surface: width x height pixels, rows top first, each pixel 0xAARRGGBB.
    struct Image
    {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<std::uint32_t> pixels;

        std::uint32_t At(std::uint32_t x, std::uint32_t y) const { return pixels[std::size_t(y) * width + x]; }
    };

    struct DeviceCaps
    {
        std::uint32_t maxAnisotropy = 16;
        std::uint32_t pixelShaderMajor = 3;
        std::uint32_t vertexShaderMajor = 3;
        std::uint32_t maxTextureSize = 8192;
        std::uint32_t maxSimultaneousTargets = 4;
        std::uint32_t maxMultisampleQuality = 0;  // quality levels of the nonmaskable type
        // Textures the vertex stage can sample (ocean water moves its vertices by one); a device
        // that says nothing has none.
        std::uint32_t vertexTextureUnits = 0;
    };

    inline constexpr std::uint32_t kStreamCount = 4;
    inline constexpr std::uint32_t kRenderTargetCount = 4;
    inline constexpr std::uint32_t kVertexConstantCount = 256;
    inline constexpr std::uint32_t kPixelConstantCount = 224;

    // The state the client sets; a draw applies all of it.
    struct DeviceState
    {
        struct Stream
        {
            std::shared_ptr<VertexBuffer> buffer;
            std::uint32_t offset = 0;
            std::uint32_t stride = 0;
        };
        std::array<std::uint32_t, kRenderStateCount> renderStates{};
        std::array<std::array<std::uint32_t, kSamplerStateCount>, kSamplerSlotCount> samplerStates{};
        std::array<std::array<std::uint32_t, kTextureStageStateCount>, kTextureStageCount> stageStates{};
        std::array<std::shared_ptr<BaseTexture>, kSamplerSlotCount> textures;
        std::array<Stream, kStreamCount> streams;
        std::shared_ptr<IndexBuffer> indices;
        std::shared_ptr<VertexDeclaration> declaration;
        std::uint32_t fvf = 0;
        std::shared_ptr<Shader> vertexShader;
        std::shared_ptr<Shader> pixelShader;
        std::array<std::array<float, 4>, kVertexConstantCount> vertexConstants{};
        std::array<std::array<float, 4>, kPixelConstantCount> pixelConstants{};
        std::array<std::shared_ptr<Surface>, kRenderTargetCount> renderTargets;
        std::shared_ptr<Surface> depthStencil;
        Viewport viewport;
        Rect scissor;
    };

    // What changed since the last flush.
    struct DirtyState
    {
        std::bitset<kRenderStateCount> renderStates;
        std::uint32_t samplers = 0;  // bit per sampler slot
        std::uint32_t textures = 0;
        bool stageStates = false;
        bool vertexInput = false;    // streams, declaration or FVF
        bool indices = false;
        bool shaders = false;
        std::uint32_t vertexConstantBegin = kVertexConstantCount, vertexConstantEnd = 0;
        std::uint32_t pixelConstantBegin = kPixelConstantCount, pixelConstantEnd = 0;
        bool targets = false;
        bool viewport = false;
        bool scissor = false;

        bool Any() const;
        // Changed items: one per render state, sampler, texture, constant range and group.
        std::uint32_t Count() const;
        void MarkAll();
    };

    // One draw as the backend gets it, after the checks.
    struct DrawCommand
    {
        enum class Kind : std::uint8_t
        {
            Draw,
            DrawIndexed,
            DrawUser,
            DrawIndexedUser,
        };
        Kind kind = Kind::Draw;
        PrimitiveType type = PrimitiveType::TriangleList;
        std::uint32_t primitiveCount = 0;
        std::uint32_t vertexCount = 0;       // vertices the draw reads (from startVertex / baseVertex + minIndex)
        std::int32_t baseVertex = 0;         // added to every index
        std::uint32_t startVertex = 0;       // first vertex of a non-indexed draw
        std::uint32_t minIndex = 0;
        std::uint32_t startIndex = 0;
        // Immediate draws: the caller's vertices (and indices).
        const void* userVertices = nullptr;
        std::uint32_t userStride = 0;
        const void* userIndices = nullptr;
        PixelFormat userIndexFormat = PixelFormat::Index16;
    };

    // The record of one call that reached the backend, for tests that compare backends and scripts.
    struct CommandRecord
    {
        std::string text;
        friend bool operator==(const CommandRecord&, const CommandRecord&) = default;
    };

    class GraphicsDevice
    {
    public:
        GraphicsDevice(const GraphicsDevice&) = delete;
        GraphicsDevice& operator=(const GraphicsDevice&) = delete;
        virtual ~GraphicsDevice();

        // Life.
        SurfaceDescription GetBackBufferDescription() const;
        const PresentParameters& GetPresentParameters() const { return m_parameters; }
        const DeviceCaps& GetCaps() const { return m_caps; }
        // kOk while usable; kDeviceLost while it cannot be reset yet; kDeviceNotReset when Reset
        // would bring it back.
        HResult TestCooperativeLevel() const { return m_lost ? kDeviceNotReset : kOk; }
        // Refused while a scene is open or while a default-pool object the client made still
        // exists; every state returns to its default.
        HResult Reset(const PresentParameters& parameters);
        // The device is lost the way a real one is when another program takes the screen.
        void Lose() { m_lost = true; }
        bool IsLost() const { return m_lost; }
        HResult BeginScene();
        HResult EndScene();
        bool InScene() const { return m_inScene; }
        HResult Present();
        std::uint64_t PresentCount() const { return m_presentCount; }
        // colour is 0xAARRGGBB; flags are ClearFlags. Clears the viewport, cut by the scissor
        // rectangle when the scissor test is on.
        HResult Clear(std::uint32_t flags, std::uint32_t colour, float depth, std::uint32_t stencil);

        // Objects.
        HResult CreateVertexBuffer(std::uint32_t length, std::uint32_t usage, std::uint32_t fvf, Pool pool, std::shared_ptr<VertexBuffer>& out);
        HResult CreateIndexBuffer(std::uint32_t length, std::uint32_t usage, PixelFormat format, Pool pool, std::shared_ptr<IndexBuffer>& out);
        // levels 0 makes the whole chain down to 1 x 1.
        HResult CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint32_t usage, PixelFormat format,
                              Pool pool, std::shared_ptr<Texture>& out);
        HResult CreateCubeTexture(std::uint32_t edge, std::uint32_t levels, std::uint32_t usage, PixelFormat format, Pool pool,
                                  std::shared_ptr<CubeTexture>& out);
        HResult CreateVolumeTexture(std::uint32_t width, std::uint32_t height, std::uint32_t depth, std::uint32_t levels, std::uint32_t usage,
                                    PixelFormat format, Pool pool, std::shared_ptr<VolumeTexture>& out);
        HResult CreateRenderTarget(std::uint32_t width, std::uint32_t height, PixelFormat format, std::uint32_t multisampleType,
                                   std::shared_ptr<Surface>& out);
        HResult CreateDepthStencilSurface(std::uint32_t width, std::uint32_t height, PixelFormat format, std::uint32_t multisampleType,
                                          std::shared_ptr<Surface>& out);
        HResult CreateVertexDeclaration(const std::vector<VertexElement>& elements, std::shared_ptr<VertexDeclaration>& out);
        HResult CreateVertexShader(const ShaderCode& code, std::shared_ptr<Shader>& out);
        HResult CreatePixelShader(const ShaderCode& code, std::shared_ptr<Shader>& out);
        // Whether a vertex and a pixel shader run together. A varying that both stages use must have
        // one size in both, and the backend must link them; error receives the reason. Draws with a
        // refused pair fail, on every backend alike, rather than drawing nothing.
        HResult CheckShaderPair(const Shader& vertex, const Shader& pixel, std::string* error = nullptr);

        // Targets.
        std::shared_ptr<Surface> GetBackBuffer() const { return m_backBuffer; }
        HResult GetRenderTarget(std::uint32_t index, std::shared_ptr<Surface>& out) const;
        // Target 0 cannot be unset; setting a target sets the viewport (and the scissor
        // rectangle) to the whole of it.
        HResult SetRenderTarget(std::uint32_t index, const std::shared_ptr<Surface>& surface);
        HResult GetDepthStencilSurface(std::shared_ptr<Surface>& out) const;
        HResult SetDepthStencilSurface(const std::shared_ptr<Surface>& surface);
        // Copies a rectangle of one surface into a rectangle of a render target (scaled by the
        // filter). Depth surfaces only whole and unscaled; never inside a scene for them.
        HResult StretchRect(const std::shared_ptr<Surface>& source, const Rect* sourceRect, const std::shared_ptr<Surface>& target,
                            const Rect* targetRect, TextureFilterType filter);
        // Reads the pixels of a colour surface (render target or texture level).
        HResult ReadSurface(const std::shared_ptr<Surface>& surface, Image& out);
        // Copies render target 0 as it stands (the frame drawn since the last present).
        HResult ReadBackBuffer(Image& out);

        // States.
        HResult SetRenderState(std::uint32_t state, std::uint32_t value);
        HResult GetRenderState(std::uint32_t state, std::uint32_t& value) const;
        HResult SetSamplerState(std::uint32_t sampler, std::uint32_t state, std::uint32_t value);
        HResult GetSamplerState(std::uint32_t sampler, std::uint32_t state, std::uint32_t& value) const;
        HResult SetTextureStageState(std::uint32_t stage, std::uint32_t state, std::uint32_t value);
        HResult SetTexture(std::uint32_t sampler, const std::shared_ptr<BaseTexture>& texture);
        HResult GetTexture(std::uint32_t sampler, std::shared_ptr<BaseTexture>& out) const;
        HResult SetViewport(const Viewport& viewport);
        const Viewport& GetViewport() const { return m_state.viewport; }
        HResult SetScissorRect(const Rect& rect);
        HResult SetStreamSource(std::uint32_t stream, const std::shared_ptr<VertexBuffer>& buffer, std::uint32_t offset, std::uint32_t stride);
        HResult SetIndices(const std::shared_ptr<IndexBuffer>& indices);
        HResult SetVertexDeclaration(const std::shared_ptr<VertexDeclaration>& declaration);
        HResult SetFVF(std::uint32_t fvf);
        HResult SetVertexShader(const std::shared_ptr<Shader>& shader);
        HResult SetPixelShader(const std::shared_ptr<Shader>& shader);
        HResult SetVertexShaderConstantF(std::uint32_t start, const float* data, std::uint32_t count);
        HResult SetPixelShaderConstantF(std::uint32_t start, const float* data, std::uint32_t count);
        HResult GetVertexShaderConstantF(std::uint32_t start, float* data, std::uint32_t count) const;
        HResult GetPixelShaderConstantF(std::uint32_t start, float* data, std::uint32_t count) const;
        const DeviceState& State() const { return m_state; }

        // Draws.
        HResult DrawPrimitive(PrimitiveType type, std::uint32_t startVertex, std::uint32_t primitiveCount);
        HResult DrawIndexedPrimitive(PrimitiveType type, std::int32_t baseVertex, std::uint32_t minIndex, std::uint32_t vertexCount,
                                     std::uint32_t startIndex, std::uint32_t primitiveCount);
        // Immediate draws from the caller's memory; they leave stream 0 and the indices unset.
        HResult DrawPrimitiveUP(PrimitiveType type, std::uint32_t primitiveCount, const void* vertices, std::uint32_t stride);
        HResult DrawIndexedPrimitiveUP(PrimitiveType type, std::uint32_t minIndex, std::uint32_t vertexCount, std::uint32_t primitiveCount,
                                       const void* indices, PixelFormat indexFormat, const void* vertices, std::uint32_t stride);

        // Statistics and checks.
        struct Statistics
        {
            std::uint64_t draws = 0;
            std::uint64_t stateChanges = 0;  // changed items flushed with draws
            std::uint64_t backendCalls = 0;  // calls the backend made into its library
        };
        const Statistics& GetStatistics() const { return m_statistics; }
        void ResetStatistics() { m_statistics = {}; }
        // When set, every call that reaches the backend appends a line describing it.
        void SetCommandLog(std::vector<CommandRecord>* log) { m_log = log; }

    protected:
        GraphicsDevice(const PresentParameters& parameters, const DeviceCaps& caps);
        // Creates the back buffer and depth surface and sets the default state; backends call it
        // at the end of their constructor.
        void Initialise();
        // A backend refuses parameters it cannot show.
        static bool IsValid(const PresentParameters& parameters, const DeviceCaps& caps);

        // Backend hooks. The device has checked the call and flushed nothing yet.
        virtual HResult BackendReset(const PresentParameters& parameters) = 0;
        virtual HResult BackendPresent() = 0;
        virtual void BackendClear(std::uint32_t flags, std::uint32_t colour, float depth, std::uint32_t stencil, const Rect& area) = 0;
        // Applies what changed (dirty) of state, then draws.
        virtual void BackendDraw(const DeviceState& state, const DirtyState& dirty, const DrawCommand& command) = 0;
        virtual void BackendStretchRect(Surface& source, const Rect& sourceRect, Surface& target, const Rect& targetRect,
                                        TextureFilterType filter) = 0;
        virtual HResult BackendReadSurface(Surface& surface, Image& out) = 0;
        // The backend drops what it keeps for an object about to go (or for all, at the device's end).
        virtual void BackendRelease(DeviceObject&) {}
        // What the backend adds to the pair rule (a real link).
        virtual HResult BackendCheckShaderPair(const Shader&, const Shader&, std::string&) { return kOk; }

        void CountBackendCalls(std::uint64_t calls) { m_statistics.backendCalls += calls; }
        void Log(std::string text);
        bool Logging() const { return m_log != nullptr; }
        // Releases every object's backend part; a backend's destructor calls it while it can.
        void ReleaseAllBackendObjects();

    private:
        friend class DeviceObject;
        void Register(DeviceObject& object) { m_objects.insert(&object); }
        void Unregister(DeviceObject& object);
        void SetDefaultState();
        HResult CheckDraw(const DrawCommand& command) const;
        HResult Submit(DrawCommand& command);
        Rect ClearArea() const;

        PresentParameters m_parameters;
        DeviceCaps m_caps;
        bool m_lost = false;
        bool m_inScene = false;
        std::uint64_t m_presentCount = 0;
        DeviceState m_state;
        DirtyState m_dirty;
        std::shared_ptr<Surface> m_backBuffer;
        std::shared_ptr<Surface> m_autoDepth;
        std::unordered_set<DeviceObject*> m_objects;
        Statistics m_statistics;
        std::vector<CommandRecord>* m_log = nullptr;
    };

    // Writes the image as an 8-bit RGB PNG (the alpha of an X8 surface means nothing), or RGBA when
    // withAlpha. False when the file cannot be written.
    bool SavePng(const std::string& path, const Image& image, bool withAlpha = false);
    // Reads a PNG back into 0xAARRGGBB pixels (alpha 0xFF for RGB files); false on any error.
    bool LoadPng(const std::string& path, Image& out);
}

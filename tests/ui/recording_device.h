#pragma once
// A null device that keeps, for every draw that reaches it, what the UI's batch decides: where the
// draw starts, how many primitives, the texture, scissor and blend states, and the vertices.

#include "platform/device/null_device.h"
#include "resource/manager.h"
#include "ui/sprite_batch.h"

#include <cstring>
#include <vector>

namespace UITest
{
    // Destroys every resource nobody holds, so that a later test's device does not re-create
    // resources of a pack that is gone.
    inline void CollectUnusedResources()
    {
        Resource::Manager::NextGeneration();
        Resource::Manager::CollectGarbage(0);
    }

    struct RecordedDraw
    {
        Platform::DrawCommand::Kind kind = Platform::DrawCommand::Kind::Draw;
        Platform::PrimitiveType type = Platform::PrimitiveType::TriangleList;
        std::uint32_t start = 0;
        std::uint32_t primitives = 0;
        const Platform::BaseTexture* texture = nullptr;
        bool scissorTest = false;
        Platform::Rect scissor;
        std::uint32_t srcBlend = 0, destBlend = 0;
        bool shaders = false;
        bool constantsWritten = false;  // vertex shader constants set since the draw before
        std::vector<UI::SpriteVertex> vertices;  // batch draws only
        std::vector<std::uint32_t> userColours;  // immediate draws of 20-byte vertices: each one's colour
        std::vector<UI::FloatPoint> userPoints;  // and its position
        // The fills among the batch's vertices (those that read white): each fill's strip points
        // (four for a rectangle) and their colours, in the order drawn.
        struct Fill
        {
            std::vector<UI::FloatPoint> points;
            std::vector<std::uint32_t> colours;
        };
        std::vector<Fill> fills;
    };

    class RecordingDevice : public Platform::NullDevice
    {
    public:
        explicit RecordingDevice(std::uint32_t width = 800, std::uint32_t height = 600)
            : NullDevice({width, height, Platform::PixelFormat::X8R8G8B8, true})
        {
        }
        std::vector<RecordedDraw> draws;

    protected:
        void BackendDraw(const Platform::DeviceState& state, const Platform::DirtyState& dirty, const Platform::DrawCommand& command) override
        {
            NullDevice::BackendDraw(state, dirty, command);
            RecordedDraw draw;
            draw.kind = command.kind;
            draw.type = command.type;
            draw.start = command.startVertex;
            draw.primitives = command.primitiveCount;
            draw.texture = state.textures[0].get();
            draw.scissorTest = state.renderStates[Platform::kRsScissorTestEnable] != 0;
            draw.scissor = state.scissor;
            draw.srcBlend = state.renderStates[Platform::kRsSrcBlend];
            draw.destBlend = state.renderStates[Platform::kRsDestBlend];
            draw.shaders = state.vertexShader != nullptr && state.pixelShader != nullptr;
            draw.constantsWritten = dirty.vertexConstantEnd > dirty.vertexConstantBegin;
            if (command.kind == Platform::DrawCommand::Kind::Draw && state.streams[0].buffer && state.streams[0].stride == 28)
            {
                const std::uint8_t* data = state.streams[0].buffer->Data();
                for (std::uint32_t i = 0; i < command.vertexCount; ++i)
                {
                    UI::SpriteVertex v;
                    std::memcpy(&v, data + (std::size_t(command.startVertex) + i) * 28, 28);
                    draw.vertices.push_back(v);
                }
                // A strip's triangles follow each other sharing two corners; any other triangle
                // that reads white starts a fill.
                const UI::SpriteVertex* last = nullptr;
                for (std::size_t t = 0; t + 3 <= draw.vertices.size(); t += 3)
                {
                    const UI::SpriteVertex* triangle = &draw.vertices[t];
                    if (triangle[0].untextured == 0.0f)
                    {
                        last = nullptr;
                        continue;
                    }
                    auto same = [](const UI::SpriteVertex& a, const UI::SpriteVertex& b) { return a.x == b.x && a.y == b.y && a.colour == b.colour; };
                    const bool continues = last != nullptr && same(triangle[0], last[1]) && same(triangle[1], last[2]);
                    if (!continues)
                        draw.fills.emplace_back();
                    RecordedDraw::Fill& fill = draw.fills.back();
                    for (int corner = continues ? 2 : 0; corner < 3; ++corner)
                    {
                        fill.points.push_back({triangle[corner].x, triangle[corner].y});
                        fill.colours.push_back(triangle[corner].colour);
                    }
                    last = triangle;
                }
            }
            if (command.kind == Platform::DrawCommand::Kind::DrawUser && command.userStride == 20)
                for (std::uint32_t i = 0; i < command.vertexCount; ++i)
                {
                    std::uint32_t colour = 0;
                    std::memcpy(&colour, static_cast<const std::uint8_t*>(command.userVertices) + std::size_t(i) * 20 + 16, 4);
                    draw.userColours.push_back(colour);
                    float xy[2] = {};
                    std::memcpy(xy, static_cast<const std::uint8_t*>(command.userVertices) + std::size_t(i) * 20, 8);
                    draw.userPoints.push_back({xy[0], xy[1]});
                }
            draws.push_back(std::move(draw));
        }
    };
}

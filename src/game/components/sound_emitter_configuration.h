#pragma once
// What the client area hands the "SoundEmitter" component of the ambient sound objects it spawns
// for tiles that carry a sound record. The client object library implements it; the terrain scene,
// which lies below that library, finds the component through this interface.

namespace Terrain
{
    struct TileSoundEmitter;
}

namespace Game::Components
{
    class ConfigurableSoundEmitter
    {
    public:
        // Loads the record's sound group (throws what loading it throws, leaving the emitter as
        // it was), takes its delays, volume and pitch, and starts a new wait.
        virtual void Configure(const Terrain::TileSoundEmitter& record) = 0;

    protected:
        ~ConfigurableSoundEmitter() = default;
    };
}

#pragma once
// What the animated-object client components draw with, installed once at start-up: the client
// component registry's factories, the material loader of mesh sections and the maker of the
// lights meshes carry, and the device listener of animated objects' draw calls and trails.

namespace Client
{
    // Idempotent; the installed pieces stay for the whole run.
    void InstallClientRendering();
}

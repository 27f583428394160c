// A process that patches the pack in its working folder and nothing else, for the tests that kill
// it part-way: patch_runner HOST PORT. Exit code 0 when the pack is up to date, 1 otherwise.

#include <cstdio>
#include <memory>
#include <string>

#include "file/pack_file.h"
#include "patching/patch_run.h"

namespace
{
    class QuietUI : public PatchingUI
    {
    public:
        void ShowCheckingResources() override {}
        void ShowAllocatingSpace(std::uint64_t) override {}
        void SetDownloadTotal(std::uint64_t) override {}
        void ShowDownloadProgress(std::uint64_t, float) override {}
        void ShowError(const std::wstring& text) override { std::fprintf(stderr, "error: %ls\n", text.c_str()); }
    };
}

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    auto pack = std::make_unique<File::PackFile>(L"Content.vrak", false);
    File::CurrentPack = pack.get();
    QuietUI ui;
    Patching::PatchRunOptions options;
    options.arguments = {"patch_runner"};
    options.metricsUrl = L"http://127.0.0.1:1/m";
    const bool done = Patching::RunPatcher(argv[1], argv[2], L"~", ui, pack, "", options);
    File::CurrentPack = nullptr;
    pack.reset();
    return done ? 0 : 1;
}

// The entry point of a fuzz target in the test build: runs the target once on the empty input and
// once on every file of the folders (or files) named on the command line, in name order, the way
// libFuzzer replays a corpus. A finding aborts the process through the sanitizers as it would in a
// fuzzing run; an input the target rejects by returning non-zero fails the run too. A named folder
// that does not exist, or one with no inputs, fails the run: a target whose seeds went missing
// would otherwise pass on the empty input alone.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Defined by the targets that set something up once; null for the others.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace
{
    bool Run(const std::vector<std::uint8_t>& input, const std::string& name)
    {
        // libFuzzer hands over a buffer of exactly the input's size: a read past it is a finding.
        std::vector<std::uint8_t> exact(input);
        const int result = LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
        if (result != 0)
        {
            std::fprintf(stderr, "replay: %s: the target returned %d\n", name.c_str(), result);
            return false;
        }
        return true;
    }

    bool ReadFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return !in.bad();
    }
}

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i)
    {
        const std::filesystem::path named(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(named, error))
        {
            std::size_t found = 0;
            for (const auto& entry : std::filesystem::directory_iterator(named, error))
                if (entry.is_regular_file(error))
                {
                    inputs.push_back(entry.path());
                    ++found;
                }
            if (error || found == 0)
            {
                std::fprintf(stderr, "replay: %s holds no inputs\n", argv[i]);
                return 1;
            }
        }
        else if (std::filesystem::is_regular_file(named, error))
            inputs.push_back(named);
        else
        {
            std::fprintf(stderr, "replay: %s is neither a folder nor a file\n", argv[i]);
            return 1;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (!Run({}, "the empty input"))
        return 1;
    for (const std::filesystem::path& path : inputs)
    {
        std::vector<std::uint8_t> bytes;
        if (!ReadFile(path, bytes))
        {
            std::fprintf(stderr, "replay: %s could not be read\n", path.c_str());
            return 1;
        }
        if (!Run(bytes, path.string()))
            return 1;
    }
    std::printf("replay: %zu inputs and the empty input ran clean\n", inputs.size());
    return 0;
}

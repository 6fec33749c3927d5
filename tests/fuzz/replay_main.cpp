// The replay build of a fuzz target: runs LLVMFuzzerTestOneInput once over every file named on
// the command line or found in a directory named there, so that the gcc sanitizer build and CI
// replay the committed corpus. An input that takes longer than PEV_FUZZ_INPUT_MS (default 3000)
// fails the run, as libFuzzer's -timeout does.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size);
extern "C" [[gnu::weak]] int LLVMFuzzerInitialize(int *pArgc, char ***pArgv);

namespace fs = std::filesystem;

int main(int argc, char **argv) {
    if (LLVMFuzzerInitialize) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path path(argv[i]);
        if (fs::is_directory(path)) {
            for (const auto &entry : fs::directory_iterator(path)) {
                if (entry.is_regular_file()) {
                    inputs.push_back(entry.path());
                }
            }
        } else {
            inputs.push_back(path);
        }
    }
    if (inputs.empty()) {
        fprintf(stderr, "no inputs to replay\n");
        return 2;
    }
    std::sort(inputs.begin(), inputs.end());

    const char *pLimit = getenv("PEV_FUZZ_INPUT_MS");
    const long limitMs = pLimit ? strtol(pLimit, nullptr, 10) : 3000;
    int slow = 0;
    for (const auto &path : inputs) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto start = std::chrono::steady_clock::now();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (ms.count() > limitMs) {
            fprintf(stderr, "slow input: %s took %lld ms (limit %ld)\n", path.c_str(),
                    static_cast<long long>(ms.count()), limitMs);
            ++slow;
        }
    }
    printf("replayed %zu inputs\n", inputs.size());
    return slow == 0 ? 0 : 1;
}

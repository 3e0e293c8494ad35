// Replay driver for libFuzzer-style targets in the normal build: runs every
// file of the given corpus folders through the target, then a bounded number
// of seeded random mutations of them. Arguments: [--runs=N] [--seed=S] dirs...
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Defined by the target linked with this driver; extern "C" keeps the name free of C++ mangling,
// so the two meet.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    long runs = 1000;
    unsigned seed = 1;
    std::vector<std::vector<uint8_t>> corpus;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--runs=", 0) == 0) { runs = std::atol(a.c_str() + 7); continue; }
        if (a.rfind("--seed=", 0) == 0) { seed = unsigned(std::atol(a.c_str() + 7)); continue; }
        std::error_code ec;
        // With ec, a folder that cannot be opened adds no inputs instead of throwing.
        for (auto& e : std::filesystem::recursive_directory_iterator(a, ec)) {
            if (!e.is_regular_file()) continue;
            std::ifstream f(e.path(), std::ios::binary);
            corpus.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
    }
    // One empty input keeps the target from going unrun and rng() % corpus.size() from dividing by
    // zero.
    if (corpus.empty()) corpus.emplace_back();
    for (const auto& c : corpus) LLVMFuzzerTestOneInput(c.data(), c.size());

    // A seed repeats a run only while the corpus is read in the same order, because inputs are
    // picked by index.
    std::mt19937 rng(seed);
    for (long r = 0; r < runs; ++r) {
        std::vector<uint8_t> in = corpus[rng() % corpus.size()];
        // One to eight edits, each applied to the result of the one before.
        int edits = 1 + int(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 5) {
            // The empty checks here and below prevent a remainder by zero.
            case 0: if (!in.empty()) in[rng() % in.size()] ^= uint8_t(1u << (rng() % 8)); break;
            case 1: if (!in.empty()) in[rng() % in.size()] = uint8_t(rng()); break;
            // The one edit that can grow an input, even an empty one; position size() appends.
            case 2: in.insert(in.begin() + long(in.empty() ? 0 : rng() % (in.size() + 1)), uint8_t(rng())); break;
            case 3: if (!in.empty()) in.erase(in.begin() + long(rng() % in.size())); break;
            // Cuts to a length from 0 to the current size, so it may change nothing.
            case 4: if (!in.empty()) in.resize(rng() % (in.size() + 1)); break;
            }
        }
        LLVMFuzzerTestOneInput(in.data(), in.size());
    }
    std::printf("replayed %zu corpus inputs and %ld mutations\n", corpus.size(), runs);
    return 0;
}

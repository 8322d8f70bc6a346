// The Library disk scan over a synthetic patch tree of several thousand bundles; run by hand. A scan
// that fails ends the run with status 1.
// Usage: corvane-library-disk-bench [BUNDLES] [RUNS]   (defaults 5000 and 5)

#include "Corvane/Core/Library/LibraryDiskScanner.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// The tree is built once, scanned `runs` times and removed on both the failing and the normal
// exit. Both counts are raised to at least 1, so an argument that atoi reads as 0 still gives one
// bundle or one run, and `millis` has an element to report.
int main(int argc, char** argv) {
    const int bundles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const fs::path base = fs::temp_directory_path() / ("corvane-library-bench-" + std::to_string(::getpid()));
    const fs::path root = base / "Music/Logic Pro Library.bundle/Patches/Instrument";
    const char* families[] = {"Bass", "Synthesizer", "Guitar", "Keyboard/Electric Piano", "Strings/Studio Strings",
                              "Drums & Percussion/Electronic Drums/z01 Kit Pieces", "Brass & Woodwind/Orchestral"};
    for (int i = 0; i < bundles; ++i) {
        // The number in the patch name keeps the directories distinct; the two remainders spread
        // them over families and folders. Bundle 40 goes to families[5], "Folder 3", "Patch
        // 40.patch".
        fs::path dir = root / families[i % 7] / ("Folder " + std::to_string(i % 37)) / ("Patch " + std::to_string(i) + ".patch");
        fs::create_directories(dir);
    }
    std::vector<double> millis;
    int leaves = 0, candidates = 0;
    for (int r = 0; r < runs; ++r) {
        // The clock starts after the tree exists, so creating the directories is not part of the
        // figure.
        auto start = std::chrono::steady_clock::now();
        auto scanned = corvane::LibraryDiskScanner::scan(base.string(), "", corvane::LibraryDiskScanner::FileSystem::standard());
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!scanned) {
            std::fprintf(stderr, "scan failed: %s\n", scanned.error().description().c_str());
            fs::remove_all(base);
            return 1;
        }
        // Each run overwrites the counts, so the printed ones belong to the last scan.
        leaves = scanned->leafCount;
        candidates = scanned->candidatePatchCount;
    }
    // Sorted order makes front, middle and back the minimum, median and maximum. With 4 runs the
    // index is 2, the upper of the two middle values.
    std::sort(millis.begin(), millis.end());
    std::printf("bundles=%d candidates=%d leaves=%d runs=%d min=%.1fms median=%.1fms max=%.1fms\n", bundles, candidates,
                leaves, runs, millis.front(), millis[millis.size() / 2], millis.back());
    fs::remove_all(base);
    return 0;
}

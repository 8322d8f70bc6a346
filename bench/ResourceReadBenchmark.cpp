// Times resource reads that grow with the session: logic://tracks over hundreds of live tracks (with
// their track references issued), logic://library/inventory over an inventory file of tens of MiB, and
// the first stock plug-in census over a synthetic Logic Pro bundle holding thousands of preset files.
// Run it by hand: corvane-resource-bench [tracks] [inventory MiB] [reads] [presets]. A read that fails
// ends the run with status 1.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

#include "Corvane/Core/Catalogs/StockPluginCatalog.hpp"
#include "Corvane/Resources/ResourceHandlers.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace corvane;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The bytes of the text a read answers; none, said on standard output, when the read failed.
std::optional<std::size_t> readBytes(const std::string& uri, const ResourceHandlers::ReadServices& services) {
    // An answer without contents counts as a failure too, since the size is taken from its first
    // element. The error is read only when there is no answer, so the two failure texts never mix.
    auto answer = ResourceHandlers::read(uri, services);
    if (!answer || answer->empty()) {
        std::printf("%s: the read failed: %s\n", uri.c_str(), answer ? "no contents" : answer.error().message.c_str());
        return std::nullopt;
    }
    return answer->front().text.size();
}

} // namespace

int main(int argc, char** argv) {
    int trackCount = argc > 1 ? std::atoi(argv[1]) : 500;
    int inventoryMiB = argc > 2 ? std::atoi(argv[2]) : 32;
    int reads = argc > 3 ? std::atoi(argv[3]) : 20;
    int presetFiles = argc > 4 ? std::atoi(argv[4]) : 5000;

    ResourceHandlers::ReadServices services;
    // The cache runs on the steady clock, while the fetch stamp set below is wall-clock time.
    services.cache = StateCache::makeDefault([] { return Clock::now(); });
    services.router = std::make_shared<ChannelRouter>();
    services.registry = std::make_shared<TargetRegistry>();
    // All rows and their fetch stamp go in within one callback, before the timer starts, so
    // filling the cache is not part of the figure.
    services.cache->isolated([&](StateCache::Isolated& state) {
        for (int i = 0; i < trackCount; ++i) {
            TrackState row;
            row.id = i;
            row.name = "Track " + std::to_string(i);
            row.liveIdentityBacked = true;
            state.tracks.push_back(row);
        }
        state.tracksFetchedAt = std::chrono::system_clock::now();
    });
    // The figure is the total divided by the number of reads, so a dearer first read is averaged
    // in rather than shown apart.
    auto start = Clock::now();
    std::size_t bytes = 0;
    for (int i = 0; i < reads; ++i) {
        auto read = readBytes("logic://tracks", services);
        if (!read)
            return 1;
        bytes = *read;
    }
    std::printf("logic://tracks, %d tracks: %.2f ms per read, %zu bytes\n", trackCount, millisecondsSince(start) / reads,
                bytes);

    // The process id keeps two runs at the same time from sharing a directory. The return above
    // comes before it exists and so has nothing to remove.
    auto directory = std::filesystem::temp_directory_path() / ("corvane-resource-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory / "Resources");
    {
        // The stream lives only in this block: its destructor flushes and closes the file before
        // the first inventory read.
        std::ofstream out(directory / "Resources" / "library-inventory.json", std::ios::binary);
        out << "{\"source\":\"panel\",\"entries\":[";
        std::string entry = "{\"name\":\"Patch\",\"path\":\"Library/Category/Patch\",\"kind\":\"patch\"}";
        // Widening before the multiplication keeps the product out of int, which 2048 MiB would
        // already overflow.
        std::size_t target = static_cast<std::size_t>(inventoryMiB) * 1024 * 1024;
        // An entry is 63 bytes and counts as 64 with its comma, so 32 MiB takes 524288 entries. A
        // target of 0 leaves an empty array, which is still valid JSON.
        for (std::size_t written = 0; written < target; written += entry.size() + 1)
            out << (written ? "," : "") << entry;
        out << "]}";
    }
    services.currentDirectory = [directory] { return directory.string(); };
    start = Clock::now();
    // A quarter of the reads, as each goes through a far larger body: 20 gives 5. The floor of 1
    // keeps the divisor below from being zero when reads is under 4.
    int inventoryReads = std::max(1, reads / 4);
    for (int i = 0; i < inventoryReads; ++i) {
        auto read = readBytes("logic://library/inventory", services);
        if (!read) {
            // This return bypasses the removal at the end of main, so the directory goes here.
            std::filesystem::remove_all(directory);
            return 1;
        }
        bytes = *read;
    }
    std::printf("logic://library/inventory, %d MiB: %.1f ms per read, %zu bytes\n", inventoryMiB,
                millisecondsSince(start) / inventoryReads, bytes);

    // Preset files spread over every seeded plug-in's folder, in nested category folders.
    auto app = directory / "Logic Pro.app";
    const auto& seeds = StockPluginCatalog::seeds();
    for (int i = 0; i < presetFiles; ++i) {
        // The index wraps round the seeds, so the files are dealt out one plug-in at a time.
        const auto& seed = seeds[static_cast<std::size_t>(i) % seeds.size()];
        // A slash in the name would split it into two nested folders. The index is still used up,
        // so fewer files than presetFiles may be written.
        if (seed.name.find('/') != std::string::npos)
            continue;
        auto folder = app / "Contents" / "Resources" / "Plug-In Settings" / seed.name / ("Category " + std::to_string(i % 7));
        std::filesystem::create_directories(folder);
        // The temporary stream closes at the end of the statement, so each file is complete before
        // the census starts.
        std::ofstream(folder / ("Preset " + std::to_string(i) + ".pst")) << "p";
    }
    // Fixed answers for the application path, version and locale tie the census to the synthetic
    // bundle instead of the machine's own setup.
    StockPluginCatalog::CensusRuntime runtime;
    runtime.applicationPath = [app] { return app.string(); };
    runtime.shortVersion = [](const std::string&) { return std::optional<std::string>("12.0"); };
    runtime.localeIdentifier = [] { return std::string("en_US"); };
    // This folder is never created here, so it adds no presets to the count.
    runtime.systemPresetRoot = (directory / "system").string();
    // The time covers both the census and the snapshot built from it. An invalid snapshot is
    // printed as "no" but leaves the exit status at 0.
    start = Clock::now();
    auto census = StockPluginCatalog::makeCensus(std::chrono::system_clock::now(), runtime);
    auto snapshot = StockPluginCatalog::makeSnapshot(census);
    std::printf("first stock plug-in census, %d preset files: %.1f ms (%zu manifests, valid: %s)\n", presetFiles,
                millisecondsSince(start), census.localManifests.size(), snapshot.validation.isValid ? "yes" : "no");
    std::filesystem::remove_all(directory);
    return 0;
}

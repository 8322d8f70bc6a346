// Times resource reads that grow with the session: logic://tracks over hundreds of live tracks (with
// their track references issued) and logic://library/inventory over an inventory file of tens of MiB.
// Run it by hand (it is not a test): corvane-resource-bench [tracks] [inventory MiB] [reads]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "Corvane/Resources/ResourceHandlers.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace corvane;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    int trackCount = argc > 1 ? std::atoi(argv[1]) : 500;
    int inventoryMiB = argc > 2 ? std::atoi(argv[2]) : 32;
    int reads = argc > 3 ? std::atoi(argv[3]) : 20;

    ResourceHandlers::ReadServices services;
    services.cache = StateCache::makeDefault([] { return Clock::now(); });
    services.router = std::make_shared<ChannelRouter>();
    services.registry = std::make_shared<TargetRegistry>();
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
    auto start = Clock::now();
    std::size_t bytes = 0;
    for (int i = 0; i < reads; ++i)
        bytes = ResourceHandlers::read("logic://tracks", services)->front().text.size();
    std::printf("logic://tracks, %d tracks: %.2f ms per read, %zu bytes\n", trackCount, millisecondsSince(start) / reads,
                bytes);

    auto directory = std::filesystem::temp_directory_path() / ("corvane-resource-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory / "Resources");
    {
        std::ofstream out(directory / "Resources" / "library-inventory.json", std::ios::binary);
        out << "{\"source\":\"panel\",\"entries\":[";
        std::string entry = "{\"name\":\"Patch\",\"path\":\"Library/Category/Patch\",\"kind\":\"patch\"}";
        std::size_t target = static_cast<std::size_t>(inventoryMiB) * 1024 * 1024;
        for (std::size_t written = 0; written < target; written += entry.size() + 1)
            out << (written ? "," : "") << entry;
        out << "]}";
    }
    services.currentDirectory = [directory] { return directory.string(); };
    start = Clock::now();
    int inventoryReads = std::max(1, reads / 4);
    for (int i = 0; i < inventoryReads; ++i)
        bytes = ResourceHandlers::read("logic://library/inventory", services)->front().text.size();
    std::printf("logic://library/inventory, %d MiB: %.1f ms per read, %zu bytes\n", inventoryMiB,
                millisecondsSince(start) / inventoryReads, bytes);
    std::filesystem::remove_all(directory);
    return 0;
}

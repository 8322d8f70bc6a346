#pragma once

// midi.import_file: a Standard MIDI File the server wrote, imported through Logic Pro's own
// File > Import > MIDI File by one System Events script that declines the tempo alert (so an import
// never rewrites the tempo map), then proven from the interface: a new track and a new MIDI region
// on it. The answer states only what was observed.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Channels/Channel.hpp"
#include "Corvane/Core/Host/LogicProTarget.hpp"

namespace corvane {

namespace AXLogicProElements {
struct Runtime;
}

// One read of the arrangement's regions, and whether it covered the whole arrangement.
struct ArrangeRegionRead {
    std::vector<RegionInfo> regions;
    bool complete = false;
};

// The stage budgets, in seconds: each sits inside the script's own bound so that a stalled stage
// reports itself before the script is killed.
struct MIDIImportBudgets {
    int openPanel = 20;
    int goToFolder = 15;
    int importButton = 25;
    int tempoAlert = 3;
    double script = 90;
};

// Every interface and process access of the import, so that it runs against substitutes.
struct MIDIImportDependencies {
    std::function<bool(const std::string& path)> fileExists;
    std::function<bool()> preflight;
    std::function<ChannelResult(const std::string& script)> runScript;
    std::function<int()> readTrackCount;
    std::function<std::vector<std::string>()> readTrackNames;
    std::function<std::expected<ArrangeRegionRead, std::string>()> readArrangeRegions;
    std::function<void()> pause;
    std::function<LogicProAppleScriptTarget()> target;
    std::function<double()> monotonicSeconds;
};

// The defaults over the channel's interface runtime: the preflight and the script through its
// AppleScript runner, the track-header rail for the counts and names, `regionReader` for the regions
// (none given: every read answers that no region enumeration is available), pauses of 100 ms.
MIDIImportDependencies defaultMIDIImportDependencies(
    const AXLogicProElements::Runtime& runtime,
    std::function<std::expected<ArrangeRegionRead, std::string>()> regionReader = {});

ChannelResult importMIDIFile(const std::string& path, const MIDIImportDependencies& dependencies);

// The System Events automation preflight: osascript asked for System Events' name within a second.
bool systemEventsAutomationGranted(const std::function<ChannelResult(const std::string& script, double limit)>& run);

// The import script for one path and Logic Pro target.
std::string midiImportScript(const std::string& path, const LogicProAppleScriptTarget& target,
                             const MIDIImportBudgets& budgets = {});

// "name|trackIndex|startBar|endBar|kind": two regions with the same signature are the same region.
std::string regionSignature(const RegionInfo& region);

} // namespace corvane

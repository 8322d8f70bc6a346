#include "Corvane/Core/Registry/ResourceLists.hpp"

namespace corvane::ResourceHandlers {

// Concurrent first calls need no lock: C++ makes them wait for a single initialisation of the
// local static. The reference stays valid until static objects are destroyed at process exit.
const std::vector<StaticResource>& staticResources() {
    // Rows are positional: name, URI, priority, description. Name and URI are both strings, so
    // swapping them still compiles. Nothing sorts the rows by priority: Tempo Map at 0.75 stands
    // before Mixer at 0.8.
    static const std::vector<StaticResource> list{
        {"System Health", "logic://system/health", 1.0, "Channel status, cache freshness, permission state"},
        {"Transport State", "logic://transport/state", 0.9,
         "Current transport state: playing, recording, tempo, position, cycle, metronome"},
        {"Tracks", "logic://tracks", 0.85, "All tracks: name, type, index, mute/solo/arm states"},
        {"Tempo Map", "logic://tempo/map", 0.75,
         "Already-open current-project Tempo List: raw position, BPM, SMPTE and observed item count; partial "
         "coverage, no cached/default tempo or UI opening"},
        {"Mixer", "logic://mixer", 0.8, "All channel strips: volume, pan, plugins, sends"},
        {"Markers", "logic://markers", 0.75, "All project markers with bar positions and names"},
        {"Project Info", "logic://project/info", 0.7, "Project name, sample rate, time signature, track count"},
        {"Project Session Audit", "logic://project/audit", 0.68,
         "Read-only project/session audit with evidence-backed findings and cleanup plan"},
        {"Project Cleanup Plan", "logic://project/cleanup-plan", 0.67,
         "Read-only serializable cleanup plan derived from the current project/session audit"},
        {"MIDI Ports", "logic://midi/ports", 0.5, "Available MIDI ports (system + virtual)"},
        {"MCU Control Surface State", "logic://mcu/state", 0.6,
         "Mackie Control Universal connection, registration, and LCD display state"},
        {"Library Inventory", "logic://library/inventory", 0.4,
         "Cached Logic Pro Library tree (instruments, categories, presets) from the last scan"},
        {"Stock Plugin Intelligence", "logic://stock-plugins", 0.45,
         "Read-only Logic stock plugin catalog with truth labels, provenance, and limitations"},
        {"Stock Plugin Census", "logic://stock-plugins/census", 0.35,
         "Current-machine stock plugin catalog census metadata and validation state"},
        {"Stock Plugin Capabilities", "logic://stock-plugins/capabilities", 0.35,
         "Stock plugin catalog schema capabilities, truth labels, and read-only contract"},
        {"Stock Instrument Intelligence", "logic://stock-instruments", 0.42,
         "Read-only Logic stock instrument catalog with provenance, roles, and explicit limitations"},
        {"Session Player Intelligence", "logic://session-players", 0.41,
         "Read-only Logic Session Player and Drummer catalog with documented provenance and unsupported actions"},
        {"Workflow Skills", "logic://workflow-skills", 0.43, "Validated read-only Corvane workflow skill pack"},
        {"Workflow Skills Schema", "logic://workflow-skills/schema", 0.34,
         "Workflow skill schema, evidence levels, and validation rules"},
    };
    return list;
}

const std::vector<ResourceTemplate>& resourceTemplates() {
    static const std::vector<ResourceTemplate> list{
        {"logic://tracks/{index}", "Track Detail", "Single track detail by index (including automation mode)"},
        {"logic://tracks/{index}/regions", "Track Regions", "Regions on a single track by track index"},
        {"logic://mixer/{strip}", "Channel Strip Detail", "Single channel strip by index (volume, pan, plugin chain)"},
        {"logic://stock-plugins/{id}", "Stock Plugin Detail", "Single stock plugin catalog entry by stable ID"},
        {"logic://stock-plugins/search?query={query}", "Stock Plugin Search",
         "Search stock plugin catalog entries by query"},
        {"logic://stock-instruments/{id}", "Stock Instrument Detail",
         "Single stock instrument catalog entry by stable ID"},
        {"logic://stock-instruments/search?query={query}", "Stock Instrument Search",
         "Search stock instrument catalog entries by query"},
        {"logic://session-players/{id}", "Session Player Detail",
         "Single Session Player or Drummer catalog entry by stable ID"},
        {"logic://workflow-plans/session?prompt={prompt}", "Session Plan Dry Run",
         "Planning-only composition/session workflow plan from a natural-language musical prompt"},
        {"logic://workflow-skills/{id}", "Workflow Skill Detail", "Single workflow skill by stable ID"},
        {"logic://workflow-skills/search?query={query}", "Workflow Skill Search", "Search workflow skills by query"},
        {"logic://system/operations", "Operation Catalog",
         "Registry-generated operation policies and accepted parameter keys"},
    };
    return list;
}

} // namespace corvane::ResourceHandlers

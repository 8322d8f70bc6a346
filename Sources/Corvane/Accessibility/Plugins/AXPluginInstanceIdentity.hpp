#pragma once

// Where the instances of one plug-in live (hosting strips and slots, open editor windows),
// the log of real read failures a walk met, and the read of a Mixer strip's name field.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"

namespace corvane {

namespace AXLogicProElements {
struct Runtime;
}

namespace AXPluginInstanceIdentity {

// Counts the reads that really failed (anything but "nothing there") through a recording runtime.
class FailedReads {
public:
    void record(const AXHelpers::AXStatusError& error);
    int count() const;
    std::optional<AXHelpers::AXStatusError> error() const;

private:
    mutable std::mutex lock_;
    int count_ = 0;
    std::optional<AXHelpers::AXStatusError> error_;
};

AXHelpers::Runtime makeRecordingRuntime(std::shared_ptr<FailedReads> log, const AXHelpers::Runtime& base,
                                        bool keepAttributeValues);

// Success with the name, success with no name (anything in doubt), or a hard failure.
AXHelpers::Result<std::optional<std::string>> readStripNameField(const AXElement& strip,
                                                                 const AXHelpers::Runtime& runtime);

struct Strip {
    int ordinal = 0;
    std::optional<std::string> name;
    std::vector<int> insertSlots;
    bool operator==(const Strip&) const = default;
};

struct Window {
    std::string title;
    std::optional<std::string> identifier;
    bool identifierReadWhole = false;
    bool operator==(const Window&) const = default;
};

struct Diagnostics {
    int logicPID = 0;
    std::optional<int> axWindowCount;
    bool mainWindowFound = false;
    bool mixerFound = false;
    bool windowsReadRetried = false;
    std::optional<std::string> note;
    bool operator==(const Diagnostics&) const = default;
};

struct AXSnapshot {
    std::vector<Strip> strips;
    bool stripsReadWhole = false;
    std::vector<Window> windows;
    std::optional<std::map<int, std::string>> trackNames;
    Diagnostics diagnostics;
    bool operator==(const AXSnapshot&) const = default;
};

struct CensusError {
    enum class Kind { windowsReadFailed, logicNotRunning, emptyIdentifierPrefix };
    Kind kind = Kind::logicNotRunning;
    std::int32_t status = 0;
    std::vector<Strip> strips{};
    bool stripsReadWhole = false;
    Diagnostics diagnostics{};
    bool operator==(const CensusError&) const = default;
};

// One insert slot of a strip as the Mixer reader classifies it.
struct InsertSlot {
    enum class ReadStatus { empty, occupiedReadable, occupiedUnreadable, unclassified };
    int index = 0;
    std::optional<std::string> name;
    ReadStatus readStatus = ReadStatus::empty;
};

// The Mixer and window lookups the census stands on.
struct CensusServices {
    enum class MixerLookup { found, notFound, unreadable };
    std::function<std::pair<MixerLookup, std::optional<AXElement>>(const AXElement& window,
                                                                   const AXLogicProElements::Runtime&)>
        findMixerGroup;
    std::function<std::vector<InsertSlot>(const std::vector<AXElement>& stripChildren, const AXHelpers::Runtime&)>
        readInsertSlots;
    std::function<AXHelpers::Result<std::vector<AXElement>>(const AXLogicProElements::Runtime&)> pluginWindows;
    std::function<std::optional<std::map<int, std::string>>(const AXLogicProElements::Runtime&)> trackNamesByIndex;
    std::function<void(std::uint32_t millis)> sleepMillis;
};

std::expected<AXSnapshot, CensusError> census(const std::string& pluginName, const std::string& identifierPrefix,
                                              int maxDepth, const AXLogicProElements::Runtime& runtime,
                                              const CensusServices& services);

std::pair<std::optional<std::string>, bool> searchIdentifier(const AXElement& element, const std::string& prefix,
                                                             int depth, const AXHelpers::Runtime& runtime);
bool slotNameMatches(const std::optional<std::string>& slotName, const std::string& pluginName);

// The Mixer's children and their channel strips (layout items), as the strip readers list them.
std::optional<std::vector<AXElement>> readChildren(const AXElement& element, const AXHelpers::Runtime& runtime);
// The layout items among the elements (all of them when none is one) and how many roles were unreadable.
std::pair<std::vector<AXElement>, int> filterLayoutItems(const std::vector<AXElement>& elements,
                                                         const AXHelpers::Runtime& runtime);

} // namespace AXPluginInstanceIdentity

} // namespace corvane

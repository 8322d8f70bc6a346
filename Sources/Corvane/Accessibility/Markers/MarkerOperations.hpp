#pragma once

// The records of the marker operations: the Delete route's outcome, the "Number of Items" witness,
// the post-pick read-backs, and the marker capture's shared context (its bound authority, the
// Lock-cell boundaries of an open Marker List, its readers and its evidence).

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+MarkerList.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

struct AccessibilityChannel::MarkerDeleteRouteOutcome {
    enum class Kind { picked, refused };
    enum class RouteState {
        menuAbsent,
        menuUnreadable,
        exactDeleteEntryMissingOrDisabled,
        targetSelectionChangedBeforePick,
        targetSelectionUnreadableBeforePick,
    };
    enum class CancelActionState { advertisedAndIssued, notAdvertised, unreadable };
    Kind kind = Kind::refused;
    bool closeUnconfirmed = false; // picked: the Edit menu was not confirmed closed afterwards
    RouteState state = RouteState::menuAbsent;
    std::optional<AXHelpers::AXStatusError> status;
    bool menuClosed = true; // refused: whether the Edit menu counts as closed
    std::optional<CancelActionState> cancelAction;

    static const char* text(RouteState state);
    static const char* text(CancelActionState state);
};

struct AccessibilityChannel::MarkerListItemCountRead {
    enum class Kind { parsed, unparseable, unreadable, missing, ambiguous };
    Kind kind = Kind::missing;
    std::int64_t count = 0;
    std::string raw;
    std::optional<AXHelpers::AXStatusError> status;
    // Equal for settling: same count when parsed, same kind otherwise; an unreadable read equals nothing.
    bool settlesWith(const MarkerListItemCountRead& other) const;
};

struct AccessibilityChannel::MarkerDeleteInventoryReadback {
    std::vector<std::string> survivorPositions; // sorted position tokens
    std::vector<std::string> survivors;         // sorted identities
    bool positionEvidenceCanonical = false;
    bool emptySurvivorSet = true;
};

struct AccessibilityChannel::MarkerDeleteSettledReadback {
    MarkerDeleteInventoryReadback inventory;
    bool targetRowStillSelected = false;
    MarkerListItemCountRead itemCount;
    bool agreesWith(const MarkerDeleteSettledReadback& other) const;
};

struct AccessibilityChannel::MarkerRowSelection {
    bool selected = false;
    std::optional<bool> changed;
    std::optional<AXHelpers::AXStatusError> status;
};

// What the marker capture, its opener and its restoration share.
namespace MarkerCaptureContext {

// The interface a capture bound before it touched anything.
struct Authority {
    std::int32_t pid = 0;
    AXElement app;
    AXElement main;
    AXElement focusedWindow;
    AXElement focusedElement;
    std::string document;
};

// One row of an already-open Marker List that is the main window, and its first (Lock) cell.
struct LockBoundary {
    AXElement row;
    AXElement cell;
};

// The authority bound for the opener's call, or none.
std::optional<Authority> boundAuthority();
class AuthorityBinding {
public:
    explicit AuthorityBinding(Authority authority);
    ~AuthorityBinding();
    AuthorityBinding(const AuthorityBinding&) = delete;
    AuthorityBinding& operator=(const AuthorityBinding&) = delete;

private:
    std::optional<Authority> previous_;
};

using ScrollInventory = std::vector<std::pair<AXElement, double>>;
using Thrown = AXHelpers::AXStatusError;

// The capture state one request holds.
struct State {
    AXLogicProElements::Runtime runtime;
    nlohmann::json evidence;
    std::string site = "initial_state";
    std::optional<std::int32_t> pid; // the first reading
    AXElement app;
    std::vector<AXElement> windows;
    AXElement main, focusedWindow, focusedElement;
    std::string document;
    std::vector<LockBoundary> boundaries;
    std::vector<AXElement> markerLists;
    ScrollInventory before;
};

nlohmann::json startingEvidence();
std::expected<std::optional<AXValue>, Thrown> readRequiredAttribute(const AXElement& element, const std::string& attribute,
                                                                   std::string& site, const AXHelpers::Runtime& ax);
std::expected<AXElement, Thrown> readRequiredElement(const AXElement& element, const std::string& attribute,
                                                     std::string& site, const AXHelpers::Runtime& ax);
std::expected<std::string, Thrown> readRequiredText(const AXElement& element, const std::string& attribute,
                                                    std::string& site, const AXHelpers::Runtime& ax);
std::expected<std::vector<AXElement>, Thrown> readWindowList(const AXElement& app, std::string& site,
                                                             const AXHelpers::Runtime& ax);
std::expected<std::vector<AXElement>, Thrown> markerListWindows(const std::vector<AXElement>& windows,
                                                                const std::string& document, std::string& site,
                                                                const AXHelpers::Runtime& ax);
std::expected<ScrollInventory, Thrown> scrollInventory(const AXElement& window, std::string& site,
                                                       const std::vector<LockBoundary>& boundaries,
                                                       const AXHelpers::Runtime& ax);
bool sameBarsInOrder(const ScrollInventory& a, const ScrollInventory& b);
bool scrollInventoriesEqual(const ScrollInventory& a, const ScrollInventory& b);
std::optional<double> scrollValue(const ScrollInventory& inventory, const AXElement& bar);
bool containsElement(const std::vector<AXElement>& list, const AXElement& element);
std::vector<AXElement> windowsNotIn(const std::vector<AXElement>& list, const std::vector<AXElement>& other);
bool allContained(const std::vector<AXElement>& part, const std::vector<AXElement>& whole);
bool captureStopRequested();
bool shouldStop(const std::optional<std::int32_t>& pid, const AXLogicProElements::Runtime& runtime);
std::optional<std::vector<MarkerState>> readCapturedRows(const AXElement& window,
                                                         const AXLogicProElements::Runtime& runtime,
                                                         nlohmann::json& evidence);
ChannelResult encodeCapturedMarkers(const std::vector<MarkerState>& rows, nlohmann::json& evidence,
                                    const std::string& site);
ChannelResult captureFailure(HonestContract::FailureError error, const std::string& hint, nlohmann::json& evidence,
                             const std::string& site);
// The unreadable-observation answer for a thrown read.
ChannelResult unreadableObservation(const Thrown& error, nlohmann::json& evidence, const std::string& site);
std::optional<nlohmann::json> parseResultObject(const std::string& text);

} // namespace MarkerCaptureContext

// After the opener returned: ownership of the new window, reading, closing and restoration.
ChannelResult finishCaptureAfterOpener(MarkerCaptureContext::State& state, const ChannelResult& opened);

} // namespace corvane

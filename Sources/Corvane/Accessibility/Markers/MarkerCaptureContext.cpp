// What the marker capture, its opener and its restoration share: the bound authority, the
// required-attribute readers that name the observation they start, the window list and the
// project's Marker List windows, the main window's scroll inventory, the stop tests, the row reader
// and the answers.

#include "Corvane/Accessibility/Lookup/LookupParsing.hpp"
#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Markers/MarkerOperations.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

#include <cmath>

namespace corvane::MarkerCaptureContext {

using nlohmann::json;
namespace LP = AXLogicProElements;

namespace {

// One slot per thread: an opener sees the binding only when it runs on the thread that made it.
std::optional<Authority>& authoritySlot() {
    thread_local std::optional<Authority> slot;
    return slot;
}

Thrown malformed() { return Thrown::malformedAttribute(); }

} // namespace

std::optional<Authority> boundAuthority() { return authoritySlot(); }

// Exchanges the slot's content for the new authority and keeps the old one, so nested bindings
// unwind in order: after the inner one ends, the outer authority is bound again.
AuthorityBinding::AuthorityBinding(Authority authority) : previous_(std::exchange(authoritySlot(), std::move(authority))) {}

AuthorityBinding::~AuthorityBinding() { authoritySlot() = std::move(previous_); }

json startingEvidence() {
    return {{"operation", "nav.capture_markers"},
            {"write_attempted", false},
            {"ui_restored", false},
            {"marker_source", "ax_marker_list"}};
}

// Names the attribute in site before reading, so a failure can be traced to the read that was
// started. An absent or null value becomes the malformed error, which means that a successful
// result holds a value and callers may dereference twice without asking.
std::expected<std::optional<AXValue>, Thrown> readRequiredAttribute(const AXElement& element, const std::string& attribute,
                                                                   std::string& site, const AXHelpers::Runtime& ax) {
    site = attribute;
    auto value = AXHelpers::readAttributeResult(element, attribute, ax);
    if (!value) return std::unexpected(value.error());
    if (!*value || (*value)->isNull()) return std::unexpected(malformed());
    return *value;
}

std::expected<AXElement, Thrown> readRequiredElement(const AXElement& element, const std::string& attribute,
                                                     std::string& site, const AXHelpers::Runtime& ax) {
    auto value = readRequiredAttribute(element, attribute, site, ax);
    if (!value) return std::unexpected(value.error());
    auto e = (*value)->element();
    if (!e) return std::unexpected(malformed());
    return *e;
}

std::expected<std::string, Thrown> readRequiredText(const AXElement& element, const std::string& attribute,
                                                    std::string& site, const AXHelpers::Runtime& ax) {
    auto value = readRequiredAttribute(element, attribute, site, ax);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->isString()) return std::unexpected(malformed());
    auto text = (*value)->string();
    if (!text || text->empty()) return std::unexpected(malformed());
    return *text;
}

// Refuses more than 128 entries, an entry that is not an element, and a repeated window. Since no
// duplicates get through, callers can prove two lists equal by size and containment alone.
std::expected<std::vector<AXElement>, Thrown> readWindowList(const AXElement& app, std::string& site,
                                                             const AXHelpers::Runtime& ax) {
    auto value = readRequiredAttribute(app, "AXWindows", site, ax);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->isArray()) return std::unexpected(malformed());
    auto items = (*value)->array();
    if (!items || items->size() > 128) return std::unexpected(malformed());
    std::vector<AXElement> windows;
    for (const auto& item : *items) {
        auto e = item.element();
        if (!e || containsElement(windows, *e)) return std::unexpected(malformed());
        windows.push_back(*e);
    }
    return windows;
}

// Each window needs a readable, non-empty title, so a single one without it makes the whole answer
// an error. AXDocument is asked for only once the title ends in a known suffix; other windows may
// lack a document.
std::expected<std::vector<AXElement>, Thrown> markerListWindows(const std::vector<AXElement>& windows,
                                                                const std::string& document, std::string& site,
                                                                const AXHelpers::Runtime& ax) {
    std::vector<AXElement> out;
    for (const auto& w : windows) {
        auto title = readRequiredText(w, "AXTitle", site, ax);
        if (!title) return std::unexpected(title.error());
        bool markerList = false;
        for (const auto& suffix : LP::markerListTitleSuffixes()) markerList = markerList || TextRules::endsWith(*title, suffix);
        if (!markerList) continue;
        auto doc = readRequiredText(w, "AXDocument", site, ax);
        if (!doc) return std::unexpected(doc.error());
        if (*doc == document) out.push_back(w);
    }
    return out;
}

// Walks the window for scroll bars and returns them in walk order with their values, or an error
// if anything checked is out of line. The same boundaries should be passed each time, so that two
// inventories of an unchanged window can be compared bar by bar.
std::expected<ScrollInventory, Thrown> scrollInventory(const AXElement& window, std::string& site,
                                                       const std::vector<LockBoundary>& boundaries,
                                                       const AXHelpers::Runtime& ax) {
    site = "scroll_inventory";
    // The walk never asks a Lock cell for its children.
    AXHelpers::Runtime walk = ax;
    // Copies ax and the boundaries into the closure; a bounded cell answers with no children, so
    // the walk treats it as a leaf.
    walk.childrenResult = [ax, boundaries](const AXElement& e) -> AXHelpers::Result<std::vector<AXElement>> {
        for (const auto& b : boundaries)
            if (b.cell == e) return std::vector<AXElement>{};
        return AXHelpers::readChildrenResult(e, ax);
    };
    walk.attributeValuesResult = nullptr; // single reads, so the walk's visitors see every element
    bool violation = false;
    std::vector<bool> reached(boundaries.size(), false);
    auto roleVisitor = [&](const AXElement& e, const std::optional<std::string>& role) {
        for (const auto& b : boundaries) {
            if (b.cell == e && role != std::optional<std::string>("AXCell")) violation = true;
            if (b.row == e && role != std::optional<std::string>("AXRow")) violation = true;
        }
    };
    // Marks a row as reached when the walk reads its children, and checks that its first child is
    // still the paired cell. An emptied row, or one with another cell in front, spoils the whole
    // inventory.
    auto childrenVisitor = [&](const AXElement& e, const std::vector<AXElement>& kids) {
        for (std::size_t i = 0; i < boundaries.size(); ++i) {
            if (!(boundaries[i].row == e)) continue;
            reached[i] = true;
            if (kids.empty() || !(kids.front() == boundaries[i].cell)) violation = true;
        }
    };
    // Without a trace context the walk goes on unless the task is cancelled; with one, it also
    // stops once the context no longer owns the gate.
    auto keepGoing = [] {
        if (SessionPopulationObservation::isCurrentTaskCancelled()) return false;
        auto context = OperationTraceContext::current();
        return !context || context->ownsGate();
    };
    std::vector<AXElement> bars;
    auto walked = AXHelpers::collectDescendantsWithStatus(window, AXHelpers::WalkFilter{std::string("AXScrollBar")}, 32,
                                                          walk, true, keepGoing, roleVisitor, childrenVisitor, bars);
    if (!walked) {
        // A walk that ends with nothing there is turned into the malformed error, so it cannot be
        // mistaken for a window without scroll bars.
        if (walked.error().isNothingThere()) return std::unexpected(malformed());
        return std::unexpected(walked.error());
    }
    if (violation || bars.size() > 32) return std::unexpected(malformed());
    // A row the walk did not come to means that the boundaries no longer describe this window.
    for (bool r : reached)
        if (!r) return std::unexpected(malformed());
    ScrollInventory inventory;
    for (const auto& bar : bars) {
        for (const auto& [seen, value] : inventory)
            if (seen == bar) return std::unexpected(malformed());
        auto owner = readRequiredElement(bar, "AXWindow", site, ax);
        if (!owner) return std::unexpected(owner.error());
        if (!(*owner == window)) return std::unexpected(malformed());
        auto value = readRequiredAttribute(bar, "AXValue", site, ax);
        if (!value) return std::unexpected(value.error());
        // A boolean is refused explicitly before the number test, and the number must be finite
        // and within 0 to 1: 0, 0.5 and 1 pass, 1.2 and NaN do not.
        if ((*value)->isBoolean() || !(*value)->isNumber()) return std::unexpected(malformed());
        double v = *(*value)->number();
        if (!std::isfinite(v) || v < 0 || v > 1) return std::unexpected(malformed());
        inventory.emplace_back(bar, v);
    }
    // The reads above may have left AXValue in site; it is set back so that a later refusal by the
    // caller names the inventory.
    site = "scroll_inventory";
    return inventory;
}

bool sameBarsInOrder(const ScrollInventory& a, const ScrollInventory& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i].first == b[i].first)) return false;
    return true;
}

// Values are compared without tolerance, so 0.5 against 0.5001 counts as changed.
bool scrollInventoriesEqual(const ScrollInventory& a, const ScrollInventory& b) {
    if (!sameBarsInOrder(a, b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i].second == b[i].second)) return false;
    return true;
}

std::optional<double> scrollValue(const ScrollInventory& inventory, const AXElement& bar) {
    for (const auto& [e, v] : inventory)
        if (e == bar) return v;
    return std::nullopt;
}

bool containsElement(const std::vector<AXElement>& list, const AXElement& element) {
    for (const auto& e : list)
        if (e == element) return true;
    return false;
}

std::vector<AXElement> windowsNotIn(const std::vector<AXElement>& list, const std::vector<AXElement>& other) {
    std::vector<AXElement> out;
    for (const auto& e : list)
        if (!containsElement(other, e)) out.push_back(e);
    return out;
}

// Works in one direction: {A, B} is contained in {A, B, C}. Callers add a size comparison where
// extra windows matter.
bool allContained(const std::vector<AXElement>& part, const std::vector<AXElement>& whole) {
    for (const auto& e : part)
        if (!containsElement(whole, e)) return false;
    return true;
}

bool captureStopRequested() {
    if (SessionPopulationObservation::isCurrentTaskCancelled()) return true;
    auto context = OperationTraceContext::current();
    return context && !context->ownsGate();
}

// True means stop. An unset pid, a missing callback and a process that differs each lead to it, so
// an unanswered question counts against going on.
bool shouldStop(const std::optional<std::int32_t>& pid, const LP::Runtime& runtime) {
    if (captureStopRequested() || !pid) return true;
    auto logic = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (logic != pid) return true;
    auto focused = runtime.focusedApplicationPID ? runtime.focusedApplicationPID() : std::nullopt;
    return focused != pid;
}

// Reports failure by an empty optional with the reason in evidence, not through the site or a
// thrown ReadFailed, which lets the capture go on to close and restore. A window without a table
// is recorded with the no-value status.
std::optional<std::vector<MarkerState>> readCapturedRows(const AXElement& window, const LP::Runtime& runtime,
                                                         json& evidence) {
    auto fail = [&evidence](std::string_view site, const Thrown& status) -> std::optional<std::vector<MarkerState>> {
        evidence["marker_read_failure_site"] = std::string(site);
        evidence["marker_read_status"] = status.code();
        return std::nullopt;
    };
    auto table = LP::findMarkerListTable(window, runtime.ax);
    if (!table) return fail("table_lookup", table.error());
    if (!*table) return fail("table_lookup", Thrown::status(AXHelpers::kNoValue));
    auto rows = LP::readMarkerListRows(**table, window, runtime.ax);
    if (!rows) return fail(LP::markerListReadFailureSiteText(rows.error().site), rows.error().status);
    return rows->markers;
}

// Markers are gathered in a local array and enter the evidence once all of them are encoded, so a
// failure part-way answers without a partial list.
ChannelResult encodeCapturedMarkers(const std::vector<MarkerState>& rows, json& evidence, const std::string& site) {
    json markers = json::array();
    try {
        for (const auto& m : rows) markers.push_back(toJSON(m));
    } catch (const json::exception&) {
        return captureFailure(HonestContract::FailureError::readbackUnavailable, "Captured markers could not be encoded.",
                              evidence, site);
    }
    evidence["markers"] = markers;
    return ChannelResult::success(HonestContract::encodeVerified(evidence));
}

ChannelResult captureFailure(HonestContract::FailureError error, const std::string& hint, json& evidence,
                             const std::string& site) {
    evidence["observation"] = site;
    return ChannelResult::error(HonestContract::encodeFailure(error, hint, evidence));
}

// The raw code is added only when the error came from an Accessibility status; for other sources
// ax_status alone is given.
ChannelResult unreadableObservation(const Thrown& error, json& evidence, const std::string& site) {
    evidence["ax_status"] = error.code();
    if (error.source == Thrown::Source::axStatus) evidence["ax_code"] = error.raw;
    return captureFailure(HonestContract::FailureError::readbackUnavailable,
                          "Capture or restoration observation was unreadable; no unknown window was closed.", evidence,
                          site);
}

// Parses without exceptions. Broken text and valid JSON of another kind, such as an array, both
// give no value.
std::optional<json> parseResultObject(const std::string& text) {
    auto parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

} // namespace corvane::MarkerCaptureContext

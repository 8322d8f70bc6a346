#pragma once

// The read-only session population report, "corvane_session_population.v1": what one census capture
// proves about the open project, domain by domain, with a coverage and ordered reasons wherever the
// proof falls short. Building it is pure (request and capture in, report out) and never fails; it is
// written only as compact canonical JSON (keys in byte order, "\/"), each absent field in its one
// fixed form, and values that exist only on the wire computed while writing.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/State/SessionPopulationCapture.hpp"

namespace corvane::SessionPopulationObservation {

inline constexpr const char* populationSchema = "corvane_session_population.v1";

/// Whether the report is kept for lookup; the inspection command sets it, the builder leaves it absent.
struct SnapshotRetention {
    bool retained = false;
    std::optional<std::string> reason;
    int ttlSeconds = 60;
    int capacity = 8;
    std::int64_t maxBytes = 2097152;
};

struct ProjectSection {
    ProjectStatus status = ProjectStatus::unobserved;
    std::optional<std::string> projectRef;
    std::string name;
    std::optional<std::string> filePath;
    std::uint64_t projectEpoch = 0;
    std::optional<std::uint64_t> topologyGeneration;
};

struct CaptureWindow {
    std::string beganAt;
    std::string endedAt;
};

struct Sources {
    std::string tracks;
    std::string strips;
    std::string expectedCount = "project_file";
};

struct TrackRow {
    std::int64_t row = 0;
    std::int64_t trackIndex = 0;
    std::string name;
    std::string type;
    std::string typeSource = "header_aggregate";
    std::optional<bool> isStackHeader;
    std::optional<bool> stackCollapsed;
    std::optional<bool> hidden;
    std::string parent = "unknown";
    std::optional<std::string> parentSource;
    std::string depth = "unknown";
    std::optional<std::int64_t> observedDepth; // decides how "parent" and "depth" are written
    std::optional<std::string> depthSource;
    std::optional<bool> isSelected;
    std::optional<bool> placeholder;
    std::optional<std::string> trackRef;
};

struct TrackWitnesses {
    std::optional<std::int64_t> firstRow;
    std::optional<std::int64_t> lastRow;
    std::int64_t count = 0;
    std::optional<std::int64_t> expectedCount;
    std::optional<std::string> expectedCountSource;
    std::optional<bool> expectedCountMatchesRail;
    std::optional<bool> hiddenTracksShown;
    std::optional<std::string> populationEndSource;
    std::optional<std::string> selectionMembershipSource;
};

struct TracksSection {
    Coverage coverage = Coverage::unavailable;
    std::vector<Reason> reasons;
    TrackWitnesses witnesses;
    std::vector<TrackRow> rows;
    std::vector<std::int64_t> ambiguousTrackIndices;
    std::vector<std::int64_t> collapsedStackRows;
};

// The buses a strip's output menu offered during the request's own checked output read.
struct ObservedBusNamespace {
    std::vector<std::int64_t> busNumbers;
    std::string source = "ax_output_bus_menu";
    std::string namespaceAvailability = "not_observed";
    bool operator==(const ObservedBusNamespace&) const = default;
};

struct StripRow {
    std::int64_t stripIndex = 0;
    std::optional<std::string> name;
    std::optional<std::string> nameReadError;
    std::optional<std::string> output;
    std::optional<std::string> input;
    std::optional<InputSlotObservation> inputObservation;
    std::optional<std::int64_t> pluginCount;
    std::optional<std::string> pluginsSource;
    std::optional<std::string> mixerStripRef;
    std::optional<std::vector<SendSlotObservation>> sendSlots;
    std::optional<StripTypeLabelObservation> observedTypeLabel;
    std::optional<CheckedInputObservation> checkedInput;
    std::optional<ObservedBusNamespace> observedBusNamespace;
};

struct StripWitnesses {
    std::int64_t count = 0;
    std::optional<MixerPresentation> presentation;
    std::optional<std::int64_t> expectedCount;
    std::optional<std::string> populationEndSource;
};

struct StripsSection {
    Coverage coverage = Coverage::unavailable;
    std::vector<Reason> reasons;
    StripWitnesses witnesses;
    std::vector<StripRow> rows;
};

struct AssociationRow {
    std::int64_t trackIndex = 0;
    std::string trackRef;
    std::string mixerStripRef;
    std::string source;
};

struct DisclosureExposureRow {
    std::string stackRef;
    std::vector<std::string> exposedTrackRefs;
    std::string source = "owned_disclosure_exposure";
    std::optional<std::vector<std::string>> directChildTrackRefs;
    std::optional<std::string> directChildrenSource;
};

struct DomainSection {
    Coverage coverage = Coverage::unavailable;
    std::vector<Reason> reasons;
    std::optional<std::vector<AssociationRow>> rows;
    std::optional<std::vector<DisclosureExposureRow>> disclosureExposures;
};

struct Overall {
    bool complete = false;
    std::vector<Domain> incompleteDomains;
};

struct Report {
    std::string schema = populationSchema;
    bool readOnly = true;
    std::string snapshotId;
    std::optional<SnapshotRetention> snapshotRetention;
    Scope scope = Scope::wholeProject;
    std::vector<Domain> requestedDomains;
    ProjectSection project;
    CaptureWindow capture;
    Sources sources;
    TracksSection tracks;
    StripsSection strips;
    DomainSection associations;
    DomainSection hierarchy;
    std::optional<RoutingSection> routing;
    std::optional<DomainSection> color;
    Overall overall;
    UIEffects uiEffects;
    std::optional<PresentationObservation> presentationObservation;
    ProcessUtils::LogicHostObservation hostObservation;
};

/// The whole report of one capture for one request; pure, never fails, leaves the retention absent.
Report makeReport(const Request& request, const Capture& capture);

/// The domain section with no rows: "unstable" with the stability reason when there is one, else
/// "unavailable" with the default reason.
DomainSection unavailableSection(Reason defaultReason, const std::optional<Reason>& stability);
/// The requested domains (request order, repeats kept) whose section is not complete; an absent routing
/// or color section counts as unavailable.
std::vector<Domain> incompleteDomains(const std::vector<Domain>& domains, const Report& report);

/// The report form of one cached send slot: a destination is known only from this request's held
/// checked send read; a cached claim is never carried over.
SendSlotObservation censusSendSlot(const SendSlotObservation& slot, bool stripEvidence, const Capture& capture,
                                   const ChannelStripState& strip,
                                   const std::vector<SendSlotObservation>& stripSlots);
/// The buses the strip's own output menu offered during this request's held read, or nothing.
std::optional<ObservedBusNamespace> observedOutputBusNamespace(const ChannelStripState& strip,
                                                               const Capture& capture, bool stripEvidence);

/// "mixer_not_visible" for a Mixer never read, "ax_poll" while the read is at most `maxAgeSeconds`
/// old at `now` (inclusive), "cache_stale" after.
std::string mixerDataSource(Date fetchedAt, Date now, double maxAgeSeconds);

nlohmann::json toJSON(const Report& report);
nlohmann::json toJSON(const StripRow& row);
nlohmann::json toJSON(const TrackRow& row);
nlohmann::json toJSON(const RoutingSection& section);
nlohmann::json toJSON(const CheckedInputObservation& observation);
/// The report as compact canonical text; the error is the writer's description.
std::expected<std::string, std::string> encodePopulationReportJSONString(const Report& report);

} // namespace corvane::SessionPopulationObservation

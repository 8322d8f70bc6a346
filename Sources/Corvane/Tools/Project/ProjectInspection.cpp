// The session inspection command: the request read from the params, the acquisition (a request-owned
// fresh read, or the cache alone), the report, its retention under its snapshot id and the lookup
// that answers a retained report again byte for byte.

#include "Corvane/Tools/Project/ProjectDispatcher.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/ParamValues.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"

namespace corvane::ProjectDispatcher {

using nlohmann::json;
using SessionPopulationObservation::AcquisitionError;
using SessionPopulationObservation::Domain;
using SessionPopulationObservation::Request;
using SessionPopulationObservation::Scope;
using SessionPopulationObservation::UIEffects;

namespace {

// Requested names are matched against this table; the list text below only words the refusals. A
// new domain needs an entry in both.
constexpr std::pair<Domain, const char*> inspectionDomainNames[] = {
    {Domain::tracks, "tracks"},     {Domain::strips, "strips"},   {Domain::associations, "associations"},
    {Domain::hierarchy, "hierarchy"}, {Domain::routing, "routing"}, {Domain::color, "color"},
};

const std::string inspectionDomainList = "tracks|strips|associations|hierarchy|routing|color";
const std::string inspectionScopeList = "whole_project|selection";

// Used while the request is being read, before any acquisition, so there is no effects record to
// report and the false write flag holds.
ToolResult inspectionInvalid(const std::string& hint) {
    return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::invalidParams, hint,
                                                        json{{"write_attempted", false}}),
                          true);
}

ToolResult inspectionRefusal(HonestContract::FailureError error, const std::string& hint, const json& extra) {
    return makeToolResult(HonestContract::encodeFailure(error, hint, extra), true);
}

// A project file path is bound when, trimmed, it is absolute.
bool inspectionPathBound(const std::optional<std::string>& path) {
    // A leading space before "/a/Song" is tolerated, while "Song", blank text and a missing path
    // are not bound. An unbound project can still be reported on, but its report is not retained.
    if (!path) return false;
    auto trimmed = trimWhitespaceAndNewlines(*path);
    return !trimmed.empty() && trimmed.front() == '/';
}

// Turns a stop into its error code and hint. Cancellation and deadline have codes of their own;
// the other three share readbackUnavailable and differ only in the hint.
std::pair<HonestContract::FailureError, std::string> classifyAcquisitionError(AcquisitionError error) {
    using F = HonestContract::FailureError;
    switch (error) {
    case AcquisitionError::cancelled:
        return {F::cancelled, "Fresh population acquisition was cancelled; no replacement report was published."};
    case AcquisitionError::deadline:
        return {F::operationTimeout,
                "Fresh population acquisition exceeded its owned deadline; no replacement report was published."};
    case AcquisitionError::ownershipLost:
        return {F::readbackUnavailable, "Fresh population could not retain operation ownership or cache/project "
                                        "custody; no replacement report was published."};
    case AcquisitionError::pollerStopped:
        return {F::readbackUnavailable,
                "The registered population producer is stopped; no replacement report was published."};
    case AcquisitionError::textEditing:
        return {F::readbackUnavailable, "Fresh population acquisition was stopped by its keyboard-focus/observation "
                                        "guard; no replacement report was published."};
    }
    // Reached only by a value outside the enumerators handled above.
    return {F::readbackUnavailable, ""};
}

// The starting verdict in acquisitionFailureResult, kept whenever no acquisition stop can be found
// in the failure.
const std::pair<HonestContract::FailureError, std::string> inspectionOtherFailure = {
    HonestContract::FailureError::readbackUnavailable,
    "Fresh population acquisition could not verify its owned observation; no replacement report was published."};

} // namespace

UIEffects neutralUIEffects() { return UIEffects{false, "not_applicable", {}, {}, std::nullopt}; }

// The navigation flag appears at the top level and inside "ui_effects", both from the same value,
// so the two cannot disagree. A missing reason is written as null, which keeps the set of keys
// constant.
json inspectionEffectsFields(const UIEffects& effects) {
    json reason = effects.reason ? json(*effects.reason) : json(nullptr);
    return json{{"write_attempted", false},
                {"navigation_performed", effects.navigationPerformed},
                {"ui_effects",
                 {{"navigation_performed", effects.navigationPerformed},
                  {"restoration", effects.restoration},
                  {"changed", effects.changed},
                  {"attempted", effects.attempted},
                  {"reason", reason}}}};
}

// Fields are read in a fixed order and the first invalid one ends the read with its refusal, so a
// caller with two mistakes hears of one at a time.
InspectionRequestRead parseInspectionRequest(const json& params) {
    Request request;
    // Params that are not an object, such as null, are read as an empty object and so yield the
    // default request.
    const json object = params.is_object() ? params : json::object();
    if (auto it = object.find("scope"); it != object.end()) {
        if (!it->is_string()) return std::unexpected(inspectionInvalid("'scope' must be a string: " + inspectionScopeList));
        const auto& scope = it->get_ref<const std::string&>();
        if (scope == "whole_project") request.scope = Scope::wholeProject;
        else if (scope == "selection") request.scope = Scope::selection;
        else return std::unexpected(inspectionInvalid("'scope' must be one of " + inspectionScopeList + "; got '" + scope + "'"));
    }
    // A missing "domains" and an empty one differ: the first selects the four defaults, the second
    // is refused. Routing and color are left out of the defaults and must be asked for by name.
    if (auto it = object.find("domains"); it != object.end()) {
        if (!it->is_array()) return std::unexpected(inspectionInvalid("'domains' must be an array of " + inspectionDomainList));
        for (const auto& element : *it) {
            if (!element.is_string())
                return std::unexpected(inspectionInvalid("'domains' must contain only strings: " + inspectionDomainList));
            const auto& name = element.get_ref<const std::string&>();
            auto known = std::find_if(std::begin(inspectionDomainNames), std::end(inspectionDomainNames),
                                      [&](const auto& entry) { return name == entry.second; });
            if (known == std::end(inspectionDomainNames))
                return std::unexpected(
                    inspectionInvalid("'domains' member '" + name + "' is not one of " + inspectionDomainList));
            // Repeats are dropped and first-seen order is kept: strips, tracks, strips becomes
            // strips, tracks.
            if (std::find(request.domains.begin(), request.domains.end(), known->first) == request.domains.end())
                request.domains.push_back(known->first);
        }
        // Only an empty array gets here, because each element either adds a domain, repeats one
        // already added or has returned a refusal.
        if (request.domains.empty())
            return std::unexpected(inspectionInvalid("'domains' must name at least one of " + inspectionDomainList));
    } else {
        request.domains = {Domain::tracks, Domain::strips, Domain::associations, Domain::hierarchy};
    }
    // Navigation needs a literal true. A missing value means no consent, and a value of another
    // type is refused rather than converted.
    auto consent = readLiteralBoolParam(object, "allow_ui_navigation");
    if (consent.kind == LiteralBoolRead::Kind::invalid) return std::unexpected(inspectionInvalid(consent.message));
    request.allowUINavigation = consent.kind == LiteralBoolRead::Kind::value && consent.value;
    if (auto it = object.find("project_ref"); it != object.end() && it->is_string())
        request.projectRef = trimWhitespaceAndNewlines(it->get_ref<const std::string&>());
    return request;
}

// Unwraps the failure until it finds an acquisition stop: the failure may be the stop itself, a
// read error carrying one, or a navigation error whose cause is either. For example, a navigation
// error caused by a passed deadline answers operationTimeout together with the navigation's own
// effects.
ToolResult acquisitionFailureResult(const StatePoller::AcquisitionFailure& failure, const UIEffects& effects) {
    UIEffects chosen = effects;
    std::pair<HonestContract::FailureError, std::string> verdict = inspectionOtherFailure;
    auto classifyRead = [&](const SessionPopulationObservation::PopulationReadError& read) {
        // A read that ran into an acquisition stop reports that stop.
        if (read.acquisition) verdict = classifyAcquisitionError(*read.acquisition);
    };
    if (const auto* error = std::get_if<AcquisitionError>(&failure)) {
        verdict = classifyAcquisitionError(*error);
    } else if (const auto* read = std::get_if<SessionPopulationObservation::PopulationReadError>(&failure)) {
        classifyRead(*read);
    } else if (const auto* navigation = std::get_if<SessionPopulationObservation::NavigationAcquisitionError>(&failure)) {
        // The navigation's record replaces the caller's, since the interface may already have been
        // changed before the failure and the refusal must say so.
        chosen = navigation->effects;
        if (const auto* cause = std::get_if<AcquisitionError>(&navigation->cause)) verdict = classifyAcquisitionError(*cause);
        else if (const auto* cause = std::get_if<SessionPopulationObservation::PopulationReadError>(&navigation->cause))
            classifyRead(*cause);
    }
    return inspectionRefusal(verdict.first, verdict.second, inspectionEffectsFields(chosen));
}

// Reduces the checkpoint to yes or no for use as a callback while the cache retains a report. The
// cause is lost here, so inspectSession asks the checkpoint again when retaining fails.
bool inspectionRetentionStopCheck(const Services& services) {
    if (!services.populationProducer || !services.acquisitionCheckpoint) return false;
    return services.acquisitionCheckpoint().has_value();
}

// Reads only what is retained and never starts an acquisition. Without a cache the answer is the
// same as for an unknown id.
ToolResult lookupInspection(const std::string& snapshotID, const Services& services) {
    std::optional<std::string> text;
    if (services.cache)
        text = services.cache->isolated(
            [&](StateCache::Isolated& state) { return state.retainedSessionReportJSON(snapshotID); });
    if (!text)
        return inspectionRefusal(HonestContract::FailureError::staleSnapshot,
                                 "snapshot_id is unknown, expired, evicted, or belongs to another project or session; "
                                 "no replacement report was generated",
                                 json{{"write_attempted", false}});
    return makeToolResult(std::move(*text), false);
}

// The retention block is set after the report is made and before it is encoded, because it is part
// of the text.
std::expected<std::string, std::string> encodeInspectionReport(const Request& request,
                                                               const SessionPopulationObservation::Capture& capture,
                                                               const SnapshotRetention& retention) {
    auto report = SessionPopulationObservation::makeReport(request, capture);
    report.snapshotRetention = retention;
    return SessionPopulationObservation::encodePopulationReportJSONString(report);
}

// The order matters: missing services are refused before anything is read, then come the capture,
// the project match, the encoding, the checkpoint and last the retention. A report is handed out
// as retained only once the cache has accepted it.
ToolResult inspectSession(const Request& request, const Services& services) {
    if (request.allowUINavigation && !services.populationProducer)
        return inspectionRefusal(HonestContract::FailureError::notImplemented,
                                 "inspect_session: allow_ui_navigation=true requires the registered request-owned "
                                 "producer; a cache-only inspection cannot navigate.",
                                 json{{"write_attempted", false}, {"navigation_performed", false}});
    // Checked before the producer runs, so that no navigation takes place for a report that could
    // not be built or kept.
    if (!services.populationReport || !services.cache)
        return inspectionRefusal(HonestContract::FailureError::notImplemented,
                                 "inspect_session: the session population report is not available in this build; "
                                 "nothing was read.",
                                 json{{"write_attempted", false}, {"navigation_performed", false}});
    UIEffects effects = neutralUIEffects();
    SessionPopulationObservation::Capture capture;
    if (services.populationProducer) {
        // Neutral effects are passed on failure; a navigation error brings its own and overrides
        // them.
        auto produced = (*services.populationProducer)(request);
        if (!produced) return acquisitionFailureResult(produced.error(), effects);
        capture = std::move(*produced);
    } else {
        std::function<Date()> clock = services.clock;
        if (!clock) clock = [] { return std::chrono::system_clock::now(); };
        capture = SessionPopulationObservation::capture(*services.cache, services.targetRegistry.get(),
                                                        services.projectFileReader, request.projectRef, clock,
                                                        std::nullopt, {});
    }
    // From here on the refusals carry what the producer did to the interface, even though no
    // report is returned.
    if (capture.freshPopulation) effects = capture.freshPopulation->uiEffects;

    // The reference the caller expects must still name the project the capture saw.
    if (capture.requestedProjectMatches == std::optional<bool>(false)) {
        // Only an explicit mismatch is refused. An empty match result goes on to the report.
        json extra = inspectionEffectsFields(effects);
        extra["operation"] = "project.inspect_session";
        extra["project_ref"] = request.projectRef.value_or("");
        return inspectionRefusal(HonestContract::FailureError::staleTargetReference,
                                 "project_ref does not name the project the state cache holds (it changed after "
                                 "the reference was issued); no report was built",
                                 extra);
    }

    const bool bound = inspectionPathBound(capture.project.filePath);
    SnapshotRetention retention;
    // Written before the cache has been asked, because the encoded text must already contain the
    // flag. The code below has to make it true or withhold the text.
    retention.retained = bound;
    if (!bound) retention.reason = "project_identity_unobserved";
    auto encoded = services.populationReport(request, capture, retention);
    if (!encoded)
        return makeToolResult("{\"error\":\"inspect_session encode failed: " + escapeJSONString(encoded.error()) + "\"}",
                              true);
    // Finds no stop when there is no producer, since a cache-only inspection has no request-owned
    // acquisition to lose.
    auto checkpointFailure = [&]() -> std::optional<AcquisitionError> {
        if (!services.populationProducer || !services.acquisitionCheckpoint) return std::nullopt;
        return services.acquisitionCheckpoint();
    };
    // Building the report takes time in which the request may have been cancelled or run past its
    // deadline, so the checkpoint is read again before anything is handed out.
    if (auto stop = checkpointFailure()) return acquisitionFailureResult(*stop, effects);
    // The report already says that it is not retained, so it can be answered at once; its snapshot
    // id cannot be looked up later.
    if (!bound) return makeToolResult(std::move(*encoded), false);

    // Epoch and path are those of the capture, not of this moment, so a project that changed in
    // between can be told apart. The stop check is passed in so that it can be consulted during
    // the same visit.
    const bool retained = services.cache->isolated([&](StateCache::Isolated& state) {
        return state.retainSessionReport(capture.captureID, *encoded, capture.projectEpoch, capture.project.filePath,
                                         capture, request, [&] { return inspectionRetentionStopCheck(services); });
    });
    // The text given to the cache is the text returned, which is what lets a later lookup repeat
    // it byte for byte.
    if (retained) return makeToolResult(std::move(*encoded), false);
    // Separates a stop from the other reasons for failing, so that a cancelled request answers
    // cancelled and not staleSnapshot.
    if (auto stop = checkpointFailure()) return acquisitionFailureResult(*stop, effects);
    // The encoded report is dropped here because its text claims to be retained.
    return inspectionRefusal(HonestContract::FailureError::staleSnapshot,
                             "capture could not be retained (project changed, document closed, or report exceeds 2 "
                             "MiB); no reusable snapshot was issued",
                             inspectionEffectsFields(effects));
}

} // namespace corvane::ProjectDispatcher

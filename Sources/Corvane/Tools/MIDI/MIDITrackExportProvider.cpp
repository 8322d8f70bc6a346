/*
 * Runs one export session against the live project: it observes the tracks, runs the export panel
 * at most once, and can give a track a temporary name and take it back. The first successful
 * observe fixes current_, bindings_ and hold_, which later steps compare with the live state, so
 * it must come first. acquireTemporaryRename replaces current_ and hold_ and hands out a lease,
 * whose restore puts the name back and builds them anew. Once ended_ is set the session refuses
 * further work, so a failure during an active lease must not set it before restore has run.
 * operations() exposes these steps as closures.
 */
#include "Corvane/Tools/MIDI/MIDITrackExportProvider.hpp"

#include <algorithm>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"

namespace corvane::MIDITrackExportProvider {

namespace {

namespace SPO = SessionPopulationObservation;
using MIDITrackFileExport::Failure;
using MIDITrackFileExport::TemporaryRenameAcquisition;
using MIDITrackFileExport::TemporaryRenameCleanupStatus;
using MIDITrackFileExport::TemporaryRenameRestoration;
using F = Failure::Case;
using Kind = TemporaryRenameAcquisition::Kind;

// This text answers several different preflight checks, so it does not tell which of them failed.
constexpr const char* kBaselineNotCurrent = "temporary rename baseline was not current";
constexpr const char* kTargetNotCurrent = "temporary rename target was not current";
constexpr const char* kProviderRefused = "verified rename provider refused before write";
constexpr const char* kEffectNotVerified = "temporary rename effect was not verified with an owned inverse";
constexpr const char* kRolledBack = "temporary rename lost physical target continuity and was rolled back";
constexpr const char* kRollbackUnconfirmed =
    "temporary rename lost physical target continuity; restoration was unconfirmed";
constexpr const char* kLeaseConsumed = "temporary rename lease was already consumed";
constexpr const char* kChangedBeforeRestoration = "owned temporary target or name changed before restoration";
constexpr const char* kRestorationNotVerified = "owned temporary name restoration was not verified";

// Also the answer when a needed collaborator is absent, not just when the target has moved.
std::unexpected<Error> stale() {
    return std::unexpected(Error{Failure::of(F::staleTarget)});
}

// Promises that nothing was written, so callers use it only before the rename or when the adapter
// itself reports a rejection before writing.
TemporaryRenameAcquisition refusedBeforeWrite(std::string detail) {
    TemporaryRenameAcquisition a;
    a.kind = Kind::refusedBeforeWrite;
    a.detail = std::move(detail);
    return a;
}

// For a rename that was attempted but can't be used. Callers set ended_ before returning it,
// because the track's name is no longer known for sure.
TemporaryRenameAcquisition unsettled(std::optional<std::string> residual, TemporaryRenameCleanupStatus status,
                                     std::string detail) {
    TemporaryRenameAcquisition a;
    a.kind = Kind::unsettled;
    a.residualName = std::move(residual);
    a.cleanupStatus = status;
    a.detail = std::move(detail);
    return a;
}

TemporaryRenameRestoration refused(std::optional<std::string> residual, std::string detail) {
    TemporaryRenameRestoration r;
    r.kind = MIDITrackFileExport::RestorationKind::refused;
    r.residualName = std::move(residual);
    r.detail = std::move(detail);
    return r;
}

// The first position whose track carries `reference`, and how many carry it.
std::pair<std::optional<std::size_t>, std::size_t> positionOf(const Observation& observation,
                                                              const std::string& reference) {
    // Counting goes on past the first hit so that duplicates show: looking for A among A, B, A
    // gives position 0 and count 2, which acquireTemporaryRename refuses because it would not know
    // which track to rename.
    std::optional<std::size_t> first;
    std::size_t count = 0;
    for (std::size_t i = 0; i < observation.tracks.size(); ++i) {
        if (observation.tracks[i].reference != reference) continue;
        if (!first) first = i;
        ++count;
    }
    return {first, count};
}

// The live names hold exactly the observed tracks, each at its index, byte for byte.
bool liveNamesMatch(const std::optional<std::map<std::int64_t, std::string>>& names, const Observation& observation) {
    // The size check catches a live track that the observation lacks, which the loop over observed
    // tracks could not notice. Unreadable names count as a mismatch.
    if (!names || names->size() != observation.tracks.size()) return false;
    for (const auto& track : observation.tracks) {
        auto it = names->find(track.index);
        if (it == names->end() || it->second != track.name) return false;
    }
    return true;
}

// Proves that the reference still leads to the same physical track, not merely to one with the
// same name or index. A missing resolver or an unresolved binding counts as no.
bool resolvesTo(const Collaborators& c, const std::string& reference, const AXTrackBinding::Binding& binding) {
    if (!c.resolveBinding) return false;
    auto bound = c.resolveBinding(reference);
    return bound && bound->physicalTrack && bound->physicalTrack->equals(binding);
}

// The header still has (or still lacks) the disclosure triangle it was bound with; a change retires
// the binding's shape for good.
bool disclosureHolds(const AXTrackBinding::Binding& binding) {
    const auto reading = AXLogicProElements::readDisclosureExpanded(binding.header, binding.runtime.ax);
    // A reading that can't tell gives false without retiring the shape; only a reading that
    // contradicts the bound state does that.
    if (!reading.hasDisclosure || !binding.shape || !binding.shape->stackHeader) return false;
    if (binding.shape->retired()) return false;
    if (*binding.shape->stackHeader != *reading.hasDisclosure) {
        binding.shape->retire();
        return false;
    }
    return true;
}

std::optional<int> resolveIndex(const AXTrackBinding::Binding& binding) {
    return binding.resolveHeaderIndex(nullptr, true, std::nullopt);
}

} // namespace

// Keeps cancellation apart from other checkpoint refusals, so that a stopped export can be
// reported as cancelled and not as a general failure.
Error acquisitionFailure(SPO::AcquisitionError error) {
    if (error == SPO::AcquisitionError::cancelled) return MIDITrackFileExport::TaskCancelled{};
    return MIDITrackFileExport::OtherFailure{std::string("acquisition checkpoint: ") + SPO::acquisitionErrorName(error)};
}

// What the restore of one lease captured when the lease was made.
struct Session::Lease {
    // The binding held before the rename. The restore reaches the header through it, so it does
    // not have to search for the track by name.
    AXTrackBinding::Binding target;
    Observation renamed;  // the observation after the rename
    Observation baseline; // the observation the rename started from
    std::string temporaryName;
    std::string targetReference;
    std::string originalName;
    std::int64_t index = 0;
    // The undo step from the rename's receipt; the lease is made only when the receipt carried
    // one.
    ExactTrackNameAdapter::OwnedInverse inverse;
};

Session::Session(Collaborators collaborators) : c_(std::move(collaborators)) {}

// The session must be owned by a shared_ptr, because operations() and acquireTemporaryRename call
// shared_from_this, which throws on an object without such an owner.
std::shared_ptr<Session> Session::make(Collaborators collaborators) {
    return std::make_shared<Session>(std::move(collaborators));
}

// An empty result means go on; a value is the reason to stop.
std::optional<SPO::AcquisitionError> Session::checkpoint() const {
    return c_.checkpoint ? c_.checkpoint() : SPO::checkAcquisitionCheckpoint();
}

bool Session::holdIntact() {
    return hold_ && hold_->verify();
}

// An active rename keeps the session open: restore refuses to write once ended_ is set, so ending
// here would leave the temporary name in the project.
void Session::endUnlessLeased() {
    if (!temporaryRenameActive_) ended_ = true;
}

std::unique_ptr<MIDITrackNativeHold> Session::makeHold(const Observation& observation,
                                                       const std::vector<AXTrackBinding::Binding>& bindings) {
    // The callback holds a plain this, so the hold must not outlive the session. A null result
    // means that no hold could be made, and callers treat it as failure.
    return MIDITrackNativeHold::make(observation, bindings, c_.runtime, [this] { return checkpointPasses(); });
}

SessionState Session::state() const {
    return SessionState{original_, current_, hold_ != nullptr, bindings_.size(), exported_, temporaryRenameActive_,
                        ended_};
}

// A failed observation, even one refused by the checkpoint, ends the session unless a rename is
// active.
std::expected<Observation, Error> Session::observe() {
    auto observed = observeOnce();
    if (!observed) endUnlessLeased();
    return observed;
}

std::expected<Observation, Error> Session::observeOnce() {
    if (auto refusal = checkpoint()) return std::unexpected(acquisitionFailure(*refusal));
    if (ended_) return stale();
    SPO::Request request;
    request.scope = SPO::Scope::wholeProject;
    request.domains = {SPO::Domain::tracks};
    // The observation must not move the user's interface, so the capture is asked to do without
    // navigation.
    request.allowUINavigation = false;
    request.projectRef = c_.projectReference;
    if (!c_.capture) return stale();
    auto capture = c_.capture(request);
    if (!capture) return std::unexpected(capture.error());
    // Asked again because cancellation or a deadline may have come during the capture; its result
    // is then dropped.
    if (auto refusal = checkpoint()) return std::unexpected(acquisitionFailure(*refusal));
    const auto report = c_.report ? c_.report(request, *capture) : SPO::makeReport(request, *capture);

    // Comparing with an engaged true makes an unknown project match fail just like a negative one.
    // The issued reference must also be the one this session was made for.
    if (capture->requestedProjectMatches != std::optional<bool>(true) ||
        report.project.status != SPO::ProjectStatus::issued || report.project.projectRef != c_.projectReference)
        return std::unexpected(Error{Failure::of(F::unboundProject)});
    // A partial or unstable track list is refused because the later checks of names and positions
    // rely on having the whole project.
    if (!capture->freshPopulation || !capture->freshPopulation->stable ||
        report.tracks.coverage != SPO::Coverage::complete || report.tracks.rows.size() != capture->tracks.size())
        return std::unexpected(Error{Failure::of(F::incompleteTrackPopulation)});

    Observation observation;
    observation.projectReference = report.project.projectRef;
    observation.projectPath = report.project.filePath;
    observation.coverage = report.tracks.coverage;
    for (const auto& row : report.tracks.rows)
        observation.tracks.push_back({row.trackIndex, row.trackRef, row.name});

    std::vector<AXTrackBinding::Binding> bindings;
    for (const auto& track : capture->tracks)
        if (track.physicalBinding) bindings.push_back(*track.physicalBinding);
    // Fewer bindings than tracks means that some track had none. Without this check the two lists
    // would shift against each other, and bindings_[i] would no longer belong to tracks[i], which
    // the rename relies on.
    if (bindings.size() < capture->tracks.size()) return stale();

    auto hold = makeHold(observation, bindings);
    if (!hold) return stale();
    // After a rename current_ carries the temporary name, so an observation made under the lease
    // must show that name too. The hold just built is then dropped and the stored one stays.
    if (current_) {
        // A later observation must be the first one again, under the first hold.
        if (!(observation == *current_) || !holdIntact()) return stale();
        return observation;
    }
    original_ = observation;
    current_ = observation;
    hold_ = std::move(hold);
    bindings_ = std::move(bindings);
    return observation;
}

// Not a pure question: a negative answer also ends the session unless a rename is active.
bool Session::isCurrent(const Observation& observation) {
    if (ended_) return false;
    if (current_ && *current_ == observation && holdIntact()) return true;
    endUnlessLeased();
    return false;
}

std::expected<void, Error> Session::exportPanel(const ExportTemporaryFiles::TemporaryExportFile& file,
                                                const std::string& projectPath) {
    if (auto refusal = checkpoint()) return std::unexpected(acquisitionFailure(*refusal));
    // Besides a live hold, this requires that no panel has run yet and that the caller's project
    // path is the observed one. A project without a known path can't be exported.
    if (ended_ || exported_ || bindings_.empty() || !current_ || !current_->projectPath ||
        *current_->projectPath != projectPath || !hold_ || !holdIntact())
        return stale();
    // Set before the panel runs, so a failed or cancelled run can't be repeated in the same
    // session.
    exported_ = true;
    const auto& first = bindings_.front();
    std::expected<void, Error> exported =
        c_.runPanel ? c_.runPanel(first.window, first.document, file.fileURL) : stale();
    if (!exported) endUnlessLeased();
    return exported;
}

// Reads the name between two index readings and returns it only if both agree, so that a header
// which moved meanwhile does not supply another track's name. An empty result means unknown, not
// an empty name.
std::optional<std::string> Session::residualName(const AXTrackBinding::Binding& binding) {
    const auto first = binding.stableHeaderIndex();
    if (!first) return std::nullopt;
    auto name = AXLogicProElements::readTrackHeaderName(binding.header, binding.runtime.ax);
    if (!name || !*name) return std::nullopt;
    const auto second = binding.stableHeaderIndex();
    if (!second || *second != *first) return std::nullopt;
    return **name;
}

ExactTrackNameAdapter::Receipt Session::runInverse(const ExactTrackNameAdapter::OwnedInverse& inverse) {
    if (!c_.performInverse) {
        // With no way to run the inverse, the receipt says that nothing was written, which callers
        // treat as a restore that did not succeed.
        ExactTrackNameAdapter::Receipt none;
        none.status = ExactTrackNameAdapter::Status::rejectedBeforeWrite;
        return none;
    }
    return c_.performInverse(inverse);
}

// Runs in three stages: checks without writing, the rename itself, then proof that the same track
// now carries the new name. Only a checkpoint refusal comes back as an Error; other refusals are
// told by the kind of the acquisition.
std::expected<TemporaryRenameAcquisition, Error>
Session::acquireTemporaryRename(const Observation& observation, const std::string& targetReference,
                                const std::string& temporaryName) {
    if (auto refusal = checkpoint()) return std::unexpected(acquisitionFailure(*refusal));

    // ---- Preflight: nothing is written and the session is unchanged by any refusal ----
    if (ended_ || temporaryRenameActive_) return refusedBeforeWrite(kBaselineNotCurrent);
    if (!current_ || !(*current_ == observation)) return refusedBeforeWrite(kBaselineNotCurrent);
    if (!holdIntact()) return refusedBeforeWrite(kBaselineNotCurrent);
    if (observation.tracks.empty()) return refusedBeforeWrite(kBaselineNotCurrent);
    const auto [position, carriers] = positionOf(observation, targetReference);
    if (!position || carriers != 1 || *position >= bindings_.size()) return refusedBeforeWrite(kBaselineNotCurrent);
    // Testing liveTrackNames here is also what allows the unguarded call after the rename.
    if (!c_.liveTrackNames || !liveNamesMatch(c_.liveTrackNames(), observation))
        return refusedBeforeWrite(kBaselineNotCurrent);
    const MIDITrackFileExport::Track target = observation.tracks[*position];
    // One more reading of the target alone before the write, since the rename action states the
    // name it expects to replace.
    const auto shown = c_.trackNameAtIndex ? c_.trackNameAtIndex(target.index) : std::nullopt;
    if (!shown || *shown != target.name) return refusedBeforeWrite(kTargetNotCurrent);
    const AXTrackBinding::Binding binding = bindings_[*position];

    // ---- The rename ----
    const ExactTrackNameAdapter::Action action{TargetReference{c_.projectReference}, TargetReference{targetReference},
                                               target.name, temporaryName};
    ExactTrackNameAdapter::Receipt receipt;
    if (c_.performRename) receipt = c_.performRename(action);
    // Applied is not enough. For a rename from Bass to Tmp the receipt must say before Bass, after
    // Tmp, and carry an inverse; without the inverse the name could not be put back.
    const bool verified = receipt.status == ExactTrackNameAdapter::Status::applied && receipt.inverse &&
                          receipt.before == target.name && receipt.after == temporaryName;
    if (!verified) {
        auto residual = residualName(binding);
        if (receipt.status == ExactTrackNameAdapter::Status::rejectedBeforeWrite)
            return refusedBeforeWrite(kProviderRefused);
        // A write may have happened and there is no verified way to undo it, so the session stops
        // here. The rejection above leaves it usable, because nothing was written.
        ended_ = true;
        return unsettled(std::move(residual), TemporaryRenameCleanupStatus::unconfirmed, kEffectNotVerified);
    }

    // ---- Physical continuity ----
    Observation renamed = observation;
    renamed.tracks[*position].name = temporaryName;
    std::unique_ptr<MIDITrackNativeHold> hold;
    // The order matters: the hold is built only once the live names show exactly this one change
    // and the reference still resolves to the same physical track. A null hold makes the whole
    // test false.
    const bool continuous = liveNamesMatch(c_.liveTrackNames(), renamed) &&
                            resolvesTo(c_, targetReference, binding) && (hold = makeHold(renamed, bindings_));
    if (!continuous) {
        // Rolled back through the owned inverse, past cancellation and the deadline.
        const auto undone =
            ExactTrackNameAdapter::withWriteExemption([&] { return runInverse(*receipt.inverse); });
        // The session ends even when the rollback succeeds, because the track's identity was in
        // doubt. The name is read afterwards, so it shows what the rollback left behind.
        ended_ = true;
        auto residual = residualName(binding);
        if (undone.status == ExactTrackNameAdapter::Status::applied)
            return unsettled(std::move(residual), TemporaryRenameCleanupStatus::restored, kRolledBack);
        return unsettled(std::move(residual), TemporaryRenameCleanupStatus::unconfirmed, kRollbackUnconfirmed);
    }

    // State changes only now that the proofs have passed. From here until restore,
    // temporaryRenameActive_ keeps failures in other steps from ending the session.
    current_ = renamed;
    hold_ = std::move(hold);
    temporaryRenameActive_ = true;
    auto lease = std::make_shared<Lease>(
        Lease{binding, renamed, observation, temporaryName, targetReference, target.name, target.index,
              *receipt.inverse});
    TemporaryRenameAcquisition acquired;
    acquired.kind = Kind::acquired;
    // The closure shares ownership of the session and the lease, so the name can still be restored
    // after the caller has let go of its other handles.
    acquired.lease = MIDITrackFileExport::TemporaryRenameLease{
        renamed, target.name, temporaryName, [self = shared_from_this(), lease] { return self->restore(*lease); }};
    return acquired;
}

TemporaryRenameRestoration Session::restore(const Lease& lease) {
    // The whole restore runs past cancellation and the deadline; a lost mutation gate still stops it.
    return ExactTrackNameAdapter::withWriteExemption([&]() -> TemporaryRenameRestoration {
        if (ended_ || !temporaryRenameActive_) return refused(residualName(lease.target), kLeaseConsumed);
        temporaryRenameActive_ = false; // consumed, whatever follows

        // Used before the inverse runs: it ends the session without writing, because a track or
        // name changed in the meantime is no longer ours to overwrite.
        auto changed = [&] {
            ended_ = true;
            return refused(residualName(lease.target), kChangedBeforeRestoration);
        };
        if (!current_ || !(*current_ == lease.renamed)) return changed();
        // The name counts only if the header's index is the same before and after reading it, and
        // it must still be the temporary name.
        const auto first = lease.target.stableHeaderIndex();
        if (!first) return changed();
        const auto shown = AXLogicProElements::readTrackHeaderName(lease.target.header, lease.target.runtime.ax);
        if (!shown || !*shown) return changed();
        const auto second = lease.target.stableHeaderIndex();
        if (!second || *second != *first || **shown != lease.temporaryName) return changed();
        if (!resolvesTo(c_, lease.targetReference, lease.target)) return changed();

        const auto undone = runInverse(lease.inverse);

        // Used once the inverse has been tried: the name may or may not be back, so the session
        // ends and the answer carries whatever name can still be read.
        auto notVerified = [&] {
            ended_ = true;
            return refused(residualName(lease.target), kRestorationNotVerified);
        };
        if (undone.status != ExactTrackNameAdapter::Status::applied || undone.before != lease.temporaryName ||
            undone.after != lease.originalName)
            return notVerified();
        if (!resolvesTo(c_, lease.targetReference, lease.target)) return notVerified();
        // The receipt covers the target only, so the whole track list is read again. Lease
        // baseline and bindings_ still match by position, because neither the rename nor a later
        // observe reorders bindings_.
        auto reread = rereadNamespace(lease.baseline, bindings_);
        if (!reread) return notVerified();
        const auto [position, carriers] = positionOf(reread->first, lease.targetReference);
        if (!position || reread->first.tracks[*position].name != lease.originalName) return notVerified();
        auto hold = makeHold(reread->first, reread->second);
        if (!hold) return notVerified();

        // Replaced together, so that observation, bindings and hold describe the same reading.
        // exported_ is left alone: a restore does not allow a second export.
        current_ = reread->first;
        bindings_ = std::move(reread->second);
        hold_ = std::move(hold);
        TemporaryRenameRestoration restored;
        restored.kind = MIDITrackFileExport::RestorationKind::restored;
        restored.observation = *current_;
        return restored;
    });
}

// Rebuilds the observation from the known bindings instead of a new capture: index and name are
// read live, while references and project data come from the baseline. One doubtful track voids
// the whole result.
std::optional<std::pair<Observation, std::vector<AXTrackBinding::Binding>>>
Session::rereadNamespace(const Observation& baseline, const std::vector<AXTrackBinding::Binding>& bindings) {
    if (baseline.tracks.size() != bindings.size()) return std::nullopt;
    std::vector<std::pair<MIDITrackFileExport::Track, AXTrackBinding::Binding>> kept;
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const auto& binding = bindings[i];
        // Four index readings enclose two disclosure checks and the name. They must all agree, so
        // a track that moves during the reading is noticed; a header first seen at index 3 and
        // later at 4 gives no result.
        const auto first = resolveIndex(binding);
        // Stops the loop when writing is no longer permitted, which the exemption from
        // cancellation does not override.
        if (!first || !operationMayContinueWriting()) return std::nullopt;
        if (!disclosureHolds(binding)) return std::nullopt;
        const auto second = resolveIndex(binding);
        if (!second || *second != *first) return std::nullopt;
        const auto name = AXLogicProElements::readTrackHeaderName(binding.header, binding.runtime.ax);
        if (!name || !*name) return std::nullopt;
        const auto third = resolveIndex(binding);
        if (!third || !operationMayContinueWriting()) return std::nullopt;
        if (!disclosureHolds(binding)) return std::nullopt;
        const auto fourth = resolveIndex(binding);
        if (!fourth || *fourth != *third || *third != *first) return std::nullopt;
        // The reference comes from the same position in the baseline, so the two lists must enter
        // this method in matching order.
        kept.push_back({{*first, baseline.tracks[i].reference, **name}, binding});
    }
    // Track and binding are sorted as a pair, so they stay matched: indices 2, 0, 1 come out as 0,
    // 1, 2, each with its own binding.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.first.index < b.first.index; });
    // Two headers can't share an index; if they seem to, the reading is inconsistent. Comparing
    // neighbours is enough because the list is sorted.
    for (std::size_t i = 1; i < kept.size(); ++i)
        if (kept[i].first.index == kept[i - 1].first.index) return std::nullopt;
    Observation observation;
    observation.projectReference = baseline.projectReference;
    observation.projectPath = baseline.projectPath;
    observation.coverage = baseline.coverage;
    std::vector<AXTrackBinding::Binding> sorted;
    for (auto& [track, binding] : kept) {
        observation.tracks.push_back(std::move(track));
        sorted.push_back(std::move(binding));
    }
    return std::pair{std::move(observation), std::move(sorted)};
}

MIDITrackFileExport::Operations Session::operations() {
    MIDITrackFileExport::Operations ops;
    // The closures that use the session own a share of it, so it lives as long as the returned
    // operations do.
    auto self = shared_from_this();
    ops.observe = [self] { return self->observe(); };
    ops.isCurrent = [self](const Observation& o) { return self->isCurrent(o); };
    ops.exportPanel = [self](const ExportTemporaryFiles::TemporaryExportFile& file, const std::string& path) {
        return self->exportPanel(file, path);
    };
    ops.acquireTemporaryRename = [self](const Observation& o, const std::string& target, const std::string& name) {
        return self->acquireTemporaryRename(o, target, name);
    };
    // The restore runs as its own awaited task on this worker: the export's cancellation does not
    // reach it, and the export waits for its answer.
    ops.runRestoration = [](const std::function<TemporaryRenameRestoration()>& restore) {
        // Must be a named local, so that the scope lasts until restore has returned.
        SPO::AwaitedTaskScope task;
        return restore();
    };
    return ops;
}

} // namespace corvane::MIDITrackExportProvider

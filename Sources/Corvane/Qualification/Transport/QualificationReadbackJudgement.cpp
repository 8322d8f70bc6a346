// The judgements of one write-and-restore record: every readback a usable envelope, the write's
// effect seen after the write, the pre-state seen again after the restore, and a response that
// reports success. They read the record only and never throw.

#include "Corvane/Qualification/Transport/QualificationJudgementReading.hpp"
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

#include "Corvane/Qualification/Evidence/QualificationReadbackFreshness.hpp"

#include <set>

namespace corvane {

using json = nlohmann::json;
namespace Reading = QualificationJudgementReading;
namespace Freshness = QualificationReadbackFreshness;

namespace {

// Both lack a Boolean "complete", or both carry the same one.
bool agreeOnComplete(const json& a, const json& b) { return Reading::boolean(a, "complete") == Reading::boolean(b, "complete"); }

// Order and repeats are lost here, so comparing two of these sets tests membership alone. Callers
// that care about the number of tracks compare the vector sizes as well.
std::set<std::string> asSet(const std::vector<std::string>& refs) { return {refs.begin(), refs.end()}; }

// Returns the first problem found, prefixed with the label, or nothing when the body is usable.
std::optional<std::string> envelopeProblem(std::string_view label, std::string_view body) {
    const std::string prefix(label);
    auto payload = Reading::parseObject(body);
    if (!payload) return prefix + ": not readable as a JSON envelope";
    // Comparing an optional with a Boolean is false when the key is absent, so in this and the
    // next two tests a missing flag is no objection. Only an explicit bad value is.
    if (Reading::boolean(*payload, "readable") == false) return prefix + ": readable=false";
    if (Reading::boolean(*payload, "ax_occluded") == true) return prefix + ": ax_occluded=true";
    if (Reading::boolean(*payload, "unverified") == true) return prefix + ": unverified=true";
    // Here absence does count: empty data without a true verified_empty is refused, since it could
    // equally come from a failed read.
    if (Freshness::allDataKeysEmpty(*payload) && Reading::boolean(*payload, "verified_empty") != true)
        return prefix + ": empty without verified_empty";
    return std::nullopt;
}

// The seek's starting position: the pre-state's own, or the first beat of its bar that a staging
// move proved, fresh and live.
std::optional<std::string> seekBase(const QualificationMutationRestoreRecord& record, const std::string& p0) {
    // With no staging at all, the seek is measured from the pre-state position. One staging half
    // without the other, tested next, proves nothing and gives no base.
    if (!record.stagingMutation && !record.stagingReadback) return p0;
    if (!record.stagingMutation || !record.stagingReadback) return std::nullopt;
    // Once a staging move is involved, the restore must be verified too, not merely free of an
    // unsafe answer.
    if (!QualificationTransport::responseIsVerified(*record.stagingMutation) ||
        !QualificationTransport::responseIsVerified(record.restore))
        return std::nullopt;
    auto staging = Reading::parseObject(*record.stagingReadback);
    if (!staging) return std::nullopt;
    auto staged = QualificationTransport::stoppedPosition(*staging);
    if (!staged) return std::nullopt;
    const std::string barStart = p0.substr(0, p0.find('.')) + ".1.1.1";
    // A pre-state already on the first beat is rejected, because the staged reading would equal it
    // and could not show that the move took place.
    if (*staged != barStart || *staged == p0) return std::nullopt;
    if (!QualificationTransport::stagingReadbackIsFresh(*record.stagingReadback)) return std::nullopt;
    return staged;
}

} // namespace

// Stricter than envelopeProblem: besides the flags, the body must name the live source and give a
// cache age within the short deadline.
bool QualificationTransport::stagingReadbackIsFresh(std::string_view body) {
    const auto profile = Freshness::keyProfile(std::string("logic://transport/state"));
    const auto envelope = Freshness::Envelope::parse(body, profile.sourceKey, profile.dataKey);
    if (envelope.readable == false || envelope.axOccluded == true) return false;
    // A body with no source differs from the expected one as well, so it is refused along with a
    // wrong source.
    if (envelope.source != std::optional<std::string>(std::string(profile.liveSource))) return false;
    if (envelope.dataIsEmpty && envelope.verifiedEmpty != true) return false;
    const double limit = deadlineSeconds(DeadlineClass::short_);
    // A missing or negative age fails, while an age exactly equal to the limit passes.
    return envelope.cacheAgeSeconds && *envelope.cacheAgeSeconds >= 0 && *envelope.cacheAgeSeconds <= limit;
}

// Checks the readings in the order they were taken, apart from staging, which comes last and only
// if recorded. The label in the result tells which one failed first.
std::optional<std::string> QualificationTransport::checkReadbackEnvelope(const QualificationMutationRestoreRecord& record) {
    if (auto problem = envelopeProblem("pre_state", record.preState)) return problem;
    if (auto problem = envelopeProblem("readback", record.readback)) return problem;
    if (auto problem = envelopeProblem("restore_readback", record.restoreReadback)) return problem;
    if (record.stagingReadback)
        if (auto problem = envelopeProblem("staging_readback", *record.stagingReadback)) return problem;
    return std::nullopt;
}

// Track creation and deletion are judged by their references, other operations by
// observedStatesMatch. An unknown operation or an unreadable body is false, so a record that
// cannot be judged never counts as restored.
bool QualificationTransport::compareRestoredState(const QualificationMutationRestoreRecord& record) {
    auto operation = operationIDFromRawValue(record.operationID);
    if (!operation) return false;
    auto pre = Reading::parseObject(record.preState);
    auto restored = Reading::parseObject(record.restoreReadback);
    if (!pre || !restored) return false;
    if (trackCreationOperations().contains(*operation)) {
        auto before = trackRefs(*pre);
        auto after = trackRefs(*restored);
        // Lists that disagree on being complete are not compared, as a reference absent from a
        // partial list may still exist.
        if (!before || !after || !agreeOnComplete(*pre, *restored)) return false;
        return asSet(*before) == asSet(*after);
    }
    if (*operation == OperationID::tracksDelete) {
        // As many tracks as before, exactly one of the old references replaced by the restored track's.
        auto before = trackRefs(*pre);
        auto after = trackRefs(*restored);
        // A restored track comes back under a new reference, so equal sets would be the wrong
        // test. Before a, b, c and after a, b, d keeps 2, and 3 equals 2 + 1, so it passes. An
        // unchanged list keeps 3 and fails, since 3 is not 4.
        if (!before || !after || !agreeOnComplete(*pre, *restored) || before->size() != after->size()) return false;
        const auto afterSet = asSet(*after);
        std::size_t kept = 0;
        for (const auto& ref : asSet(*before)) kept += afterSet.contains(ref) ? 1 : 0;
        return before->size() == kept + 1;
    }
    // The comparison can also come back undecided. Testing for true here and for false in
    // mutationEffectObserved makes an undecided result fail both judgements.
    return observedStatesMatch(*operation, *pre, *restored) == true;
}

// Each kind of operation has its own proof: a changed track list, an expected motion, an exact
// target position, or else an observed state that differs from the pre-state.
bool QualificationTransport::mutationEffectObserved(const QualificationMutationRestoreRecord& record) {
    auto operation = operationIDFromRawValue(record.operationID);
    if (!operation) return false;
    auto pre = Reading::parseObject(record.preState);
    auto after = Reading::parseObject(record.readback);
    if (!pre || !after) return false;
    if (trackCreationOperations().contains(*operation) || *operation == OperationID::tracksDelete) {
        auto before = trackRefs(*pre);
        auto now = trackRefs(*after);
        // The count must change as well as the set, so a list where one track merely got a new
        // reference does not pass as a creation or deletion.
        if (!before || !now || !agreeOnComplete(*pre, *after) || before->size() == now->size()) return false;
        return asSet(*before) != asSet(*now);
    }
    // The condition tests whether a flag exists, not its value. A flag of false therefore still
    // enters this branch and expects a stopped transport, while pause is singled out first.
    if (auto moving = motionRecipeFlags().value(*operation)) {
        const TransportMotion expected = *operation == OperationID::transportPause ? TransportMotion::paused
                                         : *moving                                  ? TransportMotion::moving
                                                                                    : TransportMotion::stopped;
        return transportMotion(record.readback) == expected;
    }
    if (auto direction = seekRecipeDirections().value(*operation)) {
        if (responseIsUnsafe(record.mutation) || responseIsUnsafe(record.restore)) return false;
        auto p0 = stoppedPosition(*pre);
        auto p1 = stoppedPosition(*after);
        if (!p0 || !p1) return false;
        auto base = seekBase(record, *p0);
        if (!base) return false;
        auto expected = shiftedBarPosition(*base, *direction);
        return expected && *expected == *p1;
    }
    return observedStatesMatch(*operation, *pre, *after) == false;
}

// Not the exact opposite of responseReportsFailure: a state other than A, B or C is no failure
// there, yet no success here. As there, success is consulted only when no state is given.
bool QualificationTransport::readSuccessState(std::string_view body) {
    auto payload = Reading::parseObject(body);
    if (!payload) return false;
    if (auto state = Reading::text(*payload, "state")) return *state == "A" || *state == "B";
    return Reading::boolean(*payload, "success").value_or(false);
}

} // namespace corvane

// The rewind and fast-forward write-and-restore recipe: the stopped playhead is parked on the first
// tick of its bar, stepped one bar by the operation, proved there and sent back. Every position it
// relies on comes from a fresh live reading inside one unchanged project, and after a failure it
// moves the playhead back by itself only while the playhead stands where this cycle put it and saw it.

#include "Corvane/Qualification/Evidence/QualificationReadbackFreshness.hpp"
#include "Corvane/Qualification/Transport/QualificationJudgementReading.hpp"
#include "Corvane/Qualification/Transport/QualificationRecipeSupport.hpp"
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

#include <cmath>

namespace corvane {

using json = nlohmann::json;
namespace Reading = QualificationJudgementReading;
using QualificationRecipeSupport::violation;
using QualificationRecipeSupport::writeTimeout;

namespace exact_position_recipe {

const std::string kProjectInfo = "logic://project/info";
const std::string kTransportState = "logic://transport/state";

/// Live, readable, unoccluded, not an unproven empty result, and no older than `ceiling` seconds.
bool passesLiveReadTest(std::string_view text, const std::string& uri, double ceiling) {
    // The profile for this URI supplies the envelope's source and data keys and the one source
    // name that counts as live, so the same test serves project info and transport state.
    const auto profile = QualificationReadbackFreshness::keyProfile(uri);
    const auto envelope = QualificationReadbackFreshness::Envelope::parse(text, profile.sourceKey, profile.dataKey);
    // Only an explicit false for readable or an explicit true for occlusion fails here; the later
    // checks decide the rest.
    if (envelope.readable == false || envelope.axOccluded == true) return false;
    if (envelope.source != std::optional<std::string>(std::string(profile.liveSource))) return false;
    // An empty payload passes only when the envelope itself says the emptiness was verified;
    // otherwise a failed read could pass for an empty result.
    if (envelope.dataIsEmpty && envelope.verifiedEmpty != true) return false;
    if (!envelope.cacheAgeSeconds) return false;
    const double age = *envelope.cacheAgeSeconds;
    // Both ends are inclusive: with a ceiling of 10, an age of 0 or 10 passes, while 10.1, a
    // negative age and NaN fail.
    return !std::isnan(age) && age >= 0 && age <= ceiling;
}

/// The bar of a position followed by ".1.1.1": its first tick.
std::string barBoundary(const std::string& position) {
    std::size_t start = 0;
    while (start < position.size()) {
        std::size_t dot = position.find('.', start);
        if (dot == std::string::npos) dot = position.size();
        if (dot > start) return position.substr(start, dot - start) + ".1.1.1";
        start = dot + 1;
    }
    // Reached when the position is empty or holds nothing but dots; the result then has no bar in
    // front.
    return ".1.1.1";
}

} // namespace exact_position_recipe

// Reads the project resource once, using one request id whether or not the read succeeds. It hands
// back a reference and file path only when the payload is well formed, the identity came from the
// open document's file, and both the identity's own timestamp and the envelope's cache age lie
// within the operation's deadline. The position reading calls it on either side of its own read.
QualificationTransport::Result<QualificationTransport::ProjectIdentity>
QualificationTransport::readCurrentProjectIdentity(const std::string& label, QualificationSubprocessSession& session,
                                                   std::int64_t& counter, const OperationSpec& spec) const {
    using namespace exact_position_recipe;
    auto contents = readResource(counter++, kProjectInfo, label, std::nullopt, session);
    if (!contents) return std::unexpected(contents.error());
    if (contents->empty() || contents->front().uri != kProjectInfo || !contents->front().text)
        return std::unexpected(violation(label + ": missing readback content"));
    const std::string& text = *contents->front().text;
    // With exceptions switched off, malformed text yields a discarded value instead of throwing,
    // and the next line turns that into an ordinary error.
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded()) return std::unexpected(violation(label + ": logic://project/info is not JSON"));

    // Every later rejection shares this one message, so a caller learns that the identity is
    // unusable but not which check refused it.
    auto unavailable = [&] { return std::unexpected(violation(label + ": current project identity unavailable")); };
    const double ceiling = deadlineSeconds(spec.deadline);
    const json* data = root.is_object() ? Reading::object(root, "data") : nullptr;
    if (!data || !data->is_object()) return unavailable();
    auto projectRef = Reading::text(*data, "project_ref");
    auto filePath = Reading::text(*data, "filePath");
    if (!projectRef || !projectRef->starts_with("prj_") || !filePath || filePath->empty()) return unavailable();
    // The resource states where its identity came from, and when, beside its payload.
    if (Reading::text(root, "identity_source") != std::optional<std::string>("current_document_project_file"))
        return unavailable();
    auto fetchedText = Reading::text(root, "identity_fetched_at");
    auto fetchedAt = fetchedText ? parseISO8601Fractional(*fetchedText) : std::nullopt;
    if (!fetchedAt) return unavailable();
    const double age = std::chrono::duration<double>(currentTime() - *fetchedAt).count();
    // Written as a negated range so that a timestamp ahead of the clock fails too. With a ceiling
    // of 10 seconds, an identity fetched 10 seconds ago passes and one stamped 0.1 seconds in the
    // future does not.
    if (!(age >= 0 && age <= ceiling)) return unavailable();
    // The identity's timestamp and the cache age of the envelope are separate clocks; a recent
    // identity inside a stale or non-live envelope is still refused.
    if (!passesLiveReadTest(text, kProjectInfo, ceiling)) return unavailable();
    return ProjectIdentity{*projectRef, *filePath};
}

// Takes one position reading in four requests: cache refresh, project identity, transport state,
// project identity again. The position counts only when both identities agree, and match
// `expected` if one is given, so a document switched in the middle cannot lend its playhead to
// this cycle. The raw state text is returned as well because the recipe puts it in its record.
QualificationTransport::Result<QualificationTransport::FreshPositionReading>
QualificationTransport::readFreshStoppedPosition(const std::string& label, const std::optional<ProjectIdentity>& expected,
                                                 std::optional<std::string>& owned, QualificationSubprocessSession& session,
                                                 std::int64_t& counter, const OperationSpec& spec) const {
    using namespace exact_position_recipe;
    // Ownership is dropped before anything is read, so a reading that fails leaves the recipe with
    // no claim on the playhead and no automatic move back. A caller that wants to claim the
    // position must set `owned` after this method returns.
    owned.reset();
    // The refresh is best effort and its outcome is ignored: if it did not work, the age and
    // source checks on the following reads decide whether the data is still usable.
    if (auto refreshed = callTool(counter++, "logic_system", "refresh_cache", json::object(), label + ".refresh", std::nullopt,
                                  session))
        (void)textContent(label + ".refresh", refreshed->content);

    auto before = readCurrentProjectIdentity(label + ".project_before", session, counter, spec);
    if (!before) return std::unexpected(before.error());
    // The first reading of a cycle passes no expected identity, since it is the one that
    // establishes it; later readings must match it.
    if (expected && *before != *expected)
        return std::unexpected(violation(label + ": project changed; dependent write withheld"));

    auto contents = readResource(counter++, kTransportState, label, std::nullopt, session);
    if (!contents) return std::unexpected(contents.error());
    if (contents->empty() || contents->front().uri != kTransportState || !contents->front().text)
        return std::unexpected(violation(label + ": missing readback content"));
    std::string text = *contents->front().text;
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded()) return std::unexpected(violation(label + ": logic://transport/state is not JSON"));
    std::optional<std::string> position;
    // An explicit "unverified": true disqualifies the state even when its envelope is live and
    // recent. stoppedPosition then has the last word on whether there is a position to use.
    if (root.is_object() && Reading::boolean(root, "unverified") != true &&
        passesLiveReadTest(text, kTransportState, deadlineSeconds(spec.deadline)))
        position = stoppedPosition(root);
    if (!position) return std::unexpected(violation(label + ": fresh stopped full position unavailable"));

    auto after = readCurrentProjectIdentity(label + ".project_after", session, counter, spec);
    if (!after) return std::unexpected(after.error());
    // The state was read between two identity readings; if they differ, it cannot be said which
    // project the position belongs to.
    if (*after != *before) return std::unexpected(violation(label + ": project changed during read; dependent write withheld"));
    return FreshPositionReading{std::move(text), *position, after->projectRef, after->filePath};
}

// Reads the position, parks on the bar's first tick if needed, steps, proves the step and goes
// back, all through the `cycle` lambda. `owned` carries the one fact that the failure path needs:
// where this cycle last put the playhead and saw it. After a failed cycle with `owned` set, a
// separate cleanup tries to return to the starting position and the original failure is still
// reported.
QualificationTransport::Result<QualificationTransport::RecipeOutcome>
QualificationTransport::runExactPositionRecipe(QualificationSubprocessSession& session, std::int64_t firstID,
                                               const OperationSpec& spec, int barStep) const {
    using namespace exact_position_recipe;
    const std::string operation(rawValue(spec.id));
    std::int64_t counter = firstID;
    // Empty means no cleanup may move the playhead. Each fresh reading and each write clears it,
    // and it is set again only once a position has been observed or a write is known to have been
    // refused.
    std::optional<std::string> owned;

    auto pre = readFreshStoppedPosition("phase_b.pre_state", std::nullopt, owned, session, counter, spec);
    if (!pre) return std::unexpected(pre.error());
    const ProjectIdentity identity{pre->projectRef, pre->filePath};
    const std::string boundary = barBoundary(pre->position);
    // Worked out before the first write, so a step that would leave the supported range ends the
    // recipe with the playhead untouched.
    const auto target = shiftedBarPosition(boundary, barStep);
    if (!target)
        return std::unexpected(violation("phase_b.pre_state: current bar's step leaves the supported range; staging withheld"));
    const bool staging = pre->position != boundary;

    auto fresh = [&](const std::string& label) { return readFreshStoppedPosition(label, identity, owned, session, counter, spec); };
    struct Answer {
        std::optional<bool> isError;
        std::string text;
    };
    // The id is consumed before the result is known, so a failed call's id is not used again. A
    // reply without usable text counts as a failure, just like a failed call.
    auto call = [&](const std::string& tool, const std::string& command, const json& params,
                    const std::string& label) -> Result<Answer> {
        auto result = callTool(counter++, tool, command, params, label, writeTimeout(spec), session);
        if (!result) return std::unexpected(result.error());
        auto text = textContent(label, result->content);
        if (!text) return std::unexpected(text.error());
        return Answer{result->isError, std::move(*text)};
    };
    auto gotoPosition = [&](const std::string& position, const std::string& label) {
        return call("logic_transport", "goto_position", json{{"position", position}}, label);
    };

    std::optional<Answer> stage;
    std::optional<FreshPositionReading> stageReadback;
    auto cycle = [&]() -> Result<RecipeOutcome> {
        if (staging) {
            auto staged = gotoPosition(boundary, "phase_b.stage");
            if (!staged) return std::unexpected(staged.error());
            // Staging needs a positive verification, not merely the absence of a refusal. Failing
            // here leaves `owned` empty, because nothing has been observed at the boundary yet.
            if (staged->isError == true || !responseIsVerified(staged->text))
                return std::unexpected(violation("phase_b.stage: exact boundary staging was not verified A"));
            stage = std::move(*staged);
            auto parked = fresh("phase_b.stage_readback");
            if (!parked) return std::unexpected(parked.error());
            if (parked->position != boundary) return std::unexpected(violation("phase_b.stage_readback: boundary was not observed"));
            // Has to follow the reading, since `fresh` clears `owned` on entry.
            owned = boundary;
            stageReadback = std::move(*parked);
        }

        // Once the step is sent, the playhead may be anywhere until it is read again. If the call
        // fails, `owned` stays empty and no cleanup is attempted.
        owned.reset();
        auto mutation = call(std::string(rawValue(spec.tool)), spec.command, json::object(), "phase_b.mutation");
        if (!mutation) return std::unexpected(mutation.error());
        const bool refused = responseReportsFailure(mutation->text);
        const bool unsafe = responseIsUnsafe(mutation->text);
        // A step refused without a write may still have left the playhead on the boundary.
        if (staging && refused && !unsafe && writeAttemptedIsFalse(mutation->text)) {
            auto still = fresh("phase_b.refused_step_readback");
            if (!still) return std::unexpected(still.error());
            if (still->position == boundary) owned = boundary;
        }
        if (refused || unsafe) return std::unexpected(violation("phase_b.mutation: step refused"));

        auto readback = fresh("phase_b.readback");
        if (!readback) return std::unexpected(readback.error());
        if (staging && (readback->position == boundary || readback->position == *target)) owned = readback->position;
        if (readback->position != *target) return std::unexpected(violation("phase_b.readback: exact directional step mismatch"));

        // Remembers the claim across the restore call, which may move the playhead and so must
        // clear `owned` first.
        const auto held = owned;
        owned.reset();
        auto restore = gotoPosition(pre->position, "phase_b.restore");
        if (!restore) return std::unexpected(restore.error());
        const bool restoreRefused = responseReportsFailure(restore->text);
        const bool restoreUnsafe = responseIsUnsafe(restore->text);
        // A plain refusal leaves the playhead where it was, so the earlier claim returns and the
        // cleanup may try again. An unsafe reply gives no such assurance.
        if (restoreRefused && !restoreUnsafe) owned = held;
        // A staged cycle also demands a verified answer; an unstaged one rejects only refusals and
        // unsafe replies here and relies on the reading below.
        if (restoreRefused || restoreUnsafe ||
            (staging && (restore->isError == true || !responseIsVerified(restore->text))))
            return std::unexpected(violation("phase_b.restore: exact position restore refused or unverified"));

        auto back = fresh("phase_b.restore_readback");
        if (!back) return std::unexpected(back.error());
        if (back->position != pre->position)
            return std::unexpected(violation("phase_b.restore_readback: exact position was not restored"));

        QualificationMutationRestoreRecord record{operation, pre->text, mutation->text, readback->text, restore->text, back->text,
                                                  std::nullopt, std::nullopt};
        // Both optionals hold values whenever this is reached with staging on, because the cycle
        // returns early if either step fails.
        if (staging) {
            record.stagingMutation = stage->text;
            record.stagingReadback = stageReadback->text;
        }
        return RecipeOutcome{std::move(record), counter};
    };

    auto outcome = cycle();
    if (outcome || !owned) return outcome;

    // The playhead may stand where this cycle put it: move it back, but only from there.
    const std::string ownedPosition = *owned;
    const std::string failure = outcome.error().description();
    auto cleanUp = [&]() -> Result<void> {
        auto found = fresh("phase_b.cleanup_pre_state");
        if (!found) return std::unexpected(found.error());
        // Somebody may have moved the playhead since the failure; only an exact match with the
        // claimed position permits the write.
        if (found->position != ownedPosition)
            return std::unexpected(violation("staged cleanup withheld: position no longer owned"));
        auto moved = gotoPosition(pre->position, "phase_b.cleanup");
        if (!moved) return std::unexpected(moved.error());
        if (moved->isError == true || !responseIsVerified(moved->text))
            return std::unexpected(violation("staged cleanup was not verified A"));
        auto back = fresh("phase_b.cleanup_readback");
        if (!back) return std::unexpected(back.error());
        if (back->position != pre->position)
            return std::unexpected(violation("staged cleanup did not restore original position"));
        return {};
    };
    auto cleaned = cleanUp();
    // A successful cleanup does not turn the failure into a success: the result is still an error,
    // with the cleanup's outcome appended after " | ".
    if (cleaned) return std::unexpected(violation(failure + " | staged cleanup independently restored original position"));
    return std::unexpected(violation(failure + " | " + cleaned.error().description()));
}

} // namespace corvane

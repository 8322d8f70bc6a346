// The tempo, bar and toggle write-and-restore recipes: each reads the transport state after a cache
// refresh, writes once through the operation itself, proves the change, writes the inverse and
// proves the earlier state is back. Comparisons are exact.

#include "Corvane/Qualification/Transport/QualificationJudgementReading.hpp"
#include "Corvane/Qualification/Transport/QualificationRecipeSupport.hpp"
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

#include "Corvane/Core/Host/BoundedProcessRunner.hpp"

namespace corvane {

using json = nlohmann::json;
namespace Reading = QualificationJudgementReading;
using QualificationRecipeSupport::first220;
using QualificationRecipeSupport::violation;
using QualificationRecipeSupport::writeTimeout;
namespace Freshness = QualificationReadbackFreshness;

namespace {

// Used for failure messages only; the recipes compare the doubles themselves, not this text.
std::string decimal(double value) { return BoundedProcessRunner::shortestDecimal(value); }
std::string flagText(bool value) { return value ? "true" : "false"; }

} // namespace

// Text that does not parse as an object and an object without a usable bar end in the same
// violation, so the label is what tells the reader which phase failed.
QualificationTransport::Result<std::int64_t> QualificationTransport::readTransportBar(std::string_view text,
                                                                                     const std::string& label) {
    std::optional<std::int64_t> bar;
    if (auto payload = Reading::parseObject(text)) bar = barNumber(*payload);
    if (!bar) return std::unexpected(violation(label + ": could not read a bar out of the transport position"));
    return *bar;
}

// Moves the tempo by 6 and back, keeping the text of every step as evidence. Request ids are fixed
// offsets from n: each refreshed read is given two (n, n + 3, n + 6) and each write one (n + 2, n
// + 5). Cleanup calls use n + 905 and above, clear of that sequence.
QualificationTransport::Result<QualificationTransport::RecipeOutcome>
QualificationTransport::runTempoRecipe(QualificationSubprocessSession& session, std::int64_t n, const OperationSpec& spec) const {
    const std::string operation(rawValue(spec.id));
    const std::string tool(rawValue(spec.tool));
    auto preText = readRefreshedTransportState(session, n, "phase_b.pre_state");
    if (!preText) return std::unexpected(preText.error());
    auto t0 = readTransportTempo(*preText, "phase_b.pre_state");
    if (!t0) return std::unexpected(t0.error());
    // The probe always differs from the old tempo and stays moderate: 100 goes up to 106, while
    // 120 goes down to 114. Tempos above 100 never drop to 94 or below, and the others never rise
    // past 106.
    const double probe = *t0 <= 100 ? *t0 + 6 : *t0 - 6;

    auto written = callTool(n + 2, tool, spec.command, json{{"bpm", probe}}, "phase_b.mutation", writeTimeout(spec), session);
    // A write passes three checks in turn: the call itself came back, its content yields text, and
    // that text does not report a failure.
    if (!written) return std::unexpected(written.error());
    auto mutation = textContent("phase_b.mutation", written->content);
    if (!mutation) return std::unexpected(mutation.error());
    if (responseReportsFailure(*mutation))
        return std::unexpected(violation("phase_b.mutation: " + operation + " refused the real request: " + first220(*mutation)));

    // The write was accepted: from here every failure first sets the old tempo once more.
    auto cleanUp = [&](std::int64_t id, QualificationTransportError error) -> Result<RecipeOutcome> {
        (void)callTool(id, tool, spec.command, json{{"bpm", *t0}}, "phase_b.cleanup", writeTimeout(spec), session);
        // The reply to the cleanup call is dropped, so the caller gets the error that stopped the
        // recipe and not the outcome of the cleanup.
        return std::unexpected(std::move(error));
    };
    // This read has to come before the restore, or the evidence would show the old tempo again and
    // prove nothing about the write.
    auto readbackText = readRefreshedTransportState(session, n + 3, "phase_b.readback");
    if (!readbackText) return cleanUp(n + 905, readbackText.error());
    auto t1 = readTransportTempo(*readbackText, "phase_b.readback");
    if (!t1) return cleanUp(n + 905, t1.error());
    // Only movement is required here, not arrival at the probe: from 120 with a probe of 114, a
    // readback of 115 passes and 120 fails.
    if (*t1 == *t0) return cleanUp(n + 905, violation("phase_b.readback: tempo did not move from " + decimal(*t0)));

    // The restore sends the tempo that was read, not the probe with 6 taken off or added, so no
    // rounding enters. If it fails, the cleanup may repeat it without harm, because setting the
    // same absolute tempo twice ends at the same value.
    auto restored = callTool(n + 5, tool, spec.command, json{{"bpm", *t0}}, "phase_b.restore", writeTimeout(spec), session);
    if (!restored) return cleanUp(n + 906, restored.error());
    auto restore = textContent("phase_b.restore", restored->content);
    if (!restore) return cleanUp(n + 906, restore.error());
    if (responseReportsFailure(*restore))
        return cleanUp(n + 906, violation("phase_b.restore: " + operation + " refused the restore: " + first220(*restore)));

    auto backText = readRefreshedTransportState(session, n + 6, "phase_b.restore_readback");
    if (!backText) return cleanUp(n + 908, backText.error());
    auto t2 = readTransportTempo(*backText, "phase_b.restore_readback");
    if (!t2) return cleanUp(n + 908, t2.error());
    // Unlike the first readback, this one must match exactly: 119.99 after an original 120 is a
    // failure, and the old tempo is then sent once more.
    if (*t2 != *t0)
        return cleanUp(n + 908, violation("phase_b.restore_readback: tempo is " + decimal(*t2) + ", expected " + decimal(*t0)));
    // The record is filled by position and its members are nearly all strings, so reordering them
    // in the struct would compile and silently mix up the evidence. The two empty values are the
    // staging fields, which this recipe does not use. The last read was given n + 6 and n + 7, so
    // n + 8 is the first id after the sequence.
    return RecipeOutcome{{operation, *preText, *mutation, *readbackText, *restore, *backText, std::nullopt, std::nullopt}, n + 8};
}

// Moves the playhead three bars and back, with the same id offsets as the tempo recipe. Both
// readbacks are compared with an exact bar, so a playhead that moves on between the write and the
// read fails the recipe.
QualificationTransport::Result<QualificationTransport::RecipeOutcome>
QualificationTransport::runGotoBarRecipe(QualificationSubprocessSession& session, std::int64_t n, const OperationSpec& spec) const {
    const std::string operation(rawValue(spec.id));
    const std::string tool(rawValue(spec.tool));
    auto preText = readRefreshedTransportState(session, n, "phase_b.pre_state");
    if (!preText) return std::unexpected(preText.error());
    auto b0 = readTransportBar(*preText, "phase_b.pre_state");
    if (!b0) return std::unexpected(b0.error());
    // The direction keeps the target at bar 2 or later for any starting bar from 1 up: bar 5 goes
    // to 2, bar 4 goes to 7 and bar 1 goes to 4. Always subtracting would take bar 3 to 0.
    const std::int64_t target = *b0 >= 5 ? *b0 - 3 : *b0 + 3;

    auto written = callTool(n + 2, tool, spec.command, json{{"bar", target}}, "phase_b.mutation", writeTimeout(spec), session);
    if (!written) return std::unexpected(written.error());
    auto mutation = textContent("phase_b.mutation", written->content);
    if (!mutation) return std::unexpected(mutation.error());
    if (responseReportsFailure(*mutation))
        return std::unexpected(violation("phase_b.mutation: " + operation + " refused the real request: " + first220(*mutation)));

    auto readbackText = readRefreshedTransportState(session, n + 3, "phase_b.readback");
    if (!readbackText) return std::unexpected(readbackText.error());
    auto b1 = readTransportBar(*readbackText, "phase_b.readback");
    if (!b1) return std::unexpected(b1.error());
    // Stricter than the tempo check, which accepts any movement: starting from bar 5, only bar 2
    // passes, and bar 3 fails although the playhead moved.
    if (*b1 != target)
        return std::unexpected(violation("phase_b.readback: playhead is at bar " + std::to_string(*b1) + ", expected " +
                                         std::to_string(target)));

    // The way back is an absolute jump to the bar read at the start, so it does not depend on
    // where the playhead stands now.
    auto restored = callTool(n + 5, tool, spec.command, json{{"bar", *b0}}, "phase_b.restore", writeTimeout(spec), session);
    if (!restored) return std::unexpected(restored.error());
    auto restore = textContent("phase_b.restore", restored->content);
    if (!restore) return std::unexpected(restore.error());
    if (responseReportsFailure(*restore))
        return std::unexpected(violation("phase_b.restore: " + operation + " refused the restore: " + first220(*restore)));

    auto backText = readRefreshedTransportState(session, n + 6, "phase_b.restore_readback");
    if (!backText) return std::unexpected(backText.error());
    auto b2 = readTransportBar(*backText, "phase_b.restore_readback");
    if (!b2) return std::unexpected(b2.error());
    if (*b2 != *b0)
        return std::unexpected(violation("phase_b.restore_readback: playhead is at bar " + std::to_string(*b2) + ", expected " +
                                         std::to_string(*b0)));
    return RecipeOutcome{{operation, *preText, *mutation, *readbackText, *restore, *backText, std::nullopt, std::nullopt}, n + 8};
}

// Reads one boolean out of the transport state and accepts it only if the reply also shows that it
// is a recent live reading. The flag is extracted first, so a missing flag is reported as such
// even when the reading would have been refused for its age or source.
QualificationTransport::Result<QualificationTransport::FlagReading>
QualificationTransport::observeTransportFlag(QualificationSubprocessSession& session, std::int64_t id, const std::string& flag,
                                             const std::string& label, DeadlineClass deadline) const {
    auto text = readRefreshedTransportState(session, id, label);
    if (!text) return std::unexpected(text.error());
    // With exceptions turned off, bad JSON comes back as a discarded value, which must be tested
    // before root is used.
    const json root = json::parse(*text, nullptr, false);
    if (root.is_discarded()) return std::unexpected(violation(label + ": logic://transport/state is not JSON"));
    std::optional<bool> value;
    if (auto state = dataState(root)) value = Reading::boolean(*state, flag);
    if (!value) return std::unexpected(violation(label + ": logic://transport/state did not report " + flag));

    // The profile names the keys under which this resource keeps its source and data, and the
    // source text that counts as live.
    const auto profile = Freshness::keyProfile(std::string("logic://transport/state"));
    const auto envelope = Freshness::Envelope::parse(*text, profile.sourceKey, profile.dataKey);
    const double limit = deadlineSeconds(deadline);
    // The tests run in a fixed order and the first that fails supplies the rejection code, so an
    // unreadable reply is reported as unreadable whatever its age. A missing source is refused
    // too, because an empty optional never equals the live source. A missing or negative age
    // counts as unknown. The limit itself is allowed: with a limit of 5 seconds, an age of 5
    // passes and 5.1 does not.
    std::optional<Freshness::Verdict> refused;
    if (envelope.readable == false) refused = Freshness::Verdict::of(Freshness::Verdict::Kind::unreadable);
    else if (envelope.axOccluded == true) refused = Freshness::Verdict::of(Freshness::Verdict::Kind::axOccluded);
    else if (envelope.source != std::optional<std::string>(std::string(profile.liveSource)))
        refused = Freshness::Verdict::notAXLive(envelope.source);
    else if (!envelope.cacheAgeSeconds || *envelope.cacheAgeSeconds < 0)
        refused = Freshness::Verdict::of(Freshness::Verdict::Kind::cacheAgeUnknown);
    else if (*envelope.cacheAgeSeconds > limit) refused = Freshness::Verdict::cacheAgeExceeded(*envelope.cacheAgeSeconds, limit);
    if (refused)
        return std::unexpected(
            violation(label + ": transport flag observation refused: " + Freshness::rejectionCode(*refused).value_or("")));
    // This marker is looked up at the top level of the reply, not inside the state that holds the
    // flag. Only a reading of true refuses; a reply without the marker goes on.
    if (Reading::boolean(root, "unverified") == true)
        return std::unexpected(violation(label + ": transport flag observation refused: readback_unverified"));
    // The text is moved out last, after the parsing that needed it, and travels with the value so
    // that the recipe can store it as evidence.
    return FlagReading{*value, std::move(*text)};
}

// Calls an operation without arguments twice and expects the flag to flip and then flip back. The
// call cannot ask for a particular state, so the recipe rests on two calls cancelling out.
// Repeating a call as cleanup would not be neutral as it is for the tempo: a third call would flip
// the flag again.
QualificationTransport::Result<QualificationTransport::RecipeOutcome>
QualificationTransport::runToggleRecipe(QualificationSubprocessSession& session, std::int64_t n, const OperationSpec& spec,
                                        const std::string& flag) const {
    const std::string operation(rawValue(spec.id));
    const std::string tool(rawValue(spec.tool));
    // The operation's own deadline class sets how old the cached state may be, here and in both
    // later observations.
    auto pre = observeTransportFlag(session, n, flag, "phase_b.pre_state", spec.deadline);
    if (!pre) return std::unexpected(pre.error());

    auto written = callTool(n + 2, tool, spec.command, json::object(), "phase_b.mutation", writeTimeout(spec), session);
    if (!written) return std::unexpected(written.error());
    auto mutation = textContent("phase_b.mutation", written->content);
    if (!mutation) return std::unexpected(mutation.error());
    if (responseReportsFailure(*mutation))
        return std::unexpected(violation("phase_b.mutation: " + operation + " refused the real request: " + first220(*mutation)));

    auto flipped = observeTransportFlag(session, n + 3, flag, "phase_b.readback", spec.deadline);
    if (!flipped) return std::unexpected(flipped.error());
    // Starting from false, only true passes here, and the last observation must then read false.
    // An unchanged flag stops the recipe before the second call, which would otherwise be a first
    // real flip.
    if (flipped->value == pre->value)
        return std::unexpected(violation("phase_b.readback: " + flag + " is " + flagText(flipped->value) + ", expected " +
                                         flagText(!pre->value)));

    // The second call is judged by its error flag alone: the readback after it decides.
    auto again = callTool(n + 5, tool, spec.command, json::object(), "phase_b.restore", writeTimeout(spec), session);
    if (!again) return std::unexpected(again.error());
    auto restore = textContent("phase_b.restore", again->content);
    if (!restore) return std::unexpected(restore.error());
    if (again->isError == true) return std::unexpected(violation("phase_b.restore: " + operation + " refused the second call"));

    auto back = observeTransportFlag(session, n + 6, flag, "phase_b.restore_readback", spec.deadline);
    if (!back) return std::unexpected(back.error());
    if (back->value != pre->value)
        return std::unexpected(violation("phase_b.restore_readback: " + flag + " is " + flagText(back->value) + ", expected " +
                                         flagText(pre->value) + " — the second call did not put it back"));
    return RecipeOutcome{{operation, pre->text, *mutation, flipped->text, *restore, back->text, std::nullopt, std::nullopt}, n + 8};
}

} // namespace corvane

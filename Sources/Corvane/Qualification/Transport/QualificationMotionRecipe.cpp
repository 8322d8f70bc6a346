// The play, stop and pause write-and-restore recipe. One reading cannot tell a moving transport
// from a paused one, so motion is proved by two live readings a tempo-derived gap apart whose
// positions differ; the recipe stages a state its write really changes and, once anything may have
// been written, sends one cleanup with the command that returns the transport to its first motion.

#include "Corvane/Qualification/Transport/QualificationJudgementReading.hpp"
#include "Corvane/Qualification/Transport/QualificationRecipeSupport.hpp"
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

#include "Corvane/Tools/Transport/TransportDispatcher.hpp"

namespace corvane {

using json = nlohmann::json;
namespace Reading = QualificationJudgementReading;
using QualificationRecipeSupport::first220;
using QualificationRecipeSupport::violation;
using QualificationRecipeSupport::writeTimeout;

namespace motion_recipe {

using Motion = QualificationTransport::TransportMotion;

// What one run must prove: `required` is the motion the readback after the write has to show, and
// `staged` is the motion `precondition` has to produce first. `staged` is filled in even when
// `precondition` is empty, and is not consulted then.
struct MotionPlan {
    Motion required;
    std::optional<std::string> precondition; // the command, when the pre-state needs staging
    Motion staged;
};

// A write that finds its goal already met proves nothing, so staging is chosen to move the
// transport away from the goal. Play on a moving transport stages "stop", while play on a paused
// one needs no staging. Pause needs a moving transport, so both stopped and paused stage "play".
// Every other operation takes the stop row.
MotionPlan planFor(OperationID operation, Motion pre) {
    if (operation == OperationID::transportPlay)
        return {Motion::moving, pre == Motion::moving ? std::optional<std::string>("stop") : std::nullopt, Motion::stopped};
    if (operation == OperationID::transportPause)
        return {Motion::paused, pre != Motion::moving ? std::optional<std::string>("play") : std::nullopt, Motion::moving};
    return {Motion::stopped, pre == Motion::stopped ? std::optional<std::string>("play") : std::nullopt, Motion::moving};
}

// The switch names each motion and has no default. The last line serves a value outside those
// three and falls back to "stop".
std::string returnCommand(Motion pre) {
    switch (pre) {
    case Motion::stopped: return "stop";
    case Motion::paused: return "pause";
    case Motion::moving: return "play";
    }
    return "stop";
}

} // namespace motion_recipe

// Accepts a reading only when its source is "ax_live" and neither warning flag is true. An absent
// flag passes, because an empty optional differs from true. The raw text travels with the flag so
// that callers can parse it again and keep it as evidence.
QualificationTransport::Result<QualificationTransport::PlayingReading>
QualificationTransport::readObservedIsPlaying(QualificationSubprocessSession& session, std::int64_t id,
                                              const std::string& label) const {
    auto text = readRefreshedTransportState(session, id, label);
    if (!text) return std::unexpected(text.error());
    // The false argument makes malformed text a discarded value instead of an exception, so it
    // becomes an ordinary error result.
    const json root = json::parse(*text, nullptr, false);
    if (root.is_discarded()) return std::unexpected(violation(label + ": logic://transport/state is not JSON"));
    std::optional<bool> playing;
    if (root.is_object() && Reading::text(root, "source") == std::optional<std::string>("ax_live") &&
        Reading::boolean(root, "unverified") != true && Reading::boolean(root, "ax_occluded") != true)
        if (auto state = dataState(root)) playing = Reading::boolean(*state, "isPlaying");
    if (!playing) return std::unexpected(violation(label + ": logic://transport/state did not report observed isPlaying"));
    return PlayingReading{*playing, std::move(*text)};
}

// One reading settles stopped; a playing report needs the second reading. Each successful reading
// moves `counter` on by two, so a stopped sample uses two ids and a playing one four. A failed
// reading leaves `counter` where it was.
QualificationTransport::Result<QualificationTransport::MotionReading>
QualificationTransport::sampleTransportMotion(QualificationSubprocessSession& session, std::int64_t& counter,
                                              const std::string& label) const {
    using motion_recipe::Motion;
    auto first = readObservedIsPlaying(session, counter, label);
    if (!first) return std::unexpected(first.error());
    counter += 2;
    if (!first->isPlaying) return MotionReading{Motion::stopped, first->text};

    const json firstRoot = json::parse(first->text);
    std::optional<std::uint64_t> gap;
    // The wait comes from the observed tempo. Without a usable tempo there is no telling how long
    // an unchanged position must last to mean anything, so the sample fails.
    if (auto tempo = Reading::number(firstRoot, "observed_tempo")) gap = TransportDispatcher::stillnessGap(*tempo);
    if (!gap) return std::unexpected(violation(label + ": transport motion tempo unavailable"));
    pause(std::chrono::nanoseconds(*gap));

    auto second = readObservedIsPlaying(session, counter, label + ".motion_confirming");
    if (!second) return std::unexpected(second.error());
    counter += 2;
    // A transport that stopped between the readings is an error, not a stopped result, since the
    // pair no longer describes a single motion.
    if (!second->isPlaying) return std::unexpected(violation(label + ": Play changed while observing motion"));

    // The second reading becomes the body, with both samples and the gap attached, so
    // `transportMotion` can judge it from one text now and again when states are compared. A gap
    // of 250000000 ns is stored as 250.0 ms.
    json document = json::parse(second->text);
    document["qualification_motion_samples"] = json::array({firstRoot, json::parse(second->text)});
    document["qualification_motion_gap_ms"] = double(*gap) / 1e6;
    std::string text = document.dump();
    auto motion = transportMotion(text);
    if (!motion) return std::unexpected(violation(label + ": transport position motion unavailable"));
    return MotionReading{*motion, std::move(text)};
}

// With play and a paused transport, nothing is staged, "play" must give moving, and "pause" must
// then give paused again. The unnamed bool is ignored. The outcome hands back `counter` so that
// the caller can continue the id sequence.
QualificationTransport::Result<QualificationTransport::RecipeOutcome>
QualificationTransport::runTransportMotionRecipe(QualificationSubprocessSession& session, std::int64_t firstID,
                                                 const OperationSpec& spec, bool) const {
    using namespace motion_recipe;
    const std::string operation(rawValue(spec.id));
    const std::string tool(rawValue(spec.tool));
    std::int64_t counter = firstID;
    // Nothing has been written yet, so a failure here returns directly without a cleanup command.
    auto pre = sampleTransportMotion(session, counter, "phase_b.pre_state");
    if (!pre) return std::unexpected(pre.error());
    const MotionPlan plan = planFor(spec.id, pre->motion);
    // Fixed from the first sample, before staging can change the motion it has to return to.
    const std::string back = returnCommand(pre->motion);

    // Every tool call takes the counter's id, answered or not.
    auto call = [&](const std::string& command, const std::string& label, std::optional<double> timeout) -> Result<std::string> {
        auto result = callTool(counter++, tool, command, json::object(), label, timeout, session);
        if (!result) return std::unexpected(result.error());
        return textContent(label, result->content);
    };
    // From the first write on, any failure first sends the return command once, unread.
    auto cleanUp = [&](QualificationTransportError error) -> Result<RecipeOutcome> {
        (void)callTool(counter + 900, tool, back, json::object(), "phase_b.cleanup", writeTimeout(spec), session);
        return std::unexpected(std::move(error));
    };

    if (plan.precondition) {
        auto staged = call(*plan.precondition, "phase_b.precondition", std::nullopt);
        // A call that reports an error may still have moved the transport, so even this early
        // failure goes through cleanup.
        if (!staged) return cleanUp(staged.error());
        auto observed = sampleTransportMotion(session, counter, "phase_b.precondition_readback");
        if (!observed) return cleanUp(observed.error());
        // If the staged motion is not seen, the write might change nothing and its readback would
        // be no evidence.
        if (observed->motion != plan.staged)
            return cleanUp(violation("phase_b.precondition: could not stage independent transport motion"));
    }

    auto mutation = call(spec.command, "phase_b.mutation", writeTimeout(spec));
    if (!mutation) return cleanUp(mutation.error());
    // The reply can only fail the run here; success is decided by the readback below.
    if (responseReportsFailure(*mutation))
        return cleanUp(violation("phase_b.mutation: " + operation + " refused the real request: " + first220(*mutation)));

    auto readback = sampleTransportMotion(session, counter, "phase_b.readback");
    if (!readback) return cleanUp(readback.error());
    if (readback->motion != plan.required)
        return cleanUp(violation("phase_b.readback: independent transport motion differs from requested mode"));

    // Only the motion that follows judges the return command.
    auto restore = call(back, "phase_b.restore", std::nullopt);
    // A failed return command is followed by the same command once more, through the cleanup.
    if (!restore) return cleanUp(restore.error());

    auto restored = sampleTransportMotion(session, counter, "phase_b.restore_readback");
    if (!restored) return cleanUp(restored.error());
    if (restored->motion != pre->motion)
        return cleanUp(violation("phase_b.restore_readback: independent transport motion was not restored"));
    return RecipeOutcome{{operation, pre->text, *mutation, readback->text, *restore, restored->text, std::nullopt, std::nullopt},
                         counter};
}

} // namespace corvane

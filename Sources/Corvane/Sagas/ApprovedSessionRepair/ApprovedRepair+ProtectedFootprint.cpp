// The repair's proof around each native write: a live sample of the session, read under the repair's
// custody, compared with the population captured when the output goal was planned, after the repair's
// own approved effects were folded into the captured side. One truth value; a refusal names the stage
// it stopped at. Reads only.

#include <algorithm>
#include <string>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendSlotReaders.hpp"
#include "Corvane/Accessibility/Population/FreshPopulation.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/Engine/SagaRefusalReasons.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameCustody.hpp"

namespace corvane::ApprovedSessionRepair {

using json = nlohmann::json;
namespace E = AXLogicProElements;
using AC = AccessibilityChannel;
using K = OutputAssignment::Kind;

namespace {

// A truthy checkpoint result means a reason to stop, so the answer is negated. An exception counts
// as a failed checkpoint, which keeps callers free of handling throws and makes them refuse.
bool footprintCheckpointHolds() {
    try {
        return !SessionPopulationObservation::checkAcquisitionCheckpoint();
    } catch (...) {
        return false;
    }
}

// The stop rule may itself read help texts under the guard it serves; a nested question is answered
// by the outer one.
thread_local bool insideGuardStop = false;

// An empty optional means that side could not be read completely; the check refuses on it rather
// than comparing a partial list.
struct FootprintSample {
    std::optional<std::vector<TrackState>> tracks;
    std::optional<std::vector<ChannelStripState>> strips;
};

// The headers' track states (the passive read a census takes) and the strips of the pair's Mixer area,
// under a help-read guard that stops once `stop` answers true.
FootprintSample readFootprintSample(const HeldSelectionAssociation::Pair& pair,
                                    const std::vector<AXElement>& headers, std::function<bool()> stop) {
    // The binding lives until this function returns, so both the header read and the strip read
    // below run under the same stop rule.
    AXHelpers::HelpReadGuardBinding bound(std::make_shared<AXHelpers::HelpReadGuard>(std::move(stop), true));
    // One guarded read: custody is asked at its first help text; the check proves it again right after.
    AXHelpers::HelpReadGuard::SingleQuestionScope one;
    const auto& runtime = pair.track.runtime;
    FootprintSample sample;
    // The header read gets its own halt test, which looks at the checkpoint alone; the wider
    // custody question belongs to the guard bound above.
    const auto halted = [] { return !footprintCheckpointHolds(); };
    auto [tracks, yielded] =
        AC::readHeaderTrackStates(headers, pair.track.window, runtime, pair.track.exposure, false, halted);
    // A read that yielded part way leaves tracks empty, so whatever rows it had gathered are
    // dropped.
    if (!yielded)
        sample.tracks = std::move(tracks);
    if (auto children = E::readChildren(pair.strip.mixer, runtime.ax)) {
        const auto items = E::filterLayoutItems(*children, runtime.ax);
        // Strips are matched to the capture by position, so one item with an unreadable role could
        // shift those after it. The strips then stay unread and the caller refuses.
        if (items.unreadableRoles == 0)
            sample.strips = AC::readStripStates(items.items, runtime, pair.strip.window, pair.strip.mixer,
                                                true, true, true);
    }
    return sample;
}

// Compares the common prefix alone: three headers against two tracks would pass if the first two
// match. The caller checks that the counts are equal before asking.
bool tracksFollowProofHeaders(const std::vector<AXElement>& headers, const std::vector<TrackState>& tracks) {
    const std::size_t n = std::min(headers.size(), tracks.size());
    for (std::size_t i = 0; i < n; ++i)
        if (!tracks[i].physicalBinding || !(tracks[i].physicalBinding->header == headers[i]))
            return false;
    return true;
}

// Position matters here, and so does presence: two rows that both lack a binding count as
// different, because nothing proves they are the same track.
bool sameTrackBindings(const std::vector<TrackState>& first, const std::vector<TrackState>& second) {
    if (first.size() != second.size())
        return false;
    for (std::size_t i = 0; i < first.size(); ++i) {
        const auto& a = first[i].physicalBinding;
        const auto& b = second[i].physicalBinding;
        if (!a || !b || !a->equals(*b))
            return false;
    }
    return true;
}

// Differing lengths are not detected here. The caller first requires the encoded texts of both
// strip lists to be equal, and this adds the bindings and exact readbacks to that.
bool allProtectedStripsEqual(const std::vector<ChannelStripState>& first,
                             const std::vector<ChannelStripState>& second) {
    const std::size_t n = std::min(first.size(), second.size());
    for (std::size_t i = 0; i < n; ++i)
        if (!ApprovedRepair::protectedStripEqual(first[i], second[i]))
            return false;
    return true;
}

// Yields the array with its written text; the comparisons below use the text, so two lists agree
// when their serialized forms match exactly. Nothing is returned when writing fails, and the
// callers refuse on that.
template <class Row>
std::optional<std::pair<json, std::string>> encodeFootprintRows(const std::vector<Row>& rows) {
    json array = json::array();
    for (const auto& row : rows)
        array.push_back(toJSON(row));
    auto text = writeJSON(array, true);
    if (!text)
        return std::nullopt;
    return std::pair{std::move(array), std::move(*text)};
}

// False for an absent key, for a value that is not a string, and for text that does not parse as
// an output label. An unreadable display therefore counts as a missing read-back.
bool readsAsOutput(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() &&
           OutputAssignment::parseDisplayLabel(found->get<std::string>());
}

// The diff of the refusal line: entries "tracks[i]:k1,k2" then "strips[i]:…", at most four, keys
// sorted; and whether every difference is a peer strip whose output or input read-back went missing.
struct FootprintDiff {
    // For example, a name and an output that differ on the third strip give
    // "strips[2]:name,output".
    std::vector<std::string> entries;
    bool anyDiffered = false;
    // The caller seeds this with whether the tracks were identical; the diff can lower it but does
    // not raise it again.
    bool peerReadbackOnly = false;
};

// Rows are compared by index over the common length, and both calls share one diff, so the tracks
// and strips passes add to the same entries and verdict. The source index is given for strips,
// where it separates the repair's own strip from its peers.
void diffFootprintRows(const char* name, const json& captured, const json& sampled,
                       std::optional<std::size_t> sourceIndex, FootprintDiff& diff) {
    const auto objects = [](const json& array) {
        return array.is_array() &&
               std::all_of(array.begin(), array.end(), [](const json& e) { return e.is_object(); });
    };
    // A text that failed to parse arrives as a discarded value, not an array of objects. The
    // difference cannot then be attributed to lost read-backs, so that verdict is withdrawn.
    if (!objects(captured) || !objects(sampled)) {
        diff.peerReadbackOnly = false;
        return;
    }
    const bool strips = std::string(name) == "strips";
    const std::size_t n = std::min(captured.size(), sampled.size());
    for (std::size_t i = 0; i < n; ++i) {
        const json& a = captured[i];
        const json& b = sampled[i];
        std::vector<std::string> keys;
        // This pass finds keys that changed or vanished; the next adds keys new in the sample. The
        // two cannot report the same key twice.
        for (const auto& [key, value] : a.items())
            if (!b.contains(key) || !(b[key] == value))
                keys.push_back(key);
        for (const auto& [key, value] : b.items())
            if (!a.contains(key))
                keys.push_back(key);
        if (keys.empty())
            continue;
        // The new keys were appended after the changed ones, so the combined list needs its own
        // sort to give a stable line.
        std::sort(keys.begin(), keys.end());
        diff.anyDiffered = true;
        // The limit of four spans tracks and strips together, tracks first. Rows past it go
        // unlisted but are still classified below.
        if (diff.entries.size() < 4) {
            std::string entry = std::string(name) + "[" + std::to_string(i) + "]:";
            for (std::size_t k = 0; k < keys.size(); ++k)
                entry += (k ? "," : "") + keys[k];
            diff.entries.push_back(std::move(entry));
        }
        // With source index 2, strips[2] is the repair's own strip and strips[0] is a peer. Track
        // rows are never peers, so a differing track clears the verdict.
        const bool peer = strips && (!sourceIndex || i != *sourceIndex);
        // The whole key list must qualify: "input,output" can pass, while "name,output" fails
        // because of the name.
        const bool onlyMissingReadbacks =
            peer && std::all_of(keys.begin(), keys.end(), [&](const std::string& key) {
                // A change from one readable output to another is a real change; this accepts just
                // the loss of a label that used to parse.
                if (key == "output")
                    return readsAsOutput(a, "output") && !readsAsOutput(b, "output");
                // Both keys are judged by whether the input itself disappeared. A changed
                // input_observation beside an input that is still present does not qualify.
                if (key == "input" || key == "input_observation")
                    return a.contains("input") && !b.contains("input");
                return false;
            });
        if (!onlyMissingReadbacks)
            diff.peerReadbackOnly = false;
    }
}

std::string joinedEntries(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i ? separator : "") + parts[i];
    return out;
}

const char* truthText(bool value) {
    return value ? "true" : "false";
}

// Accepts the old name as well as the new one, so a match shows that a name belongs to the goal,
// not whether the rename has happened yet.
bool isGoalName(const std::string& name, const NameGoal& goal) {
    return name == goal.before || name == goal.name;
}

// The strip's name as folded in. The strip reader takes the type label from the same name field, so a
// label that showed the old name follows the new one (it is the name's own effect, nothing else).
void foldStripName(ChannelStripState& held, const ChannelStripState& sampled, const std::string& name) {
    const auto& label = held.typeLabelObservation;
    const auto& now = sampled.typeLabelObservation;
    // Going from "A" to "B", a held label "A" is replaced when the live label reads "B" from the
    // same source. In other cases the held label stays, and a real difference surfaces in the
    // encoded comparison.
    if (label && now && held.name && label->label == *held.name && now->label == name &&
        label->source == now->source)
        held.typeLabelObservation = now;
    // Assigned last, because the label test above needs the old held name.
    held.name = name;
}

} // namespace

// ---- Predicates ----

bool ApprovedRepair::protectedStripEqual(const ChannelStripState& first, const ChannelStripState& second) {
    // Strips without a physical binding cannot be shown to be the same strip, so a missing binding
    // on either side is a mismatch.
    if (!first.physicalBinding || !second.physicalBinding ||
        !first.physicalBinding->equals(*second.physicalBinding))
        return false;
    // ScalarReadback's equality is exact: -0.0 equals 0.0 and an observed NaN equals nothing.
    if (!(first.volumeReadback == second.volumeReadback) || !(first.panReadback == second.panReadback))
        return false;
    // Asked of the second strip alone. Where the check compares two samples, the first has already
    // passed the same test in its strip-by-strip step. An unknown state fails just like a false
    // one.
    if (second.pluginsFullyObserved != std::optional<bool>(true))
        return false;
    return first.inputSlotBinding == second.inputSlotBinding;
}

// Chooses one proof by what is open in the interface: a name editor, a popup, or neither. The
// checkpoint is tested before each of them, and a missing output proof fails at once.
bool ApprovedRepair::proveFootprintCustody(const Pair& pair, const OutputAssignment& expected,
                                           const std::optional<AXElement>& popupElement,
                                           const std::optional<std::vector<std::string>>& editorNames,
                                           const std::optional<AXElement>& nameEditor) const {
    if (!outputProof)
        return false;
    // Both the editor and its permitted names are needed for this route; an editor without names
    // falls through to the popup or plain proof.
    if (nameEditor && editorNames) {
        if (!footprintCheckpointHolds())
            return false;
        AXHelpers::HelpReadGuardBinding bound(
            std::make_shared<AXHelpers::HelpReadGuard>([] { return !footprintCheckpointHolds(); }, true));
        // The callback captures its own copy of the proof, so it does not reach through this
        // object while the editor is being read.
        auto proof = outputProof;
        return ExactTrackNameAdapter::readFocusedNameEditor(
            pair.track.runtime, *nameEditor, *editorNames, pair,
            [proof](const Pair& held) { return proof->provesPairHeld(held); });
    }
    if (!footprintCheckpointHolds())
        return false;
    // When the expected assignment is no output, the pair's strip binding is passed along to the
    // popup proof; for other kinds the argument stays empty.
    if (popupElement)
        return outputProof->provePopupCustody(*popupElement,
                                              expected.kind == K::noOutput
                                                  ? std::optional<AXMixerStripBinding::Binding>(pair.strip)
                                                  : std::nullopt);
    return outputProof->isStillHeld();
}

// Turns the custody proof into a stop rule for help-text reads: true means stop reading. The check
// binds it into the guard used for its samples.
bool ApprovedRepair::footprintReadGuardStop(const Pair& pair, const OutputAssignment& expected,
                                            const std::optional<AXElement>& popupElement,
                                            const std::optional<std::vector<std::string>>& editorNames,
                                            const std::optional<AXElement>& nameEditor) const {
    if (insideGuardStop)
        return false;
    // Raised around the proof because proving custody can come back into this rule on the same
    // thread; the nested call then answers "go on" instead of recursing.
    insideGuardStop = true;
    const bool held = proveFootprintCustody(pair, expected, popupElement, editorNames, nameEditor);
    insideGuardStop = false;
    return !held;
}

// Decides whether an effect recorded on one pair may count for the working pair. Either the pairs
// are equal, or the current renewal links the effect's original track and strip to the renewed
// ones.
bool ApprovedRepair::heldExclusiveSelectionEffect(const Pair& effectPair, const Pair& pair,
                                                  const OutputTask& task,
                                                  const AXLogicProElements::Runtime& runtime,
                                                  const std::optional<AXElement>& popupElement) const {
    if (effectPair.track.equals(pair.track) && effectPair.strip.equals(pair.strip))
        return true;
    if (!outputRenewal)
        return false;
    const auto& renewal = *outputRenewal;
    // The renewal must start at the task's original strip and end at exactly the pair being
    // checked; otherwise it links the effect to some other pair.
    if (!renewal.original.equals(task.pair.strip) || !renewal.pair.track.equals(pair.track) ||
        !renewal.pair.strip.equals(pair.strip))
        return false;
    // Past the direct match, the effect has to sit on the pre-renewal track and strip, and the
    // renewal must still be current.
    if (!effectPair.track.equals(renewal.originalTrack) || !renewal.original.equals(effectPair.strip))
        return false;
    return renewal.isCurrent(runtime, popupElement, false);
}

// ---- The check ----

bool ApprovedRepair::checkProtectedFootprint(
    const Pair& pair, const OutputAssignment& expected, const std::optional<AXElement>& popupElement,
    const std::optional<std::vector<std::string>>& editorNames, const std::optional<AXElement>& nameEditor,
    const std::optional<std::vector<std::string>>& stripNames,
    const std::optional<ExactTrackNameAdapter::VerifiedNameEffect>& nameEffect,
    const std::optional<OutputTask>& explicitTask,
    const std::optional<AccessibilityChannel::ChangedSendObservation>& changedSend) {
    // Cleared on entry so the flag describes this call. It can be set again just before the
    // encoded comparison refuses, and other refusals leave it false.
    outputPeerReadbackUnavailable = false;
    // The refusal helper reads this by reference, so it must be updated before a step's first
    // possible refusal to name the right stage.
    std::string stage = "retained_task";
    const bool logs = popupElement.has_value() || explicitTask.has_value();
    // The line follows the arguments; a preflight reading the step is told the stage either way.
    const auto refuse = [&] {
        if (logs) Log::info("Canonical output footprint refused at " + stage, "saga");
        SagaRefusalReasons::note("Canonical output footprint refused at " + stage);
        return false;
    };
    // Reused at the start, after each sample and at the end, so readings are accepted only between
    // two successful proofs.
    const auto custody = [&] {
        return proveFootprintCustody(pair, expected, popupElement, editorNames, nameEditor);
    };
    const auto& runtime = pair.track.runtime;
    const bool noOutput = expected.kind == K::noOutput;

    // 1. The task and the proof.
    const auto task = explicitTask ? explicitTask : effectiveOutputTask();
    if (!task || !outputProof)
        return refuse();
    const auto& capture = task->capture;

    // 2. Initial custody.
    stage = "initial_custody";
    if (!custody() || !task->pair.track.equals(pair.track))
        return refuse();
    // One interface read each: a help-read guard bound around the check asks its stop rule once for it.
    const auto renewalCurrent = [&] {
        // The renewal is dereferenced without a test, so both callers first make sure it is set.
        AXHelpers::HelpReadGuard::SingleQuestionScope one;
        return outputRenewal->isCurrent(runtime, popupElement, noOutput);
    };
    const auto foundAtSource = [&](std::size_t source) {
        AXHelpers::HelpReadGuard::SingleQuestionScope one;
        // The strip must be found again at the captured position: with source 3, a live index of 2
        // or no index at all refuses.
        return pair.strip.revalidate(runtime) == std::optional<int>(static_cast<int>(source));
    };
    if (outputRenewal) {
        // With a renewal in place, the working pair must be the renewed strip on the task's own
        // track.
        if (!outputRenewal->pair.strip.equals(pair.strip) ||
            !outputRenewal->pair.track.equals(task->pair.track))
            return refuse();
        // With a name editor open this question is skipped, here and at the end; custody then
        // rests on the editor's own proof.
        if (!nameEditor && !renewalCurrent())
            return refuse();
    }
    // The count is compared first because the header walk ignores surplus rows. Together they
    // establish that captured track i belongs to header i.
    if (outputProof->headers.size() != capture.tracks.size() ||
        !tracksFollowProofHeaders(outputProof->headers, capture.tracks))
        return refuse();

    // 3. The live sample.
    const auto headers = outputProof->headers;
    // Captures its arguments by value, since the guard stores the rule and the same rule may serve
    // a second sample.
    const auto stop = [this, pair, expected, popupElement, editorNames, nameEditor] {
        return footprintReadGuardStop(pair, expected, popupElement, editorNames, nameEditor);
    };
    const FootprintSample sample = readFootprintSample(pair, headers, stop);

    // 4. Its shape.
    stage = "sampled_owners_counts_output";
    // Custody is proved again after the reads, so a sample taken while it was lapsing is not
    // compared.
    if (!sample.tracks || !sample.strips || !custody())
        return refuse();
    const auto& tracks = *sample.tracks;
    const auto& strips = *sample.strips;
    // Equal counts and matching track bindings are what let the later steps use one index for both
    // captured and sampled rows.
    if (tracks.size() != capture.tracks.size() || !sameTrackBindings(capture.tracks, tracks) ||
        strips.size() != capture.channelStrips.size())
        return refuse();
    std::optional<std::size_t> source;
    // The capture is searched with the task's original strip, while the sampled row at that index
    // is compared with the working pair, whose strip may have been renewed.
    for (std::size_t i = 0; i < capture.channelStrips.size() && !source; ++i)
        if (capture.channelStrips[i].physicalBinding == std::optional(task->pair.strip))
            source = i;
    if (!source)
        return refuse();
    const auto& sampledSource = strips[*source];
    if (!sampledSource.physicalBinding || !sampledSource.physicalBinding->equals(pair.strip) ||
        !sampledSource.output)
        return refuse();
    const auto shown = OutputAssignment::parseDisplayLabel(*sampledSource.output);
    // Parsed assignments are compared here, not label texts, and a label that does not parse
    // refuses.
    if (!shown || !(*shown == expected))
        return refuse();

    // 5. The renewal's census of the strips.
    if (outputRenewal) {
        stage = "renewed_census";
        const auto& renewal = *outputRenewal;
        // A missing observation becomes an empty list. At least one strip exists at this point, so
        // the count test refuses it.
        const auto& observed = renewal.observation ? renewal.observation->strips : std::vector<AXElement>{};
        if (observed.size() != strips.size())
            return refuse();
        for (std::size_t i = 0; i < strips.size(); ++i) {
            // Rebuilds the binding expected at each position from the renewal's window and mixer,
            // the observed strip element and the pair's document. This identifies the peers too,
            // which is why the next step skips its own binding test under a renewal.
            const AXMixerStripBinding::Binding bound{renewal.pair.strip.window, renewal.pair.strip.mixer,
                                                     observed[i], pair.strip.document};
            if (!strips[i].physicalBinding || !strips[i].physicalBinding->equals(bound))
                return refuse();
        }
    }

    // 6. Protected scalars and plug-in lists, strip by strip.
    for (std::size_t i = 0; i < strips.size(); ++i) {
        // The index is part of the stage, so a refusal on the fourth strip reads
        // "protected_scalars_plugins_3".
        stage = "protected_scalars_plugins_" + std::to_string(i);
        const auto& now = strips[i];
        const auto& then = capture.channelStrips[i];
        if (i != *source && !outputRenewal) {
            const auto& owner = then.physicalBinding ? *then.physicalBinding : pair.strip;
            if (!now.physicalBinding || !now.physicalBinding->equals(owner))
                return refuse();
        }
        const bool volumeEqual = now.volumeReadback == then.volumeReadback;
        const bool panEqual = now.panReadback == then.panReadback;
        // An unknown or incomplete plug-in observation refuses even when volume and pan agree.
        const bool pluginsRead = now.pluginsFullyObserved == std::optional<bool>(true);
        if (volumeEqual && panEqual && pluginsRead)
            continue;
        // Separates a value that was not read from one that was read and differs; the refusal line
        // itself carries just the row.
        if (explicitTask)
            Log::info("Canonical Send protected row " + std::to_string(i) +
                          ": volume_read=" + truthText(now.volumeReadback.has_value()) +
                          ",volume_held=" + truthText(then.volumeReadback.has_value()) + ",volume_equal=" +
                          truthText(volumeEqual) + ",pan_read=" + truthText(now.panReadback.has_value()) +
                          ",pan_held=" + truthText(then.panReadback.has_value()) +
                          ",pan_equal=" + truthText(panEqual) + ",plugins_read=" + truthText(pluginsRead),
                      "saga");
        return refuse();
    }

    // 7. The approved effects, folded into copies of the captured side.
    auto heldTracks = capture.tracks;
    // Only effects that pass their checks are written into these copies. Everything else keeps its
    // captured value, so an unexplained change still shows up in the encoded comparison.
    auto heldStrips = capture.channelStrips;
    // The sampled label has already parsed to the expected assignment, so its exact text is taken
    // over. When the expected output is the one from before, nothing is folded and the captured
    // text must still match.
    if (!(expected == task->before))
        heldStrips[*source].output = sampledSource.output;
    if (changedSend) {
        stage = "owned_send_effect";
        if (!explicitTask || !sendTask)
            return refuse();
        const auto& send = *sendTask;
        // The observed change must run from the send task's starting value to its desired one, on
        // the working track. The desired value is tested for presence before it is dereferenced.
        if (!(changedSend->checkedBefore == send.before) || !send.desired ||
            !(*send.desired == changedSend->checkedAfter) ||
            !changedSend->source.pair.track.equals(pair.track))
            return refuse();
        auto& heldSlots = heldStrips[*source].sendSlots;
        const auto& sampledSlots = sampledSource.sendSlots;
        if (!heldSlots || !sampledSlots)
            return refuse();
        // Two comparisons work together: with the changed ordinal masked, the captured slots must
        // match the recorded footprint, and the live slots must equal that footprint unmasked. A
        // change in another slot is refused here.
        if (SendSlotReaders::maskSendSlotCensusControl(*heldSlots, send.ordinal) !=
                SendSlotReaders::maskSendSlotCensusControl(changedSend->footprint, send.ordinal) ||
            *sampledSlots != changedSend->footprint)
            return refuse();
        // Just the destination display of the changed ordinal is carried over. With ordinal 2
        // changed, slots of other ordinals keep their captured values, and so do the remaining
        // fields of slot 2.
        for (auto& slot : *heldSlots) {
            if (slot.ordinal != send.ordinal)
                continue;
            const auto now =
                std::find_if(sampledSlots->begin(), sampledSlots->end(),
                             [&](const SendSlotObservation& s) { return s.ordinal == send.ordinal; });
            slot.destinationDisplay = now == sampledSlots->end() ? std::nullopt : now->destinationDisplay;
        }
    }

    // 8. Names (the stage is the one last set).
    const auto changing = changingNameGoals();
    // Looks for the renaming goal that belongs to this task's own track reference; goals for other
    // tracks are not folded.
    const auto goal = std::find_if(changing.begin(), changing.end(), [&](const NameGoal& g) {
        return nameGoalHasReference(g, task->reference.rawValue);
    });
    // Dereferences the goal, so it may be called only after the goal has been found; the three
    // branches below test that first.
    const auto boundTrack = [&]() -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < heldTracks.size(); ++i)
            if (heldTracks[i].physicalBinding && heldTracks[i].physicalBinding->equals(goal->binding))
                return i;
        return std::nullopt;
    };
    // Name evidence is taken in order: a verified effect, then an open editor's permitted names,
    // then the recorded execution. Without any of them, the names must still be as captured.
    if (nameEffect) {
        if (!heldExclusiveSelectionEffect(nameEffect->pair, pair, *task, runtime, popupElement) ||
            goal == changing.end())
            return refuse();
        const auto row = boundTrack();
        // Both recorded names must belong to the goal and must also be what the sample shows, on
        // the track row and on the source strip.
        if (!row || !isGoalName(nameEffect->trackName, *goal) || !isGoalName(nameEffect->stripName, *goal) ||
            tracks[*row].name != nameEffect->trackName ||
            sampledSource.name != std::optional(nameEffect->stripName))
            return refuse();
        heldTracks[*row].name = nameEffect->trackName;
        foldStripName(heldStrips[*source], sampledSource, nameEffect->stripName);
    } else if (editorNames) {
        // The strip may be given its own list of permitted names; otherwise it shares the
        // editor's.
        const auto& names = stripNames ? *stripNames : *editorNames;
        if (goal == changing.end())
            return refuse();
        const auto approved = [&](const std::vector<std::string>& list) {
            return std::all_of(list.begin(), list.end(),
                               [&](const std::string& n) { return isGoalName(n, *goal); });
        };
        // An empty list passes this test, since nothing in it is unapproved, but the lookups below
        // then find no match and refuse.
        if (!approved(*editorNames) || !approved(names))
            return refuse();
        const auto row = boundTrack();
        if (!row ||
            std::find(editorNames->begin(), editorNames->end(), tracks[*row].name) == editorNames->end() ||
            !sampledSource.name || std::find(names.begin(), names.end(), *sampledSource.name) == names.end())
            return refuse();
        // The live names were just found in the approved lists, so folding them in covers either
        // side of a rename in progress.
        heldTracks[*row].name = tracks[*row].name;
        foldStripName(heldStrips[*source], sampledSource, *sampledSource.name);
    } else if (goal != changing.end()) {
        const auto execution = nameExecutions.find(goal->reference.rawValue);
        // A goal with neither record folds nothing, which leaves the captured names as the
        // expected ones.
        if (execution != nameExecutions.end() && (execution->second.inverse || execution->second.restored)) {
            const bool owned = execution->second.inverse.has_value();
            const auto& record = owned ? *execution->second.inverse : *execution->second.restored;
            if (!record.mirror || !record.mirror->retainedStripName)
                return refuse();
            const auto& mirror = *record.mirror;
            // An inverse record, which wins when both exist, must have written the new name; a
            // restored record must have written the old one. For a goal from "A" to "B" that is
            // "B" and "A" respectively.
            if (!heldExclusiveSelectionEffect(mirror.pair, pair, *task, runtime, popupElement) ||
                record.written != (owned ? goal->name : goal->before))
                return refuse();
            const auto row = boundTrack();
            if (!row)
                return refuse();
            // The name comes from the record rather than the sample, so the encoded comparison
            // still tests it against the live track.
            heldTracks[*row].name = record.written;
            foldStripName(heldStrips[*source], sampledSource, *mirror.retainedStripName);
        }
    }

    // 9. The encoded comparison.
    stage = "encoded_values";
    const auto heldTrackText = encodeFootprintRows(heldTracks);
    const auto trackText = encodeFootprintRows(tracks);
    const auto heldStripText = encodeFootprintRows(heldStrips);
    const auto stripText = encodeFootprintRows(strips);
    if (!heldTrackText || !trackText || !heldStripText || !stripText)
        return refuse();
    // Kept apart from the strips' result because the exception below tolerates differences on
    // strips alone.
    const bool tracksIdentical = heldTrackText->second == trackText->second;
    const bool identical = tracksIdentical && heldStripText->second == stripText->second;
    bool corroborated = false;
    const bool busSend =
        sendTask && sendTask->before.kind == K::bus && sendTask->desired && sendTask->desired->kind == K::bus;
    if (!identical && tracksIdentical && explicitTask && busSend && changing.size() == 1 && outputRenewal) {
        // A rename of the Send bus's receiving track may change what peer strips display: accepted only
        // when the peers' readings agree by the census rule and a second sample repeats the first.
        std::vector<AXMixerStripBinding::Binding> peers{pair.strip};
        // Adds the strips of the fresh population's selection associations, checked outputs and
        // checked inputs to the pair's own strip.
        if (capture.freshPopulation) {
            const auto& fresh = *capture.freshPopulation;
            for (const auto& list :
                 {pairStrips(fresh.selectionAssociations), checkedOutputSources(fresh.checkedOutputs),
                  checkedInputReceivers(fresh.checkedInputs)})
                peers.insert(peers.end(), list.begin(), list.end());
        }
        // A fixed copy is searched while the peer list grows, so a binding added in the loop
        // cannot admit further rows.
        const std::vector<AXMixerStripBinding::Binding> listed = peers;
        for (std::size_t i = 0; i < heldStrips.size(); ++i) {
            const auto& bound = heldStrips[i].physicalBinding;
            if (bound && strips[i].physicalBinding &&
                std::find(listed.begin(), listed.end(), *bound) != listed.end())
                peers.push_back(*strips[i].physicalBinding);
        }
        if (FreshPopulation::sameEncodedReadings(heldStrips, strips, peers)) {
            stage = "corroborating_peer_displays";
            // Reads again with the same headers and stop rule; if the rows agree neither by text
            // nor by binding, or custody has lapsed, the exception is not granted.
            const FootprintSample second = readFootprintSample(pair, headers, stop);
            if (!second.tracks || !second.strips || !custody())
                return refuse();
            const auto secondTracks = encodeFootprintRows(*second.tracks);
            const auto secondStrips = encodeFootprintRows(*second.strips);
            if (!secondTracks || !secondStrips || secondTracks->second != trackText->second ||
                secondStrips->second != stripText->second || !sameTrackBindings(tracks, *second.tracks) ||
                !allProtectedStripsEqual(strips, *second.strips))
                return refuse();
            corroborated = true;
        }
    }
    if (!identical && !corroborated) {
        FootprintDiff diff;
        // A track difference rules out the peer read-back explanation from the start.
        diff.peerReadbackOnly = tracksIdentical;
        // Parsing is told not to throw; a failed parse gives a discarded value, which the diff
        // handles by withdrawing the verdict.
        diffFootprintRows("tracks", json::parse(heldTrackText->second, nullptr, false),
                          json::parse(trackText->second, nullptr, false), std::nullopt, diff);
        diffFootprintRows("strips", json::parse(heldStripText->second, nullptr, false),
                          json::parse(stripText->second, nullptr, false), source, diff);
        // With source 1, a lone "strips[4]:output" whose label was lost sets the flag, while
        // "strips[1]:output" does not. Matching rows alone leave it false. The check refuses in
        // either case.
        outputPeerReadbackUnavailable = diff.anyDiffered && diff.peerReadbackOnly;
        const std::string changed = "Canonical output footprint fields changed: " + joinedEntries(diff.entries, ";");
        if (logs) Log::info(changed, "saga");
        SagaRefusalReasons::note(changed);
        return refuse();
    }

    // 10. Final custody.
    stage = "final_custody";
    // Everything read so far is worth something only if the session is still held now, so custody,
    // the renewal, the strip's position and the document are asked once more.
    if (!custody())
        return refuse();
    if (!nameEditor && outputRenewal && !renewalCurrent())
        return refuse();
    if (!foundAtSource(*source))
        return refuse();
    // The document read from the strip's window must still be this repair's document; an
    // unreadable one refuses as well.
    if (E::documentText(E::readWindowDocument(pair.strip.window, runtime)) !=
        std::optional<std::string>(document))
        return refuse();
    // With a name editor in play, focus must still be on it after all the reads above.
    if (nameEditor && !ExactTrackNameAdapter::focusStillHeldOn(nameEditor, runtime))
        return refuse();
    return true;
}

} // namespace corvane::ApprovedSessionRepair

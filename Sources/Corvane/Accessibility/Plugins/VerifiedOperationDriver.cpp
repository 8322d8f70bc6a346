/*
 * Carries one plug-in parameter request through a fixed chain of checks, where each step either
 * ends in a refusal payload or supplies what the next step needs. The catalogue settles the
 * control matcher first; then the main window, the mixer, the track binding and the insert slots
 * are looked up in that order, since each lookup starts from what the one before it found. The
 * proven facts are copied into a PluginWindowAcquisition, and its answer passes through the
 * completion before it is returned. VerifiedRequestCells is the mutable state shared by the
 * acquisition, the access core and the completion, and it tells the completion whether the context
 * ended and which editors are still listed as opened. Answers travel as a pair of payload text and
 * flag, and the flag is true for the driver's own refusals.
 */
#include "Corvane/Accessibility/Plugins/VerifiedOperationDriver.hpp"

#include <algorithm>
#include <cctype>
#include <variant>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Plugins/DriverRefusals.hpp"
#include "Corvane/Accessibility/Plugins/TrackSelectionReadback.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane::VerifiedPluginChecks {

namespace E = AXLogicProElements;
using nlohmann::json;
using HonestContract::FailureError;
using DriverAnswer = std::pair<std::string, bool>;

namespace {

// Builds the key for the alias table lookup: " Gain\t" becomes "gain". Text that is empty or all
// whitespace gives an empty string, which the caller must skip.
std::string trimLowerSlotName(const std::string& text) {
    const char* space = " \t\n\r\v\f";
    auto first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    std::string out = text.substr(first, text.find_last_not_of(space) - first + 1);
    // The detour through unsigned char is required: std::tolower is undefined for negative values,
    // and bytes of a UTF-8 name can be negative where char is signed.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Used only before the hand-over to the acquisition, so "write_attempted" is false even when a
// write has already selected its track: no parameter has been touched yet. The returned flag is
// true for every such refusal.
DriverAnswer driverRefusal(FailureError error, const VerifiedOperationRequest& request, const json& target,
                           const std::string& attempted, const std::string& observed, const json& extra = json::object()) {
    json payload{{"operation", request.operationName},
                 {"target_identity", target},
                 {"what_was_attempted", attempted},
                 {"what_was_observed", observed},
                 {"safe_to_retry", false},
                 {"write_attempted", false}};
    // Extras are assigned last, so a key in `extra` that matches one of the six base keys replaces
    // its value.
    for (const auto& [key, value] : extra.items()) payload[key] = value;
    return {HonestContract::encodeFailureV2(error, payload), true};
}

// For failures to read the mixer or the strip: the payload is built by insertInventoryFailure, and
// this adds only the flag that marks a refusal.
DriverAnswer driverInventoryRefusal(const VerifiedOperationRequest& request, const json& target, const std::string& observed) {
    return {insertInventoryFailure(request.operationName, target, observed), true};
}

// How the parameter's control is found, decided from the catalogue alone.
struct DriverControlMatcher {
    // True for both Controls-view routes, the checkbox and the plain row read; `checkbox` tells
    // the two apart. When it is false, only `sliderDescription` is filled.
    bool controlsViewParameter = false;
    bool checkbox = false;
    std::string sliderDescription;
    // Keeps a missing anchor distinguishable from an empty description, which `sliderDescription`
    // cannot do because it falls back to an empty string.
    std::optional<std::string> openerSliderDescription;
    std::optional<std::string> rowLabel;
};

// Returns either the matcher or a finished refusal, so a parameter the catalogue cannot match is
// turned away before any accessibility call is made.
std::variant<DriverControlMatcher, DriverAnswer> matchControl(const VerifiedOperationRequest& request, const json& target) {
    using Kind = VerifiedParameterAccess::Kind;
    const bool write = request.access.kind == Kind::write;
    // A write names its route through the method string, while a read uses a separate flag; the
    // flag is ignored for writes, and the method string is ignored for reads.
    const bool checkboxRoute = write ? request.writeMethod == "ax_controls_view_checkbox_press"
                                     : request.readsControlsViewCheckbox;
    // The checkbox flag wins over a Controls-view kind, so a read with both set counts as a
    // checkbox read and this is false. A write never takes this route, whatever kind it carries.
    const bool controlsReadRoute = !write && !request.readsControlsViewCheckbox && request.controlsViewKind.has_value();
    const std::string qualified = request.pluginID + "." + request.paramAlias;
    DriverControlMatcher matcher;
    if (checkboxRoute || controlsReadRoute) {
        auto label = stockParameterControlsViewRowLabel(request.pluginID, request.paramKey, request.lookup);
        auto anchor = stockParameterEditorWindowAnchor(request.pluginID, request.paramKey, request.lookup);
        // The row label is mandatory because the row is found by it. The anchor is optional:
        // without one the matcher is still returned, with an empty slider description and no
        // opener description.
        if (!label)
            return driverRefusal(FailureError::unsupportedParamReadback, request, target,
                                 "resolve the Controls-view AXRow label for " + qualified,
                                 "parameter declares no measured Controls-view row label",
                                 {{"param", request.paramAlias}});
        matcher.controlsViewParameter = true;
        matcher.checkbox = checkboxRoute;
        matcher.sliderDescription = anchor.value_or("");
        matcher.openerSliderDescription = anchor;
        matcher.rowLabel = label;
        return matcher;
    }
    // The slider route: the control is found by its AX description alone, so a parameter without
    // one cannot be matched and is refused.
    auto description = stockParameterAXDescription(request.pluginID, request.paramKey, request.lookup);
    if (!description)
        return driverRefusal(FailureError::unsupportedParamReadback, request, target,
                             "resolve the AX control matcher for " + qualified,
                             "parameter declares no AX description matcher", {{"param", request.paramAlias}});
    matcher.sliderDescription = *description;
    return matcher;
}

// Converts to the seconds the runtime's sleep takes, so 100 ms is passed as 0.1. Without a sleep
// function in the runtime it returns at once with no pause. The result is true in both cases, so a
// pause by itself never reports an interruption.
bool sleepOnRuntime(const E::Runtime& runtime, std::chrono::milliseconds pause) {
    if (runtime.sleep) runtime.sleep(static_cast<double>(pause.count()) / 1000.0);
    return true;
}

} // namespace

json verifiedTargetIdentity(int trackIndex, int insertIndex, const std::string& pluginID) {
    return json{{"track_index", trackIndex}, {"insert", insertIndex}, {"plugin_id", pluginID}};
}

// Keeps the order of `slots` and reports each slot's own index, not its position in the vector.
// With plug-in A in slots 0 and 3 and B in slot 1, asking for A gives {0, 3}. Slots that are
// empty, unreadable or without a name are passed over, so the result covers only what could be
// read.
std::vector<int> sameInsertIndices(const std::vector<E::PluginInsertSlot>& slots, const std::string& pluginID) {
    std::vector<int> out;
    const auto& aliases = stockPluginAliasTable();
    for (const auto& slot : slots) {
        if (slot.readStatus != E::SlotReadStatus::occupiedReadable || !slot.name) continue;
        const auto key = trimLowerSlotName(*slot.name);
        if (key.empty()) continue;
        auto found = aliases.find(key);
        if (found != aliases.end() && found->second == pluginID) out.push_back(static_cast<int>(slot.index));
    }
    return out;
}

namespace {

// A plug-in in several inserts of the strip is opened exclusively, and the acquisition refuses when
// one of its editors is open already. A write selects its track before the acquisition runs, so it
// asks that question first: a write that will be refused must leave the selection alone. What does
// not read here is left to the steps after the selection, which read the strip again.
std::optional<DriverAnswer> driverEditorAlreadyOpen(const VerifiedOperationRequest& request, const json& target,
                                                    const AXPluginTrackBinding::Binding& held) {
    // An absent result means "no objection found", not "no editor is open"; the caller simply goes
    // on.
    auto children = E::readChildren(held.strip, request.runtime.ax);
    if (!children) return std::nullopt;
    auto slots = E::readPluginInsertSlots(*children, request.runtime.ax);
    auto same = sameInsertIndices(slots, request.pluginID);
    // With fewer than two copies the open will not be exclusive, so an open editor is no reason to
    // refuse. If the requested insert is not among the copies, the later occupancy and identity
    // checks give the more exact refusal.
    if (same.size() < 2 || std::find(same.begin(), same.end(), request.insertIndex) == same.end())
        return std::nullopt;
    // Only the fields set below are filled; the matcher, the services and the core keep their
    // defaults, because this object is used for the one question and then dropped. The acquisition
    // that opens the editor is built separately from slots read after the selection.
    PluginWindowAcquisition beforeSelection;
    beforeSelection.held = HeldTarget{held, request.insertIndex, slots, request.pluginID, held.trackName};
    beforeSelection.runtime = request.runtime;
    beforeSelection.operationName = request.operationName;
    beforeSelection.targetIdentity = target;
    beforeSelection.trackIndex = request.trackIndex;
    beforeSelection.conflictingInsertIndices = same;
    beforeSelection.access = request.access;
    return refuseEditorAlreadyOpen(beforeSelection);
}

} // namespace

// The steps run in numbered order and the first failing one returns, so later steps may rely on
// all earlier ones. Changes to the user's state come late: a write's selection in step 9, and any
// work in a plug-in window only after step 17.
DriverAnswer runVerifiedPluginOperation(const VerifiedOperationRequest& request) {
    using Kind = VerifiedParameterAccess::Kind;
    const auto& runtime = request.runtime;
    const std::string n = std::to_string(request.insertIndex);
    const std::string t = std::to_string(request.trackIndex);
    const std::string& p = request.pluginID;

    // 1. and 2./3. The target identity and the control matcher, before anything is read.
    const json target = verifiedTargetIdentity(request.trackIndex, request.insertIndex, p);
    auto matched = matchControl(request, target);
    // get_if yields null when the variant holds the matcher, so std::get on the next line cannot
    // throw.
    if (auto* refusal = std::get_if<DriverAnswer>(&matched)) return *refusal;
    const auto matcher = std::get<DriverControlMatcher>(matched);
    // 4. The tolerance.
    const double tolerance = stockParameterTolerance(p, request.paramKey, request.lookup).value_or(1.0);

    // 5. The Mixer.
    auto window = E::findMainWindow(runtime);
    if (!window) return driverInventoryRefusal(request, target, "mixer area was not locatable");
    auto mixerLookup = E::findMixerGroup(*window, runtime.ax, false);
    // Children that failed to read are reported apart from a mixer that was not found, so the
    // payload shows whether the lookup was inconclusive or came back without a mixer.
    if (mixerLookup.kind == E::MixerAreaLookup::Kind::unknown)
        return driverInventoryRefusal(request, target, "the mixer's children did not read");
    if (mixerLookup.kind != E::MixerAreaLookup::Kind::found || !mixerLookup.mixer)
        return driverInventoryRefusal(request, target, "mixer area was not locatable");
    const AXElement mixer = *mixerLookup.mixer;

    // 6. The held binding.
    auto bound = AXPluginTrackBinding::bind(request.trackIndex, mixer, runtime);
    // When the bind fails, the join is run again for its text, which becomes the observed part of
    // the refusal. That text therefore describes the mixer at the second look.
    if (!bound) return driverInventoryRefusal(request, target, AccessibilityChannel::joinTrackToMixerStrip(mixer, runtime));
    const AXPluginTrackBinding::Binding held = *bound;

    // 7. The name a reference saw, byte for byte.
    if (auto expected = request.params.find("expected_track_name"); expected != request.params.end())
        if (expected->second != held.trackName)
            return driverRefusal(FailureError::staleTargetReference, request, target,
                                 "bind the acquired Arrange/Mixer identity to the referenced track",
                                 "the acquired target no longer has the reference's observed name",
                                 {{"expected_track_name", expected->second}, {"observed_track_name", held.trackName}});

    if (request.access.kind != Kind::write) {
        // 8. A read never selects; its binding must simply still hold.
        if (!held.isStillCurrent(runtime))
            return driverInventoryRefusal(request, target, "the acquired Arrange/Mixer target changed before the read");
    } else {
        if (auto refusal = driverEditorAlreadyOpen(request, target, held)) return *refusal;
        // 9. A write selects the track, but only while the request may still write: one abandoned at
        // its deadline or whose gate was taken must not move the selection.
        if (!E::selectTrackHeaderAtIndex(request.trackIndex, runtime, std::nullopt,
                                         [] { return operationMayContinueWriting(); }))
            return {selectTargetTrackFailure(request.operationName, target, "AX track selection write failed for track " + t),
                    true};
        // A selection call that succeeded is not taken as proof; the selected state is read back
        // before anything relies on it.
        if (!awaitTrackSelectionReadback(request.trackIndex, runtime))
            return {selectTargetTrackFailure(request.operationName, target,
                                             "track " + t + " selection could not be verified via AXSelected readback"),
                    true};
        // Time comes from the runtime when it supplies a clock and otherwise from steady_clock,
        // which system clock changes do not affect.
        auto now = [&runtime] {
            return runtime.monotonicNow ? runtime.monotonicNow() : std::chrono::steady_clock::now();
        };
        auto sleep = [&runtime](std::chrono::milliseconds pause) { return sleepOnRuntime(runtime, pause); };
        // Selecting a track can disturb the accessibility tree for a moment, so the binding is
        // awaited rather than tested once. The error then depends on the request: stale reference
        // if it named an expected track, incomplete inventory if it gave only an index.
        if (!held.awaitCurrent(runtime, 1200, 100, now, sleep))
            return driverRefusal(request.params.contains("expected_track_name") ? FailureError::staleTargetReference
                                                                                : FailureError::incompleteInventory,
                                 request, target, "retain the acquired track identity through selection",
                                 "the acquired track or Mixer binding changed during selection");
    }

    // 10. The strip's insert slots.
    auto children = E::readChildren(held.strip, runtime.ax);
    // Read only now, after any selection, so the slots describe the strip as it stands just before
    // the acquisition. The slots read for the open-editor check are not reused.
    if (!children) return driverInventoryRefusal(request, target, "the strip's children did not read");
    const auto slots = E::readPluginInsertSlots(*children, runtime.ax);
    // 11. Every slot read.
    if (!AccessibilityChannel::insertInventoryRows(slots).second)
        return driverInventoryRefusal(request, target, "one or more insert slots are unreadable (complete:false)");
    // 12. The insert within the strip.
    const std::string locate = "locate the occupied plugin at insert " + n;
    // No slots at all is kept apart from an index that is too high: the first says the insert
    // section could not be read and carries a recovery hint, the second says the request was wrong
    // for this strip.
    if (slots.empty())
        return driverRefusal(
            FailureError::incompleteInventory, request, target, locate,
            "the located strip exposed no enumerable insert slots (0 slots), so its insert section could not be read",
            {{"recovery_hint",
              "No insert slots were enumerable on the located mixer strip. This usually means the mixer's AX layout "
              "drifted (reopen it via View > Show Mixer and retry) or the addressed strip has no insert section (e.g. a "
              "Master or VCA strip). Confirm the target track's channel strip shows an Audio FX section, then retry."}});
    // Indices count from zero, so with 8 slots 0 to 7 pass and 8 is refused. A negative index is
    // refused too, because the cast to an unsigned type turns -1 into a huge number. This check
    // must precede the element access below.
    if (static_cast<std::size_t>(request.insertIndex) >= slots.size())
        return driverRefusal(FailureError::incompleteInventory, request, target, locate,
                             "insert " + n + " is out of range (" + std::to_string(slots.size()) + " slots)");
    // 13. Occupied.
    const auto& slot = slots[static_cast<std::size_t>(request.insertIndex)];
    if (slot.readStatus == E::SlotReadStatus::empty)
        return driverRefusal(FailureError::incompleteInventory, request, target, locate,
                             "insert " + n + " is empty \u2014 no plugin to write into");
    // 14. The reference, when one addressed the insert.
    if (auto refusal = confirmInsertReference(request.params, slot.name, slot.readStatus, request.operationName))
        return {*refusal, true};
    // 15. The plug-in itself.
    auto observed = slot.name ? stockPluginIDForAlias(*slot.name) : std::nullopt;
    if (!observed || *observed != p)
        return driverRefusal(FailureError::targetPluginMismatch, request, target,
                             "verify insert " + n + " contains " + p + " before opening its window",
                             slot.name ? "insert " + n + " contains '" + *slot.name + "'"
                                       : "insert " + n + " plugin name was unreadable",
                             {{"requested_plugin_id", p},
                              {"observed_plugin_id", observed ? json(*observed) : json(nullptr)},
                              {"observed_plugin_name", slot.name ? json(*slot.name) : json(nullptr)},
                              {"observed_slot", request.insertIndex}});
    // 16. Every insert of the same plug-in: an editor of any of them could be taken for the target's.
    const auto conflicting = sameInsertIndices(slots, p);

    // 17. The hand-over.
    VerifiedRequestCells cells;
    PluginWindowAcquisition acquisition;
    // A lone copy gives {2} and an ordinary open; copies in 0 and 3 give {0, 3} and an exclusive
    // one, since the editors of two copies cannot be told apart by plug-in alone.
    acquisition.exclusiveOpen = conflicting.size() >= 2;
    // The slots are stored with the binding so that the completion can later compare the live slot
    // element with the one held here.
    acquisition.held = HeldTarget{held, request.insertIndex, slots, p, held.trackName};
    acquisition.runtime = runtime;
    acquisition.operationName = request.operationName;
    acquisition.targetIdentity = target;
    acquisition.trackIndex = request.trackIndex;
    acquisition.conflictingInsertIndices = conflicting;
    acquisition.sliderDescription = matcher.sliderDescription;
    acquisition.sliderLookupOption = false;
    acquisition.access = request.access;
    acquisition.popupMenuProbe = request.popupMenuProbe;
    acquisition.openerSliderDescription = matcher.openerSliderDescription;
    acquisition.controlsViewParameter = matcher.controlsViewParameter;
    acquisition.opener = request.opener;
    acquisition.paramKey = request.paramKey;
    // Follows the requested kind, not the matcher, so it can differ from `controlsViewParameter`:
    // a checkbox access without a kind sets that one but leaves this one false.
    acquisition.controlsViewReader = request.controlsViewKind.has_value();
    acquisition.controlsViewRowLabel = matcher.rowLabel;
    acquisition.viewSwitch = request.services.viewSwitch;
    acquisition.restoreEntryView = request.services.restoreEntryView;
    acquisition.controlsTableRows = request.services.controlsTableRows;

    AccessCoreInputs inputs;
    inputs.values = request.values;
    inputs.controlsViewKind = request.controlsViewKind;
    inputs.controlsViewRowLabel = matcher.rowLabel;
    inputs.controlsViewCheckbox = matcher.checkbox;
    inputs.sliderDescription = matcher.sliderDescription;
    inputs.writeMethod = request.writeMethod;
    inputs.tolerance = tolerance;
    inputs.paramKey = request.paramKey;
    inputs.paramName = request.paramAlias;
    inputs.params = request.params;
    // Without a core in the request the acquisition's own stays empty. The lambda copies the core
    // and the inputs, so it does not depend on the request or on these locals staying alive.
    if (request.services.core)
        acquisition.core = [core = request.services.core, inputs](const AXElement& editor,
                                                                  const PluginWindowAcquisition& acquired,
                                                                  VerifiedRequestCells& shared) {
            return core(editor, acquired, shared, inputs);
        };

    // Takes the cells by reference and fills them, so it has to run before the completion looks at
    // them.
    auto acquired = acquirePluginWindow(acquisition, cells);

    // 18. The completion.
    VerifiedCompletion completion{request.operationName, request.access, request.controlsViewKind, acquisition.held,
                                  request.trackIndex, runtime};
    return completeVerifiedOperation(acquired, completion, cells);
}

// Works on the acquisition's answer in order: close after a failure, judge a read, then close what
// is left. Each step may replace the answer, except the last, which only cleans up. A write skips
// the middle part and keeps the answer that came back from the first close.
DriverAnswer completeVerifiedOperation(const DriverAnswer& acquired, const VerifiedCompletion& completion,
                                       VerifiedRequestCells& cells) {
    using Kind = VerifiedParameterAccess::Kind;
    const auto& held = completion.held;
    const auto& runtime = completion.runtime;

    // 1. The close of whatever a refusal left open.
    DriverAnswer answer = closeEditorAfterFailure(acquired.first, acquired.second, completion.access, cells, held,
                                                  completion.trackIndex, runtime);
    const auto kind = completion.access.kind;
    if (kind != Kind::write) {
        // Tested first because an ended context settles the matter: the target is not examined
        // again, and the failure names the window identity, not a stale target.
        if (cells.contextEnded) {
            // 3. A read whose context ended during the acquisition has no value to stand by.
            answer = AccessibilityChannel::verifiedPluginFailurePayload(
                answer.first, answer.second, FailureError::windowIdentityUnresolved, completion.operationName);
        } else if (kind == Kind::readEQState || completion.controlsViewKind) {
            // 4. A Controls-view read proves its track, strip and insert once more.
            auto stillHeld = [&] {
                // Asked before any accessibility call, so a read whose context no longer holds is
                // rejected without touching the application.
                if (!completion.access.contextHolds()) return false;
                // Binds afresh from the same index and mixer, then compares name, header and
                // strip. The name alone would not do: two tracks may share one, so a duplicate
                // that moved to this index would pass unnoticed without the element comparisons.
                auto again = AXPluginTrackBinding::bind(held.binding.trackIndex, held.binding.mixer, runtime);
                if (!again || again->trackName != held.binding.trackName || !(again->header == held.binding.header) ||
                    !(again->strip == held.binding.strip))
                    return false;
                auto children = E::readChildren(held.binding.strip, runtime.ax);
                if (!children) return false;
                auto slots = E::readPluginInsertSlots(*children, runtime.ax);
                // The strip may have lost inserts since the first read; an index that was valid
                // then can now be past the end and must not be used.
                if (held.insertIndex < 0 || static_cast<std::size_t>(held.insertIndex) >= slots.size()) return false;
                const auto& slot = slots[static_cast<std::size_t>(held.insertIndex)];
                if (slot.readStatus != E::SlotReadStatus::occupiedReadable || !slot.name) return false;
                // An unknown name gives an empty optional, which never equals one holding an id,
                // so it counts as a changed target.
                if (stockPluginIDForAlias(*slot.name) != std::optional<std::string>(held.pluginID)) return false;
                // The live slots were checked above, but the held ones are a separate list; the
                // index must fit that too before its element is compared.
                if (static_cast<std::size_t>(held.insertIndex) >= held.inventory.size()) return false;
                // The last and strictest test: another copy of the same plug-in at this index
                // would pass the name and id checks, and only a different element gives it away.
                return slot.element == held.heldSlotElement();
            };
            if (!stillHeld())
                answer = AccessibilityChannel::verifiedPluginFailurePayload(
                    answer.first, answer.second, FailureError::staleTargetReference, completion.operationName);
        }
    }
    // 5. Editors still listed as opened are closed; the answer is already decided.
    if (!cells.openedEditors.empty()) {
        (void)closePluginEditorWindows(cells.openedEditors, runtime, completion.access, cells.contextEnded, held,
                                       nullptr);
        // Emptied so that nothing using these cells afterwards tries to close the same editors
        // again.
        cells.openedEditors.clear();
    }
    return answer;
}

} // namespace corvane::VerifiedPluginChecks

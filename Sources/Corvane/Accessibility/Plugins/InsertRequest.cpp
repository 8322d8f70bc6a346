/*
 * Carries a verified plug-in insert from raw channel parameters to one answer, a pair of encoded
 * text and a flag that is true for failure. The request passes a chain of gates, where the first
 * failing gate returns its own refusal and nothing later runs. What survives becomes a target for
 * the injected driver, which fills an evidence object and returns an outcome record. The
 * confirming step then turns that record into the answer, and may call the injected rollback or
 * read the front document again. The track binding made before the driver runs is the one handed
 * on to the confirming step, so both work on the same track.
 */
#include "Corvane/Accessibility/Plugins/VerifiedInsert.hpp"

#include <climits>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Plugins/DriverRefusals.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedTargetChecks.hpp"
#include "Corvane/Channels/AppleScriptChannel.hpp"
#include "Corvane/Core/Catalogs/StockPluginCatalog.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

// "plugin.insert_verified": everything is checked and bound before anything is pressed (the
// parameters, the write mode and front document, the track's name, the plug-in's allowlist, the
// track's strip, a complete inventory and an empty, in-range slot); the driver runs inside the held
// binding; and only a fresh inventory showing exactly that plug-in at exactly that slot of the
// expected project answers State A.

namespace corvane::VerifiedPluginInsert {

namespace E = AXLogicProElements;
using json = nlohmann::json;
using HonestContract::FailureError;
using Kind = InsertDriverOutcome::Kind;
using TextResult = std::pair<std::string, bool>;

namespace {

// Shared by the refusals, the helper checks and the success answer, so that they all report the
// same operation name.
constexpr const char* kInsertOperation = "logic_plugins.insert_verified";

// Keeps an absent key apart from an empty text. This matters for the expected track name: an
// absent one skips the later comparison with the bound track, while an empty one is compared like
// any other name.
std::optional<std::string> insertParam(const ChannelParams& params, const char* key) {
    auto it = params.find(key);
    if (it == params.end()) return std::nullopt;
    return it->second;
}

// A missing key, text that does not parse, a negative number and an oversized one all come back as
// nullopt, so callers have one case to refuse. The upper bound also lets later code narrow the
// index to int without loss: with a 32-bit int, 2147483647 passes and 2147483648 does not.
std::optional<std::int64_t> insertIndexParam(const ChannelParams& params, const char* key) {
    auto text = insertParam(params, key);
    auto value = text ? AccessibilityChannel::parseInteger(*text) : std::nullopt;
    // Beyond an int no track or slot exists; such an index is as malformed as a negative one.
    if (!value || *value < 0 || *value > INT_MAX) return std::nullopt;
    return value;
}

// The payload is taken by value, so stamping the operation on it leaves the caller's object alone
// and replaces any "operation" key already there. The true in the pair marks a failure.
TextResult refused(FailureError code, json payload) {
    payload["operation"] = kInsertOperation;
    return {HonestContract::encodeFailureV2(code, payload), true};
}

// An absent value becomes an explicit JSON null, so the key stays in the answer and a reader can
// tell "not observed" from a key that does not apply.
json optionalJSON(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }
json optionalJSON(const std::optional<std::int64_t>& value) { return value ? json(*value) : json(nullptr); }

// Used for the two outcomes that can say which plug-in was seen and where: a mounted one and a
// failed rollback.
json observedKeys(const InsertDriverOutcome& o, const json& evidence) {
    return json{{"observed_plugin_id", optionalJSON(o.pluginID)},
                {"observed_plugin_name", optionalJSON(o.observedName)},
                {"observed_slot", optionalJSON(o.slot)},
                {"select_trace", evidence}};
}

// Copies the result as it stands, including a default one when no rollback hook was supplied. With
// rollbackStrayInsert behind the hook, a success reports the repeats that were needed, 0 if the
// first press worked, while a failure after an attempt reports the whole budget.
void addRollback(json& payload, const RollbackResult& r) {
    payload["rollback_attempted"] = r.attempted;
    payload["rollback_succeeded"] = r.succeeded;
    payload["rollback_retries"] = r.retries;
    payload["rollback_last_click"] = r.lastClickResult;
}

} // namespace

// Records what the driver read back, not what was asked for. Being mounted is not yet a success:
// confirmVerifiedInsert still compares the plug-in, the slot and the project.
InsertDriverOutcome InsertDriverOutcome::mounted(std::int64_t slot, std::string pluginID,
                                                 std::optional<std::string> name) {
    InsertDriverOutcome o;
    o.kind = Kind::mounted;
    o.slot = slot;
    o.pluginID = std::move(pluginID);
    o.observedName = std::move(name);
    return o;
}

// The text field is shared between kinds: here it is a failure message, for a timeout the commit
// strategy, and for a setup failure the stage. Read it only after looking at the kind.
InsertDriverOutcome InsertDriverOutcome::trackSelectionFailed(std::string message) {
    InsertDriverOutcome o;
    o.kind = Kind::trackSelectionFailed;
    o.text = std::move(message);
    return o;
}

// Carries a rollback that has already been tried, so the confirming step only reports it and does
// not start another. Without a slot, the recovery advice becomes general instead of naming one.
InsertDriverOutcome InsertDriverOutcome::rollbackFailed(std::optional<std::int64_t> slot,
                                                        std::optional<std::string> pluginID,
                                                        std::optional<std::string> name, RollbackResult rollback) {
    InsertDriverOutcome o;
    o.kind = Kind::rollbackFailed;
    o.slot = slot;
    o.pluginID = std::move(pluginID);
    o.observedName = std::move(name);
    o.rollback = std::move(rollback);
    return o;
}

InsertDriverOutcome InsertDriverOutcome::postCommitTimeout(std::string strategy) {
    InsertDriverOutcome o;
    o.kind = Kind::postCommitTimeout;
    o.text = std::move(strategy);
    return o;
}

// No name means that nothing appeared at the slot; a name means that something else did. The
// wording of the refusal depends on this.
InsertDriverOutcome InsertDriverOutcome::mountMismatch(std::optional<std::string> name) {
    InsertDriverOutcome o;
    o.kind = Kind::mountMismatch;
    o.observedName = std::move(name);
    return o;
}

// The actuated flag becomes write_attempted in the answer, so it must be true once anything was
// dispatched at the slot, even if no plug-in was chosen.
InsertDriverOutcome InsertDriverOutcome::setupFailure(std::string stage, bool actuated, bool safeToRetry) {
    InsertDriverOutcome o;
    o.kind = Kind::transientSetupFailure;
    o.text = std::move(stage);
    o.actuated = actuated;
    o.safeToRetry = safeToRetry;
    return o;
}

// Sets no kind and so relies on the default kind of InsertDriverOutcome. Changing that default
// would change what this outcome means.
InsertDriverOutcome InsertDriverOutcome::readbackUnavailable() { return InsertDriverOutcome{}; }

// A second, narrower gate behind the alias lookup: a plug-in that resolves to an ID outside this
// set is still refused. The refusal text in insertPluginVerified names the same three plug-ins, so
// the two have to change together.
const std::set<std::string>& insertableStockPluginIDs() {
    static const std::set<std::string> ids{"logic.stock.effect.gain", "logic.stock.effect.channel_eq",
                                           "logic.stock.effect.compressor"};
    return ids;
}

// Yields either the request or a failure text that is already encoded. Only the first problem is
// reported, in the order track, insert, plugin. The slot index has no real upper limit yet, as
// that needs the live strip.
std::variant<InsertRequest, std::string> validateInsertVerifiedRequest(const ChannelParams& params) {
    auto invalid = [](const char* message) {
        return AccessibilityChannel::invalidParameterFailure(kInsertOperation, message);
    };
    auto track = insertIndexParam(params, "track");
    if (!track) return invalid("missing or invalid 'track' (Int >= 0)");
    auto insert = insertIndexParam(params, "insert");
    if (!insert) return invalid("missing or invalid 'insert' (Int >= 0)");
    auto plugin = insertParam(params, "plugin");
    // Trimming serves only to reject a blank text. The request keeps the original, so " Gain "
    // goes on to the alias lookup with its spaces.
    if (!plugin || AXLocalePolicy::trimmed(*plugin).empty()) return invalid("missing 'plugin' identity");
    return InsertRequest{*track, *insert, *plugin};
}

// No gate here calls the driver or the rollback, so each refusal before the driver step can say
// that no write was attempted. Keep new checks ahead of the held scope for the same reason.
TextResult insertPluginVerified(const ChannelParams& params, const E::Runtime& runtime,
                                const FrontDocumentPathReader& frontDocumentPath, const InsertDriver& driver,
                                const StrayRollback& rollback) {
    // 1-3. The parameters, the write mode and the front document.
    auto validated = validateInsertVerifiedRequest(params);
    if (auto* refusal = std::get_if<std::string>(&validated)) return {*refusal, true};
    const auto request = std::get<InsertRequest>(validated);
    const int track = static_cast<int>(request.track);
    // Holds the plug-in as the caller wrote it, because its ID is not resolved yet. Refusals after
    // the lookup use the fuller identity with the resolved ID and the slot.
    const json requestIdentity{{"track_index", request.track}, {"plugin_id_requested", request.plugin}};
    // The front document is checked here and once more after the write, since the user can switch
    // projects while the driver works.
    if (auto refusal = VerifiedPluginChecks::verifyWriteModeAndFrontDocument(
            kInsertOperation, insertParam(params, "mode").value_or(""), insertParam(params, "project_expected_path"),
            requestIdentity, frontDocumentPath))
        return {*refusal, true};

    // 4-6. The track's live name and the plug-in's identity.
    const auto expectedName = insertParam(params, "expected_track_name");
    if (auto refusal =
            VerifiedPluginChecks::verifyPluginTargetTrack(kInsertOperation, track, expectedName, requestIdentity, runtime))
        return {*refusal, true};
    const auto pluginID = stockPluginIDForAlias(request.plugin);
    // An unknown alias and a known plug-in outside the set get the same refusal. The first test
    // also guards the dereference in the second.
    if (!pluginID || !insertableStockPluginIDs().contains(*pluginID))
        return refused(FailureError::unknownPluginIdentity,
                       {{"target_identity", requestIdentity},
                        {"what_was_attempted", "resolve insertable plugin identity '" + request.plugin + "'"},
                        {"what_was_observed", "not an insertable allowlisted stock plugin (Gain / Channel EQ / Compressor)"},
                        {"safe_to_retry", false},
                        {"write_attempted", false}});
    const json identity{{"track_index", request.track}, {"insert", request.insert}, {"plugin_id", *pluginID}};
    // Holds the identity by reference, so this must not outlive the function. It gives the failed
    // window, Mixer, strip and children lookups one common form of refusal.
    auto readFailure = [&identity](const std::string& observed) {
        return AccessibilityChannel::insertInventoryReadFailure(observed, kInsertOperation, identity);
    };

    // 7-9. The Mixer, and the track bound to its strip.
    auto window = E::findMainWindow(runtime);
    if (!window) return readFailure("mixer area was not locatable");
    auto area = E::findMixerGroup(*window, runtime.ax, false);
    // An unreadable Mixer is reported apart from one that was not found, because a failed read
    // does not prove that the Mixer is absent.
    if (area.kind == E::MixerAreaLookup::Kind::unknown) return readFailure("the mixer's children did not read");
    if (area.kind != E::MixerAreaLookup::Kind::found || !area.mixer) return readFailure("mixer area was not locatable");
    // The result gives no reason when binding fails, so the text for the refusal comes from a
    // separate join on the same Mixer.
    auto binding = AXPluginTrackBinding::bind(track, *area.mixer, runtime);
    if (!binding) return readFailure(AccessibilityChannel::joinTrackToMixerStrip(*area.mixer, runtime));
    // The name was checked before the Mixer was looked up, and tracks can move in between, so it
    // is compared again with the track that was really bound. The match is exact: "Bass" and
    // "bass" differ.
    if (expectedName && *expectedName != binding->trackName)
        return refused(FailureError::staleTargetReference,
                       {{"target_identity", identity},
                        {"observed_track_name", binding->trackName},
                        {"what_was_attempted", "bind the acquired Arrange/Mixer identity to the referenced track"},
                        {"what_was_observed", "the acquired target no longer has the reference's observed name"},
                        {"write_attempted", false},
                        {"safe_to_retry", false}});

    // 10-14. A complete inventory and an empty slot in range.
    auto children = E::readChildren(binding->strip, runtime.ax);
    if (!children) return readFailure("the strip's children did not read");
    const auto slots = E::readPluginInsertSlots(*children, runtime.ax);
    // Comes before the range and occupancy checks, because neither the slot count nor an empty
    // reading can be relied on while some slot is unreadable.
    if (!AccessibilityChannel::insertInventoryRows(slots).second)
        return refused(FailureError::incompleteInventory,
                       {{"target_identity", identity},
                        {"what_was_attempted", "verify the insert inventory is complete before inserting"},
                        {"what_was_observed", "one or more insert slots are unreadable (complete:false)"},
                        {"safe_to_retry", true},
                        {"write_attempted", false}});
    // Signed like the requested index, so the comparison mixes no signed and unsigned values. With
    // 3 slots, indexes 0 to 2 pass and 3 is refused.
    const auto slotCount = static_cast<std::int64_t>(slots.size());
    if (request.insert >= slotCount) {
        auto [observed, hint] = AccessibilityChannel::insertSlotRangeMessage(request.insert, slotCount);
        json payload{{"target_identity", identity},
                     {"what_was_attempted", "address insert slot " + std::to_string(request.insert)},
                     {"what_was_observed", observed},
                     {"safe_to_retry", false},
                     {"write_attempted", false}};
        if (hint) payload["recovery_hint"] = *hint;
        return refused(FailureError::invalidParams, payload);
    }
    // The range check above is what keeps this index valid. The reference points into slots, which
    // must stay unchanged while it is used.
    const auto& slot = slots[static_cast<std::size_t>(request.insert)];
    // Runs before the occupancy check, so a caller whose reference does not hold hears about that
    // first, even if the slot is also occupied.
    if (auto refusal = VerifiedPluginChecks::confirmInsertReference(params, slot.name, slot.readStatus, kInsertOperation))
        return {*refusal, true};
    // Anything other than a proven empty slot counts as occupied, and the read status in the
    // payload tells the cases apart.
    if (slot.readStatus != E::SlotReadStatus::empty) {
        const std::string status = E::slotReadStatusText(slot.readStatus);
        const std::string index = std::to_string(request.insert);
        return refused(FailureError::slotOccupied,
                       {{"target_identity", identity},
                        {"existing_plugin_name", optionalJSON(slot.name)},
                        {"existing_read_status", status},
                        {"what_was_attempted", "insert " + *pluginID + " into slot " + index},
                        {"what_was_observed", "slot " + index + " is occupied (read_status=" + status + ")"},
                        {"safe_to_retry", false},
                        {"write_attempted", false}});
    }

    // 15-17. The driver, inside the held binding, only while that binding still holds.
    const auto entry = stockPluginCatalogEntry(*pluginID);
    const InsertTarget target{track, static_cast<int>(request.insert), *pluginID,
                              entry ? entry->displayName : request.plugin};
    // Starts as an object, not null, so that the answer carries an empty trace when the driver
    // never ran. The driver receives it by reference and can add to it.
    json evidence = json::object();
    InsertDriverOutcome outcome;
    {
        // The braces end this hold before the confirming step, which opens its own scope if it has
        // to roll back.
        AXPluginTrackBinding::HeldBindingScope scope(binding);
        // Checked last before the driver, since the track may have changed while the slots were
        // being read. Both fallback outcomes here pass actuated=false and safeToRetry=true, so
        // they answer with write_attempted false.
        if (!binding->isStillCurrent(runtime))
            outcome = InsertDriverOutcome::setupFailure("target_track_binding_changed", false, true);
        else if (driver)
            outcome = driver(target, runtime, evidence);
        else
            outcome = InsertDriverOutcome::setupFailure("insert_driver_unavailable", false, true);
    }
    return confirmVerifiedInsert(outcome, evidence,
                                 ConfirmInputs{params, request.track, request.insert, *pluginID, identity, runtime,
                                               frontDocumentPath, rollback, binding});
}

// Each outcome kind has its own answer. A success needs a mounted outcome that passes three tests
// in turn: the plug-in, then the slot, then the front document. Every other path returns a
// failure.
TextResult confirmVerifiedInsert(const InsertDriverOutcome& o, const json& evidence, const ConfirmInputs& in) {
    const std::string requested = in.pluginID;
    const std::string slotText = std::to_string(in.insert);
    json payload{{"target_identity", in.targetIdentity}};
    // Later keys replace earlier ones, and only at the top level: a nested object would be
    // replaced whole. That is why the project paths further down are added to target_identity by
    // key.
    auto merge = [&payload](const json& extra) {
        for (const auto& [key, value] : extra.items()) payload[key] = value;
    };
    switch (o.kind) {
    case Kind::mounted: {
        merge(observedKeys(o, evidence));
        // A missing ID compares unequal to the requested one, so an unidentified plug-in is also a
        // mismatch. This path returns without calling the rollback.
        if (o.pluginID != requested) {
            merge({{"what_was_attempted", "verify the exact slot popup insert is " + requested},
                   {"what_was_observed", "readback observed a different plugin " + o.pluginID.value_or("") +
                                             " at slot " + std::to_string(o.slot.value_or(-1))},
                   {"safe_to_retry", false},
                   {"write_attempted", true}});
            return refused(FailureError::postInsertPluginMismatch, payload);
        }
        if (o.slot != in.insert) {
            const std::string landed = std::to_string(o.slot.value_or(-1));
            RollbackResult rollback;
            if (in.rollback) {
                AXPluginTrackBinding::HeldBindingScope scope(in.binding);
                // Aims at the slot where the plug-in landed, not the requested one: asked for 2
                // and landed at 3, the rollback is given 3. Passing false for anySlot restricts it
                // to that slot. The dereference relies on a mounted outcome carrying a slot, which
                // its factory sets.
                rollback = in.rollback(static_cast<int>(in.track), o.pluginID, *o.slot, false, std::nullopt, in.runtime);
            }
            addRollback(payload, rollback);
            merge({{"what_was_attempted",
                    "insert " + requested + " at the requested slot " + slotText + " via the exact slot popup"},
                   {"what_was_observed", "the exact slot popup flow placed " + requested + " at slot " + landed +
                                             ", not the requested slot " + slotText},
                   {"safe_to_retry", false},
                   {"write_attempted", true}});
            // A rollback that worked removes only the manual advice. The answer is still a
            // failure, because the plug-in is not where it was requested.
            if (!rollback.succeeded)
                payload["recovery_action"] =
                    "undo the last insert manually in Logic Pro (Edit > Undo) \u2014 the plugin remains mounted at slot " +
                    landed;
            return refused(FailureError::insertLandedAtDifferentSlot, payload);
        }
        // Certified only while the front document is still the expected project.
        const std::string expected = insertParam(in.params, "project_expected_path").value_or("");
        // Without a reader there is no path, and no path counts as not confirmed: the insert is
        // then refused, not certified.
        const auto observed = in.frontDocumentPath ? in.frontDocumentPath() : std::nullopt;
        payload["observed_slot"] = in.insert;
        if (observed && AppleScriptChannel::pathsReferToSameFile(expected, *observed)) {
            // The contains test must come first, because operator[] on a const JSON object
            // requires the key to exist. A driver can name its own write source; a missing or
            // non-string one falls back to the default.
            payload["write_source"] = evidence.contains("write_source") && evidence["write_source"].is_string()
                                          ? evidence["write_source"]
                                          : json("ax_exact_slot_popup");
            payload["verify_source"] = "ax_plugin_inventory";
            // Set by hand, since a success does not go through refused, which stamps it on
            // failures.
            payload["operation"] = kInsertOperation;
            return {HonestContract::encodeVerifiedV2(payload), false};
        }
        // No rollback is called here, so the right plug-in stays mounted in the right slot. The
        // two paths let the caller see what differed, and a null observed path means that none
        // could be read.
        payload["target_identity"]["project_path_expected"] = expected;
        payload["target_identity"]["project_path_observed"] = optionalJSON(observed);
        merge({{"what_was_attempted", "confirm the front document is still the expected one before certifying the insert"},
               {"what_was_observed", observed ? "the front document changed while the insert was in progress"
                                              : "no front document path could be read after the write"},
               {"safe_to_retry", false},
               {"write_attempted", true}});
        return refused(FailureError::projectIdentityMismatch, payload);
    }
    case Kind::trackSelectionFailed:
        return {VerifiedPluginChecks::selectTargetTrackFailure(kInsertOperation, in.targetIdentity, o.text), true};
    case Kind::rollbackFailed:
        merge(observedKeys(o, evidence));
        addRollback(payload, o.rollback);
        merge({{"what_was_attempted", "roll back a stray exact-slot popup insert before continuing"},
               {"what_was_observed", "a plugin mutation remained after automatic rollback could not confirm removal"},
               {"recovery_action", o.slot ? "inspect Logic Pro insert slot " + std::to_string(*o.slot) +
                                                " and undo/remove the stray plugin manually before retrying"
                                          : "inspect Logic Pro and undo/remove the stray plugin manually before retrying"},
               {"safe_to_retry", false},
               {"write_attempted", true}});
        return refused(FailureError::rollbackFailed, payload);
    // A write may have happened, yet a retry is allowed: it reads the slots afresh, so a plug-in
    // that turned up late is met as an occupied slot and not inserted twice.
    case Kind::postCommitTimeout:
        merge({{"commit_strategy", o.text},
               {"select_trace", evidence},
               {"what_was_attempted", "wait for post-insert inventory to confirm the exact slot popup commit"},
               {"what_was_observed", "the insert UI changed/closed before the requested plugin appeared in readback"},
               {"safe_to_retry", true},
               {"write_attempted", true}});
        return refused(FailureError::operationTimeout, payload);
    // Differs from the mismatch under mounted, which compares IDs: here the driver has at most a
    // name, or found nothing at the slot.
    case Kind::mountMismatch:
        merge({{"observed_plugin_name", optionalJSON(o.observedName)},
               {"select_trace", evidence},
               {"what_was_attempted", "insert " + requested + " into slot " + slotText + " via the exact slot popup"},
               {"what_was_observed", o.observedName ? "slot " + slotText + " showed '" + *o.observedName +
                                                          "' which is not the requested " + requested +
                                                          " after the exact slot popup path"
                                                    : "no plugin appeared at slot " + slotText +
                                                          " after the exact slot popup path"},
               {"safe_to_retry", false},
               {"write_attempted", true}});
        return refused(FailureError::insertNotAxAutomatable, payload);
    // The same flag picks the wording and sets write_attempted, so the two cannot disagree.
    // Whether a retry is allowed is left to the driver's own judgement.
    case Kind::transientSetupFailure:
        merge({{"setup_stage", o.text},
               {"select_trace", evidence},
               {"what_was_attempted", "open the requested slot popup and choose " + requested},
               {"what_was_observed",
                o.actuated ? "the slot's opener was dispatched, then setup stopped at stage '" + o.text +
                                 "' before any plugin was chosen"
                           : "the exact slot popup UI was not ready at stage '" + o.text +
                                 "' \u2014 nothing was dispatched at the slot"},
               {"safe_to_retry", o.safeToRetry},
               {"write_attempted", o.actuated}});
        return refused(FailureError::insertSetupFailed, payload);
    // The insert may or may not have taken effect. As after a timeout, a retry looks at the slot
    // again before it writes.
    case Kind::readbackUnavailable:
        merge({{"select_trace", evidence},
               {"what_was_attempted", "read back the insert inventory after exact slot insert"},
               {"what_was_observed", "the mixer/strip insert subtree was unreadable after the insert"},
               {"safe_to_retry", true},
               {"write_attempted", true}});
        return refused(FailureError::postInsertReadbackUnavailable, payload);
    }
    // Every listed case returns, so this is reached only for a kind outside them. Leaving out a
    // default case lets the compiler warn when a new kind is not handled.
    return refused(FailureError::insertSetupFailed, payload);
}

} // namespace corvane::VerifiedPluginInsert

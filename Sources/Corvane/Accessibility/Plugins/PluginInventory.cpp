/*
 * Answers one insert-chain request as a pair: the encoded JSON text and a flag that is true for a
 * failure and false for verified and unverified results alike. The parameters are checked before
 * the accessibility tree is touched; then the Mixer, the bound strip, its children and its slots
 * are read in turn, and the first stage that does not read ends the request with a result naming
 * that stage. Helpers build those payloads from one shared set of keys, and the rows come last.
 * Nothing is kept between calls: the runtime arrives as an argument and the tree is read anew.
 */
#include "Corvane/Accessibility/Plugins/PluginInventory.hpp"

#include <algorithm>
#include <climits>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Plugins/AXPluginTrackBinding.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Core/Catalogs/StockPluginCatalog.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

// "plugin.get_inventory": the insert chain of one track's Mixer strip. The read finds the Mixer,
// binds the arrange track to its strip by exact name, classifies every insert slot and answers one
// schema-2 result. It presses nothing unless the request allows the Mixer to be revealed, and it
// never hides the Mixer again.

namespace corvane {

namespace E = AXLogicProElements;
namespace H = AXHelpers;
using json = nlohmann::json;
using Ch = AccessibilityChannel;

namespace {

constexpr const char* kOperation = "logic_plugins.get_inventory";
// Shared by two answers: the inventory's own result for a strip with no slots, and
// insertSlotRangeMessage when the count is 0, so both give the same advice.
constexpr const char* kNoInsertSectionHint =
    "No insert slots were enumerable on the located mixer strip. This usually means the mixer's AX layout "
    "drifted (reopen it via View > Show Mixer and retry) or the addressed strip has no insert section (e.g. a "
    "Master or VCA strip). Confirm the target track's channel strip shows an Audio FX section, then retry.";

// Keeps a missing key apart from one present with an empty value. A missing reveal_mixer means no
// consent, while an empty one is neither "true" nor "false" and is refused.
std::optional<std::string> param(const ChannelParams& params, const std::string& key) {
    auto it = params.find(key);
    if (it == params.end()) return std::nullopt;
    return it->second;
}

// For track 3 with a reveal attempted this reads "reveal the mixer, then read insert chain
// inventory for track 3"; without one, the first clause is dropped.
std::string attemptedText(std::int64_t track, bool revealAttempted) {
    return std::string(revealAttempted ? "reveal the mixer, then " : "") + "read insert chain inventory for track " +
           std::to_string(track);
}

// The keys every result past the parameter checks carries; all of its refusals are State B and safe
// to retry, since nothing changed.
json commonKeys(std::int64_t track, const std::string& fetchedAt) {
    // These are starting values that a caller may replace: describePluginInventoryReveal puts its
    // own operation over this one, and the verified result erases safe_to_retry.
    return json{{"operation", kOperation},
                {"track", track},
                {"plugins_source", "ax"},
                {"plugins_fetched_at", fetchedAt},
                {"safe_to_retry", true}};
}

// The encoder gets a default reason because the specific one travels in the payload: each caller
// here sets plugins_unknown_reason before it calls. The false flag keeps an unread inventory from
// being reported as an error.
std::pair<std::string, bool> unverified(json payload) {
    return {HonestContract::encodeUnverifiedV2(HonestContract::UnverifiedReason{}, payload), false};
}

// Serves both the case where no reveal was tried, with a record that is blank but for
// windowUnavailable, and the case where a reveal ran and still gave no area. The reveal fields are
// copied out one by one so that the caller can see how far it got.
std::pair<std::string, bool> mixerNotVisible(std::int64_t track, const std::string& fetchedAt,
                                             const Ch::MixerRevealResult& r) {
    json p = commonKeys(track, fetchedAt);
    p["plugins_unknown_reason"] = r.windowUnavailable ? "logic_window_unavailable" : "mixer_not_visible";
    p["mixer_reveal_attempted"] = r.attempted;
    p["mixer_reveal_strategies"] = r.strategies;
    p["mixer_reveal_menu_item_found"] = r.menuItemFound;
    p["mixer_reveal_menu_clicked"] = r.menuClicked;
    p["mixer_reveal_key_sent"] = r.keySent;
    p["mixer_reveal_hide_offered"] = r.hideOffered;
    p["what_was_attempted"] = attemptedText(track, r.attempted);
    // The order of the tests decides the text. An unavailable window comes first because nothing
    // was tried then, and an offered Hide item comes before a plain attempt, so a record with both
    // set explains why nothing was pressed instead of saying that the Mixer stayed hidden.
    if (r.windowUnavailable)
        p["what_was_observed"] = "Logic's window or modal state could not be observed safely; no Mixer reveal was attempted";
    else if (r.hideOffered)
        p["what_was_observed"] = "the View menu offers Hide Mixer, so the mixer is shown but its area was not found; "
                                 "nothing was pressed, since that item or the key X would hide it";
    else if (r.attempted)
        p["what_was_observed"] = "the mixer remained hidden after the reveal attempt, so the insert subtree could not be read";
    else
        p["what_was_observed"] = "mixer area was not locatable in the AX tree";
    p["recovery_hint"] = "Open View > Show Mixer in Logic Pro and retry the inventory read.";
    return unverified(std::move(p));
}

// True when the description is merely the label of an empty slot, in one of the forms the locale
// policy lists. The text is trimmed and compared without regard to case; a missing or blank
// description proves nothing and counts as not generic.
bool isGenericSlotLabel(const std::optional<std::string>& description) {
    if (!description) return false;
    const std::string text = AXLocalePolicy::trimmed(*description);
    if (text.empty()) return false;
    for (const auto& form : AXLocalePolicy::emptyAudioPluginSlotLabel().allLabels())
        if (AXLocalePolicy::equalIgnoringCase(text, form)) return true;
    return false;
}

// Builds one row in which the six keys are present whatever the status, with null standing for
// "not known". An unclassified slot counts as occupied, since only a slot read as empty may be
// called free.
json rowOf(const E::PluginInsertSlot& slot) {
    using S = E::SlotReadStatus;
    json row{{"insert", slot.index},
             {"read_status", E::slotReadStatusText(slot.readStatus)},
             {"occupied", slot.readStatus != S::empty},
             {"name", nullptr},
             {"plugin_id", nullptr},
             {"bypassed", nullptr}};
    // An unclassified slot still shows the name that was read, but gets no plug-in ID or bypass
    // state below, because those are given only for a slot that read in full.
    if ((slot.readStatus == S::occupiedReadable || slot.readStatus == S::unclassified) && slot.name)
        row["name"] = *slot.name;
    if (slot.readStatus == S::occupiedReadable) {
        // A name missing from the stock catalogue leaves plugin_id null while the name stays. A
        // readable third-party insert therefore shows its name, a null ID and, if it read, its
        // bypass state.
        if (slot.name)
            if (auto id = stockPluginIDForAlias(*slot.name)) row["plugin_id"] = *id;
        // An unread bypass state stays null and must not be turned into false, which would claim
        // that the plug-in is active.
        if (slot.isBypassed) row["bypassed"] = *slot.isBypassed;
    }
    return row;
}

} // namespace

// The attempted flag stays false: the Mixer was already there, so the record lists no strategy.
Ch::MixerRevealResult Ch::MixerRevealResult::visibleWithoutReveal() {
    MixerRevealResult r;
    r.alreadyVisible = true;
    r.mixerVisible = true;
    return r;
}

// Leaves mixerVisible false as well. The caller tests mixerChildrenUnread to report an unreadable
// subtree instead of a hidden Mixer.
Ch::MixerRevealResult Ch::MixerRevealResult::childrenUnreadWithoutReveal() {
    MixerRevealResult r;
    r.mixerChildrenUnread = true;
    return r;
}

Ch::MixerRevealResult Ch::MixerRevealResult::windowUnavailableWithoutReveal() {
    MixerRevealResult r;
    r.windowUnavailable = true;
    return r;
}

// Gives the arrange window only when every check in the chain holds, and nothing at the first that
// fails. readPluginInventory demands this window before a reveal, because a reveal acts on Logic
// Pro's screen.
std::optional<AXElement> AccessibilityChannel::verifiedMainWindow(const E::Runtime& runtime) {
    const auto& ax = runtime.ax;
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !ax.axApp) return std::nullopt;
    auto windows = H::readElementsAttribute(ax.axApp(*pid), "AXWindows", ax);
    if (!windows || windows->empty()) return std::nullopt;
    auto arrange = E::readArrangeWindowVerified(runtime);
    if (arrange.kind != E::ArrangeWindowVerifiedRead::Kind::found || !arrange.window) return std::nullopt;
    const AXElement window = *arrange.window;
    // The arrange window has to be one of the windows the application itself lists at this moment;
    // a window found by the other read but absent from that list is rejected.
    if (std::find(windows->begin(), windows->end(), window) == windows->end()) return std::nullopt;
    if (H::readStringAttribute(window, "AXRole", ax) != std::optional<std::string>("AXWindow")) return std::nullopt;
    // The children are not used. Reading them proves that the window element still answers.
    if (!H::readChildrenResult(window, ax)) return std::nullopt;
    // Checked last, so the window has passed its own tests before another window that would block
    // the work can rule it out.
    if (E::censusReasonBlocks(E::blockingWindowCensus(runtime))) return std::nullopt;
    return window;
}

// Has three outcomes. A reveal with an area means the Mixer was found; a reveal without one means
// the search could not be read to the end; nothing at all means that no main window was found or
// that the Mixer is absent. Only the last lets the caller consider a reveal, so an unreadable tree
// must not be returned as nothing.
std::optional<Ch::MixerReveal> AccessibilityChannel::locateInventoryMixer(const E::Runtime& runtime) {
    auto window = E::findMainWindow(runtime);
    if (!window) return std::nullopt;
    for (const char* role : {"AXGroup", "AXScrollArea"})
        if (auto area = H::findFirstDescendant(*window, H::WalkFilter{role, std::nullopt, "Mixer"}, 10, runtime.ax))
            return MixerReveal{*area, MixerRevealResult::visibleWithoutReveal()};
    // Reached only when neither direct search matched. This wider search can tell "absent" from
    // "unreadable", which a plain miss above cannot.
    auto census = E::mixerAreaCandidates(*window, runtime.ax, false);
    if (!census) return MixerReveal{std::nullopt, MixerRevealResult::childrenUnreadWithoutReveal()};
    switch (census->kind) {
    case E::MixerAreaLookup::Kind::found:
        if (auto area = census->mixer()) return MixerReveal{*area, MixerRevealResult::visibleWithoutReveal()};
        // A find that yields no single area is reported as unread rather than absent, since the
        // Mixer may be on screen and revealing it would then be wrong.
        return MixerReveal{std::nullopt, MixerRevealResult::childrenUnreadWithoutReveal()};
    case E::MixerAreaLookup::Kind::unknown:
        return MixerReveal{std::nullopt, MixerRevealResult::childrenUnreadWithoutReveal()};
    case E::MixerAreaLookup::Kind::absent:
        break;
    }
    return std::nullopt;
}

// Keeps the order of the slots and returns the rows with a completeness flag. An empty list would
// give no rows and still count as complete, which is why readPluginInventory refuses an empty list
// before calling this.
std::pair<json, bool> AccessibilityChannel::insertInventoryRows(const std::vector<E::PluginInsertSlot>& slots) {
    json rows = json::array();
    bool complete = true;
    for (const auto& slot : slots) {
        rows.push_back(rowOf(slot));
        // One such slot makes the whole inventory incomplete, but its row stays in, so later rows
        // keep their places. Empty slots do not count against completeness.
        if (slot.readStatus == E::SlotReadStatus::occupiedUnreadable ||
            slot.readStatus == E::SlotReadStatus::unclassified)
            complete = false;
    }
    return {std::move(rows), complete};
}

// Joins nothing itself: called after the binder has refused, it reads the Mixer again and picks
// the sentence that explains why. Read failures are tested first, and the name is blamed only when
// everything read.
std::string AccessibilityChannel::joinTrackToMixerStrip(const AXElement& mixer, const E::Runtime& runtime) {
    const auto& ax = runtime.ax;
    auto children = E::readChildren(mixer, ax);
    if (!children) return "the mixer's children did not read";
    auto strips = E::filterLayoutItems(*children, ax);
    if (strips.unreadableRoles > 0) return "the mixer's children did not read";
    for (const auto& strip : strips.items) {
        auto own = H::readChildrenResult(strip, ax);
        if (own) continue;
        // A strip that answers with "nothing there" has no children, which is a valid reading. Any
        // other error means that its children are unknown and ends the search for a cause.
        const bool empty = own.error().source == H::AXStatusError::Source::axStatus && own.error().isNothingThere();
        if (!empty) return "the strip's children did not read";
    }
    return "the arrange track could not be uniquely joined to a readable Mixer strip by name";
}

// Returns the text alone, without the flag, so the inventory's calls add the false themselves. The
// operation is a parameter, so the text can carry another operation's name.
std::string AccessibilityChannel::describePluginInventoryReveal(const std::string& operation, std::int64_t track,
                                                                const std::string& fetchedAt, bool revealAttempted,
                                                                const std::vector<std::string>& strategies) {
    json p = commonKeys(track, fetchedAt);
    p["operation"] = operation;
    p["plugins_unknown_reason"] = "ax_subtree_unreadable";
    p["mixer_reveal_attempted"] = revealAttempted;
    p["mixer_reveal_strategies"] = strategies;
    p["what_was_attempted"] = attemptedText(track, revealAttempted);
    p["what_was_observed"] = "the mixer's children did not read";
    return unverified(std::move(p)).first;
}

// Words the refusal but does not test the range; the caller has done that. Slot 9 of 4 gives "slot
// 9 is out of range (4 slots)" and no hint.
std::pair<std::string, std::optional<std::string>> AccessibilityChannel::insertSlotRangeMessage(std::int64_t slot,
                                                                                                std::int64_t count) {
    // With 0 slots no index could be valid, so the message speaks of the insert section and not of
    // the requested slot.
    if (count == 0)
        return {"the located strip exposed no enumerable insert slots (0 slots), so its insert section could not be read",
                std::string(kNoInsertSectionHint)};
    return {"slot " + std::to_string(slot) + " is out of range (" + std::to_string(count) + " slots)", std::nullopt};
}

// The failure for an insert whose inventory could not be read first. It states that no write was
// attempted and that a retry is safe, so it may be used only before anything has been pressed.
std::pair<std::string, bool> AccessibilityChannel::insertInventoryReadFailure(const std::string& observed,
                                                                              const std::string& operation,
                                                                              const json& targetIdentity) {
    return {HonestContract::encodeFailureV2(HonestContract::FailureError::incompleteInventory,
                                            json{{"operation", operation},
                                                 {"target_identity", targetIdentity},
                                                 {"what_was_attempted", "read insert inventory before inserting"},
                                                 {"what_was_observed", observed},
                                                 {"safe_to_retry", true},
                                                 {"write_attempted", false}}),
            true};
}

// Each numbered step depends on the one before it, and each has its own way out. Steps 1 to 3 end
// in a failure with a true flag; from step 4 on, results carry a false flag and the time stamp.
std::pair<std::string, bool>
AccessibilityChannel::readPluginInventory(const ChannelParams& params, const E::Runtime& runtime,
                                          const MixerRevealService& reveal,
                                          const std::function<std::chrono::system_clock::time_point()>& now) {
    // 1. The track: the first present key is the only one read, even when its value is invalid.
    std::optional<std::string> trackText;
    for (const char* key : {"track", "track_index", "index"})
        if ((trackText = param(params, key))) break;
    auto track = trackText ? parseInteger(*trackText) : std::nullopt;
    if (!track || *track < 0)
        return {HonestContract::encodeFailureV2(HonestContract::FailureError::invalidParams,
                                                json{{"operation", kOperation},
                                                     {"what_was_attempted", "read insert chain inventory"},
                                                     {"what_was_observed", "missing or invalid 'track' (expected Int >= 0)"},
                                                     {"safe_to_retry", false}}),
                true};
    const std::int64_t n = *track;
    // 2. The time stamp every later result carries.
    const std::string fetchedAt = formatISO8601Fractional(now ? now() : std::chrono::system_clock::now());
    // 3. Consent to reveal: exactly "true" or "false".
    bool revealWanted = false;
    if (auto text = param(params, "reveal_mixer")) {
        // Values such as "True" or "1" are refused instead of being read as no, so a caller who
        // meant to give consent learns that it did not count.
        if (*text != "true" && *text != "false")
            return {HonestContract::encodeFailureV2(HonestContract::FailureError::invalidParams,
                                                    json{{"operation", kOperation},
                                                         {"what_was_observed", "reveal_mixer must be a Boolean"},
                                                         {"safe_to_retry", false}}),
                    true};
        revealWanted = *text == "true";
    }

    // 4. The Mixer, revealed only with consent and a verified main window.
    auto located = locateInventoryMixer(runtime);
    if (!located) {
        // Checked even without consent to reveal, because the outcome also picks the reason: no
        // verified window gives logic_window_unavailable, a good one gives mixer_not_visible.
        auto window = verifiedMainWindow(runtime);
        if (revealWanted && window && reveal) {
            located = reveal(runtime);
        } else {
            MixerRevealResult none;
            none.windowUnavailable = !window;
            return mixerNotVisible(n, fetchedAt, none);
        }
    }
    const auto& [area, revealed] = *located;
    // An area can be missing here after the first search or after a reveal; the record says which
    // of the two answers applies.
    if (!area) {
        if (revealed.mixerChildrenUnread)
            return {describePluginInventoryReveal(kOperation, n, fetchedAt, revealed.attempted, revealed.strategies),
                    false};
        return mixerNotVisible(n, fetchedAt, revealed);
    }
    const AXElement mixer = *area;
    const auto& ax = runtime.ax;

    // 5. The Mixer's children.
    if (!E::readChildren(mixer, ax))
        return {describePluginInventoryReveal(kOperation, n, fetchedAt, revealed.attempted, revealed.strategies),
                false};

    // 6. The track's strip. An index past any possible header is passed on as one the binder will
    // not find, never wrapped.
    std::optional<std::string> refusal;
    std::optional<int> headerIndex;
    // For n = 5000000000 this gives 2147483646, whereas a bare cast to a 32-bit int would give
    // 705032704, an index that looks real.
    const int index = static_cast<int>(std::min<std::int64_t>(n, INT_MAX - 1));
    // The two callbacks write into the locals above, so a refusal keeps its reason and, when there
    // is one, the header it concerns. If no reason was handed over, the result falls back to
    // "binding_unavailable".
    auto binding = AXPluginTrackBinding::bind(
        index, mixer, runtime, [&](const std::string& reason) { refusal = reason; },
        [&](int header) { headerIndex = header; });
    if (!binding) {
        json p = commonKeys(n, fetchedAt);
        p["plugins_unknown_reason"] = "ax_subtree_unreadable";
        p["binding_refusal_reason"] = refusal.value_or("binding_unavailable");
        p["binding_refusal_header_index"] = headerIndex ? json(*headerIndex) : json(nullptr);
        p["what_was_attempted"] = attemptedText(n, false);
        p["what_was_observed"] = joinTrackToMixerStrip(mixer, runtime);
        return unverified(std::move(p));
    }

    // 7. The strip's children.
    auto stripChildren = E::readChildren(binding->strip, ax);
    if (!stripChildren) {
        json p = commonKeys(n, fetchedAt);
        p["plugins_unknown_reason"] = "ax_subtree_unreadable";
        p["what_was_attempted"] = attemptedText(n, false);
        p["what_was_observed"] =
            "the mixer strip for track " + std::to_string(n) + " was located but its children did not read";
        return unverified(std::move(p));
    }

    // 8. Its insert slots.
    const auto slots = E::readPluginInsertSlots(*stripChildren, ax);
    // Refused because an empty list would otherwise pass through the later steps and come out as a
    // complete inventory with no plug-ins.
    if (slots.empty()) {
        json p = commonKeys(n, fetchedAt);
        p["plugins_unknown_reason"] = "insert_section_not_enumerable";
        p["mixer_reveal_attempted"] = revealed.attempted;
        p["mixer_reveal_strategies"] = revealed.strategies;
        p["what_was_attempted"] = attemptedText(n, revealed.attempted);
        p["what_was_observed"] = "the mixer strip for track " + std::to_string(n) +
                                 " was located but exposed 0 enumerable insert-slot elements";
        p["recovery_hint"] = kNoInsertSectionHint;
        return unverified(std::move(p));
    }

    // 9. An occupied slot that shows the empty-slot label exposes a placeholder, not its plug-in:
    // the whole inventory would be wrong.
    for (const auto& slot : slots) {
        // The label is expected on an empty slot, so only the others are tested; a single match
        // refuses the whole inventory.
        if (slot.readStatus == E::SlotReadStatus::empty) continue;
        if (!isGenericSlotLabel(H::readStringAttribute(slot.element, "AXDescription", ax))) continue;
        json p = commonKeys(n, fetchedAt);
        p["plugins_unknown_reason"] = "occupied_insert_name_unreadable";
        p["mixer_reveal_attempted"] = revealed.attempted;
        p["mixer_reveal_strategies"] = revealed.strategies;
        p["what_was_observed"] = "an occupied insert exposed a generic slot label instead of its plugin name";
        p["recovery_hint"] = "Scroll the target channel strip into the Mixer view and retry.";
        return unverified(std::move(p));
    }

    // 10. The rows; an incomplete inventory is still a verified read.
    auto [rows, complete] = insertInventoryRows(slots);
    json p = commonKeys(n, fetchedAt);
    // Only refusals advise on retrying. The unknown reason stays in the result as an explicit
    // null, so a client can read the same key in both cases.
    p.erase("safe_to_retry");
    p["plugins_unknown_reason"] = nullptr;
    p["mixer_reveal_attempted"] = revealed.attempted;
    p["mixer_reveal_strategies"] = revealed.strategies;
    p["complete"] = complete;
    p["track_name"] = binding->trackName;
    p["mixer_strip_index"] = binding->mixerStripIndex;
    p["plugins"] = std::move(rows);
    return {HonestContract::encodeVerifiedV2(p), false};
}

} // namespace corvane

/*
 * Puts one stock plug-in into one empty insert slot through Logic Pro's own menu and answers with
 * encoded text and an error flag. insertPluginRow supplies the runtime, the menu walker, the undo
 * and the timeout; insertPlugin takes them as arguments and runs the request from checks to press,
 * walk and read-back. The slot is addressed by position, strip first and slot second, and the
 * helpers that confirm the insert or its removal find it again from the main window on each poll.
 * Once the slot has been pressed, results report write_attempted as true.
 */
#include "Corvane/Accessibility/Plugins/PluginMenuPathInsert.hpp"

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Mixer/Routing/MixerRoutingValues.hpp"
#include "Corvane/Accessibility/Plugins/PopupMenuSampling.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedInsert.hpp"
#include "Corvane/Core/ParamValues.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

// "plugin.insert": everything about the strip and slot is checked with nothing pressed; then the
// slot is pressed, its plug-in menu walked, and the slot read back, which alone can confirm. A
// different plug-in in the slot is not the insert the caller asked for: it is taken out only through
// Logic Pro's Edit > Undo proven to name the insert, and the answer says whether the slot read empty
// again. Nothing is undone when nothing was seen to land, and no keystroke goes to whatever
// application happens to be in front.

namespace corvane::PluginMenuPathInsert {

namespace E = AXLogicProElements;
namespace H = AXHelpers;
using json = nlohmann::json;
using HonestContract::FailureError;

namespace {

// Milliseconds between pressing the slot and walking its menu.
constexpr int kMenuInsertPressPauseMs = 250;
constexpr int kMenuInsertPollMs = 100;
constexpr const char* kMenuInsertRecoveryHint =
    "The plug-in menu this refusal opened may still be on screen. Dismiss any Logic popup menu with Escape before "
    "the next call, because an open one blocks Logic's AppleEvent handler.";

// The true flag makes insertPluginRow answer with an error. Results that go back with false are
// the verified insert and the one whose slot could not be read back.
std::pair<std::string, bool> menuInsertRefusal(FailureError error, const std::string& hint,
                                               const json& extra = json::object()) {
    return {HonestContract::encodeFailure(error, hint, extra), true};
}

// The first present key of `keys`; a later key is not looked at even when the first is malformed.
std::optional<std::string> menuInsertFirstParam(const ChannelParams& params, std::initializer_list<const char*> keys) {
    // A key that is present with an empty value still wins, so the caller has to judge the value
    // itself.
    for (const char* key : keys)
        if (auto it = params.find(key); it != params.end()) return it->second;
    return std::nullopt;
}

// Missing, malformed and negative values all come back as nothing, and the caller gives one
// message for them. With slot = "-1" and insert = "2" the answer is nothing, since slot is present
// and decides.
std::optional<std::int64_t> menuInsertIndex(const ChannelParams& params, std::initializer_list<const char*> keys) {
    auto text = menuInsertFirstParam(params, keys);
    if (!text) return std::nullopt;
    auto value = AccessibilityChannel::parseInteger(*text);
    if (!value || *value < 0) return std::nullopt;
    return value;
}

// The deadline and the later comparisons both have to come through here, so that a runtime with
// its own clock is never measured against the system's.
std::chrono::steady_clock::time_point menuInsertNow(const E::Runtime& runtime) {
    return runtime.monotonicNow ? runtime.monotonicNow() : std::chrono::steady_clock::now();
}

// A pause on the runtime's clock; without one, a real pause, so that a poll never spins.
void menuInsertPause(const E::Runtime& runtime, int ms) {
    if (runtime.sleep)
        runtime.sleep(ms / 1000.0);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The slot at (strip position, slot position) of the visible Mixer, read afresh; nothing on any
// failed read.
std::optional<E::PluginInsertSlot> menuInsertReadSlot(std::int64_t track, std::int64_t slot, const E::Runtime& runtime) {
    // No element from an earlier read is reused, so a poll sees the slot as it is now. A nothing
    // means "not read" and must not be taken for an empty slot, which has a status of its own.
    auto window = E::findMainWindow(runtime);
    if (!window) return std::nullopt;
    auto lookup = E::findMixerGroup(*window, runtime.ax, false);
    if (lookup.kind != E::MixerAreaLookup::Kind::found || !lookup.mixer) return std::nullopt;
    auto children = E::readChildren(*lookup.mixer, runtime.ax);
    if (!children) return std::nullopt;
    auto strips = E::filterLayoutItems(*children, runtime.ax).items;
    // An index equal to the count is already out of range: with 8 strips, 7 is the last valid
    // position. The test must come before the element is taken.
    if (track >= static_cast<std::int64_t>(strips.size())) return std::nullopt;
    auto stripChildren = E::readChildren(strips[static_cast<std::size_t>(track)], runtime.ax);
    if (!stripChildren) return std::nullopt;
    auto slots = E::readPluginInsertSlots(*stripChildren, runtime.ax);
    if (slot >= static_cast<std::int64_t>(slots.size())) return std::nullopt;
    return slots[static_cast<std::size_t>(slot)];
}

// Polls `attempt` every 100 ms until it answers or `timeoutMs` passes (and a bounded number of times,
// so that a clock that does not move cannot hold the poll).
template <typename Attempt>
auto menuInsertPoll(const E::Runtime& runtime, int timeoutMs, Attempt attempt) -> decltype(attempt()) {
    // With 2000 ms and a clock that moves, attempts fall at about 0, 100 and so on to 2000, some
    // 21 in all. If the clock stands still, the loop bound stops the poll after 22.
    const auto deadline = menuInsertNow(runtime) + std::chrono::milliseconds(timeoutMs);
    for (int poll = 0; poll <= timeoutMs / kMenuInsertPollMs + 1; ++poll) {
        // Tests whether the attempt gave a value, not what the value is: an optional holding false
        // would end the poll as an answer. Attempts return an empty optional to mean "not yet".
        if (auto found = attempt()) return found;
        // Tested after the attempt, so a timeout of 0 still reads the slot once.
        if (!(menuInsertNow(runtime) < deadline)) break;
        menuInsertPause(runtime, kMenuInsertPollMs);
    }
    return {};
}

// Makes a menu path readable in the refusal: the parts "Dynamics" and "Compressor" become
// "Dynamics > Compressor".
std::string menuInsertJoined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : " > ") + part;
    return out;
}

} // namespace

// Ends at the first readable name, whatever it is; comparing it with the request is left to the
// caller. A wrong plug-in is therefore reported at once, while an empty or unreadable slot uses up
// the whole timeout.
std::optional<std::string> readSlotPluginName(std::int64_t track, std::int64_t slot, const E::Runtime& runtime,
                                              int timeoutMs) {
    return menuInsertPoll(runtime, timeoutMs, [&]() -> std::optional<std::string> {
        auto read = menuInsertReadSlot(track, slot, runtime);
        if (read && read->readStatus == E::SlotReadStatus::occupiedReadable && read->name) return read->name;
        return std::nullopt;
    });
}

// False means that the slot was not seen empty in time, which covers a slot that is still occupied
// as well as one that could not be read. Only a slot read as empty gives true.
bool awaitSlotEmpty(std::int64_t track, std::int64_t slot, const E::Runtime& runtime, int timeoutMs) {
    return menuInsertPoll(runtime, timeoutMs, [&]() -> std::optional<bool> {
               auto read = menuInsertReadSlot(track, slot, runtime);
               if (read && read->readStatus == E::SlotReadStatus::empty) return true;
               return std::nullopt;
           })
        .value_or(false);
}

// Refusals up to the occupied-slot test leave Logic Pro untouched; after the press, each way out
// has to account for what may have changed. The timeout bounds two separate waits: for a name
// after the insert and for an empty slot after the undo.
std::pair<std::string, bool> insertPlugin(const ChannelParams& params, const E::Runtime& runtime,
                                          const MenuWalker& walk, const OwnInsertUndo& undo, int readbackTimeoutMs) {
    // 1-4. The request, with nothing read yet.
    auto track = menuInsertIndex(params, {"track", "track_index", "index"});
    if (!track) return menuInsertRefusal(FailureError::invalidParams, "insert_plugin requires explicit 'track' (Int >= 0)");
    auto slot = menuInsertIndex(params, {"slot", "insert"});
    if (!slot) return menuInsertRefusal(FailureError::invalidParams, "insert_plugin requires explicit 'slot' (Int >= 0)");
    // Stays unset when neither key is present, which the walker can tell from a configuration that
    // is blank after trimming.
    std::optional<std::string> configuration;
    if (auto text = menuInsertFirstParam(params, {"configuration", "channel_configuration"}))
        configuration = trimWhitespaceAndNewlines(*text);
    const auto requested = menuInsertFirstParam(params, {"plugin_name", "plugin", "name"});
    // The recipe holds the canonical name, the menu paths to try and the names accepted on
    // read-back. Without one there is neither a path to walk nor a way to confirm, so a name
    // outside the supported list ends here.
    auto recipe = requested ? AccessibilityChannel::pluginCategoryPath(*requested) : std::nullopt;
    if (!recipe)
        return menuInsertRefusal(FailureError::invalidParams,
                                 "unsupported plugin for insert_plugin. Supported stock plugins: Gain, Compressor, Channel EQ",
                                 {{"requested_plugin_name", requested ? json(*requested) : json(nullptr)}});

    // 5-12. The Mixer, the strip and the slot, read with nothing pressed.
    const std::string notVisible = "Cannot locate visible mixer for insert_plugin";
    auto window = E::findMainWindow(runtime);
    auto lookup = window ? E::findMixerGroup(*window, runtime.ax, false) : E::MixerGroupLookup{};
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    // The application element is handed to the menu walker later, so it has to exist before
    // anything is pressed.
    if (!pid || !runtime.ax.axApp) return menuInsertRefusal(FailureError::elementNotFound, notVisible);
    const AXElement application = runtime.ax.axApp(*pid);
    // Only a Mixer known to be absent is called not visible. One that could not be read falls
    // through to the next refusal, which says unknown instead.
    if (lookup.kind == E::MixerAreaLookup::Kind::absent) return menuInsertRefusal(FailureError::elementNotFound, notVisible);
    std::optional<std::vector<AXElement>> mixerChildren;
    if (lookup.kind == E::MixerAreaLookup::Kind::found && lookup.mixer)
        mixerChildren = E::readChildren(*lookup.mixer, runtime.ax);
    if (!mixerChildren)
        return menuInsertRefusal(FailureError::elementNotFound,
                                 "refusing insert_plugin: the mixer's children did not read, so no strip can be "
                                 "addressed. They are unknown, not absent.",
                                 {{"track", *track}, {"mixer_children_unread", true}, {"write_attempted", false}});
    auto strips = E::filterLayoutItems(*mixerChildren, runtime.ax);
    // If the middle of three children reports no role, the list holds two and index 1 names the
    // third child. Refusing here keeps the press from landing on that other strip.
    if (strips.unreadableRoles > 0)
        return menuInsertRefusal(
            FailureError::elementNotFound,
            "refusing insert_plugin: " + std::to_string(strips.unreadableRoles) +
                " mixer child(ren) would not report a role, so the strip at index " + std::to_string(*track) +
                " cannot be trusted to be the strip for that track \u2014 a dropped child shifts every later ordinal "
                "and no readback can catch the wrong target.",
            {{"track", *track},
             {"visible_strips", strips.items.size()},
             {"unreadable_mixer_children", strips.unreadableRoles},
             {"write_attempted", false}});
    // Compared as 64-bit values, so a huge index is refused and not cut down; only then is it cast
    // to index the list.
    if (*track >= static_cast<std::int64_t>(strips.items.size()))
        return menuInsertRefusal(FailureError::elementNotFound, "track index out of range for visible mixer",
                                 {{"track", *track}, {"visible_strips", strips.items.size()}});
    auto stripChildren = E::readChildren(strips.items[static_cast<std::size_t>(*track)], runtime.ax);
    if (!stripChildren)
        return menuInsertRefusal(FailureError::elementNotFound,
                                 "refusing insert_plugin: the strip's children did not read, so its insert slots are "
                                 "unknown, not absent.",
                                 {{"track", *track}, {"slot", *slot}, {"strip_children_unread", true},
                                  {"write_attempted", false}});
    const auto slots = E::readPluginInsertSlots(*stripChildren, runtime.ax);
    // Handled apart from the range check below, because with 0 slots the fault lies in the insert
    // section and not in the caller's index.
    if (slots.empty()) {
        auto [message, hint] = AccessibilityChannel::insertSlotRangeMessage(*slot, 0);
        return menuInsertRefusal(FailureError::elementNotFound, message + (hint ? ". " + *hint : std::string()),
                                 {{"track", *track}, {"slot", *slot}, {"visible_slots", 0}});
    }
    if (*slot >= static_cast<std::int64_t>(slots.size()))
        return menuInsertRefusal(FailureError::elementNotFound, "plugin slot out of range for visible mixer strip",
                                 {{"track", *track}, {"slot", *slot}, {"visible_slots", slots.size()}});
    // One unclassified slot refuses the request even when the addressed slot itself reads well,
    // because the position of each slot depends on the whole list being in order.
    for (const auto& each : slots)
        if (each.readStatus == E::SlotReadStatus::unclassified)
            return menuInsertRefusal(FailureError::elementNotFound,
                                     "refusing insert_plugin: the strip's insert slots could not be told apart from its "
                                     "instrument slot or put in screen order, so slot " +
                                         std::to_string(*slot) + " cannot be named.",
                                     {{"track", *track}, {"slot", *slot}, {"inserts_unclassified", true},
                                      {"write_attempted", false}});
    const auto& target = slots[static_cast<std::size_t>(*slot)];
    // Anything but a slot read as empty is refused, including an occupied one whose name did not
    // read; existing_plugin_name is then null.
    if (target.readStatus != E::SlotReadStatus::empty)
        return menuInsertRefusal(FailureError::axWriteFailed, "slot_occupied: refusing to replace existing plugin",
                                 {{"track", *track}, {"slot", *slot},
                                  {"existing_plugin_name", target.name ? json(*target.name) : json(nullptr)}});

    // 13-14. The slot pressed, its menu walked.
    if (runtime.ax.performAction) (void)runtime.ax.performAction(target.element, "AXPress");
    // Gives the menu 250 ms to open before the walk looks for it.
    menuInsertPause(runtime, kMenuInsertPressPauseMs);
    const PluginMenuWalk walked = walk ? walk(recipe->menuPaths, application, configuration, runtime) : PluginMenuWalk{};

    // 15. A walk that pressed no leaf: the menu it may have left open is closed, nothing else undone.
    if (walked.kind != PluginMenuWalk::Kind::leafPressed) {
        // Sampled before the refusal is built, because the pop-up's state supplies some of its
        // keys and decides whether the recovery hint is needed.
        const auto popup = VerifiedPluginChecks::samplePopupMenuState(runtime);
        json tried = json::array();
        for (const auto& path : recipe->menuPaths) tried.push_back(menuInsertJoined(path));
        json extra{{"track", *track},
                   {"slot", *slot},
                   {"plugin_name", recipe->canonicalName},
                   {"menu_failure", menuFailureCode(walked)},
                   {"menu_paths_tried", tried},
                   {"menu_leaf_offered", menuLeafOffered(walked)},
                   {"requested_configuration", configuration.value_or("")},
                   {"write_attempted", true}};
        // Kept in a named variable because items() refers to the object it was called on; looping
        // over items() of a temporary would leave the loop reading a destroyed value.
        const json dismissal = VerifiedPluginChecks::pluginPopupMenuState(popup);
        for (const auto& [key, value] : dismissal.items()) extra[key] = value;
        using PopupKind = VerifiedPluginChecks::PopupMenuState::Kind;
        // The advice to press Escape is added only when the menu may still be open, not when it
        // was dismissed or none was observed.
        if (popup.kind != PopupKind::dismissed && popup.kind != PopupKind::noPopupObserved)
            extra["recovery_hint"] = kMenuInsertRecoveryHint;
        return menuInsertRefusal(FailureError::axWriteFailed,
                                 menuFailureMessage(walked, recipe->canonicalName, recipe->menuPaths), extra);
    }

    // 16. Only the slot's read-back confirms.
    const std::string chosen = walked.outcomes.empty() ? std::string() : walked.outcomes.front().text;
    const auto observed = readSlotPluginName(*track, *slot, runtime, readbackTimeoutMs);
    json keys{{"track", *track},
              {"slot", *slot},
              {"plugin_name", recipe->canonicalName},
              {"observed_plugin_name", observed ? json(*observed) : json(nullptr)},
              {"verify_source", "ax_plugin_slot"},
              {"menu_leaf_chosen", chosen},
              {"write_attempted", true}};
    // Compared with the list of accepted names rather than the canonical name alone, since the
    // slot may show the plug-in under another of its labels.
    if (observed && AccessibilityChannel::normalizedLabelListContains(*observed, recipe->acceptedNames))
        return {HonestContract::encodeVerified(keys), false};

    // 17. Not the requested plug-in. Something else in the slot is undone through the proven Edit >
    // Undo and counts as removed only when the slot reads empty again; nothing seen is nothing to undo.
    keys["requested_plugin_name"] = recipe->canonicalName;
    keys["rollback_verify_source"] = "ax_plugin_slot";
    // Undo is not called here: with no insert seen, it could take back an earlier edit of the
    // user's. The rollback keys are still filled in, so this answer has the same shape as a
    // mismatch, but it is unverified and not an error.
    if (!observed) {
        keys["rollback_attempted"] = false;
        keys["rollback_action_posted"] = false;
        keys["rollback_succeeded"] = false;
        keys["rollback_observed_plugin_name"] = nullptr;
        keys["rollback_skipped"] = "no plug-in was seen in the slot, so there was nothing of this request to undo";
        return {HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::readbackUnavailable, keys),
                false};
    }
    // Only the exact text "ok" counts as an Undo that was pressed. Any other text, including
    // "missing" when no undo was supplied, is passed on in rollback_undo_result.
    const std::string undoResult = undo ? undo(runtime) : std::string("missing");
    const bool pressed = undoResult == "ok";
    // Without a pressed Undo the wait is skipped, since there is no change to wait for.
    const bool emptied = pressed && awaitSlotEmpty(*track, *slot, runtime, readbackTimeoutMs);
    // Read once more so the answer names what is in the slot after the wait. It is null when the
    // slot was emptied and also when no name could be read, so rollback_succeeded has to be
    // consulted to tell these apart.
    std::optional<std::string> remaining;
    if (!emptied)
        if (auto read = menuInsertReadSlot(*track, *slot, runtime); read && read->name) remaining = read->name;
    keys["rollback_attempted"] = true;
    keys["rollback_undo_result"] = undoResult;
    keys["rollback_action_posted"] = pressed;
    keys["rollback_succeeded"] = emptied;
    keys["rollback_observed_plugin_name"] = remaining ? json(*remaining) : json(nullptr);
    // A mismatch stays an error even when the slot was emptied again, because the requested
    // plug-in is not there. The observed name can be dereferenced since the case without one
    // returned above.
    return menuInsertRefusal(FailureError::readbackMismatch,
                             "the slot shows " + *observed + ", not the requested " + recipe->canonicalName +
                                 (emptied ? "; Logic Pro's Undo of the insert emptied the slot again"
                                          : "; it could not be proven removed: inspect the slot in Logic Pro"),
                             keys);
}

// Binds insertPlugin to a channel row. The hooks are shared and captured by value, so they live as
// long as the returned handler.
AccessibilityChannel::Handler insertPluginRow(std::shared_ptr<const AccessibilityChannel::MixerRevealHooks> hooks) {
    return [hooks](const AccessibilityChannel::HandlerContext& c) {
        if (!c.logicRuntime)
            return ChannelResult::error(HonestContract::encodeFailure(
                FailureError::elementNotFound, std::string("Cannot locate visible mixer for insert_plugin"),
                json{{"write_attempted", false}}));
        // The row's first constant is the read-back timeout in milliseconds; a row without
        // constants gets 2000.
        const int timeout = c.constants.empty() ? 2000 : static_cast<int>(c.constants.front());
        // Adapts the Edit menu undo to the plain text insertPlugin expects. If no hooks were
        // given, a set with empty callbacks is passed instead of dereferencing a null pointer.
        OwnInsertUndo undo = [hooks](const E::Runtime& runtime) {
            return VerifiedPluginInsert::editUndoAttemptText(VerifiedPluginInsert::undoOwnInsertViaEditMenu(
                runtime, hooks ? *hooks : AccessibilityChannel::MixerRevealHooks{}));
        };
        // The handler works on its own copy of the element runtime.
        const E::Runtime runtime = *c.logicRuntime;
        // The flag alone chooses between error and success, so an unverified insert goes out as a
        // success whose text says that it is unverified.
        auto [text, isError] = insertPlugin(c.params, runtime, walkPluginMenu, undo, timeout);
        return isError ? ChannelResult::error(std::move(text)) : ChannelResult::success(std::move(text));
    };
}

} // namespace corvane::PluginMenuPathInsert

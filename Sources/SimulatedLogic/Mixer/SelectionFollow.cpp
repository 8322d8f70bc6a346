/*
 * Simulates how the interface reacts to a header selection written through the rail.
 * selectionFollowWrite either lands the write at once through landRailSelection or parks it in
 * pending, which selectionFollowFocusRead counts down one focus read at a time. Landing marks the
 * tracks, runs followSelection, and then fires the armed events whose write count has been
 * reached. SelectionFollowState in the model carries all of this between calls, so delays are
 * measured in writes and reads, not in time. The scene functions at the end load and dump the
 * settings, leaving the running counters out.
 */
#include "SimulatedLogic/Mixer/SelectionFollow.hpp"

#include "SimulatedLogic/Mixer/MixerSlots.hpp"
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

#include <algorithm>
#include <array>
#include <set>

// A header selection written through the track rail, as the selection walk of a held association
// meets it (see SelectionFollowModel.hpp). The written selection lands at once or after `lag` reads
// of the application's focused element; when it lands the Mixer's own strip selection gives way to
// the headers' again, focus resting on a strip moves to the selected track's strip, the arrange
// view scrolls its row toward the top when asked, and the Mixer follows as its viewport says. A user
// click on another header, or another hand deleting a track, can be armed to land after a given write.

namespace corvane::simlogic {

using nlohmann::ordered_json;
using platform::AXError;
using platform::AXValue;

namespace {

// Used in both directions, by the scene reader and the dump. Each enum value needs an entry here,
// or the dump would leave railSelection out for it.
constexpr std::array<std::pair<const char*, RailSelectionFault>, 3> kRailFaults{{
    {"none", RailSelectionFault::none},
    {"ignored", RailSelectionFault::ignored},
    {"refused", RailSelectionFault::refused},
}};

// Matches the strip element itself and nothing inside it: "mixer/strip/12" passes, while
// "mixer/strip/12/send/0/level" and the bare prefix do not.
bool isStripKey(const std::string& key) {
    const std::string prefix = "mixer/strip/";
    return startsWith(key, prefix) && key.size() > prefix.size() && key.find('/', prefix.size()) == std::string::npos;
}

bool isArrangeViewportKey(const std::string& key) {
    return key == "tracks/vscroll" || key == "tracks/hzoom" || key == "tracks/vzoom";
}

// Returns an error text, or nothing when the object is acceptable. It also rejects values that are
// not objects, so the readers call it before they look up members.
std::optional<std::string> followOnlyKnown(const ordered_json& o, const std::string& where,
                                     std::initializer_list<const char*> known) {
    if (!o.is_object()) return where + ": must be an object";
    std::set<std::string> allowed(known.begin(), known.end());
    for (const auto& [key, value] : o.items()) {
        if (allowed.contains(key)) continue;
        std::string list;
        for (const char* k : known) list += (list.empty() ? "" : ", ") + std::string(k);
        return where + "." + key + ": unknown member \"" + key + "\" (allowed: " + list + ")";
    }
    return std::nullopt;
}

// An absent member leaves out at the value the caller gave it, which is how defaults survive a
// partial scene.
std::optional<std::string> followReadFlag(const ordered_json& o, const std::string& where, const char* key, bool& out) {
    if (!o.contains(key)) return std::nullopt;
    if (!o[key].is_boolean()) return where + "." + key + ": must be true or false";
    out = o[key].get<bool>();
    return std::nullopt;
}

// Both bounds are inclusive. The value is compared as long long and narrowed to int only once it
// is known to lie in range.
std::optional<std::string> readCount(const ordered_json& o, const std::string& where, const char* key, int min,
                                     int max, int& out) {
    if (!o.contains(key)) return std::nullopt;
    if (!o[key].is_number_integer() || o[key].get<long long>() < min || o[key].get<long long>() > max)
        return where + "." + key + ": must be a whole number from " + std::to_string(min) + " to " +
               std::to_string(max);
    out = static_cast<int>(o[key].get<long long>());
    return std::nullopt;
}

// Resolves the name to a track id, so a later rename does not break the armed event. If several
// tracks share the name, the last one in model order wins.
std::optional<std::string> readNamedTrack(const ordered_json& o, const std::string& where, const Model& m,
                                          std::uint64_t& track) {
    if (!o.contains("track") || !o["track"].is_string()) return where + ".track: must name a track";
    const auto name = o["track"].get<std::string>();
    const Track* named = nullptr;
    for (const auto& t : m.tracks)
        if (t.name == name) named = &t;
    if (!named) return where + ".track: names no track \"" + name + "\"";
    track = named->id;
    return std::nullopt;
}

// The object check comes first and the required track second; the two counts are optional and keep
// the struct's defaults of 1 and 0.
std::optional<std::string> readUserClick(const ordered_json& o, const std::string& where, const Model& m,
                                         UserHeaderClick& click) {
    if (auto e = followOnlyKnown(o, where, {"track", "afterSelectionWrites", "afterFocusReads"})) return e;
    if (auto e = readNamedTrack(o, where, m, click.track)) return e;
    if (auto e = readCount(o, where, "afterSelectionWrites", 1, 1000, click.afterSelectionWrites)) return e;
    if (auto e = readCount(o, where, "afterFocusReads", 0, 1000, click.afterFocusReads)) return e;
    return std::nullopt;
}

std::optional<std::string> readUserDeletion(const ordered_json& o, const std::string& where, const Model& m,
                                            UserTrackDeletion& deletion) {
    if (auto e = followOnlyKnown(o, where, {"track", "afterSelectionWrites"})) return e;
    if (auto e = readNamedTrack(o, where, m, deletion.track)) return e;
    return readCount(o, where, "afterSelectionWrites", 1, 1000, deletion.afterSelectionWrites);
}

} // namespace

// Without the module the attribute is not marked dynamic here, so focus reads need not reach
// selectionFollowFocusRead and a parked selection would have nothing to count it down.
void decorateSelectionFollow(ViewBuilder& b, const Model& m) {
    if (!m.mixer.selectionFollow.enabled) return;
    NodeSpec& root = b.node("app");
    if (root.key == "app") root.dynamic.emplace_back("AXFocusedUIElement");
}

// --- Behaviour ------------------------------------------------------------------------------

std::optional<AXError> SimulatedLogicPro::Impl::selectionFollowWrite(const std::string& key,
                                                                      const std::string& attribute,
                                                                      const AXValue& value) {
    // An empty result means the write is not handled here. An AXError, success included, is the
    // final answer to the write.
    auto& f = model.mixer.selectionFollow;
    if (!f.enabled) return std::nullopt;
    if (key == "rail" && attribute == "AXSelectedChildren") {
        // Counted before the faults and before the value is parsed, so refused, ignored and
        // malformed writes all raise writesReceived.
        ++f.writesReceived;
        // Refusal comes before parsing, so even a malformed value gets cannotComplete. The ignored
        // case is tested after parsing and still reports a malformed value's own error.
        if (f.railFault == RailSelectionFault::refused) return AXError::cannotComplete;
        auto ids = railSelectionIds(value);
        if (!ids) return ids.error();
        // railIgnored belongs to the routing pop-ups' state and has the same effect as the ignored
        // fault: success is reported and nothing lands.
        if (f.railFault == RailSelectionFault::ignored || model.mixer.routingPopups.railIgnored)
            return AXError::success;
        if (f.lag == 0) {
            landRailSelection(*ids);
        } else {
            // A second write before the first has landed replaces it and restarts the countdown.
            // The replaced selection never lands, so writesReceived goes up by two and
            // writesLanded by one.
            f.pending = *ids;
            f.readsLeft = f.lag;
        }
        return AXError::success;
    }
    if (f.focusWritesIgnored && attribute == "AXFocused" && isStripKey(key)) return AXError::success;
    if (f.viewportWritesIgnored && attribute == "AXValue" && isArrangeViewportKey(key)) return AXError::success;
    return std::nullopt;
}

// Shared by landed rail writes and the simulated user click; both set the header selection before
// calling it. Focus and arrange scrolling react only to a selection of exactly one track, while
// the strip selection is cleared and the Mixer viewport follows for a set of any size.
void SimulatedLogicPro::Impl::followSelection(const std::set<std::uint64_t>& ids) {
    auto& f = model.mixer.selectionFollow;
    model.mixerNavigation.stripSelection.reset();
    if (ids.size() == 1) {
        const Track* t = model.trackById(*ids.begin());
        // focusLandsOn may send focus to another track's strip. Scrolling below still uses the
        // track that was really selected.
        const Track* shown = t && f.focusLandsOn.contains(t->id) ? model.trackById(f.focusLandsOn.at(t->id)) : t;
        // Focus moves only if it already rested on a strip and the target strip is shown;
        // otherwise it stays where it is.
        if (shown && f.focusFollows && model.mixer.focusedStrip && stripShown(model, *shown))
            model.mixer.focusedStrip = shown->id;
        if (t && f.arrangeScrolls) {
            const auto visible = model.visibleTracks();
            // Compares addresses, so the list has to point into the model's own tracks and not at
            // copies.
            auto it = std::find(visible.begin(), visible.end(), t);
            // Maps the row's index to 0 for the first visible row and 1 for the last: the third of
            // five rows gives 2 / 4 = 0.5. A single visible row is skipped, as the divisor would
            // be zero.
            if (it != visible.end() && visible.size() > 1)
                model.trackStacks.verticalScroll =
                    static_cast<double>(it - visible.begin()) / static_cast<double>(visible.size() - 1);
        }
    }
    mixerViewportFollowSelection();
}

// Runs for an immediate write and for a delayed one alike. Selection and following come first, so
// the armed events act on an interface that has already taken the selection. When several are due
// on the same landing, the order is click, deletion, landing change.
void SimulatedLogicPro::Impl::landRailSelection(const std::set<std::uint64_t>& ids) {
    auto& f = model.mixer.selectionFollow;
    // Replaces the whole selection: a track missing from ids is deselected, and an empty set
    // clears every header.
    for (auto& t : model.tracks) t.selected = ids.contains(t.id);
    for (auto id : ids) model.mixer.noteHeaderSelected(id);
    followSelection(ids);
    ++f.writesLanded;
    // Arms the click once. clickReadsLeft blocks a second arming during the countdown, and
    // userClickedAfter blocks it after the click.
    if (f.userClick && !f.userClickedAfter && !f.clickReadsLeft &&
        f.writesLanded == f.userClick->afterSelectionWrites) {
        f.clickReadsLeft = f.userClick->afterFocusReads;
        // A count of zero means no further focus read is needed, so the click lands within the
        // same call as the selection.
        if (*f.clickReadsLeft == 0) userClicksHeader();
    }
    if (f.userDeletion && !f.userDeleted && f.writesLanded == f.userDeletion->afterSelectionWrites) {
        // Set even if the track no longer exists, so the deletion is spent either way.
        f.userDeleted = true;
        const auto gone = f.userDeletion->track;
        // Erasing moves the tracks behind the gap, so a Track pointer taken before this line must
        // not be used after it. The landing change below looks its track up afresh and does
        // nothing if that track was just deleted.
        std::erase_if(model.tracks, [gone](const Track& t) { return t.id == gone; });
        model.project.dirty = true;
    }
    if (f.landingChange && !f.landingChanged && f.writesLanded == f.landingChange->afterSelectionWrites) {
        f.landingChanged = true;
        const auto& change = *f.landingChange;
        if (Track* t = model.trackById(change.track)) {
            using Kind = SelectionLandingChange::Kind;
            if (change.kind == Kind::trackRenamed) t->name = change.name;
            // Steps by 3 toward a middle range so that the value really changes: 0 becomes -3, and
            // -6 or lower moves up, for example -10 to -7.
            if (change.kind == Kind::volumeMoved) t->volume = t->volume > -6.0 ? t->volume - 3.0 : t->volume + 3.0;
            if (change.kind == Kind::stripReplaced) {
                const std::string key = "mixer/strip/" + std::to_string(t->id);
                if (auto e = elements.find(key); e != elements.end()) {
                    platform::AXElement fresh = tree().replaceElement(e->second);
                    // The old serial has to be dropped while e->second still holds the old
                    // element. After the swap both maps must agree on the new one, or lookups by
                    // serial and by key would give different results.
                    keysBySerial.erase(e->second.serial());
                    e->second = fresh;
                    keysBySerial[fresh.serial()] = key;
                }
            }
            model.project.dirty = true;
        }
    }
}

// Marks the click as done before looking for the track, so a click on a deleted track is used up
// without effect. It leaves writesLanded alone and so cannot set off the other armed events.
void SimulatedLogicPro::Impl::userClicksHeader() {
    auto& f = model.mixer.selectionFollow;
    f.clickReadsLeft.reset();
    f.userClickedAfter = f.writesReceived;
    if (!model.trackById(f.userClick->track)) return;
    selectOnly(f.userClick->track);
    followSelection({f.userClick->track});
}

// Answers the focus read and also acts as the clock for delayed changes. With a lag of 1, the
// first read after the write still gives the old focus and then lands the selection; the second
// read is the first that can show the new one.
std::expected<AXValue, AXError> SimulatedLogicPro::Impl::selectionFollowFocusRead() {
    // The answer is what is on screen now; a change this read was waiting for lands after it.
    std::expected<AXValue, AXError> answer = std::unexpected(AXError::noValue);
    if (const NodeSpec* root = renderedNode("app")) {
        if (auto ref = root->elementRefs.find("AXFocusedUIElement"); ref != root->elementRefs.end())
            if (auto e = elements.find(ref->second); e != elements.end()) answer = AXValue(e->second);
    }
    auto& f = model.mixer.selectionFollow;
    bool changed = false;
    // The else matters: a read that lands the selection may arm the click, and that same read must
    // not count toward it. With lag 1 and afterFocusReads 1, the first read lands the selection
    // and the second lands the click.
    if (f.pending && --f.readsLeft <= 0) {
        // Copied out before the reset, because landRailSelection needs the ids after pending has
        // been cleared.
        const auto ids = *f.pending;
        f.pending.reset();
        landRailSelection(ids);
        changed = true;
    } else if (f.clickReadsLeft && --*f.clickReadsLeft <= 0) {
        userClicksHeader();
        changed = true;
    }
    if (changed) render();
    return answer;
}

// --- Scene member ---------------------------------------------------------------------------

std::optional<std::string> readSelectionFollowScene(const ordered_json& o, const Model& m, SelectionFollowState& s) {
    // Track names are resolved against m, so its tracks must be in place before this is called. An
    // unknown top-level member is rejected before s is touched; later errors can leave s partly
    // filled.
    const std::string w = "mixer.selectionFollow";
    if (auto e = followOnlyKnown(o, w, {"lag", "focusFollows", "arrangeScrolls", "faults"})) return e;
    // Starts from the defaults, which also drops a pending selection and all counters from earlier
    // use.
    s = SelectionFollowState{};
    s.enabled = true;
    if (auto e = readCount(o, w, "lag", 0, 3, s.lag)) return e;
    if (auto e = followReadFlag(o, w, "focusFollows", s.focusFollows)) return e;
    if (auto e = followReadFlag(o, w, "arrangeScrolls", s.arrangeScrolls)) return e;
    if (!o.contains("faults")) return std::nullopt;
    const std::string fw = w + ".faults";
    const auto& faults = o["faults"];
    if (auto e = followOnlyKnown(faults, fw,
                           {"railSelection", "focusWritesIgnored", "viewportWritesIgnored", "userClick", "userDeletion"}))
        return e;
    if (faults.contains("railSelection")) {
        const auto& rail = faults["railSelection"];
        bool found = false;
        for (const auto& [text, fault] : kRailFaults)
            if (rail.is_string() && rail.get<std::string>() == text) {
                s.railFault = fault;
                found = true;
            }
        // A value that is not a string matches no entry and ends up with this same message.
        if (!found) return fw + ".railSelection: must be \"none\", \"ignored\" or \"refused\"";
    }
    if (auto e = followReadFlag(faults, fw, "focusWritesIgnored", s.focusWritesIgnored)) return e;
    if (auto e = followReadFlag(faults, fw, "viewportWritesIgnored", s.viewportWritesIgnored)) return e;
    if (faults.contains("userClick")) {
        UserHeaderClick click;
        if (auto e = readUserClick(faults["userClick"], fw + ".userClick", m, click)) return e;
        s.userClick = click;
    }
    if (faults.contains("userDeletion")) {
        UserTrackDeletion deletion;
        if (auto e = readUserDeletion(faults["userDeletion"], fw + ".userDeletion", m, deletion)) return e;
        s.userDeletion = deletion;
    }
    return std::nullopt;
}

// Writes each event's track under its current name, so a rename after loading shows up in the
// dump. A click whose track is gone is left out, since the reader would reject a name that matches
// no track.
ordered_json dumpSelectionFollowScene(const SelectionFollowState& s, const Model& m) {
    ordered_json out;
    out["lag"] = s.lag;
    out["focusFollows"] = s.focusFollows;
    out["arrangeScrolls"] = s.arrangeScrolls;
    ordered_json faults;
    for (const auto& [text, fault] : kRailFaults)
        if (fault == s.railFault) faults["railSelection"] = text;
    faults["focusWritesIgnored"] = s.focusWritesIgnored;
    faults["viewportWritesIgnored"] = s.viewportWritesIgnored;
    if (s.userClick)
        if (const Track* t = m.trackById(s.userClick->track))
            faults["userClick"] = {{"track", t->name},
                                   {"afterSelectionWrites", s.userClick->afterSelectionWrites},
                                   {"afterFocusReads", s.userClick->afterFocusReads}};
    // Once it has landed the track is gone, and so is the deletion.
    if (s.userDeletion && !s.userDeleted)
        if (const Track* t = m.trackById(s.userDeletion->track))
            faults["userDeletion"] = {{"track", t->name}, {"afterSelectionWrites", s.userDeletion->afterSelectionWrites}};
    out["faults"] = std::move(faults);
    return out;
}

} // namespace corvane::simlogic

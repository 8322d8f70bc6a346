// track.set_instrument: loads a Library patch onto the selected or an indexed track. It proves the
// target track, refuses External MIDI tracks and paths the recorded scans reject before any
// Library click, walks the browser under a deadline (the walk stops clicking once the deadline
// has answered), and reports the patch read back from the browser.

#include <chrono>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Library/LibraryOperations.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

namespace {

using nlohmann::json;
using HonestContract::FailureError;

// The runtime's sleep may be unset, in which case every pause shrinks to nothing. Loops that use
// it therefore have to be bounded by an attempt count or a clock, not by the pause itself.
void wait(const AXLogicProElements::Runtime& rt, double seconds) {
    if (rt.sleep) rt.sleep(seconds);
}

// A missing key and an empty value read the same, so an empty 'path' falls through to category and
// preset in setInstrument.
std::optional<std::string> nonEmpty(const ChannelParams& p, const std::string& key) {
    auto it = p.find(key);
    if (it == p.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

// Decimal with an optional sign and nothing else.
std::optional<long long> parseIndex(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    // A lone sign or an empty text has no digits left and is refused. The cap of 18 digits keeps
    // the largest value at 999999999999999999, which fits a long long, so the multiplication below
    // cannot overflow. "+7" gives 7 and "-0" gives 0, while "7 " is refused at the space.
    if (i >= text.size() || text.size() - i > 18) return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

std::string intList(const std::vector<int>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
    return s + "]";
}

// Three answers: 1 for selected, 0 for not selected, and nothing when the attribute is missing,
// not numeric or some other number. Callers must keep nothing apart from 0, because an unreadable
// row does not prove it is unselected.
std::optional<int> selectedFlag(const AXElement& row, const AXHelpers::Runtime& ax) {
    auto v = AXHelpers::readAttribute(row, "AXSelected", ax);
    if (!v) return std::nullopt;
    auto n = v->number();
    if (!n) return std::nullopt;
    if (*n == 1) return 1;
    if (*n == 0) return 0;
    return std::nullopt;
}

// A name that is empty after trimming becomes nothing, so the reply carries a null target name
// instead of an empty string.
std::optional<std::string> trimmedName(const AXLogicProElements::TrackState& s) {
    auto t = AXLocalePolicy::trimmed(s.name);
    if (t.empty()) return std::nullopt;
    return t;
}

// Reads the rows afresh on each call and checks the index against that reading, so a list that has
// shrunk gives nothing instead of an access past its end.
std::optional<std::string> trackNameAtIndex(long long index, const AXLogicProElements::Runtime& rt) {
    auto rows = AXLogicProElements::layoutItemsOfContainer(rt);
    if (index < 0 || index >= static_cast<long long>(rows.size())) return std::nullopt;
    return trimmedName(AXLogicProElements::readTrackHeaderState(rows[index], static_cast<int>(index), rt.ax));
}

// Tries three means in turn and stops at the first one accepted. True means only that a write or
// press was accepted; verifyExclusiveSelection has to establish what actually became selected.
bool selectHeader(long long index, const AXLogicProElements::Runtime& rt) {
    auto rows = AXLogicProElements::layoutItemsOfContainer(rt);
    if (index < 0 || index >= static_cast<long long>(rows.size())) return false;
    const auto& row = rows[index];
    const auto& ax = rt.ax;
    // The parent is tried first because its AXSelectedChildren takes a whole list: writing this
    // one row asks for it to be the sole selection, which is what the verification demands.
    if (auto rail = AXHelpers::readElementAttribute(row, "AXParent", ax))
        if (ax.setAttributeValue && ax.setAttributeValue(*rail, "AXSelectedChildren", AXValue::elements({row}))) return true;
    // The row's own flag is written only when it reports itself settable. An unknown answer counts
    // as no and falls through to the press.
    if (ax.attributeIsSettable && ax.attributeIsSettable(row, "AXSelected") == true && ax.setAttributeValue &&
        ax.setAttributeValue(row, "AXSelected", AXValue(true)))
        return true;
    return ax.performAction && ax.performAction(row, "AXPress");
}

// The lists are filled only for notExclusive and the observed index only for settledElsewhere; the
// other kinds leave them empty.
struct Verdict {
    enum class Kind { verified, notExclusive, settledElsewhere, unverifiable, disappeared } kind = Kind::unverifiable;
    std::vector<int> alsoSelected, unreadable;
    std::optional<int> observedIndex;
};

// Reads every row's flag up to six times, with 0.1 s between attempts, about half a second in all,
// and returns as soon as the target alone is selected. `flags` lives outside the loop so that the
// last reading can be classified once the attempts run out.
Verdict verifyExclusiveSelection(long long index, const AXLogicProElements::Runtime& rt) {
    std::vector<std::optional<int>> flags;
    auto read = [&]() -> bool {
        auto rows = AXLogicProElements::layoutItemsOfContainer(rt);
        if (index < 0 || index >= static_cast<long long>(rows.size())) return false;
        flags.clear();
        for (const auto& r : rows) flags.push_back(selectedFlag(r, rt.ax));
        return true;
    };
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (attempt) wait(rt, 0.1);
        // A target index beyond the current rows ends the polling at once, since there is no
        // longer a row to judge.
        if (!read()) return {Verdict::Kind::disappeared, {}, {}, std::nullopt};
        // The target must read 1 and every other row exactly 0. For index 1, flags 0, 1, 0 pass,
        // but 0, 1, unreadable do not, because the third track might also be selected and receive
        // the patch.
        bool exclusive = flags[index] == 1;
        for (std::size_t i = 0; i < flags.size() && exclusive; ++i)
            if (static_cast<long long>(i) != index && flags[i] != 0) exclusive = false;
        if (exclusive) return {Verdict::Kind::verified, {}, {}, std::nullopt};
    }
    // From here on the flags are those of the sixth attempt. If not one row was readable, nothing
    // can be said about where the selection is, which is a different answer from a wrong
    // selection.
    bool anyReadable = false;
    for (const auto& f : flags) anyReadable = anyReadable || f.has_value();
    if (!anyReadable) return {Verdict::Kind::unverifiable, {}, {}, std::nullopt};
    // The target is selected but not proven alone. With index 1 and flags 1, 1, unreadable,
    // alsoSelected becomes [0] and unreadable becomes [2], and both lists go into the refusal.
    if (flags[index] == 1) {
        Verdict v{Verdict::Kind::notExclusive, {}, {}, std::nullopt};
        for (std::size_t i = 0; i < flags.size(); ++i) {
            if (static_cast<long long>(i) == index) continue;
            if (flags[i] == 1) v.alsoSelected.push_back(static_cast<int>(i));
            else if (!flags[i]) v.unreadable.push_back(static_cast<int>(i));
        }
        return v;
    }
    // One more reading, so that the reported index describes the present state. The first row that
    // reads 1 is named; if none does, observedIndex stays empty and is reported as null.
    if (!read()) return {Verdict::Kind::disappeared, {}, {}, std::nullopt};
    Verdict v{Verdict::Kind::settledElsewhere, {}, {}, std::nullopt};
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (flags[i] == 1) {
            v.observedIndex = static_cast<int>(i);
            break;
        }
    return v;
}

} // namespace

// The first segment is chosen as a category and each later one as a preset, with commit set only
// for the last. For Synthesizer, Bass, Acid Etched Bass, the walk selects category Synthesizer,
// then Bass without commit, then Acid Etched Bass with commit. A single segment ends after the
// category.
bool navigateLibraryPath(const std::vector<std::string>& segments, const AXLogicProElements::Runtime& rt,
                         const LibraryAccessor::BrowserRuntime& browser, const std::function<double()>& now,
                         const std::atomic<bool>& abandoned) {
    // The gate holds a reference to the caller's flag, so the flag must outlive the walk. The
    // selections ask it before each write, which lets an abandoned walk stop in the middle of a
    // step as well as between steps.
    LibraryAccessor::WriteGate mayWrite = [&abandoned] { return !abandoned.load(); };
    if (segments.empty() || abandoned) return false;
    if (!LibraryAccessor::selectCategory(segments[0], rt, browser, mayWrite)) return false;
    if (segments.size() == 1) return true;
    auto sleep = [&rt](double s) { wait(rt, s); };
    // The waits for the next level are timed on the runtime's clock (the steady clock when it names
    // none): a clock that never advances would never let a wait for a missing name end.
    std::function<double()> clock = now;
    if (!clock)
        clock = [&rt] {
            const auto t = rt.monotonicNow ? rt.monotonicNow() : std::chrono::steady_clock::now();
            return std::chrono::duration<double>(t.time_since_epoch()).count();
        };
    // Gives the next column up to one second to show the name, polling every 0.05 s. The wait
    // returns no result, so a name that never appears is caught by the selectPreset that follows.
    LibraryAccessor::waitForBrowserText(segments[1], true, rt, clock, 1.0, 0.05, sleep);
    for (std::size_t i = 1; i < segments.size(); ++i) {
        if (abandoned) return false;
        const bool last = i + 1 == segments.size();
        if (!LibraryAccessor::selectPreset(segments[i], last, rt, browser, mayWrite)) return false;
        // Each level below is filled by the selection just made, so the next name is awaited
        // before the loop tries to select it.
        if (!last) LibraryAccessor::waitForBrowserText(segments[i + 1], true, rt, clock, 1.0, 0.05, sleep);
    }
    return true;
}

// Once the View menu has been pressed, every way out except a successful item press goes through
// `escape`, so that the menu is not left open over the window. Failures before that press return
// plainly, as there is nothing to dismiss.
bool openLibraryViaViewMenu(const AXLogicProElements::Runtime& rt, const std::function<bool(std::uint16_t)>& postKey) {
    auto pid = rt.logicProPID ? rt.logicProPID() : std::nullopt;
    if (!pid || !rt.ax.axApp) return false;
    auto bar = AXHelpers::readElementAttribute(rt.ax.axApp(*pid), "AXMenuBar", rt.ax);
    if (!bar) return false;
    auto view = AXLocalePolicy::findChildTitled(*bar, AXLocalePolicy::viewMenuTitle(), rt.ax);
    if (!view || !rt.ax.performAction || !rt.ax.performAction(*view, "AXPress")) return false;
    wait(rt, 0.12);
    auto escape = [&] {
        if (postKey) postKey(53);
        return false;
    };
    std::vector<AXElement> items;
    AXHelpers::collectDescendantsByRole(*view, "AXMenuItem", 5, rt.ax, false, std::nullopt, {}, {}, items);
    // The item is matched against all labels of the locale policy, trimmed and ignoring case,
    // first by title and then by description, so the match does not depend on a single interface
    // language.
    const auto labels = AXLocalePolicy::showLibraryMenuItem().allLabels();
    auto matches = [&](const std::optional<std::string>& text) {
        if (!text) return false;
        auto t = AXLocalePolicy::trimmed(*text);
        if (t.empty()) return false;
        for (const auto& l : labels)
            if (AXLocalePolicy::equalIgnoringCase(t, l)) return true;
        return false;
    };
    // The first matching item decides. If it is disabled or rejects the press, the menu is
    // dismissed and no later item is tried.
    for (const auto& item : items) {
        if (!matches(AXHelpers::readStringAttribute(item, "AXTitle", rt.ax)) &&
            !matches(AXHelpers::readStringAttribute(item, "AXDescription", rt.ax)))
            continue;
        // An item whose enabled state cannot be read is treated as enabled; the press itself then
        // gives the answer.
        auto enabled = AXHelpers::readBoolAttribute(item, "AXEnabled", rt.ax);
        if (enabled.value_or(true) && rt.ax.performAction(item, "AXPress")) return true;
        return escape();
    }
    return escape();
}

// Works as a chain of gates: parameters, target track, Library turn, panel and recorded inventory
// each return early, so a refused request never reaches the browser walk. The order matters,
// because selecting in the Library acts on whichever track is selected at that moment.
ChannelResult setInstrument(const ChannelParams& params, const AXLogicProElements::Runtime& rt,
                            const LibraryPanelHooks& hooks, const std::function<bool()>& canPostEvents,
                            const InstrumentLoadServices& services) {
    // 1. Parameters.
    std::vector<std::string> segments;
    std::string path;
    // 'path' wins over 'category' and 'preset' when both forms are given. A path that is present
    // but invalid is an error and does not fall back to the pair.
    if (auto p = nonEmpty(params, "path")) {
        auto parsed = LibraryAccessor::parseLibraryPath(*p);
        if (!parsed || parsed->size() < 2)
            return ChannelResult::error("Invalid 'path': must have at least 2 segments (e.g. 'Bass/Sub Bass' or "
                                        "'Synthesizer/Bass/Acid Etched Bass')");
        segments = *parsed;
        path = *p;
    } else if (auto c = nonEmpty(params, "category"), pr = nonEmpty(params, "preset"); c && pr) {
        segments = {*c, *pr};
        path = *c + "/" + *pr;
    } else {
        return ChannelResult::error("Missing path or (category+preset) for track.set_instrument");
    }
    const std::string category = segments.front();
    const std::string patch = segments.back();
    std::optional<long long> index;
    std::optional<long long> targetIndex;
    std::optional<std::string> targetName;
    // Captures the target by reference and reads it at call time, so refusals made before the
    // track is known carry null for its index and name. Keys in `extra` replace base keys of the
    // same name.
    auto keys = [&](json extra) {
        json base{{"requested", patch},
                  {"requested_patch_name", patch},
                  {"requested_category", category},
                  {"requested_path", path},
                  {"category", category},
                  {"preset", patch},
                  {"path", path},
                  {"target_track_index", targetIndex ? json(*targetIndex) : json(nullptr)},
                  {"target_track_name", targetName ? json(*targetName) : json(nullptr)}};
        base.update(extra);
        return base;
    };
    auto refuse = [&](FailureError code, const std::string& hint, json extra = json::object()) {
        return ChannelResult::error(HonestContract::encodeFailure(code, hint, keys(std::move(extra))));
    };
    // Looks the key up directly instead of through nonEmpty, so an 'index' that is present but
    // empty is refused. Treating it as absent would load the patch onto whatever track happens to
    // be selected.
    if (auto it = params.find("index"); it != params.end()) {
        auto parsed = parseIndex(it->second);
        if (!parsed || *parsed < 0)
            return refuse(FailureError::invalidParams, "track.set_instrument 'index' must be a non-negative integer");
        index = parsed;
    }

    // 2. Bring Logic Pro forward.
    if (services.activateLogicPro) services.activateLogicPro();
    wait(rt, 0.15);

    // Dereferences targetIndex, so it may be called only after the target has been set.
    auto externalMIDI = [&]() {
        return refuse(FailureError::unsupportedTrackType,
                      "Target track " + std::to_string(*targetIndex) +
                          " is a GM Device / External MIDI strip; software-instrument Library patches cannot be loaded "
                          "onto it. Target a Software Instrument track instead.",
                      {{"observed_track_type", "external_midi"}, {"precondition", "wrong_target_type"}});
    };

    if (!index) {
        // 3. The selected track, when one reads selected.
        auto rows = AXLogicProElements::layoutItemsOfContainer(rt);
        // Takes the first row that reads selected. When none does, the target stays null in the
        // reply and the load goes on without a type check.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (selectedFlag(rows[i], rt.ax) != 1) continue;
            targetIndex = static_cast<long long>(i);
            targetName = trimmedName(AXLogicProElements::readTrackHeaderState(rows[i], static_cast<int>(i), rt.ax));
            auto state = AXLogicProElements::readTrackHeaderState(rows[i], static_cast<int>(i), rt.ax);
            if (state.type == AXLogicProElements::TrackType::externalMIDI) return externalMIDI();
            break;
        }
    } else {
        // 4. The indexed track, selected and proven the only selected one.
        const long long i = *index;
        targetIndex = i;
        auto rows = AXLogicProElements::layoutItemsOfContainer(rt);
        // Only the upper bound needs checking here, as negative values were refused with the
        // parameters.
        if (i >= static_cast<long long>(rows.size()))
            return refuse(FailureError::elementNotFound, "Track at index " + std::to_string(i) + " not found");
        targetName = trackNameAtIndex(i, rt);
        // Asked before the header is touched, so a missing permission leaves the user's track
        // selection as it was.
        if (!canPostEvents || !canPostEvents())
            return ChannelResult::error(
                "Event-post permission required (Accessibility → Input Monitoring). Grant in System Settings.");
        if (!selectHeader(i, rt))
            return refuse(FailureError::axWriteFailed,
                          "Failed to select track " + std::to_string(i) + " before instrument load");
        auto verdict = verifyExclusiveSelection(i, rt);
        // The name is read again after the selection, and the earlier one is kept if this reading
        // gives none.
        if (auto name = trackNameAtIndex(i, rt)) targetName = name;
        // Defaults shared by the refusals below. The observed index starts as the requested one,
        // which holds for notExclusive; the other failing kinds overwrite it with the row found or
        // with null.
        json selection{{"observed", nullptr},
                       {"observed_patch_name", nullptr},
                       {"target_track_selection_verified", false},
                       {"target_track_selection_observed_index", i},
                       {"target_track_selection_verify_source", "ax_selected"}};
        const std::string idx = std::to_string(i);
        switch (verdict.kind) {
        // The only case that leaves the switch and continues; every other kind returns a refusal
        // before any Library write.
        case Verdict::Kind::verified: wait(rt, 0.3); break;
        case Verdict::Kind::notExclusive:
            selection["target_track_selection_reason"] = "readback_mismatch";
            selection["target_track_selection_also_selected"] = verdict.alsoSelected;
            selection["target_track_selection_unreadable"] = verdict.unreadable;
            return refuse(FailureError::trackSelectionFailed,
                          "Track " + idx + " was not the only selected track before instrument load (also selected: " +
                              intList(verdict.alsoSelected) + "; selection unreadable: " + intList(verdict.unreadable) + ")",
                          selection);
        case Verdict::Kind::settledElsewhere:
            selection["target_track_selection_reason"] = "readback_mismatch";
            selection["target_track_selection_observed_index"] =
                verdict.observedIndex ? json(*verdict.observedIndex) : json(nullptr);
            return refuse(FailureError::trackSelectionFailed,
                          "Track " + idx + " selection settled on a different track before instrument load", selection);
        case Verdict::Kind::unverifiable:
            selection["target_track_selection_reason"] = "retry_exhausted";
            selection["target_track_selection_observed_index"] = nullptr;
            return refuse(FailureError::trackSelectionFailed,
                          "Track " + idx + " selection could not be verified before instrument load", selection);
        case Verdict::Kind::disappeared:
            selection["target_track_selection_reason"] = "readback_unavailable";
            selection["target_track_selection_observed_index"] = nullptr;
            return refuse(FailureError::elementNotFound,
                          "Track at index " + idx + " disappeared during selection verification", selection);
        }
        // The rows are fetched again because the earlier list predates the selection. The type is
        // checked before the Library is touched, so an External MIDI target is refused with no
        // patch click made.
        auto again = AXLogicProElements::layoutItemsOfContainer(rt);
        if (i < static_cast<long long>(again.size()) &&
            AXLogicProElements::readTrackHeaderState(again[i], static_cast<int>(i), rt.ax).type == AXLogicProElements::TrackType::externalMIDI)
            return externalMIDI();
    }

    // Another Library job (a panel scan, an earlier walk abandoned at its deadline) may be clicking
    // in the browser: no Library write until it has ended. The turn is held to the end of the load.
    auto turn = services.runner ? services.runner->takeTurn() : std::nullopt;
    // An empty turn means a busy browser only when there is a runner; without one there is no turn
    // to take and the load proceeds.
    if (services.runner && !turn)
        return refuse(FailureError::readbackUnavailable, LibraryScanGuards::walkInProgressHint,
                      {{"precondition", LibraryScanGuards::walkInProgressPrecondition}});

    // 6. The Library panel, opened once through the View menu when closed.
    auto visible = [&] { return hooks.isLibraryPanelVisible && hooks.isLibraryPanelVisible(rt); };
    if (!visible()) {
        // The result of opening is ignored. After the pause the visibility check decides, so an
        // accepted press that showed no panel still ends in a refusal.
        if (hooks.openLibraryPanel) hooks.openLibraryPanel(rt);
        wait(rt, 0.4);
        if (!visible())
            return refuse(FailureError::libraryPanelUnavailable,
                          "Library panel not found. Open Library (Y) in Logic Pro, then retry.",
                          {{"precondition", "panel_closed"}});
    }

    // 7. The recorded scans' verdict on the path.
    auto kind = hooks.inventoryKind ? hooks.inventoryKind(path) : std::nullopt;
    if (kind && *kind != LibraryNodeKind::leaf) {
        const std::string raw(rawValue(*kind));
        return refuse(FailureError::folderNotPreset,
                      "Library path '" + path + "' resolves to a " + raw +
                          ", not a loadable preset leaf. Pick a leaf path below it from scan_library.",
                      {{"precondition", "folder_path"}, {"path_kind", raw}});
    }
    // The comparison is with a definite false. An empty optional is not equal to false, so without
    // a recorded answer the path is tried live.
    if (hooks.inventoryContains && hooks.inventoryContains(path) == false)
        return refuse(FailureError::pathNotInLibrary,
                      "Library path '" + path +
                          "' was not found in the scanned inventory. Run scan_library and pick an existing path.",
                      {{"precondition", "missing_path"}});

    // 8. The walk under its deadline.
    std::optional<bool> walked;
    auto browser = services.browser;
    auto now = services.now;
    auto runtimeCopy = rt;
    // Everything is captured by value because an abandoned walk can still be running after this
    // function has returned; references to its locals would then dangle.
    auto work = [segments, runtimeCopy, browser, now](const std::atomic<bool>& abandoned) {
        return navigateLibraryPath(segments, runtimeCopy, browser, now, abandoned);
    };
    if (services.runner) {
        walked = services.runner->run(services.deadlineSeconds, work);
    } else {
        // Without a runner the walk runs directly in this call, with no deadline and a flag that
        // is never raised.
        std::atomic<bool> never{false};
        walked = work(never);
    }

    if (!walked || !*walked) {
        // 9. Failure or timeout, the panel restaged once when it closed.
        bool open = visible();
        bool restaged = false;
        if (!open) {
            if (hooks.openLibraryPanel) hooks.openLibraryPanel(rt);
            wait(rt, 0.4);
            open = visible();
            restaged = true;
        }
        json panel{{"panel_open_after_failure", open}, {"panel_restaged_after_failure", restaged}};
        // A value here can only be false, meaning a step failed. An empty result is the timeout,
        // which gets its own code and precondition below.
        if (walked) {
            panel["precondition"] = "library_nav_failed";
            return refuse(FailureError::axWriteFailed, "Library path not fully resolvable: " + path, panel);
        }
        panel["precondition"] = "library_nav_timeout";
        return refuse(FailureError::readbackUnavailable,
                      "set_instrument Library navigation exceeded 30s and was abandoned — the Library panel's AX "
                      "surface is unresponsive (a prior invalid-path attempt can leave it wedged). Re-open the Library "
                      "(Y) and retry; restart Logic if it persists. Run scan_library first so an unknown path fails "
                      "fast as path_not_in_library instead of navigating live.",
                      panel);
    }

    // 10. Read-back.
    wait(rt, 0.8);
    std::optional<std::string> observed;
    // `observed` stays empty both when no browser is found and when the browser gives no current
    // preset; either way the result is reported as unavailable.
    if (auto inv = LibraryAccessor::readBrowserTextItems(rt)) observed = inv->currentPreset;
    json extra{{"observed", observed ? json(*observed) : json(nullptr)},
               {"observed_patch_name", observed ? json(*observed) : json(nullptr)},
               {"verify_source", "library_selected_children"}};
    // Reached with an index only after verifyExclusiveSelection answered verified, so these values
    // repeat that earlier proof; the selection is not read again here.
    if (index) {
        extra["target_track_selection_verified"] = true;
        extra["target_track_selection_reason"] = "verified";
        extra["target_track_selection_observed_index"] = *index;
        extra["target_track_selection_verify_source"] = "ax_selected";
    }
    // The comparison is exact and covers only the last segment: for Bass/Sub Bass the browser must
    // read "Sub Bass". Any other name still returns a success, but marked unverified, because the
    // walk completed while its effect is not proven.
    if (observed && *observed == patch) {
        extra["readback_state"] = "verified";
        return ChannelResult::success(HonestContract::encodeVerified(keys(extra)));
    }
    if (observed) {
        extra["readback_state"] = "readback_mismatch";
        return ChannelResult::success(
            HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::readbackMismatch, keys(extra)));
    }
    extra["readback_state"] = "readback_unavailable";
    return ChannelResult::success(
        HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::readbackUnavailable, keys(extra)));
}

} // namespace corvane

// "track.rename": a request that names the track's current name is the held rename; every other one
// renames the header at an index in three attempts of increasing weight: nothing to do, the header's
// own name field, then Track > Rename Track with the name typed into Logic Pro's rename field. Logic
// Pro renames every selected track, so nothing is written before the target is the only one selected,
// and once anything reached Logic Pro a refusal says so (State B, "write_attempted" true).

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Tracks/TrackHeaderOperations.hpp"
#include "Corvane/Accessibility/Tracks/TrackRename.hpp"
#include "Corvane/Accessibility/Tracks/TrackRenameRule.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

namespace {

namespace E = AXLogicProElements;
using json = nlohmann::json;
using HonestContract::FailureError;

constexpr std::size_t kMaxTypedCharacters = 255;
constexpr std::uint16_t kEscapeKey = 53;

enum class Selection { off, on, unreadable };

Selection readSelection(const AXElement& row, const AXHelpers::Runtime& ax) {
    auto value = AXHelpers::readAttribute(row, "AXSelected", ax);
    auto number = value ? value->number() : std::nullopt;
    if (number == std::optional<double>(0)) return Selection::off;
    if (number == std::optional<double>(1)) return Selection::on;
    return Selection::unreadable;
}

std::vector<Selection> readSelections(const std::vector<AXElement>& rows, const AXHelpers::Runtime& ax) {
    std::vector<Selection> out;
    for (const auto& row : rows) out.push_back(readSelection(row, ax));
    return out;
}

json nameOrNull(const std::optional<std::string>& name) { return name ? json(*name) : json(nullptr); }

} // namespace

bool AccessibilityChannel::selectTrackAndConfirm(int index, const E::Runtime& runtime, const SleepMicros& sleep,
                                                 const std::function<void()>& beforeWrite) {
    auto rows = E::layoutItemsOfContainer(runtime);
    if (index < 0 || static_cast<std::size_t>(index) >= rows.size()) return false;
    // Only an exclusive selection is proof: Rename Track renames every selected track, and a
    // selection that cannot be read proves nothing.
    if (isExclusivelySelectedTrack(index, runtime)) return true;
    if (!E::selectTrackHeaderAtIndex(index, runtime, std::nullopt, {}, beforeWrite)) return false;
    for (int reading = 0; reading < 6; ++reading) {
        if (reading > 0 && sleep) sleep(100'000);
        auto again = E::layoutItemsOfContainer(runtime);
        if (static_cast<std::size_t>(index) >= again.size()) return false;
        if (isExclusivelySelectedTrack(index, runtime)) return true;
    }
    return false;
}

bool AccessibilityChannel::raiseTrackWindow(int index, const E::Runtime& runtime, const SleepMicros& sleep) {
    auto rows = E::layoutItemsOfContainer(runtime);
    if (index < 0 || static_cast<std::size_t>(index) >= rows.size()) return false;
    auto window = AXHelpers::readElementAttribute(rows[static_cast<std::size_t>(index)], "AXWindow", runtime.ax);
    if (!window) return false;
    runtime.ax.performAction(*window, "AXRaise");
    if (sleep) sleep(50'000);
    return true;
}

ChannelResult AccessibilityChannel::renameTrack(const ChannelParams& params, const E::Runtime& runtime,
                                                const RenameKeys& keys, const RenameProcessHooks& hooks) {
    if (params.contains("expected_name")) return renameHeldTrack(params, runtime, keys, hooks);
    auto pause = [&](std::uint32_t millis) {
        if (hooks.sleep) hooks.sleep(millis * 1000);
    };
    auto indexText = params.find("index");
    auto nameText = params.find("name");
    auto parsed = indexText == params.end() ? std::nullopt : parseInteger(indexText->second);
    if (!parsed || nameText == params.end())
        return ChannelResult::error(HonestContract::encodeFailure(
            FailureError::invalidParams, std::string("track.rename requires 'index' (Int) and 'name' (String)")));
    // No header lies beyond the int range; such an index reads as out of range below.
    const int index = *parsed > 1'000'000'000 ? 1'000'000'000 : *parsed < -1'000'000'000 ? -1'000'000'000
                                                                                        : static_cast<int>(*parsed);
    // A name Logic Pro cannot show is refused before anything is pressed: typed as keys, a control
    // character would act as a key command.
    if (nameText->second.empty() || TrackDispatcher::holdsControlCharacter(nameText->second))
        return ChannelResult::error(HonestContract::encodeFailure(
            FailureError::invalidParams,
            std::string("track.rename 'name' must be non-empty UTF-8 without C0 or C1 control characters; "
                        "nothing was pressed"),
            json{{"track", index}, {"write_attempted", false}}));
    const std::string requested = TrackDispatcher::graphemePrefix(nameText->second, kMaxTypedCharacters);
    const json extras{{"track", index}, {"requested", requested}};
    auto with = [&](json fields) {
        for (auto it = extras.begin(); it != extras.end(); ++it)
            if (!fields.contains(it.key())) fields[it.key()] = it.value();
        return fields;
    };
    bool attempted = false;
    auto markAttempted = [&] { attempted = true; };
    auto refuse = [&](FailureError error, const std::string& hint, json fields) {
        if (attempted) return renameRefusalAfterWrite(error, hint, with(std::move(fields)));
        return ChannelResult::error(HonestContract::encodeFailure(error, hint, with(std::move(fields))));
    };
    auto verified = [&](const std::string& via, const std::optional<std::string>& before, const std::string& observed) {
        return ChannelResult::success(HonestContract::encodeVerified(with(json{{"observed", observed},
                                                                               {"before", nameOrNull(before)},
                                                                               {"via", via},
                                                                               {"write_attempted", attempted}})));
    };

    // 1. Nothing to do.
    const auto before = E::trackNameAtIndex(index, runtime);
    // An edit left open with a name that is not proven: close it without committing, say what the
    // header shows.
    auto abandonedEdit = [&](const std::string& via) {
        if (keys.postKey) keys.postKey(kEscapeKey);
        pause(50);
        auto shown = E::trackNameAtIndex(index, runtime);
        auto reason = shown ? HonestContract::UnverifiedReason::Case::readbackMismatch
                            : HonestContract::UnverifiedReason::Case::readbackUnavailable;
        return ChannelResult::success(HonestContract::encodeUnverified(
            reason, with(json{{"observed", nameOrNull(shown)},
                              {"before", nameOrNull(before)},
                              {"via", via},
                              {"write_attempted", true}})));
    };
    if (before && *before == requested) return verified("no-op", before, *before);

    auto rows = E::layoutItemsOfContainer(runtime);
    if (index < 0 || static_cast<std::size_t>(index) >= rows.size())
        return refuse(FailureError::elementNotFound, "Track at index " + std::to_string(index) + " not found",
                      json::object());

    // The track must be the only selected one before anything is written.
    auto notExclusive = [&] {
        json fields{{"also_selected", json::array()}, {"selection_unreadable", json::array()}, {"write_attempted", false}};
        auto now = E::layoutItemsOfContainer(runtime);
        auto readings = readSelections(now, runtime.ax);
        for (std::size_t i = 0; i < readings.size(); ++i) {
            if (static_cast<int>(i) == index) continue;
            if (readings[i] == Selection::on) fields["also_selected"].push_back(i);
            if (readings[i] == Selection::unreadable) fields["selection_unreadable"].push_back(i);
        }
        return refuse(FailureError::selectionNotExclusive,
                      "track " + std::to_string(index) +
                          " could not be made the only selected track, and Logic renames every "
                          "selected track. Nothing was renamed. Deselect the other tracks and retry.",
                      fields);
    };
    {
        auto readings = readSelections(rows, runtime.ax);
        bool othersClear = true;
        bool allUnreadable = true;
        for (std::size_t i = 0; i < readings.size(); ++i) {
            if (readings[i] != Selection::unreadable) allUnreadable = false;
            if (static_cast<int>(i) != index && readings[i] != Selection::off) othersClear = false;
        }
        if (!othersClear) {
            if (allUnreadable) return notExclusive();
            if (hooks.activateLogicPro) hooks.activateLogicPro();
            E::selectTrackHeaderAtIndex(index, runtime, std::nullopt, {}, markAttempted);
            bool exclusive = false;
            for (int ask = 0; ask < 4 && !exclusive; ++ask) {
                if (ask > 0) pause(80);
                exclusive = isExclusivelySelectedTrack(index, runtime);
            }
            if (!exclusive) return notExclusive();
        }
    }

    // 2. The header's own name field.
    {
        auto now = E::layoutItemsOfContainer(runtime);
        if (static_cast<std::size_t>(index) < now.size()) {
            if (auto field = E::findTextFieldOrStaticText(now[static_cast<std::size_t>(index)], runtime)) {
                attempted = true;
                runtime.ax.performAction(*field, "AXPress");
                runtime.ax.setAttributeValue(*field, "AXValue", AXValue(requested));
                runtime.ax.performAction(*field, "AXConfirm");
                pause(50);
                // A field still being edited shows the staged name whether or not Logic Pro took it: close
                // it without committing and say what the header shows, never trying another road.
                if (renameFieldStillEditing(*field, runtime)) return abandonedEdit("ax_set_value");
                auto observed = E::trackNameAtIndex(index, runtime);
                if (observed && *observed == requested) return verified("ax_set_value", before, *observed);
            }
        }
    }

    // 3. Track > Rename Track, typed.
    if (hooks.activateLogicPro) hooks.activateLogicPro();
    if (!selectTrackAndConfirm(index, runtime, hooks.sleep, markAttempted)) return notExclusive();
    if (raiseTrackWindow(index, runtime, hooks.sleep)) attempted = true;
    auto pressed = clickTrackMenuItem(AXLocalePolicy::renameTrackMenuItem().allLabels(), runtime);
    if (!pressed)
        return refuse(FailureError::elementNotFound, "Track > Rename Track menu item not found / not pressable",
                      json::object());
    attempted = true;
    pause(150);
    auto typing = typeIntoTrackMenuRenameField(requested, keys, runtime);
    if (typing.kind != RenameTypingOutcome::Kind::completed)
        return typingFailureResult(typing, extras, E::trackNameAtIndex(index, runtime));
    pause(150);
    auto observed = E::trackNameAtIndex(index, runtime);
    if (observed && *observed == requested) return verified("track_menu", before, *observed);
    // The field may still be open with the wrong name.
    return abandonedEdit("track_menu");
}

} // namespace corvane

// The verified send bypass read and write. Both start from snapshot A of the send (its controls, the
// strip's send census, the Mixer's strips, the focus, the bypass and the checked destination and
// titles of its pop-up). The write re-proves A around every step up to its one AXPress on the send's
// own check box, then judges only by a fresh snapshot taken after it: at most one more when the first
// could not be taken while A still held, never a second press and never an inverse.

#include "Corvane/Accessibility/Mixer/Routing/SendBypassVerified.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendLevelRecords.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

#include <nlohmann/json.hpp>

namespace corvane::SendBypass {

namespace {

namespace E = AXLogicProElements;
namespace H = AXHelpers;
using AC = AccessibilityChannel;
using FE = HonestContract::FailureError;
using Snapshot = AC::SendBypassSnapshot;
using json = nlohmann::json;

constexpr const char* kBypassGet = "mixer.get_send_bypass_verified";
constexpr const char* kBypassSet = "mixer.set_send_bypass_verified";
// Three refusals share this text: the first action list lacks AXPress, snapshot B is missing or
// differs from A, and AXPress or A itself is lost at the action boundary.
constexpr const char* kBypassBoundaryLost =
    "No supported AXPress and unchanged original send survived the final protected read.";

// The hint goes into the evidence as well as the failure, so both carry the same words. Every
// caller runs before the press, so a refusal reports write_attempted as false.
ChannelResult bypassRefusal(FE code, const char* hint, json& evidence) {
    evidence["hint"] = hint;
    return ChannelResult::error(HonestContract::encodeFailure(code, std::nullopt, hint, evidence));
}

// Three outcomes end here, told apart by the "changed" key: it is absent for a read, false for a
// write that found the wanted value already there, and true for a confirmed press.
ChannelResult bypassVerified(json& evidence) {
    evidence["verify_source"] = "ax_owned_send_checkbox";
    return ChannelResult::success(HonestContract::encodeVerified(evidence));
}

// This is a success at channel level although the change was not confirmed, so a caller has to
// look at the encoded contract. It is used only once the press has been attempted.
ChannelResult bypassUnverified(HonestContract::UnverifiedReason::Case reason, json& evidence) {
    return ChannelResult::success(HonestContract::encodeUnverified(HonestContract::UnverifiedReason(reason), evidence));
}

// Exactly "true" or "false"; anything else is no Boolean.
std::optional<bool> bypassLiteral(const ChannelParams& params, const char* key) {
    auto it = params.find(key);
    if (it == params.end()) return std::nullopt;
    if (it->second == "true") return true;
    if (it->second == "false") return false;
    return std::nullopt;
}

// For a read, desired and expected keep their false defaults, and the read path returns before
// either is looked at.
struct BypassRequest {
    std::int64_t ordinal = 0;
    bool desired = false;
    bool expected = false;
};

std::optional<BypassRequest> readBypassRequest(const ChannelParams& params, bool write) {
    const std::vector<std::string> allowed =
        write ? std::vector<std::string>{"ordinal", "bypassed", "expected_current"} : std::vector<std::string>{"ordinal"};
    if (params.empty()) return std::nullopt;
    // One unknown key refuses the whole request instead of being ignored. A read sent with ordinal
    // "2" and bypassed "true" is refused, because only a write may carry bypassed.
    for (const auto& [key, value] : params)
        if (std::ranges::find(allowed, key) == allowed.end()) return std::nullopt;
    auto text = params.find("ordinal");
    if (text == params.end()) return std::nullopt;
    auto ordinal = AC::parseInteger(text->second);
    // Only the lower bound is checked here. An ordinal for which no snapshot can be taken is
    // refused later as readbackUnavailable.
    if (!ordinal || *ordinal < 0) return std::nullopt;
    BypassRequest request{*ordinal};
    if (!write) return request;
    auto desired = bypassLiteral(params, "bypassed");
    auto expected = bypassLiteral(params, "expected_current");
    if (!desired || !expected) return std::nullopt;
    request.desired = *desired;
    request.expected = *expected;
    return request;
}

// The check box's action names, or the failed read's status.
H::Result<std::vector<std::string>> readBypassActionNames(const AXElement& checkbox, const H::Runtime& ax) {
    // The result form is preferred because it can hand back the status of a failed read. With
    // neither hook set the list is empty, so a read still answers while a write that needs a press
    // is refused.
    if (ax.actionNamesResult) return ax.actionNamesResult(checkbox);
    if (ax.actionNames) return ax.actionNames(checkbox);
    return std::vector<std::string>{};
}

bool offersPress(const H::Result<std::vector<std::string>>& names) {
    return names && std::ranges::find(*names, std::string("AXPress")) != names->end();
}

// An unreadable transport has a value of its own so that it can't pass for stopped, the one state
// that lets a press go ahead.
enum class BypassTransport { stopped, unknown, running };

BypassTransport readBypassTransport(const E::Runtime& runtime) {
    const auto [play, record] = E::readMainWindowPlayAndRecord(runtime);
    // Both buttons must be read before either counts: play seen as on with record unread is
    // unknown, not running.
    if (!play || !record) return BypassTransport::unknown;
    return *play || *record ? BypassTransport::running : BypassTransport::stopped;
}

// B describes the same send as A: the same controls, census, destination and protected titles.
bool sameBypassSend(const Snapshot& a, const Snapshot& b) {
    // The bypass value, the focus and the strip population are left out here. The caller's held()
    // check, made right after, compares those with the live interface.
    return E::AssignedSendMenuControl::equals(a.control, b.control) && a.slots == b.slots &&
           a.assignment == b.assignment && a.checks == b.checks;
}

void recordBypassPress(const std::expected<void, H::AXActionError>& press, json& evidence) {
    evidence["press_succeeded"] = press.has_value();
    if (press) {
        evidence["press_status"] = 0;
        return;
    }
    const auto& status = press.error().status;
    evidence["press_error"] = status ? "ax_" + status->code() : std::string("status_unavailable");
    evidence["press_status"] = status ? json(status->raw) : json(nullptr);
}

// The answer after the one press, from snapshot C (or D once, when C could not be taken while A held).
ChannelResult judgeBypassReadback(const Snapshot& a, bool desired, std::int64_t ordinal,
                                  const std::shared_ptr<const E::Runtime>& runtime, json& evidence) {
    // "bypassed" still holds the value from before the press, so it is cleared to null; otherwise
    // the answer would present the old state as the current one.
    auto unread = [&] {
        evidence["bypassed"] = nullptr;
        evidence["hint"] = "The one attempted checkbox press lost independent protected readback; no inverse was guessed.";
        return bypassUnverified(HonestContract::UnverifiedReason::Case::readbackUnavailable, evidence);
    };
    auto readback = SendLevelWrite::captureSendBypassSnapshot(ordinal, runtime);
    if (!readback) {
        // Passing true lets this send's own bypass differ from A, as it should after a press. If
        // anything else moved, a second capture could describe another send, so none is taken.
        if (!AC::sendBypassSnapshotStillCurrent(a, *runtime, true)) return unread();
        readback = SendLevelWrite::captureSendBypassSnapshot(ordinal, runtime);
        if (!readback) return unread();
    }
    const Snapshot& x = *readback;
    // A is checked with its bypass free to differ, but the new snapshot must match the live state
    // strictly, bypass included. With false before and true wanted, a strict check of A would fail
    // on the very change asked for.
    if (!E::AssignedSendMenuControl::equals(x.control, a.control) || !(x.assignment == a.assignment) ||
        x.checks != a.checks || !AC::sendBypassSnapshotStillCurrent(a, *runtime, true) ||
        !AC::sendBypassSnapshotStillCurrent(x, *runtime, false))
        return unread();
    evidence["bypassed"] = x.value;
    // If the press had no effect, say false before, true wanted and false read, the answer is
    // readbackMismatch with bypassed false, and "changed" is never written.
    if (x.value != desired) return bypassUnverified(HonestContract::UnverifiedReason::Case::readbackMismatch, evidence);
    evidence["changed"] = true;
    return bypassVerified(evidence);
}

// From the action boundary to the answer: everything re-proven against A, then the one press.
ChannelResult pressBypassOnce(const Snapshot& a, const BypassRequest& request,
                              const std::shared_ptr<const E::Runtime>& runtime, json& evidence) {
    const auto& ax = runtime->ax;
    // Each call reads the live interface again in strict mode, so a bypass changed by someone else
    // before the press also ends the write.
    auto held = [&] { return AC::sendBypassSnapshotStillCurrent(a, *runtime, false); };
    auto b = SendLevelWrite::captureSendBypassSnapshot(request.ordinal, runtime);
    if (!b || !sameBypassSend(a, *b) || !held()) return bypassRefusal(FE::staleSnapshot, kBypassBoundaryLost, evidence);
    // The action names are read anew rather than reused from the first check, and A is proven
    // again afterwards because it may have changed during that read.
    if (!offersPress(readBypassActionNames(a.control.bypass, ax)) || !held())
        return bypassRefusal(FE::staleSnapshot, kBypassBoundaryLost, evidence);
    switch (readBypassTransport(*runtime)) {
    case BypassTransport::unknown:
        return bypassRefusal(FE::transportStateUnknown, "Stopped transport must remain observed at the action boundary.",
                             evidence);
    case BypassTransport::running:
        return bypassRefusal(FE::unsupportedState, "Bypass changes require stopped transport at the action boundary.",
                             evidence);
    case BypassTransport::stopped: break;
    }
    if (SessionPopulationObservation::checkAcquisitionCheckpoint())
        return bypassRefusal(FE::unsupportedState, "Bypass changes require stopped transport at the action boundary.",
                             evidence);
    // This is the last proof before the press. Any slow step or further read placed after it would
    // widen the gap in which the send can change unnoticed.
    if (!held())
        return bypassRefusal(FE::staleSnapshot, "The final transport read lost the original source or checkbox custody.",
                             evidence);
    // Set before the press, so that every answer from here on admits the attempt, even when the
    // press reports an error.
    evidence["write_attempted"] = true;
    // A failed press is recorded, not trusted either way: the read-back decides.
    recordBypassPress(H::performActionResult(a.control.bypass, "AXPress", ax), evidence);
    return judgeBypassReadback(a, request.desired, request.ordinal, runtime, evidence);
}

} // namespace

ChannelResult sendBypassVerified(const ChannelParams& params, bool write,
                                 const std::shared_ptr<const E::Runtime>& runtime) {
    json evidence = {{"operation", write ? kBypassSet : kBypassGet}, {"write_attempted", false}, {"snapshot_atomic", false}};
    auto request = readBypassRequest(params, write);
    if (!request)
        return bypassRefusal(FE::invalidParams, "An exact occupied-send census ordinal and literal Boolean request are required.",
                             evidence);
    evidence["send_ordinal"] = request->ordinal;
    // A null runtime is treated like a failed capture, so the dereferences below are reached only
    // with a runtime present.
    auto a = runtime ? SendLevelWrite::captureSendBypassSnapshot(request->ordinal, runtime) : std::nullopt;
    if (!a)
        return bypassRefusal(FE::readbackUnavailable,
                             "The original checkbox, raw send state, checked route or protected source did not remain observed.",
                             evidence);
    evidence["before"] = a->value;
    evidence["bypassed"] = a->value;
    evidence["checked_destination"] = a->assignment.jsonObject();
    evidence["protected_nonrouting_titles"] = a->checks;
    // A failed action list does not fail a read; it is only recorded, as null with its raw status.
    // The write uses this same list further down.
    const auto names = readBypassActionNames(a->control.bypass, runtime->ax);
    evidence["ax_action_names"] = names ? json(*names) : json(nullptr);
    evidence["ax_action_names_status"] = names ? 0 : names.error().raw;
    if (!AC::sendBypassSnapshotStillCurrent(*a, *runtime, false))
        return bypassRefusal(FE::staleSnapshot, "The deciding checkbox capability read lost its original source or control.",
                             evidence);
    if (!write) return bypassVerified(evidence);
    // The expectation is tested before the no-change case. With true shown, expected_current false
    // and bypassed true, the request is refused although the send already has the wanted value.
    if (request->expected != a->value)
        return bypassRefusal(FE::staleSnapshot, "The actual bypass does not agree with expected_current.", evidence);
    // Nothing is pressed here, so this answer is given without looking at the transport, even
    // during playback.
    if (request->desired == a->value) {
        evidence["changed"] = false;
        return bypassVerified(evidence);
    }
    // This early check spares a second capture when the transport already rules the write out. It
    // is repeated just before the press, since playback may start in between.
    switch (readBypassTransport(*runtime)) {
    case BypassTransport::unknown:
        return bypassRefusal(FE::transportStateUnknown, "Stopped transport must be observed.", evidence);
    case BypassTransport::running:
        return bypassRefusal(FE::unsupportedState, "Bypass changes require stopped transport.", evidence);
    case BypassTransport::stopped: break;
    }
    if (!offersPress(names)) return bypassRefusal(FE::staleSnapshot, kBypassBoundaryLost, evidence);
    return pressBypassOnce(*a, *request, runtime, evidence);
}

} // namespace corvane::SendBypass

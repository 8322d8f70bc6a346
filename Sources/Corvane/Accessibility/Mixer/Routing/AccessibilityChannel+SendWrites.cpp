// "mixer.set_send_output_verified" and "mixer.set_send_mode_verified": one send of the strip the
// tool bound gets another destination, is removed, is created on the strip's sole empty slot, or
// gets another mode. The request is checked with nothing opened, packed into a send replacement and
// run through the routing pop-up engine as one leaf press; its answer is passed on unchanged.

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/MixerRoutingValues.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

namespace {

using AC = AccessibilityChannel;
using FE = HonestContract::FailureError;
using json = nlohmann::json;
namespace E = AXLogicProElements;

// This text goes both into the refusal evidence built here and into the read handed to the pop-up
// engine, so changing it in one place keeps the two in step.
const char* const kSendOutputOperation = "mixer.set_send_output_verified";
const char* const kSendModeOperation = "mixer.set_send_mode_verified";

// Callers use this only before the engine runs, so the evidence they pass says write_attempted
// false. Once the engine has started, its own answer is the one returned.
ChannelResult sendWriteRefusal(FE code, const std::string& hint, const json& evidence) {
    return ChannelResult::error(HonestContract::encodeFailure(code, hint, evidence));
}

std::optional<std::string> sendWriteParam(const ChannelParams& params, const char* key) {
    auto it = params.find(key);
    return it == params.end() ? std::nullopt : std::optional(it->second);
}

// A missing key, text that does not parse and a negative number all come back as nullopt, so
// callers need a single test. "0" is valid and names the first slot, while "-1" is refused.
std::optional<std::int64_t> sendWriteOrdinal(const ChannelParams& params, const char* key) {
    auto text = sendWriteParam(params, key);
    auto value = text ? AC::parseInteger(*text) : std::nullopt;
    if (!value || *value < 0) return std::nullopt;
    return value;
}

// A send's destination in canonical text: a bus, a physical pair or the stereo output (No Output is
// never one).
std::optional<OutputAssignment> sendWriteAssignment(const std::optional<std::string>& text) {
    // Absent text takes the same path as unreadable text. No Output does parse, which is why it
    // needs its own test on the next line.
    auto parsed = text ? OutputAssignment::parseCanonicalText(*text) : std::nullopt;
    if (!parsed || parsed->kind == OutputAssignment::Kind::noOutput) return std::nullopt;
    return parsed;
}

// Runs the engine and decides only whether its JSON text travels as an error or as a success.
ChannelResult sendWriteRun(AC::RoutingPopupRead read) {
    auto reading = AC::runCheckedRoutingPopup(read);
    // The false argument turns off parse exceptions: malformed text gives a discarded value, which
    // is not an object and so is treated as state C below.
    auto body = json::parse(reading.result, nullptr, false);
    // A state B answer stays a success on the channel, and its body carries the uncertainty. A
    // caller must therefore read the state and not take success as proof of the write.
    const bool stateC = !body.is_object() || body.value("state", "") == "C";
    return stateC ? ChannelResult::error(reading.result) : ChannelResult::success(reading.result);
}

AC::RoutingPopupRead sendWriteRead(const char* operation, std::int64_t ordinal,
                                   std::shared_ptr<const E::Runtime> runtime, const std::vector<int>& timings) {
    AC::RoutingPopupRead read;
    read.operation = operation;
    read.notASend = false;
    read.sendOrdinal = ordinal;
    read.runtime = std::move(runtime);
    // The order is fixed: search, settle, close, pause, all in milliseconds. With any other count
    // none of the values is used and the read keeps its defaults, so a list of three changes
    // nothing.
    if (timings.size() == 4) {
        read.searchMillis = timings[0];
        read.settleMillis = timings[1];
        read.closeMillis = timings[2];
        read.pauseMillis = timings[3];
    }
    return read;
}

} // namespace

// Handles three request shapes: creation, removal and replacement. The parameter checks come first
// because they need no interface access. Creation alone then reads the mixer, and all three end in
// the same engine run.
ChannelResult AccessibilityChannel::setSendOutputVerified(const ChannelParams& params,
                                                          std::shared_ptr<const E::Runtime> runtime,
                                                          const std::vector<int>& timings) {
    const json untouched = {{"operation", kSendOutputOperation}, {"write_attempted", false}};
    auto invalid = [&] {
        return sendWriteRefusal(FE::invalidParams,
                                "An occupied physical send, explicit replacement, checked physical/stereo/bus before and "
                                "destination, and owned acquisition are required.",
                                untouched);
    };
    // An unknown key refuses the whole request, so a misspelt one is not silently dropped. Missing
    // keys are caught further down, where their absent text fails the comparisons and parses.
    static constexpr std::array<const char*, 4> allowed{"destination", "expected_current", "replace_existing", "send_ordinal"};
    for (const auto& [key, value] : params)
        if (std::ranges::find(allowed, key) == allowed.end()) return invalid();
    const auto replace = sendWriteParam(params, "replace_existing");
    const auto expectedText = sendWriteParam(params, "expected_current");
    const auto destinationText = sendWriteParam(params, "destination");
    // Creation needs all three exact texts, and an absent parameter never equals one of them. With
    // replace_existing "false", expected_current "no_send" and a bus as destination, fresh is
    // false and the next line refuses.
    const bool fresh = replace == "false" && expectedText == "no_send" && destinationText == "stereo_output";
    if (!fresh && replace != "true") return invalid();
    const auto ordinal = sendWriteOrdinal(params, "send_ordinal");
    if (!ordinal) return invalid();
    // Removal waives only the destination check. The caller must still name the assignment
    // expected in the slot now.
    const bool removal = destinationText == "no_send";
    const auto destination = sendWriteAssignment(destinationText);
    if (!removal && !destination) return invalid();
    const auto expected = sendWriteAssignment(expectedText);
    // Creation is exempt because its expected text is "no_send", which stands for an empty slot
    // and not for an assignment.
    if (!fresh && !expected) return invalid();
    if (SessionPopulationObservation::checkAcquisitionCheckpoint()) return invalid();
    if (!runtime) return sendWriteRefusal(FE::readbackUnavailable, "Logic Pro's interface is not available.", untouched);

    auto replacement = std::make_shared<SendReplacement>();
    if (fresh) {
        // The sole empty slot of the strip bound with its own original-header pair, and every
        // strip's census, taken before anything is opened.
        const auto stale = [&] {
            return sendWriteRefusal(FE::staleSnapshot,
                                    "Fresh creation requires a complete sole-empty source and its exact original-header "
                                    "association.",
                                    untouched);
        };
        const auto held = AXMixerStripBinding::heldBinding();
        const auto pair = AXMixerStripBinding::heldSelectionPair();
        // The slot is read from the held binding while the association comes from the pair. If
        // they named different strips, one strip's empty slot would be joined to another's
        // association.
        if (!held || !pair || !(pair->strip == *held)) return stale();
        auto empty = classifySendSlotOccupancy(held->strip, runtime->ax);
        // The sole empty slot has ordinal 0, so a request for ordinal 1 is refused even when the
        // strip is empty.
        if (!empty || *ordinal != 0) return stale();
        auto strips = readCompleteMixerStrips(held->mixer, runtime->ax);
        if (!strips)
            return sendWriteRefusal(FE::readbackUnavailable, "Fresh creation requires a complete peer census.",
                                    json{{"write_attempted", false}});
        // Entry i is the census of strip i, so the order must be kept. One unreadable strip ends
        // the request, since skipping it would shift every later entry.
        PeerCensuses peers;
        for (const auto& strip : *strips) {
            auto census = E::sendSlotCensus(strip, runtime->ax);
            if (!census)
                return sendWriteRefusal(FE::readbackUnavailable, "Fresh creation requires complete peer Send footprints.",
                                        json{{"write_attempted", false}});
            peers.push_back(std::move(*census));
        }
        replacement->destination = OutputAssignment::stereoOutput();
        // The strips are moved only here, after the loop above has finished reading them.
        replacement->creation = FreshSendCreation{*empty, std::move(*strips), std::move(peers)};
    } else {
        // Creation leaves expected unset and fills creation, while this branch does the reverse.
        replacement->expected = expected;
        replacement->destination = destination;
    }
    // The runtime is moved away here, so any new read through it has to come before this line.
    auto read = sendWriteRead(kSendOutputOperation, *ordinal, std::move(runtime), timings);
    read.replacement = std::move(replacement);
    return sendWriteRun(std::move(read));
}

// Unlike the output write, this needs the held strip and its matching pair for every request. It
// takes no census itself but asks for one through the read's flags.
ChannelResult AccessibilityChannel::setSendModeVerified(const ChannelParams& params,
                                                        std::shared_ptr<const E::Runtime> runtime,
                                                        const std::vector<int>& timings) {
    auto invalid = [] {
        return sendWriteRefusal(FE::invalidParams,
                                "An exact retained occupied Send and explicit post_pan/post_fader/pre_fader current and "
                                "desired modes are required.",
                                json{{"operation", kSendModeOperation}, {"write_attempted", false}});
    };
    if (params.empty()) return invalid();
    for (const auto& [key, value] : params)
        if (key != "ordinal" && key != "mode" && key != "expected_current") return invalid();
    const auto ordinal = sendWriteOrdinal(params, "ordinal");
    // Exactly the three raw texts: no other spelling reads as a mode.
    auto mode = [&](const char* key) -> std::optional<SendMode> {
        auto text = sendWriteParam(params, key);
        if (!text) return std::nullopt;
        // A mode missing from this list is refused even if the enum has it, so a new one must be
        // added here too.
        for (auto candidate : {SendMode::postPan, SendMode::postFader, SendMode::preFader})
            if (*text == rawValue(candidate)) return candidate;
        return std::nullopt;
    };
    const auto desired = mode("mode");
    const auto expected = mode("expected_current");
    // Equal current and desired modes are not refused here. With both "pre_fader" the request
    // still goes on to the engine.
    if (!ordinal || !desired || !expected) return invalid();
    const auto held = AXMixerStripBinding::heldBinding();
    const auto pair = AXMixerStripBinding::heldSelectionPair();
    if (!held || !pair || !(pair->strip == *held)) return invalid();
    if (SessionPopulationObservation::checkAcquisitionCheckpoint()) return invalid();
    if (!runtime) return invalid();

    auto replacement = std::make_shared<SendReplacement>();
    // Expected comes first, then desired. Both have the same type, so swapping them would still
    // compile and would reverse the change.
    replacement->modeChange = SendModeChange{*expected, *desired};
    auto read = sendWriteRead(kSendModeOperation, *ordinal, std::move(runtime), timings);
    // The output write leaves these two flags at their defaults, so set them here and not in the
    // shared builder.
    read.readSendMode = true;
    read.requiresSendModeCensus = true;
    read.replacement = std::move(replacement);
    return sendWriteRun(std::move(read));
}

} // namespace corvane

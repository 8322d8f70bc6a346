// The driver's two retryable refusals and the insert reference confirmation.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Plugins/DriverRefusals.hpp"

using namespace corvane;
using namespace corvane::VerifiedPluginChecks;
using nlohmann::json;
using Status = AXLogicProElements::SlotReadStatus;

namespace {

// Refusals are compared as whole parsed objects, so a missing or extra key fails a test while key
// order and spacing do not matter. The four fields here are common to the expected refusals, and
// the helper below joins them to a payload with its error code. The first test covers two builders
// that turn their arguments straight into text. The second covers a check that answers nothing
// when the reference may be used and a complete refusal when it may not.
const json kEnvelope = {{"success", false}, {"verified", false}, {"state", "C"}, {"hc_schema", 2}};

// Takes the payload by value, so the caller's object is unchanged. update overwrites keys that are
// already there, so the envelope's values win over the payload's.
json withEnvelope(json payload, const std::string& error) {
    payload.update(kEnvelope);
    payload["error"] = error;
    return payload;
}

} // namespace

TEST(DriverRefusals, TrackSelectionAndInventoryRefusalsAreSafeToRetry) {
    // Has to come back whole, with its numbers still numbers, under target_identity.
    const json target = {{"track_index", 2}, {"insert", 1}, {"plugin_id", "logic.stock.effect.gain"}};
    // The two builders take the same arguments, so one payload serves both. Only the attempted
    // step and the error code differ between them.
    auto payload = [&](const std::string& attempted) {
        return json{{"operation", "logic_plugins.set_param_verified"},
                    {"target_identity", target},
                    {"what_was_attempted", attempted},
                    {"what_was_observed", "header did not read as selected"},
                    {"safe_to_retry", true},
                    {"write_attempted", false}};
    };
    EXPECT_EQ(json::parse(selectTargetTrackFailure("logic_plugins.set_param_verified", target,
                                                   "header did not read as selected")),
              withEnvelope(payload("select the target track before writing"), "track_selection_failed"));
    EXPECT_EQ(json::parse(insertInventoryFailure("logic_plugins.set_param_verified", target,
                                                 "header did not read as selected")),
              withEnvelope(payload("read the insert inventory before writing"), "incomplete_inventory"));
}

TEST(InsertReferenceConfirmation, HoldsOnlyWhileTheSlotShowsWhatWasObserved) {
    struct Case {
        const char* name;
        ChannelParams params;
        // Empty when the slot shows no name. An occupied slot may lack one too, so the status and
        // not the name decides whether a slot is empty.
        std::optional<std::string> slotName;
        Status status;
        bool holds;
    };
    const std::string compressor = "logic.stock.effect.compressor";
    // Always supplies both expectations, since either one alone leaves nothing to confirm and
    // passes whatever the slot shows. The track key plays no part in the comparison.
    auto ref = [](std::string status, std::string identity) {
        return ChannelParams{{"track", "0"}, {"expected_slot_read_status", std::move(status)},
                             {"expected_plugin_identity", std::move(identity)}};
    };
    // The rows fix two ways to hold. Expected empty needs an empty slot and no expected identity.
    // Expected ok, in lower case, needs an occupied, readable slot whose identity matches exactly:
    // Compressor maps to logic.stock.effect.compressor and passes for that id, while Gain maps
    // elsewhere and is refused. A name without a stock id, such as Vintage Tube EQ, is compared as
    // it stands.
    const std::vector<Case> cases{
        {"no expectations", {}, std::nullopt, Status::occupiedUnreadable, true},
        {"only the status: nothing to confirm", {{"expected_slot_read_status", "ok"}}, std::nullopt,
         Status::unclassified, true},
        {"only the identity: nothing to confirm", {{"expected_plugin_identity", compressor}}, std::nullopt,
         Status::unclassified, true},
        {"still empty", ref("empty", ""), std::nullopt, Status::empty, true},
        {"empty expected with an identity", ref("empty", "logic.stock.effect.gain"), std::nullopt, Status::empty,
         false},
        {"empty expected, now occupied", ref("empty", ""), std::string("Gain"), Status::occupiedReadable, false},
        {"the slot's name maps to the expected id", ref("ok", compressor), std::string("Compressor"),
         Status::occupiedReadable, true},
        {"the slot's name maps to another id", ref("ok", compressor), std::string("Gain"), Status::occupiedReadable,
         false},
        {"a display name with no stock id stands for itself", ref("ok", "Vintage Tube EQ"),
         std::string("Vintage Tube EQ"), Status::occupiedReadable, true},
        {"identities compare case-sensitively", ref("ok", "vintage tube eq"), std::string("Vintage Tube EQ"),
         Status::occupiedReadable, false},
        {"an occupied slot that does not read", ref("ok", compressor), std::string("Compressor"),
         Status::occupiedUnreadable, false},
        {"an unclassified slot", ref("ok", compressor), std::string("Compressor"), Status::unclassified, false},
        {"a nameless occupied slot", ref("ok", ""), std::nullopt, Status::occupiedReadable, true},
        {"status OK in capitals", ref("OK", compressor), std::string("Compressor"), Status::occupiedReadable, false},
        {"status unreadable", ref("unreadable", compressor), std::string("Compressor"), Status::occupiedUnreadable,
         false},
    };
    // One refusal serves all the failing rows, so the answer does not say which expectation broke.
    // Unlike the two refusals above it is not safe to retry, because repeating the same reference
    // would meet the same mismatch.
    const json refusal = withEnvelope(
        {{"operation", "logic_plugins.get_param_verified"},
         {"what_was_attempted", "confirm the insert reference still identifies its observed slot state"},
         {"what_was_observed", "the referenced insert is unreadable or no longer has the observed plug-in identity"},
         {"write_attempted", false},
         {"safe_to_retry", false}},
        "stale_target_reference");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = confirmInsertReference(c.params, c.slotName, c.status, "logic_plugins.get_param_verified");
        if (c.holds) {
            // No value means the caller may go on; it covers both a confirmed reference and one
            // with nothing to confirm.
            EXPECT_EQ(answer, std::nullopt);
        } else {
            // Must come before the dereference below, which is undefined on an empty optional. A
            // failure here leaves the test, so later rows are not run.
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(json::parse(*answer), refusal) << "five keys, no target identity";
        }
    }
}

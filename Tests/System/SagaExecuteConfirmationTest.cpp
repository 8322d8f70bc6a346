// saga_execute's confirmation rule over each workflow that must confirm its plan hash: a client's plan
// without the hash, or with another plan's, is refused before its key is claimed; with its own hash it
// is admitted (here it then meets a mutation gate held elsewhere, so nothing is read or pressed).

#include "Corvane/Core/LogicMutationGate.hpp"
#include "Corvane/Sagas/Engine/SagaJournal.hpp"
#include "Corvane/Sagas/Engine/SagaRequestDecoding.hpp"
#include "Corvane/Tools/System/SystemDispatcher.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string_view>

namespace corvane::SystemDispatcher {
namespace {

using json = nlohmann::json;

// The inverse names the step's own operation, so undoing means running it again with an earlier
// value. `valueParameter` must be a key of `params`: a send mode step passes "mode", and its
// `params` hold "mode": "pre_fader" beside "expected_current": "post_fader".
json confirmationStep(const char* operation, const char* target, json params, const char* valueParameter) {
    return json{{"operation_id", operation},
                {"target_ref", target},
                {"params", std::move(params)},
                {"expected_inverse", {{"operation_id", operation}, {"value_parameter", valueParameter}}}};
}

// The result carries no `confirmed_plan_hash`, so it serves as the unconfirmed request as it
// stands; the test adds the field to copies.
json confirmationPlan(const std::string& key, json steps) {
    return json{{"idempotency_key", key}, {"steps", std::move(steps)}};
}

// Five plans meet three confirmations, which makes fifteen direct calls of the dispatcher's
// `handle`, with no server between. Telling a refused confirmation from an admitted plan rests on
// the hint, because all of them come back as errors with no write attempted.
TEST(SagaExecuteConfirmation, EveryConfirmedWorkflowNeedsItsOwnPlanHash) {
    // `bus1` is what the routing steps expect to find and `bus2` is where they would go; the two
    // must differ for the step to be a change.
    const json bus1 = {{"kind", "bus"}, {"number", 1}};
    const json bus2 = {{"kind", "bus"}, {"number", 2}};
    struct Case {
        const char* label;
        json request;
    };
    // The keys differ from plan to plan, and the Compressor plan has two steps where the others
    // have one.
    const Case cases[] = {
        {"a Compressor plan",
         confirmationPlan("compressor",
                          {confirmationStep("plugins.set_param_verified", "ins_A",
                                            {{"param", "threshold"}, {"unit", "normalized"}, {"value", 0.4},
                                             {"expected_before", 0.3}},
                                            "value"),
                           confirmationStep("plugins.set_param_verified", "ins_A",
                                            {{"param", "limiter_on"}, {"unit", "boolean"}, {"value", true},
                                             {"expected_before", false}},
                                            "value")})},
        {"a send mode plan",
         confirmationPlan("send-mode", {confirmationStep("mixer.set_send_mode_verified", "mix_A",
                                                         {{"ordinal", 0}, {"mode", "pre_fader"},
                                                          {"expected_current", "post_fader"}},
                                                         "mode")})},
        {"a send level plan",
         confirmationPlan("send-level", {confirmationStep("mixer.set_send_level_verified", "mix_A",
                                                          {{"ordinal", 0}, {"level_db", "-6"},
                                                           {"expected_current", "-\u221E"}},
                                                          "level_db")})},
        {"a send output plan",
         confirmationPlan("send-output", {confirmationStep("mixer.set_send_output_verified", "mix_A",
                                                           {{"ordinal", 0}, {"destination", bus2},
                                                            {"expected_current", bus1}, {"replace_existing", true}},
                                                           "destination")})},
        {"an input Bus plan",
         confirmationPlan("input-bus", {confirmationStep("mixer.set_input_bus_verified", "mix_A",
                                                         {{"destination", bus2}, {"expected_current", bus1},
                                                          {"replace_existing", true}},
                                                         "destination")})},
    };
    // These texts are compared whole with the answer's hint, so a reworded hint in the dispatcher
    // has to be changed here too.
    const char* confirm = "Confirm this exact plan_hash before applying the selected workflow";
    const char* busy = "Saga execution is waiting for the active mutation to finish";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The plan has to decode without a confirmation, since its hash is computed from the
        // decoded form.
        const auto plan = decodeSagaPlanRequest(c.request);
        ASSERT_TRUE(plan) << plan.error().message;
        const std::string key = c.request["idempotency_key"];
        json withOwnHash = c.request;
        // The hash comes from the request before this field was added. The third row passes the
        // confirmation only if adding the field leaves the plan's hash unchanged.
        withOwnHash["confirmed_plan_hash"] = plan->computePlanHash();
        json withAnotherHash = c.request;
        // A hash is present here but belongs to no plan of this test, which shows that filling in
        // the field is not enough.
        withAnotherHash["confirmed_plan_hash"] = std::string(64, '0');
        // The rows point into `c` and the two copies above, which outlive the inner loop.
        const std::pair<const json*, const char*> rows[] = {
            {&c.request, confirm}, {&withAnotherHash, confirm}, {&withOwnHash, busy}};
        for (const auto& [params, hint] : rows) {
            // The gate is taken before `handle` runs. Were it free, the row with the right hash
            // would go past admission and the busy hint would not appear. The gate is made anew
            // for each row because no row releases it.
            auto gate = std::make_shared<LogicMutationGate>();
            ASSERT_TRUE(gate->tryAcquire("transport.pause", std::chrono::steady_clock::now(),
                                         LogicMutationGate::ReclaimPolicy::releaseOnly));
            // A new journal for each row keeps a claim made under the same key by one row from
            // showing up in the next.
            auto journal = std::make_shared<SagaJournal>();
            Dependencies d;
            d.command = "saga_execute";
            d.params = *params;
            d.sagaJournal = journal;
            d.mutationGate = gate;
            const auto answer = handle(d);
            EXPECT_TRUE(answer.isError);
            const json body = json::parse(answer.text);
            // This is the check that separates the rows: `confirm` means stopped at the hash,
            // `busy` means the hash was accepted and the gate stopped it.
            EXPECT_EQ(body["hint"], hint) << answer.text;
            EXPECT_EQ(body["write_attempted"], false) << answer.text;
            // A refused confirmation claims nothing.
            if (std::string_view(hint) == confirm) {
                // The busy row is left out: this test makes no statement about the journal once
                // the hash is accepted.
                EXPECT_FALSE(journal->status(key)) << answer.text;
            }
        }
    }
}

} // namespace
} // namespace corvane::SystemDispatcher

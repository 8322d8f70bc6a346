// The trace commands over a store of their own and a temporary home: limits, lookups, the disabled
// switch, and the clearing receipt with its amendment and its refusals.

#include "CommandLine/TempDirectory.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/Tracing/OperationTraceStore.hpp"
#include "Corvane/Tools/System/SystemTraceCommands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace corvane::SystemDispatcher {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Bundles one store, one temporary home and one switch behind a runtime whose callbacks capture
// `this`. A rig must therefore stay where it was built: a copied or moved one would carry
// callbacks that still point at the old object. Tests alter behaviour after construction, by
// setting `enabled` or replacing fields of `runtime`.
struct TraceRig {
    corvane::testing::TempDirectory home;
    std::shared_ptr<OperationTraceStore> store = std::make_shared<OperationTraceStore>();
    bool enabled = true;
    TraceCommandRuntime runtime;

    TraceRig() {
        runtime.store = [this] { return store; };
        // The flag is read at each call, so a test can record traces first and set `enabled =
        // false` afterwards.
        runtime.tracingEnabled = [this] { return enabled; };
        runtime.receipt.homeDirectory = [this] { return home.path().string(); };
        runtime.receipt.fullSync = [](int fd) { return SecureFD::fullSync(fd); };
        // A fixed clock makes the receipt predictable: 1,800,000,000 seconds after the epoch is
        // 2027-01-15T08:00:00 UTC, the `cleared_at` value expected further down.
        runtime.receipt.now = [] { return Date(std::chrono::seconds(1'800'000'000)); };
        runtime.receipt.pid = 4711;
    }
    // Leaves a completed trace holding two events, or three when a readback state is given. The
    // phase and event counts asserted in the tests rest on this, so another `record` here changes
    // them.
    TraceID traced(const std::string& operation, std::optional<std::string> readback = std::nullopt) {
        auto id = store->begin(operation);
        store->record(id, TracePhase::requestReceived, {{"operation_id", operation}});
        if (readback) store->record(id, TracePhase::verificationCompleted, {{"readback_state", *readback}});
        store->record(id, TracePhase::resultEmitted, {});
        store->complete(id);
        return id;
    }
    // A missing answer would mean the command was not taken for a trace command. ASSERT cannot be
    // used in a function that returns a value, so the failure is noted and a default result lets
    // the caller go on.
    ToolResult run(const std::string& command, const json& params) {
        auto answer = handleTraceCommand(command, params, runtime);
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(ToolResult{});
    }
    // Spelled out by hand rather than asked of the runtime, so a change of the receipt's location
    // fails the tests. Nothing is created here, which lets a test check that the file is absent.
    fs::path log() const { return home.path() / "Library/Logs/Corvane/audit/trace-clear.log"; }
    // Expects one JSON document per line. A missing file gives an empty list, while a line that
    // does not parse throws and fails the test.
    std::vector<json> logLines() const {
        std::ifstream in(log());
        std::vector<json> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
        return lines;
    }
};

// GoogleTest builds a new fixture for every test, so store, home and switch start fresh each time.
// The rig is a separate base so that it can also be built alone, once per case, as the receipt
// failures need.
struct TraceFixture : ::testing::Test, TraceRig {};

json traceBody(const ToolResult& r) { return json::parse(r.text); }

// Stores ten traces, so a count below ten comes from the limit, and ten means that the limit was
// not reached.
TEST_F(TraceFixture, ListLimits) {
    for (int i = 0; i < 10; ++i) traced("transport.play");
    struct Case {
        json limit;
        std::optional<std::size_t> count; // nothing: refused
    };
    // Numbers in text count, even with spaces around them, and 4.0 passes as a whole number while
    // 2.5 does not. Negative limits act as zero instead of failing. An explicit null is refused,
    // although leaving the key out is allowed.
    const Case cases[] = {{0, 0u},       {-5, 0u},       {"7", 7u},         {" 3 ", 3u},       {1000, 10u},
                          {4.0, 4u},     {2.5, std::nullopt}, {nullptr, std::nullopt}, {"7x", std::nullopt},
                          {true, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit.dump());
        auto result = run("list_recent_traces", {{"limit", c.limit}});
        if (!c.count) {
            EXPECT_TRUE(result.isError);
            EXPECT_EQ(traceBody(result)["error"], "invalid_params");
            EXPECT_EQ(traceBody(result)["hint"], "list_recent_traces 'limit' must be an integer");
            // A refusal carries no `traces` to count, so the remaining checks apply to accepted
            // limits only.
            continue;
        }
        EXPECT_FALSE(result.isError);
        EXPECT_EQ(traceBody(result)["traces"].size(), *c.count);
    }
    EXPECT_EQ(run("list_recent_traces", {{"limit", 0}}).text, R"({"traces":[]})");
    // With no limit given all ten traces come back, so the default must not fall below ten.
    EXPECT_EQ(traceBody(run("list_recent_traces", json::object()))["traces"].size(), 10u);
}

// The middle trace is never completed and still has to be listed. It records B and then C, and its
// summary must show C, the later one.
TEST_F(TraceFixture, SummariesAreNewestFirstWithTheLatestReadbackState) {
    auto first = traced("transport.play", "A");
    auto id = store->begin("transport.stop");
    store->record(id, TracePhase::verificationCompleted, {{"readback_state", "B"}});
    store->record(id, TracePhase::verificationCompleted, {{"readback_state", "C"}});
    auto plain = traced("edit.undo");
    auto traces = traceBody(run("list_recent_traces", json::object()))["traces"];
    ASSERT_EQ(traces.size(), 3u);
    // Comparing the whole object also proves that `readback_state` is left out when no
    // verification was recorded. The two phases are the request and the result written by
    // `traced`.
    EXPECT_EQ(traces[0], (json{{"trace_id", plain.rawValue}, {"operation_id", "edit.undo"}, {"phase_count", 2}}));
    EXPECT_EQ(traces[1]["readback_state"], "C");
    EXPECT_EQ(traces[2]["trace_id"], first.rawValue);
    EXPECT_EQ(traces[2]["readback_state"], "A");
}

// Separates ids that are malformed from ids that are well formed but unknown, since the two get
// different errors.
TEST_F(TraceFixture, GetTraceChecksItsIdBeforeLookingItUp) {
    auto id = traced("transport.play", "A");
    std::string lower = id.rawValue;
    // Skips the six characters of the prefix `crvqx_`, so only the UUID part changes case. Such an
    // id passes the format check but misses the lookup, which compares case exactly; hence
    // `element_not_found` and not `invalid_params`.
    std::transform(lower.begin() + 6, lower.end(), lower.begin() + 6, ::tolower);
    struct Case {
        json params;
        const char* error;
        const char* hint;
    };
    // Covers a missing id, a wrong type, a bad form, a missing prefix, a leading space, a prefix
    // in capitals, and last two well-formed ids that match no stored trace.
    const Case cases[] = {
        {json::object(), "invalid_params", "get_trace requires string 'trace_id'"},
        {{{"trace_id", 5}}, "invalid_params", "get_trace requires string 'trace_id'"},
        {{{"trace_id", "abc"}}, "invalid_params", "get_trace 'trace_id' is malformed"},
        {{{"trace_id", id.rawValue.substr(6)}}, "invalid_params", "get_trace 'trace_id' is malformed"},
        {{{"trace_id", " " + id.rawValue}}, "invalid_params", "get_trace 'trace_id' is malformed"},
        {{{"trace_id", "CRVQX_" + id.rawValue.substr(6)}}, "invalid_params", "get_trace 'trace_id' is malformed"},
        {{{"trace_id", lower}}, "element_not_found", "No operation trace exists for the requested trace_id"},
        {{{"trace_id", "crvqx_" + makeRandomUUIDString()}}, "element_not_found",
         "No operation trace exists for the requested trace_id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params.dump());
        auto result = run("get_trace", c.params);
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(traceBody(result)["error"], c.error);
        EXPECT_EQ(traceBody(result)["hint"], c.hint);
    }
    auto found = run("get_trace", {{"trace_id", id.rawValue}});
    EXPECT_FALSE(found.isError);
    auto doc = traceBody(found);
    EXPECT_EQ(doc["trace_id"], id.rawValue);
    EXPECT_EQ(doc["operation_id"], "transport.play");
    // The readback state passed to `traced` adds the middle event, so there are three, in the
    // order of recording.
    ASSERT_EQ(doc["events"].size(), 3u);
    EXPECT_EQ(doc["events"][0]["phase"], "request.received");
    EXPECT_EQ(doc["events"][1]["attributes"], (json{{"readback_state", "A"}}));
    EXPECT_EQ(doc["events"][2]["phase"], "result.emitted");
    EXPECT_TRUE(doc["events"][0]["timestamp"].is_string());
}

// With the switch off, listing still succeeds with an empty list and a note, whereas lookup and
// clearing are errors. The stored trace must survive all of it.
TEST_F(TraceFixture, TracingOff) {
    auto id = traced("transport.play");
    enabled = false;
    EXPECT_EQ(run("list_recent_traces", json::object()).text,
              R"({"note":"trace_disabled","trace_disabled":true,"traces":[]})");
    EXPECT_TRUE(run("list_recent_traces", {{"limit", "x"}}).isError); // parameters are checked first
    // This id exists in the store, so the error comes from the switch and not from a failed
    // lookup.
    auto wellFormed = traceBody(run("get_trace", {{"trace_id", id.rawValue}}));
    EXPECT_EQ(wellFormed["error"], "not_supported");
    EXPECT_EQ(wellFormed["operation"], "system.get_trace");
    EXPECT_EQ(wellFormed["trace_disabled"], true);
    EXPECT_EQ(wellFormed["write_attempted"], false);
    // The format check comes before the switch here too: a malformed id gets the same hint as with
    // tracing on.
    EXPECT_EQ(traceBody(run("get_trace", {{"trace_id", "abc"}}))["hint"], "get_trace 'trace_id' is malformed");
    auto cleared = run("clear_traces", {{"confirmed", true}});
    EXPECT_TRUE(cleared.isError);
    EXPECT_EQ(traceBody(cleared)["error"], "trace_disabled");
    EXPECT_EQ(traceBody(cleared)["write_attempted"], false);
    // A refused clear must leave no receipt behind, as a receipt would claim a clearing that never
    // took place.
    EXPECT_FALSE(fs::exists(log()));
    EXPECT_EQ(store->traceCount(), 1);
}

// Two refusals are told apart. A value that is not a boolean gets the `literal` hint, with no
// conversion of "true", 1 or null; an absent key or a plain false gets the `demanded` hint.
TEST_F(TraceFixture, ClearDemandsALiteralTrue) {
    traced("transport.play");
    const std::string literal = "clear_traces 'confirmed' must be a literal boolean true or false";
    const std::string demanded = "clear_traces requires 'confirmed:true' because it destroys in-process diagnostic evidence";
    for (const auto& [params, hint] : std::vector<std::pair<json, std::string>>{
             {{{"confirmed", "true"}}, literal}, {{{"confirmed", 1}}, literal}, {{{"confirmed", nullptr}}, literal},
             {json::object(), demanded}, {{{"confirmed", false}}, demanded}}) {
        SCOPED_TRACE(params.dump());
        auto result = run("clear_traces", params);
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(traceBody(result)["error"], "invalid_params");
        EXPECT_EQ(traceBody(result)["hint"], hint);
    }
    // Checked after all five refusals, so none of them may have cleared the store or written a
    // receipt.
    EXPECT_EQ(store->traceCount(), 1);
    EXPECT_FALSE(fs::exists(log()));
}

TEST_F(TraceFixture, ClearWritesADurableReceiptThenAppends) {
    traced("transport.play");
    traced("transport.stop");
    auto result = run("clear_traces", {{"confirmed", true}});
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(traceBody(result),
              (json{{"cleared_trace_count", 2}, {"receipt_path", log().string()}, {"success", true}}));
    // Searching with `rfind` from position 0 matches only at the very start. The raw text is
    // compared because parsed objects compare equal whatever the order of their keys in the text.
    EXPECT_EQ(result.text.rfind(R"({"cleared_trace_count":2,"receipt_path":")", 0), 0u) << result.text;
    EXPECT_EQ(store->traceCount(), 0);
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (json{{"authorization", "mcp_confirmed_param"}, {"cleared_at", "2027-01-15T08:00:00.000Z"},
                              {"pid", 4711}, {"schema", "corvane_trace_clear_receipt.v1"},
                              {"server_version", "3.18.0"}, {"trace_count_at_receipt", 2}}));
    std::ifstream raw(log());
    std::string first;
    std::getline(raw, first);
    EXPECT_EQ(first.rfind(R"({"authorization":"mcp_confirmed_param","cleared_at":)", 0), 0u) << first;
    struct stat st {};
    // The command itself creates each of these directories, as the home starts without them. The
    // mask 0777 removes the file type bits from the mode, leaving the permissions: owner only, for
    // every level.
    for (const auto* dir : {"Library", "Library/Logs", "Library/Logs/Corvane", "Library/Logs/Corvane/audit"}) {
        ASSERT_EQ(::stat((home.path() / dir).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
    }
    ASSERT_EQ(::stat(log().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Clearing an empty store still leaves a receipt, with a count of 0, and it is added after the
    // first line instead of replacing it.
    auto again = run("clear_traces", {{"confirmed", true}});
    EXPECT_EQ(traceBody(again)["cleared_trace_count"], 0);
    lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]["trace_count_at_receipt"], 0);
    // Snapshot and clear agree on 0, so no amendment is due.
    EXPECT_FALSE(lines[1].contains("amends"));
}

TEST_F(TraceFixture, ATraceBegunBetweenSnapshotAndClearIsAmended) {
    traced("transport.play");
    // Runs after the receipt has recorded one trace and before the store is emptied, so two traces
    // are cleared. The second line repeats the recorded 1 and adds the actual 2.
    runtime.betweenSnapshotAndClear = [this] { traced("transport.stop"); };
    auto result = run("clear_traces", {{"confirmed", true}});
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(traceBody(result)["cleared_trace_count"], 2);
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["trace_count_at_receipt"], 1);
    EXPECT_EQ(lines[1]["amends"], true);
    EXPECT_EQ(lines[1]["trace_count_at_receipt"], 1);
    EXPECT_EQ(lines[1]["actual_cleared_count"], 2);
}

TEST_F(TraceFixture, AFailedAmendmentIsLoggedAndTheAnswerStillSucceeds) {
    // Shared with the sink by value, so the list stays alive for as long as the log holds the
    // sink.
    auto lines = std::make_shared<std::vector<std::string>>();
    Log::overrideConfigurationForTesting(0, false);
    Log::setSinkForTesting([lines](std::string_view line) { lines->emplace_back(line); });
    traced("transport.play");
    // Between the two writes the log becomes a symbolic link: the amending write is refused.
    runtime.betweenSnapshotAndClear = [this] {
        traced("transport.stop");
        // The receipt already written moves along with the file. The link leads to that same file,
        // so what stands in the way of the amendment is the link, not a missing target.
        fs::rename(log(), home.path() / "moved.log");
        fs::create_symlink(home.path() / "moved.log", log());
    };
    auto result = run("clear_traces", {{"confirmed", true}});
    // The sink and the override outlive this test unless undone, so both are reset before the
    // checks.
    Log::setSinkForTesting(nullptr);
    Log::overrideConfigurationForTesting(std::nullopt, std::nullopt);
    // The first receipt is already durable and the store is already empty at this point, so a
    // failed amendment may only warn; an error would wrongly suggest that nothing was cleared.
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(traceBody(result)["success"], true);
    EXPECT_EQ(traceBody(result)["cleared_trace_count"], 2);
    EXPECT_EQ(traceBody(result)["receipt_path"], log().string());
    std::size_t warnings = 0;
    for (const auto& line : *lines)
        if (line.find("clear_traces receipt amendment could not be appended: the durable receipt records 1 trace(s) "
                      "at snapshot but 2 were actually cleared") != std::string::npos)
            ++warnings;
    EXPECT_EQ(warnings, 1u);
}

// The receipt is written before the store is emptied. Whatever stops the receipt must therefore
// stop the clearing, with the trace still there.
TEST_F(TraceFixture, AReceiptThatCannotBeWrittenLeavesTheStoreIntact) {
    struct Case {
        const char* label;
        std::function<void(TraceRig&)> arrange;
    };
    const Case cases[] = {
        {"audit is a symbolic link",
         [](TraceRig& f) {
             fs::create_directories(f.home.path() / "Library/Logs/Corvane");
             // The link gets a real directory as its target, so the refusal is due to the link
             // itself and not to a dangling path.
             fs::create_directories(f.home.path() / "elsewhere");
             fs::create_symlink(f.home.path() / "elsewhere", f.home.path() / "Library/Logs/Corvane/audit");
         }},
        {"the log has a second hard link",
         [](TraceRig& f) {
             fs::create_directories(f.log().parent_path());
             std::ofstream(f.log()) << "";
             // Gives the same file a second name outside the audit directory; the log is then an
             // ordinary file, yet must be refused.
             fs::create_hard_link(f.log(), f.home.path() / "second.log");
         }},
        {"the log is a directory", [](TraceRig& f) { fs::create_directories(f.log()); }},
        {"the full sync fails",
         [](TraceRig& f) {
             // Replaces only the sync step: a receipt that could not be synced counts as not
             // written.
             f.runtime.receipt.fullSync = [](int) -> SecureFD::Result<void> {
                 return std::unexpected(SecureFD::FDError{SecureFD::FDError::Kind::fullfsyncFailed, {}, EIO});
             };
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case spoils its home or runtime, so it gets a rig of its own instead of the
        // fixture's.
        TraceRig f;
        f.traced("transport.play");
        c.arrange(f);
        auto result = f.run("clear_traces", {{"confirmed", true}});
        EXPECT_TRUE(result.isError);
        auto b = traceBody(result);
        EXPECT_EQ(b["error"], "trace_clear_receipt_failed");
        EXPECT_EQ(b["store_cleared"], false);
        EXPECT_EQ(b["hint"], "clear_traces refused: the durable audit receipt could not be written; the trace store "
                             "was left intact. Fix the audit-log location and retry.");
        EXPECT_EQ(f.store->traceCount(), 1);
    }
}

TEST(TraceDocuments, AnUnencodableDocumentAnswersTheFallbackAsAFailure) {
    // The bytes ff fe are not valid UTF-8, which the JSON library refuses to serialize by default.
    // The answer is then a fixed text, marked as an error.
    auto result = encodedDocumentResult(json{{"traces", json::array({std::string("\xff\xfe")})}});
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.text, R"({"success":false,"error":"honest_contract_encode_failed"})");
    EXPECT_FALSE(encodedDocumentResult(json{{"traces", json::array()}}).isError);
}

TEST(TraceDocuments, OtherCommandsAreNotTraceCommands) {
    // An empty optional means that the command is not handled here, which differs from an error
    // result.
    EXPECT_FALSE(handleTraceCommand("health", json::object(), TraceCommandRuntime::live()));
}

} // namespace
} // namespace corvane::SystemDispatcher

// logic_system through `corvane-harness serve --scene` over MCP, HOME a temporary directory: the
// listing, health and its resource, permissions, refresh_cache, the trace commands with the clearing
// receipt, and help. None of it reaches Logic Pro.

#include "Transport/HarnessServe.hpp"

#include <sys/stat.h>

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// The temporary stream is closed at the end of its statement, so the scene is fully written before
// the path is returned. Callers can therefore build the file inside the argument list of the
// server that reads it.
fs::path writeScene(const fs::path& dir, const std::string& name, const std::string& text) {
    const fs::path path = dir / name;
    std::ofstream(path) << text;
    return path;
}

// The expected text is read whole and compared exactly, so a change of wording or of a line break
// in the tool needs the same change in the fixture.
std::string fixture(const std::string& name) {
    return slurp(fs::path(CORVANE_FIXTURES_DIR) / "system-help" / (name + ".txt"));
}

// The served health document, with its structured content, which must be the text's own object.
json health(Serve& serve) {
    // The request is sent raw because the check needs the whole result, with the text and the
    // structured content side by side.
    auto answer = serve.request("tools/call", {{"name", "logic_system"}, {"arguments", {{"command", "health"}}}});
    EXPECT_TRUE(answer && answer->contains("result"));
    // A function that returns a value cannot use the ASSERT macros, so the failure is recorded
    // above and a null document is returned. Indexing a null json by key yields nulls, so the
    // caller's expectations fail without an exception.
    if (!answer || !answer->contains("result")) return json();
    const auto& result = (*answer)["result"];
    EXPECT_EQ(result["isError"], false);
    const auto text = result["content"][0]["text"].get<std::string>();
    auto body = json::parse(text);
    EXPECT_EQ(result["structuredContent"], body);
    // Pretty and sorted.
    EXPECT_LT(text.find("\"cache\""), text.find("\"channels\""));
    // Line breaks inside JSON strings are escaped, so a raw one can only come from the indented
    // layout.
    EXPECT_NE(text.find('\n'), std::string::npos);
    return body;
}

TEST(SystemServe, ListingCarriesTheDefinition) {
    testing::TempDirectory home;
    Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    auto list = serve.request("tools/list", json::object());
    ASSERT_TRUE(list);
    json tool;
    for (const auto& t : (*list)["result"]["tools"])
        if (t["name"] == "logic_system") tool = t;
    // The variable stays null if the listing has no such tool, and stopping here keeps the checks
    // below from reporting a long list of misleading differences.
    ASSERT_TRUE(tool.is_object());
    EXPECT_EQ(tool["description"], fixture("description"));
    EXPECT_EQ(tool["outputSchema"], (json{{"type", "object"}, {"additionalProperties", true}}));
    const auto& schema = tool["inputSchema"];
    EXPECT_EQ(schema["type"], "object");
    EXPECT_EQ(schema["required"], json::array({"command"}));
    EXPECT_EQ(schema["properties"]["params"], (json{{"type", "object"}, {"description", "Command-specific parameters"}}));
    EXPECT_EQ(schema["properties"]["command"]["description"], "System command to execute");
    // Collecting the names in a set leaves their order in the schema free, while a missing or an
    // additional command still fails.
    std::set<std::string> commands;
    for (const auto& c : schema["properties"]["command"]["enum"]) commands.insert(c.get<std::string>());
    EXPECT_EQ(commands, (std::set<std::string>{"health", "permissions", "refresh_cache", "list_recent_traces",
                                               "get_trace", "clear_traces", "export_support_bundle", "help",
                                               "saga_preflight", "saga_execute", "saga_status", "saga_cancel",
                                               "setup_arm_key", "setup_control_surface"}));
    // There is one variant for each of the fourteen commands in the enum above, so a new command
    // has to be added in both places.
    EXPECT_EQ(schema["oneOf"].size(), 14u);
    // Each command's summary names its mutability: the trace commands only read (no gate is taken).
    std::map<std::string, std::string> summaries;
    for (const auto& variant : schema["oneOf"]) summaries[variant["title"]] = variant["description"];
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the summary begins with this text. The rest of the summary is left open.
    for (const char* command : {"list_recent_traces", "get_trace", "clear_traces"})
        EXPECT_EQ(summaries[command].rfind("system." + std::string(command) + "; read_only;", 0), 0u) << summaries[command];
    EXPECT_EQ(summaries["export_support_bundle"].rfind("system.export_support_bundle; mutating;", 0), 0u);
}

TEST(SystemServe, HealthWhileLogicProDoesNotRun) {
    testing::TempDirectory home;
    // The scene says outright that the application is not running. The empty scene used elsewhere
    // in these tests does not.
    Serve serve(home.path(), {}, writeScene(home.path(), "scene.json", R"({"application": {"running": false}})"));
    ASSERT_TRUE(serve.initialized());
    auto d = health(serve);
    for (const char* key : {"logic_pro_version", "logic_pro_bundle_id", "logic_pro_variant", "logic_pro_ui_locale"})
        EXPECT_EQ(d[key], "unknown") << key;
    EXPECT_EQ(d["logic_pro_running"], false);
    EXPECT_EQ(d["process_metadata_resolved"], false);
    EXPECT_EQ(d["logic_pro_has_window"], false);
    // The poller has nothing to read: the cache's age and count stay unread.
    EXPECT_EQ(d["cache"]["transport_age_sec"], nullptr) << d["cache"].dump();
    EXPECT_EQ(d["cache"]["track_count"], nullptr) << d["cache"].dump();
    // The comparison covers the order too: desktop first, then creator_studio. The next health
    // tests rely on it when they index the entries as 0 and 1.
    EXPECT_EQ(d["logic_pro_variants"], json::parse(R"([
        {"variant": "desktop", "bundle_id": "com.apple.logic10", "installed": true, "running": false},
        {"variant": "creator_studio", "bundle_id": "com.apple.mobilelogic", "installed": false, "running": false}])"));
    // The channel is looked up by name, so its place in the list does not matter. An absent
    // channel leaves null, which the assertion below catches.
    json mcu;
    for (const auto& c : d["channels"])
        if (c["channel"] == "MCU") mcu = c;
    ASSERT_TRUE(mcu.is_object()) << d.dump();
    EXPECT_FALSE(mcu.contains("latency_ms"));
    EXPECT_EQ(mcu["detail"], "MCU is deferred until an MCU write or consented setup");
    // The automation of Logic Pro cannot be verified while it does not run.
    EXPECT_FALSE(d["permissions"].contains("automation_granted"));
    EXPECT_EQ(d["permissions"]["automation_status"], "not_verifiable");
    // These figures differ from run to run and between machines, so just the presence of the keys
    // is checked.
    for (const char* key : {"memory_mb", "cpu_percent", "uptime_sec", "cpu_percent_status", "cpu_percent_units",
                            "cpu_sample_window_sec"})
        EXPECT_TRUE(d["process"].contains(key)) << key;

    auto permissions = serve.call("logic_system", "permissions", json::object());
    ASSERT_TRUE(permissions);
    EXPECT_FALSE(permissions->isError);
    // The same command is sent again as a raw request, since the structured content is what
    // distinguishes the answers here.
    auto structured = serve.request("tools/call", {{"name", "logic_system"}, {"arguments", {{"command", "permissions"}}}});
    ASSERT_TRUE(structured);
    // Automation that cannot be verified makes the overall answer null, meaning unknown. It is not
    // reported as false, which is the answer when a permission is known to be missing.
    EXPECT_EQ((*structured)["result"]["structuredContent"]["all_granted"], nullptr);
    EXPECT_EQ((*structured)["result"]["structuredContent"]["automation_logic_pro"], "not_verifiable");
}

// Once the poller's first pass has read the project, the cache section carries its reading.
TEST(SystemServe, HealthCarriesTheCacheOnceThePollerHasReadIt) {
    testing::TempDirectory home;
    Serve serve(home.path(), {}, writeScene(home.path(), "scene.json", R"({"project": {"name": "Two"},
        "tracks": [{"name": "Bass", "type": "audio"}, {"name": "Keys", "type": "software_instrument"}]})"));
    // The server is waited on until it has settled, and not merely initialized, because the values
    // below come from the poller and not from the handshake.
    ASSERT_TRUE(serve.settled());
    // Declared outside the wait so that the last document polled is the one examined. The result
    // of the wait is dropped: on a timeout the age is still null, and the assertion below fails
    // and prints the cache.
    json d;
    (void)awaitState([&] {
        d = health(serve);
        return !d["cache"]["transport_age_sec"].is_null();
    });
    ASSERT_TRUE(d["cache"]["transport_age_sec"].is_number()) << d["cache"].dump();
    // The age must lie from 0 up to but not including 3600 seconds. An age counted from an unset
    // time would be far larger and would fail the upper bound.
    EXPECT_GE(d["cache"]["transport_age_sec"].get<double>(), 0.0);
    EXPECT_LT(d["cache"]["transport_age_sec"].get<double>(), 3600.0) << "an age from the distant past";
    // The scene lists two tracks, Bass and Keys, and names the project "Two", so both values can
    // have come only from reading it.
    EXPECT_EQ(d["cache"]["track_count"], 2) << d["cache"].dump();
    EXPECT_EQ(d["cache"]["project"], "Two");
}

TEST(SystemServe, HealthOfTheRunningApplication) {
    struct Case {
        const char* label;
        const char* scene;
        const char* locale;
        bool studioInstalled;
        // One flag drives two expectations: the value of automation_verifiable, and whether
        // automation_granted is present at all. When the check is impossible the key is left out,
        // not set to false.
        bool automationVerifiable;
    };
    // The locale is reported in its full form, so "en" becomes "en-US" and "ko" becomes "ko-KR",
    // and a scene without a locale gives "en-US". A probe that times out affects the automation
    // answer alone: the application still counts as running.
    const Case cases[] = {
        {"English", R"({"application": {"version": "12.3", "locale": "en"}})", "en-US", false, true},
        {"Korean", R"({"application": {"version": "12.3", "locale": "ko"}})", "ko-KR", false, true},
        {"with the Creator Studio copy installed",
         R"({"application": {"version": "12.3"}, "desktop": {"applications": [{"bundleIdentifier": "com.apple.mobilelogic",
             "name": "Logic Pro Creator Studio", "installed": true, "running": false}]}})",
         "en-US", true, true},
        {"the name probe timing out", R"({"application": {"version": "12.3"}, "desktop": {"logicNameProbe": "timeout"}})",
         "en-US", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The scene path is handed over when the server is built, so each case gets a new home and
        // a new server, and nothing carries over from the case before.
        testing::TempDirectory home;
        Serve serve(home.path(), {}, writeScene(home.path(), "scene.json", c.scene));
        ASSERT_TRUE(serve.initialized());
        auto d = health(serve);
        EXPECT_EQ(d["logic_pro_running"], true);
        EXPECT_EQ(d["process_metadata_resolved"], true);
        EXPECT_EQ(d["logic_pro_version"], "12.3");
        EXPECT_EQ(d["logic_pro_bundle_id"], "com.apple.logic10");
        EXPECT_EQ(d["logic_pro_variant"], "desktop");
        EXPECT_EQ(d["logic_pro_ui_locale"], c.locale);
        EXPECT_EQ(d["logic_pro_has_window"], true);
        EXPECT_EQ(d["logic_pro_variants"][0]["running"], true);
        EXPECT_EQ(d["logic_pro_variants"][1]["installed"], c.studioInstalled);
        EXPECT_EQ(d["logic_pro_variants"][1]["running"], false);
        EXPECT_EQ(d["permissions"]["automation_verifiable"], c.automationVerifiable);
        EXPECT_EQ(d["permissions"].contains("automation_granted"), c.automationVerifiable) << d["permissions"].dump();

        // The resource is the same report.
        auto read = serve.request("resources/read", {{"uri", "logic://system/health"}});
        ASSERT_TRUE(read && read->contains("result")) << (read ? read->dump() : "");
        auto resource = json::parse((*read)["result"]["contents"][0]["text"].get<std::string>());
        // These keys hold still between two reads and are compared by value. The process figures
        // and the cache may change between the calls, so for them presence is enough.
        for (const char* key : {"logic_pro_running", "logic_pro_version", "logic_pro_bundle_id", "logic_pro_variant",
                                "logic_pro_ui_locale", "process_metadata_resolved", "logic_pro_variants",
                                "logic_pro_has_window", "permissions"})
            EXPECT_EQ(resource[key], d[key]) << key;
        EXPECT_TRUE(resource.contains("process") && resource.contains("cache") && resource.contains("mcu"));
    }
}

TEST(SystemServe, PermissionsOfAnUntrustedServerAndACacheRefresh) {
    testing::TempDirectory home;
    Serve serve(home.path(), {}, writeScene(home.path(), "scene.json", R"({"application": {"trusted": false}})"));
    ASSERT_TRUE(serve.initialized());
    auto permissions = serve.request("tools/call", {{"name", "logic_system"}, {"arguments", {{"command", "permissions"}}}});
    ASSERT_TRUE(permissions);
    const auto& p = (*permissions)["result"];
    // A missing permission is a finding and not a failure of the command, so the call itself
    // succeeds.
    EXPECT_EQ(p["isError"], false);
    EXPECT_EQ(p["structuredContent"]["accessibility"], "not_granted");
    // One permission known to be missing settles the overall answer as false, in contrast to the
    // null given when automation is merely unverifiable.
    EXPECT_EQ(p["structuredContent"]["all_granted"], false);
    EXPECT_EQ(p["structuredContent"]["summary"], p["content"][0]["text"]);

    auto refresh = serve.request("tools/call", {{"name", "logic_system"}, {"arguments", {{"command", "refresh_cache"}}}});
    ASSERT_TRUE(refresh);
    const auto& r = (*refresh)["result"];
    EXPECT_EQ(r["isError"], false);
    EXPECT_EQ(r["content"][0]["text"], "State refresh completed via AX fallback poller.");
    EXPECT_EQ(r["structuredContent"]["source"], "ax_fallback_poller");
    EXPECT_EQ(r["structuredContent"]["operation"], "system.refresh_cache");
    // Either value is accepted. What is fixed is that the answer reports the outcome as a boolean,
    // next to its source and operation.
    EXPECT_TRUE(r["structuredContent"]["refreshed"].is_boolean());
}

// Two traced calls (Play, then Stop), read back and cleared with a receipt.
class TracedServe {
  public:
    // Members are built in the order of their declaration, so scene_ has to stay above serve: the
    // scene file is written first and its path then passed on. Swapping the two would hand the
    // server a path that does not exist yet as an object.
    explicit TracedServe(const fs::path& home, std::vector<std::string> environment = {})
        : scene_(writeScene(home, "scene.json", "{}")), serve(home, {}, scene_, environment, false, true) {}
    fs::path scene_;
    Serve serve;
    void twoTracedCalls() {
        // A failed ASSERT leaves this helper but not the test that called it. The order of the two
        // calls matters to the callers, which expect the stop ahead of the play in the listing.
        ASSERT_TRUE(serve.transport("play"));
        ASSERT_TRUE(serve.transport("stop"));
    }
    // Without an answer this gives null, which equals none of the expected listings, so a lost
    // reply shows up as a failed comparison.
    json traces(const json& params = json::object()) {
        auto answer = serve.call("logic_system", "list_recent_traces", params);
        return answer ? answer->body : json();
    }
};

TEST(SystemServe, TraceListingAndLookup) {
    testing::TempDirectory home;
    TracedServe t(home.path());
    ASSERT_TRUE(t.serve.initialized());
    t.twoTracedCalls();
    auto all = t.traces();
    ASSERT_EQ(all["traces"].size(), 2u) << all.dump();
    // The newest trace comes first: index 0 is the stop, and index 1, used further down, is the
    // play.
    EXPECT_EQ(all["traces"][0]["operation_id"], "transport.stop");
    // Zero is a valid limit that asks for nothing, and it gives an empty list instead of an error
    // or the default number.
    EXPECT_EQ(t.traces({{"limit", 0}}), (json{{"traces", json::array()}}));
    // A whole number written as text is accepted. Seven exceeds the two stored traces, so both are
    // returned.
    EXPECT_EQ(t.traces({{"limit", "7"}})["traces"].size(), 2u);
    EXPECT_LE(t.traces({{"limit", 1000}})["traces"].size(), 128u);
    // A fraction is not rounded, and an explicit null is not treated like an absent limit, which
    // the call without parameters shows to be allowed.
    for (const json& limit : {json(2.5), json(nullptr)}) {
        auto refused = t.serve.call("logic_system", "list_recent_traces", {{"limit", limit}});
        ASSERT_TRUE(refused);
        EXPECT_TRUE(refused->isError);
        EXPECT_EQ(refused->body["hint"], "list_recent_traces 'limit' must be an integer");
    }
    // Reading traces adds none.
    EXPECT_EQ(t.traces()["traces"], all["traces"]);

    // The six characters of the prefix are cut off and put back, the id is made lower case, and
    // the eight characters after the prefix are overwritten. The length and the dashes stay as
    // they were, so the id passes the format check and fails only in the lookup.
    std::string fresh = "crvqx_" + all["traces"][0]["trace_id"].get<std::string>().substr(6);
    for (auto& ch : fresh) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    fresh.replace(6, 8, "0000abcd"); // a well-formed id no trace has
    struct Case {
        json id;
        const char* error;
    };
    // The number and "abc" fail on their form, before any lookup, while the well-formed id gets as
    // far as the store. The two errors let a caller tell a malformed id from a trace that is gone.
    for (const auto& c : {Case{5, "invalid_params"}, Case{"abc", "invalid_params"}, Case{fresh, "element_not_found"}}) {
        auto answer = t.serve.call("logic_system", "get_trace", {{"trace_id", c.id}});
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->isError);
        EXPECT_EQ(answer->body["error"], c.error) << c.id.dump();
    }
    auto trace = t.serve.call("logic_system", "get_trace", {{"trace_id", all["traces"][1]["trace_id"]}});
    ASSERT_TRUE(trace);
    EXPECT_FALSE(trace->isError);
    EXPECT_EQ(trace->body["operation_id"], "transport.play");
    // Taking the front or back of an empty array is undefined, so the test has to stop here if
    // there are no events.
    ASSERT_FALSE(trace->body["events"].empty());
    EXPECT_EQ(trace->body["events"].front()["phase"], "request.received");
    EXPECT_EQ(trace->body["events"].back()["phase"], "result.emitted");
}

TEST(SystemServe, TracingSwitchedOff) {
    testing::TempDirectory home;
    // The variable is set for the server process alone, so tracing is off from its start and the
    // other tests are not affected.
    TracedServe t(home.path(), {"CORVANE_ADR005_OPERATION_TRACE=0"});
    ASSERT_TRUE(t.serve.initialized());
    // The helper asserts that both transport calls are answered, which shows that they work
    // without tracing too.
    t.twoTracedCalls();
    EXPECT_EQ(t.traces(), json::parse(R"({"note": "trace_disabled", "trace_disabled": true, "traces": []})"));
    // Starting from 36 zeros, the characters at 8, 13, 18 and 23 become dashes, giving groups of
    // 8, 4, 4, 4 and 12. Each replacement swaps one character for one, so the later positions do
    // not shift.
    auto wellFormed = t.serve.call("logic_system", "get_trace", {{"trace_id", "crvqx_" + std::string(36, '0').replace(8, 1, "-").replace(13, 1, "-").replace(18, 1, "-").replace(23, 1, "-")}});
    ASSERT_TRUE(wellFormed);
    EXPECT_EQ(wellFormed->body["error"], "not_supported") << wellFormed->text;
    // The form of the id is checked before the switch: a malformed id is still called malformed,
    // and only a well-formed one learns that tracing is not supported.
    auto malformed = t.serve.call("logic_system", "get_trace", {{"trace_id", "crvqx_nope"}});
    ASSERT_TRUE(malformed);
    EXPECT_EQ(malformed->body["hint"], "get_trace 'trace_id' is malformed");
    auto cleared = t.serve.call("logic_system", "clear_traces", {{"confirmed", true}});
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->body["error"], "trace_disabled");
    // A confirmed clearing is refused while tracing is off, and it must not leave a receipt for
    // something that did not happen.
    EXPECT_FALSE(fs::exists(home.path() / "Library/Logs/Corvane/audit/trace-clear.log"));
}

TEST(SystemServe, ClearingWritesTheReceipt) {
    testing::TempDirectory home;
    TracedServe t(home.path());
    ASSERT_TRUE(t.serve.initialized());
    t.twoTracedCalls();
    const fs::path log = home.path() / "Library/Logs/Corvane/audit/trace-clear.log";
    struct Refusal {
        json params;
        const char* hint;
    };
    // Confirmation is stricter than the listing's limit: the text "true" and the number 1 are not
    // converted. Leaving the parameter out has a hint of its own that says why confirmation is
    // needed.
    for (const auto& r : {Refusal{{{"confirmed", "true"}}, "clear_traces 'confirmed' must be a literal boolean true or false"},
                          Refusal{{{"confirmed", 1}}, "clear_traces 'confirmed' must be a literal boolean true or false"},
                          Refusal{json::object(),
                                  "clear_traces requires 'confirmed:true' because it destroys in-process diagnostic "
                                  "evidence"}}) {
        auto answer = t.serve.call("logic_system", "clear_traces", r.params);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->isError);
        EXPECT_EQ(answer->body["hint"], r.hint);
    }
    // A refusal has no side effects: there is no log file yet, and both traces can still be read.
    EXPECT_FALSE(fs::exists(log));
    EXPECT_EQ(t.traces()["traces"].size(), 2u);

    auto cleared = t.serve.call("logic_system", "clear_traces", {{"confirmed", true}});
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(cleared->isError);
    // The whole body is compared, so an additional key would fail as well. The count is the number
    // of traces removed, and the path lies under the temporary home.
    EXPECT_EQ(cleared->body, (json{{"cleared_trace_count", 2}, {"receipt_path", log.string()}, {"success", true}}));
    EXPECT_EQ(t.traces()["traces"], json::array());
    auto lines = slurp(log);
    // One clearing writes one line. This must hold before the parse below, which takes the entire
    // file as a single JSON value.
    ASSERT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
    auto receipt = json::parse(lines);
    EXPECT_EQ(receipt.size(), 6u);
    EXPECT_EQ(receipt["trace_count_at_receipt"], 2);
    EXPECT_EQ(receipt["server_version"], "3.18.0");
    EXPECT_EQ(receipt["schema"], "corvane_trace_clear_receipt.v1");
    struct stat st {};
    // The directories checked are audit, Corvane and Library, and all of them must be open to
    // their owner alone. The mask 0777 drops the file type bits that stat returns in the same
    // field.
    for (const fs::path& dir : {log.parent_path(), log.parent_path().parent_path(), home.path() / "Library"}) {
        ASSERT_EQ(::stat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
    }
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The store is already empty, yet clearing it succeeds and adds a second line. The log is
    // appended to, so the earlier receipt is kept.
    ASSERT_TRUE(t.serve.call("logic_system", "clear_traces", {{"confirmed", true}}));
    lines = slurp(log);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
}

// Every command of this tool only reads the application: the dumped scene is the one an idle server
// leaves, and nothing was pressed.
TEST(SystemServe, NothingReachesLogicPro) {
    // Declared outside the block so that the idle server and its home are gone before the second
    // server starts, while its final scene remains for the comparison.
    json idle;
    {
        testing::TempDirectory other;
        Serve quiet(other.path(), {}, writeScene(other.path(), "scene.json", "{}"));
        ASSERT_TRUE(quiet.initialized());
        idle = quiet.finish();
    }
    testing::TempDirectory home;
    TracedServe t(home.path());
    ASSERT_TRUE(t.serve.initialized());
    // Some of these calls may well answer with an error, such as the lookup of an all-zero trace
    // id. An answer is enough here, because the test is about what the calls do to the scene.
    for (const auto& [command, params] : std::vector<std::pair<std::string, json>>{
             {"health", json::object()},
             {"permissions", json::object()},
             {"refresh_cache", json::object()},
             {"list_recent_traces", json::object()},
             {"get_trace", {{"trace_id", "crvqx_00000000-0000-0000-0000-000000000000"}}},
             {"help", {{"category", "system"}}},
             {"clear_traces", {{"confirmed", true}}}}) {
        auto answer = t.serve.call("logic_system", command, params);
        ASSERT_TRUE(answer) << command;
    }
    ASSERT_TRUE(t.serve.request("resources/read", {{"uri", "logic://system/health"}}));
    // Each home has a demo of its own; the rest is the idle server's scene.
    auto state = t.serve.finish();
    // The path is first checked against this server's own home and then overwritten with the idle
    // one. Without that step the two scenes would differ in their temporary directories alone.
    EXPECT_EQ(state["project"]["path"], (home.path() / "Music" / "Demo.logicx").string());
    state["project"]["path"] = idle["project"]["path"];
    EXPECT_EQ(state, idle);
    const auto events = t.serve.events();
    // Comparing the scenes would miss an action that was later undone, so the recorded presses and
    // events have to be empty too.
    EXPECT_EQ(events["presses"], 0) << events.dump();
    EXPECT_EQ(events["events"], json::array()) << events.dump();
}

TEST(SystemServe, ARefusedReceiptLeavesTheTraces) {
    struct Case {
        const char* label;
        // Runs on the bare home before the server starts, so the obstacle is in place by the time
        // a receipt is due.
        std::function<void(const fs::path& home)> arrange;
    };
    const Case cases[] = {
        {"audit is a symbolic link",
         [](const fs::path& home) {
             // The target of the link is a real directory, so writing through it would work. The
             // refusal is therefore due to the link itself and not to a missing target.
             fs::create_directories(home / "Library/Logs/Corvane");
             fs::create_directories(home / "elsewhere");
             fs::create_symlink(home / "elsewhere", home / "Library/Logs/Corvane/audit");
         }},
        {"the log has a second hard link",
         [](const fs::path& home) {
             fs::create_directories(home / "Library/Logs/Corvane/audit");
             // The stream creates the empty log, which has to exist before a hard link can be made
             // to it. The file then has two names and a link count of 2.
             std::ofstream(home / "Library/Logs/Corvane/audit/trace-clear.log") << "";
             fs::create_hard_link(home / "Library/Logs/Corvane/audit/trace-clear.log", home / "second.log");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing::TempDirectory home;
        c.arrange(home.path());
        TracedServe t(home.path());
        ASSERT_TRUE(t.serve.initialized());
        t.twoTracedCalls();
        auto refused = t.serve.call("logic_system", "clear_traces", {{"confirmed", true}});
        ASSERT_TRUE(refused);
        EXPECT_TRUE(refused->isError);
        EXPECT_EQ(refused->body["error"], "trace_clear_receipt_failed");
        // The receipt comes before the deletion: if it cannot be written, the store is left alone
        // and both traces remain readable.
        EXPECT_EQ(refused->body["store_cleared"], false);
        EXPECT_EQ(t.traces()["traces"].size(), 2u);
    }
}

TEST(SystemServe, Help) {
    testing::TempDirectory home;
    Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    auto overview = serve.call("logic_system", "help", json::object());
    ASSERT_TRUE(overview);
    // Only the first line of the overview is fixed here, so its three counts have to be updated
    // whenever a tool, resource or template is added or removed.
    EXPECT_EQ(overview->text.substr(0, overview->text.find('\n')),
              "Corvane \u2014 10 dispatcher tools + 19 resources + 12 templates");
    // A category that is not text is treated as if none had been given, unlike an unknown name,
    // which is an error.
    auto number = serve.call("logic_system", "help", {{"category", 3}});
    ASSERT_TRUE(number);
    EXPECT_EQ(number->text, overview->text);
    auto transport = serve.call("logic_system", "help", {{"category", "transport"}});
    ASSERT_TRUE(transport);
    EXPECT_EQ(transport->text, fixture("transport"));
    // The text does not end with a line break, so its sixteen lines hold fifteen of them, and one
    // is added to the count.
    EXPECT_EQ(std::count(transport->text.begin(), transport->text.end(), '\n') + 1, 16);
    // Names are matched exactly, so the capital letter alone makes this category unknown. The
    // error then lists the valid names to choose from.
    auto mixer = serve.call("logic_system", "help", {{"category", "Mixer"}});
    ASSERT_TRUE(mixer);
    EXPECT_TRUE(mixer->isError);
    EXPECT_EQ(mixer->body["error"], "unknown_category");
    EXPECT_EQ(mixer->body["valid_categories"].size(), 11u);
    // Parameters that are no object are the server's refusal.
    for (const char* command : {"help", "list_recent_traces", "clear_traces"}) {
        // Here the parameters as a whole are a number, where the earlier case had a number inside
        // an object. The hint names the command that was called.
        auto notObject = serve.call("logic_system", command, json(5));
        ASSERT_TRUE(notObject);
        EXPECT_TRUE(notObject->isError);
        EXPECT_EQ(notObject->body["hint"], "Parameters for system." + std::string(command) + " must be an object.");
    }
}

// The server refuses a command that its handler registry does not bind before the tool sees it (the
// tool's own unknown-command answer serves its other callers).
TEST(SystemServe, AWrongCaseCommandIsRefusedByTheServer) {
    testing::TempDirectory home;
    Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    // The names differ from real commands by a capital, a trailing space and full upper case. None
    // is trimmed or folded to the command it resembles.
    for (const std::string command : {"Health", "health ", "HELP"}) {
        auto answer = serve.call("logic_system", command, json::object());
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->isError);
        EXPECT_EQ(answer->body["error"], "invalid_params") << answer->text;
        EXPECT_EQ(answer->body["write_attempted"], false);
    }
}

} // namespace
} // namespace corvane::test

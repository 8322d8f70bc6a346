// The project reference check of tools/call: in process against the server's own target registry
// (the handler is never reached on a refusal), and through the shipped entry for every curated
// command whose contract accepts a "project_ref".

#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Server/LogicProServer.hpp"
#include "Corvane/Server/PackagedProfile.hpp"
#include "Corvane/State/ProjectIssuance.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace corvane {
namespace {

using json = nlohmann::json;

// The tests compare this text byte for byte, so key order, spacing and the hint's wording all
// count. Both arguments go in unescaped, so they must hold nothing JSON would escape. An empty
// projectRef gives "project_ref":"", the form expected for blank and non-string values.
std::string staleText(const std::string& operation, const std::string& projectRef) {
    return R"({"error":"stale_target_reference","hint":"project_ref is stale or does not identify the current )"
           R"(project","operation":")" +
           operation + R"(","project_ref":")" + projectRef + R"(","state":"C","success":false,"write_attempted":false})";
}

// Target resolution reads the cache the poller writes, not a copy of its own.
TEST(ProjectRefCheck, TargetResolutionReadsTheServersCache) {
    LogicProServerServices services;
    services.registryInvariantProblems = [] { return std::vector<std::string>{}; };
    auto gate = std::make_shared<LogicMutationGate>(LogicMutationGate::defaultStaleHolderTTL,
                                                    LogicMutationGate::defaultTimedOutReclaimGrace);
    LogicProServer server(std::nullopt, StatePoller::Runtime{}, nullptr, gate, false, services);
    ASSERT_TRUE(server.cache());
    // Taken before anything is written to the cache. The same reader functions are called again
    // after the update, so a snapshot made here would still show no tracks and fail the later
    // checks.
    auto reads = server.handlerDependencies([] { return false; }).targetCache;
    ASSERT_TRUE(reads.project && reads.tracks && reads.channelStrips);
    EXPECT_TRUE(reads.tracks().empty());

    TrackState bass;
    bass.id = 0;
    bass.name = "Bass";
    ProjectInfo project;
    project.name = "Demo";
    server.cache()->isolated([&](StateCache::Isolated& state) {
        state.updateTracks({bass});
        state.updateProject(project);
    });
    ASSERT_EQ(reads.tracks().size(), 1u);
    EXPECT_EQ(reads.tracks().front().name, "Bass");
    EXPECT_EQ(reads.project().name, "Demo");
    // The update above wrote tracks and project only, so the strips must still be empty.
    EXPECT_TRUE(reads.channelStrips().empty());
}

// The handler count tells the three phases apart: it stays 0 while unknown references are refused,
// becomes 1 when a current one is accepted, and stays 1 once the epoch has moved on.
TEST(ProjectRefCheck, ToolsCallRefusesBeforeTheHandlerAgainstTheServersRegistry) {
    int handled = 0;
    LogicProServerServices services;
    services.registryInvariantProblems = [] { return std::vector<std::string>{}; };
    // Answers the same counting handler for whatever tool and command is asked for, so a changed
    // count means the call got past the project check. The counter is captured by reference and is
    // declared before the server so that it outlives it.
    services.lookupHandler = [&handled](std::string_view, std::string_view,
                                        std::optional<MonotonicInstant>) -> std::optional<BoundToolHandler> {
        return [&handled](const json&) {
            ++handled;
            return makeToolResult(R"({"state":"A","success":true})", false);
        };
    };
    auto gate = std::make_shared<LogicMutationGate>(LogicMutationGate::defaultStaleHolderTTL,
                                                    LogicMutationGate::defaultTimedOutReclaimGrace);
    LogicProServer server(std::nullopt, StatePoller::Runtime{}, nullptr, gate, false, services);
    auto registry = server.targetRegistry();
    ASSERT_TRUE(registry);
    // Pointer equality matters here: references issued below through this registry must be found
    // by the check inside the tool call.
    EXPECT_EQ(server.handlerDependencies([] { return false; }).targetRegistry, registry);
    auto toolCall = server.makeHandlerDependencies([] { return false; });

    auto call = [&](const json& params) {
        return ToolCallHandling::handleToolCall(
            toolCall, "logic_mixer", json{{"command", "get_output_verified"}, {"params", params}});
    };
    // Well formed but never issued by this registry, so a correct prefix and UUID are not enough.
    // The made-up target_ref goes along to show that the refusal reported is the one for the
    // project.
    auto stale = "prj_" + makeRandomUUIDString();
    EXPECT_EQ(call(json{{"project_ref", stale}, {"target_ref", "mix_x"}}).text,
              staleText("logic_mixer.get_output_verified", stale));
    // A non-string value is reported as an empty string, not as "7".
    EXPECT_EQ(call(json{{"project_ref", 7}}).text, staleText("logic_mixer.get_output_verified", ""));
    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(gate->isMutationInFlight());

    // The project is issued under the registry's present epoch, which is what makes the reference
    // current until advanceProjectEpoch runs below.
    auto song = *ProjectIssuance::issueProjectReference("Song", "/tmp/Song.logicx", registry->projectEpoch());
    auto current = registry->issueReference(TargetKind::project, song, song.fingerprint()).rawValue;
    // Surrounding whitespace is ignored: a space before and a newline after the current reference
    // still reach the handler.
    EXPECT_FALSE(call(json{{"project_ref", " " + current + "\n"}}).isError);
    EXPECT_EQ(handled, 1);
    registry->advanceProjectEpoch();
    // The very string accepted a moment ago is now refused, since only the epoch changed between
    // the two calls.
    EXPECT_EQ(call(json{{"project_ref", current}}).text, staleText("logic_mixer.get_output_verified", current));
    EXPECT_EQ(handled, 1);
}

// Drives the shipped binary over stdio with the given calls and answers the replies by id.
std::map<int, json> serve(const std::vector<json>& calls) {
    // The process id keeps test processes running side by side from sharing one input file.
    auto input = std::filesystem::temp_directory_path() / ("corvane-project-ref-" + std::to_string(::getpid()));
    {
        // The inner scope closes and flushes the stream before the shell opens the file for
        // reading.
        std::ofstream out(input);
        // Id 0 belongs to this handshake, so callers number their requests from 1 and get one
        // reply more than they sent.
        out << json{{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"},
                    {"params", {{"protocolVersion", "2025-06-18"}, {"capabilities", json::object()},
                                {"clientInfo", {{"name", "project-ref-test"}, {"version", "1"}}}}}}
                   .dump()
            << "\n";
        for (const auto& request : calls) out << request.dump() << "\n";
    }
    std::string command =
        "timeout 60 " + std::string(CORVANE_BINARY_DIR) + "/Corvane < " + input.string() + " 2>/dev/null";
    std::map<int, json> replies;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::string line;
        char buffer[65536];
        // A reply longer than the buffer arrives in pieces, which are joined until one ends in a
        // newline.
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            line += buffer;
            if (line.back() != '\n') continue;
            // Parsing without exceptions turns a broken line into a discarded value, which is no
            // object and is skipped; its absence then shows in the caller's reply count.
            auto reply = json::parse(line, nullptr, false);
            if (reply.is_object() && reply.contains("id") && reply["id"].is_number_integer())
                replies[reply["id"].get<int>()] = reply;
            line.clear();
        }
        ::pclose(pipe);
    }
    std::filesystem::remove(input);
    return replies;
}

TEST(ProjectRefCheck, ThroughTheShippedEntryEveryCuratedCommandRefusesStaleAndMalformedProjectRefs) {
    // The curated commands whose contracts accept a project_ref; the others refuse it as unknown.
    std::vector<std::pair<std::string, std::string>> accepting;
    for (const auto& key : packagedAllowedOperations()) {
        // Splits at the first dot: "logic_mixer.get_output_verified" becomes tool "logic_mixer"
        // and command "get_output_verified".
        auto dot = key.find('.');
        auto tool = key.substr(0, dot), command = key.substr(dot + 1);
        if (const auto* spec = OperationRegistry::findSpec(tool, command); spec && spec->allowedParams.contains("project_ref"))
            accepting.emplace_back(tool, command);
    }
    // Two known members must be present, because an empty list would let the loops below pass
    // without checking a single command.
    ASSERT_TRUE(std::count(accepting.begin(), accepting.end(),
                           std::pair<std::string, std::string>{"logic_mixer", "get_output_verified"}));
    ASSERT_TRUE(std::count(accepting.begin(), accepting.end(),
                           std::pair<std::string, std::string>{"logic_project", "inspect_session"}));

    const auto wellFormed = "prj_" + makeRandomUUIDString();
    std::string lowered = wellFormed;
    for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // (value sent, text reported): stale, another kind's, re-cased, blank, non-string.
    const std::vector<std::pair<json, std::string>> values{{json(" " + wellFormed + "\n"), wellFormed},
                                                           {json("trk_" + wellFormed.substr(4)), "trk_" + wellFormed.substr(4)},
                                                           {json(lowered), lowered},
                                                           {json("   "), ""},
                                                           {json(nullptr), ""},
                                                           {json(42), ""},
                                                           {json::array(), ""}};
    std::vector<json> calls;
    std::map<int, std::pair<std::string, std::string>> expected;
    // Ids run on across commands and values. With 7 values, two commands would take ids 1 to 14,
    // and serve would have to return 15 replies.
    int id = 1;
    for (const auto& [tool, command] : accepting) {
        for (const auto& [value, reported] : values) {
            calls.push_back({{"jsonrpc", "2.0"},
                             {"id", id},
                             {"method", "tools/call"},
                             {"params", {{"name", tool}, {"arguments", {{"command", command}, {"params", {{"project_ref", value}}}}}}}});
            // Every tool, the session inspection included, is refused under the call's tool and command.
            expected[id++] = {tool + "." + command, reported};
        }
    }
    auto replies = serve(calls);
    // This stops the test before the lookups below, where operator[] would insert a null for a
    // missing id.
    ASSERT_EQ(replies.size(), expected.size() + 1);
    for (const auto& [replyID, want] : expected) {
        const auto& result = replies[replyID]["result"];
        EXPECT_EQ(result["isError"], true) << want.first;
        EXPECT_EQ(result["content"][0]["text"], staleText(want.first, want.second)) << want.first;
        EXPECT_EQ(result["structuredContent"]["write_attempted"], false);
    }
}

} // namespace
} // namespace corvane

/*
 * Starts the built server as a child process, feeds it JSON-RPC requests on standard input and
 * checks what comes back. A test builds its requests with call, hands them to serve as one batch
 * and gets a map from request id to reply. Each tool reply carries its real answer as JSON text
 * inside the JSON envelope, so resultBody parses a second time before fields are compared. Each
 * batch has its own server process, so no server state passes from one serve to the next.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Drives the built server over stdio with the given requests and answers the replies by id.
std::map<int, json> serve(const std::vector<json>& requests) {
    // The process id keeps test processes running side by side from sharing a file. Calls within
    // one process reuse the path in turn, since serve removes the file before it returns.
    auto input = std::filesystem::temp_directory_path() / ("corvane-registry-e2e-" + std::to_string(::getpid()));
    {
        // The inner scope closes the stream, which flushes it, before the shell opens the file for
        // reading.
        std::ofstream out(input);
        // Requests go one per line. The handshake comes first and takes id 0, so callers number
        // theirs from 1; a request with id 0 would share its map slot with the handshake's reply.
        out << json{{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"},
                    {"params", {{"protocolVersion", "2025-06-18"}, {"capabilities", json::object()},
                                {"clientInfo", {{"name", "registry-test"}, {"version", "1"}}}}}}
                   .dump()
            << "\n";
        for (const auto& request : requests) out << request.dump() << "\n";
    }
    // The time limit of 30 seconds ends a server that hangs, which would otherwise block the read
    // loop for good. Standard error is dropped to keep server messages out of the test output.
    std::string command = "timeout 30 " + std::string(CORVANE_BINARY_DIR) + "/Corvane < " + input.string() + " 2>/dev/null";
    std::map<int, json> replies;
    // If the pipe cannot be opened the map stays empty, and the callers' checks on the reply count
    // report it.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::string line;
        char buffer[65536];
        // One read takes at most 65535 characters, so a longer reply arrives in pieces that are
        // joined until the newline. A reply of 100000 characters needs two reads. Output after the
        // last newline is never parsed.
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            line += buffer;
            if (line.empty() || line.back() != '\n') continue;
            // With exceptions turned off, a line that is not JSON gives a discarded value, which
            // is no object and is skipped below.
            auto reply = json::parse(line, nullptr, false);
            // Messages without an integer id, such as notifications, are passed over. A second
            // reply with the same id would replace the first.
            if (reply.is_object() && reply.contains("id") && reply["id"].is_number_integer()) replies[reply["id"].get<int>()] = reply;
            line.clear();
        }
        ::pclose(pipe);
    }
    std::filesystem::remove(input);
    return replies;
}

json call(int id, const std::string& tool, const std::string& command, const json& params) {
    json arguments = {{"command", command}};
    // A null leaves the params key out altogether, while an empty object is sent as such. The
    // tests need both forms.
    if (!params.is_null()) arguments["params"] = params;
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", arguments}}}};
}

// Needs a reply that holds result.content[0].text. Text that is not JSON throws, which fails the
// test.
json resultBody(const json& reply) { return json::parse(reply["result"]["content"][0]["text"].get<std::string>()); }

} // namespace

TEST(ThroughTheBinary, ParameterRefusalsComeFromTheOperationTable) {
    // One batch covers a call with two unknown names beside a permitted one, a params value of the
    // wrong type, a command that is refused, a call without params and a read. The hint below
    // names alpha and zeta and leaves out bar, which is permitted.
    auto replies = serve({call(1, "logic_transport", "goto_position", json{{"bar", 3}, {"zeta", 1}, {"alpha", 2}}),
                          call(2, "logic_transport", "play", json::array({1})),
                          call(3, "logic_transport", "set_tempo", json{{"bpm", 120}}),
                          call(4, "logic_transport", "play", nullptr),
                          call(5, "logic_system", "health", json::object())});
    ASSERT_EQ(replies.count(1), 1u);
    auto unknown = resultBody(replies[1]);
    EXPECT_TRUE(replies[1]["result"]["isError"].get<bool>());
    EXPECT_EQ(unknown["hint"], "Unknown parameters: alpha, zeta. Allowed parameters: bar, position.");
    EXPECT_EQ(unknown["write_attempted"], false);

    auto notObject = resultBody(replies[2]);
    EXPECT_EQ(notObject["hint"], "Parameters for transport.play must be an object.");
    EXPECT_EQ(notObject["write_attempted"], false);

    auto outsideProfile = resultBody(replies[3]);
    EXPECT_EQ(outsideProfile["error"], "invalid_params");
    EXPECT_EQ(outsideProfile["write_attempted"], false);

    // Absent parameters are no parameters: play reaches its dispatcher and is proved.
    auto play = resultBody(replies[4]);
    // This and the health check need a setup where play succeeds and Logic Pro is reported as
    // running. The streamed body shows the server's own account on failure.
    EXPECT_EQ(play["state"], "A") << play;
    EXPECT_EQ(play["write_attempted"], true);

    // The system tool's read answers its report beside them.
    ASSERT_EQ(replies.count(5), 1u);
    auto health = resultBody(replies[5]);
    EXPECT_FALSE(replies[5]["result"]["isError"].get<bool>()) << health;
    EXPECT_EQ(health["logic_pro_running"], true) << health;
    EXPECT_TRUE(health.contains("channels")) << health;

    // The Mixer tool is built: its verified read refuses a call without a reference. It waits for the
    // mutation gate, so it goes alone: beside the play above it would be refused as a mutation in progress.
    auto alone = serve({call(6, "logic_mixer", "get_output_verified", json::object())});
    ASSERT_EQ(alone.count(6), 1u);
    auto mixerRead = resultBody(alone[6]);
    EXPECT_EQ(mixerRead["error"], "invalid_params");
    EXPECT_EQ(mixerRead["hint"], "get_output_verified requires a current physical Mixer target_ref; no track/index "
                                 "selectors or write inputs are accepted");
}

TEST(ThroughTheBinary, TheCuratedMixerReadsRefuseMalformedTargetsAndLegacyNames) {
    const std::string read = " requires a current physical Mixer target_ref; no track/index selectors or write inputs "
                             "are accepted";
    struct Case {
        std::string command;
        json params;
        std::string error;
        std::string hint;
    };
    // A number or a blank string as target_ref gets the same refusal as a missing one. The ordinal
    // rows carry a nonblank reference, so the bad ordinal, -1 or 1.5, decides. The last row is a
    // usable string that matches no track, hence a different error code.
    const std::vector<Case> cases = {
        {"get_output_verified", json{{"target_ref", 7}}, "invalid_params", "get_output_verified" + read},
        {"get_input_bus_verified", json{{"target_ref", "  "}}, "invalid_params", "get_input_bus_verified" + read},
        {"get_send_destination_verified", json{{"target_ref", "mix_x"}, {"ordinal", -1}}, "invalid_params",
         "get_send_destination_verified requires a nonnegative integer ordinal from send_slots"},
        {"get_send_bypass_verified", json{{"target_ref", "mix_x"}, {"ordinal", 1.5}}, "invalid_params",
         "An exact physical Mixer target_ref and occupied source-census ordinal are required"},
        {"get_output_verified", json{{"target_ref", "not-a-reference"}}, "stale_target_reference",
         "target_ref is stale or does not identify the requested current track"},
    };
    // One server per call: the mutation gate would refuse overlapping calls of one server.
    for (const auto& c : cases) {
        // Id 1 can be used for each case because each has its own server and its own map.
        auto replies = serve({call(1, "logic_mixer", c.command, c.params)});
        ASSERT_EQ(replies.count(1), 1u) << c.command;
        auto body = resultBody(replies[1]);
        EXPECT_EQ(body["error"], c.error) << body;
        EXPECT_EQ(body["hint"], c.hint) << body;
    }
    auto replies = serve({call(100, "logic_mixer", "set_send", json::object())});
    // A legacy name is outside the shipped profile: refused without reaching any dispatcher.
    ASSERT_EQ(replies.count(100), 1u);
    auto legacy = resultBody(replies[100]);
    EXPECT_TRUE(replies[100]["result"]["isError"].get<bool>());
    EXPECT_EQ(legacy["error"], "invalid_params");
    EXPECT_EQ(legacy["hint"], "This operation is not included in the packaged curated profile.");
    EXPECT_EQ(legacy["write_attempted"], false);
}

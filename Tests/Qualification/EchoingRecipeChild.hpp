#pragma once

// A child for one recipe: it answers each request it reads, in order, with the next of its canned
// answers under the request's own id, then waits for its input to end. A test states what the child
// shows at each step and reads the ids and params the recipe chose out of the transcript.

#include "FakeQualificationChild.hpp"

#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::test::echoing_child {

using json = nlohmann::json;

/// One answer: the JSON-RPC "result" the child sends back under the request's id.
struct Answer {
    json result;
};
inline Answer tool(const json& text, bool isError = false) {
    return {{{"content", {{{"type", "text"}, {"text", text.dump()}}}}, {"isError", isError}}};
}
inline Answer read(const std::string& uri, const json& body) { return {{{"contents", {{{"uri", uri}, {"text", body.dump()}}}}}}; }
inline Answer readText(const std::string& uri, const std::string& text) {
    return {{{"contents", {{{"uri", uri}, {"text", text}}}}}};
}
/// A tool answer without any text content.
inline Answer empty() { return {{{"content", json::array()}}}; }
inline const json refreshed = {{"state", "A"}, {"success", true}};

inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

/// Requests are written as sorted compact lines, so "id" is their first member.
inline std::string echoingScript(const std::vector<Answer>& answers) {
    std::string body;
    for (const auto& answer : answers)
        body += "read -r request\nid=${request#*\\\"id\\\":}\nid=${id%%,*}\nprintf '%s%s%s\\n' " + quoted("{\"id\":") +
                " \"$id\" " + quoted(",\"jsonrpc\":\"2.0\",\"result\":" + answer.result.dump() + "}") + "\n";
    return body + "while read -r more; do :; done";
}

inline const OperationSpec& spec(std::string_view raw) {
    for (const auto& row : OperationRegistry::specs())
        if (rawValue(row.id) == raw) return row;
    throw std::runtime_error("no operation " + std::string(raw));
}

/// A request the recipe sent, as the transcript holds it.
struct Sent {
    std::string label;
    std::int64_t id = 0;
    std::string tool;    // tools/call only
    std::string command; // tools/call only
    json params;         // tools/call only
};

/// One child, one transport whose pauses only count.
struct EchoingChild {
    FakeQualificationChild child;
    QualificationSubprocessSession session;
    QualificationTransport transport;
    std::vector<std::chrono::nanoseconds> sleeps;
    explicit EchoingChild(const std::vector<Answer>& answers) : child(echoingScript(answers)), session(child.request(), 30, 1) {
        transport.runtime.sleep = [this](std::chrono::nanoseconds pause) { sleeps.push_back(pause); };
        EXPECT_TRUE(session.launch());
    }
    ~EchoingChild() { (void)session.shutdown(); }
    std::vector<Sent> sent() {
        (void)session.shutdown();
        std::vector<Sent> out;
        for (const auto& frame : session.framesTranscript()) {
            if (frame.direction != QualificationWireFrame::Direction::request) continue;
            const json request = json::parse(frame.payload);
            Sent s{frame.operationID, request["id"].get<std::int64_t>(), {}, {}, json()};
            if (request["method"] == "tools/call") {
                s.tool = request["params"].value("name", "");
                s.command = request["params"]["arguments"].value("command", "");
                s.params = request["params"]["arguments"].value("params", json());
            }
            out.push_back(std::move(s));
        }
        return out;
    }
};

/// Each request of `sent` as "label" (a read) or "label command" (a tool call), in order.
inline std::vector<std::string> described(const std::vector<Sent>& sent) {
    std::vector<std::string> out;
    for (const auto& s : sent) out.push_back(s.command.empty() ? s.label : s.label + " " + s.command);
    return out;
}

/// The answers a test gives and, beside them, the requests it expects them to answer (as `described`).
struct Script {
    std::vector<Answer> answers;
    std::vector<std::string> expected;
    void call(const std::string& label, const std::string& command, Answer answer) {
        answers.push_back(std::move(answer));
        expected.push_back(label + " " + command);
    }
    /// The cache refresh, then the resource: `attempts` times for a waiting read that shows `body` each time.
    void refreshedRead(const std::string& label, const std::string& uri, const json& body, int attempts = 1) {
        for (int k = 0; k < attempts; ++k) {
            call(label + ".refresh", "refresh_cache", tool(refreshed));
            answers.push_back(read(uri, body));
            expected.push_back(label);
        }
    }
};

} // namespace corvane::test::echoing_child

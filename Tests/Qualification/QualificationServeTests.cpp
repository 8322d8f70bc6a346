// The qualification records over what a served session really answers: a transport answer and its
// readback become artifact files whose digests the evidence cites, every listed operation gets its
// capability label, and a captured interface snapshot travels inside a case evidence document.

#include "Transport/HarnessServe.hpp"

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Qualification/Model/CaseEvidence.hpp"
#include "Corvane/Qualification/Model/QualificationCase.hpp"
#include "Corvane/Qualification/Model/QualificationJSON.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::test {
namespace {

using corvane::testing::TempDirectory;

// What `sha256sum` says of a file: the tool's own digest, not ours.
std::string sha256sumOf(const std::filesystem::path& file) {
    // The shell sees the path inside single quotes, so spaces are fine but the path must hold no
    // single quote itself.
    std::string command = "sha256sum '" + file.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return {};
    char buffer[128] = {};
    if (!std::fgets(buffer, sizeof buffer, pipe.get())) return {};
    return std::string(buffer).substr(0, 64);
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are written out
    // before sha256sum or slurp opens the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The body text of a resource and the id of the request that read it.
struct Readback {
    std::string text;
    std::string requestID;
};
std::optional<Readback> readResource(Serve& serve, const std::string& uri) {
    auto answer = serve.request("resources/read", {{"uri", uri}});
    if (!answer || !answer->contains("result")) return std::nullopt;
    // The id has to be taken before another request goes out, as it names the last one sent. It
    // becomes a string because the artifacts store it that way.
    return Readback{(*answer)["result"]["contents"][0]["text"].get<std::string>(), std::to_string(serve.lastRequestID())};
}

// One transport answer as artifact files, with the evidence that cites them.
TEST(QualificationServe, TransportAnswerAndReadbackBecomeArtifactFiles) {
    struct Case {
        const char* name;
        std::vector<std::string> ignoredPresses;
        bool stateA;
    };
    const Case cases[] = {
        {"the application ignores the press", {"controlbar/play"}, false},
        {"the press takes effect", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory home;
        Serve serve(home.path(), c.ignoredPresses);
        ASSERT_TRUE(serve.initialized());
        int callID = serve.startCall("logic_transport", "play", json::object());
        auto play = serve.answerTo(callID);
        ASSERT_TRUE(play);
        // The two signs of success have to agree: state A goes with isError false, any other state
        // with true.
        EXPECT_EQ(play->body["state"] == "A", c.stateA) << play->text;
        EXPECT_EQ(play->isError, !c.stateA) << play->text;
        auto readback = readResource(serve, "logic://transport/state");
        ASSERT_TRUE(readback);

        // The payload is the answer's text as received, not its parsed body, so nothing in it is
        // reordered or reformatted before it is digested.
        QualificationOperationResponseArtifact response{"transport.play", "logic_transport", "play",
                                                        std::to_string(callID), play->isError, play->text};
        QualificationReadbackArtifact state{"logic://transport/state", readback->requestID, readback->text};
        auto responseBytes = QualificationJSON::encodeArtifact(response);
        auto stateBytes = QualificationJSON::encodeArtifact(state);
        ASSERT_TRUE(responseBytes && stateBytes);

        // Compact and sorted, the answer carried verbatim as one string, the URI with plain slashes.
        EXPECT_EQ(*responseBytes, "{\"command\":\"play\",\"is_error\":" + std::string(play->isError ? "true" : "false") +
                                      ",\"operation_id\":\"transport.play\",\"payload\":\"" +
                                      escapeJSONString(play->text) + "\",\"request_id\":\"" + std::to_string(callID) +
                                      "\",\"tool\":\"logic_transport\"}");
        EXPECT_EQ(*stateBytes, "{\"payload\":\"" + escapeJSONString(readback->text) + "\",\"request_id\":\"" +
                                   readback->requestID + "\",\"source\":\"logic://transport/state\"}");
        EXPECT_EQ(json::parse(*responseBytes)["payload"].get<std::string>(), play->text);

        CaseEvidence evidence;
        evidence.caseID = "in-process/transport.play";
        evidence.operationID = "transport.play";
        // The digests are taken over the encoded artifacts, the same bytes written to the files
        // below. Writing the artifacts in any other form would leave the evidence citing a digest
        // that no file has.
        evidence.operationResponseSHA256 = sha256Hex(*responseBytes);
        evidence.readback = QualificationReadbackEvidence{state.source, state.requestID, c.stateA, sha256Hex(*stateBytes)};
        auto evidenceBytes = QualificationJSON::encodeEvidence(evidence);
        ASSERT_TRUE(evidenceBytes);
        // The digests compared below come from the decoded document, so they have passed through
        // the evidence encoding as well.
        auto cited = QualificationJSON::decode<CaseEvidence>(*evidenceBytes);
        ASSERT_TRUE(cited);

        const auto responseFile = home.path() / "operation-transport.play-response.json";
        const auto stateFile = home.path() / "readback-transport-state.json";
        writeFile(responseFile, *responseBytes);
        writeFile(stateFile, *stateBytes);
        // An outside tool hashes the files, so an error in sha256Hex cannot confirm itself.
        EXPECT_EQ(sha256sumOf(responseFile), cited->operationResponseSHA256.value_or(""));
        EXPECT_EQ(sha256sumOf(stateFile), cited->readback->sha256);
        EXPECT_EQ(QualificationJSON::decode<QualificationOperationResponseArtifact>(slurp(responseFile)), response);
        EXPECT_EQ(QualificationJSON::decode<QualificationReadbackArtifact>(slurp(stateFile)), state);
        serve.finish();
    }
}

TEST(QualificationServe, EveryListedOperationIsLabelledWithItsId) {
    TempDirectory home;
    Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    auto catalogue = readResource(serve, "logic://system/operations");
    ASSERT_TRUE(catalogue);
    auto body = json::parse(catalogue->text);
    ASSERT_TRUE(body["operations"].is_array()) << catalogue->text;
    ASSERT_EQ(body["operations"].size(), body["operation_count"].get<std::size_t>());
    for (const auto& operation : body["operations"]) {
        const auto id = operation["id"].get<std::string>();
        EXPECT_EQ(QualificationCase::capabilityForOperation(id), "operation:" + id);
        // The catalogue carries the bare id; the prefix belongs to the qualification label. For
        // transport.play that is transport.play here and operation:transport.play above.
        EXPECT_EQ(operation["capability"], id);
    }
    // The label is a plain prefix: letter case is kept, and an empty id leaves the prefix by
    // itself.
    EXPECT_EQ(QualificationCase::capabilityForOperation("Transport.Play"), "operation:Transport.Play");
    EXPECT_EQ(QualificationCase::capabilityForOperation(""), "operation:");
    serve.finish();
}

// Runs `corvane-harness router ARGS` and answers its standard output.
std::string routerOutput(const std::vector<std::string>& args, const std::filesystem::path& home) {
    const std::string binary = corvane::testing::harnessBinary();
    // Output goes to files and not pipes, so the child cannot block on a full pipe while the
    // parent waits for it to end.
    auto outPath = home / "router.out", errPath = home / "router.err";
    auto environment = corvane::testing::harnessEnvironment(home);
    std::vector<char*> envp;
    // envp and argv hold pointers into strings owned by other vectors, so those vectors must be
    // complete before the pointers are taken and unchanged until the fork. Both arrays need the
    // closing null that execve looks for.
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all{binary, "router"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // After the fork the child calls only open, dup2, execve and _exit; the argument and
    // environment arrays were prepared before. If execve fails, _exit(127) ends the child without
    // running the test program's exit handlers.
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(binary.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A non-fatal check: the output is returned even after a failure, and the message carries what
    // the router wrote to standard error.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(errPath);
    return slurp(outPath);
}

TEST(QualificationServe, CapturedSnapshotTravelsInsideCaseEvidence) {
    TempDirectory home;
    auto text = routerOutput({"--ax-snapshot", "--ax-snapshot-scope", "Track Headers", "--ax-snapshot-locale", "en-US",
                              "--ax-snapshot-version", "12.0.1"},
                             home.path());
    // With exceptions off, malformed output parses to a discarded value instead of throwing, and
    // the assertion after it can print the text.
    auto document = AXSnapshot::documentFromJSON(json::parse(text, nullptr, false));
    ASSERT_TRUE(document) << text;
    ASSERT_EQ(document->scope, "Track Headers");
    // A root without children would leave the nesting of the snapshot untested.
    ASSERT_FALSE(document->root.children.empty()) << text;

    AtlasQualification::ComparisonEvidence comparison;
    comparison.binarySHA256 = sha256Hex("corvane");
    comparison.pairs = {AtlasQualification::Pair{document->scope, *document, *document}};
    comparison.dropped = {"control-bar.json"};
    CaseEvidence evidence;
    evidence.atlasComparison = comparison;
    evidence.caseID = "atlas.drift_diff";
    evidence.operationID = "atlas.drift_diff";
    evidence.tool = "selector_atlas";
    evidence.command = "drift_diff";
    evidence.binarySHA256 = comparison.binarySHA256;
    evidence.status = QualificationStatus::passed;
    evidence.verificationKind = QualificationVerificationKind::atlasComparison;
    evidence.readback = QualificationReadbackEvidence{"logic://system/health", "1", true, sha256Hex("{}")};
    evidence.availabilityObservation = QualificationAvailabilityObservation{"com.apple.logic10", LogicVariant::desktop,
                                                                            QualificationLocale::enUS, {}};

    auto bytes = QualificationJSON::encodeEvidence(evidence);
    ASSERT_TRUE(bytes);
    // Matches a key at the top level only: it must follow a line break and exactly two spaces.
    // Nested keys such as the comparison's own schema are indented deeper.
    auto at = [&](const std::string& key) { return bytes->find("\n  \"" + key + "\" : "); };
    // Presence comes first because find gives npos, the largest value, for an absent key, and the
    // check that schema comes after readback would then pass.
    for (const char* key : {"atlas_comparison", "availability_observation", "axis", "readback", "schema"})
        ASSERT_NE(at(key), std::string::npos) << key;
    EXPECT_LT(at("atlas_comparison"), at("axis"));
    EXPECT_LT(at("availability_observation"), at("axis"));
    EXPECT_GT(at("schema"), at("readback"));
    EXPECT_EQ(bytes->find("\\/"), std::string::npos);

    auto decoded = QualificationJSON::decode<CaseEvidence>(*bytes);
    ASSERT_TRUE(decoded) << decoded.error().description();
    EXPECT_EQ(*decoded, evidence);
    EXPECT_EQ(decoded->atlasComparison->pairs.front().baseline, *document);
    // Decoding and encoding again must give the same bytes, or a digest taken of the document
    // would not survive a rewrite.
    EXPECT_EQ(QualificationJSON::encodeEvidence(*decoded), bytes);
    auto embedded = json::parse(*bytes)["atlas_comparison"];
    EXPECT_EQ(embedded["schema"], "qualification-atlas-comparison/v1");
    // Compared as JSON values, so the layout and key order of the router's output do not matter.
    EXPECT_EQ(embedded["pairs"][0]["baseline"], json::parse(text));
}

} // namespace
} // namespace corvane::test

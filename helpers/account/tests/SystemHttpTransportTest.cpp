/*
 * Sends real HTTP requests over loopback and checks how the transport reports each outcome, both
 * in the HttpResponse and in what the server recorded. The usual path is to queue ScriptedAnswers
 * with script(), build a request through post(), send it and compare the two ends. Outcomes are
 * kept apart: a broken exchange sets failed and an error text, while tooLarge, cancelled and
 * redirectRefused are expected with failed still false. Servers are local to their test, so
 * request and connection counts start from zero. The timing tests depend on the chunk delays and
 * timeouts staying well apart, so change those numbers together.
 */
#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "LoopbackHttpServer.hpp"
#include "TempFolder.hpp"
#include "library/CryptoUtilities.hpp"
#include "library/SystemHttpTransport.hpp"

namespace {

using namespace orvo::library;
using orvo::testing::closedPort;
using orvo::testing::LoopbackHttpServer;
using orvo::testing::modeOf;
using orvo::testing::readText;
using orvo::testing::ScriptedAnswer;
using orvo::testing::TempFolder;
using orvo::testing::writeText;
using Clock = std::chrono::steady_clock;

// Ten seconds is far above the short chunk delays used in the ordinary tests, so only tests that
// lower timeoutSeconds are meant to reach a limit.
HttpRequest post(const std::string& url, std::string body = "") {
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.body = std::move(body);
  request.timeoutSeconds = 10;
  return request;
}

// Covers status, body pieces and headers only; a test that needs a delay, chunked framing or a
// false length sets those fields on the returned value before scripting it.
ScriptedAnswer answer(int status, std::vector<std::string> chunks, std::vector<std::pair<std::string, std::string>> headers = {}) {
  ScriptedAnswer a;
  a.status = status;
  a.chunks = std::move(chunks);
  a.headers = std::move(headers);
  return a;
}

// The refusal has to happen before any socket is opened, so the URLs with a host point at a live
// server where a stray connection would be counted.
TEST(SystemHttpTransport, RefusesOtherSchemesAndNonUrlsBeforeSending) {
  LoopbackHttpServer server;
  SystemHttpTransport transport;
  const std::string port = std::to_string(server.port());
  // The scheme match is case-sensitive: "HTTPS" and "Http" are refused like "ftp". The last entry
  // has an accepted scheme but nothing after it.
  const std::vector<std::string> urls = {"ftp://127.0.0.1:" + port + "/", "HTTPS://127.0.0.1:" + port + "/",
                                         "Http://127.0.0.1:" + port + "/", "not a url", "", "https:"};
  for (const auto& url : urls) {
    const HttpResponse response = transport.send(post(url, "x"));
    EXPECT_TRUE(response.failed) << url;
    EXPECT_EQ(response.error, "invalid request URL") << url;
    EXPECT_EQ(response.status, 0) << url;
  }
  // Connections are counted apart from requests, so connecting and then sending nothing would also
  // be caught.
  EXPECT_EQ(server.connections(), 0);
  EXPECT_TRUE(server.received().empty());
}

TEST(SystemHttpTransport, SendsTheMethodBodyAndOnlyTheCallersHeaders) {
  LoopbackHttpServer server;
  server.script({answer(200, {"{\"ok\":true}"}, {{"Content-Type", "application/json"}, {"X-Mixed-Case", "v"}})});
  SystemHttpTransport transport;
  HttpRequest request = post(server.url("/oauth/token"), "grant_type=refresh_token");
  // X-Twice and x-twice differ only in case and count as one header, so the later value replaces
  // the earlier one and the server sees just "second".
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                     {"X-Twice", "first"},
                     {"Accept", "application/json"},
                     {"x-twice", "second"}};
  const HttpResponse response = transport.send(request);
  ASSERT_FALSE(response.failed) << response.error;
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "{\"ok\":true}");
  // Here the count equals the body size, 11 bytes; for a download the body stays empty and the
  // count is the only size reported.
  EXPECT_EQ(response.bytesReceived, response.body.size());
  // Response header names are stored in lower case and looked up exactly, so callers must ask for
  // "content-type"; the spelling the server used finds nothing.
  ASSERT_TRUE(response.headers.count("content-type"));
  EXPECT_EQ(response.headers.at("content-type"), "application/json");
  EXPECT_EQ(response.headers.count("Content-Type"), 0u);
  EXPECT_EQ(response.headers.count("x-mixed-case"), 1u);
  // A hash is produced only for a download, so it stays empty when the body is returned in memory.
  EXPECT_TRUE(response.downloadSha256.empty());

  const auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  const auto& seen = received[0];
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/oauth/token");
  EXPECT_EQ(seen.body, "grant_type=refresh_token");
  EXPECT_EQ(seen.values("x-twice"), (std::vector<std::string>{"second"}));
  EXPECT_EQ(seen.values("content-type"), (std::vector<std::string>{"application/x-www-form-urlencoded"}));
  // Nothing beyond what HTTP itself needs.
  std::vector<std::string> names;
  // The pair is taken by value, so the name can be lower-cased in place without touching the
  // recorded request.
  for (auto [name, value] : seen.headers) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  // Three names come from the caller and two, content-length and host, from the transport. The
  // comparison is against the full sorted list, so one extra header fails it.
  EXPECT_EQ(names, (std::vector<std::string>{"accept", "content-length", "content-type", "host", "x-twice"}));

  // Without headers of the caller's, only what HTTP needs goes out: no type, accept or agent line.
  ASSERT_FALSE(transport.send(post(server.url(), std::string(2 * 1024 * 1024, 'b'))).failed);
  // Index 1 is the second request on this server. Its body is 2,097,152 bytes, large enough to
  // show that size alone brings no further header, such as Expect.
  const auto bare = server.received().at(1);
  names.clear();
  for (auto [name, value] : bare.headers) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"content-length", "host"}));
  EXPECT_EQ(bare.body.size(), 2u * 1024 * 1024);
}

// Two sends on one transport object are needed here: the first answer sets a cookie, and the
// second request must not carry it back.
TEST(SystemHttpTransport, KeepsNoCookieAndTakesNoProxyFromTheEnvironment) {
  LoopbackHttpServer server;
  server.script({answer(200, {"set"}, {{"Set-Cookie", "session=abc; Path=/"}}), answer(200, {"again"})});
  // Nothing listens on this port, so a request that went through the proxy would fail instead of
  // reaching the server.
  const std::string dead = "http://127.0.0.1:" + std::to_string(closedPort());
  ::setenv("http_proxy", dead.c_str(), 1);
  ::setenv("HTTPS_PROXY", dead.c_str(), 1);
  ::setenv("ALL_PROXY", dead.c_str(), 1);
  // Built and used while the variables are set, so reading the environment at construction or at
  // send time would both show.
  SystemHttpTransport transport;
  const HttpResponse first = transport.send(post(server.url(), "a"));
  const HttpResponse second = transport.send(post(server.url(), "b"));
  ::unsetenv("http_proxy");
  ::unsetenv("HTTPS_PROXY");
  ::unsetenv("ALL_PROXY");
  // The checks wait until the variables are unset, because a failing ASSERT returns from the test
  // at once and would leave the proxy settings to later tests in the same process.
  EXPECT_FALSE(first.failed) << first.error;
  EXPECT_FALSE(second.failed) << second.error;
  EXPECT_EQ(second.body, "again");
  const auto received = server.received();
  ASSERT_EQ(received.size(), 2u) << "both requests reached the server, past the proxy named in the environment";
  EXPECT_TRUE(received[1].values("cookie").empty());
  // The transport object is shared, yet its connection is not reused: two sends make two
  // connections.
  EXPECT_EQ(server.connections(), 2) << "one connection per send";
}

// Three bodies are tried against the same limit of 100 bytes: one that just fits, one whose
// announced length is over, and one that gives no length and crosses the limit on the way.
TEST(SystemHttpTransport, BoundsTheBodyByMaxBytes) {
  LoopbackHttpServer server;
  SystemHttpTransport transport;

  server.script({answer(200, {std::string(100, 'a')})});
  HttpRequest request = post(server.url(), "x");
  // The limit is inclusive: exactly 100 bytes pass, 101 do not.
  request.maxBytes = 100;
  HttpResponse exact = transport.send(request);
  EXPECT_FALSE(exact.tooLarge);
  EXPECT_FALSE(exact.failed);
  EXPECT_EQ(exact.body.size(), 100u);

  // Announced as one byte too many: refused before the first half, which would fit, is taken.
  ScriptedAnswer announced = answer(200, {std::string(50, 'a'), std::string(51, 'a')});
  announced.chunkDelay = std::chrono::milliseconds(30);
  server.script({announced});
  HttpResponse over = transport.send(request);
  EXPECT_TRUE(over.tooLarge);
  // Going over the limit is an outcome of its own, with neither failed nor an error text, so
  // callers have to look at tooLarge as well.
  EXPECT_FALSE(over.failed);
  EXPECT_EQ(over.status, 200) << "the status is already known";
  EXPECT_TRUE(over.body.empty()) << "stopped before any body";
  EXPECT_EQ(over.error, "");

  ScriptedAnswer unannounced = answer(200, {std::string(40, 'a'), std::string(40, 'b'), std::string(40, 'c')});
  // Chunked framing gives no total in advance, so the limit can only be applied as the data
  // arrives.
  unannounced.chunked = true;
  // The pause keeps the pieces in separate reads. If they arrived together, the amount kept before
  // the limit would not be a fixed 80 bytes.
  unannounced.chunkDelay = std::chrono::milliseconds(30);
  server.script({unannounced});
  HttpResponse crossing = transport.send(request);
  EXPECT_TRUE(crossing.tooLarge);
  EXPECT_FALSE(crossing.failed);
  // After two pieces 80 bytes are held; the third would make 120, over 100, so it is dropped whole
  // rather than cut to fill the last 20 bytes.
  EXPECT_EQ(crossing.body, std::string(40, 'a') + std::string(40, 'b'));
  EXPECT_EQ(crossing.bytesReceived, 80u);
}

TEST(SystemHttpTransport, RefusesARedirectAndReturnsItAsTheAnswer) {
  LoopbackHttpServer server;
  // The second answer is there to expose a followed redirect: the body would then be "followed"
  // and the server would have two requests.
  server.script({answer(302, {"moved"}, {{"Location", server.url("/elsewhere")}}), answer(200, {"followed"})});
  SystemHttpTransport transport;
  const HttpResponse response = transport.send(post(server.url("/start"), "x"));
  EXPECT_EQ(response.status, 302);
  EXPECT_TRUE(response.redirectRefused);
  EXPECT_FALSE(response.failed);
  // The redirect's own body and Location are handed over, so the caller can decide what to do with
  // them.
  EXPECT_EQ(response.body, "moved");
  EXPECT_EQ(response.headers.at("location"), server.url("/elsewhere"));
  EXPECT_EQ(server.received().size(), 1u);

  // A 304 lies in the 3xx range too, which shows that the status alone does not set
  // redirectRefused.
  server.script({answer(304, {})});
  EXPECT_FALSE(transport.send(post(server.url(), "x")).redirectRefused) << "no Location, no redirect";
}

// An HTTP error status is a completed exchange: failed stays false, error stays empty, and the
// caller judges the status and body itself.
TEST(SystemHttpTransport, ErrorStatusesArriveAsAnswers) {
  LoopbackHttpServer server;
  SystemHttpTransport transport;
  const ScriptedAnswer cases[] = {
      answer(400, {"{\"error\":\"invalid_grant\"}"}),
      answer(401, {"no"}),
      answer(401, {"challenge"}, {{"WWW-Authenticate", "Basic realm=\"orvo\""}}),
      answer(500, {"broken"}),
  };
  for (const auto& c : cases) {
    server.script({c});
    const HttpResponse response = transport.send(post(server.url(), "x"));
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.chunks[0]);
    EXPECT_FALSE(response.failed);
    EXPECT_EQ(response.error, "");
  }
  // Four cases, four requests. A retry after the 401 with WWW-Authenticate would make it five.
  EXPECT_EQ(server.received().size(), 4u) << "a challenge is not answered with a second request";
}

TEST(SystemHttpTransport, AServerClosingMidBodyFailsTheExchange) {
  LoopbackHttpServer server;
  ScriptedAnswer short_ = answer(200, {"only ten b"});
  // The server promises 100 bytes and delivers 10, so the end of the connection cannot pass for
  // the end of the body.
  short_.announcedLength = 100;
  server.script({short_});
  const HttpResponse response = SystemHttpTransport().send(post(server.url(), "x"));
  EXPECT_TRUE(response.failed);
  EXPECT_EQ(response.error, "the network is unavailable");
}

// Runs the same three pieces through both framings, because the expected total passed to
// onProgress depends on whether a length was announced.
TEST(SystemHttpTransport, StreamsA2xxDownloadIntoANewPrivateFile) {
  LoopbackHttpServer server;
  TempFolder tmp;
  SystemHttpTransport transport;
  ScriptedAnswer slow = answer(200, {"first-", "second-", "third"});
  // The pause makes each piece arrive alone, which the exact list of progress calls below relies
  // on.
  slow.chunkDelay = std::chrono::milliseconds(40);
  for (const bool chunked : {false, true}) {
    slow.chunked = chunked;
    server.script({slow});
    HttpRequest request = post(server.url("/file"), "x");
    // Each round needs a path of its own, since a download is not written to a path that already
    // exists.
    request.downloadPath = tmp / (chunked ? "chunked" : "announced");
    std::vector<std::pair<std::uint64_t, std::int64_t>> progress;
    // The vector is captured by reference; that holds because it outlives the send, which returns
    // only when the exchange is over.
    request.onProgress = [&](std::uint64_t received, std::int64_t expected) { progress.emplace_back(received, expected); };
    const HttpResponse response = transport.send(request);
    EXPECT_FALSE(response.failed) << response.error;
    EXPECT_EQ(response.error, "");
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(readText(request.downloadPath), "first-second-third");
    EXPECT_EQ(modeOf(request.downloadPath), 0600u);
    EXPECT_EQ(response.downloadSha256, sha256File(request.downloadPath));
    // The reported hash is compared with the file on disk and with the known text, so a wrong file
    // and a wrong hash cannot cancel each other out.
    EXPECT_EQ(response.downloadSha256, sha256Hex("first-second-third"));
    EXPECT_EQ(response.bytesReceived, 18u);
    const std::int64_t expected = chunked ? -1 : 18;
    // Pieces of 6, 7 and 5 bytes give running totals of 6, 13 and 18. The second number is the
    // announced length, or -1 when chunked framing leaves it unknown.
    EXPECT_EQ(progress, (std::vector<std::pair<std::uint64_t, std::int64_t>>{{6, expected}, {13, expected}, {18, expected}}));
  }
}

TEST(SystemHttpTransport, NeverOpensAnExistingPathOrALinkForADownload) {
  LoopbackHttpServer server;
  TempFolder tmp;
  server.script({answer(200, {"payload"})});
  writeText(tmp / "existing", "keep");
  writeText(tmp / "target", "target");
  // Following this link would overwrite "target", and following the dangling one would create
  // "absent"; both are checked after the loop.
  ASSERT_EQ(::symlink((tmp / "target").c_str(), (tmp / "link").c_str()), 0);
  ASSERT_EQ(::symlink((tmp / "absent").c_str(), (tmp / "dangling").c_str()), 0);
  SystemHttpTransport transport;
  for (const std::string name : {"existing", "link", "dangling"}) {
    HttpRequest request = post(server.url(), "x");
    request.downloadPath = tmp / name;
    const HttpResponse response = transport.send(request);
    // This is an error text without failed: the exchange itself worked and the status is known. A
    // caller that tests failed alone would take the download for complete.
    EXPECT_EQ(response.error, "could not create the download file") << name;
    EXPECT_FALSE(response.failed) << name;
    EXPECT_EQ(response.status, 200) << name;
    EXPECT_TRUE(response.downloadSha256.empty()) << name;
  }
  EXPECT_EQ(readText(tmp / "existing"), "keep");
  EXPECT_EQ(readText(tmp / "target"), "target");
  EXPECT_FALSE(std::filesystem::exists(tmp / "absent"));

  // A status outside 2xx leaves the download path untouched, and the body comes back in memory as
  // for a plain request.
  server.script({answer(404, {"not here"})});
  HttpRequest missing = post(server.url(), "x");
  missing.downloadPath = tmp / "never";
  const HttpResponse response = transport.send(missing);
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.body, "not here");
  EXPECT_TRUE(response.downloadSha256.empty());
  EXPECT_FALSE(std::filesystem::exists(tmp / "never"));
}

TEST(SystemHttpTransport, TimesOutOnAServerThatNeverAnswers) {
  LoopbackHttpServer server;
  ScriptedAnswer silent;
  silent.neverAnswer = true;
  server.script({silent});
  HttpRequest request = post(server.url(), "x");
  // The limit takes fractions of a second, which keeps this test short.
  request.timeoutSeconds = 0.5;
  const auto start = Clock::now();
  const HttpResponse response = SystemHttpTransport().send(request);
  const auto elapsed = Clock::now() - start;
  EXPECT_TRUE(response.failed);
  EXPECT_EQ(response.error, "the request timed out");
  EXPECT_EQ(response.status, 0);
  // The lower bound shows that the timer ended the send and not an early disconnect; the upper one
  // leaves room for a slow machine.
  EXPECT_GE(elapsed, std::chrono::milliseconds(500));
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST(SystemHttpTransport, AStalledBodyTimesOutOnTheIdleLimit) {
  LoopbackHttpServer server;
  ScriptedAnswer stall = answer(200, {"start", "too late"});
  // Five seconds between the pieces is far past the one-second limit, so "too late" cannot arrive
  // in time.
  stall.chunkDelay = std::chrono::milliseconds(5000);
  server.script({stall});
  HttpRequest request = post(server.url(), "x");
  request.timeoutSeconds = 1;
  const auto start = Clock::now();
  const HttpResponse response = SystemHttpTransport().send(request);
  const auto elapsed = Clock::now() - start;
  EXPECT_TRUE(response.failed);
  EXPECT_EQ(response.error, "the request timed out");
  // Status and partial body survive a failure, so a filled-in status does not mean that the
  // exchange completed.
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "start");
  // One idle second, well before the whole exchange's limit of twice that.
  EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
  // The whole-exchange limit would strike at 2 seconds; staying under 1.8 shows that the idle
  // limit ended it.
  EXPECT_LT(elapsed, std::chrono::milliseconds(1800));
}

TEST(SystemHttpTransport, ABodyThatTricklesEndsAtTwiceTheIdleLimit) {
  LoopbackHttpServer server;
  ScriptedAnswer trickle = answer(200, std::vector<std::string>(30, "drop"));
  // Each gap of 150 ms is well inside the 500 ms idle limit, so that one never fires. Thirty
  // pieces would need about 4.5 s, past the overall limit of 2 × 0.5 = 1 s.
  trickle.chunkDelay = std::chrono::milliseconds(150);
  server.script({trickle});
  HttpRequest request = post(server.url(), "x");
  request.timeoutSeconds = 0.5;
  const auto start = Clock::now();
  const HttpResponse response = SystemHttpTransport().send(request);
  const auto elapsed = Clock::now() - start;
  EXPECT_TRUE(response.failed);
  EXPECT_EQ(response.error, "the request timed out");
  EXPECT_GE(elapsed, std::chrono::milliseconds(900));
  EXPECT_LT(elapsed, std::chrono::milliseconds(4000)) << "the whole body would take 4.5 s";
  EXPECT_FALSE(response.body.empty());
  // The full body would be 30 × 4 = 120 bytes; a smaller, non-empty one shows that the cut came
  // midway.
  EXPECT_LT(response.body.size(), 30u * 4);
}

TEST(SystemHttpTransport, CancelFromAnotherThreadEndsTheSendPromptly) {
  LoopbackHttpServer server;
  ScriptedAnswer slow = answer(200, std::vector<std::string>(20, "piece"));
  slow.chunkDelay = std::chrono::milliseconds(1000);
  server.script({slow});
  std::atomic<bool> cancel{false};
  // Set by the first progress call, so that the cancel falls in the middle of the body and not
  // before the connection is up.
  std::atomic<bool> firstChunk{false};
  HttpRequest request = post(server.url(), "x");
  request.cancel = &cancel;
  request.onProgress = [&](std::uint64_t, std::int64_t) { firstChunk = true; };
  Clock::time_point setAt;
  std::thread canceller([&] {
    while (!firstChunk) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    // Taken before the flag is raised, so the measured time covers the whole reaction of the
    // transport.
    setAt = Clock::now();
    cancel = true;
  });
  const HttpResponse response = SystemHttpTransport().send(request);
  const auto back = Clock::now();
  // Joining comes before setAt is read: it is a plain variable written by the other thread, and
  // the join is what orders the two. A thread still joinable at destruction would also end the
  // process.
  canceller.join();
  EXPECT_TRUE(response.cancelled);
  EXPECT_FALSE(response.failed);
  EXPECT_EQ(response.error, "");
  // The flag is read after every 50 ms slice, not only when the next chunk (a second away) comes.
  EXPECT_LT(back - setAt, std::chrono::milliseconds(500));
  EXPECT_LT(response.body.size(), 20u * 5);
}

// A refused connection yields no status line, so status stays 0 next to the general network error.
TEST(SystemHttpTransport, AClosedPortIsAnUnavailableNetwork) {
  const HttpResponse response =
      SystemHttpTransport().send(post("http://127.0.0.1:" + std::to_string(closedPort()) + "/", "x"));
  EXPECT_TRUE(response.failed);
  EXPECT_EQ(response.error, "the network is unavailable");
  EXPECT_EQ(response.status, 0);
}

TEST(SystemHttpTransport, TrustsOnlyWhatTheTrustStoreHolds) {
  LoopbackHttpServer server(LoopbackHttpServer::Tls{});
  server.script({answer(200, {"over tls"})});
  // The server's certificate is accepted because its authority file is passed in; the same server
  // is then refused by a transport built without it.
  const HttpResponse trusted = SystemHttpTransport(server.caFile()).send(post(server.url(), "x"));
  EXPECT_FALSE(trusted.failed) << trusted.error;
  EXPECT_EQ(trusted.status, 200);
  EXPECT_EQ(trusted.body, "over tls");

  const HttpResponse untrusted = SystemHttpTransport().send(post(server.url(), "x"));
  EXPECT_TRUE(untrusted.failed);
  EXPECT_EQ(untrusted.error, "the network is unavailable");
  EXPECT_EQ(untrusted.status, 0);
  // The count still stands at the one request from the trusted send, so the refusal came before
  // any request data went out.
  EXPECT_EQ(server.received().size(), 1u) << "nothing was sent over the untrusted connection";
  // The factory's transport has to refuse it as well.
  EXPECT_EQ(makeSystemHttpTransport()->send(post(server.url(), "x")).error, "the network is unavailable");
}

// The authority file is supplied, so the certificate request is the one difference from the
// trusted case. The transport gives up rather than going on without a certificate.
TEST(SystemHttpTransport, AClientCertificateRequestFailsTheExchange) {
  LoopbackHttpServer server(LoopbackHttpServer::Tls{.requestClientCertificate = true});
  server.script({answer(200, {"should not arrive"})});
  const HttpResponse response = SystemHttpTransport(server.caFile()).send(post(server.url(), "x"));
  EXPECT_TRUE(response.failed);
  EXPECT_EQ(response.error, "the network is unavailable");
  EXPECT_TRUE(server.received().empty());
}

}  // namespace

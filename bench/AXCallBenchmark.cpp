// Counts the Accessibility calls of the idle state poller and of each operation, through the harness
// (`corvane-harness serve`), on sessions shaped like a real one: an audio track with sends and inserts
// on a Bus, auxes receiving buses, and from 11 strips on a summing stack and a hidden track among
// plain audio tracks. Each operation's own calls are the session's total over its request less the
// calls made meanwhile on the poller's loop thread. With a per-call delay (what the real Logic Pro
// costs per round trip) the time shows what an operation would take there.
//
//   corvane-ax-bench [--sizes 3,11,27] [--delay-ms MS] [--idle-passes N]
//
// Exit status 1 when a session does not start or stops answering; the figures are not checked.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Turns calls per pass into calls per second for the idle line. It has to match the poller's real
// wait, or that rate is off while the call counts stay right.
constexpr double kPollPeriodSeconds = 3.0;
// Key of the poller's entry in the harness's ax_calls_by_thread. If the name no longer matched,
// pollerCalls() would give 0 and the poller's calls would be charged to the operations measured.
constexpr const char* kPollerThread = "corvane.poller";

// Each kind of session measures what its scene allows: the reads, the Bus change and the verified
// writes; the rename and Send change, on a Gtr that sends to Bus 5 (a plan refuses moving an output
// onto a bus its track sends to); the sort, whose track list must read whole (the track area in
// focus, the hidden tracks shown).
enum class Kind { main, send, sort };

// The session: an audio track "Gtr" on Bus 2 with two inserts, "Aux 2" and "Aux 5" receiving their
// buses (Aux 5 with a send to Bus 1); from 11 strips a stack "Strings" with "Violins", a hidden
// "Guide", and audio tracks with a send and an insert each up to `strips`.
json sessionScene(const fs::path& home, int strips, Kind kind) {
    json tracks = {{{"name", "Gtr"}, {"type", "audio"}, {"selected", true}},
                   {{"name", "Aux 2"}, {"type", "aux"}},
                   {{"name", "Aux 5"}, {"type", "aux"}}};
    // The Compressor's Threshold is a slider its editor shows (0 to 100 %), which the verified
    // parameter read opens; editors come to the front as Logic Pro's do.
    const json threshold = {
        {"min", 0}, {"max", 100}, {"display", {{"unit", "%"}, {"low", 0}, {"high", 100}}}};
    // Gtr comes first in both lists: the send session edits strip 0 below, and runSize() asks for
    // the plug-ins of track 0.
    json mixer = {{{"track", "Gtr"},
                   {"input", ""},
                   {"output", "Bus 2"},
                   {"inserts",
                    {{{"name", "Compressor"},
                      {"parameters", {{"Threshold", 30}}},
                      {"sliders", {{"Threshold", threshold}}}},
                     {{"name", "Channel EQ"}}}}},
                  {{"track", "Aux 2"}, {"input", "Bus 2"}},
                  {{"track", "Aux 5"},
                   {"input", "Bus 5"},
                   {"sends", {{{"destination", "Bus 1"}, {"level", 0}, {"mode", "post_fader"}}}}}};
    // These three join the track list alone and get no mixer entry here. With 11 strips the scene
    // thus has 11 tracks and 8 mixer entries.
    if (strips >= 11) {
        tracks.push_back({{"name", "Strings"}, {"type", "stack"}});
        tracks.push_back({{"name", "Violins"}, {"type", "software_instrument"}, {"stack", "Strings"}});
        tracks.push_back({{"name", "Guide"}, {"type", "audio"}, {"hidden", true}});
    }
    // Counting starts at the tracks already present, so 11 strips add Track 7 to Track 11 and 3
    // add none. A size below 3 still gives the three base tracks.
    for (int i = static_cast<int>(tracks.size()); i < strips; ++i) {
        const std::string name = "Track " + std::to_string(i + 1);
        tracks.push_back({{"name", name}, {"type", "audio"}});
        mixer.push_back({{"track", name},
                         {"output", "Stereo Output"},
                         {"sends", {{{"destination", "Bus 1"}, {"level", 10}}}},
                         {"inserts", {{{"name", "Gain"}}}}});
    }
    // A minimal project package on disk for the path the scene names. NumberOfTracks is written
    // from the same list as the scene's tracks, so the two agree.
    const fs::path package = home / "Song.logicx";
    fs::create_directories(package / "Resources");
    fs::create_directories(package / "Alternatives" / "000");
    std::ofstream(package / "Resources" / "ProjectInformation.plist") << "<plist/>";
    std::ofstream(package / "Alternatives" / "000" / "ProjectData") << "data";
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>NumberOfTracks</key><integer>" << tracks.size() << "</integer>\n</dict>\n</plist>\n";
    json scene = {{"project", {{"name", "Song"}, {"path", package.string()}}},
                  {"tracks", tracks},
                  {"windows", {{"mixer", true}}},
                  {"mixer",
                   {{"area", "labelled"},
                    {"presentation", {{"shown", true}}},
                    {"navigation", {{"focus", kind == Kind::sort ? "tracks" : "strip:Gtr"}}},
                    {"selectionFollow", json::object()},
                    {"inputPopup", {{"buses", 6}}},
                    {"editors", {{"slotHelps", true}, {"takeFront", true}}},
                    {"strips", mixer}}}};
    // Gtr gets its send in this kind alone, which leaves the main session free to move Gtr's
    // output to Bus 5.
    if (kind == Kind::send)
        scene["mixer"]["strips"][0]["sends"] = {
            {{"destination", "Bus 5"}, {"level", 0}, {"mode", "post_fader"}}};
    if (kind == Kind::sort)
        scene["arrange"] = {{"hiddenTracksShown", true}};
    return scene;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One `corvane-harness serve` over a scene, recording its events, with the mutation saga on.
class Session {
  public:
    Session(const fs::path& home, int strips, double delayMs, Kind kind)
        : home_(home), events_(home / "events.json") {
        const auto scene = home / "scene.json";
        std::ofstream(scene) << sessionScene(home, strips, kind).dump();
        fs::create_directories(home / "run");
        // Access for the owner alone (0700), as the XDG rules require of a runtime directory.
        fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
        int in[2], out[2];
        // Leaves started_ false and pid_ at -1, so runSize() reports a failed start and the
        // destructor has no child to reap.
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return;
        pid_ = ::fork();
        // The child takes the pipes as stdin and stdout and logs to stderr.log, which runSize()
        // prints when the start fails. The four pipe descriptors are closed after dup2, as a write
        // end left open would keep the child from seeing end of input. _exit(127) is reached when
        // execl fails and skips the exit handlers and buffers copied from the parent.
        if (pid_ == 0) {
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
            ::setenv("CORVANE_ADR004_MUTATION_SAGA", "1", 1);
            ::setenv("LOG_LEVEL", "error", 1);
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(::open((home / "stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            for (int fd : {in[0], in[1], out[0], out[1]})
                ::close(fd);
            const std::string delay = std::to_string(delayMs);
            ::execl(CORVANE_HARNESS, CORVANE_HARNESS, "serve", "--scene", scene.c_str(), "--events-out",
                    events_.c_str(), "--ax-call-delay-ms", delay.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // With the child's ends closed above, read() on fromChild_ returns 0 once the child is
        // gone, so a dead harness ends the wait in response().
        toChild_ = in[1];
        fromChild_ = out[0];
        started_ = request("initialize", {{"protocolVersion", "2025-06-18"},
                                          {"capabilities", json::object()},
                                          {"clientInfo", {{"name", "ax-bench"}, {"version", "1"}}}})
                       .has_value();
        send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    }
    // Kills the harness without waiting for a clean exit and then reaps it, so once the destructor
    // returns the process no longer writes into the home directory.
    ~Session() {
        if (toChild_ >= 0)
            ::close(toChild_);
        if (fromChild_ >= 0)
            ::close(fromChild_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return started_; }

    // Sends one request and blocks until its answer arrives. Ids count up from 1 and one request
    // is open at a time, so response() can drop a message with another id.
    std::optional<json> request(const std::string& method, const json& params) {
        const int id = ++lastID_;
        send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
        return response(id);
    }
    // A tool's answer body (parsed text) and error flag; nothing when the session stopped answering.
    struct Answer {
        json body;
        bool isError = true;
        std::string text;
    };
    // Wraps name, command and parameters into a tools/call. A protocol error has no result and
    // gives nullopt, the same as silence, while a tool's own failure comes back as an Answer with
    // isError set.
    std::optional<Answer> tool(const std::string& name, const std::string& command, const json& params) {
        auto message = request("tools/call",
                               {{"name", name}, {"arguments", {{"command", command}, {"params", params}}}});
        if (!message || !message->contains("result"))
            return std::nullopt;
        const auto& result = (*message)["result"];
        const auto text = result["content"][0]["text"].get<std::string>();
        auto body = json::parse(text, nullptr, false);
        return Answer{body.is_discarded() ? json(text) : body, result.value("isError", false), text};
    }

    // The harness's counts now (it writes them on SIGUSR1).
    std::optional<json> counts() {
        ::kill(pid_, SIGUSR1);
        // Snapshots are numbered: the file counts as fresh when its number has reached the number
        // of signals sent, so an older document is not taken for the new one.
        ++snapshots_;
        for (int attempt = 0; attempt < 5000; ++attempt) {
            // A missing or half-written file does not parse and is read again on the next try, for
            // at least 10 seconds in all (5000 times 2 ms).
            auto document = json::parse(slurp(events_), nullptr, false);
            if (document.is_object() && document.value("snapshot", 0) >= snapshots_)
                return document;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return std::nullopt;
    }

    // Waits until the poller's first pass put the project into the cache.
    bool settled() {
        for (int attempt = 0; attempt < 200; ++attempt) {
            auto audit = tool("logic_project", "audit", json::object());
            if (!audit)
                return false;
            // The body is not const, so a missing key turns into null and the comparison is false
            // instead of an error.
            if (audit->body.is_object() &&
                audit->body["evidence"]["tracks"]["freshness"]["available"] == true)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

  private:
    void send(const json& message) {
        const auto line = message.dump() + "\n";
        if (::write(toChild_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            std::perror("write");
    }
    // Works through the complete lines in pending_ and reads from the pipe when none is left.
    // Notifications and messages with another id are consumed and skipped; part of a line stays
    // for the next read, even across calls.
    std::optional<json> response(int id) {
        for (;;) {
            for (auto newline = pending_.find('\n'); newline != std::string::npos;
                 newline = pending_.find('\n')) {
                auto message = json::parse(pending_.substr(0, newline), nullptr, false);
                pending_.erase(0, newline + 1);
                if (message.is_object() && message.contains("id") && message["id"] == id)
                    return message;
            }
            // Waits up to 30 minutes (1,800,000 ms) for each read, not for the whole answer, as a
            // per-call delay can make one operation run long.
            pollfd fd{fromChild_, POLLIN, 0};
            if (::poll(&fd, 1, 1'800'000) <= 0)
                return std::nullopt;
            char buffer[65536];
            const auto n = ::read(fromChild_, buffer, sizeof buffer);
            if (n <= 0)
                return std::nullopt;
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    fs::path home_, events_;
    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1;
    int lastID_ = 0;
    int snapshots_ = 0;
    bool started_ = false;
    std::string pending_;
};

std::size_t pollerCalls(const json& counts) {
    return counts.value("ax_calls_by_thread", json::object()).value(kPollerThread, std::size_t{0});
}

struct Measured {
    std::size_t calls = 0;
    std::size_t presses = 0;
    double seconds = 0;
    bool failed = false;
};

// Runs one request and counts its own calls.
template <typename Request> std::optional<Measured> measure(Session& session, Request&& run) {
    // The snapshots enclose the request, and nullopt means the harness gave no counts. A request
    // answered with an error is still measured and marked as failed.
    auto before = session.counts();
    if (!before)
        return std::nullopt;
    const auto started = Clock::now();
    const bool ok = run();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    auto after = session.counts();
    if (!after)
        return std::nullopt;
    // Both counts are session totals, so differences are taken: if the total goes from 1200 to
    // 1500 while the poller's entry grows by 40, the request made 260 calls.
    const std::size_t all =
        after->value("ax_calls", std::size_t{0}) - before->value("ax_calls", std::size_t{0});
    const std::size_t poller = pollerCalls(*after) - pollerCalls(*before);
    // min() keeps the unsigned subtraction from wrapping should the poller's share exceed the
    // total: 40 less 45 gives 0. Presses are not split by thread.
    return Measured{all - std::min(all, poller),
                    after->value("presses", std::size_t{0}) - before->value("presses", std::size_t{0}),
                    seconds, !ok};
}

void print(int strips, const std::string& what, const Measured& m, const std::string& note = {}) {
    std::printf("%3d strips  %-44s %9zu calls %4zu presses %9.3f s%s%s\n", strips, what.c_str(), m.calls,
                m.presses, m.seconds, m.failed ? "  FAILED: " : "", note.c_str());
    std::fflush(stdout);
}

struct Census {
    json body;
    std::map<std::string, std::string> tracks, strips;
};

// Maps names to the references later requests take as targets. Rows without a reference are
// skipped, and of two rows with the same name the later one wins. A missing section counts as
// empty.
Census census(const json& body) {
    Census c{body, {}, {}};
    for (const auto& row : body.value("tracks", json::object()).value("rows", json::array()))
        if (row.contains("track_ref"))
            c.tracks[row.value("name", "")] = row["track_ref"].get<std::string>();
    for (const auto& row : body.value("strips", json::object()).value("rows", json::array()))
        if (row.contains("mixer_strip_ref"))
            c.strips[row.value("name", "")] = row["mixer_strip_ref"].get<std::string>();
    return c;
}

// Runs one session of the given size and kind in its own home directory: start it, wait for the
// first poll, then send the operations of that kind, which step() measures and prints. Returns 1
// when the session fails to start or stops giving counts; an operation that answers with an error
// is printed as FAILED and does not change the status.
int runSize(int strips, double delayMs, int idlePasses, Kind kind) {
    // The pid keeps parallel runs apart, and the size and kind keep the sessions of one run apart:
    // size 11 of kind main ends in -110.
    const fs::path home =
        fs::temp_directory_path() / ("corvane-ax-bench-" + std::to_string(::getpid()) + "-" +
                                     std::to_string(strips) + std::to_string(static_cast<int>(kind)));
    fs::remove_all(home);
    fs::create_directories(home);
    int status = 0;
    {
        // The inner scope ends the harness before the home directory is removed at the end.
        Session session(home, strips, delayMs, kind);
        if (!session.started() || !session.settled()) {
            std::fprintf(stderr, "%d strips: the session did not start\n%s", strips,
                         slurp(home / "stderr.log").c_str());
            fs::remove_all(home);
            return 1;
        }
        // The idle poller: its calls over whole loop passes (in the main session only). A pass is counted as
        // it ends and the next begins 3 seconds later, so the first snapshot that shows a new count lies
        // between two passes.
        if (kind == Kind::main) {
            // This count may be taken in the middle of a pass, so it serves just to detect the
            // next increase; the measuring starts from `first`.
            auto seen = session.counts();
            if (!seen) {
                std::fprintf(stderr, "%d strips: the harness wrote no counts\n", strips);
                return 1;
            }
            std::optional<json> first;
            for (int attempt = 0; attempt < 4000; ++attempt) {
                first = session.counts();
                if (!first)
                    return 1;
                if (first->value("poll_passes", std::uint64_t{0}) >
                    seen->value("poll_passes", std::uint64_t{0}))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            const auto firstPasses = first->value("poll_passes", std::uint64_t{0});
            std::optional<json> last;
            for (int attempt = 0; attempt < 4000; ++attempt) {
                last = session.counts();
                if (!last)
                    return 1;
                if (last->value("poll_passes", std::uint64_t{0}) >=
                    firstPasses + static_cast<std::uint64_t>(idlePasses))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // Uses the passes really counted, which may exceed idlePasses. With 120 calls over 2
            // passes the line shows 120 / (2 * 3) = 20 calls per second.
            const auto passes = last->value("poll_passes", std::uint64_t{0}) - firstPasses;
            const auto idle = pollerCalls(*last) - pollerCalls(*first);
            std::printf(
                "%3d strips  %-44s %9.0f calls per second (%zu calls over %llu passes)\n", strips,
                "idle poller",
                passes ? static_cast<double>(idle) / (static_cast<double>(passes) * kPollPeriodSeconds) : 0.0,
                idle, static_cast<unsigned long long>(passes));
        }

        // Sends a call and tells whether it was answered without error. body and text are filled
        // on a tool error too, so that step() can print the reason, cut to 400 characters.
        auto tool = [&](const std::string& name, const std::string& command, const json& params,
                        json* body = nullptr, std::string* text = nullptr) {
            auto answer = session.tool(name, command, params);
            if (!answer)
                return false;
            if (body)
                *body = answer->body;
            if (text)
                *text = answer->text.substr(0, 400);
            return !answer->isError;
        };
        // Measures and prints one call. False stands for both a failed operation and a session
        // without counts, but the latter alone sets status to 1.
        auto step = [&](const std::string& what, const std::string& name, const std::string& command,
                        const json& params, json* body = nullptr) {
            std::string text;
            auto m = measure(session, [&] { return tool(name, command, params, body, &text); });
            if (!m) {
                status = 1;
                return false;
            }
            print(strips, what, *m, m->failed ? text : std::string());
            return !m->failed;
        };
        auto inspect = [&](const std::string& what, bool navigate, bool tracksOnly = false) {
            json body;
            const json domains = tracksOnly ? json{"tracks"}
                                 : navigate ? json{"tracks", "strips", "associations", "routing"}
                                            : json{"tracks", "strips"};
            step(what, "logic_project", "inspect_session",
                 {{"domains", domains}, {"allow_ui_navigation", navigate}}, &body);
            return census(body);
        };
        // Shared by the repairs and the sort, so each apply in a session gets its own idempotency
        // key: bench-1, bench-2 and so on.
        int repairs = 0;
        // Inspects, plans and applies one change. The plan is tied to the inspection by
        // snapshot_id and project_ref, and the apply to the plan by plan_id and digest, so each
        // step needs values from the one before. `sections` is the part of the policy that differs
        // and names its target by the handle "a".
        auto repair = [&](const std::string& what, const json& sections, const std::string& targetName,
                          const json& names = json()) -> bool {
            auto taken = inspect("inspect_session (for the " + what + " plan)", true);
            json targets = json::array();
            if (taken.tracks.contains(targetName))
                targets.push_back({{"handle", "a"}, {"track_ref", taken.tracks[targetName]}});
            json policy = {{"schema", "corvane_repair_policy.v1"},
                           {"project_ref", taken.body["project"]["project_ref"]},
                           {"targets", targets}};
            policy.update(sections);
            json plan;
            json planParams = {{"snapshot_id", taken.body["snapshot_id"]}, {"policy", policy}};
            if (!names.is_null())
                planParams["names"] = names;
            if (!step("plan_session_repair: " + what, "logic_project", "plan_session_repair", planParams,
                      &plan))
                return false;
            if (plan.value("executable", false) != true) {
                json shown = plan;
                shown.erase("approved_policy");
                std::printf("            the plan is not executable: %s\n",
                            shown.dump().substr(0, 1500).c_str());
            }
            return step("apply_session_repair: " + what, "logic_project", "apply_session_repair",
                        {{"plan_id", plan["plan_id"]},
                         {"digest", plan["digest"]},
                         {"confirmed", true},
                         {"idempotency_key", "bench-" + std::to_string(++repairs)}});
        };

        if (kind == Kind::main) {
            inspect("inspect_session tracks, strips", false);
            auto taken = inspect("inspect_session 4 domains, allow_ui_navigation", true);
            const auto gtr = taken.strips["Gtr"], aux = taken.strips["Aux 2"];
            step("get_output_verified", "logic_mixer", "get_output_verified", {{"target_ref", gtr}});
            step("get_input_bus_verified", "logic_mixer", "get_input_bus_verified", {{"target_ref", aux}});
            step("get_send_bypass_verified", "logic_mixer", "get_send_bypass_verified",
                 {{"target_ref", taken.strips["Aux 5"]}, {"ordinal", 1}});
            json inventory;
            // Track 0 is Gtr, whose insert 0 is the Compressor with the Threshold that the
            // parameter read below asks for.
            step("plugins get_inventory", "logic_plugins", "get_inventory", {{"track", 0}}, &inventory);
            std::string insertRef;
            for (const auto& plugin : inventory.value("plugins", json::array()))
                if (plugin.contains("plugin_insert_ref") && plugin.value("insert", -1) == 0)
                    insertRef = plugin["plugin_insert_ref"];
            step("plugins get_param_verified", "logic_plugins", "get_param_verified",
                 {{"target_ref", insertRef}, {"param", "threshold"}});

            repair("Bus 2 -> Bus 5", {{"outputs", {{{"target", "a"}, {"bus", 5}}}}}, "Gtr");
        }
        if (kind == Kind::send) {
            // Gtr renamed and its send moved from Bus 5 to Bus 2, both buses received.
            repair("rename and Send", {{"sends", {{{"target", "a"}, {"observed_ordinal", 1}, {"bus", 2}}}}},
                   "Gtr", {{{"target", "a"}, {"name", "Lead Gtr"}}});
        }
        if (kind == Kind::sort) {
            // A sort is planned from an inspection of the tracks alone.
            auto order = inspect("inspect_session tracks (for the sort plan)", true, true);
            // The order the sort is expected to give, as track references. The map compares names
            // character by character, so Track 10 and Track 11 come before Track 7.
            json expected = json::array();
            std::vector<std::pair<std::string, std::string>> named(order.tracks.begin(), order.tracks.end());
            for (const auto& [name, ref] : named)
                expected.push_back(ref); // std::map: by name
            json policy = {{"schema", "corvane_repair_policy.v1"},
                           {"project_ref", order.body["project"]["project_ref"]},
                           {"targets", json::array()},
                           {"presentation",
                            {{"sort",
                              {{"criterion", "track_name"},
                               {"expected_order", expected},
                               {"inverse_criterion", "creation_date"}}}}}};
            json plan;
            if (step("plan_session_repair: sort", "logic_project", "plan_session_repair",
                     {{"snapshot_id", order.body["snapshot_id"]}, {"policy", policy}}, &plan) &&
                plan.value("executable", false) != true)
                std::printf("            the plan is not executable: %s\n",
                            plan.value("reasons", json()).dump().c_str());
            // Without a plan_id there is nothing to apply, so the step is left out.
            if (plan.contains("plan_id"))
                step("apply_session_repair: sort", "logic_project", "apply_session_repair",
                     {{"plan_id", plan["plan_id"]},
                      {"digest", plan["digest"]},
                      {"confirmed", true},
                      {"idempotency_key", "bench-" + std::to_string(++repairs)}});
        }

        if (kind == Kind::main) {
            // The verified writes last: they change what the repairs planned from.
            auto writes = inspect("inspect_session (for the writes)", true);
            // Taken from a new inspection, as the repair above may have changed the session since
            // the first one.
            const auto lead = writes.strips["Gtr"];
            const auto sender = writes.strips["Aux 5"];
            const int sendBus = 1; // Aux 5's send
            json output;
            tool("logic_mixer", "get_output_verified", {{"target_ref", lead}}, &output);
            // dump() writes no spaces, so the text matches as it stands. After the repair Gtr is
            // on Bus 5 and goes to 2; had the repair failed, it would still be on Bus 2 and go to
            // 5. Either way the write asks for a real change.
            const int bus =
                output.dump().find("\"number\":5") != std::string::npos ? 2 : 5; // the other receiving bus
            step("set_output_verified", "logic_mixer", "set_output_verified",
                 {{"target_ref", lead}, {"destination", {{"kind", "bus"}, {"number", bus}}}});
            // The send moves to a bus a strip reads (Aux 2's Bus 2) before the input write takes Aux 2 off
            // it.
            step("set_send_output_verified", "logic_mixer", "set_send_output_verified",
                 {{"target_ref", sender},
                  {"ordinal", 1},
                  {"destination", {{"kind", "bus"}, {"number", sendBus == 2 ? 1 : 2}}},
                  {"expected_current", {{"kind", "bus"}, {"number", sendBus}}},
                  {"replace_existing", true}});
            step("set_input_bus_verified", "logic_mixer", "set_input_bus_verified",
                 {{"target_ref", writes.strips["Aux 2"]},
                  {"destination", {{"kind", "bus"}, {"number", 3}}},
                  {"expected_current", {{"kind", "bus"}, {"number", 2}}},
                  {"replace_existing", true}});
            step("set_send_bypass_verified", "logic_mixer", "set_send_bypass_verified",
                 {{"target_ref", sender}, {"ordinal", 1}, {"bypassed", true}, {"expected_current", false}});
        }
    }
    fs::remove_all(home);
    return status;
}

} // namespace

// Runs three sessions per size, so the default sizes make nine. A status of 1 from one session
// does not stop the others: the results are combined into the exit status. Wrong arguments give 2.
int main(int argc, char** argv) {
    std::vector<int> sizes{3, 11, 27};
    double delayMs = 0;
    int idlePasses = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A flag that comes last without its value fails the i + 1 test and ends in the usage
        // text.
        if (arg == "--sizes" && i + 1 < argc) {
            sizes.clear();
            std::stringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');)
                sizes.push_back(std::atoi(item.c_str()));
        } else if (arg == "--delay-ms" && i + 1 < argc) {
            delayMs = std::atof(argv[++i]);
        } else if (arg == "--idle-passes" && i + 1 < argc) {
            // At least one pass, as zero would leave no interval to measure.
            idlePasses = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr,
                         "usage: corvane-ax-bench [--sizes 3,11,27] [--delay-ms MS] [--idle-passes N]\n");
            return 2;
        }
    }
    std::printf(
        "Accessibility calls per operation (its own: the poller's loop counted apart), %.3f ms per call\n",
        delayMs);
    int status = 0;
    for (int strips : sizes)
        for (Kind kind : {Kind::main, Kind::send, Kind::sort})
            status |= runSize(strips, delayMs, idlePasses, kind);
    return status;
}

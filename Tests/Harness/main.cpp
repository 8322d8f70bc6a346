// corvane-harness: the test-only executable, never installed.
//
//   corvane-harness router [--scene FILE] [--child-state-out FILE] [ARG...]
//       runs the command-line router directly with ARG... after the program path: every mode is
//       reachable, there is no packaged-companion gate. A --qualify run drives its snapshot of this
//       executable as `serve --scene FILE` (the same scene; plain `serve` without one), with
//       `--state-out FILE` when --child-state-out names one, so the child serves the full tool set.
//   corvane-harness serve [--scene FILE] [--state-out FILE] [--cache-out FILE] [--events-out FILE]
//                         [--ignore-press KEY]... [--delay-press KEY=SECONDS]... [--saga-lifecycle-seconds N]
//                         [--ax-call-delay-ms MS] [--tool-deadline-seconds N]
//                         [--call-deadline TOOL.COMMAND=SECONDS]...
//       runs the MCP server over standard input and output as Corvane does, but with the full tool
//       set (no curated profile); when serving ends, by end of input or by SIGTERM/SIGINT, the
//       simulated application's state is written as a scene to the --state-out FILE, the server's
//       state cache as JSON to the --cache-out FILE, and what reached the application to the
//       --events-out FILE: {"events": the keys and clicks it received, "presses": the actions performed
//       on its elements, "actions": each of them as "ACTION KEY" in order, "writes": the attribute values
//       written, "help_reads": how many elements of the Mixer's strips had their AXHelp read and the most
//       reads of one of them, "ax_calls": every Accessibility call of the session, "ax_calls_by_kind" and
//       "ax_calls_by_thread": the same by call kind and by the calling thread's name ("corvane.poller"
//       is the poller's loop), "poll_passes": the passes the poller's loop ran, "snapshot": 1 for the
//       first write, one more each time}; a SIGUSR1 writes it again while serving goes on.
//       --ax-call-delay-ms MS makes every Accessibility call take MS milliseconds more (0 to 1000,
//       decimals allowed), as the real Logic Pro's round trip does. Each --ignore-press arms the fault in which the application ignores the
//       control KEY (e.g. controlbar/play) however it is pressed: its actions, its key command and its
//       script. Each --delay-press makes every press of the element
//       KEY answer, and take effect, only SECONDS later (a decimal number above 0).
//       --saga-lifecycle-seconds N puts a saga_execute's lifecycle deadline N seconds (above 0) after
//       its call instead of its row's 300, so that an overrun can be served.
//       --tool-deadline-seconds N gives every tool call a deadline N seconds (above 0) after it arrives
//       instead of its row's class, so that a call answered at its deadline while its work still runs
//       can be served in seconds.
//       Each --call-deadline TOOL.COMMAND=SECONDS gives that operation's calls a deadline of SECONDS (a
//       decimal number above 0) instead of their class's, so that a call can lose to its deadline early.
//
// CORVANE_HARNESS_PERTURB="KEY|ATTRIBUTE|NTH|KIND|TEXT" arms one change the application makes by
// itself right after the NTH read of ATTRIBUTE of the element KEY (KIND as the simulator names it:
// trackAdded, titleChange...), so that a served test can change the project under a running read.
//
// CORVANE_HARNESS_HAND_EDIT="KIND|TRACK|TEXT|VOLUME|AFTERKEY|NTH" arms one change the user makes by hand
// on the track TRACK, landing right after the NTH press or value write on the element of view key
// AFTERKEY (KIND as the simulator names it: renameTrack or rename, setInput, setSendMode, setSendLevel,
// moveFader, popupDismissalIgnored...; TEXT and the decimal VOLUME as that kind reads them), so that a
// served test changes the project between a plan and its apply by pressing AFTERKEY through another
// tool's read.
//
// CORVANE_HARNESS_AUDIO_DECODE="N|rename|SOURCE" renames SOURCE over the file a held spectral analysis
// is decoding once N chunks are read; "N|append|TEXT" appends TEXT to that file instead; "N|swapdir|OTHER"
// moves the file's directory aside (to its name and ".old") and the directory OTHER into its place, so
// that the path names another file while the held one is untouched. A served test changes an audio
// file under a running analysis this way.
//
// CORVANE_HARNESS_CANDIDATE=FILE makes a `router` take FILE for its own executable where a qualification
// command judges it (--verify-promotion reads and digests it), so that a served test hands it a small
// candidate of its own however large a sanitizer build makes this executable.
//
// CORVANE_HARNESS_HOLD="KEY|ACTION|RELEASE" holds the first ACTION the server performs on the element
// KEY, or on one below it, until the file RELEASE exists, so that a served test keeps one request
// running while it sends others (HeldActionHost.hpp). ACTION "read:ATTRIBUTE" holds the first read of
// ATTRIBUTE that a request (not the poller) makes there, "set:ATTRIBUTE" the first value written.
//
// Both run against the simulated Logic Pro loaded from the scene (the demo scene when absent). Exit
// statuses and standard streams are those of the router and the server themselves; the harness's
// own usage errors exit 64.

#include "HeldActionHost.hpp"

#include "Corvane/Qualification/Runner/QualificationRunner.hpp"
#include "Corvane/Qualification/Trusted/TrustedCommands.hpp"
#include "Corvane/Sagas/Engine/SagaJournal.hpp"
#include "Corvane/Server/CommandLine/CommandLineRouter.hpp"
#include "Corvane/Server/CommandLine/ProductionCommandLineEnvironment.hpp"
#include "Corvane/Server/LogicProServer.hpp"
#include "Corvane/Server/MainEntrypoint.hpp"
#include "Corvane/Server/PackagedProfile.hpp"
#include "Corvane/Tools/Audio/AudioDispatcher.hpp"
#include "Platform/AX/AXElementTree.hpp"
#include "Programs/LiveBackend/LiveBackend.hpp"
#include "SimulatedLogic/Perturbations.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

#include <filesystem>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <functional>
#include <pthread.h>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <fstream>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

constexpr int usageStatus = 64;

int usage() {
    corvane::writeToStandardError("usage: corvane-harness router [--scene FILE] [--child-state-out FILE] [ARG...]\n"
                                  "       corvane-harness serve [--scene FILE] [--state-out FILE] [--cache-out FILE]\n"
                                  "                             [--events-out FILE] [--ignore-press KEY]...\n"
                                  "                             [--delay-press KEY=SECONDS]... [--saga-lifecycle-seconds N]\n"
                                  "                             [--ax-call-delay-ms MS] [--tool-deadline-seconds N]\n"
                                  "                             [--call-deadline TOOL.COMMAND=SECONDS]...\n"
                                  "       corvane-harness trusted SUB-COMMAND [OPTION...]\n");
    return usageStatus;
}

int fail(const std::string& message) {
    corvane::writeToStandardError("corvane-harness: " + message + "\n");
    return usageStatus;
}

std::expected<void, std::string> armPerturbationFromEnvironment(corvane::simlogic::SimulatedHost& host) {
    const char* text = std::getenv("CORVANE_HARNESS_PERTURB");
    if (!text || !*text) return {};
    std::vector<std::string> fields;
    std::string_view rest(text);
    for (std::size_t bar; (bar = rest.find('|')) != std::string_view::npos; rest.remove_prefix(bar + 1))
        fields.emplace_back(rest.substr(0, bar));
    fields.emplace_back(rest);
    if (fields.size() != 5) return std::unexpected("CORVANE_HARNESS_PERTURB: KEY|ATTRIBUTE|NTH|KIND|TEXT expected");
    auto kind = corvane::simlogic::perturbationKindFromName(fields[3]);
    int nth = std::atoi(fields[2].c_str());
    if (!kind || nth < 1) return std::unexpected("CORVANE_HARNESS_PERTURB: unknown kind or count");
    if (!corvane::simlogic::armPerturbation(host, {fields[0], fields[1], nth, *kind, fields[4]}))
        return std::unexpected("CORVANE_HARNESS_PERTURB: no element " + fields[0]);
    return {};
}

std::optional<corvane::simlogic::SimulatedLogicPro::HandEdit::Kind> handEditKindFromName(std::string_view name) {
    using Kind = corvane::simlogic::SimulatedLogicPro::HandEdit::Kind;
    static constexpr std::pair<std::string_view, Kind> names[] = {
        {"renameTrack", Kind::renameTrack},         {"rename", Kind::renameTrack},
        {"makeStackHeader", Kind::makeStackHeader}, {"makePlainHeader", Kind::makePlainHeader},
        {"moveFader", Kind::moveFader},             {"setInput", Kind::setInput},
        {"bypassSend", Kind::bypassSend},           {"setSendMode", Kind::setSendMode},
        {"setSendLevel", Kind::setSendLevel},       {"fillEmptySendSlot", Kind::fillEmptySendSlot},
        {"addSendSlot", Kind::addSendSlot},         {"popupDismissalIgnored", Kind::popupDismissalIgnored},
    };
    for (const auto& [text, kind] : names)
        if (text == name) return kind;
    return std::nullopt;
}

std::expected<void, std::string> armHandEditFromEnvironment(corvane::simlogic::SimulatedHost& host) {
    const char* text = std::getenv("CORVANE_HARNESS_HAND_EDIT");
    if (!text || !*text) return {};
    std::vector<std::string> fields;
    std::string_view rest(text);
    for (std::size_t bar; (bar = rest.find('|')) != std::string_view::npos; rest.remove_prefix(bar + 1))
        fields.emplace_back(rest.substr(0, bar));
    fields.emplace_back(rest);
    if (fields.size() != 6) return std::unexpected("CORVANE_HARNESS_HAND_EDIT: KIND|TRACK|TEXT|VOLUME|AFTERKEY|NTH expected");
    const auto kind = handEditKindFromName(fields[0]);
    char* end = nullptr;
    const double volume = fields[3].empty() ? 0 : std::strtod(fields[3].c_str(), &end);
    const int nth = std::atoi(fields[5].c_str());
    if (!kind || (end && *end != '\0') || fields[4].empty() || nth < 1)
        return std::unexpected("CORVANE_HARNESS_HAND_EDIT: unknown kind, volume, key or count");
    corvane::simlogic::SimulatedLogicPro::HandEdit edit;
    edit.kind = *kind;
    edit.track = fields[1];
    edit.text = fields[2];
    edit.volume = volume;
    edit.afterKey = fields[4];
    edit.nth = nth;
    if (!host.logic()->armHandEdit(std::move(edit))) return std::unexpected("CORVANE_HARNESS_HAND_EDIT: no track " + fields[1]);
    return {};
}

std::expected<void, std::string> armAudioDecodeHookFromEnvironment() {
    const char* text = std::getenv("CORVANE_HARNESS_AUDIO_DECODE");
    if (!text || !*text) return {};
    std::vector<std::string> fields;
    std::string_view rest(text);
    for (std::size_t bar; (bar = rest.find('|')) != std::string_view::npos && fields.size() < 2;
         rest.remove_prefix(bar + 1))
        fields.emplace_back(rest.substr(0, bar));
    fields.emplace_back(rest);
    const long after = fields.empty() ? 0 : std::atol(fields[0].c_str());
    if (fields.size() != 3 || after < 1 || (fields[1] != "rename" && fields[1] != "append" && fields[1] != "swapdir"))
        return std::unexpected("CORVANE_HARNESS_AUDIO_DECODE: N|rename|SOURCE, N|append|TEXT or N|swapdir|OTHER expected");
    const std::string action = fields[1];
    const std::string argument = fields[2];
    corvane::AudioDispatcher::setDecodeHook([=](const std::string& path, std::int64_t chunksRead) {
        if (chunksRead != after) return;
        if (action == "rename") {
            (void)std::rename(argument.c_str(), path.c_str());
        } else if (action == "append") {
            std::ofstream(path, std::ios::app | std::ios::binary) << argument;
        } else {
            const std::string directory = path.substr(0, path.rfind('/'));
            if (std::rename(directory.c_str(), (directory + ".old").c_str()) == 0)
                (void)std::rename(argument.c_str(), directory.c_str());
        }
    });
    return {};
}

// Writes the simulated application's state, and what reached it when asked, once; an error is
// reported and kept for the exit status.
class StateWriter {
  public:
    StateWriter(std::shared_ptr<corvane::simlogic::SimulatedHost> host, std::optional<std::string> path,
                std::optional<std::string> eventsPath = std::nullopt)
        : host_(std::move(host)), path_(std::move(path)), eventsPath_(std::move(eventsPath)) {
        // The received keys and clicks are kept only from here on, and only when they are asked for;
        // so are the element calls the help-read counts come from.
        if (eventsPath_) {
            host_->logic()->setTestRecording(true);
            host_->tree()->setCallRecording(true);
            host_->desktop()->setPostedEventRecording(true);
        }
    }

    bool write() {
        std::lock_guard lock(mutex_);
        if (written_) return ok_;
        written_ = true;
        if (path_) {
            ok_ = corvane::simlogic::writeSceneFile(host_->logic()->snapshot(), *path_).has_value();
            if (!ok_) fail("cannot write the state to " + *path_);
        }
        if (eventsPath_ && !writeEventsLocked()) ok_ = false;
        return ok_;
    }

    // The events so far, while serving goes on (on SIGUSR1), so that a test or benchmark can count
    // what one request cost; after the final write nothing changes them any more.
    void writeEventsNow() {
        std::lock_guard lock(mutex_);
        if (eventsPath_ && !written_) (void)writeEventsLocked();
    }

    // The passes the poller's loop has run, once the server exists.
    void setPollPasses(std::function<std::uint64_t()> passes) {
        std::lock_guard lock(mutex_);
        pollPasses_ = std::move(passes);
    }

  private:
    // Written whole under another name and renamed, so that a reader never sees half a document.
    bool writeEventsLocked() {
        nlohmann::json events = nlohmann::json::array();
        for (const auto& e : host_->logic()->receivedEvents()) events.push_back(e.description);
        const auto& tree = *host_->tree();
        nlohmann::json byKind = nlohmann::json::object();
        for (int kind = 0; kind <= static_cast<int>(corvane::platform::AXCall::isProcessTrusted); ++kind) {
            const auto call = static_cast<corvane::platform::AXCall>(kind);
            byKind[std::string(corvane::platform::axCallName(call))] = tree.callCount(call);
        }
        nlohmann::json byThread = nlohmann::json::object();
        for (const auto& [thread, count] : tree.callsByThread()) byThread[thread.empty() ? "?" : thread] = count;
        ++snapshots_;
        nlohmann::json document{{"events", events},
                                {"posted_keys", postedKeys(*host_)},
                                {"presses", tree.callCount(corvane::platform::AXCall::performAction)},
                                {"actions", actions(*host_)},
                                {"writes", tree.callCount(corvane::platform::AXCall::setAttributeValue)},
                                {"help_reads", helpReads(*host_)},
                                {"ax_calls", tree.totalCalls()},
                                {"ax_calls_by_kind", byKind},
                                {"ax_calls_by_thread", byThread},
                                {"poll_passes", pollPasses_ ? pollPasses_() : 0},
                                {"snapshot", snapshots_}};
        const std::string temporary = *eventsPath_ + ".part";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << document.dump(2) << "\n";
            if (!out) {
                fail("cannot write the events to " + *eventsPath_);
                return false;
            }
        }
        if (std::rename(temporary.c_str(), eventsPath_->c_str()) != 0) {
            fail("cannot write the events to " + *eventsPath_);
            return false;
        }
        return true;
    }

    // Every key posted on the desktop and where it went: "53 down to logic" (Logic Pro's process),
    // "53 down at tap" (the system tap, reaching whatever holds the keyboard), "53 down to pid N".
    static nlohmann::json postedKeys(corvane::simlogic::SimulatedHost& host) {
        nlohmann::json keys = nlohmann::json::array();
        for (const auto& posted : host.desktop()->postedEvents()) {
            const auto* key = std::get_if<corvane::platform::KeyboardEvent>(&posted.event);
            if (!key) continue;
            std::string target = "to pid " + std::to_string(posted.pid.value_or(-1));
            if (posted.tap) target = "at tap";
            else if (posted.pid == host.logic()->pid()) target = "to logic";
            keys.push_back(std::to_string(key->virtualKey) + (key->keyDown ? " down " : " up ") + target);
        }
        return keys;
    }

    // Every action performed on an element, in order, with the view key of its element: "AXPress
    // mixer/strip/3/send/0" (an element the application does not name shows "?").
    static nlohmann::json actions(corvane::simlogic::SimulatedHost& host) {
        nlohmann::json performed = nlohmann::json::array();
        for (const auto& call : host.tree()->performedActions()) {
            performed.push_back(call.name + " " + host.logic()->keyOf(call.element).value_or("?"));
        }
        return performed;
    }

    // Over the elements of the Mixer's strips: {"elements": how many had their AXHelp read, "most": the
    // most reads of one of them}.
    static nlohmann::json helpReads(corvane::simlogic::SimulatedHost& host) {
        const auto& tree = *host.tree();
        std::vector<corvane::platform::AXElement> stripElements;
        std::vector<corvane::platform::AXElement> pending;
        for (const auto& track : host.logic()->snapshot().tracks)
            if (auto strip = host.logic()->element("mixer/strip/" + std::to_string(track.id))) pending.push_back(*strip);
        while (!pending.empty()) {
            auto element = pending.back();
            pending.pop_back();
            stripElements.push_back(element);
            for (const auto& child : tree.childrenOf(element)) pending.push_back(child);
        }
        std::size_t elements = 0;
        std::size_t most = 0;
        for (const auto& element : stripElements) {
            const auto reads = tree.callCount(corvane::platform::AXCall::copyAttributeValue, element, "AXHelp");
            if (reads > 0) ++elements;
            most = std::max(most, reads);
        }
        return {{"elements", elements}, {"most", most}};
    }

    std::shared_ptr<corvane::simlogic::SimulatedHost> host_;
    std::optional<std::string> path_;
    std::optional<std::string> eventsPath_;
    std::mutex mutex_;
    bool written_ = false;
    bool ok_ = true;
    std::function<std::uint64_t()> pollPasses_;
    std::uint64_t snapshots_ = 0;
};

// Writes what the server's state cache holds, once serving ended, so that tests can see what the
// poller read.
class CacheWriter {
  public:
    explicit CacheWriter(std::optional<std::string> path) : path_(std::move(path)) {}

    void write(corvane::StateCache& cache) {
        std::lock_guard lock(mutex_);
        if (!path_ || written_) return;
        written_ = true;
        using json = nlohmann::json;
        auto document = cache.isolated([](corvane::StateCache::Isolated& c) {
            json revisions = json::object();
            for (const auto& [section, revision] : c.sectionRevisions)
                revisions[std::string(corvane::rawValue(section))] = revision;
            json j{{"project", corvane::toJSON(c.project)},
                   {"projectEpoch", c.projectEpoch},
                   {"hasDocument", c.hasDocument},
                   {"axOccluded", c.axOccluded},
                   {"tracks", corvane::toJSONArray(c.tracks)},
                   {"tracksFetchedAt", corvane::formatRecordDate(c.tracksFetchedAt)},
                   {"transport", corvane::toJSON(c.transport)},
                   {"markers", corvane::toJSONArray(c.markers)},
                   {"markersReadable", c.markersReadable},
                   {"sectionRevisions", revisions}};
            if (c.blockingDialogButtons) j["blockingDialogButtons"] = *c.blockingDialogButtons;
            return j;
        });
        std::ofstream out(*path_, std::ios::binary | std::ios::trunc);
        out << document.dump(2) << "\n";
        if (!out) fail("cannot write the cache to " + *path_);
    }

  private:
    std::optional<std::string> path_;
    std::mutex mutex_;
    bool written_ = false;
};

// The server with the whole tool set. A termination signal stops the server and ends the process
// without returning here, so the state is written when the server stops as well as after serving.
class FullToolSetServer final : public corvane::ServerStarting {
  public:
    FullToolSetServer(std::shared_ptr<StateWriter> state, std::shared_ptr<CacheWriter> cache,
                      std::optional<double> sagaLifecycleSeconds, std::optional<double> toolDeadlineSeconds,
                      std::map<std::string, double, std::less<>> callDeadlines)
        : state_(std::move(state)), cache_(std::move(cache)) {
        auto services = corvane::LogicProServer::productionServices();
        services.fullToolSet = true;
        services.sagaLifecycleSeconds = sagaLifecycleSeconds;
        services.toolDeadlineSeconds = toolDeadlineSeconds;
        services.callDeadlineSeconds = std::move(callDeadlines);
        auto journal = std::make_shared<corvane::SagaJournal>(corvane::SagaJournal::defaultMaxRecords,
                                                              corvane::SagaJournal::defaultCompactCapacity);
        server_ = std::make_shared<corvane::LogicProServer>(std::nullopt, corvane::StatePoller::Runtime::live(),
                                                            journal, nullptr, false, std::move(services));
        state_->setPollPasses([weak = std::weak_ptr<corvane::LogicProServer>(server_)]() -> std::uint64_t {
            auto server = weak.lock();
            return server ? server->poller().fields().loopPasses : 0;
        });
    }
    std::expected<void, std::string> start() override {
        auto served = server_->start();
        cache_->write(*server_->cache());
        return served;
    }
    void stop() override {
        server_->stop();
        state_->write();
        cache_->write(*server_->cache());
    }

  private:
    std::shared_ptr<StateWriter> state_;
    std::shared_ptr<CacheWriter> cache_;
    std::shared_ptr<corvane::LogicProServer> server_;
};

corvane::CommandLineEnvironment environment(std::vector<std::string> arguments, std::shared_ptr<StateWriter> state,
                                            std::shared_ptr<CacheWriter> cache = std::make_shared<CacheWriter>(std::nullopt),
                                            std::optional<double> sagaLifecycleSeconds = std::nullopt,
                                            std::optional<double> toolDeadlineSeconds = std::nullopt,
                                            std::map<std::string, double, std::less<>> callDeadlines = {}) {
    auto env = corvane::makeProductionCommandLineEnvironment(std::move(arguments));
    env.makeServer = [state, cache, sagaLifecycleSeconds, toolDeadlineSeconds,
                      callDeadlines]() -> std::shared_ptr<corvane::ServerStarting> {
        return std::make_shared<FullToolSetServer>(state, cache, sagaLifecycleSeconds, toolDeadlineSeconds,
                                                   callDeadlines);
    };
    env.runServerMode = corvane::runServerMode;
    return env;
}

int runTrustedCommand(const std::vector<std::string>& args) {
    std::vector<std::string> arguments{"corvane-harness trusted"};
    arguments.insert(arguments.end(), args.begin(), args.end());
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        if (const auto equals = text.find('='); equals != std::string_view::npos)
            variables.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    const auto result = corvane::TrustedQualification::runTrusted(arguments, variables);
    corvane::writeToStandardOutput(result.stdoutText);
    corvane::writeToStandardError(result.stderrText);
    return result.exitCode;
}

int run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    const std::string verb = args.front();
    args.erase(args.begin());
    // The release operator's trusted commands: no mode of the router reaches them.
    if (verb == "trusted") return runTrustedCommand(args);
    if (verb != "router" && verb != "serve") return usage();

    std::optional<std::string> scene;
    if (!args.empty() && args.front() == "--scene") {
        if (args.size() < 2) return usage();
        scene = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    std::optional<std::string> childStateOut;
    if (verb == "router" && !args.empty() && args.front() == "--child-state-out") {
        if (args.size() < 2) return usage();
        childStateOut = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    std::optional<std::string> stateOut;
    std::optional<std::string> cacheOut;
    std::optional<std::string> eventsOut;
    std::vector<std::string> ignoredPresses;
    std::vector<std::pair<std::string, double>> delayedPresses;
    std::optional<double> sagaLifecycleSeconds;
    std::optional<double> toolDeadlineSeconds;
    std::map<std::string, double, std::less<>> callDeadlines;
    double axCallDelayMilliseconds = 0;
    if (verb == "serve") {
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "--scene" && i + 1 < args.size()) {
                scene = args[++i];
            } else if (args[i] == "--state-out" && i + 1 < args.size()) {
                stateOut = args[++i];
            } else if (args[i] == "--cache-out" && i + 1 < args.size()) {
                cacheOut = args[++i];
            } else if (args[i] == "--events-out" && i + 1 < args.size()) {
                eventsOut = args[++i];
            } else if (args[i] == "--ignore-press" && i + 1 < args.size()) {
                ignoredPresses.push_back(args[++i]);
            } else if (args[i] == "--delay-press" && i + 1 < args.size()) {
                const std::string& spec = args[++i];
                const auto equals = spec.rfind('=');
                char* end = nullptr;
                const double seconds = equals == std::string::npos ? 0 : std::strtod(spec.c_str() + equals + 1, &end);
                if (equals == std::string::npos || equals == 0 || !end || *end != '\0' || !(seconds > 0))
                    return usage();
                delayedPresses.emplace_back(spec.substr(0, equals), seconds);
            } else if (args[i] == "--ax-call-delay-ms" && i + 1 < args.size()) {
                const std::string& text = args[++i];
                char* end = nullptr;
                const double milliseconds = std::strtod(text.c_str(), &end);
                if (text.empty() || !end || *end != '\0' || !(milliseconds >= 0) || milliseconds > 1000)
                    return usage();
                axCallDelayMilliseconds = milliseconds;
            } else if (args[i] == "--call-deadline" && i + 1 < args.size()) {
                const std::string& spec = args[++i];
                const auto equals = spec.rfind('=');
                char* end = nullptr;
                const double seconds = equals == std::string::npos ? 0 : std::strtod(spec.c_str() + equals + 1, &end);
                if (equals == std::string::npos || equals == 0 || !end || *end != '\0' || !(seconds > 0))
                    return usage();
                callDeadlines[spec.substr(0, equals)] = seconds;
            } else if (args[i] == "--saga-lifecycle-seconds" && i + 1 < args.size()) {
                char* end = nullptr;
                const double seconds = std::strtod(args[++i].c_str(), &end);
                if (!end || *end != '\0' || !(seconds > 0)) return usage();
                sagaLifecycleSeconds = seconds;
            } else if (args[i] == "--tool-deadline-seconds" && i + 1 < args.size()) {
                char* end = nullptr;
                const double seconds = std::strtod(args[++i].c_str(), &end);
                if (!end || *end != '\0' || !(seconds > 0)) return usage();
                toolDeadlineSeconds = seconds;
            } else {
                return usage();
            }
        }
    }

    // The simulated desktop hosts Logic Pro for everything this process does.
    auto host = scene ? corvane::simlogic::SimulatedHost::fromSceneFile(*scene)
                      : corvane::simlogic::SimulatedHost::fromEnvironment();
    if (!host) return fail(host.error());
    for (const auto& key : ignoredPresses) (*host)->logic()->ignoreAction(key, "");
    for (const auto& [key, seconds] : delayedPresses) (*host)->logic()->delayPress(key, seconds);
    (*host)->tree()->setCallDelay(axCallDelayMilliseconds / 1000.0);
    // The scene's interface language is rendered from the label tables before anything reads it.
    corvane::programs::prepareLiveHost(**host);
    if (auto armed = armPerturbationFromEnvironment(**host); !armed) return fail(armed.error());
    if (auto armed = armHandEditFromEnvironment(**host); !armed) return fail(armed.error());
    if (auto armed = armAudioDecodeHookFromEnvironment(); !armed) return fail(armed.error());
    std::shared_ptr<corvane::platform::PlatformHost> live = *host;
    if (const char* hold = std::getenv("CORVANE_HARNESS_HOLD"); hold && *hold) {
        auto held = corvane::harness::parseHeldAction(hold);
        if (!held) return fail(held.error());
        live = corvane::harness::holdingHost(*host, std::move(*held));
    }
    if (!corvane::platform::PlatformHost::installLive(live)) return fail("the platform host was already chosen");

    if (verb == "router") {
        // The program path as the system hands it to a started program: this executable's own, so that
        // what the doctor finds at it (the binary, its signature, its attributes) is real.
        std::error_code ownPathError;
        auto ownPath = std::filesystem::read_symlink("/proc/self/exe", ownPathError);
        std::vector<std::string> routerArguments{ownPathError ? std::string("Corvane") : ownPath.string()};
        routerArguments.insert(routerArguments.end(), args.begin(), args.end());
        auto env = environment(std::move(routerArguments), std::make_shared<StateWriter>(*host, std::nullopt));
        std::vector<std::string> childArguments{"serve"};
        if (scene) {
            childArguments.push_back("--scene");
            childArguments.push_back(std::filesystem::absolute(*scene).string());
        }
        if (childStateOut) {
            childArguments.push_back("--state-out");
            childArguments.push_back(std::filesystem::absolute(*childStateOut).string());
        }
        env.runQualification = [childArguments](const std::vector<std::string>& arguments) {
            auto runtime = corvane::QualificationRunner::Runtime::live(
                arguments, std::string(corvane::corvaneServerVersion), childArguments);
            if (const char* candidate = std::getenv("CORVANE_HARNESS_CANDIDATE"); candidate && *candidate)
                runtime.executableURL = [path = std::filesystem::path(candidate)]()
                    -> std::expected<std::filesystem::path, corvane::RunnerError> { return path; };
            const corvane::QualificationRunner runner(std::move(runtime));
            return runner.run(arguments);
        };
        return corvane::runCommandLineMode(std::move(env));
    }

    auto state = std::make_shared<StateWriter>(*host, stateOut, eventsOut);
    // SIGUSR1 (blocked in every thread since the start) asks for the events so far.
    if (eventsOut) {
        std::thread([state] {
            sigset_t asked;
            sigemptyset(&asked);
            sigaddset(&asked, SIGUSR1);
            for (;;) {
                int signal = 0;
                if (sigwait(&asked, &signal) == 0) state->writeEventsNow();
            }
        }).detach();
    }
    int status = corvane::runCommandLineMode(environment({"Corvane"}, state, std::make_shared<CacheWriter>(cacheOut), sagaLifecycleSeconds,
                                                          toolDeadlineSeconds, callDeadlines));
    if (!state->write()) return status == 0 ? 1 : status;
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // Serving from the first instruction: a termination signal, even in the first milliseconds, is the
    // graceful stop that writes the state, never the default action.
    if (argc > 1 && std::string_view(argv[1]) == "serve") {
        // SIGUSR1 asks for the events so far: blocked before any thread starts, so that only the
        // thread that waits for it takes it.
        sigset_t asked;
        sigemptyset(&asked);
        sigaddset(&asked, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &asked, nullptr);
        corvane::TerminationSignals::take();
    }
    // Worker threads abandoned past a shutdown budget may still run: leave without destroying statics.
    corvane::leaveProcess(run(argc, argv));
}

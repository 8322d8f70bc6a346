/*
 * Runs the tracks tool against four fake channels that share one script, so a test controls each
 * answer and can read back what was sent. A test sets the track list, queues answers by operation
 * name, then sends a command through the dispatcher. The router passes operations to the fakes,
 * which record them and reply from the queue. Track list, registry and script belong to the
 * fixture and outlive a single command, so references issued earlier still resolve later. Answers
 * must be queued before the command that consumes them.
 */
#pragma once

// A router whose channels answer from one script (per operation, in order, then a default), a target
// registry, a cached track list and live names: everything the tracks tool reaches, recorded.

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Corvane/Channels/Channel.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Tracks/TrackDispatcher.hpp"

namespace corvane::tracktool {

using nlohmann::json;
using Call = std::pair<std::string, ChannelParams>;

struct Script {
    std::mutex mutex;
    std::map<std::string, std::deque<ChannelResult>> answers;
    // Served without being used up, so an operation with no queued answer succeeds as verified
    // however often it runs.
    ChannelResult fallback = ChannelResult::success(R"({"success":true,"verified":true,"state":"A"})");
    std::vector<Call> calls;
    // A scripted error stands for the whole route: the router's fallback channels answer it too.
    std::map<std::string, std::pair<ChannelID, ChannelResult>> pendingError;
};

class ScriptedChannel : public Channel {
  public:
    ScriptedChannel(ChannelID id, std::shared_ptr<Script> script) : id_(id), script_(std::move(script)) {}
    ChannelID id() const override { return id_; }
    std::expected<void, ChannelStartError> start() override { return {}; }
    void stop() override {}
    ChannelResult execute(const std::string& operation, const ChannelParams& params) override {
        std::lock_guard lock(script_->mutex);
        // Say accessibility drew an error for an operation. If mcu is then asked for the same
        // operation, its id differs, so it repeats that error without recording a call or taking
        // the next queued answer. When accessibility is asked again, that is a new request: the
        // entry is dropped and the queue moves on.
        if (auto pending = script_->pendingError.find(operation); pending != script_->pendingError.end()) {
            if (pending->second.first != id_) return pending->second.second;
            script_->pendingError.erase(pending);
        }
        // Recorded after the pending check, so a failed route counts as one call instead of one
        // per channel tried.
        script_->calls.emplace_back(operation, params);
        auto& queue = script_->answers[operation];
        if (queue.empty()) return script_->fallback;
        auto answer = queue.front();
        queue.pop_front();
        if (!answer.isSuccess()) script_->pendingError[operation] = {id_, answer};
        return answer;
    }
    ChannelHealth healthCheck() override { return {true, std::nullopt, "ready", ChannelVerificationStatus::runtimeReady}; }

  private:
    ChannelID id_;
    std::shared_ptr<Script> script_;
};

inline const std::string kStateA = R"({"success":true,"verified":true,"state":"A"})";
inline const std::string kStateB = R"({"success":true,"verified":false,"state":"B","reason":"readback_unavailable"})";

class TrackToolTest : public ::testing::Test {
  protected:
    // The script already exists here through its member initializer, so all four channels receive
    // the same object.
    TrackToolTest() {
        router = std::make_shared<ChannelRouter>();
        for (auto id : {ChannelID::accessibility, ChannelID::mcu, ChannelID::midiKeyCommands, ChannelID::cgEvent})
            router->registerChannel(std::make_shared<ScriptedChannel>(id, script));
        registry = std::make_shared<TargetRegistry>();
    }

    // Ids equal list positions, so an index in a test is also the track's id.
    void setTracks(const std::vector<std::string>& names) {
        tracks.clear();
        for (std::size_t i = 0; i < names.size(); ++i) {
            TrackDispatcher::TrackState t;
            t.id = static_cast<int>(i);
            t.name = names[i];
            t.isArmed = false;
            t.liveIdentityBacked = true;
            tracks.push_back(t);
        }
    }

    void answer(const std::string& operation, ChannelResult result) {
        std::lock_guard lock(script->mutex);
        script->answers[operation].push_back(std::move(result));
    }

    std::vector<Call> calls() {
        std::lock_guard lock(script->mutex);
        return script->calls;
    }
    std::vector<std::string> operations() {
        std::vector<std::string> out;
        for (auto& c : calls()) out.push_back(c.first);
        return out;
    }

    TrackDispatcher::Dependencies deps() {
        TrackDispatcher::Dependencies d;
        d.router = router;
        d.targetRegistry = registry;
        // The closures capture the fixture and read its members when asked, so a list changed
        // after this point is still seen.
        d.targetCache.tracks = [this] { return tracks; };
        d.dialogPresent = [this] {
            ++dialogAsks;
            return dialog;
        };
        d.blockingDialogRefusal = [](const std::string& operation) {
            return makeToolResult(json{{"success", false}, {"state", "C"}, {"error", "blocking_dialog"},
                                       {"operation", operation}}.dump(),
                                  true);
        };
        // Live names come from the same list as the cache, so the two agree under these defaults.
        d.liveTrackNames = [this]() -> std::optional<TargetRefResolver::TrackNames> {
            TargetRefResolver::TrackNames names;
            for (const auto& t : tracks) names[t.id] = t.name;
            return names;
        };
        d.liveTrackName = [this](std::int64_t index) -> std::optional<std::string> {
            for (const auto& t : tracks)
                if (t.id == index) return t.name;
            return std::nullopt;
        };
        // The edit works on a copy that replaces the list only when it returns true; a rejected
        // edit leaves the tracks as they were.
        d.editCachedTracks = [this](const std::function<bool(std::vector<TrackDispatcher::TrackState>&)>& edit) {
            auto copy = tracks;
            if (!edit(copy)) return false;
            tracks = copy;
            return true;
        };
        return d;
    }

    ToolResult call(const std::string& command, const json& params = json::object()) {
        return TrackDispatcher::handle(command, params, deps());
    }
    // Parsing without exceptions: text that is not JSON gives a discarded value instead of
    // throwing.
    static json body(const ToolResult& r) { return json::parse(r.text, nullptr, false); }

    // An index outside the list throws from at(). The fingerprint is taken after both fields are
    // set, so it matches the descriptor it is stored with.
    std::string issue(std::int64_t index) {
        TargetDescriptor descriptor;
        descriptor.trackIndex = index;
        descriptor.trackName = tracks.at(static_cast<std::size_t>(index)).name;
        return registry->issueReference(TargetKind::track, descriptor, descriptor.fingerprint()).rawValue;
    }

    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::shared_ptr<ChannelRouter> router;
    std::shared_ptr<TargetRegistry> registry;
    std::vector<TrackDispatcher::TrackState> tracks;
    bool dialog = false;
    int dialogAsks = 0;
};

} // namespace corvane::tracktool

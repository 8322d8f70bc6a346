#pragma once

#include "Corvane/Channels/Channel.hpp"
#include "Corvane/Core/Host/BoundedProcessRunner.hpp"
#include "Corvane/Core/Host/LogicProTarget.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

// Reaches Logic Pro through AppleScript run by osascript, and opens projects through open(1). Project
// operations never trust AppleScript's own answer: each reads back the front document or the package's
// modification time and reports what it observed.
class AppleScriptChannel final : public Channel {
public:
    using Date = std::chrono::system_clock::time_point;
    // The bounded process runner's shape: executable, arguments, output cap per stream, deadline in seconds.
    using ProcessRunner = std::function<BoundedProcessRunner::Result(
        const std::string& executable, const std::vector<std::string>& arguments, std::int64_t maxOutputBytes,
        double timeout)>;

    struct Runtime {
        std::function<bool()> isLogicProRunning;
        std::function<bool(const std::string& path)> openFile;
        std::function<ChannelResult(const std::string& script)> runScript;
        std::function<ChannelResult(const std::string& action)> executeTransportAction;
        std::function<bool(const std::string& path)> fileExists;
        std::function<std::optional<Date>(const std::string& path)> fileModificationDate;
        std::function<std::optional<std::string>()> currentDocumentPath;
        // The fragments that address the current Logic Pro, resolved anew for every script.
        std::function<LogicProAppleScriptTarget()> target;
        // The wall clock that stamps the start of a write.
        std::function<Date()> now;

        // Production: osascript and open(1) through `runner`, the file system, the current target.
        static Runtime live(ProcessRunner runner);
    };

    struct FrontIdentity {
        std::optional<std::string> path;
        std::optional<std::string> name;
        bool operator==(const FrontIdentity&) const = default;
    };

    static constexpr std::int64_t outputCap = 131'072;
    static constexpr double liveDeadlineSeconds = 5.0;

    explicit AppleScriptChannel(Runtime runtime);

    ChannelID id() const override { return ChannelID::appleScript; }
    std::expected<void, ChannelStartError> start() override;
    void stop() override;
    ChannelResult execute(const std::string& operation, const ChannelParams& params) override;
    ChannelHealth healthCheck() override;

    ChannelResult openProjectVerified(const std::string& path);
    std::optional<std::string> frontDocumentPath();
    std::optional<FrontIdentity> frontDocumentPathAndName();
    // Whether the front document has unsaved changes; none when no document is open or the answer is
    // not a plain true or false.
    std::optional<bool> frontDocumentModified();

    // The one way an AppleScript runs: osascript with one trimmed line per "-e", capped output, the deadline.
    static ChannelResult runOsascript(const ProcessRunner& runner, const std::string& script, double deadline);
    // The same over the production runner (osascript, or the platform's substitute for it).
    static ChannelResult runOsascript(const std::string& script, double deadline);
    static std::vector<std::string> osascriptArguments(const std::string& script);
    // The mapped text and whether it is an error.
    static std::pair<std::string, bool> mapOsascriptResult(const BoundedProcessRunner::Result& result);
    static std::string describe(const BoundedProcessRunner::Result& result);
    static std::string sanitizeScriptOutput(const std::string& output);
    static std::string jsonStringEscape(const std::string& text);
    static std::optional<std::string> unwrapResultText(const ChannelResult& result);
    static std::optional<std::string> parseFrontDocumentPath(const ChannelResult& result);
    static std::optional<FrontIdentity> parseFrontDocumentPathAndName(const ChannelResult& result);
    static std::optional<bool> parseFrontDocumentModified(const ChannelResult& result);
    static bool pathsReferToSameFile(const std::string& a, const std::string& b);
    static std::string savingClause(const std::string& saving);
    static ChannelResult wrapUnverified(const ChannelResult& result, const std::string& operation,
                                        const std::map<std::string, std::string>& extras);
    static std::optional<std::string> liveCurrentDocumentPath(const ProcessRunner& runner);
    static std::optional<std::string> liveCurrentDocumentPath();
    // Seconds precision, UTC, suffix Z.
    static std::string formatMtime(Date date);

    // Scripts, built from the target's fragments.
    static std::string frontDocumentPathScript(const LogicProAppleScriptTarget& target);
    static std::string frontDocumentPathAndNameScript(const LogicProAppleScriptTarget& target);
    static std::string closeFrontDocumentScript(const LogicProAppleScriptTarget& target, const std::string& clause);
    static std::string closeFrontDocumentIfAnyScript(const LogicProAppleScriptTarget& target);
    static std::string frontDocumentModifiedScript(const LogicProAppleScriptTarget& target);
    static std::string healthProbeScript(const LogicProAppleScriptTarget& target);
    static std::string saveFrontDocumentScript(const LogicProAppleScriptTarget& target);
    static std::string saveAsScript(const LogicProAppleScriptTarget& target, const std::string& path);
    static std::string openVerificationScript(const LogicProAppleScriptTarget& target, const std::string& path);
    static std::string newProjectScript(const LogicProAppleScriptTarget& target);
    static std::vector<std::string> saveAsCandidatePaths(const std::string& path);

private:
    ChannelResult newProject();
    ChannelResult saveProject();
    ChannelResult saveProjectAs(const std::string& path);

    Runtime runtime_;
};

} // namespace corvane

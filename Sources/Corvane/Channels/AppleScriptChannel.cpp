/*
 * Drives Logic Pro by running AppleScript text through /usr/bin/osascript and turning the outcome
 * into a ChannelResult. execute picks a script or action by operation name, and wrapUnverified
 * marks plain successes as unconfirmed. Process results pass through mapOsascriptResult, which
 * wraps sanitized output as a JSON "result" string; the front document readers undo that with
 * unwrapResultText before parsing. Instance methods go through the hooks in runtime_, while the
 * static live functions start osascript themselves.
 */
#include "Corvane/Channels/AppleScriptChannel.hpp"

#include "Corvane/Channels/AppleScriptSafety.hpp"
#include "Corvane/Channels/ChannelsLive.hpp"
#include "Corvane/Channels/ChannelsLog.hpp"
#include "Corvane/Channels/Envelope.hpp"
#include "Corvane/Channels/UnicodeText.hpp"
#include "Corvane/Core/Host/LogicProLifecycleLock.hpp"
#include "Corvane/Core/Host/ProcessUtils.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>

namespace corvane {

namespace {

using AppleScriptSafety::joinLines;

constexpr std::string_view kAppleScriptSubsystem = "appleScript";
using json = nlohmann::json;

std::string trimmed(std::string_view text) { return unicode::trimWhitespaceAndNewlines(text); }

std::string lowercased(std::string text) {
    // The cast matters: tolower is undefined for negative char values, which bytes of non-ASCII
    // text can be.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The path with its symbolic links resolved as far as it exists, without a trailing "/".
std::string resolvedPath(const std::string& path) {
    std::error_code ec;
    // weakly_canonical accepts a path whose tail does not exist yet. The error_code form reports
    // failure without throwing, and the path is then used as given.
    auto resolved = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
    std::string out = ec ? path : resolved.string();
    // The size test keeps the root "/" from becoming empty.
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

} // namespace

// Fills in the system clock when the caller gives none, so later uses of runtime_.now need no
// check.
AppleScriptChannel::AppleScriptChannel(Runtime runtime) : runtime_(std::move(runtime)) {
    if (!runtime_.now) runtime_.now = [] { return std::chrono::system_clock::now(); };
}

// Cannot fail and acquires nothing: osascript is started afresh for each script, so stop has
// nothing to release either.
std::expected<void, ChannelStartError> AppleScriptChannel::start() {
    channelLog(ChannelLogLevel::info, kAppleScriptSubsystem, "AppleScript channel started");
    return {};
}

void AppleScriptChannel::stop() { channelLog(ChannelLogLevel::info, kAppleScriptSubsystem, "AppleScript channel stopped"); }

// ---- osascript ----

std::vector<std::string> AppleScriptChannel::osascriptArguments(const std::string& script) {
    // Each script line becomes its own "-e" argument, which osascript joins again as lines.
    // Indentation and blank lines are dropped, so "a", an empty line and "  b" give -e a -e b. A
    // string literal spanning several lines would therefore not survive unchanged.
    std::vector<std::string> args;
    auto cps = unicode::decode(script);
    std::vector<char32_t> piece;
    auto flush = [&] {
        std::string line = unicode::trimInlineWhitespace(unicode::encode(piece));
        piece.clear();
        if (line.empty()) return;
        args.emplace_back("-e");
        args.push_back(std::move(line));
    };
    for (char32_t cp : cps) {
        if (unicode::isLineBreak(cp)) {
            flush();
            continue;
        }
        piece.push_back(cp);
    }
    // Emits the last line, which need not end in a line break.
    flush();
    return args;
}

std::string AppleScriptChannel::describe(const BoundedProcessRunner::Result& result) {
    if (const auto* output = std::get_if<BoundedProcessRunner::Output>(&result))
        return "completed(exitCode: " + std::to_string(output->exitCode) + ")";
    if (const auto* spawn = std::get_if<BoundedProcessRunner::SpawnFailed>(&result))
        return "spawnFailed(" + spawn->description + ")";
    // Whatever is neither of the two alternatives tested above reads as a timeout, so a new
    // alternative needs its own branch.
    return "timedOut";
}

std::string AppleScriptChannel::sanitizeScriptOutput(const std::string& output) {
    std::vector<char32_t> kept;
    for (char32_t cp : unicode::decode(output)) {
        // Tab, line feed, carriage return and the separators 0x1E and 0x1F stay.
        // parseFrontDocumentPathAndName splits at 0x1F, so dropping it here would make that reader
        // find nothing.
        bool allowed = cp == 0x09 || cp == 0x0A || cp == 0x0D || cp == 0x1E || cp == 0x1F;
        if (unicode::isControlOrFormat(cp) && !allowed) continue;
        kept.push_back(cp);
    }
    std::string out = trimmed(unicode::encode(kept));
    // Empty output becomes "OK". A script that returns "" for no document thus arrives as "OK",
    // which the front document parsers reject for lacking a leading "/" or a separator.
    return out.empty() ? "OK" : out;
}

std::string AppleScriptChannel::jsonStringEscape(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
        case 0x08: out += "\\b"; break;
        case 0x09: out += "\\t"; break;
        case 0x0A: out += "\\n"; break;
        case 0x0C: out += "\\f"; break;
        case 0x0D: out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04X", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

// Returns the text and whether it is an error. A timeout, a denied automation permission and other
// failures are told apart because callers react differently: only the timeout result carries the
// flags that rule out another channel or a retry.
std::pair<std::string, bool> AppleScriptChannel::mapOsascriptResult(const BoundedProcessRunner::Result& result) {
    if (std::holds_alternative<BoundedProcessRunner::TimedOut>(result)) {
        // A script that ran past its deadline may already have acted on Logic Pro; no other channel may try.
        return {envelope::failure("operation_timeout",
                                  "AppleScript error: " + describe(result) +
                                      "; the script may already have acted on Logic Pro, so no other channel is tried",
                                  {{"method", "applescript"}, {"fallback_unsafe", true}, {"safe_to_retry", false}}),
                true};
    }
    const auto* output = std::get_if<BoundedProcessRunner::Output>(&result);
    if (!output) return {"AppleScript error: " + describe(result), true};
    if (output->exitCode != 0) {
        // Tested before the general error so that a denied permission returns its remedy along
        // with the raw stderr.
        if (AppleScriptSafety::isSystemEventsAutomationDenied(output->stderr))
            return {envelope::failure(
                        "system_events_automation_denied",
                        AppleScriptSafety::systemEventsAutomationDeniedRemediation,
                        {{"osascript_stderr", output->stderr}}),
                    true};
        std::string err = trimmed(output->stderr);
        // A silent failure still needs a message, for example "osascript exited with status 1".
        if (err.empty()) err = "osascript exited with status " + std::to_string(output->exitCode);
        return {"AppleScript error: " + err, true};
    }
    return {"{\"result\":\"" + jsonStringEscape(sanitizeScriptOutput(output->stdout)) + "\"}", false};
}

// Runs the script once, with no retry, under the output cap and deadline. Failures are logged
// twice, as the process outcome and as the mapped text, because an exit code alone does not tell
// the cause.
ChannelResult AppleScriptChannel::runOsascript(const ProcessRunner& runner, const std::string& script, double deadline) {
    auto result = runner("/usr/bin/osascript", osascriptArguments(script), outputCap, deadline);
    auto [text, isError] = mapOsascriptResult(result);
    if (isError) {
        channelLog(ChannelLogLevel::error, kAppleScriptSubsystem, "AppleScript child process failed: " + describe(result));
        channelLog(ChannelLogLevel::error, kAppleScriptSubsystem, "AppleScript error: " + text);
        return ChannelResult::error(text);
    }
    return ChannelResult::success(text);
}

ChannelResult AppleScriptChannel::runOsascript(const std::string& script, double deadline) {
    return runOsascript(ChannelsLive::defaultProcessRunner(), script, deadline);
}

// Returns the inner text of {"result":"..."} and nothing for a failed result. The object is
// unwrapped only if its values are all strings; {"result":"x","ok":true} comes back whole, as does
// text that is not JSON.
std::optional<std::string> AppleScriptChannel::unwrapResultText(const ChannelResult& result) {
    if (!result.isSuccess()) return std::nullopt;
    // The last argument turns parse exceptions off; bad input yields a discarded value instead.
    auto j = json::parse(result.text, nullptr, false);
    if (!j.is_discarded() && j.is_object() && j.contains("result")) {
        bool allText = true;
        for (auto it = j.begin(); it != j.end(); ++it) allText &= it.value().is_string();
        if (allText) return j["result"].get<std::string>();
    }
    return result.text;
}

// ---- front document ----

std::string AppleScriptChannel::frontDocumentPathScript(const LogicProAppleScriptTarget& t) {
    // The count test avoids asking for a front document when none is open, and the try turns a
    // failed path read into an empty string, so neither case looks like a script error.
    return joinLines({t.tellApplicationByBundleID, "    if (count of documents) > 0 then", "        try",
                      "            return path of front document as text", "        on error",
                      "            return \"\"", "        end try", "    end if", "    return \"\"", "end tell"});
}

std::string AppleScriptChannel::frontDocumentPathAndNameScript(const LogicProAppleScriptTarget& t) {
    // Path and name are read in separate try blocks, so a document whose path cannot be read still
    // yields its name. Character id 31 is the 0x1F that the parser splits at.
    return joinLines({t.tellApplicationByBundleID, "    if (count of documents) > 0 then",
                      "        set docPath to \"\"", "        set docName to \"\"", "        try",
                      "            set docPath to path of front document as text", "        end try", "        try",
                      "            set docName to name of front document as text", "        end try",
                      "        return docPath & character id 31 & docName", "    end if", "    return \"\"",
                      "end tell"});
}

std::optional<std::string> AppleScriptChannel::parseFrontDocumentPath(const ChannelResult& result) {
    auto text = unwrapResultText(result);
    if (!text) return std::nullopt;
    std::string path = trimmed(*text);
    // Requiring an absolute path also filters out the "OK" that stands for empty output.
    if (!path.starts_with("/")) return std::nullopt;
    return path;
}

// Splits at the first 0x1F: "/tmp/a.logicx", the separator and "a" give that path and the name
// "a". A path that is not absolute is dropped while the name still counts; with neither part
// usable the result is empty.
std::optional<AppleScriptChannel::FrontIdentity> AppleScriptChannel::parseFrontDocumentPathAndName(
    const ChannelResult& result) {
    auto text = unwrapResultText(result);
    if (!text) return std::nullopt;
    std::string all = trimmed(*text);
    if (all.empty()) return std::nullopt;
    auto split = all.find('\x1F');
    if (split == std::string::npos) return std::nullopt;
    std::string path = trimmed(all.substr(0, split));
    std::string name = trimmed(all.substr(split + 1));
    FrontIdentity identity;
    if (path.starts_with("/")) identity.path = path;
    if (!name.empty()) identity.name = name;
    if (!identity.path && !identity.name) return std::nullopt;
    return identity;
}

std::optional<std::string> AppleScriptChannel::frontDocumentPath() {
    return parseFrontDocumentPath(runtime_.runScript(frontDocumentPathScript(runtime_.target())));
}

std::optional<AppleScriptChannel::FrontIdentity> AppleScriptChannel::frontDocumentPathAndName() {
    return parseFrontDocumentPathAndName(runtime_.runScript(frontDocumentPathAndNameScript(runtime_.target())));
}

// Neither takes the lifecycle lock nor checks that Logic Pro is running, and a tell block can
// launch the application. The overload without a runner does both first.
std::optional<std::string> AppleScriptChannel::liveCurrentDocumentPath(const ProcessRunner& runner) {
    auto target = LogicProAppleScriptTarget::make(LogicProTarget::resolveCurrent());
    return parseFrontDocumentPath(runOsascript(runner, frontDocumentPathScript(target), liveDeadlineSeconds));
}

std::optional<std::string> AppleScriptChannel::liveCurrentDocumentPath() {
    // A read never launches Logic Pro: a quit it would follow reads as no document.
    std::lock_guard lifecycle(ProcessUtils::logicProLifecycleMutex());
    // Checked while the lock is held and kept so until the script returns, so code taking the same
    // mutex cannot quit Logic Pro between the check and the read.
    if (!ProcessUtils::isLogicProRunning()) return std::nullopt;
    return liveCurrentDocumentPath(ChannelsLive::defaultProcessRunner());
}

// Compares resolved path text, not file identity. The "/private" cases cover macOS, where /tmp is
// a link into /private/tmp: cutting 8 characters from "/private/tmp/a.logicx" leaves
// "/tmp/a.logicx".
bool AppleScriptChannel::pathsReferToSameFile(const std::string& a, const std::string& b) {
    std::string first = resolvedPath(a), second = resolvedPath(b);
    if (first == second) return true;
    if (first.starts_with("/private") && first.substr(8) == second) return true;
    if (second.starts_with("/private") && first == second.substr(8)) return true;
    return false;
}

// ---- dispatch ----

std::string AppleScriptChannel::savingClause(const std::string& saving) {
    // Maps free text to one of three fixed clauses, so the caller's words never enter the script.
    // Letter case is ignored, and an unrecognised value saves.
    std::string lower = lowercased(saving);
    if (lower == "no" || lower == "false") return "saving no";
    if (lower == "ask") return "saving ask";
    return "saving yes";
}

// The clause is inserted verbatim, so pass only what savingClause returns.
std::string AppleScriptChannel::closeFrontDocumentScript(const LogicProAppleScriptTarget& t, const std::string& clause) {
    return joinLines({t.tellApplicationByBundleID, "    close front document " + clause, "end tell"});
}

// Asks for nothing but the application's name, which shows that it answers scripts without
// touching a document.
std::string AppleScriptChannel::healthProbeScript(const LogicProAppleScriptTarget& t) {
    return joinLines({t.tellApplicationByBundleID, "    return name", "end tell"});
}

// A script that ran without error does not prove its effect, so plain success becomes an
// unverified envelope with the original text under "raw". Errors and results that already are
// envelopes pass through, which avoids wrapping twice.
ChannelResult AppleScriptChannel::wrapUnverified(const ChannelResult& result, const std::string& operation,
                                                 const std::map<std::string, std::string>& extras) {
    if (!result.isSuccess()) return result;
    if (envelope::isHonestContractResult(result.text)) return result;
    json fields = {{"operation", operation}, {"method", "applescript"}, {"raw", result.text}};
    // Extras are written last and would replace "operation", "method" or "raw" if they used those
    // names.
    for (const auto& [k, v] : extras) fields[k] = v;
    return ChannelResult::success(envelope::unverified("readback_unavailable", fields));
}

// Dispatches by exact operation name. Required parameters are checked before anything runs, and an
// unknown name returns an error without touching Logic Pro.
ChannelResult AppleScriptChannel::execute(const std::string& operation, const ChannelParams& params) {
    auto param = [&](const char* name) -> std::optional<std::string> {
        auto it = params.find(name);
        return it == params.end() ? std::nullopt : std::optional(it->second);
    };
    if (operation == "project.new") return newProject();
    if (operation == "project.open") {
        auto path = param("path");
        if (!path) return ChannelResult::error("Missing 'path' parameter for project.open");
        return wrapUnverified(openProjectVerified(*path), operation, {{"path", *path}});
    }
    if (operation == "project.close") {
        std::string saving = param("saving").value_or("yes");
        auto result = runtime_.runScript(closeFrontDocumentScript(runtime_.target(), savingClause(saving)));
        // The reply echoes the caller's text rather than the clause used: "FALSE" is reported as
        // such although the script said "saving no".
        return wrapUnverified(result, operation, {{"saving", saving}});
    }
    if (operation == "project.save") return saveProject();
    if (operation == "project.save_as") {
        auto path = param("path");
        if (!path) return ChannelResult::error("Missing 'path' parameter for project.save_as");
        // Rejects an unsuitable path before saveProjectAs begins any work.
        if (!AppleScriptSafety::validatedProjectURL(*path, false))
            return ChannelResult::error("save_as requires an absolute .logicx project path");
        return saveProjectAs(*path);
    }
    if (operation == "transport.play" || operation == "transport.stop" || operation == "transport.record") {
        // Strips the prefix, so "transport.play" becomes the action "play".
        std::string action = operation.substr(std::string("transport.").size());
        return wrapUnverified(runtime_.executeTransportAction(action), operation, {});
    }
    return ChannelResult::error("Unsupported AppleScript operation: " + operation);
}

ChannelHealth AppleScriptChannel::healthCheck() {
    // Must come before the probe, whose tell block could otherwise launch Logic Pro merely to
    // report on its health. If the probe itself fails, its error text becomes the health detail.
    if (!runtime_.isLogicProRunning())
        return {false, std::nullopt, "Logic Pro not running", ChannelVerificationStatus::unavailable};
    auto probe = runtime_.runScript(healthProbeScript(runtime_.target()));
    if (!probe.isSuccess()) return {false, std::nullopt, probe.text, ChannelVerificationStatus::unavailable};
    return {true, std::nullopt, "AppleScript ready", ChannelVerificationStatus::runtimeReady};
}

} // namespace corvane

/*
 * Builds the AppleScript texts for opening, creating, saving and closing projects, runs them, and
 * decides from separate readings whether the operation took effect. A script is built from a
 * freshly resolved target and handed to runtime_.runScript, and its reply is then weighed against
 * the front document or file modification times. Readings that serve as a baseline have to be
 * taken before the script runs, because afterwards the old state is gone. Opening is the longest
 * path, since it may retry and may close another project, and it does the latter only after ruling
 * out unsaved work. The operations share no state beyond runtime_.
 */
#include "Corvane/Channels/AppleScriptChannel.hpp"

#include "Corvane/Channels/AppleScriptSafety.hpp"
#include "Corvane/Channels/Envelope.hpp"
#include "Corvane/Channels/UnicodeText.hpp"

#include <nlohmann/json.hpp>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <set>

namespace corvane {

namespace {

using AppleScriptSafety::joinLines;

using json = nlohmann::json;

std::string trimmedReply(std::string_view text) { return unicode::trimWhitespaceAndNewlines(text); }

// Resolves symbolic links so that the expected path has the form the application is likely to
// report; on macOS "/tmp/Song.logicx" becomes "/private/tmp/Song.logicx". A path whose last parts
// do not exist yet still resolves, and on a file system error the path is used as given.
std::string resolvedForScript(const std::string& path) {
    std::error_code ec;
    auto resolved = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
    return ec ? path : resolved.string();
}

} // namespace

// Flooring drops the fraction before the conversion, so 1.9 seconds after the epoch reads
// "1970-01-01T00:00:01Z". That affects the reported text alone: the save checks compare the
// unrounded dates.
std::string AppleScriptChannel::formatMtime(Date date) {
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(date));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Polls up to 25 times with 0.2 second pauses until the front document's path equals the expected
// one. The try block lets a round fail quietly, for instance while the document has no readable
// path, and the closing error is what makes the script fail, so callers need to check only for
// success. "/private" is 8 characters long, so text from character 9 of "/private/tmp/Song.logicx"
// is "/tmp/Song.logicx", which lets either spelling match the other.
std::string AppleScriptChannel::openVerificationScript(const LogicProAppleScriptTarget& t, const std::string& path) {
    // Resolving comes before escaping: the file system must see the real name, and the escaped
    // form is valid only inside the script's quotes.
    const std::string expected = AppleScriptSafety::escapePathLiteral(resolvedForScript(path));
    return joinLines({
        t.tellApplicationByBundleID,
        "    repeat 25 times",
        "        if (count of documents) > 0 then",
        "            try",
        "                set docPath to path of front document as text",
        "                -- Normalize: strip trailing slash for comparison",
        "                if docPath ends with \"/\" then set docPath to text 1 thru -2 of docPath",
        "                set expectedPath to \"" + expected + "\"",
        "                if expectedPath ends with \"/\" then set expectedPath to text 1 thru -2 of expectedPath",
        "                if docPath is expectedPath then return \"opened\"",
        "                -- Also check without /private prefix",
        "                if docPath starts with \"/private\" and (text 9 thru -1 of docPath) is expectedPath then return "
        "\"opened\"",
        "                if expectedPath starts with \"/private\" and docPath is (text 9 thru -1 of expectedPath) then "
        "return \"opened\"",
        "            end try",
        "        end if",
        "        delay 0.2",
        "    end repeat",
        "    error \"Timed out waiting for Logic Pro to open the requested project\"",
        "end tell",
    });
}

// Picks the menu item by position, not by title, so the script does not depend on the interface
// language. It then waits up to 20 rounds of 0.2 seconds, 4 seconds in pauses, for a window and
// returns its name, or "" if none appears. A window that was already open satisfies the wait too,
// which is why newProject compares the front document's identity instead of relying on this reply.
std::string AppleScriptChannel::newProjectScript(const LogicProAppleScriptTarget& t) {
    return joinLines({t.activateByBundleID, "tell application \"System Events\"",
                      "    tell " + t.systemEventsProcessTarget,
                      "        click menu item 1 of menu 1 of menu bar item 3 of menu bar 1", "        repeat 20 times",
                      "            delay 0.2", "            if (count of windows) > 0 then",
                      "                return name of window 1", "            end if", "        end repeat",
                      "    end tell", "end tell", "return \"\""});
}

// Has no branch for a document without a path; saveProject turns that case away before it builds
// this script.
std::string AppleScriptChannel::saveFrontDocumentScript(const LogicProAppleScriptTarget& t) {
    return joinLines({t.tellApplicationByBundleID, "    save front document", "end tell"});
}

// The path is sent as the caller gave it, with no ".logicx" added, so the package may turn up
// under either name that saveAsCandidatePaths lists.
std::string AppleScriptChannel::saveAsScript(const LogicProAppleScriptTarget& t, const std::string& path) {
    return joinLines({t.tellApplicationByBundleID,
                      "    save front document in (POSIX file \"" + AppleScriptSafety::escapePathLiteral(path) + "\")",
                      "end tell"});
}

// "/m/Song" yields "/m/Song" and "/m/Song.logicx", while "/m/Song.logicx" yields itself alone. The
// order counts, because saveProjectAs takes the first one that exists. The suffix test is
// case-sensitive.
std::vector<std::string> AppleScriptChannel::saveAsCandidatePaths(const std::string& path) {
    if (path.ends_with(".logicx")) return {path};
    return {path, path + ".logicx"};
}

std::string AppleScriptChannel::frontDocumentModifiedScript(const LogicProAppleScriptTarget& t) {
    return joinLines({t.tellApplicationByBundleID, "    if (count of documents) > 0 then",
                      "        return modified of front document", "    end if", "    return \"\"", "end tell"});
}

// The count test makes closing with nothing open a quiet no-op instead of a script error. The
// clause is built for "no", so a caller must first establish that the front document has no
// unsaved changes.
std::string AppleScriptChannel::closeFrontDocumentIfAnyScript(const LogicProAppleScriptTarget& t) {
    return joinLines({t.tellApplicationByBundleID, "    if (count of documents) > 0 then",
                      "        close front document " + savingClause("no"), "    end if", "end tell"});
}

// Keeps "unknown" apart from "unchanged": "True" with a trailing newline gives true, while the ""
// returned when no document is open gives no value. Turning an unreadable answer into false would
// let openProjectVerified close a project whose edits are still unsaved.
std::optional<bool> AppleScriptChannel::parseFrontDocumentModified(const ChannelResult& result) {
    auto text = unwrapResultText(result);
    if (!text) return std::nullopt;
    std::string answer = trimmedReply(*text);
    for (auto& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (answer == "true") return true;
    if (answer == "false") return false;
    return std::nullopt;
}

std::optional<bool> AppleScriptChannel::frontDocumentModified() {
    return parseFrontDocumentModified(runtime_.runScript(frontDocumentModifiedScript(runtime_.target())));
}

// A true answer from openFile is not taken as proof; success is reported only once the
// verification script or a later reading finds the requested project in front. When the first
// attempt fails, the next step depends on the front document: the requested project means success,
// no reading means one more open, and a different document means a retry only if it can be closed
// without loss.
ChannelResult AppleScriptChannel::openProjectVerified(const std::string& path) {
    if (!runtime_.openFile(path)) return ChannelResult::error("Failed to open: " + path);
    auto verification = runtime_.runScript(openVerificationScript(runtime_.target(), path));
    if (verification.isSuccess()) return ChannelResult::success("Opened: " + path);
    const std::string firstError = verification.text;
    // Checked before further scripts are sent, since telling an application that is not running to
    // do something can launch it.
    if (!runtime_.isLogicProRunning())
        return ChannelResult::error("Failed to verify opened project: " + path + ". " + firstError);

    // A second look after the script gave up: the project may have come to the front since the
    // last poll, or its path may be spelled differently and still name the same file, which the
    // script's text comparison cannot see.
    auto front = frontDocumentPathAndName();
    if (front && front->path && pathsReferToSameFile(*front->path, path))
        return ChannelResult::success("Opened: " + path);

    if (!front) {
        // No front document was read, so whatever may be open cannot be known to be saved: nothing is
        // closed and the open is asked for once more.
        if (!runtime_.openFile(path)) return ChannelResult::error("Failed to open: " + path);
        auto retry = runtime_.runScript(openVerificationScript(runtime_.target(), path));
        if (retry.isSuccess()) return ChannelResult::success("Opened: " + path);
        if (auto frontPath = frontDocumentPath(); frontPath && pathsReferToSameFile(*frontPath, path))
            return ChannelResult::success("Opened: " + path);
        return ChannelResult::error("Failed to verify opened project: " + path + ". " + retry.text);
    }

    // Another document is in front. Closing it to retry is safe only when it is a saved project without
    // unsaved changes; an untitled document, edits since the last save, or a state that cannot be read
    // all keep it open.
    std::string refusal;
    // The untitled case comes first because such a document has no path from which it could be
    // reopened. The variable declared in the second condition stays in scope for the third, where
    // it is known to hold a value.
    if (!front->path) {
        refusal = "project.open could not verify the requested project and the current front document is "
                  "untitled; refusing to close an unsaved document to retry";
    } else if (auto modified = frontDocumentModified(); !modified.has_value()) {
        refusal = "project.open could not verify the requested project and whether the project in front has "
                  "unsaved changes could not be read; refusing to close it to retry, which could discard them";
    } else if (*modified) {
        refusal = "project.open could not verify the requested project and another project with unsaved changes "
                  "is in front; refusing to close it without saving to retry, which would discard them";
    }
    if (!refusal.empty()) {
        json fields = {{"operation", "project.open"},
                       {"method", "applescript"},
                       {"path", path},
                       {"verification_error", firstError}};
        if (front->path) fields["front_document_path"] = *front->path;
        if (front->name) fields["front_document_name"] = *front->name;
        return ChannelResult::error(envelope::failure("unsupported_state", refusal, fields));
    }

    // The project in front is saved and unchanged: closing it loses nothing, and it is reopened if the
    // retry fails, so Logic Pro is left showing what it showed.
    const std::string previous = *front->path;
    // The result is not examined, because the verification after the reopen decides the outcome
    // either way.
    runtime_.runScript(closeFrontDocumentIfAnyScript(runtime_.target()));
    if (!runtime_.openFile(path)) {
        runtime_.openFile(previous);
        return ChannelResult::error("Failed to open after closing current project: " + path);
    }
    auto retry = runtime_.runScript(openVerificationScript(runtime_.target(), path));
    if (retry.isSuccess()) return ChannelResult::success("Opened: " + path);
    // This look has to come before the previous project is reopened; otherwise a requested project
    // that opened late would be covered again and reported as a failure.
    if (auto frontPath = frontDocumentPath(); frontPath && pathsReferToSameFile(*frontPath, path))
        return ChannelResult::success("Opened: " + path);
    runtime_.openFile(previous);
    return ChannelResult::error("Failed to verify opened project: " + path + ". " + retry.text);
}

// The identity is read on both sides of the script, because the script's own reply cannot tell a
// new project from one that was already open.
ChannelResult AppleScriptChannel::newProject() {
    auto before = frontDocumentPathAndName();
    auto result = runtime_.runScript(newProjectScript(runtime_.target()));
    auto after = frontDocumentPathAndName();
    if (!result.isSuccess()) return result;

    std::map<std::string, std::string> observed;
    {
        // Parsing with exceptions turned off lets a plain-text reply through. {"result": "Untitled
        // 1"} gives the name Untitled 1, text that is not a JSON object is used whole, and an
        // object without a string "result" gives no name.
        auto j = json::parse(result.text, nullptr, false);
        std::string name;
        if (!j.is_discarded() && j.is_object() && j.contains("result") && j["result"].is_string())
            name = trimmedReply(j["result"].get<std::string>());
        else if (j.is_discarded() || !j.is_object())
            name = trimmedReply(result.text);
        if (!name.empty()) observed["observed_name"] = name;
    }
    if (after) {
        if (after->name) observed["observed_document_name"] = *after->name;
        if (after->path) observed["observed_document_path"] = *after->path;
    }
    // Without a reading afterwards nothing counts as changed, while a document where none was read
    // before does. Names are compared as well as paths because two untitled documents both lack a
    // path and differ at most by name.
    bool changed = after && (!before || after->path != before->path || after->name != before->name);
    if (changed) return wrapUnverified(result, "project.new", observed);

    json fields = json::object();
    for (const auto& [k, v] : observed) fields[k] = v;
    fields["operation"] = "project.new";
    fields["method"] = "applescript";
    fields["raw"] = result.text;
    return ChannelResult::error(envelope::failure(
        "readback_mismatch", "project.new completed but the front document identity did not change", fields));
}

ChannelResult AppleScriptChannel::saveProject() {
    auto documentPath = runtime_.currentDocumentPath();
    if (!documentPath || trimmedReply(*documentPath).empty())
        return ChannelResult::error(envelope::failure(
            "unsupported_state",
            "front document is untitled (no on-disk path); use project.save_as with an absolute .logicx path to write "
            "and verify it",
            {{"operation", "project.save"}, {"method", "applescript"}}));
    const std::string& path = *documentPath;
    // The old modification time and the clock must both be read before the save; read later, they
    // could already reflect the write they are meant to detect.
    auto previous = runtime_.fileModificationDate(path);
    auto started = runtime_.now();
    auto result = runtime_.runScript(saveFrontDocumentScript(runtime_.target()));
    auto observed = runtime_.fileModificationDate(path);
    // A reply already in the envelope form goes back as it stands instead of being wrapped a
    // second time.
    if (envelope::isHonestContractResult(result.text)) return result;

    json fields = {{"operation", "project.save"},
                   {"method", "applescript"},
                   {"verify_source", "file_mtime"},
                   {"raw", result.text},
                   {"document_path", path}};
    if (observed) fields["observed_mtime"] = formatMtime(*observed);
    if (previous) fields["previous_mtime"] = formatMtime(*previous);
    // Either sign of a write is enough. With a previous time of 10:00:00 and a start at 10:05:00,
    // a file stamped 10:05:01 passes the first test, and one stamped 10:04:58 by a lagging clock
    // still passes the second. An unchanged 10:00:00 passes neither.
    bool verified = observed && (*observed >= started || (previous && *observed > *previous));
    if (verified) return ChannelResult::success(envelope::verified(fields));
    // Tested after the file check on purpose: a script that failed or ran out of time may still
    // have written the package, and the file's time then outweighs the script's error.
    if (!result.isSuccess()) return result;
    fields["reason_detail"] = "save reported success but the .logicx package mtime did not advance";
    return ChannelResult::success(envelope::unverified("readback_mismatch", fields));
}

// Existence and dates are recorded separately, since a package can exist while its date cannot be
// read. In that case there is no baseline, and the save is not reported as verified.
ChannelResult AppleScriptChannel::saveProjectAs(const std::string& path) {
    auto started = runtime_.now();
    auto candidates = saveAsCandidatePaths(path);
    std::set<std::string> existedBefore;
    std::map<std::string, Date> datesBefore;
    for (const auto& candidate : candidates) {
        if (!runtime_.fileExists(candidate)) continue;
        existedBefore.insert(candidate);
        if (auto date = runtime_.fileModificationDate(candidate)) datesBefore[candidate] = *date;
    }
    auto result = runtime_.runScript(saveAsScript(runtime_.target(), path));
    if (!result.isSuccess() || envelope::isHonestContractResult(result.text)) return result;

    json fields = {{"operation", "project.save_as"}, {"method", "applescript"}, {"path", path}, {"raw", result.text}};
    std::optional<std::string> written;
    for (const auto& candidate : candidates)
        if (runtime_.fileExists(candidate)) {
            written = candidate;
            break;
        }
    if (!written)
        return ChannelResult::error(envelope::failure(
            "readback_mismatch", "project.save_as completed but no .logicx package was observed at the requested path",
            fields));

    auto observed = runtime_.fileModificationDate(*written);
    if (observed) fields["observed_mtime"] = formatMtime(*observed);
    std::optional<Date> previous;
    if (auto it = datesBefore.find(*written); it != datesBefore.end()) {
        previous = it->second;
        fields["previous_mtime"] = formatMtime(*previous);
    }
    bool verified;
    std::string hint;
    // Overwriting needs proof that the time moved, because the old package would be found even if
    // nothing had been written. For a package that was absent before, its appearance is the
    // evidence, and a readable time completes it.
    if (existedBefore.contains(*written)) {
        verified = previous && observed && (*observed > *previous || *observed >= started);
        hint = "project.save_as completed but the existing .logicx package modification time did not advance";
    } else {
        verified = observed.has_value();
        hint = "project.save_as completed but no modification time could be read from the new .logicx package";
    }
    // Names the package actually found, which can be "/m/Song.logicx" while "path" still holds the
    // requested "/m/Song".
    fields["observed"] = *written;
    if (verified) return ChannelResult::success(envelope::verified(fields));
    return ChannelResult::error(envelope::failure("readback_mismatch", hint, fields));
}

} // namespace corvane

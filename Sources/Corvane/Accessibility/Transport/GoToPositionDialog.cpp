// The Go To Position driver: parameters, the frontmost gate, the cross-process lock, the per-run
// issuance ledger, the script run and, after a failed run, the timeout cleanup.

#include "Corvane/Accessibility/Transport/GoToPositionDialog.hpp"
#include "Corvane/Accessibility/Modal/PostLeafSettlement.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Channels/FrontmostGate.hpp"
#include "Corvane/Core/Host/SecureFD.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Platform/Files/UserDirectories.hpp"

namespace corvane {

namespace {

using nlohmann::json;
using HonestContract::FailureError;
using Stage = AccessibilityChannel::DialogIssuanceStage;
using Outcome = AccessibilityChannel::GoToPositionDialogOutcome;
using CleanupMode = AccessibilityChannel::GoToPositionCleanupMode;

const char* kInvalidHint = "goto_position requires 'bar' (Int 1..9999) or 'position' (B.B.S.S)";

// Takes an optional sign and digits, nothing else: "+7" and "007" give 7, while "", "-" and " 7"
// give nullopt. The limit of 18 characters keeps std::stoll from overflowing and throwing, since
// the type holds any 18-digit number.
std::optional<long long> signedDecimal(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    for (std::size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return std::nullopt;
    return std::stoll(text);
}

// Names the run directory. The kernel's random UUID is used when it can be read; otherwise the
// process id and the steady clock stand in. A clash is not fatal, because creating a directory
// that already exists fails.
std::string uuidText() {
    std::ifstream in("/proc/sys/kernel/random/uuid");
    std::string id;
    if (in) std::getline(in, id);
    if (id.empty()) {
        std::ostringstream fallback;
        fallback << ::getpid() << "-" << std::chrono::steady_clock::now().time_since_epoch().count();
        id = fallback.str();
    }
    for (auto& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return id;
}

// Creates the file exclusively with the content; false when it cannot be written whole.
bool writeNewFile(const std::filesystem::path& path, const std::string& content) {
    // O_EXCL refuses a name that already exists and O_NOFOLLOW a link in its place, so the content
    // lands in a new file that only this user can read.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // A short write counts as a failure, since a cut-off marker could not be recognised later.
    bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    // close stands first in the expression so that the descriptor is released even after a failed
    // write, and its own failure counts too.
    ok = ::close(fd) == 0 && ok;
    return ok;
}

// A marker or a snapshot is a few bytes, written by the dialog's script into the run's folder: a
// link, a FIFO or a device in its place is refused without waiting on it.
std::optional<std::string> readFile(const std::filesystem::path& path) {
    auto content = SecureFD::readRegularFile(path.string(), 4096, SecureFD::FinalLink::refuse);
    if (!content) return std::nullopt;
    return std::move(*content);
}

// Must run after the last use of the ledger and the snapshot, including use by the cleanup script.
// Errors are ignored because a leftover directory does not change the answer to the caller.
void removeRunDirectory(const std::optional<DialogIssuanceLedger>& ledger) {
    if (!ledger) return;
    std::error_code ignored;
    std::filesystem::remove_all(ledger->directory(), ignored);
}

std::string boolText(bool b) { return b ? "true" : "false"; }

// " menu_actuation_attempted=" searched from the end: true, false or indeterminate.
Outcome::MenuActuation trailingMenuActuation(const std::string& text) {
    const std::string key = " menu_actuation_attempted=";
    auto at = text.rfind(key);
    if (at == std::string::npos) return Outcome::MenuActuation::indeterminate;
    // The rest must be exactly one word. "... menu_actuation_attempted=true" is attempted, but
    // "=true, retried" is indeterminate, as is a text without the key.
    auto rest = text.substr(at + key.size());
    if (rest == "true") return Outcome::MenuActuation::attempted;
    if (rest == "false") return Outcome::MenuActuation::notAttempted;
    return Outcome::MenuActuation::indeterminate;
}

// The order matters: the menu text also contains "cleanup was not observed" and would be taken for
// a dialog left open if the general test came first. A text with neither phrase counts as closed.
Outcome::CleanupVerdict postLeafVerdict(const std::string& text, const std::string& marker) {
    if (text.starts_with(marker + ": menu cleanup was not observed")) return Outcome::CleanupVerdict::menuUnobserved;
    if (text.find("cleanup was not observed") != std::string::npos) return Outcome::CleanupVerdict::dialogUnobserved;
    return Outcome::CleanupVerdict::closed;
}

Outcome make(Outcome::Kind kind) {
    Outcome o;
    o.kind = kind;
    return o;
}

ChannelResult failureResult(FailureError error, const std::string& hint, const json& fields) {
    return ChannelResult::error(HonestContract::encodeFailure(error, hint, fields));
}

// A key present in both takes the added value, so later merges override earlier fields.
json merged(json base, const json& added) {
    for (auto it = added.begin(); it != added.end(); ++it) base[it.key()] = it.value();
    return base;
}

} // namespace

// ---- small types -------------------------------------------------------------------------------

void GoToPositionDialogExecutionLock::release() {
    // A negative descriptor marks a lock already released. Without the test, a second call could
    // unlock and close an unrelated file that has since been given the same number.
    if (fileDescriptor_ < 0) return;
    ::flock(fileDescriptor_, LOCK_UN);
    ::close(fileDescriptor_);
    fileDescriptor_ = -1;
}

// Parsing runs without exceptions, so malformed text arrives as a discarded value. The result must
// be a string inside an object; other keys are ignored.
std::optional<GotoPositionDialogScriptPayload> GotoPositionDialogScriptPayload::decode(const std::string& text) {
    auto parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    auto it = parsed.find("result");
    if (it == parsed.end() || !it->is_string()) return std::nullopt;
    return GotoPositionDialogScriptPayload{it->get<std::string>()};
}

// These texts serve two purposes: they are compared with the marker in the ledger file and built
// into result codes. Changing one breaks the reading of the ledger unless whatever writes the
// markers changes too.
std::string_view rawValue(Stage stage) {
    switch (stage) {
    case Stage::notIssued: return "NOT_ISSUED";
    case Stage::leafArmed: return "LEAF_ARMED";
    case Stage::selectAllArmed: return "SELECT_ALL_ARMED";
    case Stage::positionInputArmed: return "POSITION_INPUT_ARMED";
    case Stage::returnArmed: return "RETURN_ARMED";
    case Stage::unknown: return "unknown";
    }
    return "unknown";
}

// Tells how far a run got that did not report back itself. No ledger, an unreadable file and an
// unrecognised marker all give unknown, which callers must treat as "input may have been sent",
// not as "nothing happened".
Stage readDialogIssuanceStage(const std::optional<DialogIssuanceLedger>& ledger) {
    if (!ledger) return Stage::unknown;
    auto text = readFile(ledger->url);
    if (!text) return Stage::unknown;
    // Surrounding blanks are cut by hand so that a line break after the marker does not spoil the
    // comparison: "RETURN_ARMED\n" is still returnArmed.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t b = 0, e = text->size();
    while (b < e && blank((*text)[b])) ++b;
    while (e > b && blank((*text)[e - 1])) --e;
    auto marker = text->substr(b, e - b);
    for (auto stage : {Stage::notIssued, Stage::leafArmed, Stage::selectAllArmed, Stage::positionInputArmed,
                       Stage::returnArmed})
        if (marker == rawValue(stage)) return stage;
    return Stage::unknown;
}

// ---- outcomes ----------------------------------------------------------------------------------

bool Outcome::isPostLeaf() const {
    // These are the kinds for which classification fills in the verdict, so the verdict should be
    // consulted only when this is true.
    return kind == Kind::dialogActuationIssued || kind == Kind::dialogSubmissionNotIssued ||
           kind == Kind::dialogInputIssued || kind == Kind::dialogSubmissionIssued;
}

// Builds a stable machine-readable code. An input-issued outcome with stage selectAllArmed and a
// closed dialog gives "dialog_input_issued_SELECT_ALL_ARMED_cleanup_closed_true".
std::string Outcome::code() const {
    // Only the closed verdict gives "true". A menu closed by a later cleanup has the verdict
    // menuReconciled and gives "false" here, while menuState reports it as closed.
    const std::string closed = boolText(verdict == CleanupVerdict::closed);
    switch (kind) {
    case Kind::menuValidationUnreadable: return "menu_validation_unreadable";
    case Kind::menuPickFailed: return "menu_pick_failed";
    case Kind::menuCleanupUnobserved:
        return "menu_could_not_be_closed_menu_actuation_attempted_" + boolText(afterMenuActuation);
    case Kind::dialogPreexisting: return "dialog_preexisting";
    case Kind::dialogPreexistenceUnreadable: return "dialog_preexistence_unreadable";
    case Kind::dialogActuationIssued: return "dialog_actuation_issued_cleanup_closed_" + closed;
    case Kind::dialogSubmissionNotIssued: return "dialog_submission_not_issued_cleanup_closed_" + closed;
    case Kind::dialogInputIssued:
        return "dialog_input_issued_" + std::string(rawValue(stage)) + "_cleanup_closed_" + closed;
    case Kind::dialogSubmissionIssued: return "dialog_submission_issued_cleanup_closed_" + closed;
    case Kind::executionFailed:
        // A failed run has no verdict from the script, so the flag comes from cleanupClosed, the
        // answer of the cleanup that followed.
        return "execution_failed_issuance_" + std::string(rawValue(stage)) + "_cleanup_closed_" + boolText(cleanupClosed);
    case Kind::menuNotFound: return "menu_not_found";
    case Kind::menuStateUnreadable: return "menu_state_unreadable";
    case Kind::menuDisabled: return "menu_disabled";
    case Kind::dialogUnidentifiedNewWindow: return "dialog_unidentified_new_window";
    case Kind::dialogAppearanceUnreadable: return "dialog_appearance_unreadable";
    case Kind::malformedPayload: return "malformed_payload";
    case Kind::unexpectedResult: return "unexpected_result";
    case Kind::driven: return "driven";
    }
    return "unexpected_result";
}

// Answers whether the menu item was clicked. Some kinds carry this from the script's text, some
// settle it by their nature, and the rest have to admit that it is unknown.
Outcome::MenuActuation Outcome::derivedMenuActuation() const {
    switch (kind) {
    case Kind::menuValidationUnreadable:
    case Kind::menuPickFailed:
    case Kind::dialogPreexisting:
    // For these four kinds the script stated the fact in its text and the classifier stored it.
    case Kind::dialogPreexistenceUnreadable: return menuActuation;
    case Kind::menuCleanupUnobserved: return afterMenuActuation ? MenuActuation::attempted : MenuActuation::notAttempted;
    case Kind::executionFailed:
        // Select-all, position input and Return come after the menu step, so those stages prove it
        // was reached. notIssued, leafArmed and unknown prove nothing either way, because the
        // script stopped without an answer.
        return stage == Stage::selectAllArmed || stage == Stage::positionInputArmed || stage == Stage::returnArmed
                   ? MenuActuation::attempted
                   : MenuActuation::indeterminate;
    case Kind::menuNotFound:
    case Kind::menuStateUnreadable: return MenuActuation::notAttempted;
    case Kind::menuDisabled:
    case Kind::dialogUnidentifiedNewWindow:
    case Kind::dialogAppearanceUnreadable: return MenuActuation::attempted;
    case Kind::malformedPayload:
    case Kind::unexpectedResult: return MenuActuation::indeterminate;
    case Kind::dialogActuationIssued:
    case Kind::dialogSubmissionNotIssued:
    case Kind::dialogInputIssued:
    case Kind::dialogSubmissionIssued:
    case Kind::driven: return MenuActuation::attempted;
    }
    return MenuActuation::indeterminate;
}

// Reports the menu separately from the dialog. Kinds not settled in the switch or by a verdict,
// such as malformedPayload, end as "unobserved", so no closed menu is claimed without evidence.
std::string Outcome::menuState() const {
    switch (kind) {
    case Kind::menuValidationUnreadable:
    case Kind::menuNotFound:
    case Kind::menuStateUnreadable:
    case Kind::menuDisabled: return "closed";
    // The reconciled flag is set by runGoToPositionDialog once a later cleanup has confirmed that
    // the menu is closed.
    case Kind::menuCleanupUnobserved: return reconciled ? "closed" : "could_not_be_closed";
    case Kind::executionFailed: return cleanupClosed ? "closed" : "unobserved";
    default: break;
    }
    if (isPostLeaf()) {
        // A menu closed by the later cleanup is as closed as one that the script closed itself.
        if (verdict == CleanupVerdict::closed || verdict == CleanupVerdict::menuReconciled) return "closed";
        if (verdict == CleanupVerdict::menuUnobserved) return "could_not_be_closed";
        return "unobserved";
    }
    return "unobserved";
}

// Turns the script's text into an Outcome. Most tests look at a prefix only, so a longer, more
// specific prefix must come before the shorter one it begins with. Undecodable text becomes
// malformedPayload, and decodable but unknown text becomes unexpectedResult.
Outcome AccessibilityChannel::classifyGoToPositionScriptResult(const std::string& channelText) {
    using K = Outcome::Kind;
    auto payload = GotoPositionDialogScriptPayload::decode(channelText);
    if (!payload) return make(K::malformedPayload);
    const std::string& t = payload->result;
    auto starts = [&t](const char* prefix) { return t.starts_with(prefix); };
    if (t == "OK") return make(K::driven);
    if (starts("MENU_NOT_FOUND")) return make(K::menuNotFound);
    if (t == "MENU_STATE_UNREADABLE") return make(K::menuStateUnreadable);
    if (t == "MENU_DISABLED") return make(K::menuDisabled);
    if (t == "MENU_VALIDATION_UNREADABLE" || starts("MENU_VALIDATION_UNREADABLE:")) {
        auto o = make(K::menuValidationUnreadable);
        const std::string key = "MENU_VALIDATION_UNREADABLE: menu_actuation_attempted=";
        // Only an exact "false" after the key counts as not attempted. The bare text or any other
        // ending is taken as attempted, the more cautious reading; trailingMenuActuation would
        // call the same case indeterminate.
        bool notAttempted = t.starts_with(key) && t.substr(key.size()) == "false";
        o.menuActuation = notAttempted ? Outcome::MenuActuation::notAttempted : Outcome::MenuActuation::attempted;
        return o;
    }
    auto withActuation = [&t](K kind) {
        auto o = make(kind);
        o.menuActuation = trailingMenuActuation(t);
        return o;
    };
    if (starts("DIALOG_PREEXISTING")) return withActuation(K::dialogPreexisting);
    if (starts("DIALOG_PREEXISTENCE_UNREADABLE")) return withActuation(K::dialogPreexistenceUnreadable);
    // This test and the next must come before the plain MENU_PICK_FAILED prefix. Otherwise a menu
    // that may still be open would become menuPickFailed, which finishGoToPosition reports as safe
    // to retry.
    if (starts("MENU_PICK_FAILED: menu state was not observed closed at entry")) return make(K::menuCleanupUnobserved);
    if (starts("MENU_PICK_FAILED: menu cleanup was not observed")) {
        auto o = make(K::menuCleanupUnobserved);
        // The longer prefix tells whether the menu item had already been clicked when the cleanup
        // failed. That decides both the reported actuation and whether another cleanup is tried.
        o.afterMenuActuation = starts("MENU_PICK_FAILED: menu cleanup was not observed after menu actuation");
        return o;
    }
    if (starts("MENU_PICK_FAILED")) return withActuation(K::menuPickFailed);
    if (starts("DIALOG_UNIDENTIFIED_NEW_WINDOW")) return make(K::dialogUnidentifiedNewWindow);
    if (starts("DIALOG_APPEARANCE_UNREADABLE")) return make(K::dialogAppearanceUnreadable);
    // The marker must be the whole text before ": menu cleanup was not observed", including the
    // stage where there is one. Passing just "DIALOG_INPUT_ISSUED" for a select-all text would
    // miss the menu case and yield dialogUnobserved.
    auto postLeaf = [&t](K kind, const std::string& marker, Stage stage = Stage::unknown) {
        auto o = make(kind);
        o.verdict = postLeafVerdict(t, marker);
        o.stage = stage;
        return o;
    };
    if (starts("DIALOG_ACTUATION_ISSUED")) return postLeaf(K::dialogActuationIssued, "DIALOG_ACTUATION_ISSUED");
    if (starts("DIALOG_SUBMISSION_NOT_ISSUED"))
        return postLeaf(K::dialogSubmissionNotIssued, "DIALOG_SUBMISSION_NOT_ISSUED");
    // The two input texts are told apart by their stage. Any other stage after DIALOG_INPUT_ISSUED
    // falls through to unexpectedResult.
    if (starts("DIALOG_INPUT_ISSUED: SELECT_ALL_ARMED"))
        return postLeaf(K::dialogInputIssued, "DIALOG_INPUT_ISSUED: SELECT_ALL_ARMED", Stage::selectAllArmed);
    if (starts("DIALOG_INPUT_ISSUED: POSITION_INPUT_ARMED"))
        return postLeaf(K::dialogInputIssued, "DIALOG_INPUT_ISSUED: POSITION_INPUT_ARMED", Stage::positionInputArmed);
    if (starts("DIALOG_SUBMISSION_ISSUED")) return postLeaf(K::dialogSubmissionIssued, "DIALOG_SUBMISSION_ISSUED");
    return make(K::unexpectedResult);
}

// Never loses the original answer: if either side is not an object, or encoding yields nothing,
// the input text is returned unchanged. On equal keys the added fields win.
std::string AccessibilityChannel::mergeResultFields(const std::string& jsonText, const json& fields) {
    auto parsed = json::parse(jsonText, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !fields.is_object()) return jsonText;
    for (auto it = fields.begin(); it != fields.end(); ++it) parsed[it.key()] = it.value();
    auto text = HonestContract::encodeFields(parsed);
    return text.empty() ? jsonText : text;
}

// ---- the driver's pieces ------------------------------------------------------------------------

namespace GoToPositionDialog {

std::variant<std::string, ChannelResult> positionText(const ChannelParams& params) {
    auto invalid = [] { return ChannelResult::error(HonestContract::encodeFailure(FailureError::invalidParams, kInvalidHint)); };
    if (auto bar = params.find("bar"); bar != params.end() && !bar->second.empty()) {
        // A bar that is not a number is passed over in favour of position, whereas a number
        // outside 1 to 9999 is refused at once.
        if (auto n = signedDecimal(bar->second)) {
            if (*n < 1 || *n > 9999) return invalid();
            return std::to_string(*n) + ".1.1.1";
        }
    }
    auto position = params.find("position");
    if (position == params.end()) return invalid();
    const std::string& text = position->second;
    // Tested before the split so that a timecode such as "01:00:00:00" gets its own message
    // instead of the general parameter hint.
    if (text.find(':') != std::string::npos)
        return ChannelResult::error("AX gotoPosition cannot handle timecode (use MCU mmc_locate)");
    std::vector<long long> pieces;
    std::size_t start = 0;
    // Empty pieces are kept rather than skipped, so "1..1.1" and "5.1.1." fail in signedDecimal
    // instead of passing with a part dropped.
    while (true) {
        auto dot = text.find('.', start);
        auto value = signedDecimal(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (!value) return invalid();
        pieces.push_back(*value);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // Short forms are not filled up: "5.2" is refused, and a bar alone has to come through the bar
    // parameter.
    if (pieces.size() != 4) return invalid();
    const long long limits[4] = {9999, 16, 16, 999};
    for (int i = 0; i < 4; ++i)
        if (pieces[i] < 1 || pieces[i] > limits[i]) return invalid();
    return std::to_string(pieces[0]) + "." + std::to_string(pieces[1]) + "." + std::to_string(pieces[2]) + "." +
           std::to_string(pieces[3]);
}

// Takes the lock without waiting. The refusal kind matters to the caller: held means that another
// run is active and a retry makes sense, unusable means that the lock cannot be taken at all.
std::expected<std::unique_ptr<GoToPositionDialogExecutionLock>, GoToPositionLockRefusal>
acquireGoToPositionDialogExecutionLock(const std::string& path) {
    using Kind = GoToPositionLockRefusal::Kind;
    if (path.empty()) return std::unexpected(GoToPositionLockRefusal{Kind::unusable, "no lock file path"});
    // Never through a link: the directory is private, but a planted link must not redirect the lock.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        // errno is copied before the message is built, because later calls may overwrite it.
        const int error = errno;
        return std::unexpected(GoToPositionLockRefusal{
            Kind::unusable, "cannot open " + path + ": " + std::strerror(error) + " (errno " + std::to_string(error) + ")"});
    }
    // LOCK_NB makes a busy lock fail at once instead of blocking. The kernel drops the lock when
    // the descriptor closes, so a process that dies does not leave it behind, and the existence of
    // the file alone says nothing about who holds it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may change errno and so turn a held lock into an unusable one.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return std::unexpected(GoToPositionLockRefusal{Kind::held, {}});
        return std::unexpected(GoToPositionLockRefusal{
            Kind::unusable, "cannot lock " + path + ": " + std::strerror(error) + " (errno " + std::to_string(error) + ")"});
    }
    return std::make_unique<GoToPositionDialogExecutionLock>(fd);
}

// Prepares a private directory with two files for one run: one records how far the script got, the
// other the windows before the menu click. Nullopt means that the run has to go on without this
// evidence.
std::optional<DialogIssuanceLedger> makeDialogIssuanceLedger(const std::filesystem::path& temporaryDirectory) {
    auto directory = temporaryDirectory / (std::string(runDirectoryPrefix) + uuidText());
    // mkdir fails on any existing name, a link included, so the directory is certain to be new and
    // open to this user alone.
    if (::mkdir(directory.c_str(), 0700) != 0) return std::nullopt;
    DialogIssuanceLedger ledger{directory / "ledger", directory / "preleaf-windows"};
    // The starting contents matter. NOT_ISSUED is a valid stage, so a script that stops before its
    // first marker is known to have sent nothing. UNAVAILABLE is not READY, so readPreLeafSnapshot
    // rejects the snapshot until it has been replaced. If either file fails, the directory goes as
    // well.
    if (!writeNewFile(ledger.url, "NOT_ISSUED") || !writeNewFile(ledger.preLeafWindowSnapshotURL, "UNAVAILABLE")) {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
        return std::nullopt;
    }
    return ledger;
}

// Expects exactly three lines. "READY\n2\n5" gives two matching windows out of five, while a
// trailing line break adds a fourth, empty line and makes the snapshot unusable.
std::optional<std::pair<std::int64_t, std::int64_t>> readPreLeafSnapshot(const std::filesystem::path& path) {
    auto text = readFile(path);
    if (!text) return std::nullopt;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        auto end = text->find('\n', start);
        lines.push_back(text->substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (lines.size() != 3 || lines[0] != "READY") return std::nullopt;
    auto plain = [](const std::string& line) -> std::optional<std::int64_t> {
        auto n = signedDecimal(line);
        if (!n || std::to_string(*n) != line) return std::nullopt; // "007" and "+7" are not plain
        return *n;
    };
    auto matching = plain(lines[1]);
    auto total = plain(lines[2]);
    // The counts must satisfy 0 <= matching <= total, since more matching windows than windows in
    // all cannot be a true reading.
    if (!matching || !total || *matching < 0 || *total < *matching) return std::nullopt;
    return std::pair{*matching, *total};
}

// Runs the script once, then cleans up as far as the result calls for. The answer is a finished
// JSON text when the script drove the dialog to its end, and otherwise an Outcome for
// finishGoToPosition. The run directory is removed on each of the three ways out.
RunAnswer runGoToPositionDialog(const std::string& position,
                                const std::function<ChannelResult(const std::string&)>& runner,
                                const std::function<bool(const CleanupMode&)>& reconciler,
                                const std::function<std::optional<DialogIssuanceLedger>()>& makeLedger) {
    // A run without a ledger is still allowed. The script then gets empty paths, and a failure can
    // only be reported with the stage unknown.
    auto ledger = makeLedger ? makeLedger() : std::nullopt;
    auto script = AccessibilityChannel::buildGoToPositionDialogScript(
        position, ledger ? ledger->url.string() : std::string(),
        ledger ? ledger->preLeafWindowSnapshotURL.string() : std::string());
    auto answer = runner(script);
    // A failed runner, for instance one that timed out, leaves no classified text, so the ledger
    // is the only evidence of what was sent. The stage is read before the cleanup starts, and the
    // directory stays until the cleanup script, which may be given the snapshot path, has
    // finished.
    if (!answer.isSuccess()) {
        Outcome failed = make(Outcome::Kind::executionFailed);
        failed.stage = readDialogIssuanceStage(ledger);
        CleanupMode mode;
        // A valid snapshot is handed to the cleanup by path; without one, poll mode is asked for
        // instead.
        if (ledger && readPreLeafSnapshot(ledger->preLeafWindowSnapshotURL)) mode.snapshotPath = ledger->preLeafWindowSnapshotURL.string();
        else mode.poll = true;
        failed.cleanupClosed = reconciler(mode);
        removeRunDirectory(ledger);
        return failed;
    }
    auto outcome = AccessibilityChannel::classifyGoToPositionScriptResult(answer.text);
    // Even "OK" gives an unverified answer: it says that the dialog was worked through, and no
    // playhead position is read back here.
    if (outcome.kind == Outcome::Kind::driven) {
        removeRunDirectory(ledger);
        return HonestContract::encodeUnverified(
            HonestContract::UnverifiedReason::Case::readbackUnavailable,
            json{{"requested", position}, {"via", "dialog"}, {"dialog_cleanup", "closed"},
                 {"dialog_submission_attempted", true}, {"write_attempted", true}, {"menu_actuation_attempted", true}});
    }
    // True when the menu is all that was left open after the menu click. An unobserved dialog is
    // left alone here, because finishGoToPosition settles that case.
    const bool menuOnly = (outcome.kind == Outcome::Kind::menuCleanupUnobserved && outcome.afterMenuActuation) ||
                          (outcome.isPostLeaf() && outcome.verdict == Outcome::CleanupVerdict::menuUnobserved);
    // Success is stored in a different place for each kind, because menuCleanupUnobserved has no
    // verdict. If the cleanup fails, the outcome stays as it was and the menu is reported as not
    // closed.
    if (menuOnly && reconciler(CleanupMode{std::nullopt, false})) {
        if (outcome.kind == Outcome::Kind::menuCleanupUnobserved) outcome.reconciled = true;
        else outcome.verdict = Outcome::CleanupVerdict::menuReconciled;
    }
    removeRunDirectory(ledger);
    return outcome;
}

// Turns the answer into the caller's result. A text is already complete and just gains the
// frontmost evidence. An Outcome first collects evidence about leftover windows, is then sorted
// into one of three shapes, and each shape fixes what is said about writes, retries and other
// routes.
ChannelResult finishGoToPosition(const RunAnswer& answer, const json& baseFields,
                                 const std::optional<std::set<std::int64_t>>& preRunWindows,
                                 const AccessibilityChannel::GoToPositionInputs& inputs) {
    if (auto* text = std::get_if<std::string>(&answer)) {
        json frontmost = json::object();
        // Only these two keys are copied, because the text already holds the requested position.
        for (const char* key : {"frontmost_preparation", "frontmost_observation"})
            if (baseFields.contains(key)) frontmost[key] = baseFields[key];
        return ChannelResult::success(AccessibilityChannel::mergeResultFields(*text, frontmost));
    }
    const auto& o = std::get<Outcome>(answer);
    using K = Outcome::Kind;
    json fields = baseFields;
    // Exactly one of the two keys is set, so a reader can tell a definite no from "not known".
    switch (o.derivedMenuActuation()) {
    case Outcome::MenuActuation::attempted: fields["menu_actuation_attempted"] = true; break;
    case Outcome::MenuActuation::notAttempted: fields["menu_actuation_attempted"] = false; break;
    case Outcome::MenuActuation::indeterminate: fields["menu_actuation_indeterminate"] = true; break;
    }
    const bool dialogUnobserved = o.isPostLeaf() && o.verdict == Outcome::CleanupVerdict::dialogUnobserved;
    // In these cases a dialog or an unidentified window may still be on screen, so it is settled
    // before the result is shaped. The window set from before the run serves as the comparison.
    if (dialogUnobserved || o.kind == K::dialogUnidentifiedNewWindow || o.kind == K::dialogAppearanceUnreadable) {
        json evidence;
        if (inputs.postLeafSettlement) {
            evidence = inputs.postLeafSettlement(preRunWindows);
        } else {
            // Without a runtime every reading is unreadable, so the settlement refuses and sends nothing.
            const AXLogicProElements::Runtime none;
            const auto& runtime = inputs.logicRuntime ? *inputs.logicRuntime : none;
            evidence = PostLeafSettlement::settle(preRunWindows, runtime,
                                                  EscapeOverDialogPolicy::menuEscapeMeasuredToLeaveDialog,
                                                  inputs.sleep)
                           .evidence();
        }
        // The evidence overrides fields with the same name, but the merges further down can in
        // turn override the evidence.
        if (evidence.is_object()) fields = merged(fields, evidence);
    }

    // unavailable means that no position was submitted and a retry is safe, notClosed that a menu
    // or dialog may be in the way, and input that keys may have reached the application.
    enum class Shape { unavailable, notClosed, input };
    // notClosed is the default, so outcomes not named below, such as menuNotFound or
    // malformedPayload, get the answer that forbids a retry. A failed run counts as unavailable
    // only with stage notIssued and a confirmed cleanup; with an unknown stage it goes to input.
    Shape shape = Shape::notClosed;
    if (o.kind == K::menuPickFailed) shape = Shape::unavailable;
    else if (o.kind == K::dialogActuationIssued || o.kind == K::dialogSubmissionNotIssued)
        shape = o.verdict == Outcome::CleanupVerdict::closed ? Shape::unavailable : Shape::notClosed;
    else if (o.kind == K::dialogInputIssued || o.kind == K::dialogSubmissionIssued) shape = Shape::input;
    else if (o.kind == K::executionFailed)
        shape = o.stage == Stage::notIssued ? (o.cleanupClosed ? Shape::unavailable : Shape::notClosed) : Shape::input;

    const json allComponents = json::array({"bar", "beat", "subdivision", "tick"});
    // The one shape that sets safe_to_retry to true, so an outcome may get here only if no
    // position can have been submitted.
    if (shape == Shape::unavailable) {
        fields["dialog_route_outcome"] = o.code();
        fields = merged(fields, {{"operation", "transport.goto_position"},
                                 {"position_route", "unavailable"},
                                 {"unobserved_position_components", allComponents},
                                 {"unexpressed_position_components", allComponents},
                                 {"write_attempted", false},
                                 {"safe_to_retry", true}});
        return failureResult(FailureError::notSupported,
                             "The Go To Position dialog did not submit a position, and no alternative position route "
                             "was taken.",
                             fields);
    }
    // These outcomes arise after the menu item was clicked, so the dialog was asked for even if it
    // was not identified.
    const bool postLeafActuation =
        o.isPostLeaf() || o.kind == K::dialogUnidentifiedNewWindow || o.kind == K::dialogAppearanceUnreadable;
    // Dialog and menu are reported apart: with the verdict menuUnobserved, dialog_cleanup is
    // "closed" while menu_state is "could_not_be_closed". fallback_unsafe keeps the caller from
    // sending keys by another route into an open menu.
    if (shape == Shape::notClosed) {
        fields = merged(fields, {{"operation", "transport.goto_position"},
                                 {"method", "dialog"},
                                 {"dialog_route_outcome", o.code()},
                                 {"menu_state", o.menuState()},
                                 {"dialog_actuation_attempted", postLeafActuation},
                                 {"dialog_submission_attempted", false},
                                 {"dialog_cleanup", o.isPostLeaf() && !dialogUnobserved ? "closed" : "unobserved"},
                                 {"write_attempted", false},
                                 {"safe_to_retry", false},
                                 {"fallback_unsafe", true}});
        return failureResult(FailureError::axWriteFailed,
                             "The Go To Position menu or dialog was not observed closed; no later position route was "
                             "attempted.",
                             fields);
    }
    std::string cleanup;
    // A failed run takes this from its cleanup, any other outcome from the script's own verdict.
    if (o.kind == K::executionFailed) cleanup = o.cleanupClosed ? "closed" : "unobserved";
    else cleanup = dialogUnobserved ? "unobserved" : "closed";
    fields = merged(fields, {{"operation", "transport.goto_position"},
                             {"method", "dialog"},
                             {"dialog_route_outcome", o.code()},
                             {"dialog_actuation_attempted", !(o.kind == K::executionFailed && o.stage == Stage::leafArmed)},
                             {"dialog_cleanup", cleanup},
                             {"menu_state", o.menuState()},
                             {"safe_to_retry", false},
                             {"fallback_unsafe", true}});
    // Here the script itself reported how far it got, so the fields are definite. A submitted
    // outcome names RETURN_ARMED directly, because classification leaves its stage at unknown.
    if (o.kind == K::dialogInputIssued || o.kind == K::dialogSubmissionIssued) {
        const bool submitted = o.kind == K::dialogSubmissionIssued;
        fields = merged(fields, {{"dialog_input_attempted", true},
                                 {"dialog_input_boundary", submitted ? "RETURN_ARMED" : std::string(rawValue(o.stage))},
                                 {"dialog_input_target", "unknown"},
                                 {"write_attempted", true},
                                 {"dialog_submission_attempted", submitted}});
    } else if (o.stage == Stage::leafArmed) {
        // The last marker concerns the menu item, so whether anything was submitted after it stays
        // open.
        fields["dialog_submission_indeterminate"] = true;
    } else {
        // The run broke off at a later stage or at an unknown one. An armed marker does not prove
        // that the keys were sent, so input and write are marked indeterminate rather than true.
        fields = merged(fields, {{"dialog_input_indeterminate", true},
                                 {"dialog_input_boundary", std::string(rawValue(o.stage))},
                                 {"dialog_input_target", "unknown"},
                                 {"write_attempted_indeterminate", true}});
        // Select-all and position input come before Return, so submission can be ruled out. With
        // returnArmed or unknown it cannot.
        if (o.stage == Stage::selectAllArmed || o.stage == Stage::positionInputArmed)
            fields["dialog_submission_attempted"] = false;
        else fields["dialog_submission_indeterminate"] = true;
    }
    // Unlike the two shapes above this is not an error, because the playhead may have moved. The
    // caller has to read the position itself before deciding what to do.
    return ChannelResult::success(
        HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::readbackUnavailable, fields));
}

// Supplies the real hooks. scriptRunner and timeoutReconciler stay unset, so gotoPosition uses
// AppleScript for both and takes the cross-process lock.
AccessibilityChannel::Handler handler() {
    return [](const AccessibilityChannel::HandlerContext& c) -> ChannelResult {
        AccessibilityChannel::GoToPositionInputs in;
        in.params = c.params;
        in.logicRuntime = c.logicRuntime;
        in.isFrontmost = [] { return ProcessUtils::observeKeyboardOwnership().reason ==
                                     ProcessUtils::KeyboardOwnershipObservation::Reason::logicOwnsKeyboard; };
        in.activate = [] { return ProcessUtils::activateLogicPro(); };
        in.sleep = [](std::uint32_t micros) { ::usleep(micros); };
        // When this hook is present gotoPosition prefers it and does not use isFrontmost, since it
        // also yields the reason for the evidence fields.
        if (c.logicRuntime) in.observeFrontmost = c.logicRuntime->observeFrontmost;
        auto temporary = platform::UserDirectories().privateTemporary();
        // The directory is captured by value, so the function does not depend on this scope.
        // Without a directory the ledger is simply absent.
        in.makeLedger = [temporary]() -> std::optional<DialogIssuanceLedger> {
            if (!temporary) return std::nullopt;
            return makeDialogIssuanceLedger(*temporary);
        };
        // The lock lives only in the private per-user temporary directory (a shared /tmp would let
        // another user hold or replace it); without that directory there is no lock to take, and the
        // run is refused naming why.
        if (temporary)
            in.lockPath = (*temporary / lockFileName).string();
        else
            in.lockPathProblem = "the private temporary directory is unusable: " + temporary.error().message();
        return AccessibilityChannel::gotoPosition(in);
    };
}

} // namespace GoToPositionDialog

// ---- the driver --------------------------------------------------------------------------------

ChannelResult AccessibilityChannel::gotoPosition(const GoToPositionInputs& in) {
    // The steps run from harmless to risky: parameters, then the frontmost gate, then the lock,
    // and only then the script. Each refusal along the way can therefore state that no write was
    // attempted.
    auto parsed = GoToPositionDialog::positionText(in.params);
    if (auto* refusal = std::get_if<ChannelResult>(&parsed)) return *refusal;
    const std::string position = std::get<std::string>(parsed);
    json base = {{"requested", position}};

    // Unset hooks are tolerated: a missing sleep returns at once and a missing activate counts as
    // a failed activation.
    FrontmostGate::SleepMicros sleep = [&in](std::uint32_t micros) {
        if (in.sleep) in.sleep(micros);
    };
    FrontmostGate::Activate activate = [&in] { return in.activate && in.activate(); };
    FrontmostGate::Preparation preparation;
    // Both branches prepare the application in the same manner, but only the first can keep its
    // last observation. That is added to the base fields even when the gate then refuses, so the
    // refusal can show its reason.
    if (in.observeFrontmost) {
        using Observation = ProcessUtils::KeyboardOwnershipObservation;
        std::optional<Observation> last;
        preparation = FrontmostGate::verifyKeyboardOwner<Observation>(
            activate, sleep, in.observeFrontmost,
            [](const Observation& o) { return o.reason == Observation::Reason::logicOwnsKeyboard; }, last);
        if (last) base["frontmost_observation"] = last->evidenceFields();
    } else {
        preparation = FrontmostGate::prepare([&in] { return in.isFrontmost && in.isFrontmost(); }, activate, sleep);
    }
    const std::string preparationText(FrontmostGate::rawValue(preparation));
    // Synthetic keys go to whichever application owns the keyboard, so the run must stop here
    // before the script is started.
    if (!FrontmostGate::allowsSyntheticKeys(preparation)) {
        json fields = merged(base, {{"operation", "transport.goto_position"},
                                    {"method", "ax_goto_position_dialog"},
                                    {"frontmost_preparation", preparationText},
                                    {"write_attempted", false},
                                    {"safe_to_retry", true}});
        return failureResult(FailureError::axWriteFailed,
                             "goto_position drives Logic's own UI; from the background it moves the playhead to the "
                             "wrong bar, so nothing was touched. Bring Logic Pro to the front and retry. The fixed "
                             "ownership reason is in frontmost_observation.reason when observed.",
                             fields);
    }
    base["frontmost_preparation"] = preparationText;

    // Held for the rest of the call and released however it ends.
    std::unique_ptr<GoToPositionDialogExecutionLock> lock;
    // A supplied script runner replaces the real dialog, so there is nothing to lock.
    if (!in.scriptRunner) {
        // Starts out as a refusal carrying the known problem, which stands when there is no path.
        // If neither a path nor a problem is given, acquiring with the empty path supplies the
        // reason "no lock file path".
        std::expected<std::unique_ptr<GoToPositionDialogExecutionLock>, GoToPositionLockRefusal> acquired =
            std::unexpected(GoToPositionLockRefusal{GoToPositionLockRefusal::Kind::unusable, in.lockPathProblem});
        if (!in.lockPath.empty() || in.lockPathProblem.empty())
            acquired = GoToPositionDialog::acquireGoToPositionDialogExecutionLock(in.lockPath);
        if (!acquired && acquired.error().kind == GoToPositionLockRefusal::Kind::held)
            return failureResult(FailureError::mutatingOperationInProgress,
                                 "Another Go To Position request is resolving Logic's modal dialog; retry after it "
                                 "completes.",
                                 merged(base, {{"operation", "transport.goto_position"},
                                               {"method", "dialog"},
                                               {"write_attempted", false},
                                               {"safe_to_retry", true}}));
        // No other request holds the lock: it cannot be taken at all, and a retry meets the same.
        if (!acquired)
            return failureResult(FailureError::unsupportedState,
                                 "Go To Position was not run: its cross-process lock could not be taken (" +
                                     acquired.error().cause +
                                     "). Nothing was touched; retrying will not help until that is mended.",
                                 merged(base, {{"operation", "transport.goto_position"},
                                               {"method", "dialog"},
                                               {"write_attempted", false},
                                               {"safe_to_retry", false}}));
        // Moved to the variable outside the block; otherwise the lock would end with the block,
        // before the script runs.
        lock = std::move(*acquired);
    }

    auto logic = in.logicRuntime;
    // A supplied runner wins. The default one reports a missing runtime as an error, which
    // runGoToPositionDialog then handles like any other failed run.
    std::function<ChannelResult(const std::string&)> runner = in.scriptRunner;
    if (!runner) {
        runner = [logic](const std::string& script) {
            if (!logic || !logic->executeAppleScriptWithTimeout) return ChannelResult::error("AppleScript is unavailable");
            return logic->executeAppleScriptWithTimeout(script, GoToPositionDialog::scriptTimeoutSeconds);
        };
    }
    // True only when the cleanup script itself answers "CLOSED". No runtime, a timeout,
    // undecodable text or any other word is false, so the cleanup is reported as unobserved rather
    // than assumed.
    std::function<bool(const GoToPositionCleanupMode&)> reconciler = in.timeoutReconciler;
    if (!reconciler) {
        reconciler = [logic](const GoToPositionCleanupMode& mode) {
            if (!logic || !logic->executeAppleScriptWithTimeout) return false;
            auto answer = logic->executeAppleScriptWithTimeout(buildGoToPositionTimeoutCleanupScript(mode),
                                                               GoToPositionDialog::cleanupTimeoutSeconds);
            if (!answer.isSuccess()) return false;
            auto payload = GotoPositionDialogScriptPayload::decode(answer.text);
            return payload && payload->result == "CLOSED";
        };
    }

    // Must be taken before the script runs, because it is the baseline against which windows that
    // appear during the run stand out. Nullopt means that the list could not be read, which is not
    // the same as an empty set of windows.
    std::optional<std::set<std::int64_t>> preRunWindows;
    if (logic && logic->logicProPID && logic->onScreenWindowList) {
        auto pid = logic->logicProPID();
        auto list = logic->onScreenWindowList();
        if (pid && list) {
            std::set<std::int64_t> numbers;
            for (const auto& entry : LogicOnScreenWindows::entries(*list, *pid)) numbers.insert(entry.number);
            preRunWindows = std::move(numbers);
        }
    }

    // The run yields either a finished text or an Outcome; finishGoToPosition accepts both while
    // the lock is still held, because it may still have to settle an open dialog.
    auto answer = GoToPositionDialog::runGoToPositionDialog(position, runner, reconciler, in.makeLedger);
    return GoToPositionDialog::finishGoToPosition(answer, base, preRunWindows, in);
}

} // namespace corvane

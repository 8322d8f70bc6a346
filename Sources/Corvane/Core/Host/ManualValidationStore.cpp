#include "Corvane/Core/Host/ManualValidationStore.hpp"

#include "Corvane/Core/Host/CommandLineLog.hpp"
#include "Corvane/Core/Host/SecureFD.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace corvane {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Dates in the approvals file count seconds from 2001-01-01T00:00:00Z.
constexpr double referenceDateOffset = 978307200.0;

double toReferenceSeconds(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    return duration_cast<duration<double>>(t.time_since_epoch()).count() - referenceDateOffset;
}

std::chrono::system_clock::time_point fromReferenceSeconds(double seconds) {
    using namespace std::chrono;
    return system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(seconds + referenceDateOffset)));
}

std::string trimmed(std::string_view s) {
    auto isSpace = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    size_t b = 0, e = s.size();
    while (b < e && isSpace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && isSpace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

ManualValidationStoreError posixError(int code, std::string_view what) {
    if (code <= 0) code = EIO;
    return {std::string(what) + ": " + std::strerror(code), code};
}

ManualValidationApproval decodeApproval(const json& value) {
    if (!value.is_object()) throw std::runtime_error("decision is not an object");
    auto at = value.find("approved_at");
    if (at == value.end() || !at->is_number()) throw std::runtime_error("decision has no numeric \"approved_at\"");
    ManualValidationApproval approval;
    approval.approvedAt = fromReferenceSeconds(at->get<double>());
    if (auto kind = value.find("kind"); kind != value.end() && !kind->is_null()) {
        if (!kind->is_string()) throw std::runtime_error("decision \"kind\" is not a string");
        auto text = kind->get<std::string>();
        if (text == "approved") approval.kind = ManualValidationApproval::Kind::approved;
        else if (text == "intentionally_skipped") approval.kind = ManualValidationApproval::Kind::intentionallySkipped;
        else throw std::runtime_error("unknown decision kind \"" + text + "\"");
    }
    if (auto note = value.find("note"); note != value.end() && !note->is_null()) {
        if (!note->is_string()) throw std::runtime_error("decision \"note\" is not a string");
        approval.note = note->get<std::string>();
    }
    return approval;
}

json encodeApproval(const ManualValidationApproval& approval) {
    json value = json::object();
    value["approved_at"] = toReferenceSeconds(approval.approvedAt);
    value["kind"] = approval.kind == ManualValidationApproval::Kind::approved ? "approved" : "intentionally_skipped";
    if (approval.note) value["note"] = *approval.note;
    return value;
}

// The file's "approvals" members: every member must decode as a decision; members that name no
// channel are kept as they were read so a rewrite carries them along unchanged.
struct FileContents {
    std::map<std::string, json> raw;
    std::map<std::string, ManualValidationApproval> decoded;
};

std::expected<std::optional<FileContents>, std::string> readFile(const fs::path& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::optional<FileContents>{};
        return std::unexpected(std::string("cannot read ") + path.string() + ": " + std::strerror(errno));
    }
    // Opened without waiting, so a FIFO in the file's place reads as unreadable instead of holding
    // every query (the server's health among them) for good.
    auto text = SecureFD::readRegularFile(path.string());
    if (!text) {
        const auto& error = text.error();
        const std::string reason = error.kind == SecureFD::FDError::Kind::notRegularFile
                                       ? "not a regular file"
                                       : std::strerror(error.error ? error.error : EIO);
        return std::unexpected(std::string("cannot read ") + path.string() + ": " + reason);
    }
    try {
        json top = json::parse(*text);
        if (!top.is_object()) throw std::runtime_error("top level is not an object");
        auto approvals = top.find("approvals");
        if (approvals == top.end() || !approvals->is_object()) throw std::runtime_error("missing \"approvals\" object");
        FileContents contents;
        for (auto& [key, value] : approvals->items()) {
            contents.decoded.emplace(key, decodeApproval(value));
            contents.raw.emplace(key, value);
        }
        return std::optional<FileContents>{std::move(contents)};
    } catch (const std::exception& e) {
        return std::unexpected(std::string("The data couldn't be read because it isn't in the correct format (") + e.what() + ")");
    }
}

std::expected<void, ManualValidationStoreError> createDirectory(const fs::path& dir) {
    std::error_code ec;
    // Missing parents are created 0700 as well; an existing directory keeps its permissions.
    std::vector<fs::path> missing;
    for (fs::path p = dir; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(posixError(errno, "cannot create directory " + it->string()));
    }
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0) return std::unexpected(posixError(errno, "cannot create directory " + dir.string()));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(posixError(ENOTDIR, "cannot create directory " + dir.string()));
    return {};
}

} // namespace

std::string_view rawValue(ManualValidationChannel channel) {
    return channel == ManualValidationChannel::midiKeyCommands ? "MIDIKeyCommands" : "Scripter";
}

std::optional<ManualValidationChannel> parseManualValidationChannel(std::string_view text) {
    std::string folded;
    for (char c : trimmed(text)) {
        if (c == '_' || c == '-' || c == ' ') continue;
        folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (folded == "midikeycommands" || folded == "keycommands" || folded == "keycmd")
        return ManualValidationChannel::midiKeyCommands;
    if (folded == "scripter") return ManualValidationChannel::scripter;
    return std::nullopt;
}

std::string formatApprovalList(const ManualValidationApprovals& approvals) {
    if (approvals.empty()) return "No manual-validation channels have been approved.";
    std::vector<std::pair<std::string, const ManualValidationApproval*>> lines;
    for (const auto& [channel, approval] : approvals) lines.emplace_back(std::string(rawValue(channel)), &approval);
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& [name, approval] : lines) {
        if (!out.empty()) out += '\n';
        out += name;
        out += ": ";
        out += approval->kind == ManualValidationApproval::Kind::approved ? "approved" : "intentionally skipped";
        std::time_t t = std::chrono::system_clock::to_time_t(
            std::chrono::floor<std::chrono::seconds>(approval->approvedAt));
        std::tm tm{};
        ::gmtime_r(&t, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
        out += " at ";
        out += stamp;
        if (approval->note && !approval->note->empty()) {
            out += " \xE2\x80\x94 ";
            out += *approval->note;
        }
    }
    return out;
}

namespace {
ManualValidationStore::Runtime withDefaults(ManualValidationStore::Runtime runtime) {
    if (!runtime.now) runtime.now = [] { return std::chrono::system_clock::now(); };
    if (!runtime.sleep) runtime.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    if (!runtime.warn) runtime.warn = [](std::string_view m) { commandline::logWarn("validation", m); };
    return runtime;
}
} // namespace

ManualValidationStore::ManualValidationStore(fs::path fileURL, Runtime runtime)
    : fileURL_(std::move(fileURL)), runtime_(withDefaults(std::move(runtime))) {}

fs::path ManualValidationStore::defaultFileURL() {
    const char* home = std::getenv("HOME");
    fs::path base = home && *home ? fs::path(home) : fs::path("/");
    return base / "Library" / "Application Support" / "Corvane" / "operator-approvals.json";
}

namespace {

struct Lenient {
    std::map<std::string, ManualValidationApproval> decoded;
    bool failed = false;
};

Lenient lenientRead(const fs::path& path, const std::function<void(std::string_view)>& warn) {
    auto contents = readFile(path);
    if (!contents) {
        warn("Failed to read manual validation store: " + contents.error());
        return {{}, true};
    }
    if (!*contents) return {};
    return {std::move((*contents)->decoded), false};
}

} // namespace

std::optional<ManualValidationApproval> ManualValidationStore::approval(ManualValidationChannel channel) {
    auto read = lenientRead(fileURL_, runtime_.warn);
    auto it = read.decoded.find(std::string(rawValue(channel)));
    if (it == read.decoded.end() || it->second.kind != ManualValidationApproval::Kind::approved) return std::nullopt;
    return it->second;
}

bool ManualValidationStore::isApproved(ManualValidationChannel channel) { return approval(channel).has_value(); }

ManualValidationApprovals ManualValidationStore::allApprovals() {
    auto read = lenientRead(fileURL_, runtime_.warn);
    ManualValidationApprovals result;
    for (auto channel : {ManualValidationChannel::midiKeyCommands, ManualValidationChannel::scripter}) {
        if (auto it = read.decoded.find(std::string(rawValue(channel))); it != read.decoded.end())
            result.emplace(channel, it->second);
    }
    return result;
}

ManualValidationStoreHealth ManualValidationStore::health() {
    auto read = lenientRead(fileURL_, runtime_.warn);
    return read.failed ? ManualValidationStoreHealth::corrupt("json_decode_failed") : ManualValidationStoreHealth::healthy();
}

std::expected<void, ManualValidationStoreError> ManualValidationStore::update(
    const std::function<void(std::map<std::string, ManualValidationApproval>&)>& change) {
    const fs::path dir = fileURL_.parent_path();

    // Take the lock file. It is opened without following a link, so a planted symbolic link cannot
    // redirect where we create or lock.
    if (auto made = createDirectory(dir); !made) return std::unexpected(made.error());
    fs::path lockPath = fileURL_;
    lockPath += ".lock";
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(posixError(errno, "cannot open lock file " + lockPath.string()));
    const auto deadline = runtime_.now() + lockTimeout;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        int err = errno;
        if (err == EWOULDBLOCK) {
            if (runtime_.now() >= deadline) {
                ::close(fd);
                return std::unexpected(posixError(ETIMEDOUT, "timed out waiting for " + lockPath.string()));
            }
            runtime_.sleep(lockRetryInterval);
            continue;
        }
        ::close(fd);
        return std::unexpected(posixError(err, "cannot lock " + lockPath.string()));
    }
    struct Unlock {
        int fd;
        ~Unlock() {
            ::flock(fd, LOCK_UN);
            ::close(fd);
        }
    } unlock{fd};

    auto contents = readFile(fileURL_);
    if (!contents) return std::unexpected(ManualValidationStoreError{contents.error(), 0});
    FileContents file = *contents ? std::move(**contents) : FileContents{};

    auto decisions = file.decoded;
    change(decisions);
    if (runtime_.beforeSaveWhileLocked) runtime_.beforeSaveWhileLocked();

    json approvals = json::object();
    for (const auto& [key, decision] : decisions) {
        auto before = file.decoded.find(key);
        auto raw = file.raw.find(key);
        // Untouched members are written back exactly as read.
        if (before != file.decoded.end() && raw != file.raw.end() && before->second == decision) approvals[key] = raw->second;
        else approvals[key] = encodeApproval(decision);
    }
    json top = json::object();
    top["approvals"] = approvals;

    // Write: harden the directory, then replace the file atomically and set 0600.
    struct stat dst{};
    bool existedBefore = ::lstat(dir.c_str(), &dst) == 0;
    if (auto made = createDirectory(dir); !made) return std::unexpected(made.error());
    if (!existedBefore || dir.filename() == "Corvane") {
        if (::chmod(dir.c_str(), 0700) != 0) {
            auto err = posixError(errno, "cannot set permissions of " + dir.string());
            if (!existedBefore) return std::unexpected(err);
            runtime_.warn("Failed to harden existing manual validation directory permissions: " + err.description);
        }
    }
    std::string bytes;
    try {
        bytes = top.dump(2);
    } catch (const std::exception& e) {
        return std::unexpected(ManualValidationStoreError{std::string("cannot encode approvals: ") + e.what(), 0});
    }
    std::string tmpl = (dir / ".operator-approvals.XXXXXX").string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int out = ::mkstemp(name.data());
    if (out < 0) return std::unexpected(posixError(errno, "cannot write " + fileURL_.string()));
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(out, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(out);
            ::unlink(name.data());
            return std::unexpected(posixError(err, "cannot write " + fileURL_.string()));
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(out) != 0 || ::close(out) != 0) {
        int err = errno;
        ::unlink(name.data());
        return std::unexpected(posixError(err, "cannot write " + fileURL_.string()));
    }
    if (::rename(name.data(), fileURL_.c_str()) != 0) {
        int err = errno;
        ::unlink(name.data());
        return std::unexpected(posixError(err, "cannot replace " + fileURL_.string()));
    }
    if (::chmod(fileURL_.c_str(), 0600) != 0)
        return std::unexpected(posixError(errno, "cannot set permissions of " + fileURL_.string()));
    return {};
}

std::expected<void, ManualValidationStoreError> ManualValidationStore::record(ManualValidationChannel channel,
                                                                              std::optional<std::string> note) {
    if (note) {
        note = trimmed(*note);
        if (note->empty()) note.reset();
    }
    return update([&](auto& decisions) {
        decisions[std::string(rawValue(channel))] = {runtime_.now(), note, ManualValidationApproval::Kind::approved};
    });
}

std::expected<void, ManualValidationStoreError> ManualValidationStore::recordSkip(ManualValidationChannel channel,
                                                                                  std::optional<std::string> note) {
    if (note) {
        note = trimmed(*note);
        if (note->empty()) note.reset();
    }
    return update([&](auto& decisions) {
        decisions[std::string(rawValue(channel))] = {runtime_.now(), note, ManualValidationApproval::Kind::intentionallySkipped};
    });
}

std::expected<void, ManualValidationStoreError> ManualValidationStore::revoke(ManualValidationChannel channel) {
    return update([&](auto& decisions) { decisions.erase(std::string(rawValue(channel))); });
}

} // namespace corvane

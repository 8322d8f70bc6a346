#pragma once

// The operator approval store: one decision (approved or intentionally skipped) per manually set-up
// channel, kept in a small JSON file that every holder reads afresh at each query. Updates from
// different stores and processes are serialised by flock on a sibling ".lock" file; the file itself is
// always replaced atomically, so readers take no lock.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

enum class ManualValidationChannel { midiKeyCommands, scripter };

std::string_view rawValue(ManualValidationChannel channel);

/// Trims, lower-cases and drops "_", "-" and blanks: "MIDI_Key-Commands", "key cmd", "KEYCMD" all
/// name the key-command channel.
std::optional<ManualValidationChannel> parseManualValidationChannel(std::string_view text);

struct ManualValidationApproval {
    enum class Kind { approved, intentionallySkipped };

    std::chrono::system_clock::time_point approvedAt;
    std::optional<std::string> note;
    Kind kind = Kind::approved;

    bool operator==(const ManualValidationApproval&) const = default;
};

using ManualValidationApprovals = std::map<ManualValidationChannel, ManualValidationApproval>;

/// The text of the listing command: one line per decision, key-command channel first.
std::string formatApprovalList(const ManualValidationApprovals& approvals);

struct ManualValidationStoreHealth {
    bool ok = true;
    std::string detail; // "json_decode_failed" when corrupt
    static ManualValidationStoreHealth healthy() { return {}; }
    static ManualValidationStoreHealth corrupt(std::string detail) { return {false, std::move(detail)}; }
    bool operator==(const ManualValidationStoreHealth&) const = default;
};

/// A failure of an update: the platform's description text and, for lock and file errors, the errno.
struct ManualValidationStoreError {
    std::string description;
    int posixCode = 0;
};

/// How the command line and the channels hold the store.
class ManualValidationStoring {
public:
    virtual ~ManualValidationStoring() = default;
    virtual bool isApproved(ManualValidationChannel channel) = 0;
    virtual std::expected<void, ManualValidationStoreError> record(ManualValidationChannel channel,
                                                                   std::optional<std::string> note) = 0;
    virtual std::expected<void, ManualValidationStoreError> recordSkip(ManualValidationChannel channel,
                                                                       std::optional<std::string> note) = 0;
    virtual std::expected<void, ManualValidationStoreError> revoke(ManualValidationChannel channel) = 0;
    virtual ManualValidationApprovals allApprovals() = 0;
    /// Whether the approvals could be read and decoded; a store that cannot tell answers healthy.
    virtual ManualValidationStoreHealth health() { return ManualValidationStoreHealth::healthy(); }
};

class ManualValidationStore final : public ManualValidationStoring {
public:
    struct Runtime {
        /// Awaited by record, recordSkip and revoke between changing their copy and writing it,
        /// while the lock is held. Production passes none.
        std::function<void()> beforeSaveWhileLocked;
        /// Wall clock for decision times and the lock deadline; sleep between lock attempts.
        std::function<std::chrono::system_clock::time_point()> now;
        std::function<void(std::chrono::milliseconds)> sleep;
        /// Warning sink (subsystem "validation"); the logger when absent.
        std::function<void(std::string_view)> warn;
    };

    explicit ManualValidationStore(std::filesystem::path fileURL, Runtime runtime = {});

    /// "$HOME/Library/Application Support/Corvane/operator-approvals.json".
    static std::filesystem::path defaultFileURL();

    const std::filesystem::path& fileURL() const { return fileURL_; }

    bool isApproved(ManualValidationChannel channel) override;
    std::optional<ManualValidationApproval> approval(ManualValidationChannel channel);
    std::expected<void, ManualValidationStoreError> record(ManualValidationChannel channel,
                                                           std::optional<std::string> note) override;
    std::expected<void, ManualValidationStoreError> recordSkip(ManualValidationChannel channel,
                                                               std::optional<std::string> note) override;
    std::expected<void, ManualValidationStoreError> revoke(ManualValidationChannel channel) override;
    ManualValidationApprovals allApprovals() override;
    ManualValidationStoreHealth health() override;

    static constexpr std::chrono::seconds lockTimeout{5};
    static constexpr std::chrono::milliseconds lockRetryInterval{25};

private:
    std::expected<void, ManualValidationStoreError> update(
        const std::function<void(std::map<std::string, ManualValidationApproval>&)>& change);

    // Both fixed at construction and only read: the store keeps no state of its own (the file is the
    // state), so it holds no lock of its own either. Updates are serialised by the file lock, which
    // also orders two updates of one store (each takes it through its own descriptor); queries read a
    // file that is only ever replaced whole. Nothing here waits behind the lock wait, the hook or a
    // write of another update.
    const std::filesystem::path fileURL_;
    const Runtime runtime_;
};

} // namespace corvane

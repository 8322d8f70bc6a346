#pragma once

// The six files of a support bundle, built in memory from what the server gathered: manifest.json,
// traces.json, doctor.json, metadata.json, redaction_report.json and SHA256SUMS. Everything taken
// from the running system passes a redaction first, and the redaction report says what it dropped.

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Setup/DoctorReport.hpp"
#include "Corvane/Tools/System/SupportBundleWriter.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::SupportBundleBuilder {

struct LogicMetadata {
    std::string version;
    std::string variant;
    std::string locale;
};
struct ProcessMetadata {
    std::int64_t uptimeSec = 0;
    double memoryMb = 0;
};
struct ChannelMetadata {
    std::string id;
    bool available = false;
    bool ready = false;
    std::string verificationStatus;
};
struct Metadata {
    ProcessMetadata process;
    std::vector<ChannelMetadata> channels;
};

struct Input {
    Date createdAt{};
    std::string serverVersion;
    std::string serverCommit;
    LogicMetadata logic;
    std::string qualificationReference;
    std::vector<OperationTrace> traces; // newest first
    SetupDoctor::Report doctorReport;
    Metadata metadata;
};

void to_json(nlohmann::json& json, const LogicMetadata& value);
void to_json(nlohmann::json& json, const ProcessMetadata& value);
void to_json(nlohmann::json& json, const ChannelMetadata& value);
void to_json(nlohmann::json& json, const Metadata& value);

// The six files by name; an error text when a document cannot be encoded.
std::expected<Files, std::string> build(const Input& input, const std::string& home);

// "<64 hex>  <name>" per checksummed file, each line ending in a line feed.
std::string checksumLines(const Files& files);

// ---- redaction ----

// "redacted" for a text carrying an API-key, token or bearer marker; otherwise the home path shown as "~".
std::string redactManifestString(std::string_view text, const std::string& home);
// One event as the bundle shows it: only the attributes declared with the class the attribute table
// gives them, secrets never; `classes` gains every declared class, `dropped` counts what is left out.
nlohmann::json makeTraceEventRecord(const TraceEvent& event, std::set<TracePrivacyClass>& classes,
                                    std::int64_t& dropped, const std::string& home);

struct DoctorOutput {
    nlohmann::json report;
    std::vector<TracePrivacyClass> privacyClasses;
    std::int64_t droppedKeyCount = 0;
};
DoctorOutput makeDoctorOutput(const SetupDoctor::Report& report);
std::string redactDoctorToken(std::string_view text);
bool isSensitiveKey(std::string_view text);
bool looksLikeSecretValue(std::string_view text);

} // namespace corvane::SupportBundleBuilder

/*
 * Builds a support bundle in memory as a map from file name to text, redacting trace and doctor
 * data on the way. build first turns the traces and the doctor report into reduced JSON, gathering
 * privacy classes and drop counts; the redaction report needs those totals and so comes after
 * them. The documents are then encoded, and the checksums are taken last over the finished texts.
 * An encoding failure gives an error text and no files.
 */
#include "Corvane/Tools/System/SupportBundleBuilder.hpp"

#include "Corvane/Core/Catalogs/CatalogText.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

namespace corvane::SupportBundleBuilder {

using nlohmann::json;

namespace {

// Matched with case and anywhere in the text, unlike the two lists below, which are compared with
// lowercased text and so must be lower case themselves.
constexpr std::array<std::string_view, 3> tokenMarkers = {"sk-", "ghp_", "Bearer "};
constexpr std::array<std::string_view, 6> sensitiveKeyWords = {"token",  "secret", "password",
                                                               "api_key", "apikey", "authorization"};
constexpr std::array<std::string_view, 8> secretValueMarkers = {"sk-",      "ghp_",    "bearer ", "api_key=",
                                                                "apikey=",  "password=", "secret=", "token="};

template <std::size_t N> bool containsAny(std::string_view text, const std::array<std::string_view, N>& needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [&](std::string_view needle) { return text.find(needle) != std::string_view::npos; });
}

// Letters, marks and numbers of any script, and ". _ + -"; a text that is not UTF-8 is not a token.
bool isDoctorTokenText(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 scalar = 0;
        U8_NEXT(bytes, offset, length, scalar);
        if (scalar < 0) return false;
        if (scalar == '.' || scalar == '_' || scalar == '+' || scalar == '-') continue;
        // A space or a slash is in none of these categories, so a sentence or a path is not a
        // token: "mcu_port" passes, "mcu port" fails.
        if ((U_GET_GC_MASK(scalar) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) == 0) return false;
    }
    return true;
}

std::string presentOrEmpty(const std::string& text) { return text.empty() ? std::string() : std::string("present"); }

std::expected<std::string, std::string> encodeDocument(const json& document, const char* typeName) {
    std::string text;
    try {
        // With strict handling dump throws on a string that is not valid UTF-8, and the catch
        // turns that into an error naming the document type.
        text = document.dump(2, ' ', false, json::error_handler_t::strict);
    } catch (const std::exception&) {
        return std::unexpected(std::string("utf8DecodingFailed: ") + typeName);
    }
    return text;
}

json classList(const std::vector<TracePrivacyClass>& classes) {
    json out = json::array();
    for (auto c : classes) out.push_back(std::string(rawValue(c)));
    return out;
}

json summaryRow(const std::string& file, const std::vector<TracePrivacyClass>& classes, std::int64_t dropped) {
    return json{{"file", file}, {"privacy_classes", classList(classes)}, {"dropped_key_count", dropped}};
}

} // namespace

// nlohmann finds these overloads by argument-dependent lookup when the structs are put into JSON.
// The key names are part of the bundle's file format.
void to_json(json& j, const LogicMetadata& v) { j = json{{"version", v.version}, {"variant", v.variant}, {"locale", v.locale}}; }
void to_json(json& j, const ProcessMetadata& v) { j = json{{"uptime_sec", v.uptimeSec}, {"memory_mb", v.memoryMb}}; }
void to_json(json& j, const ChannelMetadata& v) {
    j = json{{"id", v.id}, {"available", v.available}, {"ready", v.ready}, {"verification_status", v.verificationStatus}};
}
void to_json(json& j, const Metadata& v) { j = json{{"process", v.process}, {"channels", v.channels}}; }

// A text with a token marker is replaced as a whole, as the marker does not tell where the token
// ends. Otherwise each occurrence of the home path becomes "~": with home "/Users/me",
// "/Users/me/a:/Users/me/b" gives "~/a:~/b".
std::string redactManifestString(std::string_view text, const std::string& home) {
    if (containsAny(text, tokenMarkers)) return "redacted";
    std::string out(text);
    // An empty home would be found at each position, and the loop would insert "~" without end.
    if (home.empty()) return out;
    // The search resumes one character on, just past the inserted "~".
    for (std::size_t at = out.find(home); at != std::string::npos; at = out.find(home, at + 1)) out.replace(at, home.size(), "~");
    return out;
}

// classes and dropped are running totals that build shares across the events, so this adds to them
// and does not reset them.
json makeTraceEventRecord(const TraceEvent& event, std::set<TracePrivacyClass>& classes, std::int64_t& dropped,
                          const std::string& home) {
    const auto& registry = TraceEvent::attributePrivacyClasses();
    json attributes = json::object();
    json privacy = json::object();
    for (const auto& [key, value] : event.attributes) {
        auto declared = event.privacyClasses.find(key);
        // Recorded before the keep test, so the summary also names the class of an attribute that
        // is then dropped, secret included.
        if (declared != event.privacyClasses.end()) classes.insert(declared->second);
        auto registered = registry.find(key);
        // The event's own declaration has to agree with the registry: a key declared
        // publicDiagnostic but registered as hashed is dropped, as is one missing from either. The
        // end checks stand first because the later terms dereference both iterators.
        const bool kept = declared != event.privacyClasses.end() && registered != registry.end() &&
                          registered->second == declared->second && declared->second != TracePrivacyClass::secret;
        if (!kept) {
            ++dropped;
            continue;
        }
        switch (declared->second) {
        case TracePrivacyClass::publicDiagnostic: attributes[key] = redactManifestString(value, home); break;
        // A digest lets equal values be matched across events without showing them.
        case TracePrivacyClass::hashed: attributes[key] = sha256Hex(value); break;
        case TracePrivacyClass::presenceOnly: attributes[key] = "present"; break;
        case TracePrivacyClass::secret: break;
        }
        privacy[key] = std::string(rawValue(declared->second));
    }
    return json{{"phase", std::string(rawValue(event.phase))},
                {"timestamp", formatISO8601Fractional(event.wallClock)},
                {"attributes", attributes},
                {"privacy_classes", privacy}};
}

// This test and the next look for a marker anywhere in the lowercased text, so "AuthToken" is
// sensitive through "token".
bool isSensitiveKey(std::string_view text) { return containsAny(CatalogText::lowercased(text), sensitiveKeyWords); }
bool looksLikeSecretValue(std::string_view text) { return containsAny(CatalogText::lowercased(text), secretValueMarkers); }

// An empty text becomes "redacted" too; it needs its own test, as isDoctorTokenText is true for
// it.
std::string redactDoctorToken(std::string_view text) {
    if (text.empty() || !isDoctorTokenText(text) || isSensitiveKey(text) || looksLikeSecretValue(text)) return "redacted";
    return std::string(text);
}

DoctorOutput makeDoctorOutput(const SetupDoctor::Report& source) {
    std::int64_t dropped = 0;
    SetupDoctor::Report report = source;
    for (auto& check : report.checks) {
        SetupDoctor::Evidence evidence;
        for (const auto& [key, value] : check.evidence) {
            // A suspicious key or value removes the whole entry and counts it. The others keep
            // their key, if it is a token, and have their value replaced by "present".
            if (isSensitiveKey(key) || looksLikeSecretValue(value)) {
                ++dropped;
                continue;
            }
            evidence[redactDoctorToken(key)] = "present";
        }
        check.evidence = std::move(evidence);
        // Ids here, in blockedBy and in the capabilities' check lists go through the same
        // function, so references between them still match. The summary is built from the redacted
        // id and must follow it.
        check.id = redactDoctorToken(check.id);
        check.domain = redactDoctorToken(check.domain);
        check.summary = "Check " + check.id + ": " + std::string(SetupDoctor::rawValue(check.status));
        check.remediation.value = presentOrEmpty(check.remediation.value);
        if (check.blockedBy) check.blockedBy = redactDoctorToken(*check.blockedBy);
    }
    // Rebuilt from source with new records that carry over only the status, the check ids and
    // whether a live verification exists.
    report.capabilities.clear();
    for (const auto& [name, capability] : source.capabilities) {
        SetupDoctor::CapabilityReadiness redacted;
        redacted.status = capability.status;
        for (const auto& id : capability.checks) redacted.checks.push_back(redactDoctorToken(id));
        if (capability.liveVerification) redacted.liveVerification = "present";
        report.capabilities[redactDoctorToken(name)] = std::move(redacted);
    }
    report.schema = redactDoctorToken(source.schema);
    report.version = redactDoctorToken(source.version);
    // Made afresh from the status, so no free text of the original headline gets through.
    report.headline = "Doctor status: " + std::string(SetupDoctor::rawValue(source.status));
    // A plan line with a space in it fails the token test and becomes "redacted".
    for (auto& line : report.fixPlan) line = redactDoctorToken(line);
    report.doctorProfileBasis = presentOrEmpty(source.doctorProfileBasis);
    report.clientProfileBasis = presentOrEmpty(source.clientProfileBasis);

    json document = report;
    // The per-operation readiness rows stay out of the bundle.
    for (auto& capability : document["capabilities"]) capability.erase("operations");
    DoctorOutput output;
    output.report = std::move(document);
    output.privacyClasses = {TracePrivacyClass::publicDiagnostic, TracePrivacyClass::presenceOnly};
    // The secret class is listed only when an evidence entry was dropped.
    if (dropped > 0) output.privacyClasses.push_back(TracePrivacyClass::secret);
    output.droppedKeyCount = dropped;
    return output;
}

std::string checksumLines(const Files& files) {
    std::string out;
    for (const auto& name : checksummedFileNames()) {
        auto it = files.find(name);
        // Each line is 64 hex digits, two spaces and the name, the form sha256sum reads. A listed
        // file that is absent gets 64 zeros, so its line keeps the same width.
        out += (it == files.end() ? std::string(64, '0') : sha256Hex(it->second)) + "  " + name + "\n";
    }
    return out;
}

std::expected<Files, std::string> build(const Input& input, const std::string& home) {
    std::set<TracePrivacyClass> traceClasses;
    std::int64_t traceDropped = 0;
    json traces = json::array();
    for (const auto& trace : input.traces) {
        json events = json::array();
        for (const auto& event : trace.events) events.push_back(makeTraceEventRecord(event, traceClasses, traceDropped, home));
        traces.push_back(json{{"trace_id", trace.traceID.rawValue},
                              {"operation_id", redactManifestString(trace.operationID, home)},
                              {"events", events}});
    }
    // std::set orders by enumerator; the report lists classes by raw text.
    std::vector<TracePrivacyClass> traceClassList(traceClasses.begin(), traceClasses.end());
    std::sort(traceClassList.begin(), traceClassList.end(),
              [](auto a, auto b) { return rawValue(a) < rawValue(b); });

    const DoctorOutput doctor = makeDoctorOutput(input.doctorReport);
    const json manifest = {
        {"schema", "corvane_support_bundle.v1"},
        {"created_at", formatISO8601Fractional(input.createdAt)},
        {"server_version", redactManifestString(input.serverVersion, home)},
        {"server_commit", redactManifestString(input.serverCommit, home)},
        {"logic", LogicMetadata{redactManifestString(input.logic.version, home),
                                redactManifestString(input.logic.variant, home),
                                redactManifestString(input.logic.locale, home)}},
        {"qualification_reference", redactManifestString(input.qualificationReference, home)},
        {"files", sortedManifestFileNames()}};
    const std::vector<TracePrivacyClass> publicOnly = {TracePrivacyClass::publicDiagnostic};
    const json redaction = {{"schema", "corvane_support_bundle_redaction.v1"},
                            {"files", json::array({summaryRow("manifest.json", publicOnly, 0),
                                                   summaryRow("traces.json", traceClassList, traceDropped),
                                                   summaryRow("doctor.json", doctor.privacyClasses, doctor.droppedKeyCount),
                                                   summaryRow("metadata.json", publicOnly, 0),
                                                   summaryRow("redaction_report.json", publicOnly, 0),
                                                   summaryRow("SHA256SUMS", publicOnly, 0)})}};

    Files files;
    const json traceFile = {{"schema", "corvane_operation_traces.v1"}, {"traces", traces}};
    const json metadata = input.metadata;
    // The documents are held by pointer to avoid copying them, and all five must be const json,
    // since the braced list needs elements of one type. The inner name serves only the error text.
    for (const auto& [name, document] : {std::pair{"manifest.json", std::pair{&manifest, "Manifest"}},
                                         std::pair{"traces.json", std::pair{&traceFile, "TraceFile"}},
                                         std::pair{"doctor.json", std::pair{&doctor.report, "DoctorReport"}},
                                         std::pair{"metadata.json", std::pair{&metadata, "Metadata"}},
                                         std::pair{"redaction_report.json", std::pair{&redaction, "RedactionReport"}}}) {
        auto encoded = encodeDocument(*document.first, document.second);
        if (!encoded) return std::unexpected(encoded.error());
        files[name] = std::move(*encoded);
    }
    // Hashes the strings as stored, so no text may be altered after this line.
    files["SHA256SUMS"] = checksumLines(files);
    return files;
}

} // namespace corvane::SupportBundleBuilder

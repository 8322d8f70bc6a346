/*
 * Turns parsed JSON values into typed replies, or into nothing when a declared member has the
 * wrong form. A decode specialization hands decodeWith a fill function that pairs JSON keys with
 * fields and readers; Members runs those reads against the object and remembers the first failure.
 * Nested objects and lists go back through decode, so a fault deep inside empties the outermost
 * reply as well. Specializations of nested types stand before those that use them, because C++
 * wants a specialization declared before its first use.
 */
#include "Corvane/Qualification/Transport/QualificationReplyShapes.hpp"

#include <nlohmann/json.hpp>

#include <cmath>

namespace corvane::QualificationReplies {

namespace {

using json = nlohmann::json;

// Reads the declared members of one object; the first broken rule makes `ok` false for good.
class Members {
  public:
    // Keeps a reference, so the JSON value must outlive this object; decodeWith holds both within
    // one call. A value that is not an object starts out failed, and no lookup is then made on it.
    explicit Members(const json& object) : object_(object), ok_(object.is_object()) {}
    bool ok() const { return ok_; }

    // Absent, null and unreadable end the same way, with ok_ false. By then out may be half
    // written, as when a list fails at its third element; decodeWith drops the whole reply in that
    // case.
    template <class T, class Read> void required(const char* key, T& out, Read read) {
        if (!ok_) return;
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null() || !read(*it, out)) ok_ = false;
    }
    template <class T, class Read> void optional(const char* key, std::optional<T>& out, Read read) {
        if (!ok_) return;
        auto it = object_.find(key);
        // Null counts as absent and leaves ok_ true. A value of the wrong type still fails the
        // reply below, so a text under isError is not mistaken for a missing flag.
        if (it == object_.end() || it->is_null()) return;
        // Read into a local first, so that out stays empty unless the read succeeds.
        T value{};
        if (!read(*it, value)) {
            ok_ = false;
            return;
        }
        out = std::move(value);
    }

  private:
    const json& object_;
    bool ok_;
};

// The type is tested before get, which throws on a mismatch; a refused value has to come back as
// false instead.
bool readText(const json& value, std::string& out) {
    if (!value.is_string()) return false;
    out = value.get<std::string>();
    return true;
}

// Nothing is converted: the number 1 and the text "true" are both refused.
bool readBool(const json& value, bool& out) {
    if (!value.is_boolean()) return false;
    out = value.get<bool>();
    return true;
}

// Covers the three ways the library holds a number. An integer above INT64_MAX is refused, not
// wrapped: 9223372036854775808 gives false. A float passes when it has no fraction, so 3.0 reads
// as 3 while 3.5 gives false.
bool readInteger(const json& value, std::int64_t& out) {
    // This test has to come first: is_number_integer is also true for unsigned values, and the
    // branch below has no range check.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return false;
        out = static_cast<std::int64_t>(value.get<std::uint64_t>());
        return true;
    }
    if (value.is_number_integer()) {
        out = value.get<std::int64_t>();
        return true;
    }
    if (value.is_number_float()) {
        double number = value.get<double>();
        // The bounds are -2^63 and 2^63 as doubles. The lower one fits in 64 bits and is allowed;
        // the upper one is INT64_MAX + 1, hence the >=. Casting a number outside this range would
        // be undefined behaviour.
        if (!std::isfinite(number) || std::trunc(number) != number || number < -9.2233720368547758e18 ||
            number >= 9.2233720368547758e18)
            return false;
        out = static_cast<std::int64_t>(number);
        return true;
    }
    return false;
}

// Sends a nested value through its own decode specialization; out is assigned only on success.
template <class T> bool readObject(const json& value, T& out) {
    auto decoded = decode<T>(value);
    if (!decoded) return false;
    out = std::move(*decoded);
    return true;
}

// Builds a reader for an array from a reader for one element. One bad element, null included,
// fails the whole list, so a reply never carries a shortened one; an empty array is accepted.
template <class Element, class Read> auto listOf(Read read) {
    return [read](const json& value, std::vector<Element>& out) {
        if (!value.is_array()) return false;
        out.clear();
        for (const auto& element : value) {
            Element decoded{};
            if (!read(element, decoded)) return false;
            out.push_back(std::move(decoded));
        }
        return true;
    };
}

// Fixes T and wraps readObject as a callable, the form in which required, optional and listOf take
// their reader.
template <class T> auto object() { return [](const json& value, T& out) { return readObject(value, out); }; }

// fill runs even when value is not an object; its reads then do nothing. The verdict is taken
// once, after fill, so a partly filled out is never returned.
template <class T, class Fill> std::optional<T> decodeWith(const json& value, Fill fill) {
    Members members(value);
    T out{};
    fill(members, out);
    if (!members.ok()) return std::nullopt;
    return out;
}

// result and error are both optional and not weighed against each other, so an envelope with
// neither or both still decodes and the caller must tell them apart. A result that is present but
// malformed fails the envelope instead of looking absent. A null or text id fails too, and jsonrpc
// may be any text.
template <class Result> std::optional<RPCResponse<Result>> decodeResponse(const json& value) {
    return decodeWith<RPCResponse<Result>>(value, [](Members& m, RPCResponse<Result>& r) {
        m.required("jsonrpc", r.jsonrpc, readText);
        m.required("id", r.id, readInteger);
        m.optional("result", r.result, object<Result>());
        m.optional("error", r.error, object<RPCError>());
    });
}

} // namespace

template <> std::optional<RPCError> decode(const json& value) {
    return decodeWith<RPCError>(value, [](Members& m, RPCError& r) {
        m.required("code", r.code, readInteger);
        m.required("message", r.message, readText);
    });
}

template <> std::optional<InitializeResult::ServerInfo> decode(const json& value) {
    return decodeWith<InitializeResult::ServerInfo>(value, [](Members& m, InitializeResult::ServerInfo& r) {
        m.required("name", r.name, readText);
        m.required("version", r.version, readText);
    });
}

template <> std::optional<InitializeResult> decode(const json& value) {
    return decodeWith<InitializeResult>(value, [](Members& m, InitializeResult& r) {
        m.required("protocolVersion", r.protocolVersion, readText);
        m.required("serverInfo", r.serverInfo, object<InitializeResult::ServerInfo>());
    });
}

template <> std::optional<ToolCallResult::Content> decode(const json& value) {
    return decodeWith<ToolCallResult::Content>(value, [](Members& m, ToolCallResult::Content& r) {
        m.required("type", r.type, readText);
        m.optional("text", r.text, readText);
    });
}

// isError keeps three states: true, false and not sent. An empty content array decodes, so callers
// cannot count on a first item.
template <> std::optional<ToolCallResult> decode(const json& value) {
    return decodeWith<ToolCallResult>(value, [](Members& m, ToolCallResult& r) {
        m.required("content", r.content, listOf<ToolCallResult::Content>(object<ToolCallResult::Content>()));
        m.optional("isError", r.isError, readBool);
    });
}

template <> std::optional<ResourceReadResult::Content> decode(const json& value) {
    return decodeWith<ResourceReadResult::Content>(value, [](Members& m, ResourceReadResult::Content& r) {
        m.required("uri", r.uri, readText);
        m.optional("text", r.text, readText);
    });
}

template <> std::optional<ResourceReadResult> decode(const json& value) {
    return decodeWith<ResourceReadResult>(value, [](Members& m, ResourceReadResult& r) {
        m.required("contents", r.contents, listOf<ResourceReadResult::Content>(object<ResourceReadResult::Content>()));
    });
}

template <> std::optional<HealthResult::VariantAvailability> decode(const json& value) {
    return decodeWith<HealthResult::VariantAvailability>(value, [](Members& m, HealthResult::VariantAvailability& r) {
        m.required("variant", r.variant, readText);
        m.required("bundle_id", r.bundleID, readText);
        m.required("installed", r.installed, readBool);
        m.required("running", r.running, readBool);
    });
}

// Every member is required, so a single null, for example under logic_pro_version, or one bad
// entry in the variants list leaves no health reply at all.
template <> std::optional<HealthResult> decode(const json& value) {
    return decodeWith<HealthResult>(value, [](Members& m, HealthResult& r) {
        m.required("logic_pro_running", r.logicProRunning, readBool);
        m.required("logic_pro_version", r.logicProVersion, readText);
        m.required("logic_pro_bundle_id", r.logicProBundleID, readText);
        m.required("logic_pro_variant", r.logicProVariant, readText);
        m.required("logic_pro_ui_locale", r.logicProUILocale, readText);
        m.required("process_metadata_resolved", r.processMetadataResolved, readBool);
        m.required("logic_pro_variants", r.variants,
                   listOf<HealthResult::VariantAvailability>(object<HealthResult::VariantAvailability>()));
    });
}

template <> std::optional<TraceListResult::Trace> decode(const json& value) {
    return decodeWith<TraceListResult::Trace>(value, [](Members& m, TraceListResult::Trace& r) {
        m.required("trace_id", r.traceID, readText);
        m.required("operation_id", r.operationID, readText);
        m.required("phase_count", r.phaseCount, readInteger);
        m.optional("readback_state", r.readbackState, readText);
    });
}

template <> std::optional<TraceListResult> decode(const json& value) {
    return decodeWith<TraceListResult>(value, [](Members& m, TraceListResult& r) {
        m.required("traces", r.traces, listOf<TraceListResult::Trace>(object<TraceListResult::Trace>()));
        m.optional("trace_disabled", r.traceDisabled, readBool);
    });
}

template <> std::optional<TraceDetailResult::Event> decode(const json& value) {
    return decodeWith<TraceDetailResult::Event>(value, [](Members& m, TraceDetailResult::Event& r) {
        m.required("phase", r.phase, readText);
    });
}

template <> std::optional<TraceDetailResult> decode(const json& value) {
    return decodeWith<TraceDetailResult>(value, [](Members& m, TraceDetailResult& r) {
        m.required("trace_id", r.traceID, readText);
        m.required("operation_id", r.operationID, readText);
        m.required("events", r.events, listOf<TraceDetailResult::Event>(object<TraceDetailResult::Event>()));
    });
}

// write_attempted is required so that a reply without it fails, instead of showing the field's
// default of false as if the server had said so.
template <> std::optional<NegativeResult> decode(const json& value) {
    return decodeWith<NegativeResult>(value, [](Members& m, NegativeResult& r) {
        m.required("state", r.state, readText);
        m.required("error", r.error, readText);
        m.required("write_attempted", r.writeAttempted, readBool);
    });
}

// With every member optional, even an empty object decodes. Success therefore shows no more than
// that the value was an object whose declared members, where present, had the right type.
template <> std::optional<OperationProbeResult> decode(const json& value) {
    return decodeWith<OperationProbeResult>(value, [](Members& m, OperationProbeResult& r) {
        m.optional("state", r.state, readText);
        m.optional("error", r.error, readText);
        m.optional("hint", r.hint, readText);
        m.optional("write_attempted", r.writeAttempted, readBool);
        m.optional("trace_id", r.traceID, readText);
    });
}

template <> std::optional<SessionInspectionSeed> decode(const json& value) {
    return decodeWith<SessionInspectionSeed>(value, [](Members& m, SessionInspectionSeed& r) {
        m.required("snapshot_id", r.snapshotID, readText);
    });
}

template <> std::optional<SessionSeedReadRefusal::Effects> decode(const json& value) {
    return decodeWith<SessionSeedReadRefusal::Effects>(value, [](Members& m, SessionSeedReadRefusal::Effects& r) {
        m.required("attempted", r.attempted, listOf<std::string>(readText));
        m.required("changed", r.changed, listOf<std::string>(readText));
        m.required("navigation_performed", r.navigationPerformed, readBool);
        m.required("restoration", r.restoration, readText);
        m.optional("reason", r.reason, readText);
    });
}

// navigation_performed is read twice, here and inside ui_effects. The two are stored separately
// and not compared, so they may disagree.
template <> std::optional<SessionSeedReadRefusal> decode(const json& value) {
    return decodeWith<SessionSeedReadRefusal>(value, [](Members& m, SessionSeedReadRefusal& r) {
        m.required("state", r.state, readText);
        m.required("success", r.success, readBool);
        m.required("error", r.error, readText);
        m.required("write_attempted", r.writeAttempted, readBool);
        m.required("navigation_performed", r.navigationPerformed, readBool);
        m.required("ui_effects", r.effects, object<SessionSeedReadRefusal::Effects>());
        m.optional("snapshot_id", r.snapshotID, readText);
    });
}

// The envelope is decoded for these three result types; another one needs its own specialization
// here, placed after that of its result.
template <> std::optional<RPCResponse<InitializeResult>> decode(const json& value) { return decodeResponse<InitializeResult>(value); }
template <> std::optional<RPCResponse<ToolCallResult>> decode(const json& value) { return decodeResponse<ToolCallResult>(value); }
template <> std::optional<RPCResponse<ResourceReadResult>> decode(const json& value) {
    return decodeResponse<ResourceReadResult>(value);
}

} // namespace corvane::QualificationReplies

/*
 * Turns parsed JSON back into the catalogue's typed values, from a whole snapshot down to a single
 * provenance. Each decoder opens a Reader on one object, pulls the members out by key and ends
 * with finish, which gives either the value or the first error. Nested objects and arrays go
 * through record and records, which call another decoder and take over its error. Decoders do not
 * check after each read, because once an error is set the remaining reads do nothing and finish
 * discards the half-filled value.
 */
#include "Corvane/Core/Catalogs/StockPluginCatalogDecoding.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

using json = nlohmann::json;

namespace {

// Reads the members of one object; the first failure is kept and every later read answers defaults.
class Reader {
  public:
    // A value that is not an object sets the error at once, so no later read searches it for keys.
    // The path is only a label for messages and is not joined to that of an enclosing object.
    Reader(const json& object, std::string path) : object_(object), path_(std::move(path)) {
        if (!object_.is_object())
            error_ = path_ + " is not an object";
    }

    // An explicit null counts as missing. The pointer refers into the caller's JSON, and nullptr
    // means that an error is already recorded, so callers need not report it again.
    const json* required(const char* key) {
        if (error_)
            return nullptr;
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) {
            error_ = path_ + "." + key + " is required";
            return nullptr;
        }
        return &*it;
    }
    // A nullptr here has two meanings, absent or already failed, and neither records anything new.
    // A missing member and one set to null are treated alike.
    const json* optional(const char* key) {
        if (error_)
            return nullptr;
        auto it = object_.find(key);
        return it == object_.end() || it->is_null() ? nullptr : &*it;
    }
    // The empty string returned on failure is only a filler. An empty string that is really in the
    // JSON is accepted and leaves no error.
    std::string text(const char* key) { return asText(required(key), key).value_or(""); }
    std::optional<std::string> optionalText(const char* key) { return asText(optional(key), key); }
    // The comma expressions used in these readers record the failure and return a filler value in
    // one statement. A v of nullptr skips the type test, since required has already stored the
    // error.
    bool boolean(const char* key) {
        auto v = required(key);
        if (v && !v->is_boolean())
            return fail(key), false;
        return v && v->get<bool>();
    }
    std::optional<bool> optionalBoolean(const char* key) {
        auto v = optional(key);
        if (!v)
            return std::nullopt;
        if (!v->is_boolean())
            return fail(key), std::nullopt;
        return v->get<bool>();
    }
    // Integers are accepted too, so 3 is read as 3.0. A number written as text is a failure, not
    // an absent value.
    std::optional<double> optionalNumber(const char* key) {
        auto v = optional(key);
        if (!v)
            return std::nullopt;
        if (!v->is_number())
            return fail(key), std::nullopt;
        return v->get<double>();
    }
    double number(const char* key) {
        auto v = required(key);
        if (v && !v->is_number())
            return fail(key), 0.0;
        return v ? v->get<double>() : 0.0;
    }
    // Stricter than optionalNumber: a value parsed as floating point, such as 3.0, is refused even
    // though it has no fraction.
    std::optional<std::int64_t> optionalInteger(const char* key) {
        auto v = optional(key);
        if (!v)
            return std::nullopt;
        if (!v->is_number_integer())
            return fail(key), std::nullopt;
        return v->get<std::int64_t>();
    }
    std::int64_t integer(const char* key) {
        auto v = required(key);
        if (v && !v->is_number_integer())
            return fail(key), 0;
        return v ? v->get<std::int64_t>() : 0;
    }
    std::vector<std::string> texts(const char* key) { return asTexts(required(key), key).value_or(std::vector<std::string>{}); }
    std::optional<std::vector<std::string>> optionalTexts(const char* key) { return asTexts(optional(key), key); }
    // The error check after text is needed because a missing key also yields an empty string,
    // which would otherwise be looked up as a raw value. The fallback only fills the slot on
    // failure, so an unknown value makes decoding fail and is not silently replaced.
    template <class E> E enumeration(const char* key, std::optional<E> (*fromRaw)(std::string_view), E fallback) {
        auto raw = text(key);
        if (error_)
            return fallback;
        auto value = fromRaw(raw);
        if (!value)
            return fail(key), fallback;
        return *value;
    }
    // The nested decoder's message is taken over as it is, so it starts with the inner label: a
    // missing min reads "value_range.min is required". The decoder runs only when no error is set,
    // so an earlier error is not overwritten.
    template <class T, class Decode> T record(const char* key, Decode decode) {
        auto v = required(key);
        if (!v)
            return T{};
        auto decoded = decode(*v);
        if (!decoded) {
            error_ = decoded.error();
            return T{};
        }
        return std::move(*decoded);
    }
    // Stops at the first bad element and drops those already decoded. An empty array is valid, but
    // a missing one is an error. The message does not say which element failed.
    template <class T, class Decode> std::vector<T> records(const char* key, Decode decode) {
        auto v = required(key);
        std::vector<T> out;
        if (!v)
            return out;
        if (!v->is_array())
            return fail(key), out;
        for (const auto& element : *v) {
            auto decoded = decode(element);
            if (!decoded) {
                error_ = decoded.error();
                return {};
            }
            out.push_back(std::move(*decoded));
        }
        return out;
    }
    // Keeps the earliest failure, which is the one closest to the cause. Decoders may also call it
    // directly for checks the typed readers do not cover.
    void fail(const char* key) {
        if (!error_)
            error_ = path_ + "." + key + " has the wrong type or an unknown value";
    }
    const std::optional<std::string>& error() const { return error_; }

  private:
    std::optional<std::string> asText(const json* v, const char* key) {
        if (!v)
            return std::nullopt;
        if (!v->is_string())
            return fail(key), std::nullopt;
        return v->get<std::string>();
    }
    // One element that is not a string rejects the whole list, so no shortened list is passed on.
    std::optional<std::vector<std::string>> asTexts(const json* v, const char* key) {
        if (!v)
            return std::nullopt;
        if (!v->is_array())
            return fail(key), std::nullopt;
        std::vector<std::string> out;
        for (const auto& element : *v) {
            if (!element.is_string())
                return fail(key), std::nullopt;
            out.push_back(element.get<std::string>());
        }
        return out;
    }

    // Held by reference, so the JSON must outlive the Reader. The decoders meet this by keeping
    // the Reader as a local beside their own parameter.
    const json& object_;
    std::string path_;
    std::optional<std::string> error_;
};

std::optional<ControlsViewActuationState> actuationFromRaw(std::string_view text) {
    if (text == "measured_not_actuable")
        return ControlsViewActuationState::measuredNotActuable;
    if (text == "unmeasured")
        return ControlsViewActuationState::unmeasured;
    return std::nullopt;
}

// Every decoder has to return through here. Returning the value directly would pass off filler
// values as decoded data after a failed read.
template <class T> std::expected<T, std::string> finish(const Reader& r, T value) {
    if (r.error())
        return std::unexpected(*r.error());
    return value;
}

// Only the types are checked. The order of min and max, and whether the default lies between them,
// is not tested here.
std::expected<StockPluginValueRange, std::string> decodeValueRange(const json& j) {
    Reader r(j, "value_range");
    StockPluginValueRange v;
    v.min = r.number("min");
    v.max = r.number("max");
    v.defaultValue = r.optionalNumber("default_value");
    return finish(r, v);
}

std::expected<StockPluginInsertPath, std::string> decodeInsertPath(const json& j) {
    Reader r(j, "insert_path");
    StockPluginInsertPath v;
    v.path = r.texts("path");
    v.availabilityState = r.enumeration("availability_state", stockPluginTruthStateFromRaw, StockPluginTruthState::inferred);
    v.provenance = r.record<StockPluginProvenance>("provenance", decodeStockPluginProvenance);
    return finish(r, v);
}

std::expected<StockPluginSlotSupport, std::string> decodeSlotSupport(const json& j) {
    Reader r(j, "slot_support");
    StockPluginSlotSupport v;
    v.audio = r.boolean("audio");
    v.instrument = r.boolean("instrument");
    v.midiFX = r.boolean("midi_fx");
    v.aux = r.boolean("aux");
    v.stereo = r.optionalBoolean("stereo");
    v.mono = r.optionalBoolean("mono");
    return finish(r, v);
}

std::expected<StockPluginValidationIssue, std::string> decodeIssue(const json& j) {
    Reader r(j, "issue");
    // Braced initialisers are evaluated from left to right, so with several members missing the
    // error names code first, then path, then message. The order must also match the fields of the
    // struct.
    StockPluginValidationIssue v{r.text("code"), r.text("path"), r.text("message")};
    return finish(r, v);
}

} // namespace

// Only source, method and evidence are required. Evidence may be an empty array but may not be
// left out.
std::expected<StockPluginProvenance, std::string> decodeStockPluginProvenance(const json& j) {
    Reader r(j, "provenance");
    StockPluginProvenance v;
    v.source = r.text("source");
    v.method = r.text("method");
    v.observedAt = r.optionalText("observed_at");
    v.logicVersion = r.optionalText("logic_version");
    v.locale = r.optionalText("locale");
    v.sourcePath = r.optionalText("source_path");
    v.inferenceReason = r.optionalText("inference_reason");
    v.evidence = r.texts("evidence");
    return finish(r, v);
}

// Most members are optional because parameters differ in what is known about them. The id, display
// name, availability state and provenance must be present.
std::expected<StockPluginParameterMetadata, std::string> decodeStockPluginParameterMetadata(const json& j) {
    Reader r(j, "parameter");
    StockPluginParameterMetadata v;
    v.id = r.text("id");
    v.displayName = r.text("display_name");
    v.unit = r.optionalText("unit");
    v.acceptedUnits = r.optionalTexts("accepted_units");
    // record treats its key as required, so the presence test comes first. Without it, a parameter
    // that has no range would be rejected.
    if (r.optional("value_range"))
        v.valueRange = r.record<StockPluginValueRange>("value_range", decodeValueRange);
    v.writeMethod = r.optionalText("write_method");
    v.readbackMethod = r.optionalText("readback_method");
    v.readbackUnit = r.optionalText("readback_unit");
    v.readbackOffTitle = r.optionalText("readback_off_title");
    v.readbackOnTitle = r.optionalText("readback_on_title");
    v.readbackChoices = r.optionalTexts("readback_choices");
    v.tolerance = r.optionalNumber("tolerance");
    v.axDescription = r.optionalText("ax_description");
    v.controlsViewRowLabel = r.optionalText("controls_view_row_label");
    v.controlsViewControlRole = r.optionalText("controls_view_control_role");
    // enumeration works only on required keys, so this optional one is mapped by hand. Absent
    // leaves the field empty, while an unrecognised text is reported through fail and is not
    // mistaken for absent.
    if (auto raw = r.optionalText("controls_view_actuation_state")) {
        v.controlsViewActuationState = actuationFromRaw(*raw);
        if (!v.controlsViewActuationState)
            r.fail("controls_view_actuation_state");
    }
    v.editorWindowAnchorAXDescription = r.optionalText("editor_window_anchor_ax_description");
    v.availabilityState = r.enumeration("availability_state", stockPluginTruthStateFromRaw, StockPluginTruthState::inferred);
    v.provenance = r.record<StockPluginProvenance>("provenance", decodeStockPluginProvenance);
    return finish(r, v);
}

// known_presets_total is the one member that may be missing. That keeps an unknown total distinct
// from a total of 0, while the lists must be present even when empty.
std::expected<StockPluginCatalogEntry, std::string> decodeStockPluginCatalogEntry(const json& j) {
    Reader r(j, "entry");
    StockPluginCatalogEntry v;
    v.id = r.text("id");
    v.displayName = r.text("display_name");
    v.type = r.enumeration("type", stockPluginTypeFromRaw, StockPluginType::effect);
    v.category = r.text("category");
    v.availabilityState = r.enumeration("availability_state", stockPluginTruthStateFromRaw, StockPluginTruthState::inferred);
    v.provenance = r.record<StockPluginProvenance>("provenance", decodeStockPluginProvenance);
    v.insertPaths = r.records<StockPluginInsertPath>("insert_paths", decodeInsertPath);
    v.slotSupport = r.record<StockPluginSlotSupport>("slot_support", decodeSlotSupport);
    v.knownPresets = r.texts("known_presets");
    v.knownPresetsTruncated = r.boolean("known_presets_truncated");
    v.knownPresetsTotal = r.optionalInteger("known_presets_total");
    v.parameters = r.records<StockPluginParameterMetadata>("parameters", decodeStockPluginParameterMetadata);
    v.safeWriteCapabilities = r.enumeration("safe_write_capabilities", stockPluginSafeWriteCapabilityFromRaw,
                                            StockPluginSafeWriteCapability::none);
    v.limitations = r.texts("limitations");
    return finish(r, v);
}

std::expected<StockPluginCatalogSnapshot, std::string> decodeStockPluginCatalogSnapshot(const json& j) {
    Reader r(j, "snapshot");
    StockPluginCatalogSnapshot v;
    v.schemaVersion = r.integer("schema_version");
    v.generatedAt = r.text("generated_at");
    v.logicVersion = r.optionalText("logic_version");
    v.locale = r.text("locale");
    v.catalogSource = r.text("catalog_source");
    v.pluginCount = r.integer("plugin_count");
    // The verdict and its issues are restored as stored, and the validator is not run again. The
    // inline decoder has its own Reader, so a bad member is reported under the label "validation".
    v.validation = r.record<StockPluginValidationResult>("validation", [](const json& value)
                                                             -> std::expected<StockPluginValidationResult, std::string> {
        Reader inner(value, "validation");
        StockPluginValidationResult result;
        result.isValid = inner.boolean("is_valid");
        result.issues = inner.records<StockPluginValidationIssue>("issues", decodeIssue);
        return finish(inner, result);
    });
    // One entry that fails to decode fails the whole snapshot, so a caller does not receive a
    // catalogue with entries missing.
    v.entries = r.records<StockPluginCatalogEntry>("entries", decodeStockPluginCatalogEntry);
    return finish(r, v);
}

} // namespace corvane

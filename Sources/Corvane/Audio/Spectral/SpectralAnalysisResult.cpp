/*
 * Converts spectral analysis records to and from JSON through the to_json and from_json overloads
 * that nlohmann::json finds by argument type. Reading goes through small helpers that look a key
 * up and check its type, so that an error names the key. Required keys throw when absent, while
 * optional ones fall back to a default. Fields are assigned as they are read, so an exception can
 * leave the target partly filled.
 */
#include "Corvane/Audio/Spectral/SpectralAnalysisResult.hpp"

#include <nlohmann/json.hpp>

#include <cmath>

namespace corvane {

using nlohmann::json;

namespace {

// Builds messages such as "sampleRate must be a number". It never returns, so the callers can go
// straight on to the conversion after their check.
[[noreturn]] void spectralResultWrongType(const char* key, const char* expected, const json& value) {
    throw json::type_error::create(302, std::string(key) + " must be " + expected, &value);
}

// The object check comes first because find() on anything else just returns end(), which would be
// reported as a missing key. The reference returned points into `object` and lives no longer than
// it does.
const json& spectralResultRequired(const json& object, const char* key) {
    if (!object.is_object()) spectralResultWrongType(key, "a member of an object", object);
    const auto found = object.find(key);
    if (found == object.end()) throw json::out_of_range::create(403, std::string("key '") + key + "' not found", &object);
    return *found;
}

// Integers pass as well as floating-point values, so a sample rate written as 48000 is read as
// 48000.0.
double spectralResultNumber(const json& value, const char* key) {
    if (!value.is_number()) spectralResultWrongType(key, "a number", value);
    return value.get<double>();
}

bool spectralResultBool(const json& value, const char* key) {
    if (!value.is_boolean()) spectralResultWrongType(key, "a boolean", value);
    return value.get<bool>();
}

std::string spectralResultString(const json& value, const char* key) {
    if (!value.is_string()) spectralResultWrongType(key, "a string", value);
    return value.get<std::string>();
}

// Stricter than get() alone, which would cut 2.5 down to 2. A value stored as floating point is
// refused even when it is whole, such as 2.0.
std::int64_t spectralResultInteger(const json& value, const char* key) {
    if (!value.is_number_integer()) spectralResultWrongType(key, "an integer", value);
    return value.get<std::int64_t>();
}

// Null pointer means the key is absent. A key that holds JSON null counts as present, so the type
// checks that follow refuse it instead of applying the default.
const json* spectralResultOptional(const json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

} // namespace

// These texts are the JSON spelling. from_json searches the same texts, so changing one here also
// changes what can be read back.
std::string_view rawValue(SourceClassification classification) {
    switch (classification) {
    case SourceClassification::vocal: return "vocal";
    case SourceClassification::drums: return "drums";
    case SourceClassification::bass: return "bass";
    case SourceClassification::fullMix: return "fullMix";
    case SourceClassification::unknown: return "unknown";
    }
    // Reached only by a value outside the enumerators. With no default case in the switch, a
    // compiler can still warn about an enumerator left out.
    return "unknown";
}

std::string_view rawValue(ChannelMode mode) {
    switch (mode) {
    case ChannelMode::mono: return "mono";
    case ChannelMode::stereoEnergyAverage: return "stereo_energy_average";
    case ChannelMode::multiChannelEnergyAverage: return "multichannel_energy_average";
    }
    return "mono";
}

void to_json(json& out, const SpectralBand& band) {
    out = json{{"centerHz", band.centerHz}, {"energyDb", band.energyDb}, {"measured", band.measured}};
}

void from_json(const json& in, SpectralBand& band) {
    band.centerHz = spectralResultNumber(spectralResultRequired(in, "centerHz"), "centerHz");
    band.energyDb = spectralResultNumber(spectralResultRequired(in, "energyDb"), "energyDb");
    const json* measured = spectralResultOptional(in, "measured");
    // A band without the key counts as measured. The default is assigned, not skipped, so a reused
    // band does not keep its old flag.
    band.measured = measured ? spectralResultBool(*measured, "measured") : true;
}

void to_json(json& out, const SpectralResonance& resonance) {
    out = json{{"hz", resonance.hz},
               {"gainDb", resonance.gainDb},
               {"q", resonance.q},
               {"resolutionLimited", resonance.resolutionLimited}};
}

void from_json(const json& in, SpectralResonance& resonance) {
    resonance.hz = spectralResultNumber(spectralResultRequired(in, "hz"), "hz");
    resonance.gainDb = spectralResultNumber(spectralResultRequired(in, "gainDb"), "gainDb");
    resonance.q = spectralResultNumber(spectralResultRequired(in, "q"), "q");
    const json* limited = spectralResultOptional(in, "resolutionLimited");
    resonance.resolutionLimited = limited ? spectralResultBool(*limited, "resolutionLimited") : false;
}

// Without this overload the library would write the enum as its integer value.
void to_json(json& out, SourceClassification classification) { out = std::string(rawValue(classification)); }

// Compares the text with the rawValue of each listed candidate. A new enumerator has to join this
// list too, or it would be written but refused on reading. Text that matches none throws; it does
// not turn into `unknown`, which is matched only by its own spelling.
void from_json(const json& in, SourceClassification& classification) {
    const std::string text = spectralResultString(in, "classification");
    for (auto candidate : {SourceClassification::vocal, SourceClassification::drums, SourceClassification::bass,
                           SourceClassification::fullMix, SourceClassification::unknown}) {
        if (rawValue(candidate) == text) {
            classification = candidate;
            return;
        }
    }
    throw json::other_error::create(501, "unknown classification: " + text, &in);
}

void to_json(json& out, ChannelMode mode) { out = std::string(rawValue(mode)); }

// The match is exact: "stereo_energy_average" is accepted, the enumerator's own name
// "stereoEnergyAverage" is not.
void from_json(const json& in, ChannelMode& mode) {
    const std::string text = spectralResultString(in, "channelMode");
    for (auto candidate : {ChannelMode::mono, ChannelMode::stereoEnergyAverage, ChannelMode::multiChannelEnergyAverage}) {
        if (rawValue(candidate) == text) {
            mode = candidate;
            return;
        }
    }
    throw json::other_error::create(501, "unknown channel mode: " + text, &in);
}

void to_json(json& out, const SpectralAnalysisPolicy& policy) {
    out = json{{"algorithm", policy.algorithm}, {"config", policy.config}, {"removesDC", policy.removesDC}};
}

// All three keys are required. compareSpectra tests policies for equality, and a default filled in
// here could make two analyses seem to match, or to differ, without grounds.
void from_json(const json& in, SpectralAnalysisPolicy& policy) {
    policy.algorithm = spectralResultString(spectralResultRequired(in, "algorithm"), "algorithm");
    policy.config = spectralResultRequired(in, "config").get<AudioFeatureExtractionEngine::Config>();
    policy.removesDC = spectralResultBool(spectralResultRequired(in, "removesDC"), "removesDC");
}

void to_json(json& out, const SpectralAnalysisResult& result) {
    // Starts as an array so that a result without peaks is written as [], not as null, which
    // from_json would refuse.
    json peaks = json::array();
    for (const auto& peak : result.frequencyPeaks) peaks.push_back(peak);
    out = json{{"analysisRef", result.analysisRef},
               {"artifactFingerprint", result.artifactFingerprint},
               {"sampleRate", result.sampleRate},
               {"channelCount", result.channelCount},
               {"durationSeconds", result.durationSeconds},
               {"windowsAnalyzed", result.windowsAnalyzed},
               {"channelMode", result.channelMode},
               {"complete", result.complete},
               {"bands", result.bands},
               {"resonances", result.resonances},
               {"frequencyPeaks", std::move(peaks)},
               {"classification", result.classification},
               {"levelConfidence", result.levelConfidence}};
    // An unset optional leaves its key out instead of writing null, because the reader takes
    // absence as unset and throws on null.
    if (result.analysisPolicy) out["analysisPolicy"] = *result.analysisPolicy;
    if (result.partialReason) out["partialReason"] = *result.partialReason;
    if (result.spectralCentroidHz) out["spectralCentroidHz"] = *result.spectralCentroidHz;
}

void from_json(const json& in, SpectralAnalysisResult& result) {
    // Checked before the optional lookups, which would find nothing in a non-object and so hide
    // the real cause.
    if (!in.is_object()) spectralResultWrongType("analysis", "an object", in);
    double confidence = 0;
    // The newer key wins when both are present, and the older one is then not even type-checked. A
    // "levelConfidence" of the wrong type throws; it does not fall back to "confidence".
    if (const json* level = spectralResultOptional(in, "levelConfidence")) {
        confidence = spectralResultNumber(*level, "levelConfidence");
    } else if (const json* legacy = spectralResultOptional(in, "confidence")) {
        confidence = spectralResultNumber(*legacy, "confidence");
    }
    result.analysisRef = spectralResultString(spectralResultRequired(in, "analysisRef"), "analysisRef");
    const json& bands = spectralResultRequired(in, "bands");
    // Tested here so that the error names the key, which the library's own conversion error would
    // not do.
    if (!bands.is_array()) spectralResultWrongType("bands", "a list", bands);
    result.bands = bands.get<std::vector<SpectralBand>>();
    const json& resonances = spectralResultRequired(in, "resonances");
    if (!resonances.is_array()) spectralResultWrongType("resonances", "a list", resonances);
    result.resonances = resonances.get<std::vector<SpectralResonance>>();
    result.classification = spectralResultRequired(in, "classification").get<SourceClassification>();
    result.complete = spectralResultBool(spectralResultRequired(in, "complete"), "complete");

    // From here on each key is optional, and an absent one assigns its default, so nothing from an
    // earlier use of `result` survives.
    const json* value = spectralResultOptional(in, "partialReason");
    result.partialReason = value ? std::optional(spectralResultString(*value, "partialReason")) : std::nullopt;
    value = spectralResultOptional(in, "artifactFingerprint");
    result.artifactFingerprint = value ? spectralResultString(*value, "artifactFingerprint") : std::string();
    value = spectralResultOptional(in, "sampleRate");
    result.sampleRate = value ? spectralResultNumber(*value, "sampleRate") : 0;
    value = spectralResultOptional(in, "channelCount");
    result.channelCount = value ? spectralResultInteger(*value, "channelCount") : 0;
    value = spectralResultOptional(in, "durationSeconds");
    result.durationSeconds = value ? spectralResultNumber(*value, "durationSeconds") : 0;
    value = spectralResultOptional(in, "windowsAnalyzed");
    result.windowsAnalyzed = value ? spectralResultInteger(*value, "windowsAnalyzed") : 0;
    value = spectralResultOptional(in, "channelMode");
    result.channelMode = value ? value->get<ChannelMode>() : ChannelMode::mono;
    value = spectralResultOptional(in, "spectralCentroidHz");
    result.spectralCentroidHz = value ? std::optional(spectralResultNumber(*value, "spectralCentroidHz")) : std::nullopt;
    value = spectralResultOptional(in, "frequencyPeaks");
    result.frequencyPeaks.clear();
    if (value) {
        if (!value->is_array()) spectralResultWrongType("frequencyPeaks", "a list", *value);
        result.frequencyPeaks = value->get<std::vector<AudioAnalyzer::FrequencyPeak>>();
    }
    value = spectralResultOptional(in, "analysisPolicy");
    result.analysisPolicy = value ? std::optional(value->get<SpectralAnalysisPolicy>()) : std::nullopt;

    // 1.4 becomes 1 and -0.2 becomes 0. NaN and both infinities become 0, so a positive infinity
    // does not count as full confidence.
    if (!std::isfinite(confidence) || confidence <= 0) confidence = 0;
    else if (confidence > 1) confidence = 1;
    result.levelConfidence = confidence;
    // A complete result carries no reason, even when the input had one. The text has already been
    // type-checked by then, so a wrong type still throws.
    if (result.complete) result.partialReason.reset();
}

} // namespace corvane

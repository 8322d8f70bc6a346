#pragma once

// The vocabulary of stable target references: what kind of object a reference names, the reference
// text itself, the identity it is bound to (with its exact fingerprint text) and what the registry
// retains for it. All are plain values; only the track-header proof inside a binding shares state
// (its shape record and exposure) with the other copies of that proof.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/Mixer/AXMixerBindings.hpp"
#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"
#include "Corvane/Accessibility/Lookup/DocumentFileLocation.hpp"

namespace corvane {

/// What a reference names; the raw values are the texts clients and documents see.
enum class TargetKind { project, track, mixerStrip, pluginInsert };

std::string_view rawValue(TargetKind kind);
/// The kind whose raw value is exactly the text ("Track" is no kind).
std::optional<TargetKind> targetKindFromRaw(std::string_view raw);
/// The three-letter text that begins every reference of the kind: "prj", "trk", "mix", "ins".
std::string_view referencePrefix(TargetKind kind);

/// The opaque reference a client passes back: the kind's prefix, "_" and an upper-case UUID as issued.
/// Any text makes a reference; the form is checked only when it is resolved.
struct TargetReference {
    std::string rawValue;
    friend bool operator==(const TargetReference&, const TargetReference&) = default;
};

/// The identity a reference is bound to: a track (index and name) or, with all three project fields
/// present, a project. Texts compare under canonical equivalence.
struct TargetDescriptor {
    std::int64_t trackIndex = 0;
    std::string trackName;
    std::optional<std::string> projectName;
    std::optional<std::string> projectFilePath;
    std::optional<std::uint64_t> projectEpoch;

    /// "project:name=<bytes>:<name>|path=<bytes>:<path>|epoch=<epoch>" when all three project fields are
    /// present, else "<index>:<bytes>:<name>"; the byte counts keep names holding ":" or "|" unambiguous.
    std::string fingerprint() const;

    friend bool operator==(const TargetDescriptor& a, const TargetDescriptor& b);
};

/// What the registry retains for one issued reference. Only the two physical proofs may differ
/// between a binding and its rebound successor; everything else is fixed when it is made.
struct TargetBinding {
    using Instant = std::chrono::steady_clock::time_point;

    TargetReference reference;
    TargetKind kind = TargetKind::track;
    std::string serverSessionID;
    std::uint64_t projectEpoch = 0;
    std::uint64_t topologyGeneration = 0;
    TargetDescriptor descriptor;
    std::string observedFingerprint;
    std::optional<std::int64_t> pluginInsertIndex;
    std::optional<AXTrackBinding::Binding> physicalTrack;
    std::optional<AXMixerStripBinding::Binding> physicalMixerStrip;
    Instant createdAt{};

    /// The insert index recorded in a plug-in insert fingerprint ("<track fingerprint>|insert=<n>...").
    static std::optional<std::int64_t> parseInsertIndex(std::string_view fingerprint);
    /// The plug-in name of a plug-in insert binding whose fingerprint still begins, byte for byte, with
    /// its descriptor's fingerprint, "|insert=", its own insert index and "|plugin="; nothing otherwise.
    std::optional<std::string> boundPluginName() const;
};

/// The registry's two counters at one moment, so a caller can notice that it moved on.
struct TargetRegistrySnapshot {
    std::uint64_t projectEpoch = 0;
    std::uint64_t topologyGeneration = 0;
    friend bool operator==(const TargetRegistrySnapshot&, const TargetRegistrySnapshot&) = default;
};

/// The path of a document text read as a URL: percent-escapes decoded, a trailing "/" removed; nothing
/// when the text does not parse as a URL. Mixer strip proofs name their document this way.
std::optional<std::string> documentURLPath(std::string_view documentText);

// JSON forms: a reference is {"rawValue": text}, a kind its raw value. Decoding anything else throws
// the JSON library's type error, which the decoding caller handles.
void to_json(nlohmann::json& json, const TargetReference& reference);
void from_json(const nlohmann::json& json, TargetReference& reference);
void to_json(nlohmann::json& json, TargetKind kind);
void from_json(const nlohmann::json& json, TargetKind& kind);

} // namespace corvane

template <> struct std::hash<corvane::TargetReference> {
    std::size_t operator()(const corvane::TargetReference& reference) const noexcept {
        return std::hash<std::string>{}(reference.rawValue);
    }
};

template <> struct std::hash<corvane::TargetDescriptor> {
    /// Hashes the canonical forms of the texts, so canonically equal descriptors hash alike.
    std::size_t operator()(const corvane::TargetDescriptor& descriptor) const noexcept;
};

#pragma once

// The `logic_audio` tool: read-only analysis of audio files a bounce or an export produced. It reads no
// state of Logic Pro, writes no file and keeps nothing between calls; every call answers one tool
// result whose text is one JSON document.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Audio/AudioAnalyzer.hpp"
#include "Corvane/Audio/Spectral/ArtifactIdentity.hpp"
#include "Corvane/Audio/Spectral/SpectralAnalysisResult.hpp"
#include "Corvane/Core/ToolResult.hpp"

namespace corvane {

class AudioDispatcher {
public:
    /// The command switch (case-sensitive); never fails, every outcome is a tool result.
    static ToolResult audioDispatch(const std::string& command, const nlohmann::json& params,
                                    const AudioAnalyzer::FileSystem& fileSystem);
    /// The tool's definition, built once; its description names the shipped grid's band count.
    static const ToolDefinition& buildToolDescription();
    /// The commands of the tool's operations, taken once from the operation table.
    static const std::set<std::string>& commandNames();
    /// The shared default policy with the limits and expectations the parameters give.
    static AudioAnalyzer::AnalysisPolicy makeAnalysisPolicy(const nlohmann::json& params);
    /// invalid_params with "operation" and "write_attempted": false.
    static ToolResult invalidParamsResult(const std::string& message, const std::string& operation);

    /// The trimmed path of a spectral command, or the finished refusal.
    struct SpectralInput {
        std::string path;
    };
    using SpectralInputResult = std::variant<SpectralInput, ToolResult>;
    static SpectralInputResult readSpectralInput(const std::string& command, const nlohmann::json& params);

    /// Why a spectral input could not be analysed: the path policy's refusal or the file handling's.
    using SpectralError = std::variant<AudioAnalyzer::AnalysisError, AudioFeatureExtractionEngine::FeatureExtractionError>;
    static std::pair<std::string, std::string> describeAnalysisError(const SpectralError& error);
    static ToolResult spectralFailureResult(const SpectralError& error, const std::string& operation);

    /// Opened once without links, fingerprinted, decoded through that descriptor, its identity proven
    /// before and after decoding; the descriptor is closed whatever the ending.
    static std::expected<SpectralAnalysisResult, SpectralError>
    analyzeHeldFile(const std::string& path, const AudioAnalyzer::AnalysisPolicy& policy,
                    const AudioAnalyzer::FileSystem& fileSystem, const std::string& analysisRef);
    /// Decoded through the path with the default policy; its identity checked once, no fingerprint.
    static std::expected<SpectralAnalysisResult, SpectralError> analyzeSpectrumByPath(const std::string& path,
                                                                                      const std::string& command);

    /// Test seam: called in a held-file analysis after each decoded chunk with the validated path and
    /// the number of chunks read so far, so that a test can change the file under a running analysis.
    using DecodeHook = std::function<void(const std::string& path, std::int64_t chunksRead)>;
    static void setDecodeHook(DecodeHook hook);

    static ToolResult handleAnalyzeSpectrum(const std::string& command, const nlohmann::json& params,
                                            const AudioAnalyzer::FileSystem& fileSystem);
    static ToolResult handleCompareSpectra(const nlohmann::json& params, const AudioAnalyzer::FileSystem& fileSystem);
    static ToolResult handleRecommendEQ(const std::string& command, const nlohmann::json& params);
};

} // namespace corvane

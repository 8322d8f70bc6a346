#pragma once

// The `logic_audio` tool: read-only analysis of audio files a bounce or an export produced. It reads no
// state of Logic Pro, writes no file and keeps nothing between calls; every call answers one tool
// result whose text is one JSON document.

#include <set>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Audio/AudioAnalyzer.hpp"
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

    static ToolResult handleAnalyzeSpectrum(const std::string& command, const nlohmann::json& params,
                                            const AudioAnalyzer::FileSystem& fileSystem);
    static ToolResult handleCompareSpectra(const nlohmann::json& params, const AudioAnalyzer::FileSystem& fileSystem);
    static ToolResult handleRecommendEQ(const std::string& command, const nlohmann::json& params);
};

} // namespace corvane

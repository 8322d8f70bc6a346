#pragma once

// The parameter metadata of the five stock plug-ins the catalogue describes in depth: Noise Gate,
// Sample Delay, Gain, Channel EQ and Compressor (49 parameters), each claim with the observation that
// stands behind it. Compiled-in data; the Channel EQ list derives from its band catalogue.

#include "Corvane/Core/Catalogs/ChannelEQBandCatalog.hpp"
#include "Corvane/Core/Catalogs/StockPluginCatalogModel.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace corvane::StockPluginCatalog {

const std::vector<StockPluginParameterMetadata>& noiseGateParameters();
const std::vector<StockPluginParameterMetadata>& sampleDelayParameters();
const std::vector<StockPluginParameterMetadata>& gainParameters();
const std::vector<StockPluginParameterMetadata>& channelEQParameters();
const std::vector<StockPluginParameterMetadata>& compressorParameters();
/// The list of a seed (empty for every plug-in without one).
const std::vector<StockPluginParameterMetadata>& seedParameters(std::string_view pluginID);

StockPluginParameterMetadata makeControlsViewSliderParameter(std::string id, std::string displayName, std::string unit,
                                                             std::string rowLabel);
StockPluginParameterMetadata makeSampleCountParameter(std::string id, std::string displayName, std::string rowLabel);
StockPluginParameterMetadata makeRadioPairParameter(std::string id, std::string displayName, std::string rowLabel,
                                                    std::string offTitle, std::string onTitle);
StockPluginParameterMetadata makeChannelEQParameter(const ChannelEQBandCatalog::Parameter& band);
std::vector<std::string> channelEQWriteEvidence(const ChannelEQBandCatalog::Parameter& band);

} // namespace corvane::StockPluginCatalog

#pragma once

// Reading the stock plug-in catalogue's JSON forms back: the mirror of their writing. A missing or null
// required key, a value of the wrong type or an unknown enumeration text fails the whole record with an
// error naming the key; an optional key may be missing or null.

#include "Corvane/Core/Catalogs/StockPluginCatalogModel.hpp"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <string>

namespace corvane {

std::expected<StockPluginProvenance, std::string> decodeStockPluginProvenance(const nlohmann::json& j);
std::expected<StockPluginParameterMetadata, std::string> decodeStockPluginParameterMetadata(const nlohmann::json& j);
std::expected<StockPluginCatalogEntry, std::string> decodeStockPluginCatalogEntry(const nlohmann::json& j);
std::expected<StockPluginCatalogSnapshot, std::string> decodeStockPluginCatalogSnapshot(const nlohmann::json& j);

} // namespace corvane

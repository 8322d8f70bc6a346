#pragma once

// tools/list: the ten tool definitions filtered by the packaged profile, each with its output schema,
// and each input schema built from the operation catalogue so that "command" enumerates exactly the
// allowed commands. The listing never changes during a process's life: it is encoded once per profile.

#include "Corvane/Core/ToolResult.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace corvane::ToolListing {

/// The ten definitions in listing order, each from its tool's dispatcher (before output schemas).
std::vector<ToolDefinition> dispatcherToolDefinitions();
/// The kept definitions with their output schemas; built once.
const std::vector<ToolDefinition>& curatedTools();
const std::set<std::string>& curatedToolNames();
/// The ten definitions with their output schemas, unfiltered; built once.
const std::vector<ToolDefinition>& allTools();
/// How many tools tools/list offers, counted from the names alone (a start states it without building
/// the definitions).
std::size_t listedToolCount(bool fullToolSet);
/// The definitions with catalogue input schemas, as answered by tools/list: the packaged profile's, or
/// every tool and command with `fullToolSet`.
std::vector<ToolDefinition> listTools(bool fullToolSet = false);
/// The tools/list result object: {"tools": [...]} (one page, no cursor).
nlohmann::json handleListTools(bool fullToolSet = false);
/// The tools/list result as compact JSON text, encoded on first use and the same bytes ever after.
const std::shared_ptr<const std::string>& encodedListing(bool fullToolSet = false);
/// How many tools/list results (`handleListTools`) this process has built; serving builds each
/// profile's once.
std::size_t listingBuildCount();

} // namespace corvane::ToolListing

#pragma once

// The oracles whose answer no flat constraint list can judge: prose bodies, bare literals, fields
// required on one branch of another field, representations the stock catalogue decides, and answers
// compared with a second read. Each is pure: (response body, readback body) -> pass or fail.

#include <string_view>

namespace corvane::OracleRules {

bool systemPermissions(std::string_view response, std::string_view readback);
bool systemRefreshCache(std::string_view response, std::string_view readback);
bool systemHelp(std::string_view response, std::string_view readback);

bool pluginsGetParamVerified(std::string_view response, std::string_view readback);
bool pluginsPlanParameterChanges(std::string_view response, std::string_view readback);
bool pluginsGetChannelEQStateVerified(std::string_view response, std::string_view readback);

bool projectIsRunning(std::string_view response, std::string_view readback);
bool projectGetRegions(std::string_view response, std::string_view readback);
bool audioRecommendEQ(std::string_view response, std::string_view readback);
bool midiListPorts(std::string_view response, std::string_view readback);
bool tracksListLibrary(std::string_view response, std::string_view readback);
bool tracksResolvePath(std::string_view response, std::string_view readback);

} // namespace corvane::OracleRules

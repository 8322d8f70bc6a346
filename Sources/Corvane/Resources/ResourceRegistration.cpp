/*
 * Turns the two resource lists into the JSON arrays a client is shown, and into plain sets of URI
 * texts. Both JSON arrays are built on first use, and later calls return a reference to the same
 * object. The sets are built anew on each call, so a caller owns its copy.
 */
#include "Corvane/Resources/ResourceRegistration.hpp"

#include <nlohmann/json.hpp>

namespace corvane::ResourceHandlers {

using json = nlohmann::json;

const json& staticResourcesJSON() {
    // Only one thread can initialise a function-local static, so concurrent first calls still
    // build one array, and the reference stays valid until the program ends.
    static const json list = [] {
        json out = json::array();
        for (const auto& r : staticResources())
            out.push_back(json{{"name", r.name},
                               {"uri", r.uri},
                               {"description", r.description},
                               {"mimeType", "application/json"},
                               {"annotations", json{{"audience", json::array({"assistant"})},
                                                    {"priority", r.priority},
                                                    {"lastModified", resourceLastModified}}}});
        return out;
    }();
    return list;
}

const json& resourceTemplatesJSON() {
    static const json list = [] {
        // Starting from an array makes an empty list come out as [] and not as null.
        json out = json::array();
        for (const auto& t : resourceTemplates())
            out.push_back(json{{"uriTemplate", t.uriTemplate},
                               {"name", t.name},
                               {"description", t.description},
                               {"mimeType", "application/json"}});
        return out;
    }();
    return list;
}

std::set<std::string> knownResourceURIs() {
    std::set<std::string> out;
    for (const auto& r : staticResources())
        out.insert(r.uri);
    return out;
}

std::set<std::string> knownResourceTemplates() {
    std::set<std::string> out;
    for (const auto& t : resourceTemplates())
        out.insert(t.uriTemplate);
    return out;
}

} // namespace corvane::ResourceHandlers

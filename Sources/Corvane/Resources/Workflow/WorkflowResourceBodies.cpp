/*
 * Builds the JSON body of each workflow resource and wraps it with contents() under the requested
 * URI. The plan and the catalogue are encoded straight from their records, while search and the
 * single-skill read assemble an object from snapshotHeader() plus their own members. Catalogue,
 * search and single-skill reads each take one new snapshot through snapshotFor(), so the header
 * and the skills of an answer belong together.
 */
#include "Corvane/Resources/Workflow/WorkflowResourceBodies.hpp"

#include "Corvane/Resources/Workflow/SessionPlanBuilder.hpp"
#include "Corvane/Resources/Workflow/WorkflowSkillLint.hpp"
#include "Corvane/Resources/Workflow/WorkflowSkillSnapshot.hpp"

#include <nlohmann/json.hpp>

namespace corvane::ResourceHandlers {

using json = nlohmann::json;

namespace {

WorkflowSkillSnapshot snapshotFor(Date now, const std::set<std::string>& unavailable) {
    return makeWorkflowSkillSnapshot(now, servableResourceURIs(), resourceTemplateURIs(), unavailable);
}

json snapshotHeader(const WorkflowSkillSnapshot& snapshot) {
    // The validation record goes through the encoder and back so that it can sit as a JSON value
    // beside the other members.
    return json{{"schema_version", snapshot.schemaVersion},
                {"generated_at", snapshot.generatedAt},
                {"validation", readBack(encodeJSONString(snapshot.validation, true))}};
}

} // namespace

ReadResult readSessionPlan(const std::string& uri, std::string_view prompt) {
    return contents(uri, encodeJSONString(buildSessionPlan(prompt), true));
}

ReadResult readWorkflowSkillCatalog(const std::string& uri, Date now, const std::set<std::string>& unavailable) {
    return contents(uri, encodeJSONString(snapshotFor(now, unavailable), true));
}

ReadResult readWorkflowSkillSchema(const std::string& uri, Date now) {
    return contents(uri, dictionaryBody(makeWorkflowSkillSchema(now)));
}

ReadResult searchWorkflowSkills(const std::string& uri, std::string_view query, Date now,
                                const std::set<std::string>& unavailable) {
    auto snapshot = snapshotFor(now, unavailable);
    json body = snapshotHeader(snapshot);
    body["query"] = std::string(query);
    json workflows = json::array();
    // The qualified name picks the search over a snapshot rather than the handler of the same
    // name; hits keep the order in which it returns them.
    for (const auto& skill : corvane::searchWorkflowSkills(query, snapshot))
        workflows.push_back(readBack(encodeJSONString(skill, true)));
    // Counted before the next line moves the array's contents away.
    body["result_count"] = workflows.size();
    body["workflows"] = std::move(workflows);
    return contents(uri, dictionaryBody(body));
}

ReadResult readWorkflowSkill(const std::string& uri, std::string_view id, Date now,
                             const std::set<std::string>& unavailable) {
    auto snapshot = snapshotFor(now, unavailable);
    auto skill = findWorkflowSkill(id, snapshot);
    // The id is looked up before the body is assembled, so an unknown one costs a snapshot but no
    // encoding.
    if (!skill)
        return std::unexpected(ResourceError::invalidParams("Unknown workflow skill id: " + std::string(id)));
    json body = snapshotHeader(snapshot);
    body["workflow"] = readBack(encodeJSONString(*skill, true));
    return contents(uri, dictionaryBody(body));
}

} // namespace corvane::ResourceHandlers

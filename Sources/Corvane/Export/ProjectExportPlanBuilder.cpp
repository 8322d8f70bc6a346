// Building the dry export plan: the request checks in their refusal order, the stem prerequisites, and
// per project the expected artefacts with what already lies on disk. Planning reads the file system and
// never writes it; a problem of one project or artefact becomes an issue, never a refusal.

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sys/stat.h>

#include "Corvane/Channels/AppleScriptSafety.hpp"
#include "Corvane/Export/ProjectExportArtifacts.hpp"
#include "Corvane/Export/ProjectExportPlan.hpp"
#include "Corvane/Export/ProjectExportPlanParsing.hpp"

namespace corvane {

namespace {

namespace fs = std::filesystem;

// Works byte by byte and is used only to build comparison keys; the paths stored in the plan keep
// their case.
std::string planBuilderLowered(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The standardised path of a file URL: "." and ".." removed, no trailing separator.
std::string planBuilderStandardized(const std::string& path) {
    // The normalisation is purely textual: symbolic links are not resolved and the path need not
    // exist. "/a/./b/../c/" becomes "/a/c/" here, and the trailing separator is then trimmed to
    // give "/a/c". The size test keeps the root "/" from shrinking to nothing.
    std::string text = fs::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Both arguments must be standardised already, as the test only compares text. The added separator
// stops "/out2/x.wav" from passing as a child of "/out", and a root of "/" is used as it is
// because "//" would match no standardised child. The root counts as lying under itself.
bool planBuilderUnderRoot(const std::string& path, const std::string& root) {
    return path == root || path.starts_with(root.ends_with('/') ? root : root + "/");
}

// Kept optional so that an unreadable size stays distinct from a size of 0, which planArtifact
// reports as another issue.
struct PlanBuilderAttributes {
    std::optional<std::int64_t> size;
    std::optional<std::string> mtime;
};

// The item's size and modification time; either is absent when it cannot be read.
PlanBuilderAttributes planBuilderReadAttributes(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    // Seconds and nanoseconds are added before the conversion to the resolution of Date, so the
    // fraction is cut only once, at the end.
    const auto since = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    const Date modified{std::chrono::duration_cast<Date::duration>(since)};
    return {static_cast<std::int64_t>(info.st_size), formatISO8601Fractional(modified)};
}

// Shared by checkScanProject and build, so a missing scan is described in the same words by both.
const std::string planBuilderNoScan = "no fresh identity-backed populated-track scan was supplied";

}  // namespace

// "My Song (v2)" becomes "My-Song--v2-" and, once trimmed, "My-Song--v2": inner runs of "-" are
// not collapsed. Different names can thus give the same stem, as "A B" and "A-B" do, which is one
// reason the plan is checked for colliding paths afterwards.
std::string ProjectExportPlan::fileNameStem(std::string_view displayName) {
    std::string stem;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(displayName.data());
    const auto length = static_cast<std::int32_t>(displayName.size());
    std::int32_t offset = 0;
    while (offset < length) {
        const std::int32_t start = offset;
        UChar32 scalar = 0;
        // Advances offset past one code point and sets scalar to a negative value when the bytes
        // are not valid UTF-8. Such a sequence is replaced by "-" and the loop carries on.
        U8_NEXT(bytes, offset, length, scalar);
        // The sign test comes first so that the category lookup sees only real code points. The N
        // mask covers every number category, so a character such as "½" is kept along with the
        // decimal digits.
        const bool kept = scalar >= 0 && ((U_GET_GC_MASK(scalar) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0 ||
                                          scalar == '-' || scalar == '_');
        if (kept) {
            // The original bytes are copied, so kept characters are neither re-encoded nor changed
            // in case.
            stem.append(displayName.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
        } else {
            stem += '-';
        }
    }
    // Dashes that were already in the name are trimmed like the substituted ones; "_" is not. A
    // name such as "***" turns into dashes only, finds no first character and falls back to
    // "project", as does an empty name.
    const std::size_t first = stem.find_first_not_of('-');
    if (first == std::string::npos) return "project";
    return stem.substr(first, stem.find_last_not_of('-') - first + 1);
}

// A refusal passes its own reason on, and a readiness that is neither refused nor ready gives the
// shared missing-scan text. An empty subject list is returned as a success; build is the one that
// refuses it.
std::expected<std::vector<ProjectExportStemSubject>, std::string> ProjectExportPlan::checkScanProject(
    const std::string& projectPath, const StemPlanningReadiness& readiness) {
    if (const auto* refused = std::get_if<StemPlanningReadiness::Refused>(&readiness.value)) {
        return std::unexpected(refused->reason);
    }
    const auto* ready = std::get_if<StemPlanningReadiness::Ready>(&readiness.value);
    if (ready == nullptr) return std::unexpected(planBuilderNoScan);
    // Both sides are standardised so that "/m/Song.logicx/" and "/m/Song.logicx" count as the same
    // project. The comparison remains case-sensitive and does not follow links, so two spellings
    // of one project can still be refused.
    const std::string planned = planBuilderStandardized(projectPath);
    const std::string scanned = planBuilderStandardized(ready->observedProjectPath);
    if (planned != scanned) {
        return std::unexpected("the live track scan belongs to " + scanned + ", not planned project " + planned);
    }
    return ready->subjects;
}

// Reports problems as issues on the artefact and does not fail. When called from build, the scan
// has already been checked there; the same branches here let a direct caller get a blocked
// artefact in place of a refusal.
ProjectExportPlanArtifact ProjectExportPlan::planStemArtifact(const std::string& outputRoot,
                                                              const std::string& collisionPolicy,
                                                              const std::string& projectPath,
                                                              const StemPlanningReadiness& readiness) {
    ProjectExportPlanArtifact artifact;
    artifact.kind = "stem";
    // The path is the destination folder, since no file name can be known yet. The late-bound flag
    // tells flagCollidingArtifactPaths not to mark it.
    artifact.path = outputRoot;
    artifact.destination = outputRoot;
    artifact.filenamesLateBound = true;
    artifact.analysis = {{"issue_29", "not_run_in_dry_run"},
                         {"filenames", "late_bound_assigned_by_logic"},
                         {"eligible_output_rule", "top-level non-directory entry with suffix wav|wave|aif|aiff|aifc|m4a|mp3"}};
    std::vector<std::string>& issues = artifact.verification.issues;
    std::vector<ProjectExportStemSubject> subjects;
    // A missing scan is handled before checkScanProject is called because the message here speaks
    // of the stem plan; the other states share that function's checks.
    const auto checked = std::holds_alternative<StemPlanningReadiness::NotApplicable>(readiness.value)
                             ? std::expected<std::vector<ProjectExportStemSubject>, std::string>(std::unexpected(
                                   std::string("no identity-backed live track scan was supplied for this stem plan")))
                             : checkScanProject(projectPath, readiness);
    if (checked) {
        subjects = *checked;
    } else {
        issues.emplace_back("stem_subject_list_unavailable");
        // The planning reason holds a single text, so a destination problem found below replaces
        // this one. The issue list keeps both entries.
        artifact.planningReason = "stem export is refused because its subject list must come from an identity-backed "
                                  "live track scan: " + checked.error();
    }
    // Stays 0 when the folder cannot be listed, so the count alone does not prove a clean
    // destination; the issues have to be read with it.
    std::int64_t count = 0;
    const auto listed = ProjectExportExecutor::destinationAudioFiles(outputRoot);
    if (const auto* error = std::get_if<std::string>(&listed)) {
        issues.emplace_back("stem_destination_unreadable");
        artifact.planningReason =
            "fail_if_exists refused stem export because the destination cannot be enumerated: " + *error;
    } else if (const auto& files = std::get<std::vector<std::string>>(listed); !files.empty()) {
        // Audio already in the folder blocks the artefact without refusing the plan. With 3 such
        // files the count is 3, the status is "blocked", and build marks the plan "degraded".
        count = static_cast<std::int64_t>(files.size());
        issues.emplace_back("stem_destination_contains_audio");
        artifact.planningReason = "fail_if_exists refused stem export because the destination already contains " +
                                  std::to_string(count) +
                                  " suffix-qualified top-level audio entry/entries. Stem filenames are late-bound, "
                                  "so a clean destination is required.";
    }
    artifact.status = issues.empty() ? "pending" : "blocked";
    artifact.verification.exists = count > 0;
    // True by construction, as the path is the output root itself.
    artifact.verification.pathUnderOutputRoot = true;
    artifact.verification.wouldOverwrite = count > 0 && collisionPolicy == "fail_if_exists";
    artifact.verification.existingAudioFileCount = count;
    artifact.subjects = std::move(subjects);
    return artifact;
}

// Late-bound stems go to their own function; for other kinds the exact file path can be worked out
// and looked up on disk.
ProjectExportPlanArtifact ProjectExportPlan::planArtifact(const std::string& kind, const std::string& displayName,
                                                          const std::string& outputRoot,
                                                          const std::string& collisionPolicy,
                                                          const std::string& projectPath,
                                                          const StemPlanningReadiness& readiness) {
    if (kind == "stem") return planStemArtifact(outputRoot, collisionPolicy, projectPath, readiness);
    ProjectExportPlanArtifact artifact;
    artifact.kind = kind;
    // Root "/out", name "My Song" and kind "bounce" give "/out/My-Song-bounce.wav". The kind in
    // the name keeps two artefacts of one project apart.
    artifact.path = planBuilderStandardized(outputRoot + "/" + fileNameStem(displayName) + "-" + kind + ".wav");
    artifact.analysis = {{"issue_29", "not_run_in_dry_run"}};
    ProjectExportArtifactVerification& verification = artifact.verification;
    // The artefact path is standardised, so outputRoot has to be as well; build passes its
    // standardised root for this reason.
    verification.pathUnderOutputRoot = planBuilderUnderRoot(artifact.path, outputRoot);
    std::vector<std::string> lookupIssues;
    const auto existing = ProjectExportExecutor::existingAudioArtifact(artifact.path);
    // A failed lookup leaves exists false and the status "pending", so the two issues added here
    // are what shows that the absence was not confirmed.
    if (const auto* unavailable = std::get_if<ProjectExportExecutor::ExistingUnavailable>(&existing)) {
        lookupIssues = {"artifact_parent_unreadable", unavailable->reason};
    } else if (const auto* found = std::get_if<ProjectExportExecutor::ExistingFound>(&existing)) {
        verification.exists = true;
        // The attributes are read from the path the lookup reports, not from artifact.path.
        const PlanBuilderAttributes attributes = planBuilderReadAttributes(found->path);
        verification.fileSizeBytes = attributes.size;
        verification.mtime = attributes.mtime;
    }
    // This assignment replaces the whole list, so later issues have to be appended after it.
    verification.issues = lookupIssues;
    if (!verification.pathUnderOutputRoot) verification.issues.emplace_back("artifact_path_outside_output_root");
    // Existence and policy are judged apart. A non-empty file under "skip_existing" gets the
    // status "existing" with no issue, whereas under "fail_if_exists" it also gets
    // "artifact_would_overwrite" and makes the plan degraded.
    if (verification.exists) {
        if (collisionPolicy == "fail_if_exists") verification.issues.emplace_back("artifact_would_overwrite");
        if (!verification.fileSizeBytes) {
            verification.issues.emplace_back("artifact_size_unreadable");
        } else if (*verification.fileSizeBytes == 0) {
            verification.issues.emplace_back("artifact_zero_bytes");
        }
    }
    verification.wouldOverwrite = verification.exists && collisionPolicy == "fail_if_exists";
    artifact.status = verification.exists ? "existing" : "pending";
    return artifact;
}

// Counting finishes before marking starts, so the first of two colliding artefacts is marked as
// well as the second. "/out/Song-bounce.wav" and "/out/song-bounce.wav" share one key with a count
// of 2, as they could be one file on a case-insensitive volume.
void ProjectExportPlan::flagCollidingArtifactPaths(std::vector<ProjectExportPlanProject>& projects) {
    std::map<std::string, int> counts;
    for (const ProjectExportPlanProject& project : projects) {
        for (const ProjectExportPlanArtifact& artifact : project.expectedArtifacts) ++counts[planBuilderLowered(artifact.path)];
    }
    for (ProjectExportPlanProject& project : projects) {
        for (ProjectExportPlanArtifact& artifact : project.expectedArtifacts) {
            if (!artifact.filenamesLateBound.value_or(false) && counts[planBuilderLowered(artifact.path)] > 1) {
                artifact.verification.issues.emplace_back("artifact_path_collides_in_plan");
            }
        }
    }
}

// Runs in three stages: parse the request and return at the first failure, apply the extra
// conditions for stems, then assemble the projects. Past the second stage nothing is refused;
// problems are recorded and the plan is still returned. The order of the checks decides which
// message a request with several faults receives.
std::expected<ProjectExportPlan, ExportPlanError> ProjectExportPlan::build(const nlohmann::json& params,
                                                                           const ProjectExportPlanTexts& texts,
                                                                           const StemPlanningReadiness& readiness,
                                                                           Date now) {
    const auto refuse = [](std::string message) { return std::unexpected(ExportPlanError{std::move(message)}); };
    const auto projects = ProjectExportPlanParsing::parseProjects(params, texts.project);
    if (!projects) return refuse(projects.error());
    const auto outputRoot = ProjectExportPlanParsing::parseOutputRoot(texts.outputRoot);
    if (!outputRoot) return refuse(outputRoot.error());
    const auto kinds = ProjectExportPlanParsing::parseArtifactKinds(params, texts.kind);
    if (!kinds) return refuse(kinds.error());
    const auto collision = ProjectExportPlanParsing::parseCollisionPolicy(texts.collisionPolicy);
    if (!collision) return refuse(collision.error());
    const auto naming = ProjectExportPlanParsing::parseNamingPolicy(texts.namingPolicy);
    if (!naming) return refuse(naming.error());

    // These checks run before a project is assembled because each one makes the whole request
    // unplannable. The size test also guarantees that projects->front() below exists.
    if (std::ranges::find(*kinds, "stem") != kinds->end()) {
        if (projects->size() != 1) {
            return refuse("stem_export_requires_one_currently_scanned_project: batch projects are unsupported because "
                          "dry-run planning does not open projects to obtain a live subject inventory");
        }
        if (*collision == "skip_existing") {
            return refuse("stem_skip_existing_unsupported: Logic assigns stem filenames after export, so a dry run "
                          "cannot establish the identity required to skip an existing stem");
        }
        // The error_code overload does not throw; a path that cannot be examined simply gives
        // false and is refused like a missing folder.
        std::error_code error;
        if (!fs::is_directory(*outputRoot, error)) {
            return refuse("stem_output_root_must_be_an_existing_directory: a dry plan can validate only an existing "
                          "filesystem directory; Logic export-browser visibility is an execution-time precondition");
        }
        // Only readability matters at this point. Audio files in the folder do not refuse the
        // request; planStemArtifact lists the folder again and reports them.
        const auto listed = ProjectExportExecutor::destinationAudioFiles(*outputRoot);
        if (const auto* failure = std::get_if<std::string>(&listed)) {
            return refuse("stem_destination_unreadable: fail_if_exists requires a readable destination: " + *failure);
        }
        if (std::holds_alternative<StemPlanningReadiness::NotApplicable>(readiness.value)) {
            return refuse("stem_subject_list_unavailable: " + planBuilderNoScan);
        }
        const auto subjects = checkScanProject(projects->front(), readiness);
        if (!subjects) return refuse("stem_subject_list_unavailable: " + subjects.error());
        // checkScanProject accepts a matching scan without tracks, so the empty case has to be
        // caught here.
        if (subjects->empty()) {
            return refuse("stem_subject_list_empty: a stem export requires at least one populated track proven by "
                          "the live region inventory");
        }
    }

    // Used for building and comparing artefact paths, while the plan's outputRoot and the run id
    // keep the text as parsed.
    const std::string root = planBuilderStandardized(*outputRoot);
    ProjectExportPlan plan;
    for (std::size_t index = 0; index < projects->size(); ++index) {
        const std::string& path = (*projects)[index];
        ProjectExportPlanProject project;
        project.index = static_cast<std::int64_t>(index);
        project.projectPath = path;
        if (!AppleScriptSafety::validatedProjectURL(path, false)) {
            project.validationIssues.emplace_back("project_path_must_be_absolute_logicx");
        }
        // Both path checks run, so one project can carry two issues. An existence test that fails
        // with an error counts as not found.
        std::error_code error;
        if (!fs::exists(path, error)) {
            project.validationIssues.emplace_back("project_path_not_found");
        }
        // Standardising first matters for a path with a trailing separator: "/m/Song.logicx/" has
        // an empty file name, whereas "/m/Song.logicx" gives "Song".
        project.displayName = fs::path(planBuilderStandardized(path)).stem().string();
        for (const std::string& kind : *kinds) {
            project.expectedArtifacts.push_back(planArtifact(kind, project.displayName, root, *collision, path, readiness));
        }
        // Has to follow both path checks. It covers only the project path; artefact issues do not
        // make a project "invalid" but do enter the degraded test below.
        project.validationStatus = project.validationIssues.empty() ? "valid" : "invalid";
        project.workflowSteps = makeWorkflowSteps(project.index, *kinds);
        plan.projects.push_back(std::move(project));
    }
    // Needs the artefacts of every project, so it follows the loop, and it adds issues, so it
    // precedes the degraded test. Otherwise a plan whose only problem is a collision would be
    // reported as "planned".
    flagCollidingArtifactPaths(plan.projects);
    const bool degraded = std::ranges::any_of(plan.projects, [](const ProjectExportPlanProject& project) {
        return project.validationStatus != "valid" ||
               std::ranges::any_of(project.expectedArtifacts, [](const ProjectExportPlanArtifact& artifact) {
                   return !artifact.verification.issues.empty();
               });
    });
    // Takes the parsed values, not the standardised root, so the id can be recomputed from the
    // output root, project paths and kinds that the plan itself carries.
    plan.runID = makeRunID(*outputRoot, *projects, *kinds);
    plan.generatedAt = formatISO8601Fractional(now);
    // The schema, execution mode and next action are not assigned here; they keep the defaults of
    // the struct.
    plan.status = degraded ? "degraded" : "planned";
    plan.outputRoot = *outputRoot;
    plan.collisionPolicy = *collision;
    plan.namingPolicy = *naming;
    plan.projectCount = static_cast<std::int64_t>(plan.projects.size());
    plan.requiredConfirmations = makeConfirmations(*kinds);
    plan.unsupportedOrBlockedSteps = makeBlockedSteps(*kinds);
    plan.executionPreconditions = makePreconditions(*kinds);
    plan.baselineVerification = baselineVerificationTexts();
    plan.enhancementPath = enhancementPathTexts();
    return plan;
}

}  // namespace corvane

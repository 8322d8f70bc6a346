#pragma once

// Carries out a confirmed export: rebuilds the plan, refuses unless confirmed, opens each planned
// project in turn, proves it is Logic Pro's front document, produces what is neither refused nor
// skipped and verifies every produced file. What it attempted and what it observed are reported
// artefact by artefact; an unproven effect is never turned into success.

#include <mutex>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Export/ProjectExportArtifacts.hpp"

namespace corvane::ProjectExportExecutor {

/// Runs the run's first-write hook at most once, however many projects are opened.
class FirstWriteNotifier {
public:
    explicit FirstWriteNotifier(std::function<void()> action) : action_(std::move(action)) {}
    void notifyOnce();

private:
    std::mutex mutex_;
    std::function<void()> action_;
    bool notified_ = false;
};

/// The whole run; never fails: every failure is a field of the result. It runs for the request bound
/// to the calling thread and stops with it.
ProjectExportRunResult run(const nlohmann::json& params, const ProjectExportPlanTexts& texts, const Options& options,
                           const StemPlanningReadiness& readiness, bool resume, Date now);
/// One planned project: invalid, settled before opening, blocked by a dialog, not opened, not the
/// front document, or produced artefact by artefact. Once the run must stop (the request cancelled,
/// past or too near its deadline, or without the mutation gate) or another document came to the front
/// during a production, what is left of the project is not touched and its records say why.
ProjectExportRunProject executeProject(const ProjectExportPlanProject& project, const ProjectExportPlan& plan,
                                       const Options& options, FirstWriteNotifier& notifier);
/// One record per stem subject: at best "B", since no file can be bound to a subject.
std::vector<ProjectExportRunArtifact> exportStemArtifacts(const ProjectExportPlanArtifact& planned,
                                                          const ProjectExportPlan& plan, const Options& options);
ProjectExportObservedStemOutput verifyStemOutput(const std::string& path, const ProjectExportPlan& plan,
                                                 const Options& options);

}  // namespace corvane::ProjectExportExecutor

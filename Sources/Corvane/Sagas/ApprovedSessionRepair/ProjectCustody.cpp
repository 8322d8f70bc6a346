// The repair's one question before it touches or reads Logic Pro: is this still the project it was
// bound to, and may the request still act? Every reading is fresh; nothing is written or logged.

#include <cctype>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/Engine/SagaJournal.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane::ApprovedSessionRepair {

namespace {

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return std::nullopt;
        out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

bool checkpointPasses() {
    try {
        return !SessionPopulationObservation::checkAcquisitionCheckpoint();
    } catch (...) {
        return false;
    }
}

// The sort's project reference once recorded, else the captured one.
const TargetReference& custodyProject(const ApprovedRepair& repair) {
    return repair.sortProject ? *repair.sortProject : repair.projectRef;
}

bool cachePathIs(StateCache& cache, const std::string& path) {
    return cache.isolated([&](StateCache::Isolated& state) { return state.project.filePath == path; });
}

bool cacheEpochIs(StateCache& cache, std::uint64_t epoch) {
    return cache.isolated([&](StateCache::Isolated& state) {
        const auto identity = state.currentProjectIdentity();
        return identity && identity->epoch == epoch;
    });
}

} // namespace

std::optional<std::string> localFileURLPath(const std::string& document) {
    constexpr std::string_view scheme = "file:";
    if (document.size() < scheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(document[i])) != scheme[i]) return std::nullopt;
    std::string_view rest = std::string_view(document).substr(scheme.size());
    if (const auto end = rest.find_first_of("?#"); end != std::string_view::npos) rest = rest.substr(0, end);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") return std::nullopt;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    if (!rest.starts_with("/")) return std::nullopt;
    // A project is a package, a directory: its document URL ends in "/", which a URL's path drops.
    if (rest.size() > 1 && rest.ends_with("/")) rest.remove_suffix(1);
    return percentDecoded(rest);
}

bool ApprovedRepair::checkSortProjectEpoch() const {
    if (!sortTask || !registry || !cache) return false;
    const auto& snapshot = sortSnapshot ? *sortSnapshot : sortTask->snapshot;
    if (registry->projectEpoch() != snapshot.projectEpoch || registry->topologyGeneration() != snapshot.topologyGeneration)
        return false;
    if (!cacheEpochIs(*cache, cacheProjectEpoch)) return false;
    const auto binding = registry->resolveProjectReference(custodyProject(*this).rawValue);
    const auto path = localFileURLPath(document);
    if (!binding || !path || binding->descriptor.projectFilePath != *path) return false;
    return cachePathIs(*cache, *path);
}

bool ApprovedRepair::checkUnprovenSortCustody() const {
    if (!sortTask || !registry || !cache || !sortUnprovenSnapshot) return false;
    if (registry->projectEpoch() != sortUnprovenSnapshot->projectEpoch ||
        registry->topologyGeneration() != sortUnprovenSnapshot->topologyGeneration)
        return false;
    if (!cacheEpochIs(*cache, cacheProjectEpoch)) return false;
    const auto path = localFileURLPath(document);
    return path && cachePathIs(*cache, *path);
}

std::optional<std::vector<std::string>> ApprovedRepair::expectedSortOrder() const {
    if (!sortTask) return std::nullopt;
    if (!sortApplied) {
        if (sortAttempted) return std::nullopt;
        return sortTask->before;
    }
    return sortInverseConsumed ? sortTask->before : sortTask->policy.expectedOrder;
}

bool ApprovedRepair::checkProjectCustody(bool skipJournalCheck) const {
    if (!registry || !cache || !checkpointPasses()) return false;
    if (!skipJournalCheck && journal) {
        const auto status = journal->status(plan.idempotencyKey);
        if (status && status->kind == SagaJournal::KeyStatus::Case::live &&
            status->live == SagaJournal::LiveRecord::cancellationRequested)
            return false;
    }
    if (sortTask && !checkSortProjectEpoch()) return false;
    const auto binding = registry->resolveBinding(custodyProject(*this).rawValue);
    if (!binding || binding->kind != TargetKind::project || binding->projectEpoch != registryProjectEpoch) return false;
    const auto path = localFileURLPath(document);
    if (!path || binding->descriptor.projectFilePath != *path) return false;
    if (!cachePathIs(*cache, *path) || !cacheEpochIs(*cache, cacheProjectEpoch)) return false;
    return checkpointPasses();
}

} // namespace corvane::ApprovedSessionRepair

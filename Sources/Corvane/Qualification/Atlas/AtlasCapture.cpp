/*
 * Pairs each recorded baseline file with a fresh capture of the same region in the running
 * application. The entry functions settle the directory, the running edition and its main window,
 * then hand over to the capture, which checks process, edition, version, window and locale before
 * it opens a single baseline. A failed check there drops the whole list, while a bad file drops
 * only itself. Failures before that point return an empty result with no dropped names. The
 * process id found at the start is reused for the window and locale lookups, so they all concern
 * one process.
 */
#include "Corvane/Qualification/Atlas/AtlasCapture.hpp"

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Menus.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/AXSnapshot.hpp"
#include "Corvane/Qualification/Evidence/EvidenceFileReader.hpp"
#include "Platform/PlatformHost.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <system_error>

namespace corvane::AtlasQualification {

namespace {

using Mode = AXLocalePolicy::MatchMode;

// Text of nothing but whitespace gives an empty string: the forward search stops at the end and
// the backward one at the beginning, so the range test fails.
std::string trimmed(const std::string& text) {
    auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
    auto end = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    return begin < end ? std::string(begin, end) : std::string();
}

std::string lowercased(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative char values,
    // which bytes of UTF-8 text can be.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool namesDesktopRecord(const std::string& bundleID, const LogicProVariantTable& policy) {
    auto record = policy.recordWithBundleID(bundleID);
    return record && record->name == "desktop";
}

// The "*.json" entries (any case) of one level, hidden ones included, in plain name order.
std::vector<std::string> baselineFileNames(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entries(directory, error);
    // A directory that is missing or cannot be opened counts as one without baselines.
    if (error) return names;
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) return {};
        auto name = it->path().filename();
        if (lowercased(name.extension().string()) == ".json") names.push_back(name.string());
    }
    // The file system lists entries in no fixed order; sorting makes the order of pairs and
    // dropped names repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

bool windowListed(const AXElement& window, std::int32_t pid, const AXHelpers::Runtime& ax) {
    if (!ax.axApp) return false;
    auto read = AXHelpers::readElementArrayAttributeResult(ax.axApp(pid), "AXWindows", ax);
    if (!read || read->kind != AXHelpers::ElementArrayRead::Kind::elements) return false;
    bool found = false;
    for (const auto& item : read->items) {
        auto element = item.element();
        // One unreadable item makes the whole list unusable, even after a match, which is why the
        // loop does not stop at the first hit.
        if (!element) return false;
        if (*element == window) found = true;
    }
    return found;
}

std::optional<std::string> interfaceLocale(std::int32_t pid, const AXHelpers::Runtime& ax) {
    // The lookup is bound to the given pid, so the locale comes from the process under capture and
    // not from a new search.
    auto lookups = AXLogicProElements::Runtime::make([pid]() -> std::optional<std::int32_t> { return pid; }, ax);
    auto read = AXLogicProElements::readInterfaceLocale(lookups);
    if (read.kind != AXLogicProElements::LogicUILocaleRead::Kind::locale) return std::nullopt;
    return read.locale;
}

bool groupNamed(const AXElement& group, const std::string& scope, const AXHelpers::Runtime& ax) {
    auto equalFolded = [&](const std::optional<std::string>& text) {
        // Missing or empty text does not match. The label set holds the scope as its only wording,
        // and the description is read only when the title fails.
        return text && !text->empty() && AXLocalePolicy::LabelSet{scope, {}, "", std::nullopt, {}}.matches(*text, Mode::exactStrict);
    };
    auto title = AXHelpers::readStringAttribute(group, "AXTitle", ax);
    if (equalFolded(title)) return true;
    return equalFolded(AXHelpers::readStringAttribute(group, "AXDescription", ax));
}

} // namespace

bool isPlaceholderVersion(const std::string& version) {
    // Trimming comes before the comparison, so " Unknown " is a placeholder too, as is a version
    // of spaces alone.
    auto text = lowercased(trimmed(version));
    return text.empty() || text == "observed" || text == "unknown" || text == "unspecified";
}

std::optional<RunningVariant> identifyLogicVariant(const LogicProTarget::Operations& operations) {
    // Each later step needs what the one before it found: a live process with a bundle identifier,
    // the desktop record, then the bundle's short version. A gap anywhere gives nothing rather
    // than a half-filled variant.
    auto application = LogicProTarget::findRunningLogicPro(operations);
    if (!application || application->terminated || !application->bundleID || !operations.policy) return std::nullopt;
    if (!namesDesktopRecord(*application->bundleID, *operations.policy)) return std::nullopt;
    if (!application->bundleURL || !operations.bundleInfo) return std::nullopt;
    auto info = operations.bundleInfo(*application->bundleURL);
    if (!info || !info->shortVersion) return std::nullopt;
    return RunningVariant{application->pid, *application->bundleID, *info->shortVersion};
}

std::optional<RunningVariant> identifyLogicVariant() { return identifyLogicVariant(LogicProTarget::Operations::live()); }

std::optional<AXElement> resolveBaselineScope(const std::string& scope, const AXElement& window,
                                              const AXHelpers::Runtime& ax) {
    // The control bar is tested first because it has its own lookup and is not searched for among
    // the groups.
    if (AXLocalePolicy::controlBarGroupLabel().matches(scope, Mode::exactStrict))
        return AXLogicProElements::getControlBar(window, ax);
    if (scope == "window") return window;
    auto wanted = trimmed(scope);
    if (wanted.empty()) return std::nullopt;
    std::vector<AXElement> groups;
    AXHelpers::collectDescendantsByRole(window, std::string("AXGroup"), groupSearchDepth, ax, false, std::nullopt, {},
                                        {}, groups);
    std::optional<AXElement> match;
    for (const auto& group : groups) {
        if (!groupNamed(group, wanted, ax)) continue;
        // A second group with the same name makes the scope ambiguous, so the answer is nothing
        // rather than the first one found.
        if (match) return std::nullopt;
        match = group;
    }
    return match;
}

CaptureResult captureAtlasPairs(const std::filesystem::path& directory, const AXElement& window,
                                const AXHelpers::Runtime& ax, const RunningVariant& variant,
                                const LogicProVariantTable& policy) {
    CaptureResult result;
    auto names = baselineFileNames(directory);
    // Used only before the first file is read, so the dropped list is exactly the full sorted name
    // list.
    auto dropAll = [&] {
        result.pairs.clear();
        result.dropped = names;
        return result;
    };
    if (variant.processID <= 0 || !namesDesktopRecord(variant.bundleID, policy) || isPlaceholderVersion(variant.version))
        return dropAll();
    auto role = AXHelpers::readStringAttributeResult(window, "AXRole", ax);
    // A role that could be read but holds no value fails here as well, since an empty optional
    // differs from "AXWindow".
    if (!role || *role != std::optional<std::string>("AXWindow")) return dropAll();
    if (!windowListed(window, variant.processID, ax)) return dropAll();
    auto locale = interfaceLocale(variant.processID, ax);
    if (!locale) return dropAll();

    std::error_code error;
    auto root = std::filesystem::absolute(directory, error);
    if (error) return dropAll();
    for (const auto& name : names) {
        // The bounded reader refuses links, FIFOs and devices and anything beyond the evidence limit.
        auto bytes = readEvidenceBytes(name, root, evidenceFileSizeLimit);
        if (!bytes) {
            result.dropped.push_back(name);
            continue;
        }
        // Exceptions are switched off, so malformed text comes back as a discarded value and costs
        // only this file.
        auto json = nlohmann::json::parse(*bytes, nullptr, false);
        auto document = json.is_discarded() ? std::nullopt : AXSnapshot::documentFromJSON(json);
        if (!document) {
            result.dropped.push_back(name);
            continue;
        }
        auto element = resolveBaselineScope(document->scope, window, ax);
        if (!element) {
            result.dropped.push_back(name);
            continue;
        }
        auto captured = AXSnapshot::Node::capture(*element, 0, captureDepth, ax);
        // Only the control bar is normalised, using its own live description; without a readable
        // description the capture stays as taken.
        if (AXLocalePolicy::controlBarGroupLabel().matches(document->scope, Mode::exactStrict))
            if (auto description = AXHelpers::readStringAttribute(*element, "AXDescription", ax))
                captured = AXSnapshot::Node::normalizedForComparison(captured, *description);
        // Version and locale come from the running application, not from the baseline, so a
        // difference between the two remains visible in the pair. Only the scope is copied over.
        AXSnapshot::Document current{trimmed(variant.version), *locale, document->scope, "ax", std::move(captured)};
        result.pairs.push_back(Pair{document->scope, *document, std::move(current)});
    }
    // By now each listed name has led to one pair or one dropped entry, so the two counts add up
    // to the number of names.
    return result;
}

CaptureResult captureAtlasPairs(const std::filesystem::path& directory, const AXElement& window,
                                const AXHelpers::Runtime& ax, const RunningVariant& variant) {
    return captureAtlasPairs(directory, window, ax, variant, *LogicProVariantPolicy::shared());
}

CaptureResult compareWithBaselines(const std::optional<std::string>& directory,
                                   const LogicProTarget::Operations& operations, const AXHelpers::Runtime& ax) {
    if (!directory || directory->empty()) return {};
    auto variant = identifyLogicVariant(operations);
    if (!variant) return {};
    std::int32_t pid = variant->processID;
    auto lookups = AXLogicProElements::Runtime::make([pid]() -> std::optional<std::int32_t> { return pid; }, ax);
    auto window = AXLogicProElements::findMainWindow(lookups);
    if (!window) return {};
    // The policy that identified the edition is passed on, so the second edition check in the
    // capture uses the same table.
    return captureAtlasPairs(std::filesystem::path(*directory), *window, ax, *variant,
                             operations.policy ? *operations.policy : *LogicProVariantPolicy::shared());
}

CaptureResult compareWithEnvironmentBaselines() {
    const char* value = std::getenv(baselinesVariable);
    std::optional<std::string> directory;
    if (value) directory = std::string(value);
    // Leaving here keeps an unset or empty variable from creating any live runtime.
    if (!directory || directory->empty()) return {};
    return compareWithBaselines(directory, LogicProTarget::Operations::live(),
                                AXHelpers::Runtime::live(platform::PlatformHost::live()->accessibility()));
}

} // namespace corvane::AtlasQualification

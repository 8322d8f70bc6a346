/*
 * Turns a qualification command line into an exit status and the text for standard error. The
 * second argument picks the command: a qualification run has its options parsed into a
 * QualifyOptions and handed to qualify, while a promotion check gets the remaining arguments
 * unparsed. Helpers pass failures back as expected values, and run turns them into results. Commit
 * identity, version normalisation and waiver loading are static and take what they need as
 * parameters, so they can be called without a runner.
 */
#include "Corvane/Qualification/Runner/QualificationRunner.hpp"

#include "Corvane/Qualification/Model/QualificationWaiver.hpp"
#include "Corvane/Qualification/Model/ReleaseQualificationAttestation.hpp"
#include "Corvane/Qualification/Promotion/PromotionVerification.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace corvane {

namespace {

// Each name accepted after --qualify must be here, flags included, because parseOptions checks
// this list before it looks at the flags.
constexpr std::array<std::string_view, 10> qualifyOptionNames = {
    "--out",     "--cases",  "--waivers", "--release-version",     "--variant",
    "--locale",  "--profile", "--cache",  "--mutate-open-project", "--require-atlas",
};
// The subset that takes no value. A flag missing from this list would swallow the argument after
// it as its value.
constexpr std::array<std::string_view, 2> qualifyFlagNames = {"--mutate-open-project", "--require-atlas"};


QualificationCommandResult qualificationFailure(const QualificationError& error) {
    return {1, "", "Qualification failed: " + error.description() + "\n"};
}

// The value of an axis option: its default when absent, else one of the option's texts exactly.
template <class T>
std::expected<T, RunnerError> qualifyAxisOption(const std::map<std::string, std::string>& values, const std::string& name,
                                         std::initializer_list<std::pair<std::string_view, T>> accepted) {
    // The first accepted pair doubles as the default, so the order of the list matters and it must
    // not be empty. Without "--locale" the result is enUS because "en" is listed first; "--locale
    // EN" is refused, since the comparison is case-sensitive.
    auto found = values.find(name);
    if (found == values.end()) return accepted.begin()->second;
    for (const auto& [text, value] : accepted)
        if (found->second == text) return value;
    return std::unexpected(RunnerError::invalidOption(name, found->second));
}

// Only wraps the text as a path; whether anything exists there is not checked here.
std::optional<std::filesystem::path> qualifyPathOption(const std::map<std::string, std::string>& values, const std::string& name) {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return std::filesystem::path(found->second);
}

// True for empty text too, so the caller has to check the length itself.
bool isCommitHexadecimal(std::string_view text) {
    return std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

} // namespace

QualificationCommandResult QualificationRunner::run(const std::vector<std::string>& arguments) const {
    // The size test comes first so that arguments[1] is read only when present; it also keeps
    // begin() + 2 within the vector below.
    if (arguments.size() < 2 || (arguments[1] != "--qualify" && arguments[1] != "--verify-promotion"))
        return qualificationFailure(RunnerError::invalidArguments("Expected --qualify or --verify-promotion"));
    // A view into the caller's vector, not a copy; it is empty when nothing follows the command.
    const std::span<const std::string> rest(arguments.begin() + 2, arguments.end());
    if (arguments[1] == "--qualify") {
        auto options = parseQualifyOptions(rest);
        if (!options) return qualificationFailure(options.error());
        auto attestation = qualify(*options);
        if (!attestation) return qualificationFailure(attestation.error());
        // Failed cases are not an error: the bundle stands, and the status says so.
        if (attestation->failed == 0) return {0, "", ""};
        // Shares exit status 1 with real errors, but the message lacks the "Qualification failed:
        // " prefix, which tells the two apart. Two failures in twelve cases give "qualification: 2
        // of 12 case(s) failed".
        return {1, "",
                "qualification: " + std::to_string(attestation->failed) + " of " + std::to_string(attestation->total) +
                    " case(s) failed\n"};
    }
    auto verified = PromotionVerification::run(rest, runtime_);
    return verified ? std::move(*verified) : qualificationFailure(verified.error());
}

std::expected<std::map<std::string, std::string>, RunnerError>
QualificationRunner::parseOptions(std::span<const std::string> arguments, std::span<const std::string_view> allowed,
                                  std::span<const std::string_view> flags) {
    std::map<std::string, std::string> values;
    // The index moves by one for a flag and by two for an option with a value. For "--out",
    // "a.json", "--require-atlas" it goes 0, 2, 3 and the loop ends.
    for (std::size_t index = 0; index < arguments.size();) {
        const std::string& name = arguments[index];
        if (std::ranges::find(allowed, std::string_view(name)) == allowed.end())
            return std::unexpected(RunnerError::invalidArguments("Unknown option: " + name));
        if (values.contains(name)) return std::unexpected(RunnerError::invalidArguments("Duplicate option: " + name));
        if (std::ranges::find(flags, std::string_view(name)) != flags.end()) {
            values.emplace(name, "");
            index += 1;
            continue;
        }
        // Guards the read of the next element just below.
        if (index + 1 >= arguments.size()) return std::unexpected(RunnerError::missingOption(name));
        values.emplace(name, arguments[index + 1]);
        index += 2;
    }
    return values;
}

std::expected<QualifyOptions, RunnerError>
QualificationRunner::parseQualifyOptions(std::span<const std::string> arguments) const {
    // Scanning comes before any option is interpreted, so an unknown or repeated name is reported
    // ahead of a missing "--out".
    auto values = parseOptions(arguments, qualifyOptionNames, qualifyFlagNames);
    if (!values) return std::unexpected(values.error());
    QualifyOptions options;
    auto out = qualifyPathOption(*values, "--out");
    if (!out) return std::unexpected(RunnerError::missingOption("--out"));
    options.outputURL = std::move(*out);
    // Flags are stored with empty text, so presence in the map is what counts, not the value.
    options.mutateOpenProject = values->contains("--mutate-open-project");
    options.requireAtlas = values->contains("--require-atlas");
    options.externalCasesURL = qualifyPathOption(*values, "--cases");
    options.waiversURL = qualifyPathOption(*values, "--waivers");

    // The four axes are checked in turn, each returning at once, so with several bad values only
    // the first in this order is reported.
    auto variant = qualifyAxisOption<LogicVariant>(*values, "--variant",
                                            {{"desktop", LogicVariant::desktop}, {"creator", LogicVariant::creatorStudio}});
    if (!variant) return std::unexpected(variant.error());
    auto locale = qualifyAxisOption<QualificationLocale>(*values, "--locale",
                                                  {{"en", QualificationLocale::enUS}, {"ko", QualificationLocale::koKR}});
    if (!locale) return std::unexpected(locale.error());
    auto profile = qualifyAxisOption<SetupProfile>(*values, "--profile", {{"core", SetupProfile::core}, {"full", SetupProfile::full}});
    if (!profile) return std::unexpected(profile.error());
    auto cache = qualifyAxisOption<CacheState>(*values, "--cache", {{"cold", CacheState::cold}, {"warm", CacheState::warm}});
    if (!cache) return std::unexpected(cache.error());
    options.variant = *variant;
    options.locale = *locale;
    options.profile = *profile;
    options.cache = *cache;

    // An explicit option wins, and the environment is then not consulted at all. The text is kept
    // as given, with any leading "v" still in place.
    if (auto given = values->find("--release-version"); given != values->end()) {
        options.releaseVersion = given->second;
    } else {
        // Calling an empty std::function would throw, so a runtime without an environment closure
        // counts as having no variables. The map is held in a local so that the iterator found
        // below stays valid.
        const auto environment = runtime_.environment ? runtime_.environment() : std::map<std::string, std::string>{};
        auto fromEnvironment = environment.find("RELEASE_VERSION");
        // "unknown" stands in only when the variable is absent; one that is set but empty gives an
        // empty version.
        options.releaseVersion = fromEnvironment != environment.end() ? fromEnvironment->second : "unknown";
    }
    return options;
}

std::string QualificationRunner::normalizedReleaseVersion(std::string_view version) {
    // Strips one character at most: "V1.4.0" becomes "1.4.0", "vv1" becomes "v1" and "v" alone
    // becomes empty.
    if (version.starts_with('v') || version.starts_with('V')) version.remove_prefix(1);
    return std::string(version);
}

std::expected<std::string, RunnerError>
QualificationRunner::commitIdentity(const std::map<std::string, std::string>& environment) {
    auto found = environment.find("GIT_COMMIT");
    // The lengths are those of full SHA-1 and SHA-256 object names in hexadecimal, so an
    // abbreviated commit is refused. An absent variable, a wrong length and a stray character all
    // give the same error.
    if (found == environment.end() || (found->second.size() != 40 && found->second.size() != 64) ||
        !isCommitHexadecimal(found->second))
        return std::unexpected(RunnerError::commitIdentityUnavailable());
    return found->second;
}

std::expected<std::vector<QualificationWaiver>, QualificationError>
QualificationRunner::loadWaivers(const std::optional<std::filesystem::path>& url, const EvidenceReadHook& hook) {
    if (!url) return std::vector<QualificationWaiver>{};
    // The reader takes a name and its directory separately. "conf/waivers.json" splits into
    // "waivers.json" and "conf"; a bare "waivers.json" has an empty parent, so "." is passed
    // instead.
    auto bytes = readEvidenceBytes(url->filename().string(), url->parent_path().empty() ? "." : url->parent_path(),
                                   evidenceFileSizeLimit, hook);
    if (!bytes) return std::unexpected(bytes.error());
    auto waivers = QualificationJSON::decode<std::vector<QualificationWaiver>>(*bytes);
    if (!waivers) return std::unexpected(QualificationError::other(waivers.error().description()));
    // Validation covers the whole list, since duplicates show only across entries, but only the
    // first issue is returned. A repeated case ID has its own error; any other kind is reported as
    // malformed, with the case and the field.
    const auto issues = QualificationWaiver::validateAll(*waivers);
    if (!issues.empty()) {
        const auto& first = issues.front();
        if (first.kind == QualificationWaiverValidationIssue::Kind::duplicateCaseID)
            return std::unexpected(QualificationError(RunnerError::duplicateWaiver(first.caseID)));
        return std::unexpected(QualificationError(RunnerError::malformedWaiver(first.caseID, first.field)));
    }
    // Moves the vector into the result instead of copying each waiver.
    return std::move(*waivers);
}

} // namespace corvane

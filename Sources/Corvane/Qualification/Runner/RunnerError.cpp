/*
 * Turns the runner's typed errors into the texts a failed run reports. RunnerError::description
 * picks a fixed sentence by kind and fills in first and second, whose meaning changes with the
 * kind. QualificationError::description asks the runner error it holds for its text, or gives back
 * the stored words of another part's failure.
 */
#include "Corvane/Qualification/Runner/RunnerError.hpp"

namespace corvane {

std::string RunnerError::description() const {
    switch (kind) {
    case Kind::invalidArguments: return first;
    case Kind::missingOption: return "Missing required option: " + first;
    case Kind::invalidOption: return "Invalid value for " + first + ": " + second;
    case Kind::malformedWaiver: return "Malformed waiver " + (first.empty() ? std::string("<empty>") : first) + ": invalid " + second;
    case Kind::duplicateWaiver: return "Duplicate waiver for caseID: " + first;
    case Kind::releaseVersionMismatch:
        return "Release version does not match this binary: expected " + first + ", got " + second;
    case Kind::logicVariantMismatch: return "Logic Pro variant mismatch: expected " + first + ", observed " + second;
    case Kind::logicUILocaleMismatch: return "Logic Pro UI locale mismatch: expected " + first + ", observed " + second;
    case Kind::evidenceBindingMismatch: return "External evidence binding mismatch: " + first;
    case Kind::commitIdentityUnavailable: return "Qualification provenance commit identity is unavailable";
    case Kind::executableUnavailable: return "Unable to resolve the running executable";
    }
    // The switch returns for each kind the enum lists, so this line serves only a kind holding
    // some other value.
    return first;
}

QualificationError QualificationError::other(std::string description) { return QualificationError(Other{std::move(description)}); }

std::string QualificationError::description() const {
    if (const auto* runner = runnerError()) return runner->description();
    return std::get<Other>(value_).description;
}

} // namespace corvane

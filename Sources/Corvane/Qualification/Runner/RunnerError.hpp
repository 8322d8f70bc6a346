#pragma once

// The qualification runner's one error type with its fixed texts, and the error every qualification
// step fails with: either such a runner error or another part's failure (a file-system call, the JSON
// writer, a document that does not decode) carrying that part's own description.

#include <string>
#include <variant>

namespace corvane {

struct RunnerError {
    enum class Kind {
        invalidArguments,        // first: the message
        missingOption,           // first: the option
        invalidOption,           // first: the option, second: the value
        malformedWaiver,         // first: the case id, second: the field
        duplicateWaiver,         // first: the case id
        releaseVersionMismatch,  // first: expected, second: actual
        logicVariantMismatch,    // first: expected, second: observed
        logicUILocaleMismatch,   // first: expected, second: observed
        evidenceBindingMismatch, // first: the detail
        commitIdentityUnavailable,
        executableUnavailable,
    };
    Kind kind = Kind::invalidArguments;
    std::string first;
    std::string second;

    static RunnerError invalidArguments(std::string message) { return {Kind::invalidArguments, std::move(message), {}}; }
    static RunnerError missingOption(std::string option) { return {Kind::missingOption, std::move(option), {}}; }
    static RunnerError invalidOption(std::string option, std::string value) {
        return {Kind::invalidOption, std::move(option), std::move(value)};
    }
    static RunnerError malformedWaiver(std::string caseID, std::string field) {
        return {Kind::malformedWaiver, std::move(caseID), std::move(field)};
    }
    static RunnerError duplicateWaiver(std::string caseID) { return {Kind::duplicateWaiver, std::move(caseID), {}}; }
    static RunnerError releaseVersionMismatch(std::string expected, std::string actual) {
        return {Kind::releaseVersionMismatch, std::move(expected), std::move(actual)};
    }
    static RunnerError logicVariantMismatch(std::string expected, std::string observed) {
        return {Kind::logicVariantMismatch, std::move(expected), std::move(observed)};
    }
    static RunnerError logicUILocaleMismatch(std::string expected, std::string observed) {
        return {Kind::logicUILocaleMismatch, std::move(expected), std::move(observed)};
    }
    static RunnerError evidenceBindingMismatch(std::string detail) {
        return {Kind::evidenceBindingMismatch, std::move(detail), {}};
    }
    static RunnerError commitIdentityUnavailable() { return {Kind::commitIdentityUnavailable, {}, {}}; }
    static RunnerError executableUnavailable() { return {Kind::executableUnavailable, {}, {}}; }

    /// The text that follows "Qualification failed: ".
    std::string description() const;
    friend bool operator==(const RunnerError&, const RunnerError&) = default;
};

class QualificationError {
  public:
    QualificationError(RunnerError error) : value_(std::move(error)) {}
    /// A failure of another part, described in that part's words.
    static QualificationError other(std::string description);

    /// The runner error, or nullptr for another part's failure.
    const RunnerError* runnerError() const { return std::get_if<RunnerError>(&value_); }
    std::string description() const;
    friend bool operator==(const QualificationError&, const QualificationError&) = default;

  private:
    struct Other {
        std::string description;
        friend bool operator==(const Other&, const Other&) = default;
    };
    explicit QualificationError(Other other) : value_(std::move(other)) {}
    std::variant<RunnerError, Other> value_;
};

} // namespace corvane

#pragma once

// The repair policy: the caller's statement of how the open project's routing and presentation ought
// to be (targets with handles of the caller's choosing, roles, main outputs, inputs, sends, bus
// receivers, protected signal paths, Mixer visibility and track order), and its strict reader. The
// reader gathers every fault of a document (each named by its path in the document), sorts the list
// and lists each fault once; a document with any fault yields no policy at all, so nothing is ever
// half-accepted. Everything here is a pure function of its arguments: no Logic Pro reads, no state.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp" // TrackSortCriterion
#include "Corvane/State/TargetReference.hpp"

namespace corvane {

struct OutputAssignment;
struct RoutingNode;

namespace ProjectSessionAudit {

inline constexpr std::string_view kRepairPolicySchema = "corvane_repair_policy.v1";
inline constexpr std::size_t kMaxPolicyInputs = 32;
inline constexpr std::size_t kMaxProtectedPaths = 64;
inline constexpr std::size_t kMaxPolicyNameBytes = 128;
inline constexpr std::int64_t kMaxPolicyBus = 256;
inline constexpr std::int64_t kMaxSendSlot = 11;

struct IntentTarget {
    std::string handle;
    // The reference the target was given by (the Mixer-strip reference when it was given by one).
    TargetReference trackRef;
    std::optional<TargetReference> mixerRef;
    friend bool operator==(const IntentTarget&, const IntentTarget&) = default;
};

struct IntentRoleMember {
    std::string handle;
    bool accepted = false;
    friend bool operator==(const IntentRoleMember&, const IntentRoleMember&) = default;
};

struct IntentRole {
    std::string role;
    std::vector<IntentRoleMember> members;
    friend bool operator==(const IntentRole&, const IntentRole&) = default;
};

// Whom a main-output requirement speaks of: one target (by handle) or a role (by name).
struct IntentSubject {
    enum class Kind { target, role };
    Kind kind = Kind::target;
    std::string name;
    static IntentSubject target(std::string handle) { return {Kind::target, std::move(handle)}; }
    static IntentSubject role(std::string name) { return {Kind::role, std::move(name)}; }
    friend bool operator==(const IntentSubject&, const IntentSubject&) = default;
};

struct IntentMainOutput {
    enum class Kind { bus, physical, noOutput, stereoOutput };
    Kind kind = Kind::noOutput;
    std::int64_t bus = 0;
    std::int64_t left = 0;
    std::int64_t right = 0;

    static IntentMainOutput busNumber(std::int64_t number) { return {Kind::bus, number, 0, 0}; }
    static IntentMainOutput physicalPair(std::int64_t l, std::int64_t r) { return {Kind::physical, 0, l, r}; }
    static IntentMainOutput noOutput() { return {Kind::noOutput, 0, 0, 0}; }
    static IntentMainOutput stereoOutput() { return {Kind::stereoOutput, 0, 0, 0}; }

    // "bus_2", "physical:3-4", "no_output", "stereo_output": rejection texts and ordering use it.
    std::string textKey() const;
    friend bool operator==(const IntentMainOutput&, const IntentMainOutput&) = default;
};

struct IntentOutput {
    IntentSubject subject;
    IntentMainOutput destination;
    friend bool operator==(const IntentOutput&, const IntentOutput&) = default;
};

struct IntentInput {
    std::string target;
    std::int64_t bus = 0;
    // {"target", "bus"}.
    nlohmann::json jsonValue() const;
    friend bool operator==(const IntentInput&, const IntentInput&) = default;
};

struct IntentSend {
    struct Selector {
        enum class Kind { physicalSlot, observedOrdinal };
        Kind kind = Kind::physicalSlot;
        std::int64_t number = 0;
        friend bool operator==(const Selector&, const Selector&) = default;
    };
    struct Destination {
        enum class Kind { bus, physical, stereoOutput, remove };
        Kind kind = Kind::remove;
        std::int64_t bus = 0;
        std::int64_t left = 0;
        std::int64_t right = 0;
        friend bool operator==(const Destination&, const Destination&) = default;
    };
    std::string target;
    Selector selector;
    Destination destination;
    // "target", "physical_slot" or "observed_ordinal", and one of "bus", "output" or "remove".
    nlohmann::json jsonValue() const;
    friend bool operator==(const IntentSend&, const IntentSend&) = default;
};

enum class IntentReceiver { newAux, noReceiver, keep };
// "new", "none", "keep".
std::string_view rawValue(IntentReceiver receiver);
std::optional<IntentReceiver> intentReceiverFromRaw(std::string_view raw);

struct IntentProtectedPath {
    std::string target;
    std::string sinkNodeID;
    friend bool operator==(const IntentProtectedPath&, const IntentProtectedPath&) = default;
};

struct IntentSort {
    TrackSortCriterion criterion = TrackSortCriterion::trackName;
    std::vector<std::string> expectedOrder;
    TrackSortCriterion inverseCriterion = TrackSortCriterion::trackName;
    friend bool operator==(const IntentSort&, const IntentSort&) = default;
};

struct IntentPolicy {
    std::optional<TargetReference> projectRef;
    std::vector<IntentTarget> targets;
    std::vector<IntentRole> roles;
    std::vector<IntentOutput> outputs;
    std::vector<IntentInput> inputs;                  // by target handle
    std::vector<IntentSend> sends;                    // by target handle, then selector
    std::map<std::int64_t, IntentReceiver> receivers; // by bus number
    std::optional<bool> mixerVisible;
    std::optional<IntentSort> trackSort;
    std::vector<IntentProtectedPath> protectedPaths; // distinct, by target handle then sink node
    friend bool operator==(const IntentPolicy&, const IntentPolicy&) = default;
};

// One fault of a policy document. Every case keeps the data its text is made of; two rejections are
// the same when their case and all their data are equal.
struct IntentPolicyRejection {
    enum class Kind {
        unsupportedSchema,
        unknownKey,
        missingKey,
        wrongType,
        invalidHandle,
        duplicateHandle,
        duplicateTrackRef,
        unsupportedTargetRef,
        unsupportedProjectRef,
        unknownSubject,
        outputNamesBothOrNeither,
        outputDestinationBothOrNeither,
        unsupportedOutput,
        conflictingOutputs,
        busBelowOne,
        busOutOfRange,
        duplicateReceiver,
        unsupportedSortCriterion,
        invalidSortOrder,
        sendDestinationBothOrNeither,
        sendSelectorBothOrNeither,
        sendRemovalMustBeTrue,
        sendSlotOutOfRange,
        duplicateSend,
        duplicateInput,
        invalidProtectedPath,
    };
    Kind kind = Kind::unsupportedSchema;
    std::string path;   // the place in the document, where the case has one
    std::string text;   // key, expected type, value, handle, subject or reference, by case
    std::string second; // unsupportedTargetRef: the reference
    std::int64_t number = 0;
    std::vector<IntentMainOutput> outputs; // conflictingOutputs, in destination order

    // The code, a blank and the case's details ("missing_key policy.schema").
    std::string message() const;

    static IntentPolicyRejection unsupportedSchema(std::string value);
    static IntentPolicyRejection unknownKey(std::string path, std::string key);
    static IntentPolicyRejection missingKey(std::string path, std::string key);
    static IntentPolicyRejection wrongType(std::string path, std::string expected);
    static IntentPolicyRejection invalidHandle(std::string path);
    static IntentPolicyRejection duplicateHandle(std::string name);
    static IntentPolicyRejection duplicateTrackRef(std::string reference);
    static IntentPolicyRejection unsupportedTargetRef(std::string handle, std::string reference);
    static IntentPolicyRejection unsupportedProjectRef(std::string value);
    static IntentPolicyRejection unknownSubject(std::string path, std::string subject);
    static IntentPolicyRejection outputNamesBothOrNeither(std::string path);
    static IntentPolicyRejection outputDestinationBothOrNeither(std::string path);
    static IntentPolicyRejection unsupportedOutput(std::string path, std::string value);
    static IntentPolicyRejection conflictingOutputs(std::string subject, std::vector<IntentMainOutput> outputs);
    static IntentPolicyRejection busBelowOne(std::string path, std::int64_t value);
    static IntentPolicyRejection busOutOfRange(std::string path, std::int64_t value);
    static IntentPolicyRejection duplicateReceiver(std::int64_t bus);
    static IntentPolicyRejection unsupportedSortCriterion(std::string path, std::string value);
    static IntentPolicyRejection invalidSortOrder(std::string path);
    static IntentPolicyRejection sendDestinationBothOrNeither(std::string path);
    static IntentPolicyRejection sendSelectorBothOrNeither(std::string path);
    static IntentPolicyRejection sendRemovalMustBeTrue(std::string path);
    static IntentPolicyRejection sendSlotOutOfRange(std::string path, std::int64_t value);
    static IntentPolicyRejection duplicateSend(std::string target, std::int64_t slot);
    static IntentPolicyRejection duplicateInput(std::string target);
    static IntentPolicyRejection invalidProtectedPath(std::string path);

    friend bool operator==(const IntentPolicyRejection&, const IntentPolicyRejection&) = default;
};

using IntentPolicyRejections = std::vector<IntentPolicyRejection>;
// The policy, or the never-empty list of its faults sorted by text, each once.
using IntentPolicyParse = std::expected<IntentPolicy, IntentPolicyRejections>;

IntentPolicyParse parseIntentPolicy(const nlohmann::json& document);
// "invalid repair policy: " and the rejection texts joined by "; ".
std::string intentPolicyRejectionMessage(const IntentPolicyRejections& rejections);

// The section readers, in the order the parser calls them; each appends what it finds wrong.
std::vector<IntentTarget> parsePolicyTargets(const nlohmann::json& document, IntentPolicyRejections& rejections);
std::vector<IntentRole> parsePolicyRoles(const nlohmann::json& document, IntentPolicyRejections& rejections);
// The members of the role at `rolePath`; nothing when "members" is missing or not an array.
std::optional<std::vector<IntentRoleMember>> parsePolicyRoleMembers(const nlohmann::json& role, const std::string& rolePath,
                                                                    IntentPolicyRejections& rejections);
std::vector<IntentOutput> parsePolicyOutputs(const nlohmann::json& document, IntentPolicyRejections& rejections);
// The destination of the output element at `path` ("bus" or "output").
std::optional<IntentMainOutput> parsePolicyMainOutput(const nlohmann::json& element, const std::string& path,
                                                      IntentPolicyRejections& rejections);
std::vector<IntentInput> parsePolicyInputs(const nlohmann::json& document, const std::vector<IntentTarget>& targets,
                                           IntentPolicyRejections& rejections);
std::vector<IntentSend> parsePolicySends(const nlohmann::json& document, const std::vector<IntentTarget>& targets,
                                         IntentPolicyRejections& rejections);
std::map<std::int64_t, IntentReceiver> parsePolicyReceivers(const nlohmann::json& document,
                                                            IntentPolicyRejections& rejections);
std::vector<IntentProtectedPath> parsePolicyProtectedPaths(const nlohmann::json& document,
                                                           const std::vector<IntentTarget>& targets,
                                                           IntentPolicyRejections& rejections);
// The "sort" member of the presentation object.
std::optional<IntentSort> parsePolicySort(const nlohmann::json& sort, IntentPolicyRejections& rejections);

// What no single section can check: names, repeats, reference kinds, subjects, conflicting outputs.
void validateRepairPolicy(const std::vector<IntentTarget>& targets, const std::vector<IntentRole>& roles,
                          const std::vector<IntentOutput>& outputs, IntentPolicyRejections& rejections);

// Not blank once trimmed of white space and line ends, and at most 128 bytes of UTF-8 untrimmed.
bool isValidPolicyName(std::string_view name);
// Each text that occurs more than once (canonically equivalent texts are the same text), once, in
// ascending order.
std::vector<std::string> repeatedValues(const std::vector<std::string>& texts);
// A string member: missing appends missingKey(path, key), another type wrongType(path.key, "string").
std::optional<std::string> readRequiredPolicyString(const nlohmann::json& object, const std::string& key,
                                                    const std::string& path, IntentPolicyRejections& rejections);
// Appends busBelowOne or busOutOfRange; true when the number lies in 1...256.
bool checkPolicyBus(std::int64_t bus, const std::string& path, IntentPolicyRejections& rejections);

// The text order of the audit: canonically equivalent texts are equal, others compare by Unicode scalar
// value of their NFC forms.
bool auditTextLess(std::string_view a, std::string_view b);
bool auditTextEqual(std::string_view a, std::string_view b);
// No output, then buses by number, then the rest by text key.
bool mainOutputPrecedes(const IntentMainOutput& a, const IntentMainOutput& b);
void sortPolicyInputs(std::vector<IntentInput>& inputs);
void sortPolicySends(std::vector<IntentSend>& sends);
void sortPolicyProtectedPaths(std::vector<IntentProtectedPath>& paths);
// Stable sort by text, then every rejection equal to an earlier one dropped.
void sortAndDeduplicateRejections(IntentPolicyRejections& rejections);

// A routing-graph node of kind bus carrying exactly this bus number.
bool isBusNode(const RoutingNode& node, std::int64_t bus);
// Track reference (raw text) to the targets that name it, each list in policy order.
std::map<std::string, std::vector<IntentTarget>> targetsByTrackReference(const std::vector<IntentTarget>& targets);

} // namespace ProjectSessionAudit
} // namespace corvane

/*
 * Pins the doctor's fixed tables and the texts they use, so that adding, moving or renaming a row
 * shows up here first. The expected values are written out by hand instead of being derived from
 * the tables. The tests go from the order of the checks to their anchors, dependencies and profile
 * rules, then to the capability table and the JSON form of profiles and remediations. They only
 * read shared tables and keep no state between them, so they can run in any order.
 */
#include "Corvane/Setup/DoctorCatalogue.hpp"
#include "Corvane/Setup/SetupRemediation.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace corvane::SetupDoctor {
namespace {

TEST(DoctorCatalogue, EvaluatesInItsOwnOrderWithKeycmdReferenceBeforeManualValidation) {
    // The position of a row matters, not just its presence: channels.manual_validation depends on
    // channels.keycmd_reference, and a dependency that has not already passed blocks the check, so
    // the reference has to stand first.
    const std::vector<std::string> expected{
        "binary.path", "binary.executable", "binary.version", "install.source", "install.binary_inventory",
        "install.share_dir", "release.signature", "release.quarantine", "mcp.claude_code_registration",
        "mcp.registration_target", "mcp.claude_desktop_registration", "permissions.accessibility",
        "permissions.automation_logic_pro", "permissions.automation_system_events", "permissions.post_event_access",
        "permissions.launch_context", "permissions.tcc_cross_context", "system.macos_version", "logic.installation",
        "logic.version_support", "logic.application_state", "logic.blocking_dialog", "channels.keycmd_reference",
        "channels.manual_validation", "channels.mcu_wiring_hint", "dependencies.click_fallback",
        "updates.latest_release"};
    EXPECT_EQ(checkIDsInCatalogueOrder(), expected);
    // The case order lists the two channel checks the other way round.
    const auto& cases = allDoctorCheckIDs();
    // Asserted, not expected, because the next lines index positions 22 and 23. The count equals
    // the length of the list above.
    ASSERT_EQ(cases.size(), 27u);
    EXPECT_EQ(rawValue(cases[22]), "channels.manual_validation");
    EXPECT_EQ(rawValue(cases[23]), "channels.keycmd_reference");
    // Each id must survive the trip to text and back, so two ids sharing one text would fail here.
    for (auto id : cases) EXPECT_EQ(doctorCheckIDFromRaw(rawValue(id)), id);
    // Parsing is exact: neither a change of case nor a trailing space is forgiven.
    EXPECT_FALSE(doctorCheckIDFromRaw("Binary.Path"));
    EXPECT_FALSE(doctorCheckIDFromRaw("binary.path "));
}

TEST(DoctorCatalogue, AnchorsNameTheCheckWithoutItsDotAndWithHyphens) {
    const auto& anchors = remediationAnchorsByID();
    // The dot is dropped and underscores turn into hyphens: install.binary_inventory gives
    // installbinary-inventory.
    EXPECT_EQ(anchors.at("binary.path"), "docs/SETUP.md#doctor-binarypath");
    EXPECT_EQ(anchors.at("install.binary_inventory"), "docs/SETUP.md#doctor-installbinary-inventory");
    EXPECT_EQ(anchors.at("mcp.claude_code_registration"), "docs/SETUP.md#doctor-mcpclaude-code-registration");
    EXPECT_EQ(anchors.at("logic.installation"), "docs/SETUP.md#doctor-logicinstallation");
    // There are 26 anchors for 27 checks. A lookup for binary.version must therefore cope with a
    // missing entry; remediationValue falls back to the general doctor section.
    EXPECT_FALSE(anchors.contains("binary.version"));
    EXPECT_EQ(anchors.size(), 26u);
}

TEST(DoctorCatalogue, RowsCarryTheirDependenciesInclusionAndCapabilities) {
    const auto& byID = checkCatalogueByID();
    EXPECT_EQ(byID.at("logic.blocking_dialog").dependencies,
              (std::vector<DoctorCheckID>{DoctorCheckID::logicApplicationState, DoctorCheckID::permissionsAccessibility}));
    // This map holds ids as text, while the catalogue rows hold them as enum values.
    EXPECT_EQ(checkDependenciesByID().at("channels.manual_validation"), std::vector<std::string>{"channels.keycmd_reference"});
    EXPECT_EQ(checkDependenciesByID().size(), 4u);
    for (const auto& row : checkCatalogue()) {
        // Both properties belong to exactly one row. Comparing them with this flag tests the other
        // 26 rows for the opposite as well.
        const bool latest = row.id == DoctorCheckID::updatesLatestRelease;
        EXPECT_EQ(row.optionalByDefault, latest) << rawValue(row.id);
        EXPECT_EQ(row.inclusionRule == DoctorCheckInclusionRule::latestReleaseLookupAvailable, latest) << rawValue(row.id);
    }
    EXPECT_EQ(byID.at("permissions.automation_system_events").capabilityGroups,
              (std::vector<std::string>{"midi_import", "project_lifecycle"}));
    // Nine groups, as many as the capability table has rows.
    EXPECT_EQ(byID.at("permissions.post_event_access").capabilityGroups.size(), 9u);
    EXPECT_TRUE(byID.at("install.source").capabilityGroups.empty());
}

TEST(DoctorCatalogue, ProfileRulesMatchWholePiecesWithAutoAsCore) {
    struct Case {
        DoctorCheckID id;
        std::set<DoctorProfile> required;
    };
    using P = DoctorProfile;
    const std::set<P> all{P::automatic, P::core, P::mixer, P::keycmd, P::legacyScripter, P::full};
    const std::vector<Case> cases{
        {DoctorCheckID::channelsKeycmdReference, {P::keycmd, P::full}},
        {DoctorCheckID::channelsManualValidation, {P::keycmd, P::legacyScripter, P::full}},
        {DoctorCheckID::channelsMCUWiringHint, {P::full}},
        {DoctorCheckID::updatesLatestRelease, {}},
        {DoctorCheckID::binaryPath, all},
    };
    // Each check is tried under every profile, so a profile left out of a set is shown not to
    // require it. The automatic profile appears only where core does.
    for (const auto& c : cases)
        for (auto profile : allDoctorProfiles())
            EXPECT_EQ(isRequiredForProfile(c.id, profile), c.required.contains(profile))
                << rawValue(c.id) << " under " << rawValue(profile);
    EXPECT_FALSE(ruleMatches(std::string("keycmd|full"), "legacy-scripter"));
    // A rule is split at the bars and its pieces are compared whole, so key does not match keycmd.
    EXPECT_FALSE(ruleMatches(std::string("keycmd|full"), "key"));
    EXPECT_TRUE(ruleMatches(std::string("||full|"), "full"));
    // Empty pieces count for nothing, so an empty text does not match the gaps between bars. An
    // absent rule, by contrast, matches whatever is asked.
    EXPECT_FALSE(ruleMatches(std::string("||"), ""));
    EXPECT_TRUE(ruleMatches(std::nullopt, "anything"));
    const auto& byID = checkCatalogueByID();
    EXPECT_EQ(byID.at("mcp.registration_target").clientRule, "claude-code");
    EXPECT_EQ(byID.at("mcp.claude_desktop_registration").clientRule, "claude-desktop");
}

TEST(DoctorCatalogue, CapabilityTableSelectsProfilesAndOnlyMixerMCUNeedsLiveVerification) {
    const auto& table = capabilityCatalogue();
    ASSERT_EQ(table.size(), 9u);
    // Ids are collected in table order, so the comparisons below pin the order of the rows too.
    auto inProfile = [&](DoctorProfile profile) {
        std::vector<std::string> ids;
        for (const auto& row : table)
            if (row.profiles.contains(profile)) ids.push_back(row.id);
        return ids;
    };
    EXPECT_EQ(inProfile(DoctorProfile::keycmd), (std::vector<std::string>{"core_transport", "keycmd_only_ops"}));
    EXPECT_EQ(inProfile(DoctorProfile::legacyScripter), (std::vector<std::string>{"core_transport", "legacy_scripter"}));
    // No row names the automatic profile. Readiness for it still treats core_transport as in
    // profile, so the mapping to core has to happen before this table is consulted.
    EXPECT_TRUE(inProfile(DoctorProfile::automatic).empty());
    EXPECT_EQ(inProfile(DoctorProfile::full).size(), 9u);
    for (const auto& row : table) EXPECT_EQ(row.liveVerification.has_value(), row.id == "mixer_mcu") << row.id;
    // Row 4 has to be mixer_mcu, since the loop above allows a live verification on no other row.
    EXPECT_EQ(table[4].liveVerification, "logic://system/health mcu.connected");
}

TEST(DoctorCatalogue, ProfilesAndRemediationsTravelAsTheirRawTexts) {
    EXPECT_EQ(nlohmann::json(DoctorProfile::legacyScripter), "legacy-scripter");
    EXPECT_EQ(nlohmann::json(ClientProfile::automatic), "auto");
    EXPECT_EQ(nlohmann::json::parse("\"claude-desktop\"").get<ClientProfile>(), ClientProfile::claudeDesktop);
    // Decoding is case-sensitive and reports an unknown text as a JSON exception, so one catch
    // covers bad syntax and bad values alike.
    EXPECT_THROW(nlohmann::json::parse("\"Claude-Desktop\"").get<ClientProfile>(), nlohmann::json::exception);

    SetupRemediation remediation{SetupRemediationType::systemSettings, "System Settings"};
    // The JSON library keeps object keys sorted, which makes the dumped text stable enough to
    // compare.
    EXPECT_EQ(nlohmann::json(remediation).dump(), R"({"type":"system_settings","value":"System Settings"})");
    EXPECT_EQ(nlohmann::json::parse(R"({"value":"x","type":"docs","extra":1})").get<SetupRemediation>(),
              (SetupRemediation{SetupRemediationType::docs, "x"}));
    // In turn: the enumerator's spelling instead of system_settings, a missing value, a missing
    // type, and a value that is not a string. Extra keys and another key order are accepted above.
    for (const char* bad : {R"({"type":"systemSettings","value":"x"})", R"({"type":"docs"})", R"({"value":"x"})",
                            R"({"type":"docs","value":3})"})
        EXPECT_THROW(nlohmann::json::parse(bad).get<SetupRemediation>(), nlohmann::json::exception) << bad;
}

} // namespace
} // namespace corvane::SetupDoctor

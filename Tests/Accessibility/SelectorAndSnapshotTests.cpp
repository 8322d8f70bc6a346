/*
 * Checks how an interface element is recognised by score and how a tree of elements is written
 * down as a snapshot. The selector tests build candidates by hand, or read them from a fixture
 * tree, and follow them through confidence to a resolution: resolved, no match, ambiguous or
 * invalid selector. The snapshot tests reduce texts to their shape, capture a tree down to a depth
 * limit, and take the result through JSON and back. A last step restores a known label where its
 * shape agrees with the stored one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "AXFixture.hpp"
#include "Corvane/Accessibility/Lookup/AXSnapshot.hpp"
#include "Corvane/Accessibility/Lookup/SemanticSelector.hpp"

using namespace corvane;
using corvane::testing::AXFixture;
using R = SelectorResolution::Kind;

namespace {

// Fills the members most tests need; title and geometry are left unset, and a test that scores
// them sets them afterwards.
ResolvableCandidate candidate(std::string role, std::map<std::string, std::string> attributes = {},
                              std::vector<std::string> ancestors = {}, std::optional<std::string> signature = {}) {
    ResolvableCandidate c;
    c.role = std::move(role);
    c.attributes = std::move(attributes);
    c.ancestors = std::move(ancestors);
    c.valueSignature = std::move(signature);
    return c;
}

} // namespace

// Confidence is a share of what the selector could award. Role, description and ancestor give the
// pan control 0.4 of 0.48, about 0.83, which resolves. Help text and value range without the
// ancestor give 0.28 of 0.48, about 0.58, which does not.
TEST(SemanticSelectors, ConfidenceTable) {
    const auto& pan = SemanticSelector::trackHeaderPanControl();
    auto full = candidate("AXSlider", {{"AXDescription", "Pan"}}, {"AXLayoutItem"});
    EXPECT_NEAR(pan.confidence(full), 0.4 / 0.48, 1e-9);
    EXPECT_EQ(pan.resolve({full}, "any"), (SelectorResolution{R::resolved, {0}}));
    auto noAncestor = candidate("AXSlider", {{"AXHelp", "panning knob"}}, {}, "0...127");
    EXPECT_NEAR(pan.confidence(noAncestor), 0.28 / 0.48, 1e-9);
    EXPECT_EQ(pan.resolve({noAncestor}, "any").kind, R::noMatch);
    // The wrong role brings the score to 0, although the description and the ancestor both match.
    EXPECT_EQ(pan.confidence(candidate("AXButton", {{"AXDescription", "Pan"}}, {"AXLayoutItem"})), 0);

    SemanticSelector roleOnly;
    roleOnly.requiredRole = "AXButton";
    EXPECT_EQ(roleOnly.confidence(candidate("AXButton")), 0.25);
    EXPECT_EQ(roleOnly.resolve({candidate("AXButton")}, "any").kind, R::noMatch);
    // The bound is inclusive: the candidate scoring 0.25 was no match under the default minimum
    // and now counts. Two equal candidates are both reported, by index.
    roleOnly.minimumConfidence = 0.25;
    EXPECT_EQ(roleOnly.resolve({candidate("AXButton"), candidate("AXButton")}, "any"),
              (SelectorResolution{R::ambiguous, {0, 1}}));
    // Even this policy needs a single highest score, so a tie stays ambiguous instead of going to
    // the first candidate.
    roleOnly.ambiguityPolicy = AmbiguityPolicy::highestConfidenceWins;
    EXPECT_EQ(roleOnly.resolve({candidate("AXButton"), candidate("AXButton")}, "any").kind, R::ambiguous);

    // A matching position raises the role-only score from 0.25 to 0.49.
    SemanticSelector geometry;
    geometry.requiredRole = "AXButton";
    geometry.geometryHint = GeometryHint{1, 2, 3, 4};
    auto placed = candidate("AXButton");
    placed.geometry = GeometryHint{1, 2, 3, 4};
    EXPECT_EQ(geometry.confidence(placed), 0.49);

    // Ancestor constraints must be met in order, but others may lie between them: AXGroup then
    // AXRow holds across the AXLayoutItem, while the reverse order fails on the same path.
    SemanticSelector ordered;
    ordered.requiredRole = "AXButton";
    ordered.ancestorConstraints = {{"AXGroup"}, {"AXRow"}};
    EXPECT_TRUE(ordered.ancestorsSatisfied({"AXGroup", "AXLayoutItem", "AXRow"}));
    ordered.ancestorConstraints = {{"AXRow"}, {"AXGroup"}};
    EXPECT_FALSE(ordered.ancestorsSatisfied({"AXGroup", "AXLayoutItem", "AXRow"}));
}

TEST(SemanticSelectors, ResolutionRefusals) {
    SemanticSelector s;
    s.requiredRole = "AXButton";
    // The minimum must be a finite number from 0 to 1. NaN is tested separately because each
    // comparison with it is false, so a plain range test for too small or too large would let it
    // through.
    for (double bad : {1.5, -0.1, double(NAN), double(INFINITY)}) {
        s.minimumConfidence = bad;
        EXPECT_EQ(s.resolve({candidate("AXButton")}, "any").kind, R::invalidSelector);
    }
    // Zero is a valid minimum, so an empty candidate list is now an ordinary no match and not an
    // invalid selector.
    s.minimumConfidence = 0;
    EXPECT_EQ(s.resolve({}, "any").kind, R::noMatch);
    // One candidate without a role invalidates the whole resolution, even though the other one
    // would match.
    EXPECT_EQ(s.resolve({candidate("AXButton"), candidate("")}, "any").kind, R::invalidSelector);
    // An empty text among the accepted values makes the selector itself invalid.
    s.attributePredicates.push_back({AttributePredicate::Attributes{{"AXDescription"}, {""}, AXLocalePolicy::MatchMode::exact}});
    EXPECT_EQ(s.resolve({candidate("AXButton")}, "any").kind, R::invalidSelector);

    SemanticSelector titled;
    titled.requiredRole = "AXButton";
    titled.titleAliases = {{"en", {"Play"}}, {"de", {"Wiedergabe"}}};
    auto de = candidate("AXButton");
    // Lower case on purpose: the German alias is "Wiedergabe", and the full score of 1.0 shows
    // that letter case is ignored.
    de.title = "wiedergabe";
    EXPECT_EQ(titled.confidence(de), 1.0);
    // Set above what the role alone earns here, so the title has to match in the requested locale.
    titled.minimumConfidence = 0.6;
    EXPECT_EQ(titled.resolve({de}, "de").kind, R::resolved);
    EXPECT_EQ(titled.resolve({de}, "en").kind, R::noMatch);
    EXPECT_EQ(titled.resolve({de}, "fr").kind, R::noMatch) << "without the key the title term does not count";

    EXPECT_EQ(SemanticSelector::trackHeaderToggle(AXLocalePolicy::trackSoloButtonLabel().allLabels()).id,
              SelectorID::trackHeaderSoloToggle);
    // A label list other than the solo one yields the mute identifier here.
    EXPECT_EQ(SemanticSelector::trackHeaderToggle({"Hide"}).id, SelectorID::trackHeaderMuteToggle);
    EXPECT_EQ(selectorIDFromRaw("controlBar"), SelectorID::controlBar);
    EXPECT_FALSE(selectorIDFromRaw("ControlBar"));
    // Adding or removing a selector identifier means changing this count as well.
    EXPECT_EQ(allSelectorIDs().size(), 13u);
}

TEST(SemanticSelectors, ReadingCandidates) {
    AXFixture f;
    // Minimum and maximum together become the signature "-64...63". The empty help text is there
    // to show that an empty attribute is dropped and not stored as an empty string.
    auto slider = f.node("AXSlider", {{"AXMinValue", AXValue(std::int64_t{-64})},
                                      {"AXMaxValue", AXValue(std::int64_t{63})},
                                      {"AXHelp", AXValue("")},
                                      {"AXDescription", AXValue("Volume")}});
    auto c = ResolvableCandidate::read(slider, {}, f.runtime);
    EXPECT_EQ(c.valueSignature, "-64...63");
    EXPECT_EQ(c.attributes.count("AXHelp"), 0u);
    EXPECT_EQ(c.role, "AXSlider");
    EXPECT_EQ(ResolvableCandidate::numberForm(0.5), "0.5");
    // Negative zero is written without its sign, so the same range cannot produce two different
    // signatures.
    EXPECT_EQ(ResolvableCandidate::numberForm(-0.0), "0");
    EXPECT_EQ(SemanticSelector::trackHeaderVolumeFader().resolve({c}, "any").kind, R::resolved);
    // A minimum alone gives no signature; both ends are needed.
    auto half = f.node("AXSlider", {{"AXMinValue", AXValue(0.0)}});
    EXPECT_FALSE(ResolvableCandidate::read(half, {}, f.runtime).valueSignature);
}

// The length counts characters, not bytes: the two Hangul syllables give 2 although they take six
// bytes in UTF-8. The classes found are joined in alphabetical order, and a line break counts as
// punct, not as space. An empty text keeps the blank after its length.
TEST(AXSnapshotTests, Shapes) {
    EXPECT_EQ(AXSnapshot::textShape("Volume"), "len:6 latin");
    EXPECT_EQ(AXSnapshot::textShape("Track 1"), "len:7 digit+latin+space");
    EXPECT_EQ(AXSnapshot::textShape("볼륨"), "len:2 non-latin");
    EXPECT_EQ(AXSnapshot::textShape("Caf\u00e9"), "len:4 latin+non-latin");
    EXPECT_EQ(AXSnapshot::textShape("A-1"), "len:3 digit+latin+punct");
    EXPECT_EQ(AXSnapshot::textShape("ab\n"), "len:3 latin+punct");
    EXPECT_EQ(AXSnapshot::textShape(""), "len:0 ");
    // The role decides whether a known label survives: "Volume" stays readable on a slider but is
    // reduced to its shape on a button.
    EXPECT_EQ(AXSnapshot::normalizedText("Volume", "AXButton"), "len:6 latin");
    EXPECT_EQ(AXSnapshot::normalizedText("Volume", "AXSlider"), "Volume");
    EXPECT_EQ(AXSnapshot::normalizedText("", "AXSlider"), std::nullopt);
    // A known word inside a longer text is kept in lower case, followed by the shape of the whole
    // text, here 14 characters.
    auto mixed = AXSnapshot::normalizedText("Track 3 Volume", "AXSlider");
    ASSERT_TRUE(mixed);
    EXPECT_NE(mixed->find("volume"), std::string::npos);
    EXPECT_NE(mixed->find(" | len:14 digit+latin+space"), std::string::npos);
}

TEST(AXSnapshotTests, CaptureDepthRangesAndJSON) {
    AXFixture f;
    // A chain seven levels deep below the root.
    AXElement leaf = f.node("AXButton", {{"AXDescription", AXValue("Bass 2")}});
    AXElement chain = leaf;
    // With the root at depth 0, the six groups take depths 1 to 6 and the button depth 7, one
    // beyond the limit used below.
    for (int i = 0; i < 6; ++i) chain = f.node("AXGroup", {}, {chain});
    // Range ends are cut towards zero: -0.5 becomes 0 and 1.9 becomes 1, where rounding would have
    // turned 1.9 into 2.
    auto slider = f.node("AXSlider", {{"AXMinValue", AXValue(-0.5)}, {"AXMaxValue", AXValue(1.9)},
                                      {"AXIdentifier", AXValue("_NS:12")}, {"AXDescription", AXValue("Volume")}});
    // The empty identifier must be captured as absent. The chain comes first and the slider
    // second, an order the indexes below rely on.
    auto root = f.node("AXWindow", {{"AXIdentifier", AXValue("")}}, {chain, slider});
    auto node = AXSnapshot::Node::capture(root, 0, 6, f.runtime);
    EXPECT_FALSE(node.identifier);
    const auto& s = node.children[1];
    EXPECT_EQ(s.valueRange, "0...1");
    EXPECT_EQ(s.identifier, "len:6 digit+latin+punct");
    EXPECT_EQ(s.description, "Volume");
    const AXSnapshot::Node* n = &node;
    // Six steps from the root end at the innermost group, the last level that is captured.
    for (int d = 0; d < 6; ++d) n = &n->children[0];
    EXPECT_EQ(n->role, "AXGroup");
    EXPECT_TRUE(n->children.empty()) << "depth 6 is written without children";

    AXSnapshot::Document doc{"unspecified", "unknown", "window", "ax", node};
    auto text = AXSnapshot::encodeDocument(doc);
    auto parsed = nlohmann::json::parse(text);
    // nlohmann::json keeps object keys sorted, so this list checks which keys exist, not their
    // order in the encoded text.
    std::vector<std::string> keys;
    for (auto it = parsed.begin(); it != parsed.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"capturedFrom", "locale", "logicVersion", "root", "scope"}));
    EXPECT_EQ(AXSnapshot::documentFromJSON(parsed), doc);
    // The scope is required: without it no document is built, and no default is filled in.
    parsed.erase("scope");
    EXPECT_FALSE(AXSnapshot::documentFromJSON(parsed));
}

// The stored description is only a shape, "len:11 latin+space". It is replaced by the given label
// when that label has the same shape; "Something Else" has 14 characters, so the node stays as it
// was.
TEST(AXSnapshotTests, LabelRestoration) {
    AXSnapshot::Node bar{"AXGroup", std::nullopt, AXSnapshot::textShape("Control Bar"), std::nullopt, std::nullopt,
                         std::nullopt, {}};
    EXPECT_EQ(AXSnapshot::Node::normalizedForComparison(bar, "Control Bar").description, "Control Bar");
    EXPECT_EQ(AXSnapshot::Node::normalizedForComparison(bar, "Something Else"), bar);
    AXSnapshot::Node other = bar;
    // Here the stored shape differs instead, "len:3 latin", and the offered label again changes
    // nothing.
    other.description = AXSnapshot::textShape("xyz");
    EXPECT_EQ(AXSnapshot::Node::normalizedForComparison(other, "Control Bar"), other);
}

/*
 * Checks that label lookups still work when the simulated application draws its interface in
 * another language, and that a snapshot of its control bar survives a trip through JSON. The
 * simulator renders its titles with the policy's own translator, so the menu test uses the policy
 * both to produce a title and to find it again. The literal strings in the first test are
 * therefore what pins the translations themselves.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXSnapshot.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

using namespace corvane;
using P = corvane::AXLocalePolicy;

namespace {

struct Simulated {
    // Built in the constructor body, because the translator has to be in the options before the
    // host exists, and the accessibility runtime can only be made from a finished host.
    std::shared_ptr<simlogic::SimulatedHost> host;
    AXHelpers::Runtime ax;
    explicit Simulated(const std::string& language) {
        simlogic::SimulatedLogicOptions options;
        options.translator = P::labelTranslator();
        host = std::make_shared<simlogic::SimulatedHost>(simlogic::demoScene(), options);
        host->logic()->setLanguage(language);
        ax = AXHelpers::Runtime::live(host->accessibility());
    }
    AXElement app() { return ax.axApp(host->logic()->pid()); }
    AXElement menuBar() { return *AXHelpers::readElementAttribute(app(), "AXMenuBar", ax); }
};

} // namespace

TEST(AXLocalePolicyTranslation, FormsFollowTheRowsLanguages) {
    EXPECT_EQ(P::translateLabel("View", "de"), "Ansicht");
    EXPECT_EQ(P::translateLabel("View", "zh_TW"), "顯示方式");
    EXPECT_EQ(P::translateLabel("Edit", "ko"), "편집");
    // The canonical labels are already English, so English has no translation to give. The answer
    // is the same empty one as for an unknown label.
    EXPECT_EQ(P::translateLabel("View", "en"), std::nullopt);
    EXPECT_EQ(P::translateLabel("Sort Tracks by", "ko"), "트랙을 다음으로 정렬");
    EXPECT_EQ(P::translateLabel("Sort Tracks by", "ja"), "トラックを並べ替える");
    EXPECT_EQ(P::translateLabel("No such label", "de"), std::nullopt);
    // A row listed in another language order is read by script only: never a German form in Korean.
    EXPECT_EQ(P::translateLabel("Count In", "ko"), "카운트 인");
    EXPECT_EQ(P::translateLabel("Count In", "ja"), "カウントイン");
    EXPECT_EQ(P::translateLabel("Count In", "de"), std::nullopt);
    EXPECT_EQ(P::translateLabel("Autopunch", "ko"), "오토펀치");
}

TEST(AXLocalePolicyTranslation, SimulatedMenusMatchInEveryLanguage) {
    for (const char* language : {"en", "ko", "ja", "de", "es", "fr", "it", "pt", "zh_CN", "zh_TW"}) {
        SCOPED_TRACE(language);
        Simulated sim(language);
        auto bar = sim.menuBar();
        for (const auto* labels : {&P::viewMenuTitle(), &P::editMenuTitle(), &P::windowMenuTitle()}) {
            auto item = P::findChildTitled(bar, *labels, sim.ax);
            ASSERT_TRUE(item) << labels->canonical;
            auto title = AXHelpers::readStringAttribute(*item, "AXTitle", sim.ax);
            ASSERT_TRUE(title);
            // Without this check a translator that did nothing would pass, since an untranslated
            // menu is found by its canonical title.
            if (std::string(language) != "en") {
                EXPECT_NE(*title, labels->canonical) << "rendered in " << language;
            }
        }
        // The English set does not find a German menu title.
        if (std::string(language) == "de") {
            // This set holds only "View", while the German bar shows "Ansicht", so the match above
            // must have come from the translated forms.
            P::LabelSet englishOnly{"View", {}, "probe argument, matched verbatim", std::nullopt, {}};
            EXPECT_FALSE(P::findChildTitled(bar, englishOnly, sim.ax));
        }
    }
}

TEST(AXSnapshotTests, CapturesTheSimulatedControlBar) {
    Simulated sim("en");
    auto window = AXHelpers::readElementAttribute(sim.app(), "AXMainWindow", sim.ax);
    ASSERT_TRUE(window);
    auto bar = P::findDescendantByLabel(*window, "AXGroup", P::controlBarGroupLabel(), P::MatchMode::exactStrict, 6,
                                        sim.ax);
    ASSERT_TRUE(bar.element) << "count " << bar.count;
    auto description = AXHelpers::readStringAttribute(*bar.element, "AXDescription", sim.ax);
    auto root = AXSnapshot::Node::capture(*bar.element, 0, 6, sim.ax);
    EXPECT_EQ(root.role, "AXGroup");
    EXPECT_EQ(root.description, AXSnapshot::textShape(*description)) << "a group's text is only its shape";
    // Given the group's real text, normalizing puts it back in place of the shape. The document
    // and the child check below use this normalized tree.
    root = AXSnapshot::Node::normalizedForComparison(root, *description);
    EXPECT_EQ(root.description, description);
    AXSnapshot::Document doc{"unspecified", "unknown", *description, "ax", root};
    auto parsed = nlohmann::json::parse(AXSnapshot::encodeDocument(doc));
    EXPECT_EQ(AXSnapshot::documentFromJSON(parsed), doc);
    // Only direct children are searched, and the description is lowercased first, so "Play" and
    // "play" both count.
    bool sawPlay = false;
    for (const auto& child : root.children)
        if (child.role == "AXCheckBox" && child.description && AXLocalePolicy::lowercased(*child.description) == "play")
            sawPlay = true;
    EXPECT_TRUE(sawPlay) << "vocabulary on a control is kept";
}

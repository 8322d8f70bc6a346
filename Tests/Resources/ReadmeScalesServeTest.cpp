// The README's section on the two scales in the answers, checked by running what it states through
// `corvane-harness serve`: the placeholders logic://project/info answers for the demo project, and
// each row of its volume table written with set_volume and read back from the dumped scene.

#include "Transport/HarnessServe.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <thread>

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// The README's section "Two scales in the answers", up to the next heading; empty when it has none.
std::string scalesSection() {
    const std::string readme = slurp(fs::path(CORVANE_SOURCE_DIR) / "README.md");
    const auto start = readme.find("## Two scales in the answers\n");
    if (start == std::string::npos) return {};
    const auto end = readme.find("\n## ", start + 1);
    return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

json projectInfo(Serve& serve) {
    // Asked again, each try paced by the server's answer, until the record carries its fields.
    json data;
    const bool answered = awaitState([&] {
        auto answer = serve.request("resources/read", {{"uri", "logic://project/info"}});
        if (!answer || !answer->contains("result")) return true;
        auto body = json::parse((*answer)["result"]["contents"][0]["text"].get<std::string>(), nullptr, false);
        if (!body.is_object() || !body.contains("data") || !body["data"].contains("sampleRate")) return false;
        data = body["data"];
        return true;
    });
    return answered ? data : json();
}

TEST(ReadmeScalesServed, TheProjectInfoPlaceholdersAreWhatTheDemoAnswers) {
    const std::string section = scalesSection();
    std::smatch stated;
    ASSERT_TRUE(std::regex_search(section, stated,
                                  std::regex(R"(`sampleRate` and `bitDepth` of `logic://project/info` are the record's placeholders, (\d+) and (\d+),)")))
        << "the README does not state the placeholders";
    testing::TempDirectory home;
    Serve serve(home.path(), {}, std::nullopt, privateServeRuntime(home.path()));
    ASSERT_TRUE(serve.settled());
    const json info = projectInfo(serve);
    ASSERT_TRUE(info.is_object()) << info;
    EXPECT_EQ(info["sampleRate"], std::stoi(stated[1].str())) << info;
    EXPECT_EQ(info["bitDepth"], std::stoi(stated[2].str())) << info;
    auto state = serve.finish();
    // Not a reading: the project itself runs at another rate.
    EXPECT_NE(state["project"]["sampleRate"], info["sampleRate"]) << state["project"];
}

TEST(ReadmeScalesServed, EachRowOfTheVolumeTableIsWhatTheHeaderSliderShows) {
    const std::string section = scalesSection();
    std::vector<std::pair<double, double>> rows;
    const std::regex row(R"(\n  \| (\d+(?:\.\d+)?) \| (-?\d+(?:\.\d+)?) \|)");
    for (std::sregex_iterator it(section.begin(), section.end(), row), end; it != end; ++it)
        rows.emplace_back(std::stod((*it)[1].str()), std::stod((*it)[2].str()));
    ASSERT_GE(rows.size(), 3u) << "the README has no volume table";
    for (const auto& [volume, decibels] : rows) {
        SCOPED_TRACE("volume " + std::to_string(volume));
        testing::TempDirectory home;
        Serve serve(home.path(), {}, std::nullopt, privateServeRuntime(home.path()));
        ASSERT_TRUE(serve.initialized());
        auto written = serve.call("logic_mixer", "set_volume", {{"track", 0}, {"value", volume}});
        ASSERT_TRUE(written);
        EXPECT_EQ(written->body["state"], "A") << written->text;
        auto state = serve.finish();
        const double shown = state["tracks"][0]["volume"].get<double>();
        // The slider settles within one of its 1-dB steps of the row, and the position the answer
        // reports is the level the slider shows, on the same scale.
        EXPECT_LE(std::abs(shown - decibels), 1.0) << state["tracks"][0];
        EXPECT_NEAR(shown, -96.0 + 102.0 * written->body["observed"].get<double>(), 1e-9) << written->text;
    }
}

} // namespace
} // namespace corvane::test

/*
 * Checks how a project package's MetaData.plist is located, validated and parsed, and when the
 * reader gives up on it. The tests build real packages in a temporary directory and run a mostly
 * live runtime over them, replacing the document lookup and the sleep, and in one test the
 * modification time. Reading goes from the open document's path, through validation of the package
 * and its metadata file, to a size-limited read that must see the same modification time before
 * and after. Parsing and validation are also tested by themselves, so a failure in read() can be
 * traced to its stage.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "BinaryPlistWriter.hpp"
#include "Corvane/Core/Host/LogicProjectFileReader.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace Reader = LogicProjectFileReader;

// Wraps key and value elements in the top-level dictionary that the parser insists on.
std::string xmlPlist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body + "</dict>\n</plist>\n";
}

class ProjectReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("corvane-project-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // Creates the package folder with Alternatives/000 inside. Without `metadata` the folders
    // exist but MetaData.plist does not, which leaves room for a test to put a symbolic link
    // there.
    fs::path makePackage(const std::string& name, const std::optional<std::string>& metadata) {
        fs::path package = root / name;
        fs::create_directories(package / "Alternatives" / "000");
        if (metadata) std::ofstream(package / "Alternatives" / "000" / "MetaData.plist", std::ios::binary) << *metadata;
        return package;
    }

    // The real file operations stay in place; only the document lookup and the sleep are replaced.
    // The path is captured by value, so the caller's may go away, but the sleep writes into the
    // fixture, so the runtime must not outlive the test.
    Reader::Runtime runtimeFor(const fs::path& document) {
        auto runtime = Reader::Runtime::live([document] { return std::optional<std::string>(document.string()); });
        runtime.sleep = [this](std::uint64_t ns) { sleeps.push_back(ns); };
        return runtime;
    }

    fs::path root;
    // The pauses asked for, in nanoseconds, recorded instead of waited for. An empty list means
    // the first attempt was enough.
    std::vector<std::uint64_t> sleeps;
};

TEST_F(ProjectReaderTest, ReadsXMLMetadataOfTheOpenDocument) {
    auto package = makePackage("Song.logicx", xmlPlist("<key>BeatsPerMinute</key><real>120.5</real>"
                                                       "<key>SongSignatureNumerator</key><integer>6</integer>"
                                                       "<key>SongSignatureDenominator</key><integer>8</integer>"
                                                       "<key>NumberOfTracks</key><integer>0</integer>"
                                                       "<key>LastSavedFrom</key><string>Logic Pro 11.1</string>"));
    auto metadata = Reader::read(runtimeFor(package));
    ASSERT_TRUE(metadata);
    // The temporary directory may itself be reached through a symbolic link, so the plain path
    // need not equal the resolved one that is reported.
    EXPECT_EQ(metadata->bundlePath, fs::canonical(package).string());
    EXPECT_EQ(metadata->tempo, 120.5);
    EXPECT_EQ(metadata->timeSignatureText(), "6/8");
    // Zero is a real track count and must not be mistaken for a missing one.
    EXPECT_EQ(metadata->trackCount, 0);
    EXPECT_EQ(metadata->lastSavedFrom, "Logic Pro 11.1");
    EXPECT_EQ(metadata->metadataMTime, Reader::modificationTime(package / "Alternatives/000/MetaData.plist"));
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(ProjectReaderTest, ReadsBinaryMetadata) {
    testing::BinaryPlistWriter w;
    // A whole number serves as a tempo, a track count of -1 is dropped, and the numerator has no
    // denominator to go with it.
    int top = w.dictionary({{w.string("BeatsPerMinute"), w.integer(90)}, {w.string("NumberOfTracks"), w.integer(-1)},
                            {w.string("SongSignatureNumerator"), w.integer(7)}});
    // The upper-case extension shows that the extension is compared without regard to case.
    auto package = makePackage("Binary.LOGICX", w.build(top));
    auto metadata = Reader::read(runtimeFor(package));
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->tempo, 90.0);
    EXPECT_FALSE(metadata->trackCount);
    // Half a time signature is worth nothing, so the lone numerator 7 is dropped too.
    EXPECT_FALSE(metadata->signatureNumerator);
    EXPECT_FALSE(metadata->timeSignatureText());
}

TEST_F(ProjectReaderTest, FieldRules) {
    struct Case {
        std::string body;
        std::optional<double> tempo;
        std::optional<std::string> signature;
    };
    // A tempo must be a finite number above zero, and text that looks like a number does not
    // count. Both halves of a signature must be above zero, while a real with a whole value is
    // taken as an integer, so 3.0 over 4 gives "3/4".
    for (const auto& c : std::vector<Case>{
             {"<key>BeatsPerMinute</key><real>0</real>", std::nullopt, std::nullopt},
             {"<key>BeatsPerMinute</key><real>-3</real>", std::nullopt, std::nullopt},
             {"<key>BeatsPerMinute</key><real>+infinity</real>", std::nullopt, std::nullopt},
             {"<key>BeatsPerMinute</key><string>120</string>", std::nullopt, std::nullopt},
             {"<key>SongSignatureNumerator</key><integer>7</integer><key>SongSignatureDenominator</key><integer>0</integer>",
              std::nullopt, std::nullopt},
             {"<key>SongSignatureNumerator</key><integer>0</integer><key>SongSignatureDenominator</key><integer>4</integer>",
              std::nullopt, std::nullopt},
             {"<key>SongSignatureNumerator</key><real>3</real><key>SongSignatureDenominator</key><integer>4</integer>",
              std::nullopt, "3/4"},
         }) {
        auto fields = Reader::parseMetaData(xmlPlist(c.body));
        // An unusable value empties its own field and does not fail the parse.
        ASSERT_TRUE(fields) << c.body;
        EXPECT_EQ(fields->tempo, c.tempo) << c.body;
        // timeSignatureText() belongs to the full metadata, so the parsed halves are put into an
        // otherwise empty one. The values go by position and must follow the order of the struct's
        // members.
        LogicProjectMetadata m{"", {}, fields->numerator, fields->denominator, {}, {}, {}};
        EXPECT_EQ(m.timeSignatureText(), c.signature) << c.body;
    }
    // The top level must be a dictionary. An empty dictionary, by contrast, parses well and has no
    // fields set.
    EXPECT_FALSE(Reader::parseMetaData("<plist><array/></plist>"));
    auto empty = Reader::parseMetaData(xmlPlist(""));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->tempo || empty->trackCount || empty->lastSavedFrom);
}

TEST_F(ProjectReaderTest, PathValidationRefusesEscapes) {
    auto package = makePackage("Song.logicx", xmlPlist(""));
    EXPECT_TRUE(Reader::validatedPath(package.string()));
    // Collapsed as text, this path is the package accepted just above, yet it is refused.
    EXPECT_FALSE(Reader::validatedPath((root / "x" / ".." / "Song.logicx").string()));
    EXPECT_FALSE(Reader::validatedPath((root / "Other.logicxx").string()));
    // The right extension is not enough, since a package must be a directory; the folder below
    // shows that a directory without the right extension fails as well.
    std::ofstream(root / "Plain.logicx") << "x";
    EXPECT_FALSE(Reader::validatedPath((root / "Plain.logicx").string()));
    fs::create_directories(root / "Folder.band");
    EXPECT_FALSE(Reader::validatedPath((root / "Folder.band").string()));

    // MetaData.plist linked to a file outside the package: refused. A link inside the package: kept.
    fs::create_directories(root / "outside");
    std::ofstream(root / "outside" / "Meta.plist") << xmlPlist("");
    auto escaping = makePackage("Escape.logicx", std::nullopt);
    fs::create_symlink(root / "outside" / "Meta.plist", escaping / "Alternatives/000/MetaData.plist");
    EXPECT_FALSE(Reader::validatedPath(escaping.string()));
    auto inside = makePackage("Inside.logicx", std::nullopt);
    std::ofstream(inside / "Real.plist") << xmlPlist("");
    fs::create_symlink(inside / "Real.plist", inside / "Alternatives/000/MetaData.plist");
    auto validated = Reader::validatedPath(inside.string());
    ASSERT_TRUE(validated);
    // The leaf is the resolved target and not the link's own path, so later steps open the file
    // that was checked.
    EXPECT_EQ(validated->leaf, fs::canonical(inside / "Real.plist").string());
    // An Alternatives folder that is a link out of the package: refused.
    auto linkedFolder = root / "Linked.logicx";
    fs::create_directories(linkedFolder);
    fs::create_directory_symlink(root / "outside", linkedFolder / "Alternatives");
    EXPECT_FALSE(Reader::validatedPath(linkedFolder.string()));
}

TEST_F(ProjectReaderTest, MissingOversizedAndChangingFilesGiveNothing) {
    auto noMetadata = makePackage("Empty.logicx", std::nullopt);
    // A package without metadata is still a valid package; it is the read that comes back empty.
    EXPECT_TRUE(Reader::validatedPath(noMetadata.string()));
    EXPECT_FALSE(Reader::read(runtimeFor(noMetadata)));

    const std::string header = xmlPlist("<key>NumberOfTracks</key><integer>3</integer>");
    // Spaces after the closing tag leave the XML valid while bringing the file to exactly the
    // limit, which is still accepted. The next package is one byte longer and is refused, so size
    // is the sole difference between them.
    auto exact = makePackage("Exact.logicx", header + std::string(Reader::maximumPlistBytes - header.size(), ' '));
    EXPECT_TRUE(Reader::read(runtimeFor(exact)));
    auto over = makePackage("Over.logicx", header + std::string(Reader::maximumPlistBytes - header.size() + 1, ' '));
    EXPECT_FALSE(Reader::read(runtimeFor(over)));

    // A modification time that changes on every look: one pause, one retry, then nothing.
    auto changing = makePackage("Changing.logicx", xmlPlist(""));
    auto runtime = runtimeFor(changing);
    int tick = 0;
    // The counter rises on every call, so the times seen before and after a read cannot agree.
    runtime.mtime = [&](const std::string&) {
        return std::optional(std::chrono::system_clock::time_point{} + std::chrono::seconds(++tick));
    };
    EXPECT_FALSE(Reader::read(runtime));
    // The one pause is 50 ms. There is none after the second failure, as no further attempt
    // follows it.
    EXPECT_EQ(sleeps, std::vector<std::uint64_t>{50'000'000});
    // Changing once, then stable: the second attempt answers.
    sleeps.clear();
    // The lambda holds the counter by reference, so it must start from zero again for the first
    // look to be number 1.
    tick = 0;
    runtime.mtime = [&](const std::string&) {
        ++tick;
        // The first look says 1 second and every later one says 2. The first attempt therefore
        // sees the time move and is thrown away, and the second sees 2 throughout, which is the
        // time reported below.
        return std::optional(std::chrono::system_clock::time_point{} + std::chrono::seconds(tick <= 1 ? 1 : 2));
    };
    auto second = Reader::read(runtime);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->metadataMTime, std::chrono::system_clock::time_point{} + std::chrono::seconds(2));
    EXPECT_EQ(sleeps.size(), 1u);
}

TEST_F(ProjectReaderTest, InertRuntimeReadsNothing) {
    EXPECT_FALSE(Reader::read(Reader::Runtime::inert()));
    auto runtime = Reader::Runtime::inert();
    // Even with a document path supplied, the rest of the inert runtime has nothing to read with.
    runtime.currentDocumentPath = [] { return std::optional<std::string>(""); };
    EXPECT_FALSE(Reader::read(runtime));
}

// The metadata of an already validated package: its own metadata file only, and nothing from a file
// too big, not a property list, or a runtime that cannot read.
TEST_F(ProjectReaderTest, ValidatedMetadataReadsOnlyThePackagesOwnPropertyList) {
    auto good = makePackage("Good.logicx", xmlPlist("<key>NumberOfTracks</key><integer>5</integer>"));
    auto text = makePackage("Text.logicx", std::string("just some words, not a list"));
    // The text alone is as long as the limit, so the tags around it push the file over. It is
    // otherwise a proper property list, and validation accepts it, because the size is checked
    // when the file is read.
    auto big = makePackage("Big.logicx", xmlPlist("<key>LastSavedFrom</key><string>" +
                                                  std::string(Reader::maximumPlistBytes, 'x') + "</string>"));
    // Uses EXPECT and a default value because the ASSERT macros return without a value and cannot
    // be used in a lambda that returns something.
    auto validated = [](const fs::path& p) {
        auto v = Reader::validatedPath(p.string());
        EXPECT_TRUE(v) << p;
        return v.value_or(Reader::ValidatedPath{});
    };
    const auto goodPath = validated(good);
    const auto runtime = runtimeFor(good);
    struct Case {
        std::string name;
        std::string leaf;
        Reader::ValidatedPath path;
        Reader::Runtime runtime;
        // Compared only when metadata came back, so the refused rows leave it empty.
        std::optional<std::int64_t> tracks;
        bool read;
    };
    // The second row pairs one package's leaf with another package's validated path. The last row
    // uses a default runtime on the good package, so the refusal comes from the runtime and not
    // from the file.
    const std::vector<Case> cases{
        {"good", goodPath.leaf, goodPath, runtime, 5, true},
        {"another leaf", validated(text).leaf, goodPath, runtime, std::nullopt, false},
        {"not a property list", validated(text).leaf, validated(text), runtime, std::nullopt, false},
        {"too big", validated(big).leaf, validated(big), runtime, std::nullopt, false},
        {"inert runtime", goodPath.leaf, goodPath, Reader::Runtime{}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto metadata = Reader::readValidatedMetadata(c.leaf, c.path, c.runtime);
        EXPECT_EQ(metadata.has_value(), c.read) << c.name;
        if (metadata) {
            EXPECT_EQ(metadata->trackCount, c.tracks) << c.name;
        }
    }
}

} // namespace
} // namespace corvane

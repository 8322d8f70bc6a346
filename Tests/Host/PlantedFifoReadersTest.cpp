// Every reader of a file that a user or another program can put in place, handed a FIFO where its
// file belongs: it answers at once, and refuses it as it refuses an unreadable file. Handed the regular
// file, the same reader still reads it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Accessibility/Transport/GoToPositionDialog.hpp"
#include "Corvane/Audio/AudioAnalyzer.hpp"
#include "Corvane/Core/Host/PropertyList.hpp"
#include "Corvane/Core/Host/StuckModifierRecovery.hpp"
#include "Corvane/Qualification/Transport/QualificationSubprocessSession.hpp"
#include "Platform/Tools/HostTools.hpp"
#include "Support/PlantedFifo.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

struct PlantedFileReader {
    std::string name;
    // Whether the reader took the file at `path` as readable.
    std::function<bool(const fs::path& path)> reads;
    // A regular file's bytes that the reader takes.
    std::string readable;
};

// The first bytes of a 64-bit little-endian x86-64 ELF file, as the lipo stand-in reads them.
std::string plantedElfHeader() {
    std::string header(20, '\0');
    header[0] = 0x7F;
    header[1] = 'E';
    header[2] = 'L';
    header[3] = 'F';
    header[5] = 1;
    header[18] = 62;
    return header;
}

// A 16-bit mono WAV file of `frames` silent frames.
std::string plantedSilentWav(std::uint32_t frames) {
    auto le = [](std::uint32_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        return out;
    };
    const std::uint32_t data = frames * 2;
    return "RIFF" + le(36 + data, 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(48000, 4) +
           le(96000, 4) + le(2, 2) + le(16, 2) + "data" + le(data, 4) + std::string(data, '\0');
}

const std::vector<PlantedFileReader>& plantedFileReaders() {
    static const std::vector<PlantedFileReader> table{
        {"a property list (a bundle's Info.plist, a project's metadata)",
         [](const fs::path& p) { return readPropertyListFile(p.string()).has_value(); }, "<plist/>"},
        {"the stuck-modifier marker",
         [](const fs::path& p) { return StuckModifierRecovery::Operations::live().read(p.string()).has_value(); },
         "{}"},
        {"the Go to Position dialog's snapshot",
         [](const fs::path& p) { return GoToPositionDialog::readPreLeafSnapshot(p).has_value(); }, "READY\n1\n2"},
        {"the lipo stand-in's plug-in binary",
         [](const fs::path& p) {
             const std::vector<std::string> arguments{"-archs", p.string()};
             return platform::lipoAnswer(arguments).exitStatus == 0;
         },
         plantedElfHeader()},
        {"an audio file",
         [](const fs::path& p) { return AudioAnalyzer::openAudioFile(p.string()).has_value(); }, plantedSilentWav(480)},
        {"the qualification executable's digest",
         [](const fs::path& p) {
             // Executable bits, so the session gets as far as the digest.
             ::chmod(p.c_str(), 0700);
             QualificationDriveRequest request;
             request.executableURL = p;
             request.expectedExecutableSHA256 = std::string(64, '0');
             QualificationSubprocessSession session(request, 1.0, 1.0);
             auto launched = session.launch();
             // Read, the digest differs from the zeros expected.
             return launched.has_value() ||
                    launched.error().description().find("qualification executable changed") != std::string::npos;
         },
         "#!/bin/sh\n"},
    };
    return table;
}

class PlantedFifoReaders : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("corvane-fifo-readers-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

TEST_F(PlantedFifoReaders, EachReaderRefusesAFifoAtOnceAndStillReadsItsFile) {
    int row = 0;
    for (const auto& reader : plantedFileReaders()) {
        SCOPED_TRACE(reader.name);
        const fs::path folder = root / std::to_string(row++);
        testing::PlantedFifo fifo(folder / "planted.wav");
        ASSERT_TRUE(fifo.made());
        std::optional<bool> read;
        testing::BoundedCall call([&] { read = reader.reads(fifo.path()); });
        ASSERT_TRUE(fifo.finishesPromptly(call)) << "the reader waited on the FIFO";
        EXPECT_EQ(read, false) << "the reader took the FIFO as its file";

        const fs::path file = folder / "file.wav";
        std::ofstream(file, std::ios::binary) << reader.readable;
        EXPECT_TRUE(reader.reads(file));
    }
}

} // namespace
} // namespace corvane

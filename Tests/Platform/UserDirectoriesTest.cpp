/*
 * Checks where per-user directories are placed and when the private temporary directory is
 * refused. The fixture builds a scratch tree named by process id and a map that stands in for the
 * environment, and each test edits that map or the tree and then asks again. Every lookup goes
 * through a newly made UserDirectories, so a changed variable, mode or file type shows in the next
 * call.
 */
#include "Platform/Files/UserDirectories.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane::platform;
namespace fs = std::filesystem;

namespace {

class UserDirectoriesTest : public ::testing::Test {
protected:
    fs::path root;
    // The lookup made by dirs() reads this map and not the process environment; erasing a key is
    // how a test unsets a variable.
    std::map<std::string, std::string> env;

    void SetUp() override {
        root = fs::temp_directory_path() / ("corvane-dirs-" + std::to_string(::getpid()));
        // Clears what an earlier run with the same process id may have left.
        fs::remove_all(root);
        fs::create_directories(root);
        env["HOME"] = (root / "home").string();
        env["XDG_RUNTIME_DIR"] = (root / "run").string();
        fs::create_directories(root / "home");
        fs::create_directories(root / "run");
    }
    void TearDown() override { fs::remove_all(root); }

    UserDirectories dirs() {
        return UserDirectories([this](std::string_view name) -> std::optional<std::string> {
            auto it = env.find(std::string(name));
            // An unset variable is reported as no value, which is distinct from one set to an
            // empty string.
            if (it == env.end()) return std::nullopt;
            return it->second;
        });
    }
    static unsigned mode(const fs::path& p) {
        // lstat looks at the entry itself and does not follow a link. The mask keeps the setuid,
        // setgid and sticky bits too, so comparing with 0700 also fails if one of those is set.
        struct stat st {};
        ::lstat(p.c_str(), &st);
        return st.st_mode & 07777;
    }
};

} // namespace

TEST_F(UserDirectoriesTest, MacLayoutUnderHome) {
    auto support = dirs().applicationSupport();
    ASSERT_TRUE(support) << support.error().message();
    EXPECT_EQ(*support, root / "home" / "Library" / "Application Support" / "Corvane");
    EXPECT_TRUE(fs::is_directory(*support));
    auto logs = dirs().logs();
    ASSERT_TRUE(logs);
    EXPECT_EQ(*logs, root / "home" / "Library" / "Logs" / "Corvane");
    env.erase("HOME");
    EXPECT_EQ(dirs().logs().error().kind, DirectoryError::Kind::noHome);
}

TEST_F(UserDirectoriesTest, PrivateTemporaryDirectoryIsCreatedPrivateAndCheckedEveryTime) {
    auto tmp = dirs().privateTemporary();
    ASSERT_TRUE(tmp) << tmp.error().message();
    EXPECT_EQ(*tmp, root / "run" / "corvane");
    EXPECT_EQ(mode(*tmp), 0700u);

    // Opened up to others: refused until put right.
    ::chmod(tmp->c_str(), 0755);
    EXPECT_EQ(dirs().privateTemporary().error().kind, DirectoryError::Kind::insecureMode);
    ::chmod(tmp->c_str(), 0700);
    EXPECT_TRUE(dirs().privateTemporary());

    // A link planted in its place is refused, not followed.
    fs::remove_all(*tmp);
    // The link's target is itself a directory with mode 0700, so the mode check cannot be what
    // refuses it; only the link can.
    fs::create_directories(root / "elsewhere");
    ::chmod((root / "elsewhere").c_str(), 0700);
    fs::create_directory_symlink(root / "elsewhere", *tmp);
    auto linked = dirs().privateTemporary();
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().kind, DirectoryError::Kind::isSymlink);
    EXPECT_NE(linked.error().message().find("symbolic link"), std::string::npos);

    // A plain file in its place.
    fs::remove(*tmp);
    { std::FILE* f = std::fopen(tmp->c_str(), "w"); std::fclose(f); }
    EXPECT_EQ(dirs().privateTemporary().error().kind, DirectoryError::Kind::notADirectory);
}

TEST_F(UserDirectoriesTest, WithoutRuntimeDirectoryTheUidNamedDirectoryInTmpIsUsed) {
    env.erase("XDG_RUNTIME_DIR");
    auto tmp = dirs().privateTemporary();
    ASSERT_TRUE(tmp) << tmp.error().message();
    EXPECT_EQ(*tmp, fs::path("/tmp") / ("corvane-" + std::to_string(::getuid())));
    EXPECT_EQ(mode(*tmp), 0700u);
    // A relative runtime directory is not trusted either.
    env["XDG_RUNTIME_DIR"] = "relative/run";
    // A relative path gives the same /tmp directory as having no variable at all.
    EXPECT_EQ(*dirs().privateTemporary(), *tmp);
}

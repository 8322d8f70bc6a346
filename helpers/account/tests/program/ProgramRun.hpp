#pragma once

// Runs a built helper program as the throwaway user: a copy of it put where that user may run it,
// its standard input fed through a pipe, its standard output and error and its exit status read back.
// Fixtures in the user's home are made by the test (as root) and handed to the user.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "testing/ThrowawayChild.hpp"

namespace orvo::testing {

class ProgramCopy {
public:
  explicit ProgramCopy(const std::string& built);
  ~ProgramCopy();
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;

  const std::string& path() const { return path_; }

private:
  std::string folder_;
  std::string path_;
};

struct ProgramOutcome {
  int status = -1;
  std::string out;
  std::string err;
  std::chrono::milliseconds took{0};
};

struct ProgramOptions {
  std::vector<std::string> arguments;
  // Replaces HOME in the program's environment.
  std::optional<std::string> home;
  // Standard input stays open after the input until the program exits by itself; a program still
  // waiting for the end of its input after 10 s gets it then, and the run's status is 124.
  bool inputLeftOpen = false;
};

ProgramOutcome runProgram(const ThrowawayUserSession& user, const std::string& program, const std::string& input,
                          const ProgramOptions& options = {});

// Below the user's home: every missing folder of `relative` made the user's own (0700, the last one
// `mode`); a file written and handed over with `mode`.
void makeUserFolders(const ThrowawayUser& user, const std::string& relative, unsigned mode = 0700);
void writeUserFile(const ThrowawayUser& user, const std::string& path, const std::string& contents,
                   unsigned mode = 0600);
std::optional<std::string> readFileBytes(const std::string& path);

}  // namespace orvo::testing

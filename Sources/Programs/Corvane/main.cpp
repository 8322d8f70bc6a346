#include "Corvane/Server/MainEntrypoint.hpp"
#include "Programs/LiveBackend/LiveBackend.hpp"

#include <cstdlib>
#include <string>
#include <vector>

// The process is one computation of an exit status.
int main(int argc, char** argv) {
    corvane::programs::installLiveBackend();
    std::vector<std::string> arguments(argv, argv + argc);
    std::exit(corvane::CorvaneMain::exitCode(arguments));
}

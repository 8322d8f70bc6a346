#include "Corvane/Core/Host/LogicProLifecycleLock.hpp"

namespace corvane::ProcessUtils {

std::mutex& logicProLifecycleMutex() {
    static std::mutex lifecycle;
    return lifecycle;
}

} // namespace corvane::ProcessUtils

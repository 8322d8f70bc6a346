#pragma once
// A script told to Logic Pro launches it when it is not running. This process's launch and quit hold
// this lock from their statement to the end of their watch, and a read that tells Logic Pro a script
// holds it while it checks that Logic Pro runs and sends the script: such a read never lands between
// a quit and its watch, so it never brings Logic Pro back.

#include <mutex>

namespace corvane::ProcessUtils {

std::mutex& logicProLifecycleMutex();

} // namespace corvane::ProcessUtils

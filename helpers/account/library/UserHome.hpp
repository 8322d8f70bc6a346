#pragma once

#include <string>

namespace orvo::library {

// The home folder of the real user id from the user database, never from the environment; empty
// when the database has no entry or no folder for the user.
std::string userHomeFolder();

}  // namespace orvo::library

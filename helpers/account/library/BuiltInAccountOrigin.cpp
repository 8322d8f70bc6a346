// Compiled apart from the library, once per program: the test build of the helper gives its own
// origin here and shares every other source with the shipped one.

#include "library/AccountConfig.hpp"
#include "library/BuiltInValues.hpp"

namespace orvo::library {

std::string builtInAccountOrigin() {
#ifdef ORVO_ACCOUNT_BUILT_IN_ORIGIN
  return ORVO_ACCOUNT_BUILT_IN_ORIGIN;
#else
  return std::string(kBuiltInSiteOrigin);
#endif
}

}  // namespace orvo::library

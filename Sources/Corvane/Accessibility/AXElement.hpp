#pragma once

// The platform's element reference and attribute value, as the interface code names them.

#include "Platform/AX/AXValue.hpp"

namespace corvane {

using AXElement = platform::AXElement;
using AXValue = platform::AXValue;
using AXPoint = platform::AXPoint;
using AXSize = platform::AXSize;
using AXRect = platform::AXRect;

} // namespace corvane

#pragma once
// Everything of the Accessibility substitute: status codes, elements and values, the interface
// and the in-memory element-tree backend.
#include "Platform/AX/AXElementTree.hpp"
#include "Platform/AX/AXError.hpp"
#include "Platform/AX/AXValue.hpp"
#include "Platform/AX/Accessibility.hpp"

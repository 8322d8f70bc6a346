/*
 * Gives each event creation error a fixed text, and empty text for a value outside the
 * enumerators.
 */
#include "Platform/Events/Events.hpp"

namespace corvane::platform {

std::string_view eventErrorName(EventError error) {
    switch (error) {
    case EventError::sourceUnavailable: return "event_source_unavailable";
    case EventError::eventUnavailable: return "event_unavailable";
    }
    return "";
}

} // namespace corvane::platform

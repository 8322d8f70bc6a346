/*
 * Converts statuses to their raw texts and back, turns an inverse into the undo's request, and
 * keeps the calling thread's pointer to its bound rail custody.
 */
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRecords.hpp"

namespace corvane::ExactTrackNameAdapter {

std::string_view statusRawValue(Status status) {
    switch (status) {
    case Status::applied: return "applied";
    case Status::alreadySatisfied: return "already_satisfied";
    case Status::rejectedBeforeWrite: return "rejected_before_write";
    case Status::attemptedUnverified: return "attempted_unverified";
    }
    return "";
}

std::optional<Status> statusFromRawValue(std::string_view raw) {
    // Searches through `statusRawValue`, so both directions share one table; a new status must
    // also join this list or its text will not be recognised.
    for (auto status : {Status::applied, Status::alreadySatisfied, Status::rejectedBeforeWrite,
                        Status::attemptedUnverified})
        if (statusRawValue(status) == raw) return status;
    return std::nullopt;
}

Action undoAction(const OwnedInverse& inverse) {
    // The names swap places: after "Bass" became "Sub", the undo expects "Sub" and writes "Bass".
    return Action{inverse.project, inverse.target, inverse.written, inverse.before};
}

} // namespace corvane::ExactTrackNameAdapter

namespace corvane {

namespace {
thread_local const MenuRailCustody* exactNameBoundRailCustody = nullptr;
} // namespace

const MenuRailCustody* MenuRailCustody::current() { return exactNameBoundRailCustody; }

MenuRailCustody::Binding::Binding(MenuRailCustody custody)
    : custody_(std::move(custody)), previous_(exactNameBoundRailCustody) {
    // Points at the binding's own copy, saved after the previous pointer. Nested bindings must end
    // in reverse order for the outer one to return.
    exactNameBoundRailCustody = &custody_;
}
MenuRailCustody::Binding::~Binding() { exactNameBoundRailCustody = previous_; }

} // namespace corvane

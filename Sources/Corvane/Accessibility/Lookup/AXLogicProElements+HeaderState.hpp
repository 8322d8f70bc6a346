#pragma once
// Reads of what a track header shows: its name (strict and tolerant), its type, its toggles,
// selection and automation mode, and the whole state record; plus the walk visitors that report
// header walks to a track-stack exposure.
#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Values.hpp"
#include "Corvane/Accessibility/Lookup/LookupRecords.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::AXTrackBinding {
class Exposure;
}

namespace corvane::AXLogicProElements {

using ExposureRef = std::shared_ptr<AXTrackBinding::Exposure>;

// ---- Walk visitors ----
void checkboxRoleVisitor(const AXElement& element, const std::optional<std::string>& role, const ExposureRef& exposure,
                         std::vector<AXElement>& checkboxes);
void exposureChildrenVisitor(const AXElement& element, const std::vector<AXElement>& children,
                             const ExposureRef& exposure);
bool isAutomationGroup(const AXElement& element, const AXHelpers::Runtime& ax, const ExposureRef& exposure);

// ---- Names ----
struct TolerantName {
    std::string name;
    bool found = false;
};
TolerantName readTrackNameTolerant(const AXElement& header, const AXHelpers::Runtime& ax,
                                   const ExposureRef& exposure = nullptr);
AXHelpers::Result<std::optional<std::string>> readTrackHeaderName(const AXElement& header,
                                                                  const AXHelpers::Runtime& ax);

// ---- Type ----
// The stop check answers true when the classification must stop (it then answers no type).
using ClassificationStop = std::function<bool()>;
std::optional<TrackType> classifyTrackType(const AXElement& header, const AXHelpers::Runtime& ax,
                                           const ExposureRef& exposure = nullptr,
                                           const ClassificationStop& stop = {});
// The form that stops at the acquisition checkpoint.
std::optional<TrackType> classifyTrackTypeCheckpointed(const AXElement& header, const AXHelpers::Runtime& ax,
                                                       const ExposureRef& exposure = nullptr);

// ---- States ----
TriState readSelected(const AXElement& element, const AXHelpers::Runtime& ax);
TriState readHeaderToggle(const AXElement& header, const std::string& key, const AXHelpers::Runtime& ax,
                          const ExposureRef& exposure = nullptr);
std::optional<AutomationMode> readAutomationMode(const AXElement& header, const AXHelpers::Runtime& ax,
                                                 const ExposureRef& exposure = nullptr);
TrackState readTrackHeaderState(const AXElement& header, int index, const AXHelpers::Runtime& ax);

}  // namespace corvane::AXLogicProElements

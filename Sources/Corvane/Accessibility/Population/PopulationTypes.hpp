#pragma once

// The records of one population read of the open project: what a surface read saw, the
// proofs it carries, and the population assembled from two agreeing reads. The census
// that owns population requests fills the request and consumes the population.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Corvane/Accessibility/AXElement.hpp"
#include "Corvane/Accessibility/Mixer/AXMixerBindings.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociationValues.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"
#include "Corvane/Core/Registry/InputAssignment.hpp"
#include "Corvane/Core/Registry/CacheCaptureBoundary.hpp"
#include "Corvane/Core/Host/LogicProjectFileReader.hpp" // the project metadata a population counts tracks from
#include "Corvane/Core/Host/ProcessUtils.hpp" // the host observation a population carries
#include "Corvane/Accessibility/Lookup/StateRecords.hpp"

namespace corvane {

namespace AXTrackBinding {
class Exposure;
}
namespace AXLogicProElements {
struct AssignedSendMenuControl;
}

namespace SessionPopulationObservation {

enum class Scope { wholeProject, selection };
enum class Domain { tracks, strips, associations, hierarchy, routing, color };

struct Request {
    Scope scope = Scope::wholeProject;
    std::vector<Domain> domains;
    bool allowUINavigation = false;
    std::optional<std::string> projectRef{};
};

struct UIEffects {
    bool navigationPerformed = false;
    std::string restoration;
    std::vector<std::string> changed;
    std::vector<std::string> attempted;
    std::optional<std::string> reason;
    bool operator==(const UIEffects&) const = default;
};

struct MixerPresentation {
    std::optional<std::string> mode;
    std::optional<std::map<std::string, std::optional<bool>>> typeFilters;
    bool operator==(const MixerPresentation&) const = default;
};

struct PresentationObservation {
    std::optional<bool> mixerVisible;
    std::optional<bool> isPlaying;
    std::optional<bool> isRecording;
    std::optional<std::string> uiLocale;
    bool operator==(const PresentationObservation&) const = default;
};

// One opened track stack as the population read reports it.
struct HeldDisclosureExposure {
    AXTrackBinding::Binding stack;
    std::vector<AXTrackBinding::Binding> exposed;
    bool revealedStacksWereClosed = false;
};

// The owned Mixer navigation a presentation capture acquired on the window as it stood (its
// headers and their selection are the baseline later navigation is proven against); defined
// with the navigation (Mixer/MixerNavigation.hpp), which builds on these records.
struct MixerNavigationBaseline;

// A send's mode as its pop-up showed it: "post_pan", "post_fader" or "pre_fader", the independent-pan
// check and any other checked items.
struct HeldSendMode {
    std::string mode;
    bool independentPan = false;
    std::vector<std::string> otherChecks;
    bool operator==(const HeldSendMode&) const = default;
};

// A strip's output or send destination read from the checked item of its own pop-up.
struct HeldCheckedOutput {
    AXMixerStripBinding::Binding source;
    OutputAssignment assignment;
    std::optional<std::int64_t> sendOrdinal;
    std::optional<std::vector<std::string>> sendNonRoutingChecks;
    std::optional<HeldSendMode> sendMode;
    std::optional<std::vector<int>> observedBusNumbers;
    std::shared_ptr<const AXLogicProElements::AssignedSendMenuControl> sendControl;
};

// A strip's input read from the checked item of its input pop-up.
struct HeldCheckedInput {
    AXMixerStripBinding::Binding receiver;
    InputAssignment assignment;
};

// The window, document, Mixer and transport a population was read from, with the process, the
// application element and the focus at the time; later proofs compare against it.
class PresentationBinding {
  public:
    struct Transport {
        AXElement controlBar, play, record;
        bool isPlaying = false;
        bool isRecording = false;
        bool operator==(const Transport&) const = default;
    };
    AXElement window;
    std::string title;
    std::string document;
    std::optional<AXElement> mixer{};
    std::vector<AXElement> mixerOwners{};
    std::optional<Transport> transport{};
    std::optional<std::int32_t> pid{};
    std::optional<AXElement> app{};
    std::optional<AXElement> focus{};
    bool finalVisibilityFocusQualified = false;
    std::shared_ptr<const MixerNavigationBaseline> navigationBaseline{};
    std::optional<std::string> uiLocale{};

    // The same surface: window, title, document, process, application, focus (unless ignored),
    // Mixer, its owners and the transport; the locale and the focus qualification are not compared.
    bool matches(const PresentationBinding& other, bool ignoringFocus) const {
        return window == other.window && title == other.title && document == other.document && pid == other.pid &&
               app == other.app && (ignoringFocus || focus == other.focus) && mixer == other.mixer &&
               mixerOwners == other.mixerOwners && transport == other.transport;
    }
};

struct FreshPopulation {
    std::optional<ProjectInfo> project;
    std::optional<std::vector<TrackState>> tracks;
    std::optional<std::vector<ChannelStripState>> strips;
    std::optional<int> fileTrackCount;
    double beganAt = 0; // seconds since 1970
    double endedAt = 0;
    bool stable = false;
    UIEffects uiEffects;
    std::optional<MixerPresentation> mixerPresentation;
    std::optional<PresentationObservation> presentationObservation;
    std::optional<ProcessUtils::LogicHostObservation> hostObservation;
    std::optional<PresentationBinding> presentationBinding;
    bool hasCapturedTrackExposure = false;
    std::optional<std::vector<TrackState>> restoredTracks;
    std::optional<bool> hiddenTracksShown;
    std::optional<std::string> populationEndSource;
    bool selectedTrackMembershipObserved = false;
    std::vector<HeldSelectionAssociation::Pair> selectionAssociations;
    // The strips an owned Mixer selection read saw selected, when one was proven.
    std::optional<std::vector<AXMixerStripBinding::Binding>> ownedMixerSelectedPopulation;
    std::vector<HeldDisclosureExposure> disclosureExposures;
    // The cache boundary re-taken when the read proved its associations; the acquisition checks
    // the project and occlusion against it instead of the boundary it fixed before the read.
    std::optional<CacheCaptureBoundary> associationReadbackBoundary;
    // Routing proven through the strips' own pop-ups, kept only when a re-read showed nothing moved.
    std::vector<HeldCheckedOutput> checkedOutputs;
    std::vector<HeldCheckedInput> checkedInputs;
};

// The identity a project reference resolved to (track index and name, project name, path and
// epoch); the read compares it with what it finds open.
struct ResolvedProjectDescriptor {
    std::int64_t trackIndex = 0;
    std::string trackName;
    std::optional<std::string> projectName;
    std::optional<std::string> projectFilePath;
    std::optional<std::uint64_t> projectEpoch;
    bool operator==(const ResolvedProjectDescriptor&) const = default;
};

// A failure of the population read itself: an acquisition error it ran into, or its own message.
struct PopulationReadError {
    std::optional<AcquisitionError> acquisition;
    std::string message;
    bool operator==(const PopulationReadError&) const = default;
};

// A failure after the read changed the interface: the cause, with the changes the read made.
struct NavigationAcquisitionError {
    std::variant<AcquisitionError, PopulationReadError> cause;
    UIEffects effects;
    bool operator==(const NavigationAcquisitionError&) const = default;
};

} // namespace SessionPopulationObservation


// Interface pieces the surface read consumes; produced by the Mixer and header readers.
struct MixerAreaCandidate {
    AXElement element;
    int stripCount = 0;
    int totalChildCount = 0;
    std::vector<AXElement> owners;
    std::vector<AXElement> path;
    std::optional<std::string> legacyRole;
};

struct MixerAreaBinding {
    AXElement mixer;
    std::vector<AXElement> owners;
    std::vector<AXElement> path;
};

struct MixerPresentationRead {
    SessionPopulationObservation::MixerPresentation presentation;
    std::vector<AXElement> elements;
};

struct ObservedTransportActivity {
    AXElement controlBar, play, record;
    bool isPlaying = false;
    bool isRecording = false;
};

struct HiddenTrackView {
    AXElement control;
    bool shown = false;
};

struct SinglePageEnd {
    AXElement rail, headerScroll, workspace, content, scrollbar;
    AXRect viewport;
    std::vector<AXRect> frames;
};

struct SelectedTrackRead {
    AXElement rail;
    std::vector<AXElement> headers;
};

struct PopulationSurfaceRead {
    std::optional<std::string> title;
    std::optional<std::string> document;
    bool documentReadable = false;
    std::optional<std::vector<AXElement>> headers;
    std::optional<AXElement> mixer;
    std::optional<MixerAreaBinding> mixerBinding;
    std::vector<AXElement> mixerOwners;
    std::optional<std::vector<AXElement>> stripElements;
    std::optional<std::vector<TrackState>> tracks;
    std::optional<std::vector<ChannelStripState>> strips;
    std::optional<MixerPresentationRead> presentation;
    std::optional<bool> mixerVisible;
    std::optional<ObservedTransportActivity> transport;
    std::optional<std::string> uiLocale;
    std::optional<ProcessUtils::LogicHostObservation> hostObservation;
    std::optional<HiddenTrackView> hiddenView;
    std::optional<SinglePageEnd> singlePageEnd;
    std::optional<SelectedTrackRead> selectedTracks;
};

} // namespace corvane

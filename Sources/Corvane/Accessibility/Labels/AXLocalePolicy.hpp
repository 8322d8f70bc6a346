/*
 * Callers take a LabelSet from one of the static accessors and either test a text with it or pass
 * it to one of the two element searches. The match functions draw on LabelSet::allLabels(), so
 * trimming and the removal of duplicates hold for them alike, and MatchMode decides how much of
 * the text a label must cover. MenuPath joins the labels of a menu and its item with the mode the
 * item needs. The class keeps no instance state, and its tables are handed out as const
 * references.
 */
#pragma once

// The one place that knows what Logic Pro's interface calls each element, in its
// ten interface languages, and how a text read from the interface is tested
// against those names.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "Corvane/Accessibility/AXElement.hpp"

namespace corvane {

namespace AXHelpers {
// A declaration is enough because this header only takes Runtime by reference; code that uses its
// members needs AXHelpers.hpp.
struct Runtime;
}

// Serves as the key of trackSortCriterionEnglishNames(), so the order of the enumerators is also
// that map's iteration order.
enum class TrackSortCriterion { midiChannel, audioChannel, outputChannel, instrumentName, trackName, used, creationDate };

// Holds only static functions and nested types, so no object of it is needed. Text goes in and
// comes out as UTF-8.
class AXLocalePolicy {
public:
    // How a label is laid against a text; case is ignored in each mode. For the label "Mono",
    // exact takes " mono " but not "Mono to Stereo", prefix takes both, and contains also takes
    // "Dual Mono". exactStrict is exact without trimming the text, and template_ reads the label
    // as a pattern with one %@ that must stand for something other than blanks.
    enum class MatchMode { exact, prefix, contains, exactStrict, template_ };

    // One interface element's names. It is an aggregate filled by position in make(), so
    // reordering the fields changes what each argument means.
    struct LabelSet {
        // Comes first in allLabels() unless it is blank. Matching gives it no other preference
        // over the variants.
        std::string canonical;
        // Blank or repeated entries do no harm, since allLabels() drops them; the order of the
        // rest is kept.
        std::vector<std::string> variants;
        // Matching does not read it, but equality does: two sets with the same labels and
        // different rationales are unequal.
        std::string rationale;
        // A record only: allLabels() takes nothing from the set named here, so a label wanted in
        // both sets has to be listed in both.
        std::optional<std::string> derivedFrom;
        // Further origins, treated like derivedFrom: compared by equality, not used in matching.
        // Having none is an empty list.
        std::vector<std::string> alsoDerivedFrom;

        // Trimmed forms, canonical first, empties and (canonically equal) duplicates dropped.
        std::vector<std::string> allLabels() const;
        // True as soon as one label fits. An absent or blank text is false in each mode, and so is
        // any text when the set has no label left after trimming.
        bool matches(const std::optional<std::string>& text, MatchMode mode) const;
        // Equality of the whole text, for labels the interface may break over lines or pad:
        // "Track\n  Name" fits the label "Track Name". There is no prefix or contains variant.
        bool matchesCollapsingWhitespace(const std::optional<std::string>& text) const;
        // Compares the stored fields as they are, so case, outer blanks and the order of the
        // variants count, unlike in matching.
        bool operator==(const LabelSet&) const = default;
    };

    // Owns copies of both label sets, so a path does not depend on the lifetime of the sets it was
    // made from.
    struct MenuPath {
        LabelSet bar;
        LabelSet item;
        // Applies to item alone; no mode is stored for bar. It has to suit the labels: template_
        // works only if they hold a %@.
        MatchMode itemMode;
        bool operator==(const MenuPath&) const = default;
    };

    // Result of findDescendantByLabel. It keeps every hit, so a caller can tell nothing found
    // (count 0) from an ambiguous label (count 2 or more).
    struct DescendantMatch {
        // Set only when count is 1. With several hits it stays empty rather than naming the first
        // one.
        std::optional<AXElement> element;
        // Equals matches.size(); whoever fills the struct has to keep the two in step.
        int count = 0;
        // In the order in which the candidates were collected from the tree.
        std::vector<AXElement> matches;
    };

    // The form must hold exactly one %@, otherwise the answer is false. The text is not trimmed
    // here: " Undo Typing" fails against "Undo %@", whereas matches() trims it first and succeeds.
    static bool matchesTemplate(std::string_view text, std::string_view templateForm);
    static bool matchesProgressDialogTitle(std::string_view title);
    // Each pattern captures two numbers, group 1 for the first placeholder and group 2 for the
    // second. Label text adds no groups of its own because its parentheses are escaped. The
    // patterns follow the order of the labels and already carry the ignore-case flag.
    static std::vector<std::string> regionBarsPatterns();
    // Gives a fragment with no anchors and no flags, so it matches anywhere and minds case unless
    // the caller adds more. Whitespace at either end of the text is lost, and a blank text gives
    // an empty pattern.
    static std::string whitespaceTolerantPattern(std::string_view text);
    // Looks at direct children only and takes the first hit, by equality ignoring case and outer
    // blanks. Where a second hit would matter, findDescendantByLabel is the one that reports it.
    static std::optional<AXElement> findChildTitled(const AXElement& element, const LabelSet& labels,
                                                    const AXHelpers::Runtime& runtime);
    // Role and maxDepth limit which elements are collected, and the labels then filter those by
    // title or description. An element with the right label but another role is therefore not
    // counted.
    static DescendantMatch findDescendantByLabel(const AXElement& root, const std::string& role, const LabelSet& labels,
                                                 MatchMode mode, int maxDepth, const AXHelpers::Runtime& runtime);

    // Text helpers shared with the selectors and the snapshot.
    static std::string trimmed(std::string_view text);
    // Outer blanks count, so trim first if they should not. Composed and decomposed accents are
    // equal, as are "ß" and "SS".
    static bool equalIgnoringCase(std::string_view a, std::string_view b);
    // Meant for producing text rather than comparing it: "STRASSE" and "Straße" stay different
    // after it, while equalIgnoringCase finds them equal.
    static std::string lowercased(std::string_view text);
    // The result is lower-cased too, so it serves as a comparison key and not for display.
    static std::string collapsedWhitespace(std::string_view text);

    static const std::vector<LabelSet>& allLabelSets();

    // The form of an English interface text in another interface language ("de", "ko",
    // "zh_TW"...), when the table says which form belongs to it; nothing keeps the English.
    static std::optional<std::string> translateLabel(std::string_view english, std::string_view language);
    // The same as a closure, for the simulated application's label translator.
    static std::function<std::optional<std::string>(std::string_view, std::string_view)> labelTranslator();
    // The menu paths are built on the first call and live until the program ends, so the
    // references may be kept. They copy their label sets at that moment.
    static const MenuPath& sortTracksByMenuPath();
    static const MenuPath& mixerActionMenuPath();
    static const MenuPath& allPluginWindowsMenuPath();
    static const MenuPath& stepInputKeyboardMenuPath();
    static const MenuPath& editUndoMenuPath();
    // In the fixed order stereo, mono, mono to stereo, dual mono; a caller that relies on
    // positions depends on it.
    static const std::vector<LabelSet>& pluginFormatMenuItems();
    // English whatever the interface language is, so these names are not the thing to compare with
    // a localized menu.
    static const std::map<TrackSortCriterion, std::string>& trackSortCriterionEnglishNames();
    // Plain strings rather than a LabelSet, because isGenericCellDescription compares them byte
    // for byte, without trimming or folding.
    static const std::vector<std::string>& genericCellDescriptions();
    static bool isGenericCellDescription(std::string_view description);
    // Keyed by the note value as written, such as "1/8", with a T added for a triplet: "1/8T". A
    // value without an entry, such as "1/32T", has to be handled by the caller.
    static const std::map<std::string, LabelSet>& quantizeValueLabels();

    // Label sets.
    static const LabelSet& viewMenuTitle();
    // The item half of mixerActionMenuPath(), compared there with exact, so a label has to be the
    // item's full title and not a part of it.
    static const LabelSet& mixerActionDiscoveryLabel();
    static const LabelSet& showMixerMenuItem();
    static const LabelSet& hideMixerMenuItem();
    // Shared by allPluginWindowsMenuPath() and stepInputKeyboardMenuPath(), so a change to its
    // labels affects both.
    static const LabelSet& windowMenuTitle();
    static const LabelSet& allPluginWindowsMenuItem();
    // Its menu path looks for these labels inside the item's title, so a very short label here
    // could also fit other items.
    static const LabelSet& stepInputKeyboardMenuItem();
    static const LabelSet& stepInputKeyboardWindowTitle();
    static const LabelSet& eventListLockColumn();
    static const LabelSet& eventListMuteColumn();
    static const LabelSet& eventListPositionColumn();
    static const LabelSet& eventListStatusColumn();
    static const LabelSet& eventListChannelColumn();
    static const LabelSet& eventListNumberColumn();
    static const LabelSet& eventListValueColumn();
    static const LabelSet& eventListLengthColumn();
    static const LabelSet& regionListNameColumn();
    static const LabelSet& stripNameFieldLabel();
    static const LabelSet& regionListTrackColumn();
    static const LabelSet& regionListLengthColumn();
    static const LabelSet& eventPositionAsTimeLabel();
    static const LabelSet& fileMenuTitle();
    static const LabelSet& projectChooserWindowTitle();
    static const LabelSet& projectChooserChooseButton();
    static const LabelSet& emptyProjectTileLabel();
    static const LabelSet& newProjectMenuItem();
    static const LabelSet& logicProMenuTitle();
    static const LabelSet& controlSurfacesMenuItem();
    static const LabelSet& controlSurfaceSetupMenuItem();
    static const LabelSet& controlSurfaceSettingsMenuItem();
    static const LabelSet& controlSurfaceSetupWindowTitle();
    static const LabelSet& controlSurfaceSetupNewMenuButton();
    static const LabelSet& controlSurfaceInstallMenuItem();
    static const LabelSet& controlSurfaceInstallWindowTitle();
    static const LabelSet& controlSurfaceInstallAddButton();
    static const LabelSet& controlSurfaceOutputPortLabel();
    static const LabelSet& controlSurfaceInputPortLabel();
    static const LabelSet& controlSurfaceModelLabel();
    static const LabelSet& exportMenuItem();
    static const LabelSet& exportAllTracksAsAudioMenuItem();
    static const LabelSet& exportAllMIDITracksMenuItem();
    static const LabelSet& stemExportOneFilePerTrackLabel();
    static const LabelSet& stemExportPanelExportButton();
    static const LabelSet& stemExportPanelCancelButton();
    // matchesProgressDialogTitle turns each whitespace character of the title into a plain space
    // but leaves the labels alone, so the labels have to be written with plain spaces.
    static const LabelSet& progressDialogProductTitle();
    static const LabelSet& editMenuTitle();
    static const LabelSet& tempoSubmenuItem();
    static const LabelSet& showTempoListMenuItem();
    static const LabelSet& tempoListItemCountLabel();
    static const LabelSet& navigateMenuTitle();
    static const LabelSet& trackMenuTitle();
    static const LabelSet& hideTrackCheckboxLabel();
    static const LabelSet& toggleHideViewMenuItem();
    // Compared with exact in sortTracksByMenuPath(), under the menu named by trackMenuTitle().
    static const LabelSet& sortTracksByMenuItem();
    static const LabelSet& sortTracksByMIDIChannelMenuItem();
    static const LabelSet& sortTracksByAudioChannelMenuItem();
    static const LabelSet& sortTracksByOutputChannelMenuItem();
    static const LabelSet& sortTracksByInstrumentNameMenuItem();
    static const LabelSet& sortTracksByTrackNameMenuItem();
    static const LabelSet& sortTracksByUsedMenuItem();
    static const LabelSet& sortTracksByCreationDateMenuItem();
    static const LabelSet& saveAsMenuItem();
    static const LabelSet& saveAsPanelTitle();
    static const LabelSet& saveAsPackageRadio();
    static const LabelSet& saveAsFolderRadio();
    static const LabelSet& bounceMenuItem();
    static const LabelSet& bounceProjectOrSectionMenuItem();
    static const LabelSet& importMenuItem();
    static const LabelSet& midiImportPanelImportButton();
    static const LabelSet& importTempoAlertNoButton();
    static const LabelSet& importTempoAlertLabel();
    static const LabelSet& midiImportPanelTitle();
    static const LabelSet& importMIDIFileMenuItem();
    static const LabelSet& moveMenuItem();
    static const LabelSet& moveToPlayheadMenuItem();
    static const LabelSet& setLocatorsMenuItem();
    static const LabelSet& goToMenuItem();
    static const LabelSet& goToPositionMenuItem();
    static const LabelSet& openMarkerListMenuItem();
    static const LabelSet& createMarkerMenuItem();
    static const LabelSet& newSoftwareInstrumentTrackMenuItem();
    static const LabelSet& newAudioTrackMenuItem();
    static const LabelSet& newSessionPlayerTrackMenuItem();
    static const LabelSet& newExternalMIDITrackMenuItem();
    static const LabelSet& renameTrackMenuItem();
    static const LabelSet& deleteTrackMenuItem();
    static const LabelSet& markerListEditMarkerToggle();
    static const LabelSet& markerListEditMenuButton();
    static const LabelSet& markerListItemCountLabel();
    static const LabelSet& markerListDeleteMenuItem();
    // Each form needs exactly one %@ where the action's name goes; under template_ a form with
    // none or two can never match. The placeholder may stand at the start or the end, as languages
    // differ in word order.
    static const LabelSet& undoMenuItemTemplate();
    static const LabelSet& insertPluginUndoActionName();
    static const LabelSet& goToPositionDialogTitle();
    static const LabelSet& keyCommandsWindowTitle();
    static const LabelSet& toggleTrackRecordEnableKeyCommand();
    static const LabelSet& learnByKeyLabelCheckbox();
    static const LabelSet& dialogCancelButton();
    static const LabelSet& newTrackSheetCreateButton();
    static const LabelSet& newTrackSheetLabel();
    static const LabelSet& deleteTracksConfirmButton();
    static const LabelSet& saveAsCommitButton();
    // This set and the next three make up pluginFormatMenuItems(); a further format has to be
    // added to that list as well.
    static const LabelSet& pluginFormatStereoMenuItem();
    static const LabelSet& pluginFormatMonoMenuItem();
    static const LabelSet& pluginFormatMonoToStereoMenuItem();
    static const LabelSet& pluginFormatDualMonoMenuItem();
    static const LabelSet& transportPlayLabel();
    static const LabelSet& transportRecordLabel();
    static const LabelSet& transportCycleLabel();
    static const LabelSet& audioUnitsMenuItem();
    static const LabelSet& audioUnitsPrefixLabel();
    static const LabelSet& pluginUtilityCategoryLabel();
    static const LabelSet& transportCountInLabel();
    static const LabelSet& transportMetronomeLabel();
    static const LabelSet& transportAutopunchCheckbox();
    static const LabelSet& trackArmTokens();
    static const LabelSet& tempoFieldLabel();
    static const LabelSet& playheadPositionFieldLabel();
    static const LabelSet& playheadPositionGroupLabel();
    // Needs two %@ per form, for the two numbers regionBarsPatterns() captures; a form with
    // another count gives no pattern. For the same reason these forms do not fit
    // MatchMode::template_, which asks for one.
    static const LabelSet& regionDescriptionTemplate();
    static const LabelSet& cycleRangeLabel();
    static const LabelSet& cycleRangeStartLabel();
    static const LabelSet& cycleRangeEndLabel();
    static const LabelSet& controlBarGroupLabel();
    static const LabelSet& playheadBarSliderLabel();
    static const LabelSet& playheadBeatSliderLabel();
    static const LabelSet& playheadDivisionSliderLabel();
    static const LabelSet& playheadTickSliderLabel();
    static const LabelSet& keySignaturePopupLabel();
    static const LabelSet& controlBarDisplayModePopupLabel();
    static const LabelSet& displayModeBeatsMenuItem();
    static const LabelSet& tempoSliderLabel();
    static const LabelSet& tempoSliderContainsLabel();
    static const LabelSet& horizontalZoomSlider();
    static const LabelSet& verticalZoomSlider();
    static const LabelSet& arrangeTracksAreaLabel();
    static const LabelSet& trackMuteButtonLabel();
    static const LabelSet& trackSoloButtonLabel();
    static const LabelSet& trackRecordButtonLabel();
    static const LabelSet& trackRecordEnableCheckboxLabel();
    static const LabelSet& trackInputMonitoringLabel();
    static const LabelSet& automationModeContext();
    static const LabelSet& automationModeWrite();
    static const LabelSet& automationModeTrimTokens();
    static const LabelSet& automationModeTouch();
    static const LabelSet& automationModeLatch();
    static const LabelSet& automationModeRead();
    static const LabelSet& automationModeOff();
    static const LabelSet& pluginPresetPopupTokens();
    static const LabelSet& markerRulerKeywords();
    static const LabelSet& showLibraryMenuItem();
    static const LabelSet& libraryPanelLabel();
    static const LabelSet& transportContainerLabel();
    static const LabelSet& transportStopFamily();
    static const LabelSet& transportRewindFamily();
    static const LabelSet& transportForwardFamily();
    static const LabelSet& transportNegativeGuard();
    static const LabelSet& inspectorAncestorLabel();
    static const LabelSet& mixerContainerLabel();
    static const LabelSet& controlBarMixerCheckbox();
    static const LabelSet& createAuxChannelStripMenuItem();
    static const LabelSet& createTracksForStripsMenuItem();
    static const LabelSet& channelModeButtonLabel();
    static const LabelSet& gainReductionMeterLabel();
    static const LabelSet& mixerModeSingleRadio();
    static const LabelSet& mixerModeTracksRadio();
    static const LabelSet& mixerModeAllRadio();
    static const LabelSet& mixerTypeFilterAudio();
    static const LabelSet& mixerScrollToMenuItem();
    static const LabelSet& mixerScrollToOutputsMenuItem();
    static const LabelSet& mixerTypeFilterInst();
    static const LabelSet& mixerTypeFilterAux();
    static const LabelSet& mixerTypeFilterBus();
    static const LabelSet& mixerTypeFilterInput();
    static const LabelSet& mixerTypeFilterOutput();
    static const LabelSet& mixerTypeFilterMasterVCA();
    static const LabelSet& mixerTypeFilterMIDI();
    static const LabelSet& sliderSendHint();
    static const LabelSet& sliderZoomExclusion();
    static const LabelSet& sliderVolumeHint();
    static const LabelSet& sliderPanHint();
    static const LabelSet& insertSlotBypassLabel();
    static const LabelSet& pluginEditorBypassLabel();
    static const LabelSet& insertSlotOpenLabel();
    static const LabelSet& insertSlotListLabel();
    static const LabelSet& menuActionName();
    static const LabelSet& pluginViewMenuButton();
    static const LabelSet& pluginControlsViewMenuItem();
    static const LabelSet& pluginEditorViewMenuItem();
    static const LabelSet& smartControlsToggleLabel();
    static const LabelSet& pluginNameAutomationReadFilter();
    static const LabelSet& pluginNameAutomationFilter();
    static const LabelSet& emptyAudioPluginSlotLabel();
    static const LabelSet& nonInsertSlotExclusions();
    static const LabelSet& nonInsertSlotFragments();
    static const LabelSet& trackTypeGMDevice();
    static const LabelSet& trackTypeAudio();
    static const LabelSet& trackTypeInstrument();
    static const LabelSet& trackTypeDrummer();
    static const LabelSet& trackTypeExternalMIDI();
    static const LabelSet& trackTypeAux();
    static const LabelSet& trackTypeBus();
    static const LabelSet& trackTypeMaster();
    static const LabelSet& trackHeaderPanSliderLabel();
    static const LabelSet& showHiddenTracksCheckbox();
    static const LabelSet& trackHeaderRailLabel();
    static const LabelSet& listEditorsEventTab();
    static const LabelSet& chooserWindowTitles();
    static const LabelSet& trackContentGroupLabel();
    static const LabelSet& contentGroupFallbackLabel();
    static const LabelSet& regionTypeDrummer();
    static const LabelSet& regionTypeMIDI();
    static const LabelSet& regionTypeAudio();
    static const LabelSet& outputSlotHelpKeyword();
    static const LabelSet& inputSlotHelpKeyword();
    static const LabelSet& sendSlotHelpKeyword();
    static const LabelSet& sendLevelKnobHelpKeyword();
    static const LabelSet& stereoOutputLabel();
    static const LabelSet& noOutputLabel();
    static const LabelSet& inputPopupLabel();
    static const LabelSet& noInputMenuItem();
    static const LabelSet& outputSlotBusPrefix();
    static const LabelSet& outputSlotOutputPrefix();
    static const LabelSet& midiEffectSlotHelpKeyword();
    static const LabelSet& leftInspectorStripHelpKeyword();
    static const LabelSet& assignControlHelpKeyword();
    static const LabelSet& eventListItemCountHelp();
    static const LabelSet& eventListRegionPathHelp();
    static const LabelSet& okButton();
    static const LabelSet& bounceNormalizeLabel();
    static const LabelSet& bounceRealtimeRadio();
    static const LabelSet& bounceOfflineRadio();
    static const LabelSet& regionHelpKeyword();
    static const LabelSet& outputPopupBusSubmenu();
    static const LabelSet& outputPopupOutputSubmenu();
    static const LabelSet& quantizeModeClassicLabel();
    // The ten note values from here on are what quantizeValueLabels() maps; a new one cannot be
    // found by its key until it is entered there.
    static const LabelSet& quantizeWholeNote();
    static const LabelSet& quantizeHalfNote();
    static const LabelSet& quantizeQuarterNote();
    static const LabelSet& quantizeEighthNote();
    static const LabelSet& quantizeSixteenthNote();
    static const LabelSet& quantizeThirtySecondNote();
    static const LabelSet& quantizeSixtyFourthNote();
    static const LabelSet& quantizeQuarterTriplet();
    static const LabelSet& quantizeEighthTriplet();
    static const LabelSet& quantizeSixteenthTriplet();

private:
    // Has no default arguments, so a set without an origin states that with std::nullopt and an
    // empty list. Strings and vectors are taken by value and moved into the set.
    static LabelSet make(std::string canonical, std::vector<std::string> variants, std::string rationale,
                         std::optional<std::string> derivedFrom, std::vector<std::string> alsoDerivedFrom);
};

} // namespace corvane

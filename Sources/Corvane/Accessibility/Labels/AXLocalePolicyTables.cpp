// The interface label table: one label set per Logic Pro interface element.
// Variants follow the order ko, ja, de, es, fr, it, pt, zh_CN, zh_TW where the
// localisations were read, plus tolerance forms measured on running copies.
// Rows whose localisations were not available carry their canonical form only,
// which keeps every English-interface behaviour.

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"

namespace corvane {

// Hands out the label sets that name parts of the Logic Pro interface, one accessor per role. An
// accessor builds its set on the first call through make and keeps it in a function-local static,
// so later calls return the same const object by reference and concurrent first calls are
// serialised by the language. If make throws, nothing is stored and the next call tries again. No
// call order is needed between accessors. At the end, allLabelSets calls the accessors and copies
// their results into one list, so an accessor added here reaches that list only when it is also
// written there.
const AXLocalePolicy::LabelSet& AXLocalePolicy::viewMenuTitle() {
    // The arguments to make are the canonical form, the variants, a note on the role, the source
    // key and further source keys. Source keys are percent-encoded because a bare # starts the
    // fragment and a bare / starts a new path segment: View%23mti stands for the key View#mti.
    // Keep a changed key encoded the same way. The nine variants here follow ko, ja, de, es, fr,
    // it, pt, zh_CN, zh_TW, which holds for this row but not for each row below.
    static const LabelSet set = make("View", {"보기", "表示", "Ansicht", "Visualización", "Présentation", "Vista", "Visualizar", "显示", "顯示方式"}, "title of the View menu-bar item.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/View%23mti#value", {});
    return set;
}

// One set covers both directions because the item's title depends on whether the Mixer is showing,
// and before the Mixer is read that state is unknown. A match therefore proves only that the item
// was found, not which way pressing it will go; showMixerMenuItem and hideMixerMenuItem answer
// that for the English titles.
const AXLocalePolicy::LabelSet& AXLocalePolicy::mixerActionDiscoveryLabel() {
    // The further source key is needed because the set joins two separate strings of the same
    // table, Show Mixer and Hide Mixer. The variants run in show and hide pairs after the leading
    // Hide Mixer, so a new language needs two entries, not one.
    static const LabelSet set = make("Show Mixer", {"Hide Mixer", "믹서 보기", "믹서 가리기", "Mixer einblenden", "Mixer ausblenden", "Mostrar mezclador", "Ocultar mezclador", "Afficher la table de mixage", "Masquer la table de mixage", "Mostra mixer", "Nascondi mixer", "ミキサーを表示", "ミキサーを非表示", "Mostrar Mixer", "Ocultar Mixer", "显示混音器", "隐藏混音器", "顯示混音器", "隱藏混音器"}, "discovers the Mixer show/hide item of the View menu before the Mixer is read; its forms cover both directions.", "logic-canon://strings/Contents%2FFrameworks%2FMAMobileGeneralUI.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Show%20Mixer#value", {"logic-canon://strings/Contents%2FFrameworks%2FMAMobileGeneralUI.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Hide%20Mixer#value"});
    return set;
}

// Holds one direction only. Do not add a Hide form here: a caller that asks which way the item
// goes would then get a match for both states. The same word pair lives together in
// mixerActionDiscoveryLabel, where that distinction does not matter.
const AXLocalePolicy::LabelSet& AXLocalePolicy::showMixerMenuItem() {
    static const LabelSet set = make("Show Mixer", {}, "the Show Mixer direction of that item.", "logic-canon://strings/Contents%2FFrameworks%2FMAMobileGeneralUI.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Show%20Mixer#value", {});
    return set;
}

// Counterpart of showMixerMenuItem. The two sets share no string, so at most one of them can equal
// a given title; that disjointness is what lets the title be read as the Mixer's current state.
const AXLocalePolicy::LabelSet& AXLocalePolicy::hideMixerMenuItem() {
    static const LabelSet set = make("Hide Mixer", {}, "the Hide Mixer direction of that item.", "logic-canon://strings/Contents%2FFrameworks%2FMAMobileGeneralUI.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Hide%20Mixer#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::windowMenuTitle() {
    static const LabelSet set = make("Window", {"윈도우", "ウインドウ", "Fenster", "Ventana", "Fenêtre", "Finestra", "Janela", "窗口", "視窗"}, "title of the Window menu-bar item.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Window%23mti#value", {});
    return set;
}

// Best-effort means that finding no such item is an acceptable outcome, so the menu work that
// follows must not depend on this press having happened. The %23acc ending in the key is #acc, a
// qualifier of the source string and not part of the label.
const AXLocalePolicy::LabelSet& AXLocalePolicy::allPluginWindowsMenuItem() {
    static const LabelSet set = make("All Plug-in Windows", {}, "Window-menu item that closes stale plug-in windows (best-effort cleanup before menu work).", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/All%20Plug-in%20Windows%23acc#value", {});
    return set;
}

// Containment lets one entry serve both states of the toggle: with a verb in front, such as Show
// Step Input Keyboard, the title still contains the label. An equality test would reject that
// title. The verb is not captured here, so the match alone does not tell whether a press will open
// or close the window.
const AXLocalePolicy::LabelSet& AXLocalePolicy::stepInputKeyboardMenuItem() {
    static const LabelSet set = make("Step Input Keyboard", {}, "Window-menu toggle of the Step Input Keyboard; matched by containment, because Logic Pro puts a verb in front of it.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Step%20Input%20Keyboard%23acc#value", {});
    return set;
}

// Same text and same source key as stepInputKeyboardMenuItem, kept apart because the two are
// matched on different elements. The menu item is found first and pressed; only the presence or
// absence of a window with this title shows what the press did.
const AXLocalePolicy::LabelSet& AXLocalePolicy::stepInputKeyboardWindowTitle() {
    static const LabelSet set = make("Step Input Keyboard", {}, "title of the Step Input Keyboard window; proves the window opened or closed after the menu press.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Step%20Input%20Keyboard%23acc#value", {});
    return set;
}

// One-letter headers need comparison with the whole cell text. By containment the L would also be
// found in Length/Info, a header of the same list, and G, S or E would turn up in many ordinary
// words.
const AXLocalePolicy::LabelSet& AXLocalePolicy::eventListLockColumn() {
    static const LabelSet set = make("L", {"G", "S", "E", "锁定", "左"}, "Event List lock column header.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/L#value", {});
    return set;
}

// Needs a whole-text comparison for the same reason as the lock column: ignoring case, an M is
// contained in Num, another header of this list. Languages that keep the letter M are served by
// the canonical form, so the variants hold just the one differing word.
const AXLocalePolicy::LabelSet& AXLocalePolicy::eventListMuteColumn() {
    static const LabelSet set = make("M", {"静音"}, "Event List mute column header.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/M#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::eventListPositionColumn() {
    static const LabelSet set = make("Position", {}, "Event List position column header.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Position#value", {});
    return set;
}

// This key uses the nibstrings scheme. Its last part names an interface object and a property,
// QR6-Rb-bj7.headerCell.title, rather than the English text, so the label cannot be read off the
// key and a change to one does not suggest the change to the other.
const AXLocalePolicy::LabelSet& AXLocalePolicy::eventListStatusColumn() {
    static const LabelSet set = make("Status", {}, "Event List status column header.", "logic-canon://nibstrings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FContentRelocation.strings/en/QR6-Rb-bj7.headerCell.title#value", {});
    return set;
}

// The abbreviated header is stored as it is drawn. Equality with Ch fails for the full word
// Channel, so writing the label out in full for readability would stop the column from being
// recognised.
const AXLocalePolicy::LabelSet& AXLocalePolicy::eventListChannelColumn() {
    static const LabelSet set = make("Ch", {}, "Event List channel column header.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Ch#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::eventListNumberColumn() {
    static const LabelSet set = make("Num", {}, "Event List number column header.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Num#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::eventListValueColumn() {
    static const LabelSet set = make("Val", {}, "Event List value column header.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Val#value", {});
    return set;
}

// The slash belongs to the label. In the key it appears as Length%2FInfo, since a bare slash would
// split the key into two path segments. The longer text also keeps this header different from the
// plain Length of the region-level list.
const AXLocalePolicy::LabelSet& AXLocalePolicy::eventListLengthColumn() {
    static const LabelSet set = make("Length/Info", {}, "Event List length/info column header.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Length%2FInfo#value", {});
    return set;
}

// The event list headers above contain no Name column, which is why its presence can decide which
// of the two lists is on screen. Make that decision before reading rows, because a row's cells
// mean different things in the two lists.
const AXLocalePolicy::LabelSet& AXLocalePolicy::regionListNameColumn() {
    static const LabelSet set = make("Name", {}, "name column of the region-level list; tells the region list from the event list.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Name#value", {});
    return set;
}

// Shares the text and source key of regionListNameColumn. The label alone cannot tell a table
// header from a strip's field, so the lookup has to start inside a channel strip and consider text
// fields.
const AXLocalePolicy::LabelSet& AXLocalePolicy::stripNameFieldLabel() {
    static const LabelSet set = make("Name", {}, "the Name text field of a channel strip (not fader read-outs or strip metadata).", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Name#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::regionListTrackColumn() {
    static const LabelSet set = make("Trk", {}, "track column of the region-level list.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Trk#value", {});
    return set;
}

// Must be compared as a whole: Length is a prefix of the event list's Length/Info, so containment
// or prefix matching would take an event list header for a region list header.
const AXLocalePolicy::LabelSet& AXLocalePolicy::regionListLengthColumn() {
    static const LabelSet set = make("Length", {}, "length column of the region-level list.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Length%23und#value", {});
    return set;
}

// The position column can hold two notations, and its header does not change this label's answer,
// so the state behind this label has to be known before a position cell is parsed. Read as bars
// and beats, a time value would give a wrong position instead of an error.
const AXLocalePolicy::LabelSet& AXLocalePolicy::eventPositionAsTimeLabel() {
    static const LabelSet set = make("Event Position and Length as Time", {}, "decides whether Event List positions are shown as bars and beats or as time.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Event%20Position%20and%20Length%20as%20Time#value", {});
    return set;
}

// There are eight variants here against nine for the View menu, because Italian uses the word File
// and the canonical form already covers it. The list is therefore a set of accepted forms and not
// an array by language: index 5 is Vista for the View menu but Arquivo here.
const AXLocalePolicy::LabelSet& AXLocalePolicy::fileMenuTitle() {
    static const LabelSet set = make("File", {"파일", "ファイル", "Ablage", "Archivo", "Fichier", "Arquivo", "文件", "檔案"}, "title of the File menu-bar item.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/File%23mti#value", {});
    return set;
}

// Holds the same localised titles as chooserWindowTitles further down, which adds looser English
// forms and puts the Korean one first. A change to a localised chooser title has to be made in
// both sets.
const AXLocalePolicy::LabelSet& AXLocalePolicy::projectChooserWindowTitle() {
    static const LabelSet set = make("Choose a Project", {"프로젝트 선택", "プロジェクトを選択", "Wähle ein Projekt aus", "Seleccionar un proyecto", "Choisir un projet", "Scegli un progetto", "Escolha um projeto", "选取项目", "選擇計畫案"}, "title of the New Project chooser window.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Choose%20a%20Project#value", {});
    return set;
}

// The button text is the beginning or end of the window's own title in several languages: Choose
// in Choose a Project, Scegli in Scegli un progetto, 선택 in 프로젝트 선택. Matching whole button titles
// keeps the window or a heading from passing for the button.
const AXLocalePolicy::LabelSet& AXLocalePolicy::projectChooserChooseButton() {
    static const LabelSet set = make("Choose", {"선택", "選択", "Auswählen", "Seleccionar", "Choisir", "Scegli", "Escolher", "选取", "選擇"}, "the chooser's Choose button, matched by button title.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Choose#value", {});
    return set;
}

// The text sits in the value of a static-text element, so a search through titles or descriptions
// does not find the tile. The element matched is the caption; selecting the tile and pressing
// projectChooserChooseButton are separate steps.
const AXLocalePolicy::LabelSet& AXLocalePolicy::emptyProjectTileLabel() {
    static const LabelSet set = make("Empty Project", {"비어 있는 프로젝트", "空のプロジェクト", "Leeres Projekt", "Proyecto vacío", "Projet vide", "Progetto vuoto", "Projeto Vazio", "空项目", "空白計畫案"}, "label of the Empty Project tile, read as a static-text value.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Empty%20Project#value", {});
    return set;
}

// Pressing this item has two valid outcomes. Either the chooser appears and
// projectChooserWindowTitle can be matched, or the project exists at once and no chooser comes. A
// caller that waits only for the chooser would treat the second outcome as a failure.
const AXLocalePolicy::LabelSet& AXLocalePolicy::newProjectMenuItem() {
    // Compare whole titles: New is a prefix of New Audio Track and Neu a prefix of Neue Spur. The
    // #mti in this key separates it from the plain New key used for the button in the Control
    // Surface Setup window.
    static const LabelSet set = make("New", {"신규", "新規", "Neu", "Nuevo", "Nouveau", "Nuovo", "Novo", "新建", "新增"}, "File-menu item that opens the New Project chooser (or creates the project directly).", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/New%23mti#value", {});
    return set;
}

// The product name is not translated, and the one variant repeats the canonical form, so the set
// accepts a single distinct string. A count of variants therefore does not tell how many different
// titles a set accepts.
const AXLocalePolicy::LabelSet& AXLocalePolicy::logicProMenuTitle() {
    static const LabelSet set = make("Logic Pro", {"Logic Pro"}, "title of the application menu-bar item.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Logic%20Pro#value", {});
    return set;
}

// First step of the control-surface path. From this submenu the Setup item opens the Setup window,
// that window's New button opens a menu, Install opens the device picker, and Add commits the
// chosen row. The labels that follow serve these steps in that order, and the Model label then
// shows whether a device was installed.
const AXLocalePolicy::LabelSet& AXLocalePolicy::controlSurfacesMenuItem() {
    static const LabelSet set = make("Control Surfaces", {}, "submenu of the application menu holding the control-surface items.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Control%20Surfaces#value", {});
    return set;
}

// The two Chinese forms also equal those of controlSurfaceSettingsMenuItem, 设置… and 設定⋯, so in
// four languages the title does not separate the two items. After the press, wait for
// controlSurfaceSetupWindowTitle and treat another window as the wrong item.
const AXLocalePolicy::LabelSet& AXLocalePolicy::controlSurfaceSetupMenuItem() {
    // The ellipsis is the single character U+2026, written %E2%80%A6 in the key as its three UTF-8
    // bytes. German puts a space before it, and Traditional Chinese uses the centred ⋯ instead.
    // These are different strings to an exact comparison, so copy them and do not retype them as
    // three dots.
    static const LabelSet set = make("Setup…", {"설정…", "設定…", "Setup …", "Configuración…", "Configuration…", "Configurazione…", "Configuração…", "设置…", "設定⋯"}, "item that opens the Control Surface Setup window; its Korean and Japanese forms equal those of the Settings item, so the window title, not the item, proves which one opened.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Setup%E2%80%A6#value", {});
    return set;
}

// Kept as its own set although it overlaps Setup, because the languages that do distinguish the
// items need it: German has Einstellungen … here and Setup … there. Ajustes… serves both Spanish
// and Portuguese.
const AXLocalePolicy::LabelSet& AXLocalePolicy::controlSurfaceSettingsMenuItem() {
    static const LabelSet set = make("Settings…", {"설정…", "設定…", "Einstellungen …", "Ajustes…", "Réglages…", "Impostazioni…", "设置…", "設定⋯"}, "the global control-surface preferences item beside it.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Settings%E2%80%A6#value", {});
    return set;
}

// This title settles the ambiguity between the Setup and Settings items, so it has to be checked
// before anything in the window is pressed. Searching for the New button without that check could
// act on a different window.
const AXLocalePolicy::LabelSet& AXLocalePolicy::controlSurfaceSetupWindowTitle() {
    static const LabelSet set = make("Control Surface Setup", {}, "title of the Control Surface Setup window.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Control%20Surface%20Setup#value", {});
    return set;
}

// Because the label is in AXDescription, a lookup by title finds nothing. The text is the same as
// newProjectMenuItem, so keep the search inside the Setup window; found in the File menu, New
// would start a project instead.
const AXLocalePolicy::LabelSet& AXLocalePolicy::controlSurfaceSetupNewMenuButton() {
    static const LabelSet set = make("New", {}, "the Setup window's own New menu button, an AXMenuButton of subrole AXSegment that carries the label in AXDescription.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/New#value", {});
    return set;
}

// Separated from the window it opens only by the ellipsis: Install… is the item and Install the
// window title. Dropping trailing punctuation before comparing would make the two sets accept the
// same text.
const AXLocalePolicy::LabelSet& AXLocalePolicy::controlSurfaceInstallMenuItem() {
    static const LabelSet set = make("Install…", {"설치…", "インストール…", "Installieren …", "Installieren …", "Instalar…", "Installer…", "Installa…", "安装…", "安裝⋯"}, "first item of that New menu.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Install%E2%80%A6#value", {});
    return set;
}

// The source key lies under ko although the label is English, so the language folder in a key does
// not tell the language of the canonical form. Code that rewrites keys by replacing /en/ would not
// touch this one.
const AXLocalePolicy::LabelSet& AXLocalePolicy::controlSurfaceInstallWindowTitle() {
    static const LabelSet set = make("Install", {}, "title of the device picker window opened by Install.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FInstall.strings/ko/164.title#value", {});
    return set;
}

// Add acts on whichever row is selected, so the intended device has to be selected, and the
// selection checked, before the press. A successful press is not yet proof of an install;
// controlSurfaceModelLabel provides that.
const AXLocalePolicy::LabelSet& AXLocalePolicy::controlSurfaceInstallAddButton() {
    static const LabelSet set = make("Add", {}, "button that commits the picker's selected row.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FInstall.strings/ko/100173.title#value", {});
    return set;
}

// Store the label without the colon. With prefix matching, Output Port accepts both Output Port
// and Output Port:, while an entry that already ended in a colon would reject the first. The label
// leads to the pop-up beside it and does not itself hold the destination.
const AXLocalePolicy::LabelSet& AXLocalePolicy::controlSurfaceOutputPortLabel() {
    static const LabelSet set = make("Output Port", {}, "label beside the pop-up holding the device's MIDI destination; matched by prefix because the form draws a colon after it.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Output%20Port#value", {});
    return set;
}

// Input Port and Output Port differ in their first word, so prefix matching keeps the two pop-ups
// apart. Shortening either label to Port would lose that, because Port is a prefix of neither and
// a substring of both.
const AXLocalePolicy::LabelSet& AXLocalePolicy::controlSurfaceInputPortLabel() {
    static const LabelSet set = make("Input Port", {}, "label beside the pop-up holding the device's MIDI source; matched by prefix.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Input%20Port#value", {});
    return set;
}

// Evidence is taken from the text after the label, not from the label alone. Prefix matching
// accepts Model: followed by a device name, so the remainder can be compared with the device that
// was asked for.
const AXLocalePolicy::LabelSet& AXLocalePolicy::controlSurfaceModelLabel() {
    static const LabelSet set = make("Model", {}, "label of the static text naming the installed device model (proof that an install landed); matched by prefix.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Model#value", {});
    return set;
}

// Eight forms cover nine languages because Spanish and Portuguese share Exportar. The Traditional
// Chinese 輸出 is also the word for Output in outputPopupOutputSubmenu, so a match on it means
// Export only within the File menu.
const AXLocalePolicy::LabelSet& AXLocalePolicy::exportMenuItem() {
    static const LabelSet set = make("Export", {"내보내기", "書き出す", "Exportieren", "Exportar", "Exporter", "Esporta", "导出", "輸出"}, "File-menu submenu for exports.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Export%23mti#value", {});
    return set;
}

// Reached through exportMenuItem, since the title is a leaf of that submenu. The ellipsis signals
// that a panel follows: pressing the leaf writes no files until the stem-export panel below has
// been set up and committed.
const AXLocalePolicy::LabelSet& AXLocalePolicy::exportAllTracksAsAudioMenuItem() {
    static const LabelSet set = make("All Tracks as Audio Files…", {"모든 트랙을 오디오 파일로…", "すべてのトラックをオーディオファイルとして…", "Alle Spuren als Audiodateien …", "Todas las pistas como archivos de audio…", "Toutes les pistes en fichiers audio…", "Tutte le tracce come file audio…", "Todas as Pistas como Arquivos de Áudio…", "所有轨道为音频文件…", "所有音軌為音訊檔案⋯"}, "Export leaf that writes every track as an audio file.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/All%20Tracks%20as%20Audio%20Files%E2%80%A6#value", {});
    return set;
}

// The English title ends in MIDI File…, which is the whole title of importMIDIFileMenuItem. A
// containment search for the import leaf over the entire File menu could land on this export item,
// so resolve the submenu first and then compare whole titles.
const AXLocalePolicy::LabelSet& AXLocalePolicy::exportAllMIDITracksMenuItem() {
    static const LabelSet set = make("All MIDI Tracks as MIDI File…", {"모든 MIDI 트랙을 MIDI 파일로…", "すべてのMIDIトラックをMIDIファイルとして…", "Alle MIDI-Spuren als MIDI-Datei …", "Todas las pistas MIDI como archivo MIDI…", "Toutes les pistes MIDI en fichiers MIDI…", "Tutte le tracce MIDI come file MIDI…", "Todas as Pistas de MIDI como Arquivo de MIDI…", "所有 MIDI 轨道为 MIDI 文件…", "將所有 MIDI 音軌轉換為 MIDI 檔案⋯"}, "Export leaf that writes every MIDI track as one MIDI file.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/All%20MIDI%20Tracks%20as%20MIDI%20File%E2%80%A6#value", {});
    return set;
}

// The source key comes from the BounceInPlace nib although the label is used for the stem-export
// panel; it documents where the wording was taken from, not where the element is found. Set this
// option before pressing the panel's Export button, because the press commits the settings shown.
const AXLocalePolicy::LabelSet& AXLocalePolicy::stemExportOneFilePerTrackLabel() {
    static const LabelSet set = make("One File per Track", {"트랙당 하나의 파일", "トラックごとに1ファイル", "Eine Datei pro Spur", "Un archivo por pista", "Un fichier par piste", "Un file per traccia", "Um Arquivo por Pista", "每个轨道一个文件", "每個音軌一個檔案"}, "option of the stem-export panel that writes one file per track.", "logic-canon://nibstrings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FBounceInPlace.strings/en/7B5-NP-XpR.title#value", {});
    return set;
}

// Same strings and source key as exportMenuItem, held separately because one is a submenu and the
// other a button that starts writing files. Search for it inside the open panel only, so that the
// menu entry cannot be taken for the commit button.
const AXLocalePolicy::LabelSet& AXLocalePolicy::stemExportPanelExportButton() {
    static const LabelSet set = make("Export", {"내보내기", "書き出す", "Exportieren", "Exportar", "Exporter", "Esporta", "导出", "輸出"}, "commit button of the stem-export panel.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Export%23mti#value", {});
    return set;
}

// Seven variants are enough for nine languages: Cancelar serves Spanish and Portuguese, and 取消
// serves both Chinese forms. This set and dialogCancelButton cite the same source key, but only
// this one carries the localised words.
const AXLocalePolicy::LabelSet& AXLocalePolicy::stemExportPanelCancelButton() {
    static const LabelSet set = make("Cancel", {"취소", "キャンセル", "Abbrechen", "Cancelar", "Annuler", "Annulla", "取消"}, "cancel button of the stem-export panel.", "logic-canon://nibstrings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FAddSelToArrange.strings/en/100050.title#value", {});
    return set;
}

// The same product name titles the application menu, so the text identifies a progress window only
// when the element examined is a window. Go through the matcher named in the note instead of
// comparing strings directly, so that bounce and export follow one rule.
const AXLocalePolicy::LabelSet& AXLocalePolicy::progressDialogProductTitle() {
    static const LabelSet set = make("Logic Pro", {"Logic Pro"}, "title of Logic Pro's progress windows (bounce and export); matched through `matchesProgressDialogTitle`.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Logic%20Pro#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::editMenuTitle() {
    static const LabelSet set = make("Edit", {"편집", "編集", "Bearbeiten", "Edición", "Édition", "Modifica", "Editar", "编辑", "編輯"}, "title of the Edit menu-bar item.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Edit%23mti#value", {});
    return set;
}

// First of three steps to the Tempo List: this submenu of the Edit menu, then the Show Tempo List
// item, then the item-count text that is read in the list. Compare the whole title, since Tempo is
// also contained in Show Tempo List.
const AXLocalePolicy::LabelSet& AXLocalePolicy::tempoSubmenuItem() {
    static const LabelSet set = make("Tempo", {}, "Tempo submenu of the Edit menu.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Tempo%23mti#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::showTempoListMenuItem() {
    static const LabelSet set = make("Show Tempo List", {}, "item that opens the Tempo List.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Show%20Tempo%20List#value", {});
    return set;
}

// The same text and key appear in markerListItemCountLabel and eventListItemCountHelp. The three
// lists cannot be told apart by this label, so the caller has to know which list it is reading
// before it trusts the count.
const AXLocalePolicy::LabelSet& AXLocalePolicy::tempoListItemCountLabel() {
    static const LabelSet set = make("Number of Items", {}, "description of the Tempo List's item-count text.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Number%20of%20Items#value", {});
    return set;
}

// Navegar covers Spanish and Portuguese, which leaves eight variants. The locator, Go To and
// marker items below are looked up under this menu, so a language form not accepted here makes
// those lookups fail as well, whatever their own sets hold.
const AXLocalePolicy::LabelSet& AXLocalePolicy::navigateMenuTitle() {
    static const LabelSet set = make("Navigate", {"탐색", "移動", "Navigieren", "Navegar", "Naviguer", "Navigazione", "浏览", "導覽"}, "title of the Navigate menu-bar item.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Navigate%23mti#value", {});
    return set;
}

// In Korean, Japanese and both Chinese forms singular and plural are one word, so these strings
// equal those of arrangeTracksAreaLabel: 트랙, トラック, 轨道 and 音軌. The element's kind, a menu-bar item
// here, has to make the distinction.
const AXLocalePolicy::LabelSet& AXLocalePolicy::trackMenuTitle() {
    static const LabelSet set = make("Track", {"트랙", "トラック", "Spur", "Pista", "Piste", "Traccia", "轨道", "音軌"}, "title of the Track menu-bar item.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Track%23mti#value", {});
    return set;
}

// A checkbox's description stays the same whether it is ticked or not. Read its value to learn if
// the track is hidden, and press only when that value differs from the wanted state, because a
// press toggles.
const AXLocalePolicy::LabelSet& AXLocalePolicy::hideTrackCheckboxLabel() {
    static const LabelSet set = make("Hide Track", {}, "description of a track's Hide checkbox.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Hide%20Track#value", {});
    return set;
}

// The title names a toggle and does not say which state is current, so a press without reading the
// state first may hide the tracks the caller wanted to see. It governs the view of hidden tracks,
// unlike hideTrackCheckboxLabel, which belongs to a single track.
const AXLocalePolicy::LabelSet& AXLocalePolicy::toggleHideViewMenuItem() {
    static const LabelSet set = make("Toggle Hide View", {}, "Track-menu item that shows or hides hidden tracks.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Toggle%20Hide%20View#value", {});
    return set;
}

// The canonical form is the Korean title here and the English one is the first variant, as in the
// seven leaves below. Code that takes the canonical form for English text, for logging or for
// building a path, would get Korean from these rows.
const AXLocalePolicy::LabelSet& AXLocalePolicy::sortTracksByMenuItem() {
    static const LabelSet set = make("트랙을 다음으로 정렬", {"Sort Tracks by", "トラックを並べ替える", "Spuren sortieren nach", "Ordenar pistas por", "Trier les pistes par", "Ordina tracce per", "轨道排序方式", "按以下方式排列音軌"}, "title of the Sort Tracks By submenu of the Track menu.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Sort%20Tracks%20by#value", {});
    return set;
}

// Both the singular and the plural English titles are accepted; the source key has the plural,
// MIDI Channels#mti. Exact matching needs the two entries, since MIDI Channel equals only one of
// them.
const AXLocalePolicy::LabelSet& AXLocalePolicy::sortTracksByMIDIChannelMenuItem() {
    static const LabelSet set = make("MIDI 채널", {"MIDI Channel", "MIDI Channels", "MIDIチャンネル", "MIDI-Kanäle", "Canales MIDI", "Canaux MIDI", "Canali MIDI", "Canais de MIDI", "MIDI 通道", "MIDI 聲道"}, "Sort Tracks By leaf for MIDI channel.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/MIDI%20Channels%23mti#value", {});
    return set;
}

// Compare whole titles. The Traditional Chinese form 聲道 is contained in two sibling leaves, MIDI
// 聲道 and 輸出聲道, so a containment test would accept three different sort orders for this one.
const AXLocalePolicy::LabelSet& AXLocalePolicy::sortTracksByAudioChannelMenuItem() {
    static const LabelSet set = make("오디오 채널", {"Audio Channel", "オーディオチャンネル", "Audiokanal", "Canal de audio", "Canal audio", "Canale audio", "Canal de Áudio", "音频通道", "聲道"}, "Sort Tracks By leaf for audio channel.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Audio%20Channel#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::sortTracksByOutputChannelMenuItem() {
    static const LabelSet set = make("출력 채널", {"Output Channel", "出力チャンネル", "Output-Kanal", "Canal de salida", "Canal de sortie", "Canale di uscita", "Canal de Saída", "输出通道", "輸出聲道"}, "Sort Tracks By leaf for output channel.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Output%20Channel#value", {});
    return set;
}

// English has the singular and the plural title, like the MIDI channel leaf. The Italian form
// starts in lower case, nomi strumenti; leave it as it is, because a case-sensitive comparison
// depends on the exact letters.
const AXLocalePolicy::LabelSet& AXLocalePolicy::sortTracksByInstrumentNameMenuItem() {
    static const LabelSet set = make("악기 이름", {"Instrument Name", "Instrument Names", "音源名", "Instrumentennamen", "Nombres de instrumento", "Noms des instruments", "nomi strumenti", "Nomes dos Instrumentos", "乐器名称", "樂器名稱"}, "Sort Tracks By leaf for instrument name.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Instrument%20Names%23acc#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::sortTracksByTrackNameMenuItem() {
    static const LabelSet set = make("트랙 이름", {"Track Name", "トラック名", "Spurname", "Nombre de pista", "Nom de la piste", "Nome traccia", "Nome da Pista", "轨道名称", "音軌名稱"}, "Sort Tracks By leaf for track name.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Track%20Name#value", {});
    return set;
}

// Each string is one title with its separator inside it, not a list of two labels. Splitting at
// commas would break Used, Unused into two strings that no menu item equals. The separators vary:
// a comma, an ideographic comma, or a slash in French. The key writes the comma and space as
// %2C%20.
const AXLocalePolicy::LabelSet& AXLocalePolicy::sortTracksByUsedMenuItem() {
    static const LabelSet set = make("사용 여부", {"Used, Unused", "使用、不使用", "Benutzt, Unbenutzt", "En uso, Sin usar", "Utilisé/Inutilisé", "Usate, non usate", "Usadas, Não Usadas", "已使用, 未使用", "已使用、未使用"}, "Sort Tracks By leaf for used and unused tracks.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Used%2C%20Unused#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::sortTracksByCreationDateMenuItem() {
    static const LabelSet set = make("생성일", {"Creation Date", "作成日", "Erstellungsdatum", "Fecha de creación", "Date de création", "Data di creazione", "Data de Criação", "创建日期", "製作日期"}, "Sort Tracks By leaf for creation date.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Creation%20Date#value", {});
    return set;
}

// A press only opens the panel. The sets that follow belong together: the title and the two radio
// buttons recognise the panel, and saveAsCommitButton finishes it. The ellipsis keeps this title
// distinct from a plain Save As.
const AXLocalePolicy::LabelSet& AXLocalePolicy::saveAsMenuItem() {
    static const LabelSet set = make("Save As…", {}, "File-menu item that opens the Save As panel.", "logic-canon://nibstrings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FKeyCommands.strings/en/300622.title#value", {});
    return set;
}

// Exact matching matters because Save is a prefix of Save As…. The word is also the canonical form
// of saveAsCommitButton, so the title belongs to the window and the commit label to a button
// inside it.
const AXLocalePolicy::LabelSet& AXLocalePolicy::saveAsPanelTitle() {
    static const LabelSet set = make("Save", {}, "title of the Save As panel, matched exactly.", "logic-canon://nibstrings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FEXSKeyActions.strings/en/110.title#value", {});
    return set;
}

// The panel's title, Save, is common, so it is weak evidence on its own. The Package and Folder
// radio buttons are what mark this panel as the project one, and they have to be checked before
// the commit button is pressed.
const AXLocalePolicy::LabelSet& AXLocalePolicy::saveAsPackageRadio() {
    static const LabelSet set = make("Package", {}, "Package radio button that identifies the Save As panel.", "logic-canon://nibstrings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FSaveAsOptionsView.strings/en/Zb7-X8-NPE.title#value", {});
    return set;
}

// Companion of saveAsPackageRadio. Both are radio buttons of one choice, so recognising the panel
// means finding the labels, whichever of the two is selected; the selected value is a separate
// question that decides how the project is stored.
const AXLocalePolicy::LabelSet& AXLocalePolicy::saveAsFolderRadio() {
    static const LabelSet set = make("Folder", {}, "Folder radio button that identifies the Save As panel.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Folder%23mti#value", {});
    return set;
}

// The key reads StrToolbItemName|||Bounce once %7C is decoded. The part before the three bars
// names a group of strings and the label is what follows them. The same pattern appears in the
// keys of the transport, tab and view buttons below.
const AXLocalePolicy::LabelSet& AXLocalePolicy::bounceMenuItem() {
    static const LabelSet set = make("Bounce", {}, "File-menu item that opens the Bounce dialog.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/StrToolbItemName%7C%7C%7CBounce#value", {});
    return set;
}

// Both spellings of the ellipsis are listed for English and Korean, one as the single character
// and one as three full stops, because an exact comparison treats them as different titles. The
// item is reached through bounceMenuItem.
const AXLocalePolicy::LabelSet& AXLocalePolicy::bounceProjectOrSectionMenuItem() {
    static const LabelSet set = make("Project or Section…", {"프로젝트 또는 섹션…", "Project or Section...", "프로젝트 또는 섹션...", "プロジェクトまたは選択範囲…", "Projekt oder Abschnitt …", "Projekt oder Abschnitt …", "Proyecto o sección…", "Projet ou section…", "Progetto o sezione…", "Projeto ou Seção…", "项目或部分…", "計畫案或段落⋯"}, "Bounce submenu item for the project or section.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Project%20or%20Section%E2%80%A6#value", {});
    return set;
}

// The English word is the beginning of Importieren, Importar, Importer and Importa, so a prefix
// test would hide a wrong variant instead of showing it. Three sets share these words: this
// submenu, the panel's button and the panel's title.
const AXLocalePolicy::LabelSet& AXLocalePolicy::importMenuItem() {
    static const LabelSet set = make("Import", {"가져오기", "読み込む", "Importieren", "Importar", "Importer", "Importa", "导入", "輸入"}, "File-menu submenu for imports.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Import%23mti#value", {});
    return set;
}

// Found inside the panel that midiImportPanelTitle recognises. Its strings equal those of the
// title, so the search must be limited to buttons; the window itself would match as well.
const AXLocalePolicy::LabelSet& AXLocalePolicy::midiImportPanelImportButton() {
    static const LabelSet set = make("Import", {"가져오기", "Importieren", "読み込む", "Importar", "Importer", "Importa", "导入", "輸入"}, "commit button of the MIDI import panel.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Import%23mti#value", {});
    return set;
}

// The short word needs an exact comparison: No is also the start of Non and of Normalize. Spanish
// and Italian use No itself, so they are covered by the canonical form, and 否 serves both Chinese
// forms.
const AXLocalePolicy::LabelSet& AXLocalePolicy::importTempoAlertNoButton() {
    static const LabelSet set = make("No", {"아니요", "Nein", "いいえ", "Non", "Não", "否"}, "No button of the tempo question that may follow a MIDI import; pressing it keeps the project's tempo map.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/No#value", {});
    return set;
}

// The alert has no title, so its body text is the only thing to go by, and a single word is used
// so that the rest of the sentence may vary. Confirm this match before pressing No, because a
// dialog that asks something else may have a No button too. The alert may not appear at all, which
// is a normal result.
const AXLocalePolicy::LabelSet& AXLocalePolicy::importTempoAlertLabel() {
    static const LabelSet set = make("tempo", {"템포", "Tempo-Informationen", "テンポ", "Ritmo", "Andamento", "速度", "拍速"}, "identifies that tempo question by containment in its body text (the alert has no title).", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Tempo%23mti#value", {});
    return set;
}

// The title decides which dialog is in front after the import leaf is pressed. Check it before
// committing: the panel needs its Import button and the tempo question needs No, and each of these
// belongs to only one of the two dialogs.
const AXLocalePolicy::LabelSet& AXLocalePolicy::midiImportPanelTitle() {
    static const LabelSet set = make("Import", {"가져오기", "Importieren", "読み込む", "Importar", "Importer", "Importa", "导入", "輸入"}, "title of the MIDI import panel; separates it from the tempo question, which is also a dialog.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Import%23mti#value", {});
    return set;
}

// Leaf under importMenuItem. Traditional Chinese ends in the centred ⋯ and German has a space
// before its ellipsis, so normalise both sides alike or not at all when comparing.
const AXLocalePolicy::LabelSet& AXLocalePolicy::importMIDIFileMenuItem() {
    static const LabelSet set = make("MIDI File…", {"MIDI 파일…", "MIDIファイル…", "MIDI-Datei …", "Archivo MIDI…", "Fichier MIDI…", "File MIDI…", "Arquivo de MIDI…", "MIDI 文件…", "MIDI 檔案⋯"}, "Import leaf that opens the MIDI file chooser.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/MIDI%20File%E2%80%A6#value", {});
    return set;
}

// Together with moveToPlayheadMenuItem this forms the path Edit, Move, To Playhead. The move
// applies to the current selection, so the intended region must be the selected one before the
// leaf is pressed.
const AXLocalePolicy::LabelSet& AXLocalePolicy::moveMenuItem() {
    static const LabelSet set = make("Move", {}, "Edit-menu submenu for moving the selection.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Move#value", {});
    return set;
}

// The destination is the playhead and not an argument of the item. The playhead therefore has to
// be placed, and its position confirmed, before this press; otherwise the region goes to wherever
// the playhead was.
const AXLocalePolicy::LabelSet& AXLocalePolicy::moveToPlayheadMenuItem() {
    static const LabelSet set = make("To Playhead", {}, "Move leaf that moves the selected region to the playhead.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/To%20Playhead#value", {});
    return set;
}

// Exact matching is the reason for listing the English and Korean titles both with and without the
// ellipsis. Set Locators does not equal Set Locators…, so removing either entry would turn away
// one form of the item.
const AXLocalePolicy::LabelSet& AXLocalePolicy::setLocatorsMenuItem() {
    static const LabelSet set = make("Set Locators…", {"Set Locators", "로케이터 설정", "ロケータを設定", "Locator-Punkte setzen", "Fijar localizadores", "Placer les locators", "Imposta localizzatori", "Definir Localizadores", "设定定位符", "設定定位點", "로케이터 설정…"}, "Navigate-menu item Set Locators, matched exactly.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/StrToolbItemName%7C%7C%7CSet%20Locators#value", {});
    return set;
}

// Go To is also the beginning of the dialog title Go To Position, so prefix or containment
// matching would join a submenu and a window. The path is Navigate, Go To, Position….
const AXLocalePolicy::LabelSet& AXLocalePolicy::goToMenuItem() {
    static const LabelSet set = make("Go To", {}, "Navigate-menu submenu Go To.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Go%20To#value", {});
    return set;
}

// The ellipsis is the only difference from the Event List header Position. The dialog opened by
// this leaf has its own set, goToPositionDialogTitle, which is meant for cleaning up and not for
// confirming that the leaf worked.
const AXLocalePolicy::LabelSet& AXLocalePolicy::goToPositionMenuItem() {
    static const LabelSet set = make("Position…", {}, "Go To leaf that opens the Go To Position dialog.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Position%E2%80%A6#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::openMarkerListMenuItem() {
    static const LabelSet set = make("Open Marker List", {}, "Navigate-menu item that opens the Marker List.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Open%20Marker%20List#value", {});
    return set;
}

// The marker is placed at the playhead, so the playhead must already be at the wanted position.
// The item gives no result to read; a check has to come from the marker list or the ruler
// afterwards.
const AXLocalePolicy::LabelSet& AXLocalePolicy::createMarkerMenuItem() {
    static const LabelSet set = make("Create Marker", {}, "Navigate-menu item that creates a marker at the playhead.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/StrToolbItemName%7C%7C%7CCreate%20Marker#value", {});
    return set;
}

// The plain track-creation titles have no ellipsis, unlike newSessionPlayerTrackMenuItem. The
// words Software Instrument set it apart from its Audio and External MIDI neighbours, so a search
// for New and Track alone would match several items.
const AXLocalePolicy::LabelSet& AXLocalePolicy::newSoftwareInstrumentTrackMenuItem() {
    static const LabelSet set = make("New Software Instrument Track", {}, "Track-menu item that creates a software instrument track.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/New%20Software%20Instrument%20Track#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::newAudioTrackMenuItem() {
    static const LabelSet set = make("New Audio Track", {}, "Track-menu item that creates an audio track.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/New%20Audio%20Track#value", {});
    return set;
}

// The canonical form contains SI and ends in an ellipsis, and the translations place the product
// name Session Player differently; Simplified Chinese replaces it altogether. Searching for that
// name would therefore miss a language which the full titles accept.
const AXLocalePolicy::LabelSet& AXLocalePolicy::newSessionPlayerTrackMenuItem() {
    static const LabelSet set = make("New Session Player SI Track…", {"새로운 Session Player SI 트랙…", "新規Session Playerソフトウェア音源トラック…", "Neue Session Player SI-Spur …", "Neue Session Player SI-Spur …", "Nueva pista SI de Session Player…", "Nouvelle piste SI Session Player…", "Nuova traccia SI Session Player…", "Nova Pista de IS de Session Player…", "新建伴奏乐手 SI 轨道…", "新增 Session Player SI 音軌⋯"}, "Track-menu item that creates a Session Player track.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/New%20Session%20Player%20SI%20Track%E2%80%A6#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::newExternalMIDITrackMenuItem() {
    static const LabelSet set = make("New External MIDI Track", {}, "Track-menu item that creates an external MIDI track.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/New%20External%20MIDI%20Track#value", {});
    return set;
}

// The last variant is a shorter Korean title, 이름 변경, which is also the ending of the longer Korean
// one. It names no track, so outside the Track menu it could equally be the rename command of
// something else.
const AXLocalePolicy::LabelSet& AXLocalePolicy::renameTrackMenuItem() {
    static const LabelSet set = make("Rename Track", {"트랙 이름 변경", "トラック名を変更", "Spur umbenennen", "Renombrar pista", "Renommer la piste", "Rinomina traccia", "Renomear Pista", "给轨道重新命名", "重新命名音軌", "이름 변경"}, "Track-menu item Rename Track.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Rename%20Track#value", {});
    return set;
}

// Delete Track is a prefix of Delete Tracks and Content, the button of the confirmation sheet.
// Keep the two lookups apart: this item may bring up a sheet, and deleteTracksConfirmButton is
// what answers it.
const AXLocalePolicy::LabelSet& AXLocalePolicy::deleteTrackMenuItem() {
    static const LabelSet set = make("Delete Track", {}, "Track-menu item Delete Track.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Delete%20Track#value", {});
    return set;
}

// Starts with the same word as the toolbar's Edit menu button and is read from the same attribute.
// Whole comparison keeps Edit from being found in Edit Marker, and the other way round nothing
// shorter than the full label counts as the toggle.
const AXLocalePolicy::LabelSet& AXLocalePolicy::markerListEditMarkerToggle() {
    static const LabelSet set = make("Edit Marker", {}, "Marker List text-area toggle, read by AXDescription.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Edit%20Marker%23und#value", {});
    return set;
}

// Label equality is not enough, since two buttons of the list carry it. The supported action
// decides: the one that offers AXShowMenu has the menu with the Delete item. Check the action
// before pressing, because the other button would do something different.
const AXLocalePolicy::LabelSet& AXLocalePolicy::markerListEditMenuButton() {
    static const LabelSet set = make("Edit", {}, "the Marker List toolbar's Edit menu button (AXDescription); a bottom button with the same label is refused unless it offers AXShowMenu.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Edit%23mti#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::markerListItemCountLabel() {
    static const LabelSet set = make("Number of Items", {}, "description and help of the Marker List item-count text.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Number%20of%20Items#value", {});
    return set;
}

// Delete is a short, destructive word that other entries of the same menu begin with or contain.
// Loosening the mode to containment could remove something other than the selected marker, so keep
// the strict mode even if a title stops matching.
const AXLocalePolicy::LabelSet& AXLocalePolicy::markerListDeleteMenuItem() {
    static const LabelSet set = make("Delete", {}, "Delete item of the Marker List's Edit menu; matched only with `exactStrict`, because the Edit menu also holds other Delete entries.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Delete%23key#value", {});
    return set;
}

// The %@ marks where the action's name goes, and its place depends on the language: after the verb
// in English, before it in Korean, and inside quotation marks in German. With the insert action
// the English title becomes Undo Insert Plug-in in Channel Strip. Compared literally, the template
// matches no real title.
const AXLocalePolicy::LabelSet& AXLocalePolicy::undoMenuItemTemplate() {
    static const LabelSet set = make("Undo %@", {"%@ 실행 취소", "取り消す- %@", "„%@“ widerrufen", "Deshacer %@", "Annuler %@", "Annulla %@", "Desfazer %@", "撤销%@", "還原「%@」"}, "the Edit menu's Undo item, a title template matched only in `template` mode through `editUndoMenuPath`.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Undo%20%25%40#value", {});
    return set;
}

// This name is what the %@ of undoMenuItemTemplate has to contain. Undo acts on whatever happened
// last, so pressing it without this check could revert a user's own edit made after the insert.
const AXLocalePolicy::LabelSet& AXLocalePolicy::insertPluginUndoActionName() {
    // Two Korean wordings are accepted, and the Spanish form is a lower-case phrase because it
    // stands in the middle of the title Deshacer %@. Capitalising it as if it were a title of its
    // own would spoil a case-sensitive comparison.
    static const LabelSet set = make("Insert Plug-in in Channel Strip", {"채널 스트립에 플러그인 삽입", "채널 스트립의 플러그인 삽입", "チャンネルストリップにプラグインを挿入", "Plug-in in Channel-Strip einfügen", "inserción del módulo del canal", "Insérer le module dans la tranche de console", "Inserisci plugin nella channel strip", "Inserir Plug-in no Canal", "在通道条中插入插件", "在聲道控制排中插入外掛模組"}, "the undo action name of a plug-in insert; confirms the Undo item describes the system's own insert before a rollback presses it.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Insert%20Plug-in%20in%20Channel%20Strip%23und#value", {});
    return set;
}

// A dialog left open from earlier work can block later menu presses, which is why a stale one is
// looked for. Finding none is the usual case. The title should not be used as proof that a new
// position was entered.
const AXLocalePolicy::LabelSet& AXLocalePolicy::goToPositionDialogTitle() {
    static const LabelSet set = make("Go To Position", {}, "title of the Go To Position dialog; used only to dismiss a stale one.", "logic-canon://nibstrings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FGotoPosition.strings/en/5.title#value", {});
    return set;
}

// Equality would fail as soon as a preset name follows, so the stored text is only the stable head
// of the title. The second source key lies under ko and points to another string table, which
// records that the head was read in two places.
const AXLocalePolicy::LabelSet& AXLocalePolicy::keyCommandsWindowTitle() {
    static const LabelSet set = make("Key Command Assignments", {"키 명령 할당", "キーコマンドの割り当て", "Tastaturkurzbefehlzuweisungen", "Asignaciones de comandos de teclado", "Assignations de raccourcis clavier", "Assegnazioni comandi da tastiera", "Atribuições de Comandos de Teclado", "键盘命令分配", "按鍵指令指定"}, "head of the Key Commands window title, matched by containment (the title goes on with the preset name and an edited marker).", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Key%20Command%20Assignments#value", {"logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FKeyCommands.strings/ko/5.title#value"});
    return set;
}

// Matching the wrong command would put the chord on it, so the full names are stored. German and
// Japanese each have a shorter and a longer wording where the shorter is a prefix of the longer:
// …ein-/aus and …ein-/ausschalten. Exact comparison needs both.
const AXLocalePolicy::LabelSet& AXLocalePolicy::toggleTrackRecordEnableKeyCommand() {
    static const LabelSet set = make("Toggle Track Record Enable", {"트랙 녹음 활성화 토글", "トラックの録音可能を切り替え", "トラックの録音可能を切り替える", "Spur für die Aufnahme aktivieren ein-/aus", "Spur für die Aufnahme aktivieren ein-/ausschalten", "Activar/desactivar grabación de pista", "Activer/Désactiver l’enregistrement sur piste", "开关轨道录音启用", "Attiva/disattiva abilitazione registrazione traccia", "Ativar/Desativar Gravação das Pistas", "切換音軌錄音啟用"}, "name of the key command that the arm-key setup assigns a chord to.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Toggle%20Track%20Record%20Enable#value", {"logic-canon://quickhelp/QuickHelp/en/KCE_390_ToggTrackRec#Title"});
    return set;
}

// Pressing a checkbox flips it, so its value has to be read first; a blind press would switch
// learning off if it was already on. The command row has to be selected beforehand, since the
// chord posted next is taken for that row.
const AXLocalePolicy::LabelSet& AXLocalePolicy::learnByKeyLabelCheckbox() {
    static const LabelSet set = make("Learn by Key Label", {}, "Key Commands checkbox that the arm-key setup toggles before posting its chord.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FKeyCommands.strings/ko/300557.title#value", {});
    return set;
}

// After the press, look at whether the dialog is still there. This set accepts the English word
// only; the stem-export panel has its own Cancel set with localised forms, so the choice between
// them changes which interface languages are accepted.
const AXLocalePolicy::LabelSet& AXLocalePolicy::dialogCancelButton() {
    static const LabelSet set = make("Cancel", {}, "Cancel button used to dismiss a dialog; pressing it proves nothing.", "logic-canon://nibstrings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FAddSelToArrange.strings/en/100050.title#value", {});
    return set;
}

// Because the sheet cannot be cancelled, leaving it means creating a track, so a caller that
// wanted an empty project has to expect one track. Recognise the sheet through newTrackSheetLabel
// before pressing.
const AXLocalePolicy::LabelSet& AXLocalePolicy::newTrackSheetCreateButton() {
    // Compare whole titles: the Italian Crea is the beginning of Create, Crear and of Create
    // Marker. Spanish has two entries, the noun creación and the verb Crear.
    static const LabelSet set = make("Create", {"생성", "作成", "Erzeugen", "creación", "Crear", "Créer", "Crea", "Criar", "创建", "製作"}, "Create button, the only exit of the mandatory New Track sheet.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Create%23und#value", {});
    return set;
}

// In Spanish, French, Italian and Portuguese this text is the beginning of the Session Player
// item's title, for example Nueva pista and Nueva pista SI de Session Player…. Match the whole
// description, on a sheet, to keep the two apart.
const AXLocalePolicy::LabelSet& AXLocalePolicy::newTrackSheetLabel() {
    static const LabelSet set = make("New Track", {"새로운 트랙", "新規トラック", "Neue Spur", "Nueva pista", "Nouvelle piste", "Nuova traccia", "Nova Pista", "新轨道", "新增音軌"}, "description that identifies the mandatory New Track sheet.", "logic-canon://nibstrings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FBounceInPlace.strings/en/12.title#value", {});
    return set;
}

// Accepts both the long label and the bare word, so it matches more buttons than its name
// suggests. Use it only within a sheet already known to be the delete confirmation: the bare
// Delete is also the canonical form of markerListDeleteMenuItem.
const AXLocalePolicy::LabelSet& AXLocalePolicy::deleteTracksConfirmButton() {
    // The short and long forms are separate entries because neither can stand in for the other
    // under exact matching. Case matters too: German has Löschen alone but löschen at the end of
    // the long label. The second source key belongs to the bare word.
    static const LabelSet set = make("Delete Tracks and Content", {"Delete", "삭제", "削除", "트랙 및 콘텐츠 삭제", "トラックとコンテンツを削除", "Spuren und Inhalte löschen", "Eliminar pistas y contenido", "Supprimer les pistes et le contenu", "Elimina tracce e contenuti", "Apagar as Pistas e o Conteúdo", "删除轨道和内容", "刪除音軌和內容", "Löschen", "Eliminar", "Supprimer", "Elimina", "Apagar", "删除", "刪除"}, "destructive button of a track-delete confirmation sheet: the channel-strip sheet's full label and the bare Delete of the other sheets.", "logic-canon://nibstrings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FDeleteChannelStrips.strings/en/30.title#value", {"logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Delete#value"});
    return set;
}

// Accepts OK and 확인 beside Save, and both are also in okButton. Inside the Save As panel that is
// harmless, but elsewhere a match says nothing about saving, so recognise the panel by its title
// and radio buttons first.
const AXLocalePolicy::LabelSet& AXLocalePolicy::saveAsCommitButton() {
    // The source key is std::nullopt, which records that the forms are not tied to an entry in a
    // string table. Code that walks the sets must handle an empty key, and not only here.
    static const LabelSet set = make("Save", {"저장", "OK", "확인"}, "commit button of the Save As panel, matched exactly.", std::nullopt, {});
    return set;
}

// Whole titles only. Stereo is contained in Mono->Stereo, and the same holds for the Korean,
// Japanese and Chinese forms, so containment would choose a different channel layout than the one
// asked for.
const AXLocalePolicy::LabelSet& AXLocalePolicy::pluginFormatStereoMenuItem() {
    static const LabelSet set = make("Stereo", {"스테레오", "ステレオ", "Estéreo", "Stéréo", "立体声", "立體聲"}, "plug-in format leaf Stereo.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Stereo#value", {});
    return set;
}

// The word occurs in two sibling leaves, Mono->Stereo and Dual Mono, and begins the German
// Monokanäle. Languages that write Mono like English are covered by the canonical form.
const AXLocalePolicy::LabelSet& AXLocalePolicy::pluginFormatMonoMenuItem() {
    static const LabelSet set = make("Mono", {"모노", "モノラル", "单声道", "單聲道"}, "plug-in format leaf Mono.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Mono#value", {});
    return set;
}

// The arrow is the two ASCII characters - and >, in the localised forms as well; a typographic
// arrow would not match. In the key the > is written %3E.
const AXLocalePolicy::LabelSet& AXLocalePolicy::pluginFormatMonoToStereoMenuItem() {
    static const LabelSet set = make("Mono->Stereo", {"모노->스테레오", "モノラル->ステレオ", "Mono->Estéreo", "Mono->Stéréo", "单声道->立体声", "單聲道->立體聲"}, "plug-in format leaf Mono->Stereo.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Mono-%3EStereo#value", {});
    return set;
}

// Spanish reverses the order, Mono dual, and German uses the single word Monokanäle. A test for
// the two English words in sequence would therefore not carry over to these languages.
const AXLocalePolicy::LabelSet& AXLocalePolicy::pluginFormatDualMonoMenuItem() {
    static const LabelSet set = make("Dual Mono", {"듀얼 모노", "デュアルモノ", "Monokanäle", "Mono dual", "双单声道", "雙單聲道"}, "plug-in format leaf Dual Mono.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Dual%20Mono#value", {});
    return set;
}

// A very broad keyword when matched inside longer text: play is found in playhead, 再生 in 再生ヘッド,
// lecture in tête de lecture and 播放 in 播放头位置. Check transportNegativeGuard before accepting a
// control as Play.
const AXLocalePolicy::LabelSet& AXLocalePolicy::transportPlayLabel() {
    // Portuguese has two entries, reproduzir and Reproduz, and the further source key points to
    // the pt table for the second. The language folder of a source key is thus not fixed to en.
    static const LabelSet set = make("play", {"재생", "再生", "Wiedergabe", "reproducir", "lecture", "riproduci", "reproduzir", "播放", "Reproduz"}, "the Play transport control.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/play#value", {"logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/pt/StrTransportBtns%7C%7C%7CPlay#value"});
    return set;
}

// Text alone cannot settle this one, because the track headers have Record controls as well. The
// caller drops those that carry a token of trackArmTokens; without that step a press could arm one
// track instead of starting a recording.
const AXLocalePolicy::LabelSet& AXLocalePolicy::transportRecordLabel() {
    static const LabelSet set = make("Record", {}, "the Record transport control (per-track arm tokens excluded by the caller).", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/StrTransportBtns%7C%7C%7CRecord#value", {});
    return set;
}

// The variant loop makes this set match Loop Browser and Live Loops Grid when used by containment,
// and 循环 does the same for 循环浏览器. Those labels are listed in transportNegativeGuard, so apply that
// guard first. Ciclo serves Spanish and Italian.
const AXLocalePolicy::LabelSet& AXLocalePolicy::transportCycleLabel() {
    static const LabelSet set = make("cycle", {"loop", "사이클", "サイクル", "Ciclo", "Repetição", "循环", "循環"}, "the Cycle transport control.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/StrTransportBtns%7C%7C%7CCycle#value", {});
    return set;
}

// Without the colon this is the plain submenu. It is also a prefix of the manufacturer items
// handled by audioUnitsPrefixLabel, so compare the whole title to avoid picking one manufacturer's
// entry.
const AXLocalePolicy::LabelSet& AXLocalePolicy::audioUnitsMenuItem() {
    static const LabelSet set = make("Audio Units", {"音频单元", "音訊單元"}, "the Audio Units item of a plug-in menu.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Audio%20Units#value", {});
    return set;
}

// The manufacturer's name follows the colon, so only a prefix comparison can work. The colon
// differs by language: French has a space before it, Simplified Chinese uses the ASCII one and
// Traditional Chinese the full-width ：. Treating them as equal requires the entries, not just
// trimming.
const AXLocalePolicy::LabelSet& AXLocalePolicy::audioUnitsPrefixLabel() {
    static const LabelSet set = make("Audio Units:", {"Audio Units :", "音频单元:", "音訊單元："}, "prefix of the Audio Units manufacturer items of a plug-in menu.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Audio%20Units%3A#value", {});
    return set;
}

// The label is Utility while the source key is written UTILITY. The canonical form follows what
// the menu shows, so a case-sensitive comparison works with the label but would not with the last
// part of the key.
const AXLocalePolicy::LabelSet& AXLocalePolicy::pluginUtilityCategoryLabel() {
    static const LabelSet set = make("Utility", {}, "the Utility category of a plug-in menu.", "logic-canon://strings/Contents%2FFrameworks%2FMAMixer.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/UTILITY#value", {});
    return set;
}

// Precount is accepted as a further wording beside the localised ones. The control toggles, so its
// value, and not the presence of the label, tells whether the count-in is on.
const AXLocalePolicy::LabelSet& AXLocalePolicy::transportCountInLabel() {
    static const LabelSet set = make("Count In", {"Einzählen", "Compás de entrada", "Décompte", "Precount", "カウントイン", "카운트 인", "Contagem preparatória", "预备", "預備拍"}, "the Count In transport control.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/StrTransportBtns%7C%7C%7CCount%20In#value", {});
    return set;
}

// Forms range from the single word click to the longer Metronome Click. With containment the short
// ones already accept the long; with equality each is needed. Italian, Spanish and Portuguese
// differ only in an accent, so they need separate entries unless accents are folded.
const AXLocalePolicy::LabelSet& AXLocalePolicy::transportMetronomeLabel() {
    static const LabelSet set = make("metronome", {"click", "Metronome Click", "메트로놈 클릭", "메트로놈", "클릭", "メトロノームクリック", "メトロノーム", "クリック", "Metronom", "Metrónomo", "Métronome", "Metronomo", "Metrônomo", "节拍器", "節拍器"}, "the metronome transport control.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Metronome#value", {});
    return set;
}

// Three English spellings are listed: one word, two words and a hyphen. The Japanese オートパンチ
// contains パン, a form of sliderPanHint, so a pan lookup has to be limited to sliders to stay clear
// of this checkbox.
const AXLocalePolicy::LabelSet& AXLocalePolicy::transportAutopunchCheckbox() {
    static const LabelSet set = make("Autopunch", {"Auto Punch", "Auto-Punch", "오토펀치", "オートパンチ", "Pinchazo preprogramado", "Punch automatico", "Punch automático", "自动插入", "自動錄音"}, "the control bar's Autopunch checkbox, pressed with AXPress.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/StrTransportBtns%7C%7C%7CAutopunch#value", {});
    return set;
}

// Used to rule controls out and not to find them. The Korean token 활성화 is the second word of 녹음
// 활성화, the track's record-enable label, so a control with that label is recognised as belonging to
// a track and not to the transport.
const AXLocalePolicy::LabelSet& AXLocalePolicy::trackArmTokens() {
    static const LabelSet set = make("arm", {"활성화"}, "tokens that mark a per-track record-arm control, to tell it apart from transport Record.", std::nullopt, {});
    return set;
}

// The same forms appear in tempoSliderLabel, so changing one set calls for a look at the other.
// Languages that write Tempo need no entry beyond the canonical one; Ritmo is Spanish and
// Andamento Portuguese.
const AXLocalePolicy::LabelSet& AXLocalePolicy::tempoFieldLabel() {
    static const LabelSet set = make("tempo", {"bpm", "템포", "テンポ", "Ritmo", "Andamento", "速度", "拍速"}, "description of a tempo text field or slider.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Tempo%23mti#value", {});
    return set;
}

// Includes the bare word position, which accepts far more than the playhead field when matched
// loosely. For a strict identification use playheadPositionGroupLabel, which leaves that word out.
const AXLocalePolicy::LabelSet& AXLocalePolicy::playheadPositionFieldLabel() {
    static const LabelSet set = make("position", {"playhead position", "재생헤드 위치", "再生ヘッドの位置", "Position der Abspielposition", "Posición del cursor de reproducción", "Position de la tête de lecture", "Posizione testina di riproduzione", "Posição do Cursor de Reprodução", "播放头位置", "播放磁頭位置"}, "description of the playhead position text field.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Playhead%20Position#value", {});
    return set;
}

// Omits the bare position so that the strict match cannot settle on some other position field.
// Resolve this group first and look for the bar and beat sliders within it, since their own labels
// are too short to be searched for across the whole window.
const AXLocalePolicy::LabelSet& AXLocalePolicy::playheadPositionGroupLabel() {
    static const LabelSet set = make("playhead position", {"재생헤드 위치", "再生ヘッドの位置", "Position der Abspielposition", "Posición del cursor de reproducción", "Position de la tête de lecture", "Posizione testina di riproduzione", "Posição do Cursor de Reprodução", "播放头位置", "播放磁頭位置"}, "the Playhead Position group of the control bar, read with `exactStrict` before its bar and beat sliders are resolved.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Playhead%20Position#value", {});
    return set;
}

// Each form has two %@ marks, and in each of them the first is the start and the second the end.
// For Region starts at 5 and ends at 9, the captures are 5 and then 9. A new translation that
// names the end first could not share patterns that rely on this order.
const AXLocalePolicy::LabelSet& AXLocalePolicy::regionDescriptionTemplate() {
    // Everything outside the two marks is literal text, including the full stop that closes the
    // Korean sentence and the full-width comma in the Chinese ones. When patterns are derived,
    // that text has to be escaped so its punctuation is not read as pattern syntax.
    static const LabelSet set = make("Region starts at %@ and ends at %@", {"리전은 %@에서 시작하여 %@에서 끝납니다.", "リージョンの開始位置は%@、終了位置は%@です", "Region beginnt bei %@ und endet bei %@", "El pasaje comienza en %@ y termina en %@", "La région commence à %@ et se termine à %@", "Inizio regione: %@; fine regione: %@", "A região começa em %@ e termina em %@", "片段开始于 %@，结束于 %@", "區段起始於 %@，並結束於 %@"}, "the sentence Logic Pro uses as a region's AXDescription; source of `regionBarsPatterns`.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Region%20starts%20at%20%25%40%20and%20ends%20at%20%25%40#value", {});
    return set;
}

// Not sufficient alone: the word says that a field belongs to the cycle range, and
// cycleRangeEndLabel or cycleRangeStartLabel says which end it is. The transport button has its
// own set, transportCycleLabel.
const AXLocalePolicy::LabelSet& AXLocalePolicy::cycleRangeLabel() {
    static const LabelSet set = make("Cycle", {}, "the word Cycle in a transport-bar field description; combined with a side.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Cycle#value", {});
    return set;
}

// Keep the order stated in the note when changing the reader: the end side is asked first and this
// set only when that fails. 開始 serves both Japanese and Traditional Chinese, while Simplified
// Chinese has 开始.
const AXLocalePolicy::LabelSet& AXLocalePolicy::cycleRangeStartLabel() {
    static const LabelSet set = make("Start", {"시작", "開始", "Inicio", "Départ", "Inizio", "Iniciar", "开始"}, "the start side of the cycle range; tested after the end side.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Start#value", {});
    return set;
}

// Has two Korean wordings, 종료 and 끝. Some forms contain others, as End in Ende and Fin in Fine, so
// under containment a match does not tell the language of the interface.
const AXLocalePolicy::LabelSet& AXLocalePolicy::cycleRangeEndLabel() {
    static const LabelSet set = make("End", {"종료", "終了", "Ende", "Fin", "Fine", "Fim", "结束", "結束", "끝"}, "the end side of the cycle range; tested before the start side.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/End#value", {});
    return set;
}

// The same source key backs transportContainerLabel, where control bar is one of the variants.
// This set is the narrow one, with a single form; the other also accepts transport and the
// localised names.
const AXLocalePolicy::LabelSet& AXLocalePolicy::controlBarGroupLabel() {
    static const LabelSet set = make("control bar", {}, "description of the control-bar group.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/StrTabBtnLabel%7C%7C%7CControl%20Bar#value", {});
    return set;
}

// Needs the whole description because bar is contained in control bar, the group around it. A
// containment search that starts at the control bar would match the container before it reached
// the slider.
const AXLocalePolicy::LabelSet& AXLocalePolicy::playheadBarSliderLabel() {
    static const LabelSet set = make("bar", {}, "bar slider of the Playhead Position group; whole-description match.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/bar#value", {});
    return set;
}

// Compare as a whole: beat is contained in beats, the display-mode item. The key is written Beat
// with a capital, so the label and its source differ in case.
const AXLocalePolicy::LabelSet& AXLocalePolicy::playheadBeatSliderLabel() {
    static const LabelSet set = make("beat", {}, "beat slider of the Playhead Position group; whole-description match.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Beat#value", {});
    return set;
}

// Absence of this slider is not an error by itself; it means the display shows another mode. To
// read or set the division, choose displayModeBeatsMenuItem through
// controlBarDisplayModePopupLabel first, then resolve the group's sliders again.
const AXLocalePolicy::LabelSet& AXLocalePolicy::playheadDivisionSliderLabel() {
    static const LabelSet set = make("division", {}, "division slider, present only while the display mode is beats.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/division#value", {});
    return set;
}

// The finest of the four position sliders, subject to the same display mode as the division
// slider. A position that needs ticks cannot be set exactly while only bar and beat are available.
const AXLocalePolicy::LabelSet& AXLocalePolicy::playheadTickSliderLabel() {
    static const LabelSet set = make("tick", {}, "tick slider, present only while the display mode is beats.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/tick#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::keySignaturePopupLabel() {
    static const LabelSet set = make("Key Signature", {}, "the control bar's key-signature pop-up, by its whole description.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Key%20Signature#value", {});
    return set;
}

// Opening this pop-up is the way to make the division and tick sliders appear. The choice changes
// what the user sees, so a caller that switches the mode for its own work should know the mode
// that was set before.
const AXLocalePolicy::LabelSet& AXLocalePolicy::controlBarDisplayModePopupLabel() {
    static const LabelSet set = make("display mode", {}, "the control bar's display-mode pop-up.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Display%20Mode#value", {});
    return set;
}

// After this item is chosen the position group gains sliders, so elements looked up earlier have
// to be fetched again. The plural s is essential to keep it apart from playheadBeatSliderLabel.
const AXLocalePolicy::LabelSet& AXLocalePolicy::displayModeBeatsMenuItem() {
    static const LabelSet set = make("beats", {}, "the display-mode item that makes the Playhead Position group show bar, beat, division and tick.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/beats#value", {});
    return set;
}

// Ritmo and Andamento keep their capital in this set while the description is compared in lower
// case, so the comparison has to fold both sides; folding only the description could never equal
// those two.
const AXLocalePolicy::LabelSet& AXLocalePolicy::tempoSliderLabel() {
    static const LabelSet set = make("tempo", {"bpm", "템포", "テンポ", "Ritmo", "Andamento", "速度", "拍速"}, "the tempo slider; whole lower-cased description.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Tempo%23mti#value", {});
    return set;
}

// Leaves out bpm, the only difference from tempoSliderLabel. Under substring matching a unit such
// as bpm would accept any text that merely states a tempo value, so do not merge the two sets.
const AXLocalePolicy::LabelSet& AXLocalePolicy::tempoSliderContainsLabel() {
    static const LabelSet set = make("tempo", {"템포", "テンポ", "Ritmo", "Andamento", "速度", "拍速"}, "the tempo slider in transport-state reads; substring match without the bpm form.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Tempo%23mti#value", {});
    return set;
}

// Several Korean wordings are listed because the label was not uniform; 가로 확대 is also the
// beginning of 가로 확대/축소. Under substring matching the shorter accepts the longer, but keeping both
// leaves the set usable for exact comparison.
const AXLocalePolicy::LabelSet& AXLocalePolicy::horizontalZoomSlider() {
    static const LabelSet set = make("Horizontal Zoom", {"가로 확대/축소", "가로 확대", "横方向にズーム", "수평 확대/축소", "Horizontal-Zoom", "Zoom horizontal", "Zoom orizzontale", "水平缩放", "水平縮放"}, "the arrange window's horizontal zoom slider; description substring.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Horizontal%20Zoom#value", {});
    return set;
}

// Matched exactly, unlike its horizontal counterpart, so a description with anything added to
// Vertical Zoom is refused. Both phrases are also in sliderZoomExclusion, which keeps these
// sliders out of the search for volume and pan.
const AXLocalePolicy::LabelSet& AXLocalePolicy::verticalZoomSlider() {
    static const LabelSet set = make("Vertical Zoom", {}, "the arrange window's vertical zoom slider; exact description.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Vertical%20Zoom#value", {});
    return set;
}

// Waiting for this area is the last check after creating a project, as an accepted chooser does
// not yet mean that a window exists. The Asian forms equal those of the Track menu, so look among
// the window's content and not in the menu bar.
const AXLocalePolicy::LabelSet& AXLocalePolicy::arrangeTracksAreaLabel() {
    static const LabelSet set = make("Tracks", {"트랙", "トラック", "Spuren", "Pistas", "Pistes", "Tracce", "轨道", "音軌"}, "the Tracks area; proves an arrange window exists after a new project.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/StrTabBtnLabel%7C%7C%7CTracks#value", {});
    return set;
}

// Two German wordings are accepted, Ton aus and Stumm. The two source keys, Mute#acc and Mute, are
// separate strings for the same word. The label does not change with the state, so read the
// button's value to know if the track is muted.
const AXLocalePolicy::LabelSet& AXLocalePolicy::trackMuteButtonLabel() {
    static const LabelSet set = make("Mute", {"음소거", "ミュート", "Ton aus", "Stumm", "Silenciar", "Muet", "Muto", "静音", "靜音"}, "a track header's Mute button; description substring.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Mute%23acc#value", {"logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Mute#value"});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::trackSoloButtonLabel() {
    static const LabelSet set = make("Solo", {}, "a track header's Solo button; description substring.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Solo%23acc#value", {});
    return set;
}

// Rec is contained in Record, and 녹음 in 녹음 활성화, so by substring this set also accepts the checkbox
// described by trackRecordEnableCheckboxLabel. The transport's Record would match too, so search
// inside a single track header.
const AXLocalePolicy::LabelSet& AXLocalePolicy::trackRecordButtonLabel() {
    static const LabelSet set = make("Record", {"Rec", "녹음 활성화", "레코드 활성화", "Aufnahme", "녹음", "録音", "Grabar", "Enregistrement", "Registra", "Gravação", "录音", "錄音"}, "a track header's Record (arm) button; description substring.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Record%23mti#value", {});
    return set;
}

// The canonical form is Korean and the English Record Enable is a variant. The whole description
// has to be equal, which is why the plain Record is listed on its own: it would not be found as a
// part of the longer label.
const AXLocalePolicy::LabelSet& AXLocalePolicy::trackRecordEnableCheckboxLabel() {
    static const LabelSet set = make("녹음 활성화", {"Record Enable", "Record", "録音を可能にする", "Aufnahme aktivieren", "Activar grabación", "Enregistrement activé", "Abilita registrazione", "Ativar Gravação", "录音启用", "錄音啟用"}, "a track header's record-enable checkbox; whole description.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Record%20Enable#value", {});
    return set;
}

// The French form has the typographic apostrophe ’ and not the ASCII one. Retyping it as ' would
// produce a different string that an exact or substring comparison rejects; the same care is
// needed wherever this file has that character.
const AXLocalePolicy::LabelSet& AXLocalePolicy::trackInputMonitoringLabel() {
    static const LabelSet set = make("Input Monitoring", {"입력 모니터링", "入力モニタリング", "Input-Monitoring", "Monitorización de entrada", "Monitoring de l’entrée", "Monitoraggio ingresso", "Monitoramento de Entrada", "输入监听", "輸入監聽"}, "a track header's Input Monitoring checkbox; description substring.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Input%20Monitoring%23acc#value", {"logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Input%20Monitoring#value"});
    return set;
}

// Apply this gate before the mode words. Read, write, touch and off are common in other
// descriptions, and without the gate a control that has nothing to do with automation could be
// reported as being in one of those modes.
const AXLocalePolicy::LabelSet& AXLocalePolicy::automationModeContext() {
    static const LabelSet set = make("automation", {}, "gates the automation-mode read to the automation control.", "logic-canon://strings/Contents%2FFrameworks%2FMAMixer.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/automation#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::automationModeWrite() {
    static const LabelSet set = make("write", {"쓰기"}, "automation mode Write.", "logic-canon://strings/Contents%2FFrameworks%2FMAMixer.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Write#value", {});
    return set;
}

// Has no source key, in contrast to the Write, Touch, Latch, Read and Off sets around it. The mode
// is one of several alternatives for one control, so test these words only after
// automationModeContext has matched.
const AXLocalePolicy::LabelSet& AXLocalePolicy::automationModeTrimTokens() {
    static const LabelSet set = make("trim", {"트림"}, "automation mode Trim.", std::nullopt, {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::automationModeTouch() {
    static const LabelSet set = make("touch", {"터치"}, "automation mode Touch.", "logic-canon://strings/Contents%2FFrameworks%2FMAMixer.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Touch#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::automationModeLatch() {
    static const LabelSet set = make("latch", {"래치"}, "automation mode Latch.", "logic-canon://nibstrings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FAllTracksToWriteMode.strings/en/31.title#value", {});
    return set;
}

// Holds the lower-case word and the Korean one for reading the mode.
// pluginNameAutomationReadFilter has similar words for the opposite use, to reject such a label
// where a plug-in name was expected.
const AXLocalePolicy::LabelSet& AXLocalePolicy::automationModeRead() {
    static const LabelSet set = make("read", {"읽기"}, "automation mode Read.", "logic-canon://strings/Contents%2FFrameworks%2FMAMixer.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Read#value", {});
    return set;
}

// An explicit Off is information in itself. When no mode word is found the mode is unknown, and
// reporting that as off would hide a failed read.
const AXLocalePolicy::LabelSet& AXLocalePolicy::automationModeOff() {
    static const LabelSet set = make("off", {}, "an explicit automation Off token.", "logic-canon://strings/Contents%2FFrameworks%2FMAMixer.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Off#value", {});
    return set;
}

// Case counts here: Default matches and default does not. The capital helps separate a preset
// pop-up's value from running text in lower case. A user's preset may have a name without any of
// these words, so no match does not prove that there is no preset.
const AXLocalePolicy::LabelSet& AXLocalePolicy::pluginPresetPopupTokens() {
    static const LabelSet set = make("Preset", {"프리셋", "Default", "기본"}, "case-sensitive substrings of a plug-in window's preset pop-up value.", std::nullopt, {});
    return set;
}

// Last resort means that more specific ways of finding the ruler are to be tried first. One common
// word matches other marker elements as well, such as the Marker List, so check what kind of
// element was found.
const AXLocalePolicy::LabelSet& AXLocalePolicy::markerRulerKeywords() {
    static const LabelSet set = make("marker", {}, "last-resort keyword for the marker ruler container.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/StrTabBtnLabel%7C%7C%7CMarker#value", {});
    return set;
}

// The last Korean entry is the panel's name without a verb and is contained in 라이브러리 보기. It
// carries no direction, so look for libraryPanelLabel first; pressing the item while the panel is
// open may close it.
const AXLocalePolicy::LabelSet& AXLocalePolicy::showLibraryMenuItem() {
    static const LabelSet set = make("Show Library", {"라이브러리 보기", "ライブラリを表示", "Bibliothek einblenden", "Mostrar Biblioteca", "Afficher Bibliothèque", "Mostra libreria", "显示资源库", "顯示「資料庫」", "라이브러리"}, "View-menu item that shows the Library.", std::nullopt, {});
    return set;
}

// The whole description is required because, ignoring case, library is also contained in Show
// Library. Finding the panel is the evidence that the menu item worked.
const AXLocalePolicy::LabelSet& AXLocalePolicy::libraryPanelLabel() {
    static const LabelSet set = make("library", {}, "the Library panel, by its whole description.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Library%23acc#value", {});
    return set;
}

// Broader than controlBarGroupLabel: it adds transport as the canonical form and the localised
// names, and accepts them inside longer metadata. Once the container is found, the transport
// buttons are looked for within it, which spares them much of the ambiguity their short words
// would have across the window.
const AXLocalePolicy::LabelSet& AXLocalePolicy::transportContainerLabel() {
    static const LabelSet set = make("transport", {"control bar", "컨트롤 막대", "コントロールバー", "Steuerungsleiste", "Barra de controles", "Barre des commandes", "Barra di controllo", "控制条", "控制列"}, "the transport (control bar) container, by metadata substring.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/StrTabBtnLabel%7C%7C%7CControl%20Bar#value", {});
    return set;
}

// Family means that related buttons share this word, so a match may be a variation of Stop and not
// the plain button. The rewind and forward sets below work in the same way, and a caller that
// needs one exact button has to look at the full label.
const AXLocalePolicy::LabelSet& AXLocalePolicy::transportStopFamily() {
    static const LabelSet set = make("stop", {}, "the Stop family of transport buttons.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/StrTransportBtns%7C%7C%7CStop#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::transportRewindFamily() {
    static const LabelSet set = make("rewind", {}, "the Rewind family of transport buttons.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/StrTransportBtns%7C%7C%7CRewind#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::transportForwardFamily() {
    static const LabelSet set = make("forward", {}, "the Forward family of transport buttons.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/StrTransportBtns%7C%7C%7CForward#value", {});
    return set;
}

// Applied as a veto before the keywords: Catch Playhead contains play, Loop Browser contains loop,
// and Session Player contains play again. Without the veto each of them could be pressed or read
// as Play or Cycle. A new transport keyword should prompt a check for labels that contain it.
const AXLocalePolicy::LabelSet& AXLocalePolicy::transportNegativeGuard() {
    // Some phrases are present in two letter cases, such as session player and Session Player, so
    // they match with or without case folding. The main key covers Catch Playhead and the five
    // further keys cover the thumb, the Loop Browser, Session Player and the two Live Loops Grid
    // labels.
    static const LabelSet set = make("catch playhead", {"playhead position", "playhead thumb", "loop browser", "session player", "show/hide live loops grid", "live loops grid", "재생헤드 캐치", "재생헤드 위치", "재생헤드 썸네일", "루프 브라우저", "live loop 그리드 보기/가리기", "Abspielposition folgen", "Seguir cursor al reproducir", "Capturer la tête de lecture", "Segui testina di riproduzione", "再生ヘッドをキャッチします", "Seguir o cursor de reprodução", "跟随播放头", "抓取播放磁頭", "Symbol der Abspielposition", "Cuadro de cursor de reproducción", "Barre de défilement de la tête de lecture", "Testina di riproduzione", "再生ヘッドのつまみ", "Miniatura do cursor de reprodução", "播放头缩略图", "播放磁頭指標", "Loop-Übersicht", "Explorador de loops", "Navigateur de boucles", "Browser Loop", "ループブラウザ", "Navegador de Loops", "循环浏览器", "循環樂段瀏覽器", "Session Player", "伴奏乐手", "Live Loops-Raster ein-/ausblenden", "Mostrar/ocultar parrilla de Live Loops", "Afficher/Masquer la grille des Live Loops", "Mostra/nascondi griglia Live Loops", "Live Loopsグリッドを表示/非表示", "Live Loop 그리드 보기/가리기", "Mostrar/Ocultar Grade de Live Loops", "显示/隐藏实时循环乐段网格", "顯示/隱藏即時循環樂段格線", "Live Loops-Raster", "Parrilla de Live Loops", "Grille des Live Loops", "Griglia Live Loops", "Live Loopsグリッド", "Live Loop 그리드", "Grade de Live Loops", "实时循环乐段网格", "即時循環樂段格線"}, "labels that carry a transport keyword but are not transport controls.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Catch%20Playhead#value", {"logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Playhead%20thumb#value", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Loop%20Browser%23acc#value", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Session%20Player#value", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Show%2FHide%20Live%20Loops%20Grid#value", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Live%20Loops%20Grid#value"});
    return set;
}

// The inspector shows channel strips of its own, as leftInspectorStripHelpKeyword describes. If
// its subtree were not skipped, those strips could be taken for the Mixer and a change would go to
// the wrong set of strips.
const AXLocalePolicy::LabelSet& AXLocalePolicy::inspectorAncestorLabel() {
    static const LabelSet set = make("inspector", {}, "an inspector ancestor, which Mixer-area detection skips.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/StrViewBtns%7C%7C%7CInspector#value", {});
    return set;
}

// The exact name is needed since mixer is contained in Show Mixer and Hide Mixer. Normalise the
// element's name before comparing, and keep the label here in its normalised lower-case form.
const AXLocalePolicy::LabelSet& AXLocalePolicy::mixerContainerLabel() {
    static const LabelSet set = make("mixer", {}, "the Mixer container, by exact normalised name.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/StrTabBtnLabel%7C%7C%7CMixer#value", {});
    return set;
}

// This is the switch for the Mixer and mixerContainerLabel is the thing switched. Their keys come
// from different groups, StrViewBtns here and StrTabBtnLabel there. After a press, confirm with
// the container, as the checkbox alone does not show that the Mixer can be read.
const AXLocalePolicy::LabelSet& AXLocalePolicy::controlBarMixerCheckbox() {
    static const LabelSet set = make("Mixer", {}, "the control bar's Mixer checkbox.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/StrViewBtns%7C%7C%7CMixer#value", {});
    return set;
}

// A new strip changes the number and order of strips, so strip references taken before the press
// should not be reused by index. Count the strips before and after to confirm that one was added.
const AXLocalePolicy::LabelSet& AXLocalePolicy::createAuxChannelStripMenuItem() {
    static const LabelSet set = make("Create New Auxiliary Channel Strip", {}, "Mixer Options item that creates an auxiliary channel strip.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Create%20New%20Auxiliary%20Channel%20Strip#value", {});
    return set;
}

// Works on the selected strips, so the selection has to be set and checked first. Strip and track
// are different things here: the strips exist already and only the tracks are added.
const AXLocalePolicy::LabelSet& AXLocalePolicy::createTracksForStripsMenuItem() {
    static const LabelSet set = make("Create Tracks for Selected Channel Strips", {}, "Mixer Options item that creates tracks for the selected strips.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Create%20Tracks%20for%20Selected%20Channel%20Strips#value", {});
    return set;
}

// Read the button's value, not its label, to learn the format: the label is the same on each
// strip. The phrase is also in nonInsertSlotFragments, so this button is kept out of the list of
// empty insert slots.
const AXLocalePolicy::LabelSet& AXLocalePolicy::channelModeButtonLabel() {
    static const LabelSet set = make("channel mode", {}, "a strip's channel-mode button, whose string value names the channel format.", "logic-canon://strings/Contents%2FFrameworks%2FMAMixer.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/channel%20mode#value", {});
    return set;
}

// Excluded from empty-slot enumeration by the shorter fragment gain reduction in
// nonInsertSlotFragments. A change to the wording here should be checked against that fragment, as
// the exclusion works only while this label contains it.
const AXLocalePolicy::LabelSet& AXLocalePolicy::gainReductionMeterLabel() {
    static const LabelSet set = make("gain reduction meter", {}, "a strip's gain-reduction meter button.", "logic-canon://strings/Contents%2FFrameworks%2FMAMixer.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/gain%20reduction%20meter#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::mixerModeSingleRadio() {
    static const LabelSet set = make("Single", {}, "the Mixer's Single mode radio button.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Single#value", {});
    return set;
}

// Has the same word as arrangeTracksAreaLabel but another source key and role. Single, Tracks and
// All are alternatives of one choice, so selecting this one deselects another and changes which
// strips can be enumerated.
const AXLocalePolicy::LabelSet& AXLocalePolicy::mixerModeTracksRadio() {
    static const LabelSet set = make("Tracks", {}, "the Mixer's Tracks mode radio button.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Tracks#value", {});
    return set;
}

// All is contained in many titles, for instance All Plug-in Windows, so the whole label and the
// radio-button role are both needed. A search for a strip that finds nothing in another mode may
// succeed in this one.
const AXLocalePolicy::LabelSet& AXLocalePolicy::mixerModeAllRadio() {
    static const LabelSet set = make("All", {}, "the Mixer's All mode radio button.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/All#value", {});
    return set;
}

// The type filters show or hide strips of one kind. A strip that cannot be found may exist and
// merely be filtered out, so look at these filters before concluding that it is absent.
const AXLocalePolicy::LabelSet& AXLocalePolicy::mixerTypeFilterAudio() {
    static const LabelSet set = make("Audio", {}, "the Mixer's Audio type filter.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Audio#value", {});
    return set;
}

// Belongs to the View menu inside the Mixer and not to the one in the menu bar, although both
// menus are called View. Resolve the Mixer first and open its own menu from there.
const AXLocalePolicy::LabelSet& AXLocalePolicy::mixerScrollToMenuItem() {
    static const LabelSet set = make("Scroll To", {}, "the Scroll To submenu of the Mixer's own View menu.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Scroll%20To#value", {});
    return set;
}

// Outputs is the plural leaf, while mixerTypeFilterOutput has the singular, so equality separates
// them and containment does not. Scrolling brings strips into view without changing which types
// are shown.
const AXLocalePolicy::LabelSet& AXLocalePolicy::mixerScrollToOutputsMenuItem() {
    static const LabelSet set = make("Outputs", {}, "its Outputs leaf.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Outputs#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::mixerTypeFilterInst() {
    static const LabelSet set = make("Inst", {}, "the Mixer's instrument type filter.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Inst#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::mixerTypeFilterAux() {
    static const LabelSet set = make("Aux", {}, "the Mixer's Aux type filter.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Aux#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::mixerTypeFilterBus() {
    static const LabelSet set = make("Bus", {}, "the Mixer's Bus type filter.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Bus#value", {});
    return set;
}

// The key is Input#mix, which separates this filter from the Input of inputPopupLabel, taken from
// the MAMixer framework. The visible words are equal, so only the place in the window tells a
// filter from a strip's input control.
const AXLocalePolicy::LabelSet& AXLocalePolicy::mixerTypeFilterInput() {
    static const LabelSet set = make("Input", {}, "the Mixer's Input type filter.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Input%23mix#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::mixerTypeFilterOutput() {
    static const LabelSet set = make("Output", {}, "the Mixer's Output type filter.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Output%23mix#value", {});
    return set;
}

// The slash is part of the one label and is written %2F in the key. One filter covers both kinds
// of strip, so switching it cannot show masters while hiding VCAs.
const AXLocalePolicy::LabelSet& AXLocalePolicy::mixerTypeFilterMasterVCA() {
    static const LabelSet set = make("Master/VCA", {}, "the Mixer's Master/VCA type filter.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Master%2FVCA#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::mixerTypeFilterMIDI() {
    static const LabelSet set = make("MIDI", {}, "the Mixer's MIDI type filter (MIDI in every language).", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/MIDI#value", {});
    return set;
}

// Sorts sliders into kinds together with the three sets below. Ask about send and zoom before
// volume and pan, so that a send level is not taken for the strip's fader and then changed.
const AXLocalePolicy::LabelSet& AXLocalePolicy::sliderSendHint() {
    // The Spanish form includes curly quotation marks, and so does the Chinese one; the French
    // form ends in a space. All of that is part of the literals, so cleaning up the punctuation or
    // trimming only this side would alter what is accepted.
    static const LabelSet set = make("send", {"센드", "Send Level knob", "센드 레벨 노브", "センドレベルノブ", "Send-Drehregler", "Botón “Nivel de envío”", "Potentiomètre Niveau d’envoi ", "“发送电平”旋钮"}, "marks a slider as a send control.", "logic-canon://quickhelp/QuickHelp/en/INS_011_SendLevelKnob#Title", {});
    return set;
}

// Works as an exclusion: a slider that matches is dropped before the volume and pan hints are
// tried. The single word zoom covers most of the longer Latin entries when case is ignored, and 확대
// covers the long Korean ones, but the Japanese and Chinese forms stand by themselves.
const AXLocalePolicy::LabelSet& AXLocalePolicy::sliderZoomExclusion() {
    static const LabelSet set = make("zoom", {"확대", "Horizontal Zoom", "Vertical Zoom", "Horizontal-Zoom", "Vertikal-Zoom", "Zoom horizontal", "Zoom vertical", "Zoom orizzontale", "Zoom verticale", "横方向にズーム", "縦方向にズーム", "수평 확대/축소", "수직 확대/축소", "水平缩放", "垂直缩放", "水平縮放", "垂直縮放"}, "excludes the zoom sliders when looking for volume and pan.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Horizontal%20Zoom#value", {"logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Vertical%20Zoom#value"});
    return set;
}

// Fader is accepted beside volume because both words name the same control. A hint shows only the
// kind of slider; which strip it belongs to has to come from the element that contains it.
const AXLocalePolicy::LabelSet& AXLocalePolicy::sliderVolumeHint() {
    static const LabelSet set = make("volume", {"fader", "볼륨", "ボリューム", "Volumen", "音量"}, "marks a slider as a volume fader.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Volume%23acc#value", {});
    return set;
}

// Three letters match a lot as a substring: pan is also in panel and expand. Use the hint on
// sliders only, after the send and zoom checks. 밸런스 is Balance, so a balance control counts as pan
// here.
const AXLocalePolicy::LabelSet& AXLocalePolicy::sliderPanHint() {
    static const LabelSet set = make("pan", {"panning", "패닝", "밸런스", "パン", "声像", "相位"}, "marks a slider as a pan control.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Pan%23par#value", {});
    return set;
}

// The same word as pluginEditorBypassLabel but drawn by another framework, MAGUI instead of
// MAToolKit. This one is on the Mixer strip, so its state can be read without opening the
// plug-in's window.
const AXLocalePolicy::LabelSet& AXLocalePolicy::insertSlotBypassLabel() {
    static const LabelSet set = make("bypass", {}, "an insert slot's bypass toggle.", "logic-canon://strings/Contents%2FFrameworks%2FMAGUI.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/bypass#value", {});
    return set;
}

// Here the toggle serves as a marker: a window that has it is a plug-in editor, so a check for
// blocking dialogs should pass over it. Without that exception an open plug-in would look like a
// dialog waiting for an answer.
const AXLocalePolicy::LabelSet& AXLocalePolicy::pluginEditorBypassLabel() {
    static const LabelSet set = make("bypass", {}, "a plug-in window's bypass toggle; an open plug-in window with it is not a blocking dialog.", "logic-canon://strings/Contents%2FFrameworks%2FMAToolKit.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/bypass#value", {});
    return set;
}

// Ranking matters when a slot offers more than one control. Open leads to the inserted plug-in's
// window, while list leads to a choice of plug-ins, from which a press could replace what is
// inserted.
const AXLocalePolicy::LabelSet& AXLocalePolicy::insertSlotOpenLabel() {
    static const LabelSet set = make("open", {}, "an insert slot's open control, ranked first.", "logic-canon://strings/Contents%2FFrameworks%2FMAGUI.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/open#value", {});
    return set;
}

// Taken only when no open control is found. Its label is short enough to be contained in other
// names, for example Open Marker List, which contains open as well, so search among the children
// of the slot.
const AXLocalePolicy::LabelSet& AXLocalePolicy::insertSlotListLabel() {
    static const LabelSet set = make("list", {}, "an insert slot's list control, ranked after open.", "logic-canon://strings/Contents%2FFrameworks%2FMAGUI.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/list#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::menuActionName() {
    static const LabelSet set = make("Menu", {}, "a menu-opening action name.", "logic-canon://strings/Contents%2FFrameworks%2FMAWorkspace.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Menu#value", {});
    return set;
}

// Equal in text to viewMenuTitle, with its key written view in lower case under MAToolKit. Start
// from the plug-in window and read AXDescription; a title search from the application would reach
// the menu bar's View instead.
const AXLocalePolicy::LabelSet& AXLocalePolicy::pluginViewMenuButton() {
    static const LabelSet set = make("View", {}, "a plug-in window's view menu button, by AXDescription.", "logic-canon://strings/Contents%2FFrameworks%2FMAToolKit.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/view#value", {});
    return set;
}

// Controls and Editor are alternatives in the menu opened by pluginViewMenuButton. Switching
// changes the window's content, so parameter elements found in one view have to be looked up again
// in the other.
const AXLocalePolicy::LabelSet& AXLocalePolicy::pluginControlsViewMenuItem() {
    static const LabelSet set = make("Controls", {}, "its Controls item.", "logic-canon://strings/Contents%2FFrameworks%2FMAToolKit.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/PluginWindow_Controls#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::pluginEditorViewMenuItem() {
    static const LabelSet set = make("Editor", {}, "its Editor item.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Editor%23acc#value", {});
    return set;
}

// Smart Control is a prefix of Smart Controls, so the singular matters only for whole comparison.
// The first variant differs from the canonical form just in its capitals, which makes the English
// label match even when case is not folded.
const AXLocalePolicy::LabelSet& AXLocalePolicy::smartControlsToggleLabel() {
    static const LabelSet set = make("smart controls", {"Smart Controls", "Smart Control", "智能控制", "智慧型控制項目"}, "the Smart Controls toggle of a Drummer track's docked pane.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Smart%20Controls%23acc#value", {});
    return set;
}

// Exact rejection is deliberate in effect: a plug-in whose name merely contains Read is still
// accepted as a plug-in. The longer Korean entry, 읽기, 오토메이션이 활성화됨, is one label with a comma in it
// and has to be listed whole for equality to work.
const AXLocalePolicy::LabelSet& AXLocalePolicy::pluginNameAutomationReadFilter() {
    static const LabelSet set = make("Read", {"읽기", "읽기, 오토메이션이 활성화됨"}, "a bare automation-mode slot label, rejected (exact) when reading a plug-in name.", "logic-canon://strings/Contents%2FFrameworks%2FMAMixer.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Read#value", {});
    return set;
}

// Complements the exact filter above. The word automation can stand anywhere in a slot label, so
// this one is tested by substring; the two modes must not be swapped, because a substring test for
// Read would reject far more names.
const AXLocalePolicy::LabelSet& AXLocalePolicy::pluginNameAutomationFilter() {
    static const LabelSet set = make("automation", {}, "automation-mode slot labels, rejected (substring) when reading a plug-in name.", "logic-canon://strings/Contents%2FFrameworks%2FMAMixer.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/automation#value", {});
    return set;
}

// Combines the wording of the accessibility label, audio plug-in, with that of the help text,
// Audio Effect slot, which explains the two source keys. Rule out other kinds of slot with
// nonInsertSlotExclusions before treating a button as free for an insert.
const AXLocalePolicy::LabelSet& AXLocalePolicy::emptyAudioPluginSlotLabel() {
    // Word order and hyphens vary by language, as in Audio-Plug-in, plugin audio and módulo de
    // audio, so no shared fragment could replace the list. The French slot form ends in a space,
    // which is part of the literal.
    static const LabelSet set = make("audio plug-in", {"audio effect", "오디오 플러그인", "오디오 이펙트", "オーディオプラグイン", "Audio-Plug-in", "módulo de audio", "plugin audio", "音频插件", "音訊外掛模組", "module audio", "plug-in de áudio", "Audio Effect slot", "Audioeffekt-Slot", "Ranura de efectos de audio", "Slot d’effet audio ", "オーディオエフェクトスロット", "오디오 이펙트 슬롯", "音频效果插槽"}, "an empty audio plug-in insert slot.", "logic-canon://strings/Contents%2FFrameworks%2FMAMixer.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/audio%20plug-in#value", {"logic-canon://quickhelp/QuickHelp/en/INS_009_InsertSlot#Title"});
    return set;
}

// Send, input and output slots look much like insert slots, being buttons in the same strip. If
// one were taken for an empty insert slot, choosing from its menu would change the routing instead
// of adding a plug-in.
const AXLocalePolicy::LabelSet& AXLocalePolicy::nonInsertSlotExclusions() {
    // Each of the three slots has its help title from its own Quick Help entry, one as the main
    // key and two as further keys. The bare words such as send and 출력 already cover several of the
    // long forms under containment. The French forms end in a space.
    static const LabelSet set = make("send", {"센드", "input", "output", "입력", "출력", "Send slot", "센드 슬롯", "センドスロット", "Send-Slot", "Ranura de envío", "Slot d’envoi ", "发送插槽", "Input slot", "입력 슬롯", "入力スロット", "Input-Slot", "Ranura de entrada", "Slot d’entrée ", "输入插槽", "Output slot", "출력 슬롯", "出力スロット", "Output-Slot", "Ranura de salida", "Slot de sortie ", "输出插槽"}, "send, input and output buttons, excluded when looking for empty insert slots and classifying external MIDI strips.", "logic-canon://quickhelp/QuickHelp/en/INS_010_SendSlot#Title", {"logic-canon://quickhelp/QuickHelp/en/INS_012_InputSlot#Title", "logic-canon://quickhelp/QuickHelp/en/INS_014_OutputSlot#Title"});
    return set;
}

// Wider than nonInsertSlotExclusions, since it also names mute, solo, record, volume, pan and the
// other buttons of a strip. By containment, an added fragment removes each button whose label
// includes it, so a short addition may hide real empty slots from the enumeration.
const AXLocalePolicy::LabelSet& AXLocalePolicy::nonInsertSlotFragments() {
    static const LabelSet set = make("send", {"센드", "input", "입력", "output", "출력", "group", "그룹", "channel mode", "채널 모드", "eq", "setting", "설정", "gain reduction", "게인 축소", "mute", "음소거", "solo", "record", "녹음", "monitor", "모니터링", "volume", "볼륨", "fader", "페이더", "pan", "패닝", "밸런스"}, "fragments of other channel-strip buttons, excluded (case-insensitive containment) when enumerating empty slots.", std::nullopt, {});
    return set;
}

// Order is part of the rule: ask for this type first and go on to audio only when it does not
// match. Swapping the two would let the audio answer win for a strip on which both sets match.
const AXLocalePolicy::LabelSet& AXLocalePolicy::trackTypeGMDevice() {
    static const LabelSet set = make("gm device", {}, "a GM Device external-MIDI strip; tested before the audio type.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/GM%20Device#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::trackTypeAudio() {
    static const LabelSet set = make("audio", {}, "an audio track, by header description.", "logic-canon://nibstrings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FAdvancedSearch.strings/en/34.title#value", {});
    return set;
}

// Software is accepted alone because a header may describe the track by that word. instrumento
// serves Spanish and Portuguese. Under containment the English instrument is already found in
// instrumento but not in the Italian strumento.
const AXLocalePolicy::LabelSet& AXLocalePolicy::trackTypeInstrument() {
    static const LabelSet set = make("instrument", {"software", "악기", "音源", "instrumento", "strumento", "乐器", "樂器"}, "a software instrument track.", "logic-canon://strings/Contents%2FFrameworks%2FMAAudioUnitSupport.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/instrument#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::trackTypeDrummer() {
    static const LabelSet set = make("drummer", {}, "a Drummer track.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Drummer#value", {});
    return set;
}

// Accepts external alone and midi alone, so either word is enough. That makes it a wide test: a
// software instrument described with the word MIDI would match too, which makes the order of the
// type checks matter.
const AXLocalePolicy::LabelSet& AXLocalePolicy::trackTypeExternalMIDI() {
    static const LabelSet set = make("external", {"midi", "External MIDI", "외부 MIDI", "外部MIDI", "Externes MIDI", "MIDI externo", "MIDI externe", "MIDI esterno", "外部 MIDI"}, "an external MIDI track.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/External%20MIDI#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::trackTypeAux() {
    static const LabelSet set = make("aux", {}, "an aux track.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Aux#value", {});
    return set;
}

// Same word as outputSlotBusPrefix for a different question. Here it classifies a track by its
// header; there it classifies where a strip's output goes, and a strip that is routed to a bus is
// not itself a bus.
const AXLocalePolicy::LabelSet& AXLocalePolicy::trackTypeBus() {
    static const LabelSet set = make("bus", {}, "a bus track.", "logic-canon://strings/Contents%2FFrameworks%2FMAToolKit.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/bus#value", {});
    return set;
}

// The variant stereo out is shortened so that, by containment and without regard to case, it also
// accepts Stereo Output. Both wordings lead to one type, so the result does not tell a master from
// a stereo output.
const AXLocalePolicy::LabelSet& AXLocalePolicy::trackTypeMaster() {
    static const LabelSet set = make("master", {"stereo out"}, "the master or stereo output header.", std::nullopt, {});
    return set;
}

// Close to sliderPanHint but not equal to it: 팬 is only here and 패닝 only there. Anyone who
// replaces this set by the other changes which Korean labels are accepted.
const AXLocalePolicy::LabelSet& AXLocalePolicy::trackHeaderPanSliderLabel() {
    static const LabelSet set = make("pan", {"팬", "밸런스", "パン", "Panning", "声像", "相位"}, "the track-header pan slider (superseded by `sliderPanHint`).", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Pan%23par#value", {});
    return set;
}

// The slash is part of the label, so the text names both directions and does not reveal the
// current one. Read the checkbox's value before pressing, and enumerate the tracks again
// afterwards, since rows may appear or vanish.
const AXLocalePolicy::LabelSet& AXLocalePolicy::showHiddenTracksCheckbox() {
    static const LabelSet set = make("Show/Hide Hidden Tracks", {}, "the checkbox that shows or hides hidden tracks in the Tracks legend.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Show%2FHide%20Hidden%20Tracks#value", {});
    return set;
}

// Normalised means that the description is brought to a common form before the comparison; the
// English entries are stored in lower case to suit that. Singular and plural combinations are each
// listed, as track header and tracks headers are not substrings of one another.
const AXLocalePolicy::LabelSet& AXLocalePolicy::trackHeaderRailLabel() {
    // The translated forms follow the description's own pattern, including the space in 轨道 标头, so
    // they do not read like ordinary phrases. Correcting their grammar would make them differ from
    // the text they are compared with.
    static const LabelSet set = make("track headers", {"track header", "tracks header", "tracks headers", "트랙 헤더", "Spuren Titel", "トラックヘッダ", "Cabecera de Pistas", "En-tête Pistes", "Intestazione di Tracce", "Cabeçalho de Pistas", "轨道 标头", "音軌 標題"}, "the track-header rail, by normalised description.", std::nullopt, {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::listEditorsEventTab() {
    static const LabelSet set = make("event", {}, "the Event tab of the List Editors pane.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/StrTabBtnLabel%7C%7C%7CEvent#value", {});
    return set;
}

// Canonical is the Korean title, and the English ones are in lower case, so compare without regard
// to case. Choose project and new from template are accepted beside the wording that
// projectChooserWindowTitle has.
const AXLocalePolicy::LabelSet& AXLocalePolicy::chooserWindowTitles() {
    static const LabelSet set = make("프로젝트 선택", {"choose a project", "choose project", "new from template", "プロジェクトを選択", "Wähle ein Projekt aus", "Seleccionar un proyecto", "Choisir un projet", "Scegli un progetto", "Escolha um projeto", "选取项目", "選擇計畫案"}, "window titles of the project chooser.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Choose%20a%20Project#value", {});
    return set;
}

// The group to search for regions, so a wrong match here leaves the region reads empty or aimed at
// another pane. Try it before contentGroupFallbackLabel, whose single word does not say whose
// content it is.
const AXLocalePolicy::LabelSet& AXLocalePolicy::trackContentGroupLabel() {
    // The Simplified Chinese form has curly quotation marks around the first word and the
    // Traditional one a space between the words. Both are literal, as is the unusual order of
    // Pistes contenus; normalisation has to leave these characters comparable on both sides.
    static const LabelSet set = make("트랙 콘텐츠", {"track content", "track contents", "tracks content", "tracks contents", "トラックコンテンツ", "Spuren enthält", "Contenido de Pistas", "Pistes contenus", "Contenuto di Tracce", "Conteúdos de Pistas", "“轨道”内容", "音軌 內容"}, "the arrange window's Track Contents group, by normalised description.", std::nullopt, {});
    return set;
}

// Only the whole description counts. By containment content would also accept track content and
// other longer names, and the fallback would then no longer be weaker than the specific set, just
// less precise.
const AXLocalePolicy::LabelSet& AXLocalePolicy::contentGroupFallbackLabel() {
    static const LabelSet set = make("콘텐츠", {"content", "contents"}, "a generic content group, by normalised whole description.", std::nullopt, {});
    return set;
}

// Drummer and Session Player count as one type, so the result does not tell which name was shown;
// two source keys record the two words. Session Player also appears in transportNegativeGuard,
// where it prevents a match on play.
const AXLocalePolicy::LabelSet& AXLocalePolicy::regionTypeDrummer() {
    static const LabelSet set = make("drummer", {"session player", "드러머", "세션 플레이어", "Session Player", "鼓手", "伴奏乐手"}, "a Drummer or Session Player region.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Drummer#value", {"logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Session%20Player#value"});
    return set;
}

// A loose test, as the word may also be part of a region's own name. Use it on the text that
// describes the region's kind, and ask for the more specific Drummer type separately.
const AXLocalePolicy::LabelSet& AXLocalePolicy::regionTypeMIDI() {
    static const LabelSet set = make("midi", {}, "a MIDI region.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/MIDI#value", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::regionTypeAudio() {
    static const LabelSet set = make("audio", {}, "an audio region.", "logic-canon://nibstrings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FAdvancedSearch.strings/en/34.title#value", {});
    return set;
}

// Reads AXHelp instead of the label, because the label of an output slot shows the current
// destination and changes with the routing. The help text stays the same, so it finds the slot
// whatever it is routed to.
const AXLocalePolicy::LabelSet& AXLocalePolicy::outputSlotHelpKeyword() {
    static const LabelSet set = make("output slot", {}, "a channel strip's output slot, by AXHelp.", "logic-canon://quickhelp/QuickHelp/en/INS_014_OutputSlot#Title", {});
    return set;
}

const AXLocalePolicy::LabelSet& AXLocalePolicy::inputSlotHelpKeyword() {
    static const LabelSet set = make("input slot", {}, "a channel strip's input slot, by AXHelp.", "logic-canon://quickhelp/QuickHelp/en/INS_012_InputSlot#Title", {});
    return set;
}

// Send slot is not contained in Send Level knob, so the second word keeps the slot and the knob
// apart. Shortening the keyword to Send would accept both, and a search for the slot could return
// the knob beside it.
const AXLocalePolicy::LabelSet& AXLocalePolicy::sendSlotHelpKeyword() {
    static const LabelSet set = make("Send slot", {}, "a channel strip's send slot, by AXHelp.", "logic-canon://quickhelp/QuickHelp/en/INS_010_SendSlot#Title", {});
    return set;
}

// The knob exists beside a send that has been assigned, so an empty send slot has none and finding
// no knob there is expected. sliderSendHint cites the same help entry for the same control.
const AXLocalePolicy::LabelSet& AXLocalePolicy::sendLevelKnobHelpKeyword() {
    static const LabelSet set = make("Send Level knob", {}, "the send level knob beside an assigned send, by AXHelp.", "logic-canon://quickhelp/QuickHelp/en/INS_011_SendLevelKnob#Title", {});
    return set;
}

// Needed in addition to outputSlotOutputPrefix because Stereo Output does not begin with output,
// so a test of the leading word would leave this common destination unclassified.
const AXLocalePolicy::LabelSet& AXLocalePolicy::stereoOutputLabel() {
    static const LabelSet set = make("Stereo Output", {}, "an output slot routed to the stereo output.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Stereo%20Output#value", {});
    return set;
}

// Another destination that a leading-word test would not recognise, as the first word is no. It is
// a definite state and differs from an output that could not be read, so the two should not be
// reported alike.
const AXLocalePolicy::LabelSet& AXLocalePolicy::noOutputLabel() {
    static const LabelSet set = make("no output", {}, "an output slot routed to no output.", "logic-canon://strings/Contents%2FFrameworks%2FMAMixer.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/No%20Output#value", {});
    return set;
}

// Compare the whole label: Input is also contained in No Input, the item chosen from this same
// pop-up. Held means the control was resolved beforehand, so use that element and do not search
// for the word again across the window.
const AXLocalePolicy::LabelSet& AXLocalePolicy::inputPopupLabel() {
    static const LabelSet set = make("Input", {}, "the input pop-up of a held input control.", "logic-canon://strings/Contents%2FFrameworks%2FMAMixer.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Input#value", {});
    return set;
}

// Only the pop-up opened by this request may be used, since each strip has its own and the item's
// title is the same in all such menus. Pressing it in a menu left open by other work would cut the
// input of another strip.
const AXLocalePolicy::LabelSet& AXLocalePolicy::noInputMenuItem() {
    static const LabelSet set = make("No Input", {}, "the No Input item of the request's own input pop-up.", "logic-canon://strings/Contents%2FFrameworks%2FMAMixer.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/No%20Input#value", {});
    return set;
}

// Only the first word is looked at, because a number normally follows: Bus 3 is a bus and the
// remainder 3 says which one. Comparing the whole text with bus would fail for such a destination.
const AXLocalePolicy::LabelSet& AXLocalePolicy::outputSlotBusPrefix() {
    static const LabelSet set = make("bus", {}, "an output slot routed to a bus, by its leading word.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Bus#value", {});
    return set;
}

// Accepts the same ten words as outputPopupOutputSubmenu, in another order and with other source
// keys. A language added to one set belongs in the other as well, otherwise a destination could be
// chosen in the menu but not recognised when it is read back.
const AXLocalePolicy::LabelSet& AXLocalePolicy::outputSlotOutputPrefix() {
    static const LabelSet set = make("output", {"출력", "出力", "Salida", "Sortie", "Uscita", "Saída", "输出", "輸出", "Ausgang"}, "an output slot routed to a physical output, by its leading word.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Output%23mix#value", {"logic-canon://strings/Contents%2FFrameworks%2FMAMixer.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Output#value"});
    return set;
}

// Help texts for audio and MIDI inserts both end in effect slot, so the word midi carries the
// distinction. Dropping it would place audio plug-ins and MIDI effects in one group.
const AXLocalePolicy::LabelSet& AXLocalePolicy::midiEffectSlotHelpKeyword() {
    static const LabelSet set = make("midi effect slot", {}, "a channel strip's MIDI effect slot, by AXHelp.", "logic-canon://quickhelp/QuickHelp/en/INS_086_MidiSlot#Title", {});
    return set;
}

// Tested as a prefix since the help text goes on after these words. The strip follows the selected
// track, so the selection has to be confirmed before the strip is read; otherwise its values
// belong to another track.
const AXLocalePolicy::LabelSet& AXLocalePolicy::leftInspectorStripHelpKeyword() {
    static const LabelSet set = make("left inspector channel strip", {}, "the inspector's channel strip of the selected track, by AXHelp prefix.", "logic-canon://quickhelp/QuickHelp/en/INS_005_LeftArrangeCS#Title", {});
    return set;
}

// Help of this kind is evidence for an external MIDI strip and complements the header words of
// trackTypeExternalMIDI. The French form ends in a space that belongs to the literal.
const AXLocalePolicy::LabelSet& AXLocalePolicy::assignControlHelpKeyword() {
    static const LabelSet set = make("assign control", {"할당 컨트롤", "コントロールを割り当てる", "Steuerung zuweisen", "Asignar control", "Commande Assignation ", "分配控制"}, "the controller-assignment help of an external MIDI strip.", "logic-canon://quickhelp/QuickHelp/en/INS_092_AssignControl#Title", {});
    return set;
}

// Third set with this text and key, next to those for the Tempo List and the Marker List. Here the
// words are in the element's help and not in its description, so reading the wrong attribute finds
// nothing.
const AXLocalePolicy::LabelSet& AXLocalePolicy::eventListItemCountHelp() {
    static const LabelSet set = make("Number of Items", {}, "help of the Event List item-count field.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Number%20of%20Items#value", {});
    return set;
}

// The count and the path fields are told apart by help text, as their values change with the
// content. Ignoring case, Region Path also contains the word of regionHelpKeyword, so restrict
// that one to the arrange area.
const AXLocalePolicy::LabelSet& AXLocalePolicy::eventListRegionPathHelp() {
    static const LabelSet set = make("Region Path", {}, "help of the Event List region-path field.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Region%20Path#value", {});
    return set;
}

// The words say nothing about what is being confirmed, so identify the dialog before pressing. 확인
// and OK are in saveAsCommitButton too. The Simplified Chinese 好 is a single character, so compare
// the whole title.
const AXLocalePolicy::LabelSet& AXLocalePolicy::okButton() {
    static const LabelSet set = make("OK", {"확인", "Aceptar", "好"}, "OK buttons.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/OK#value", {});
    return set;
}

// Set the bounce options before the dialog is committed. This control, like the two radio buttons
// below, keeps its setting between uses of the dialog only as far as Logic Pro decides, so read
// the current value instead of assuming one.
const AXLocalePolicy::LabelSet& AXLocalePolicy::bounceNormalizeLabel() {
    static const LabelSet set = make("Normalize", {}, "the Normalize control of the bounce settings.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Normalize#value", {});
    return set;
}

// Realtime and Offline are alternatives, so pressing one clears the other. The choice affects how
// long to wait: a realtime bounce takes as long as the music it renders, so a fixed short timeout
// would give up on a bounce that is still running.
const AXLocalePolicy::LabelSet& AXLocalePolicy::bounceRealtimeRadio() {
    static const LabelSet set = make("Realtime", {}, "the Realtime radio button of the bounce settings.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FBounce.strings/ko/afY-gP-VHS.title#value", {});
    return set;
}

// Both this key and the one for Realtime lie under ko in the Bounce table and end in a nib
// object's identifier, so neither the language nor the wording of the label can be taken from the
// key.
const AXLocalePolicy::LabelSet& AXLocalePolicy::bounceOfflineRadio() {
    static const LabelSet set = make("Offline", {}, "the Offline radio button of the bounce settings.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FBounce.strings/ko/bvc-ZG-Qju.title#value", {});
    return set;
}

// A single common word read from AXHelp, so the area searched has to supply the rest of the
// evidence. Find the track contents group first and test the elements inside it; the kind of
// region is then decided by the regionType sets.
const AXLocalePolicy::LabelSet& AXLocalePolicy::regionHelpKeyword() {
    static const LabelSet set = make("region", {}, "an arrange region, by AXHelp.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Region#value", {});
    return set;
}

// Cites the same key as outputSlotBusPrefix but adds the localised names. The submenu holds the
// individual buses, so it is opened and not chosen, and the wanted bus is picked from its items.
const AXLocalePolicy::LabelSet& AXLocalePolicy::outputPopupBusSubmenu() {
    static const LabelSet set = make("Bus", {"버스", "バス", "总线", "匯流排"}, "the Bus submenu of an output pop-up.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Bus#value", {});
    return set;
}

// Read together with the Bus submenu as the two branches of the destination menu. 輸出 is also the
// Traditional Chinese word in exportMenuItem, so the match is meaningful only inside an output
// pop-up.
const AXLocalePolicy::LabelSet& AXLocalePolicy::outputPopupOutputSubmenu() {
    // Two source keys are given because the word is in both the MAMixer and the Logic tables. They
    // are separate strings that agree in English, so they could be translated differently and each
    // may need a form of its own here.
    static const LabelSet set = make("Output", {"Ausgang", "Salida", "Sortie", "Uscita", "出力", "출력", "Saída", "输出", "輸出"}, "the Output submenu of an output pop-up.", "logic-canon://strings/Contents%2FFrameworks%2FMAMixer.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Output#value", {"logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Output#value"});
    return set;
}

// The text is a pop-up's value and shows a mode, not a command. Check it before choosing a grid:
// in another mode the pop-up has another value, and the note values below might not have the
// intended effect. 量化 serves both Chinese forms.
const AXLocalePolicy::LabelSet& AXLocalePolicy::quantizeModeClassicLabel() {
    static const LabelSet set = make("Quantize", {"퀀타이즈", "クオンタイズ", "Quantisieren", "Cuantizar", "Quantifier", "Quantizza", "Quantizar", "量化"}, "value of the Region inspector's quantize-mode pop-up while Classic Quantize is chosen.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/Quantize#value", {});
    return set;
}

// In several languages the whole note has a name without a fraction, such as 온음표, Redonda and
// Semibreve, so the grid cannot be worked out by reading digits from the title. The match has to
// go through these entries.
const AXLocalePolicy::LabelSet& AXLocalePolicy::quantizeWholeNote() {
    static const LabelSet set = make("1/1 Note", {"온음표", "1/1 - 音符", "Redonda", "Nota da 1/1", "Semibreve", "全音符", "1 分音符"}, "quantize grid 1/1.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/1%2F1%20Note#value", {});
    return set;
}

// Compare whole titles: the Korean 2분음표 is the ending of 32분음표, and 2 分音符 the ending of 32 分音符. A
// containment search for the half note would accept the much finer 1/32 grid.
const AXLocalePolicy::LabelSet& AXLocalePolicy::quantizeHalfNote() {
    static const LabelSet set = make("1/2 Note", {"2분음표", "1/2 - 音符", "Blanca", "Nota da 1/2", "Mínima", "2 分音符"}, "quantize grid 1/2.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/1%2F2%20Note#value", {});
    return set;
}

// Exact comparison again: 4분음표 is contained in 64분음표 and also in the triplet title 셋잇단 4분음표(1/6).
// Two Chinese wordings are listed, 1/4 音符 and 4 分音符, and neither contains the other.
const AXLocalePolicy::LabelSet& AXLocalePolicy::quantizeQuarterNote() {
    static const LabelSet set = make("1/4 Note", {"4분음표", "1/4 - 音符", "Negra", "Nota da 1/4", "Semínima", "1/4 音符", "4 分音符"}, "quantize grid 1/4.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/1%2F4%20Note#value", {});
    return set;
}

// The Japanese form has no space after the hyphen, 1/8 -音符, whereas the 1/4 form does. The spacing
// is part of the title, so making the rows uniform would break an exact match.
const AXLocalePolicy::LabelSet& AXLocalePolicy::quantizeEighthNote() {
    static const LabelSet set = make("1/8 Note", {"8분음표", "1/8 -音符", "Corchea", "Nota da 1/8", "Colcheia", "1/8 音符", "8 分音符"}, "quantize grid 1/8.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/1%2F8%20Note#value", {});
    return set;
}

// Its Spanish and Portuguese names, Semicorchea and Semicolcheia, contain those of the eighth note
// when case is ignored, so here too a substring test would confuse two neighbouring grids.
const AXLocalePolicy::LabelSet& AXLocalePolicy::quantizeSixteenthNote() {
    static const LabelSet set = make("1/16 Note", {"16분음표", "1/16 -音符", "Semicorchea", "Nota da 1/16", "Semicolcheia", "1/16 音符", "16 分音符"}, "quantize grid 1/16.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/1%2F16%20Note#value", {});
    return set;
}

// Ends like the half note in Korean and Chinese, which is the other side of the confusion
// described there. With whole titles 32분음표 and 2분음표 stay separate.
const AXLocalePolicy::LabelSet& AXLocalePolicy::quantizeThirtySecondNote() {
    static const LabelSet set = make("1/32 Note", {"32분음표", "1/32 -音符", "Fusa", "Nota da 1/32", "1/32 音符", "32 分音符"}, "quantize grid 1/32.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/1%2F32%20Note#value", {});
    return set;
}

// The finest straight grid in this table. Semifusa contains the Spanish 1/32 name Fusa without
// regard to case, and 64분음표 ends in 4분음표, so it overlaps with two other rows unless whole titles
// are compared.
const AXLocalePolicy::LabelSet& AXLocalePolicy::quantizeSixtyFourthNote() {
    static const LabelSet set = make("1/64 Note", {"64분음표", "1/64 - 音符", "Semifusa", "Nota da 1/64", "1/64 音符", "64 分音符"}, "quantize grid 1/64.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/1%2F64%20Note#value", {});
    return set;
}

// The number in brackets is the real step. Three notes share the time of two quarters, and 2/4
// divided by 3 is 1/6 of a whole note. A caller that asks for 1/6 therefore means this row.
const AXLocalePolicy::LabelSet& AXLocalePolicy::quantizeQuarterTriplet() {
    // Japanese and Traditional Chinese use full-width brackets, （1/6）, and the Spanish form has no
    // number at all. Searching for (1/6) in ASCII would miss these, so the full titles are listed.
    static const LabelSet set = make("1/4 Triplet (1/6)", {"셋잇단 4분음표(1/6)", "1/4 - 3連符（1/6）", "1/4 Triole (1/6)", "Tresillo de negras", "Triolet 1/4 (1/6)", "Terzina da 1/4 (1/6)", "Tercina de Semínimas (1/6)", "4 分三连音符 (1/6)", "1/4 三連音（1/6）"}, "quantize grid 1/4 triplet.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/1%2F4%20Triplet%20%281%2F6%29#value", {});
    return set;
}

// The step follows the same rule as the quarter triplet: 2/8 divided by 3 is 1/12. The Korean
// title contains 8분음표, so it would also satisfy a loose search for the straight eighth.
const AXLocalePolicy::LabelSet& AXLocalePolicy::quantizeEighthTriplet() {
    static const LabelSet set = make("1/8 Triplet (1/12)", {"셋잇단 8분음표(1/12)", "1/8 - 3連符（1/12）", "1/8 Triole (1/12)", "Tresillo de corcheas", "Triolet 1/8 (1/12)", "Terzina da 1/8 (1/12)", "Tercina de Colcheias (1/12)", "8 分三连音符 (1/12)", "1/8 三連音（1/12）"}, "quantize grid 1/8 triplet.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/1%2F8%20Triplet%20%281%2F12%29#value", {});
    return set;
}

// Here 2/16 divided by 3 gives 1/24. The Spanish title, Tresillo de semicorcheas, contains the
// corcheas of the eighth triplet, so the longer name must be compared in full.
const AXLocalePolicy::LabelSet& AXLocalePolicy::quantizeSixteenthTriplet() {
    static const LabelSet set = make("1/16 Triplet (1/24)", {"셋잇단 16분음표(1/24)", "1/16 - 3連符（1/24）", "1/16 Triole (1/24)", "Tresillo de semicorcheas", "Triolet 1/16 (1/24)", "Terzina da 1/16 (1/24)", "Tercina de Semicolcheias (1/24)", "16 分三连音符 (1/24)", "1/16 三連音（1/24）"}, "quantize grid 1/16 triplet.", "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2FLocalizable.strings/en/1%2F16%20Triplet%20%281%2F24%29#value", {});
    return set;
}

// Gives code that has to look at the whole table, such as a consistency check, one list to walk.
// The first call also builds the sets that have not been asked for yet. The list is written by
// hand: leaving an accessor out compiles without complaint, and its labels are then simply not
// visited.
const std::vector<AXLocalePolicy::LabelSet>& AXLocalePolicy::allLabelSets() {
    // The elements are copies, since a vector built from a braced list copies the objects the
    // accessors return. Compare entries by content and not by address. Order can matter to a
    // search that stops at the first hit: both sets with the canonical form New are here, and the
    // one for the Setup window comes before newProjectMenuItem.
    static const std::vector<LabelSet> all = {
        viewMenuTitle(),
        mixerActionDiscoveryLabel(),
        showMixerMenuItem(),
        hideMixerMenuItem(),
        windowMenuTitle(),
        allPluginWindowsMenuItem(),
        stepInputKeyboardMenuItem(),
        stepInputKeyboardWindowTitle(),
        eventListLockColumn(),
        eventListMuteColumn(),
        eventListPositionColumn(),
        eventListStatusColumn(),
        eventListChannelColumn(),
        eventListNumberColumn(),
        eventListValueColumn(),
        eventListLengthColumn(),
        regionListNameColumn(),
        stripNameFieldLabel(),
        regionListTrackColumn(),
        regionListLengthColumn(),
        eventPositionAsTimeLabel(),
        fileMenuTitle(),
        projectChooserWindowTitle(),
        projectChooserChooseButton(),
        emptyProjectTileLabel(),
        controlSurfaceSetupNewMenuButton(),
        newProjectMenuItem(),
        logicProMenuTitle(),
        controlSurfacesMenuItem(),
        controlSurfaceSetupMenuItem(),
        controlSurfaceSettingsMenuItem(),
        controlSurfaceSetupWindowTitle(),
        controlSurfaceInstallMenuItem(),
        controlSurfaceInstallWindowTitle(),
        controlSurfaceInstallAddButton(),
        controlSurfaceOutputPortLabel(),
        controlSurfaceInputPortLabel(),
        controlSurfaceModelLabel(),
        exportMenuItem(),
        exportAllTracksAsAudioMenuItem(),
        exportAllMIDITracksMenuItem(),
        stemExportOneFilePerTrackLabel(),
        stemExportPanelExportButton(),
        stemExportPanelCancelButton(),
        progressDialogProductTitle(),
        editMenuTitle(),
        tempoSubmenuItem(),
        showTempoListMenuItem(),
        tempoListItemCountLabel(),
        navigateMenuTitle(),
        trackMenuTitle(),
        hideTrackCheckboxLabel(),
        toggleHideViewMenuItem(),
        sortTracksByMenuItem(),
        sortTracksByMIDIChannelMenuItem(),
        sortTracksByAudioChannelMenuItem(),
        sortTracksByOutputChannelMenuItem(),
        sortTracksByInstrumentNameMenuItem(),
        sortTracksByTrackNameMenuItem(),
        sortTracksByUsedMenuItem(),
        sortTracksByCreationDateMenuItem(),
        saveAsMenuItem(),
        saveAsPanelTitle(),
        saveAsPackageRadio(),
        saveAsFolderRadio(),
        bounceMenuItem(),
        bounceProjectOrSectionMenuItem(),
        importMenuItem(),
        midiImportPanelImportButton(),
        importTempoAlertNoButton(),
        importTempoAlertLabel(),
        midiImportPanelTitle(),
        importMIDIFileMenuItem(),
        moveMenuItem(),
        moveToPlayheadMenuItem(),
        setLocatorsMenuItem(),
        goToMenuItem(),
        goToPositionMenuItem(),
        openMarkerListMenuItem(),
        createMarkerMenuItem(),
        newSoftwareInstrumentTrackMenuItem(),
        newAudioTrackMenuItem(),
        newSessionPlayerTrackMenuItem(),
        newExternalMIDITrackMenuItem(),
        renameTrackMenuItem(),
        deleteTrackMenuItem(),
        markerListEditMarkerToggle(),
        markerListEditMenuButton(),
        markerListItemCountLabel(),
        markerListDeleteMenuItem(),
        undoMenuItemTemplate(),
        insertPluginUndoActionName(),
        goToPositionDialogTitle(),
        keyCommandsWindowTitle(),
        toggleTrackRecordEnableKeyCommand(),
        learnByKeyLabelCheckbox(),
        dialogCancelButton(),
        newTrackSheetCreateButton(),
        newTrackSheetLabel(),
        deleteTracksConfirmButton(),
        saveAsCommitButton(),
        pluginFormatStereoMenuItem(),
        pluginFormatMonoMenuItem(),
        pluginFormatMonoToStereoMenuItem(),
        pluginFormatDualMonoMenuItem(),
        transportPlayLabel(),
        transportRecordLabel(),
        transportCycleLabel(),
        audioUnitsMenuItem(),
        audioUnitsPrefixLabel(),
        pluginUtilityCategoryLabel(),
        transportCountInLabel(),
        transportMetronomeLabel(),
        transportAutopunchCheckbox(),
        trackArmTokens(),
        tempoFieldLabel(),
        playheadPositionFieldLabel(),
        playheadPositionGroupLabel(),
        regionDescriptionTemplate(),
        cycleRangeLabel(),
        cycleRangeStartLabel(),
        cycleRangeEndLabel(),
        controlBarGroupLabel(),
        playheadBarSliderLabel(),
        playheadBeatSliderLabel(),
        playheadDivisionSliderLabel(),
        playheadTickSliderLabel(),
        keySignaturePopupLabel(),
        controlBarDisplayModePopupLabel(),
        displayModeBeatsMenuItem(),
        tempoSliderLabel(),
        tempoSliderContainsLabel(),
        horizontalZoomSlider(),
        verticalZoomSlider(),
        arrangeTracksAreaLabel(),
        trackMuteButtonLabel(),
        trackSoloButtonLabel(),
        trackRecordButtonLabel(),
        trackRecordEnableCheckboxLabel(),
        trackInputMonitoringLabel(),
        automationModeContext(),
        automationModeWrite(),
        automationModeTrimTokens(),
        automationModeTouch(),
        automationModeLatch(),
        automationModeRead(),
        automationModeOff(),
        pluginPresetPopupTokens(),
        markerRulerKeywords(),
        showLibraryMenuItem(),
        libraryPanelLabel(),
        transportContainerLabel(),
        transportStopFamily(),
        transportRewindFamily(),
        transportForwardFamily(),
        transportNegativeGuard(),
        inspectorAncestorLabel(),
        mixerContainerLabel(),
        controlBarMixerCheckbox(),
        createAuxChannelStripMenuItem(),
        createTracksForStripsMenuItem(),
        channelModeButtonLabel(),
        gainReductionMeterLabel(),
        mixerModeSingleRadio(),
        mixerModeTracksRadio(),
        mixerModeAllRadio(),
        mixerTypeFilterAudio(),
        mixerScrollToMenuItem(),
        mixerScrollToOutputsMenuItem(),
        mixerTypeFilterInst(),
        mixerTypeFilterAux(),
        mixerTypeFilterBus(),
        mixerTypeFilterInput(),
        mixerTypeFilterOutput(),
        mixerTypeFilterMasterVCA(),
        mixerTypeFilterMIDI(),
        sliderSendHint(),
        sliderZoomExclusion(),
        sliderVolumeHint(),
        sliderPanHint(),
        insertSlotBypassLabel(),
        pluginEditorBypassLabel(),
        insertSlotOpenLabel(),
        insertSlotListLabel(),
        menuActionName(),
        pluginViewMenuButton(),
        pluginControlsViewMenuItem(),
        pluginEditorViewMenuItem(),
        smartControlsToggleLabel(),
        pluginNameAutomationReadFilter(),
        pluginNameAutomationFilter(),
        emptyAudioPluginSlotLabel(),
        nonInsertSlotExclusions(),
        nonInsertSlotFragments(),
        trackTypeGMDevice(),
        trackTypeAudio(),
        trackTypeInstrument(),
        trackTypeDrummer(),
        trackTypeExternalMIDI(),
        trackTypeAux(),
        trackTypeBus(),
        trackTypeMaster(),
        trackHeaderPanSliderLabel(),
        showHiddenTracksCheckbox(),
        trackHeaderRailLabel(),
        listEditorsEventTab(),
        chooserWindowTitles(),
        trackContentGroupLabel(),
        contentGroupFallbackLabel(),
        regionTypeDrummer(),
        regionTypeMIDI(),
        regionTypeAudio(),
        outputSlotHelpKeyword(),
        inputSlotHelpKeyword(),
        sendSlotHelpKeyword(),
        sendLevelKnobHelpKeyword(),
        stereoOutputLabel(),
        noOutputLabel(),
        inputPopupLabel(),
        noInputMenuItem(),
        outputSlotBusPrefix(),
        outputSlotOutputPrefix(),
        midiEffectSlotHelpKeyword(),
        leftInspectorStripHelpKeyword(),
        assignControlHelpKeyword(),
        eventListItemCountHelp(),
        eventListRegionPathHelp(),
        okButton(),
        bounceNormalizeLabel(),
        bounceRealtimeRadio(),
        bounceOfflineRadio(),
        regionHelpKeyword(),
        outputPopupBusSubmenu(),
        outputPopupOutputSubmenu(),
        quantizeModeClassicLabel(),
        quantizeWholeNote(),
        quantizeHalfNote(),
        quantizeQuarterNote(),
        quantizeEighthNote(),
        quantizeSixteenthNote(),
        quantizeThirtySecondNote(),
        quantizeSixtyFourthNote(),
        quantizeQuarterTriplet(),
        quantizeEighthTriplet(),
        quantizeSixteenthTriplet()};
    // Returned by reference to the one static list, so repeated calls do not copy the table again.
    // The elements are const for the caller and the size stays fixed after the first call, which
    // makes references and iterators into it usable until static objects are destroyed at program
    // exit.
    return all;
}

} // namespace corvane

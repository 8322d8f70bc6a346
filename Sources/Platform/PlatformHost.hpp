#pragma once
// The live platform host. The Corvane side asks it for the services its production Runtime records
// close over; nothing above this layer knows which backend answers. This layer knows no backend
// either: the program installs the factory that makes the live host (on Linux the simulated desktop
// with the simulated Logic Pro) before anything asks for it.

#include "Platform/AX/Accessibility.hpp"
#include "Platform/Events/Events.hpp"
#include "Platform/Events/WindowList.hpp"
#include "Platform/Files/UserDirectories.hpp"
#include "Platform/Input/InputSources.hpp"
#include "Platform/MIDI/MIDI.hpp"
#include "Platform/Scripts/ScriptInterpreter.hpp"
#include "Platform/Tools/HostTools.hpp"
#include "Platform/Workspace/Workspace.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// Canonical English interface text + interface language ("ko", "de"...) → the text in that language,
// or nothing to keep the English.
using InterfaceLabelTranslator =
    std::function<std::optional<std::string>(std::string_view canonicalEnglish, std::string_view language)>;

class PlatformHost {
public:
    virtual ~PlatformHost() = default;

    virtual std::shared_ptr<Accessibility> accessibility() = 0;
    virtual std::shared_ptr<EventSystem> events() = 0;
    virtual std::shared_ptr<WindowList> windowList() = 0;
    virtual std::shared_ptr<Workspace> workspace() = 0;
    virtual std::shared_ptr<InputSources> inputSources() = 0;
    virtual std::shared_ptr<MIDIServices> midi() = 0;
    // The osascript substitute: the process runner hands `/usr/bin/osascript` runs to it. Null
    // where the real osascript exists.
    virtual std::shared_ptr<ScriptInterpreter> scriptInterpreter() = 0;
    virtual const UserDirectories& directories() = 0;
    // The stand-ins for codesign, xattr and lipo; null where the real tools exist.
    virtual std::shared_ptr<HostTools> hostTools() { return nullptr; }
    // The label tables a simulated application renders its interface with, in the language it is set
    // to; they belong to the caller. A real application localises itself, so the default ignores them.
    virtual void setInterfaceLabelTranslator(InterfaceLabelTranslator) {}

    using Factory = std::function<std::shared_ptr<PlatformHost>()>;

    // The production host, made on first use by the installed factory (thread-safe) unless a host
    // was installed before. Without either there is no platform to run on: it says so and aborts.
    static std::shared_ptr<PlatformHost> live();
    // Sets the factory `live` makes the host with on first use. Answers false, changing nothing,
    // when the live host was already made or installed.
    static bool installLiveFactory(Factory factory);
    // Installs the production host (the test executable does this to host a chosen scene). Answers
    // false, changing nothing, when the live host was already made or installed.
    static bool installLive(std::shared_ptr<PlatformHost> host);
};

} // namespace corvane::platform

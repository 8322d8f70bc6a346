#pragma once
// The Accessibility interface: the calls the system makes on the platform's AXUIElement API, each
// answering a status. Backends: the in-memory element tree (AXElementTree), which the simulated
// Logic Pro renders into.

#include "Platform/AX/AXError.hpp"
#include "Platform/AX/AXValue.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

// Options of copyMultipleAttributeValues. With none, per-attribute errors come back as error
// values inside the answer; with stopOnError the first error ends the call with its status.
enum class AXCopyMultipleOptions : std::uint32_t { none = 0, stopOnError = 1 };

// Well-known names, to keep typos out of callers and backends.
namespace ax {
inline constexpr std::string_view role = "AXRole";
inline constexpr std::string_view subrole = "AXSubrole";
inline constexpr std::string_view roleDescription = "AXRoleDescription";
inline constexpr std::string_view title = "AXTitle";
inline constexpr std::string_view description = "AXDescription";
inline constexpr std::string_view help = "AXHelp";
inline constexpr std::string_view identifier = "AXIdentifier";
inline constexpr std::string_view value = "AXValue";
inline constexpr std::string_view valueDescription = "AXValueDescription";
inline constexpr std::string_view minValue = "AXMinValue";
inline constexpr std::string_view maxValue = "AXMaxValue";
inline constexpr std::string_view enabled = "AXEnabled";
inline constexpr std::string_view focused = "AXFocused";
inline constexpr std::string_view selected = "AXSelected";
inline constexpr std::string_view expanded = "AXExpanded";
inline constexpr std::string_view children = "AXChildren";
inline constexpr std::string_view selectedChildren = "AXSelectedChildren";
inline constexpr std::string_view visibleChildren = "AXVisibleChildren";
inline constexpr std::string_view rows = "AXRows";
inline constexpr std::string_view selectedRows = "AXSelectedRows";
inline constexpr std::string_view columns = "AXColumns";
inline constexpr std::string_view parent = "AXParent";
inline constexpr std::string_view window = "AXWindow";
inline constexpr std::string_view topLevelUIElement = "AXTopLevelUIElement";
inline constexpr std::string_view windows = "AXWindows";
inline constexpr std::string_view mainWindow = "AXMainWindow";
inline constexpr std::string_view focusedWindow = "AXFocusedWindow";
inline constexpr std::string_view focusedUIElement = "AXFocusedUIElement";
inline constexpr std::string_view menuBar = "AXMenuBar";
inline constexpr std::string_view frontmost = "AXFrontmost";
inline constexpr std::string_view hidden = "AXHidden";
inline constexpr std::string_view main = "AXMain";
inline constexpr std::string_view modal = "AXModal";
inline constexpr std::string_view minimized = "AXMinimized";
inline constexpr std::string_view document = "AXDocument";
inline constexpr std::string_view url = "AXURL";
inline constexpr std::string_view position = "AXPosition";
inline constexpr std::string_view size = "AXSize";
inline constexpr std::string_view frame = "AXFrame";
inline constexpr std::string_view closeButton = "AXCloseButton";
inline constexpr std::string_view defaultButton = "AXDefaultButton";
inline constexpr std::string_view cancelButton = "AXCancelButton";
inline constexpr std::string_view menuItemMarkChar = "AXMenuItemMarkChar";
inline constexpr std::string_view menuItemCmdChar = "AXMenuItemCmdChar";
inline constexpr std::string_view menuItemCmdModifiers = "AXMenuItemCmdModifiers";
inline constexpr std::string_view orientation = "AXOrientation";
inline constexpr std::string_view verticalScrollBar = "AXVerticalScrollBar";
inline constexpr std::string_view horizontalScrollBar = "AXHorizontalScrollBar";
inline constexpr std::string_view disclosing = "AXDisclosing";
inline constexpr std::string_view enhancedUserInterface = "AXEnhancedUserInterface";

inline constexpr std::string_view press = "AXPress";
inline constexpr std::string_view increment = "AXIncrement";
inline constexpr std::string_view decrement = "AXDecrement";
inline constexpr std::string_view confirm = "AXConfirm";
inline constexpr std::string_view cancel = "AXCancel";
inline constexpr std::string_view showMenu = "AXShowMenu";
inline constexpr std::string_view pick = "AXPick";
inline constexpr std::string_view raise = "AXRaise";
} // namespace ax

class Accessibility {
public:
    virtual ~Accessibility() = default;

    // The application element of a process (AXUIElementCreateApplication). Never fails; calls on
    // the element of a process that does not exist fail instead. Two calls for one pid give equal
    // elements.
    virtual AXElement createApplication(std::int32_t pid) = 0;
    // The system-wide element; its messaging timeout is the global default.
    virtual AXElement createSystemWide() = 0;

    virtual AXError setMessagingTimeout(const AXElement& element, float seconds) = 0;
    virtual std::expected<AXValue, AXError> copyAttributeValue(const AXElement& element,
                                                               std::string_view attribute) = 0;
    virtual std::expected<std::vector<std::string>, AXError> copyAttributeNames(const AXElement& element) = 0;
    virtual std::expected<bool, AXError> isAttributeSettable(const AXElement& element,
                                                             std::string_view attribute) = 0;
    virtual AXError setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) = 0;
    virtual AXError performAction(const AXElement& element, std::string_view action) = 0;
    virtual std::expected<std::int64_t, AXError> attributeValueCount(const AXElement& element,
                                                                    std::string_view attribute) = 0;
    virtual std::expected<std::vector<std::string>, AXError> copyActionNames(const AXElement& element) = 0;
    // One entry per name, in order: the value, a null for "no value", or an AXErrorValue holding
    // the status of that attribute.
    virtual std::expected<std::vector<AXValue>, AXError>
    copyMultipleAttributeValues(const AXElement& element, std::span<const std::string> attributes,
                                AXCopyMultipleOptions options = AXCopyMultipleOptions::none) = 0;
    // Hit test: the deepest element under a screen point, searched from the application's front
    // window backwards. noValue when nothing is there.
    virtual std::expected<AXElement, AXError> copyElementAtPosition(const AXElement& application, float x,
                                                                    float y) = 0;
    virtual std::expected<std::int32_t, AXError> pid(const AXElement& element) = 0;
    // AXIsProcessTrustedWithOptions; `prompt` asks the user (recorded, never shown here).
    virtual bool isProcessTrusted(bool prompt = false) = 0;
};

} // namespace corvane::platform

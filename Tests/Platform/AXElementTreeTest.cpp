/*
 * Checks an in-memory accessibility tree that answers AX calls with the platform's status codes.
 * Most tests start from SmallTree, change how it answers through forced statuses, delays, handlers
 * or the trust flag, then make calls and check both the answers and the counters. Building and
 * changing the tree is not counted as a call, while copying, asking and performing are, so a test
 * can reset the counters and then state exact totals.
 */
#include "Platform/AX/AX.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <chrono>
#include <thread>

#include <string>
#include <unordered_set>
#include <vector>

using namespace corvane::platform;

namespace {

// One application whose window holds a group and a text field, with a button inside the group. The
// button's frame lies within the group's and the group's within the window's, which the hit test
// relies on. The field has no frame.
struct SmallTree {
    AXElementTree tree;
    static constexpr std::int32_t pid = 4242;
    AXElement app, window, group, button, field;

    SmallTree() {
        // The process has to count as running for its elements to answer: a later test switches
        // this off, and reads then fail with invalidUIElement.
        tree.setProcessRunning(pid, true);
        app = tree.createApplication(pid);
        window = tree.createElement(pid, "AXWindow");
        tree.setAttribute(window, ax::title, AXValue("Demo - Tracks"));
        tree.setAttribute(window, ax::position, AXPoint{0, 0});
        tree.setAttribute(window, ax::size, AXSize{1000, 800});
        group = tree.createElement(pid, "AXGroup");
        tree.setAttribute(group, ax::description, AXValue("Control Bar"));
        tree.setAttribute(group, ax::position, AXPoint{0, 0});
        tree.setAttribute(group, ax::size, AXSize{1000, 60});
        button = tree.createElement(pid, "AXCheckBox");
        tree.setAttribute(button, ax::description, AXValue("Play"));
        tree.setAttribute(button, ax::value, AXValue(0));
        tree.setAttribute(button, ax::position, AXPoint{100, 10});
        tree.setAttribute(button, ax::size, AXSize{20, 20});
        tree.setAttribute(button, ax::help, AXValue()); // present, no value
        field = tree.createElement(pid, "AXTextField");
        // Settable has to be asked for. The button's value is stored without it, and a write to
        // that one is refused.
        tree.setAttribute(field, ax::value, AXValue("Bass"), /*settable=*/true);
        tree.setChildren(app, {window});
        tree.setChildren(window, {group, field});
        tree.setChildren(group, {button});
        // The window list is an attribute of its own besides the child link, because the tests
        // read it from the application by name.
        tree.setAttribute(app, ax::windows, AXValue::elements({window}));
    }
};

} // namespace

TEST(AXStatus, NamesAndCodesFollowThePlatform) {
    struct Case {
        AXError error;
        std::int32_t code;
        const char* name;
    };
    const Case cases[] = {
        {AXError::success, 0, "success"},
        {AXError::failure, -25200, "failure"},
        {AXError::illegalArgument, -25201, "illegalArgument"},
        {AXError::invalidUIElement, -25202, "invalidUIElement"},
        {AXError::invalidUIElementObserver, -25203, "invalidUIElementObserver"},
        {AXError::cannotComplete, -25204, "cannotComplete"},
        {AXError::attributeUnsupported, -25205, "attributeUnsupported"},
        {AXError::actionUnsupported, -25206, "actionUnsupported"},
        {AXError::notificationUnsupported, -25207, "notificationUnsupported"},
        {AXError::notImplemented, -25208, "notImplemented"},
        {AXError::notificationAlreadyRegistered, -25209, "notificationAlreadyRegistered"},
        {AXError::notificationNotRegistered, -25210, "notificationNotRegistered"},
        {AXError::apiDisabled, -25211, "apiDisabled"},
        {AXError::noValue, -25212, "noValue"},
        {AXError::parameterizedAttributeUnsupported, -25213, "parameterizedAttributeUnsupported"},
        {AXError::notEnoughPrecision, -25214, "notEnoughPrecision"},
    };
    // Each row is checked both ways, from the enumerator to its number and from the number to its
    // name.
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.error), c.code);
        EXPECT_EQ(axErrorName(c.code), c.name);
    }
    // A code outside the table gives an empty name and no failure. The second value lies just one
    // past the last known code.
    EXPECT_EQ(axErrorName(1), "");
    EXPECT_EQ(axErrorName(-25215), "");
}

TEST(AXValueBridging, BooleansAndZeroOneNumbersBridgeButStrictTestsStayStrict) {
    EXPECT_EQ(AXValue(true).number(), 1.0);
    EXPECT_EQ(AXValue(false).integer(), 0);
    // Numbers turn into booleans only at exactly 0 or 1; 2 and 0.5 give nothing, where a C++
    // conversion would make both true.
    EXPECT_EQ(AXValue(1).boolean(), true);
    EXPECT_EQ(AXValue(0.0).boolean(), false);
    EXPECT_EQ(AXValue(2).boolean(), std::nullopt);
    EXPECT_EQ(AXValue(0.5).boolean(), std::nullopt);
    // isBoolean and isNumber ask what is stored, not what it can be turned into, so code that must
    // tell true from 1 has to use them.
    EXPECT_FALSE(AXValue(1).isBoolean());
    EXPECT_FALSE(AXValue(true).isNumber());
    EXPECT_EQ(AXValue("1").boolean(), std::nullopt);
    // A fraction is not cut down to 2; it has no integer form at all.
    EXPECT_EQ(AXValue(2.5).integer(), std::nullopt);
    EXPECT_EQ(AXValue(AXPoint{1, 2}).size(), std::nullopt);
}

TEST(AXValueArrays, MalformedArraysAreNotElementArrays) {
    AXElementTree tree;
    auto e = tree.createElement(1);
    // The same element twice is allowed and both entries are kept, so the size is 2.
    AXValue good = AXValue::elements({e, e});
    // One stray entry spoils the whole list for elementArray, which does not return the good part.
    // The plain array still shows both entries, so a caller can tell a malformed list from a
    // missing one.
    AXValue bad(AXValue::Array{AXValue(e), AXValue("stray")});
    ASSERT_TRUE(good.elementArray());
    EXPECT_EQ(good.elementArray()->size(), 2u);
    EXPECT_FALSE(bad.elementArray());
    ASSERT_NE(bad.array(), nullptr);
    EXPECT_EQ(bad.array()->size(), 2u);
}

TEST(AXElements, EqualityHashingAndReplacement) {
    SmallTree t;
    // Asking again for the same process gives an equal handle, not a second application.
    EXPECT_EQ(t.tree.createApplication(SmallTree::pid), t.app);
    auto kids = t.tree.copyAttributeValue(t.window, ax::children);
    ASSERT_TRUE(kids);
    auto list = kids->elementArray();
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)[0], t.group);
    EXPECT_NE((*list)[0], t.field);
    // The group goes in twice, once through a handle read back from the tree. Equal handles must
    // hash alike, or the set would hold three.
    std::unordered_set<AXElement> set{t.group, (*list)[0], t.field};
    EXPECT_EQ(set.size(), 2u);

    // The new element takes the old one's role and its place under the group but has a new
    // identity, so handles kept from before become invalid.
    AXElement replaced = t.tree.replaceElement(t.button);
    EXPECT_NE(replaced, t.button);
    EXPECT_EQ(t.tree.copyAttributeValue(t.button, ax::role).error(), AXError::invalidUIElement);
    auto role = t.tree.copyAttributeValue(replaced, ax::role);
    ASSERT_TRUE(role);
    EXPECT_EQ(role->string(), "AXCheckBox");
    auto groupKids = t.tree.copyAttributeValue(t.group, ax::children)->elementArray();
    ASSERT_TRUE(groupKids);
    EXPECT_EQ(groupKids->front(), replaced);
    auto parent = t.tree.copyAttributeValue(replaced, ax::parent);
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->element(), t.group);
    // SmallTree never sets this attribute; the tree finds the window by way of the group the
    // button sits in.
    EXPECT_EQ(t.tree.copyAttributeValue(replaced, ax::window)->element(), t.window);

    // Removal takes everything below along: the button in the group becomes invalid too, and the
    // window keeps just the field.
    t.tree.removeElement(t.group);
    EXPECT_EQ(t.tree.copyAttributeValue(replaced, ax::role).error(), AXError::invalidUIElement);
    EXPECT_EQ(t.tree.childrenOf(t.window).size(), 1u);
}

TEST(AXCalls, AnswersOfTheBasicCalls) {
    SmallTree t;
    // An attribute the element lacks is unsupported, while the help attribute, present but empty,
    // answers noValue. Callers can tell the two apart.
    EXPECT_EQ(t.tree.copyAttributeValue(t.button, "AXNoSuch").error(), AXError::attributeUnsupported);
    EXPECT_EQ(t.tree.copyAttributeValue(t.button, ax::help).error(), AXError::noValue);
    EXPECT_EQ(t.tree.isAttributeSettable(t.field, ax::value), true);
    EXPECT_EQ(t.tree.isAttributeSettable(t.button, ax::value), false);
    EXPECT_EQ(t.tree.setAttributeValue(t.button, ax::value, AXValue(1)), AXError::attributeUnsupported);
    EXPECT_EQ(t.tree.setAttributeValue(t.field, ax::value, AXValue("Keys")), AXError::success);
    EXPECT_EQ(t.tree.copyAttributeValue(t.field, ax::value)->string(), "Keys");
    EXPECT_EQ(t.tree.attributeValueCount(t.window, ax::children), 2);
    // The title exists but is not a list, so counting its values is an illegal argument and not an
    // unsupported attribute.
    EXPECT_EQ(t.tree.attributeValueCount(t.window, ax::title).error(), AXError::illegalArgument);
    EXPECT_EQ(t.tree.copyAttributeValue(AXElement(), ax::role).error(), AXError::illegalArgument);
    EXPECT_EQ(t.tree.pid(t.button), SmallTree::pid);

    int pressed = 0;
    // Registering a handler also makes the action known: copyActionNames lists it without a call
    // to setActions.
    t.tree.setActionHandler(t.button, ax::press, [&] {
        ++pressed;
        return AXError::success;
    });
    EXPECT_EQ(t.tree.copyActionNames(t.button), std::vector<std::string>{"AXPress"});
    EXPECT_EQ(t.tree.performAction(t.button, ax::press), AXError::success);
    // An action that was not registered is refused and runs nothing, so the count of presses stays
    // at 1.
    EXPECT_EQ(t.tree.performAction(t.button, ax::increment), AXError::actionUnsupported);
    EXPECT_EQ(pressed, 1);

    // A handler may change the tree (the lock is not held while it runs).
    t.tree.setActionHandler(t.button, ax::showMenu, [&] {
        t.tree.setAttribute(t.button, ax::value, AXValue(1));
        return AXError::success;
    });
    EXPECT_EQ(t.tree.performAction(t.button, ax::showMenu), AXError::success);
    EXPECT_EQ(t.tree.copyAttributeValue(t.button, ax::value)->integer(), 1);

    t.tree.setProcessRunning(SmallTree::pid, false);
    EXPECT_EQ(t.tree.copyAttributeValue(t.app, ax::windows).error(), AXError::invalidUIElement);
}

TEST(AXCalls, ForcedStatusesForEveryCallOrTheFirstN) {
    SmallTree t;
    // The last field is how many matching calls fail. The role read in between names another
    // attribute and uses none of the two, so the third read of the windows succeeds.
    t.tree.forceStatus({AXCall::copyAttributeValue, t.app, std::string(ax::windows), AXError::cannotComplete, 2});
    EXPECT_EQ(t.tree.copyAttributeValue(t.app, ax::windows).error(), AXError::cannotComplete);
    EXPECT_EQ(t.tree.copyAttributeValue(t.app, ax::role)->string(), "AXApplication");
    EXPECT_EQ(t.tree.copyAttributeValue(t.app, ax::windows).error(), AXError::cannotComplete);
    EXPECT_TRUE(t.tree.copyAttributeValue(t.app, ax::windows));

    // No element is named, so the status is not tied to one, and without a count it lasts until it
    // is cleared.
    t.tree.forceStatus({AXCall::performAction, {}, std::string(ax::press), AXError::cannotComplete, std::nullopt});
    t.tree.setActions(t.button, {"AXPress"});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t.tree.performAction(t.button, ax::press), AXError::cannotComplete);
    t.tree.clearForcedStatuses();
    // The action was listed without a handler, and performing it still succeeds.
    EXPECT_EQ(t.tree.performAction(t.button, ax::press), AXError::success);
}

TEST(AXCalls, MultipleAttributeReadsCarryValueNullAndErrorEntries) {
    SmallTree t;
    // A status forced on the single read also reaches that attribute's entry in a batch, where it
    // spoils this one entry and not the others.
    t.tree.forceStatus({AXCall::copyAttributeValue, t.button, std::string(ax::title), AXError::cannotComplete, 1});
    std::vector<std::string> names{"AXRole", "AXHelp", "AXTitle", "AXNoSuch", "AXDescription"};
    auto values = t.tree.copyMultipleAttributeValues(t.button, names, AXCopyMultipleOptions::none);
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), names.size());
    EXPECT_EQ((*values)[0].string(), "AXCheckBox");
    // No value comes back as a null entry and not as an error, so a reader has to test for both.
    EXPECT_TRUE((*values)[1].isNull());
    EXPECT_EQ((*values)[2].error(), AXError::cannotComplete);
    EXPECT_EQ((*values)[3].error(), AXError::attributeUnsupported);
    EXPECT_EQ((*values)[4].string(), "Play");
    // One platform call for the whole batch.
    EXPECT_EQ(t.tree.callCount(AXCall::copyMultipleAttributeValues), 1u);
    EXPECT_EQ(t.tree.callCount(AXCall::copyAttributeValue), 0u);

    // The one forced failure was used up by the first batch. The null help entry does not count as
    // an error, so what stops this batch is a missing attribute.
    auto stopped = t.tree.copyMultipleAttributeValues(t.button, names, AXCopyMultipleOptions::stopOnError);
    EXPECT_EQ(stopped.error(), AXError::attributeUnsupported);

    // Forced on the batch call itself, a status fails the whole call, and there are no entries to
    // look at.
    t.tree.forceStatus({AXCall::copyMultipleAttributeValues, t.button, {}, AXError::failure, 1});
    EXPECT_EQ(t.tree.copyMultipleAttributeValues(t.button, names, AXCopyMultipleOptions::none).error(),
              AXError::failure);
}

TEST(AXCalls, HitTestingFindsTheDeepestFrame) {
    SmallTree t;
    // The button covers x from 100 to 120 and y from 10 to 30, so (105, 15) lies in all three
    // frames and the innermost wins. (500, 30) is still within the group's height of 60, and (500,
    // 500) only in the window.
    EXPECT_EQ(t.tree.copyElementAtPosition(t.app, 105, 15), t.button);
    EXPECT_EQ(t.tree.copyElementAtPosition(t.app, 500, 30), t.group);
    EXPECT_EQ(t.tree.copyElementAtPosition(t.app, 500, 500), t.window);
    EXPECT_EQ(t.tree.copyElementAtPosition(t.app, 5000, 5000).error(), AXError::noValue);
}

TEST(AXCalls, CountersProveWhatWasAndWasNotCalled) {
    SmallTree t;
    // Recording is switched on before the calls are made, because the log and the counts by
    // element are read from it below.
    t.tree.setCallRecording(true);
    t.tree.resetCalls();
    t.tree.setActions(t.button, {"AXPress"});
    (void)t.tree.copyAttributeValue(t.button, ax::value);
    (void)t.tree.copyAttributeValue(t.button, ax::value);
    (void)t.tree.copyAttributeValue(t.field, ax::value);
    EXPECT_EQ(t.tree.callCount(AXCall::copyAttributeValue), 3u);
    EXPECT_EQ(t.tree.callCount(AXCall::copyAttributeValue, t.button, ax::value), 2u);
    // A zero here means that nothing was pressed: setActions prepared the action but is not itself
    // a call.
    EXPECT_EQ(t.tree.callCount(AXCall::performAction, t.button), 0u);
    EXPECT_EQ(t.tree.totalCalls(), 3u);
    auto calls = t.tree.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].element, t.field);
    EXPECT_EQ(calls[2].name, "AXValue");
}

// A long operation passes the log's 100,000 calls: its presses and per-element counts must stay whole
// (a test counting presses from the log would see only the last ones).
TEST(AXCalls, PressesAndPerElementCountsStayWholePastTheLogBound) {
    SmallTree t;
    t.tree.setCallRecording(true);
    t.tree.resetCalls();
    t.tree.setActions(t.button, {"AXPress"});
    ASSERT_EQ(t.tree.performAction(t.button, "AXPress"), AXError::success);
    // With the press before and the one after, this makes 100,002 calls, two more than the log
    // holds, so the first press no longer fits in it.
    for (int i = 0; i < 100'000; ++i) (void)t.tree.copyAttributeValue(t.field, ax::value);
    ASSERT_EQ(t.tree.performAction(t.button, "AXPress"), AXError::success);

    EXPECT_EQ(t.tree.calls().size(), 100'000u) << "the log itself stays bounded";
    // Presses are kept apart from the bounded log, which is why the first one is still here.
    const auto presses = t.tree.performedActions();
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[0].element, t.button);
    EXPECT_EQ(presses[0].name, "AXPress");
    EXPECT_EQ(t.tree.callCount(AXCall::performAction, t.button), 2u);
    EXPECT_EQ(t.tree.callCount(AXCall::copyAttributeValue, t.field, ax::value), 100'000u);
    EXPECT_EQ(t.tree.callCount(AXCall::copyAttributeValue, t.field), 100'000u);
    EXPECT_EQ(t.tree.callCount(AXCall::copyAttributeValue, t.button), 0u);

    // Off drops the detailed counts with the log; the totals stay.
    t.tree.setCallRecording(false);
    // With recording off this throws and does not return an empty list, so a test that forgot to
    // switch it on cannot pass by finding no presses.
    EXPECT_THROW((void)t.tree.performedActions(), std::logic_error);
    t.tree.setCallRecording(true);
    EXPECT_TRUE(t.tree.performedActions().empty());
    EXPECT_EQ(t.tree.callCount(AXCall::performAction, t.button), 0u);
    EXPECT_EQ(t.tree.totalCalls(), 100'002u);
}

// The per-thread totals let a reader count one thread's calls apart (the poller's, say).
TEST(AXCalls, TotalsAreKeptByTheCallingThreadsName) {
    SmallTree t;
    std::thread named([&] {
        // The name has to be set before the first call, because calls are counted under the name
        // their thread has.
        pthread_setname_np(pthread_self(), "ax.counted");
        for (int i = 0; i < 3; ++i) (void)t.tree.copyAttributeValue(t.button, ax::value);
        (void)t.tree.copyActionNames(t.button);
    });
    // Joining first makes sure that all four calls, three reads and one for the action names, are
    // counted before the totals are read.
    named.join();
    (void)t.tree.copyAttributeValue(t.button, ax::value);
    const auto byThread = t.tree.callsByThread();
    ASSERT_TRUE(byThread.contains("ax.counted"));
    EXPECT_EQ(byThread.at("ax.counted"), 4u);
    std::size_t sum = 0;
    // The main thread's read is counted under that thread's own name, which the test does not
    // assume; it only requires the parts to add up to the total.
    for (const auto& entry : byThread) sum += entry.second;
    EXPECT_EQ(sum, t.tree.totalCalls());
    t.tree.resetCalls();
    EXPECT_TRUE(t.tree.callsByThread().empty());
}

// The per-call cost is real time, charged on every kind of call, including a multi-attribute read
// (one call, one cost).
TEST(AXCalls, ACallDelayIsChargedOncePerCall) {
    SmallTree t;
    t.tree.setActions(t.button, {"AXPress"});
    t.tree.setCallDelay(0.005);
    t.tree.resetCalls();
    const std::vector<std::string> names{std::string(ax::role), std::string(ax::value), std::string(ax::description)};
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
        (void)t.tree.copyAttributeValue(t.button, ax::value);
        (void)t.tree.performAction(t.button, "AXPress");
        (void)t.tree.copyMultipleAttributeValues(t.button, names, AXCopyMultipleOptions::none);
        (void)t.tree.isAttributeSettable(t.field, ax::value);
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // Five rounds of four calls. If the batch of three names were counted by name, the total would
    // be 30.
    EXPECT_EQ(t.tree.totalCalls(), 20u);
    // Only the lower bound is checked, since a busy machine may take longer but never less than 20
    // times 5 ms.
    EXPECT_GE(elapsed, std::chrono::milliseconds(100)) << "20 calls at 5 ms each";

    t.tree.setCallDelay(0);
    const auto undelayed = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) (void)t.tree.copyAttributeValue(t.button, ax::value);
    // A delay left at 5 ms would need at least 5 seconds for 1000 calls, so this generous limit
    // still catches it without depending on the machine's speed.
    EXPECT_LT(std::chrono::steady_clock::now() - undelayed, std::chrono::seconds(5)) << "no delay once it is 0";
}

TEST(AXCalls, TrustFlagDisablesEveryCall) {
    SmallTree t;
    EXPECT_TRUE(t.tree.isProcessTrusted());
    t.tree.setTrusted(false);
    EXPECT_FALSE(t.tree.isProcessTrusted(true));
    EXPECT_EQ(t.tree.copyAttributeValue(t.app, ax::role).error(), AXError::apiDisabled);
    // Each trust check leaves the argument it was given, in order: the first two were made without
    // one and with true, so the list is false, true.
    EXPECT_EQ(t.tree.trustPrompts(), (std::vector<bool>{false, true}));
}

TEST(AXCalls, SlowAnswersBeyondTheMessagingTimeoutCannotComplete) {
    SmallTree t;
    std::vector<double> slept;
    // The waits are written down and not slept, so the test takes no real time and can check their
    // exact length.
    t.tree.setSleeper([&](double s) { slept.push_back(s); });
    EXPECT_EQ(t.tree.messagingTimeout(t.button), 6.0);
    EXPECT_EQ(t.tree.setMessagingTimeout(t.app, 2.5f), AXError::success);
    // The timeout set on the application also holds for the button below it, in place of the 6
    // seconds it had before.
    EXPECT_EQ(t.tree.messagingTimeout(t.button), 2.5);
    // A negative timeout is refused and the earlier 2.5 stays in force, as the recorded waits
    // show.
    EXPECT_EQ(t.tree.setMessagingTimeout(t.app, -1.0f), AXError::illegalArgument);

    t.tree.setLatency(SmallTree::pid, 1.0);
    EXPECT_TRUE(t.tree.copyAttributeValue(t.button, ax::role));
    t.tree.setLatency(SmallTree::pid, 3.0);
    EXPECT_EQ(t.tree.copyAttributeValue(t.button, ax::role).error(), AXError::cannotComplete);
    std::vector<std::string> names{"AXRole"};
    EXPECT_EQ(t.tree.copyMultipleAttributeValues(t.button, names, AXCopyMultipleOptions::none).error(),
              AXError::cannotComplete);
    // A latency of 1.0 is under the limit, so the call waits it out and answers. At 3.0 the caller
    // waits only until the limit of 2.5 and then fails. The batch waits once, like a single read.
    EXPECT_EQ(slept, (std::vector<double>{1.0, 2.5, 2.5}));
}

TEST(AXCalls, ComputedAttributesAnswerThroughTheirHandlers) {
    SmallTree t;
    int reads = 0;
    // The handler takes the place of the stored value 0 and runs on each read, so the numbers
    // below also show how often it was called.
    t.tree.setReadHandler(t.button, "AXValue", [&]() -> std::expected<AXValue, AXError> { return AXValue(++reads); });
    t.tree.setWriteHandler(t.field, "AXValue", [&](const AXValue& v) {
        return v.isString() ? AXError::success : AXError::illegalArgument;
    });
    EXPECT_EQ(t.tree.copyAttributeValue(t.button, ax::value)->integer(), 1);
    std::vector<std::string> names{"AXValue"};
    // The batch read goes through the same handler as the single one, so it gets the second
    // number.
    EXPECT_EQ(t.tree.copyMultipleAttributeValues(t.button, names, AXCopyMultipleOptions::none)->front().integer(), 2);
    // The handler's own answer is returned to the caller; here it turns down a number because it
    // takes only strings.
    EXPECT_EQ(t.tree.setAttributeValue(t.field, ax::value, AXValue(3)), AXError::illegalArgument);
    EXPECT_EQ(t.tree.isAttributeSettable(t.field, ax::value), true);
}

TEST(AXCalls, MalformedArraysPassThroughUnchanged) {
    SmallTree t;
    // A children list holding a stray string, as a broken application might answer.
    t.tree.setAttribute(t.window, ax::children, AXValue(AXValue::Array{AXValue(t.group), AXValue("stray")}));
    auto kids = t.tree.copyAttributeValue(t.window, ax::children);
    ASSERT_TRUE(kids);
    ASSERT_NE(kids->array(), nullptr);
    EXPECT_EQ(kids->array()->size(), 2u);
    EXPECT_FALSE(kids->elementArray());
    // The count includes the stray string, so it can be larger than the number of usable children.
    EXPECT_EQ(t.tree.attributeValueCount(t.window, ax::children), 2);
    std::vector<std::string> names{"AXChildren"};
    auto batch = t.tree.copyMultipleAttributeValues(t.window, names, AXCopyMultipleOptions::none);
    ASSERT_TRUE(batch);
    EXPECT_FALSE(batch->front().elementArray());
    // Removing the override brings the structural children back.
    t.tree.removeAttribute(t.window, ax::children);
    EXPECT_TRUE(t.tree.copyAttributeValue(t.window, ax::children)->elementArray());
}

TEST(AXCalls, TheFirstLookRunsTheHookOnceAndEveryFirstCallerWaitsForIt) {
    SmallTree t;
    // Atomic because the hook may run on either of the two threads started below.
    std::atomic<int> runs = 0;
    t.tree.setBeforeFirstQuery([&] {
        ++runs;
        // Slow enough that a second first caller arrives while it runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // The hook fills the tree through the ordinary set-up call, so such calls must go through
        // while the first callers are still waiting for it.
        t.tree.setAttribute(t.field, ax::value, AXValue("Filled"), true);
    });
    // Building the tree and peeking at it are not looks.
    t.tree.setAttribute(t.button, ax::value, AXValue(1));
    ASSERT_TRUE(t.tree.peek(t.field, ax::value));
    // The old value shows that peek neither runs the hook nor waits for it.
    EXPECT_EQ(t.tree.peek(t.field, ax::value)->string(), "Bass");
    EXPECT_EQ(runs, 0);

    std::string first, second;
    // A failed read turns into an empty string, which then shows up as a failed comparison below.
    std::thread a([&] { first = t.tree.copyAttributeValue(t.field, ax::value).value_or(AXValue()).string().value_or(""); });
    std::thread b([&] { second = t.tree.copyAttributeValue(t.field, ax::value).value_or(AXValue()).string().value_or(""); });
    a.join();
    b.join();
    EXPECT_EQ(first, "Filled");
    // Whichever thread came second must not see "Bass": it waits until the hook has finished, not
    // merely until it has started.
    EXPECT_EQ(second, "Filled");
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(t.tree.copyAttributeNames(t.button));
    // A different kind of call does not start the hook again: it belongs to the tree's first look,
    // not to the first use of each call.
    EXPECT_EQ(runs, 1);
}

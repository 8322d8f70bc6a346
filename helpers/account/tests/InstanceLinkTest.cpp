/*
 * Pins the JSON message formats that an instance and the desktop exchange under the
 * orvo-instance-link/v1 protocol. Small text helpers assemble messages with one detail changed,
 * parse turns them into JsonValue, and expectCases runs them through a validator and compares both
 * the verdict and the reason text. The builder tests go the other way: they produce messages,
 * compare the written JSON or single fields, and feed a set of them back to the instance
 * validator, so builders and validators have to agree on the same limits.
 */
#include <gtest/gtest.h>

#include "instance_link/InstanceLink.hpp"
#include "json/JsonFields.hpp"

namespace {

using orvo::library::JsonValue;
namespace link = orvo::library::instance_link;

// A parse failure is recorded as a non-fatal expectation, so value is still returned and the
// caller goes on with it. The failure text is cut to 200 bytes because some cases hold more than a
// thousand entries.
JsonValue parse(const std::string& text) {
  JsonValue value;
  std::string error;
  EXPECT_TRUE(orvo::library::parseJsonText(text, value, error, 1 << 22)) << error << ": " << text.substr(0, 200);
  return value;
}

// 43 characters is the accepted length; the cases below refuse 42 and 44.
const std::string kSecret(43, 's');
// Member order and spacing matter here: the builder test compares serialised output with text that
// contains this string, so it must match byte for byte what toJsonText writes.
const std::string kEmptyState =
    "{\"active\":null,\"generation\":0,\"missing\":null,\"params\":[],\"preset\":null,\"revision\":0,\"values\":{}}";
const std::string kRelease = "{\"ownerId\":\"o\",\"publishedVersion\":1,\"slug\":\"s\"}";

// Takes bare members without the outer braces. A member is replaced whole, with no merging of
// nested objects: passing a revision of -1 gives the empty state with only that number changed.
std::string state(const std::string& members) {
  // The empty state with members replaced or added: later names win in this test's merge.
  JsonValue base = parse(kEmptyState);
  JsonValue::Map map = base.objectValue();
  const JsonValue replacements = parse("{" + members + "}");
  for (const auto& [name, value] : replacements.objectValue()) map[name] = value;
  return orvo::library::toJsonText(JsonValue::makeObject(std::move(map)));
}

// Removes a top-level member entirely, which is a different case from setting it to null: a null
// active is valid in a state, an absent one is refused.
std::string without(const std::string& object, const std::string& name) {
  JsonValue::Map map = parse(object).objectValue();
  map.erase(name);
  return orvo::library::toJsonText(JsonValue::makeObject(std::move(map)));
}

// hostProcessId is raw JSON text, so a test can pass a number at the edge of the exact range. The
// fresh argument carries its own trailing comma, so an empty string removes the member without
// breaking the syntax, while extra must begin with a comma because it follows the last member.
std::string instanceObject(const std::string& extra = "", const std::string& hostProcessId = "4242",
                           const std::string& fresh = "\"fresh\":true,") {
  return "{" + fresh + "\"format\":\"vst3\",\"hostProcessId\":" + hostProcessId +
         ",\"libraryInstanceId\":\"inst-1\",\"product\":\"effect\",\"shellVersion\":\"1.0\"" + extra + "}";
}

// The version goes in unquoted, which lets the cases send 1.0 or 1.5. The secret is placed between
// quotes without escaping, so it must not contain a quote or a backslash.
std::string hello(const std::string& instance, const std::string& secret = kSecret, const std::string& version = "1",
                  const std::string& stateText = kEmptyState, const std::string& extra = "") {
  return "{\"instance\":" + instance + ",\"protocol\":\"orvo-instance-link/v1\",\"secret\":\"" + secret +
         "\",\"state\":" + stateText + ",\"type\":\"hello\",\"version\":" + version + extra + "}";
}

// A non-empty members text has to start with a comma, since it is appended straight after the
// type.
std::string envelope(const std::string& type, const std::string& members = "") {
  return "{\"protocol\":\"orvo-instance-link/v1\",\"type\":\"" + type + "\"" + members + "}";
}

// The count is in units, not bytes: 128 copies of a four-byte character give 512 bytes.
std::string repeated(const std::string& unit, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

// The names v0, v1 and so on are distinct, so that the object really holds as many members as
// asked for. A count of 2 gives {"v0":0.5,"v1":0.5}.
std::string valuesObject(int members) {
  std::string text = "{";
  for (int i = 0; i < members; ++i) text += (i ? ",\"v" : "\"v") + std::to_string(i) + "\":0.5";
  return text + "}";
}

// All entries are identical, path included. The case with 1,024 of them is expected to pass, so a
// repeated path is no fault.
std::string paramsArray(int entries) {
  std::string text = "[";
  for (int i = 0; i < entries; ++i) text += std::string(i ? "," : "") + "{\"label\":\"l\",\"max\":1,\"min\":0,\"path\":\"p\"}";
  return text + "]";
}

struct Case {
  const char* name;
  std::string message;
  bool valid;
  // The exact text expected in the reason, which is empty for a valid message. It must not be
  // null, because it is compared with a std::string.
  const char* reason;
};

void expectCases(const std::vector<Case>& cases, bool (*validator)(const JsonValue&, std::string*)) {
  for (const Case& c : cases) {
    // A new string for each case is required: the validators write only into an empty text, so a
    // shared one would keep the reason of the first failing case.
    std::string reason;
    EXPECT_EQ(validator(parse(c.message), &reason), c.valid) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
  }
}

// A fault inside a nested state is reported with the state's own reason, such as "state values",
// and not with that of the enclosing message. Only when the state member itself is absent or has a
// foreign neighbour is the reason the plain "state".
TEST(InstanceLinkFormats, InstanceMessagesAnswerTheirFirstReason) {
  // Four bytes in UTF-8 but two units in UTF-16, which is how the title limit counts.
  const std::string grinning = "\xF0\x9F\x98\x80";
  // The lambda is called at once with 128 of these characters, giving 256 units, the longest title
  // accepted.
  const std::string activeTitled = [&](const std::string& title) {
    return state("\"active\":{\"execution\":\"wasm\",\"release\":" + kRelease + ",\"title\":\"" + title + "\"}");
  }(repeated(grinning, 128));
  // The added x brings the title to 257 units, one over the limit.
  const std::string activeTooLong =
      state("\"active\":{\"execution\":\"wasm\",\"release\":" + kRelease + ",\"title\":\"" + repeated(grinning, 128) + "x\"}");
  const std::string resultOk = envelope("result", ",\"ok\":true,\"requestId\":\"r1\",\"state\":" + kEmptyState);
  // The instance id rows call instanceObject twice, once to search and once to replace; both calls
  // build equal text, so the position found in one fits the other. Ids may have 1 to 64
  // characters. A hostProcessId runs from 1 to 2^53 - 1. A track name may be left out but not be
  // empty. In a result, error must be absent when ok is true and present with a listed code when
  // ok is false.
  const std::vector<Case> cases = {
      {"not an object", "[1]", false, "not an object"},
      {"another protocol version", "{\"protocol\":\"orvo-instance-link/v2\",\"type\":\"bye\"}", false, "protocol"},
      {"protocol in other letter case", "{\"protocol\":\"Orvo-instance-link/v1\",\"type\":\"bye\"}", false, "protocol"},
      {"no type", "{\"protocol\":\"orvo-instance-link/v1\"}", false, "type"},
      {"a type of the other direction", envelope("welcome"), false, "unknown type welcome"},
      {"a valid hello", hello(instanceObject()), true, ""},
      {"a hello with a foreign member", hello(instanceObject(), kSecret, "1", kEmptyState, ",\"note\":1"), false,
       "hello fields"},
      {"hello version 1.0", hello(instanceObject(), kSecret, "1.0"), true, ""},
      {"hello version 1.5", hello(instanceObject(), kSecret, "1.5"), false, "hello version"},
      {"hello version 2", hello(instanceObject(), kSecret, "2"), false, "hello version"},
      {"a secret of 42", hello(instanceObject(), std::string(42, 's')), false, "hello secret"},
      {"a secret of 44", hello(instanceObject(), std::string(44, 's')), false, "hello secret"},
      {"a secret with =", hello(instanceObject(), std::string(42, 's') + "="), false, "hello secret"},
      {"a secret with +", hello(instanceObject(), "+" + std::string(42, 's')), false, "hello secret"},
      {"a foreign instance member", hello(instanceObject(",\"x\":1")), false, "hello instance fields"},
      {"an instance id of 64", hello(instanceObject().replace(instanceObject().find("inst-1"), 6, std::string(64, 'i'))),
       true, ""},
      {"an instance id of 65", hello(instanceObject().replace(instanceObject().find("inst-1"), 6, std::string(65, 'i'))),
       false, "hello instance id"},
      {"an empty instance id", hello(instanceObject().replace(instanceObject().find("inst-1"), 6, "")), false,
       "hello instance id"},
      {"an empty track name", hello(instanceObject(",\"trackName\":\"\"")), false, "hello track name"},
      {"a track name", hello(instanceObject(",\"trackName\":\"Bass\"")), true, ""},
      {"hostProcessId 0", hello(instanceObject("", "0")), false, "hello instance"},
      {"hostProcessId 2^53 - 1", hello(instanceObject("", "9007199254740991")), true, ""},
      {"hostProcessId 2^53", hello(instanceObject("", "9007199254740992")), false, "hello instance"},
      {"fresh false", hello(instanceObject("", "4242", "\"fresh\":false,")), true, ""},
      {"fresh absent", hello(instanceObject("", "4242", "")), false, "hello instance"},
      {"fresh a string", hello(instanceObject("", "4242", "\"fresh\":\"yes\",")), false, "hello instance"},
      {"a state fault inside a hello", hello(instanceObject(), kSecret, "1", state("\"revision\":-1")), false,
       "state revision"},
      {"a state message", envelope("state", ",\"state\":" + kEmptyState), true, ""},
      {"a state message without state", envelope("state"), false, "state"},
      {"a state message with a foreign member", envelope("state", ",\"x\":1,\"state\":" + kEmptyState), false, "state"},
      {"a faulty state in a state message", envelope("state", ",\"state\":" + without(kEmptyState, "values")), false,
       "state values"},
      {"a track without a name", envelope("track"), true, ""},
      {"a track with an empty name", envelope("track", ",\"trackName\":\"\""), false, "track name"},
      {"a track with a foreign member", envelope("track", ",\"note\":1"), false, "track fields"},
      {"a bye with a foreign member", envelope("bye", ",\"note\":1"), false, "bye"},
      {"a bye", envelope("bye"), true, ""},
      {"a result", resultOk, true, ""},
      {"a result ok with an error", envelope("result", ",\"error\":{\"code\":\"busy\",\"message\":\"m\"},\"ok\":true,"
                                                       "\"requestId\":\"r1\",\"state\":" + kEmptyState),
       false, "result fields"},
      {"a failed result", envelope("result", ",\"error\":{\"code\":\"busy\",\"message\":\"m\"},\"ok\":false,"
                                             "\"requestId\":\"r1\",\"state\":" + kEmptyState),
       true, ""},
      {"a failed result without error", envelope("result", ",\"ok\":false,\"requestId\":\"r1\",\"state\":" + kEmptyState),
       false, "result error"},
      {"a result without ok", envelope("result", ",\"requestId\":\"r1\",\"state\":" + kEmptyState), false, "result error"},
      {"an error code outside the list",
       envelope("result", ",\"error\":{\"code\":\"nope\",\"message\":\"m\"},\"ok\":false,\"requestId\":\"r1\",\"state\":" +
                              kEmptyState),
       false, "result error"},
      {"a result without request id", envelope("result", ",\"ok\":true,\"state\":" + kEmptyState), false, "result"},
      {"a result with a faulty state", envelope("result", ",\"ok\":true,\"requestId\":\"r\",\"state\":" +
                                                          without(kEmptyState, "params")),
       false, "state params"},
      {"a title of 256 units beyond the plane", envelope("state", ",\"state\":" + activeTitled), true, ""},
      {"a title of 257 units", envelope("state", ",\"state\":" + activeTooLong), false, "state active"},
  };
  expectCases(cases, link::validInstanceMessage);
}

TEST(InstanceLinkFormats, StatesNeedEveryMemberInShape) {
  // Left without its closing brace so that the macro rows can append a further member and close
  // the object themselves.
  const std::string param = "{\"label\":\"l\",\"max\":1,\"min\":0,\"path\":\"p\"";
  // Each limit is tested on both sides: 1,024 entries pass and 1,025 fail for values and for
  // params, and macro 15 passes where 16 fails. A fault in the list itself answers "state params",
  // but a fault in one entry answers "state param".
  const std::vector<Case> cases = {
      {"the empty state", kEmptyState, true, ""},
      {"a foreign member", state("\"x\":1"), false, "state fields"},
      {"not an object", "[]", false, "state fields"},
      {"no revision", without(kEmptyState, "revision"), false, "state revision"},
      {"a fractional generation", state("\"generation\":0.5"), false, "state revision"},
      {"no active", without(kEmptyState, "active"), false, "state active"},
      {"an active object", state("\"active\":{\"execution\":\"js\",\"reference\":\"ref\",\"release\":" + kRelease +
                                 ",\"title\":\"t\"}"),
       true, ""},
      {"an active object of an unknown execution",
       state("\"active\":{\"execution\":\"lua\",\"release\":" + kRelease + ",\"title\":\"t\"}"), false, "state active"},
      {"no missing", without(kEmptyState, "missing"), false, "state missing"},
      {"a missing release", state("\"missing\":" + kRelease), true, ""},
      {"a release of version 0", state("\"missing\":{\"ownerId\":\"o\",\"publishedVersion\":0,\"slug\":\"s\"}"), false,
       "state missing"},
      {"no preset", without(kEmptyState, "preset"), false, "state preset"},
      {"a preset", state("\"preset\":{\"id\":\"p\",\"name\":\"n\"}"), true, ""},
      {"no values", without(kEmptyState, "values"), false, "state values"},
      {"1,024 values", state("\"values\":" + valuesObject(1024)), true, ""},
      {"1,025 values", state("\"values\":" + valuesObject(1025)), false, "state values"},
      {"a value that is no number", state("\"values\":{\"a\":\"1\"}"), false, "state values"},
      {"no params", without(kEmptyState, "params"), false, "state params"},
      {"1,024 params", state("\"params\":" + paramsArray(1024)), true, ""},
      {"1,025 params", state("\"params\":" + paramsArray(1025)), false, "state params"},
      {"macro 15", state("\"params\":[" + param + ",\"macro\":15}]"), true, ""},
      {"macro 16", state("\"params\":[" + param + ",\"macro\":16}]"), false, "state param"},
      {"a param without label", state("\"params\":[{\"max\":1,\"min\":0,\"path\":\"p\"}]"), false, "state param"},
  };
  expectCases(cases, link::validState);
}

// This direction tolerates further members in a welcome and in a readState command, where the
// instance direction refuses foreign ones in its hello, state, track and bye messages.
TEST(InstanceLinkFormats, DesktopMessagesAnswerTheirFirstReason) {
  // Wraps a command object in valid surroundings, so a refusal can only come from the object. The
  // negative revision row builds its own envelope because the revision here is fixed at 3.
  auto command = [](const std::string& object) {
    return envelope("command", ",\"command\":" + object + ",\"expectedRevision\":3,\"requestId\":\"r\"");
  };
  // An activate needs a generation of at least 1, and its preset must be left out when there is
  // none, although a null preset is valid in a state. The empty type counts as an unknown type, so
  // its reason ends in a space with nothing after it.
  const std::vector<Case> cases = {
      {"a welcome", envelope("welcome", ",\"registration\":\"reg\",\"version\":1"), true, ""},
      {"a welcome with a further member", envelope("welcome", ",\"note\":1,\"registration\":\"reg\",\"version\":1"),
       true, ""},
      {"welcome version 1.0", envelope("welcome", ",\"registration\":\"reg\",\"version\":1.0"), true, ""},
      {"welcome version 2", envelope("welcome", ",\"registration\":\"reg\",\"version\":2"), false, "welcome"},
      {"a refusal", envelope("refused", ",\"code\":\"bad-secret\",\"message\":\"no\""), true, ""},
      {"a refusal of an unknown code", envelope("refused", ",\"code\":\"busy\",\"message\":\"no\""), false, "refused"},
      {"unbound", envelope("unbound", ",\"reason\":\"gone\""), true, ""},
      {"unbound without a reason", envelope("unbound"), false, "unbound"},
      {"the empty type", envelope(""), false, "unknown type "},
      {"a type of the other direction", envelope("bye"), false, "unknown type bye"},
      {"readState with further members", command("{\"kind\":\"readState\",\"x\":[1]}"), true, ""},
      {"activate", command("{\"generation\":1,\"kind\":\"activate\",\"release\":" + kRelease + "}"), true, ""},
      {"activate with a null preset",
       command("{\"generation\":1,\"kind\":\"activate\",\"preset\":null,\"release\":" + kRelease + "}"), false, "command"},
      {"activate of generation 0", command("{\"generation\":0,\"kind\":\"activate\",\"release\":" + kRelease + "}"),
       false, "command"},
      {"applyValues without values", command("{\"kind\":\"applyValues\"}"), false, "command"},
      {"setParameter", command("{\"kind\":\"setParameter\",\"path\":\"a/b\",\"value\":0.25}"), true, ""},
      {"an unknown kind", command("{\"kind\":\"reboot\"}"), false, "command"},
      {"no kind", command("{}"), false, "command"},
      {"a negative revision", envelope("command", ",\"command\":{\"kind\":\"readState\"},\"expectedRevision\":-1,"
                                                  "\"requestId\":\"r\""),
       false, "command"},
  };
  expectCases(cases, link::validDesktopMessage);
}

// A caller may pass null when it does not need the reason. One that reuses a string has to clear
// it first, or it will read the text of an earlier failure.
TEST(InstanceLinkFormats, AReasonIsWrittenOnlyIntoAnEmptyErrorText) {
  // Fails all three validators: the protocol is wrong for both message directions, and as a state
  // it has none of the needed members.
  const JsonValue bad = parse("{\"protocol\":\"x\"}");
  EXPECT_FALSE(link::validInstanceMessage(bad, nullptr));
  EXPECT_FALSE(link::validDesktopMessage(bad, nullptr));
  EXPECT_FALSE(link::validState(bad, nullptr));
  std::string held = "earlier";
  EXPECT_FALSE(link::validInstanceMessage(bad, &held));
  EXPECT_EQ(held, "earlier");
}

TEST(InstanceLinkFormats, IdentifierShapes) {
  // 21 + 2 + 20 characters make 43, with both special characters of the alphabet among them.
  EXPECT_TRUE(link::isSecret(std::string(21, 'a') + "_-" + std::string(20, '9')));
  // 42 letters and one byte above ASCII also make 43, so the refusal comes from the alphabet and
  // not from the length.
  EXPECT_FALSE(link::isSecret(std::string(42, 'a') + "\xC3"));
  EXPECT_TRUE(link::isInstanceId("a"));
  EXPECT_FALSE(link::isInstanceId("a.b"));
  EXPECT_TRUE(link::isErrorCode("headless-unavailable"));
  EXPECT_FALSE(link::isErrorCode("Busy"));
  EXPECT_EQ(link::contract::kRefusalCodes.size(), 5u);
  // Positions in these lists are fixed by the test, so reordering the entries breaks it even if
  // the same names remain.
  EXPECT_EQ(link::contract::kFormats[2], "au");
  EXPECT_EQ(link::contract::kExecutions[1], "wasm");
}

TEST(InstanceLinkBuilders, BuildMessagesThatPassTheirValidator) {
  const JsonValue emptyState = parse(kEmptyState);
  link::HelloInstance instance;
  instance.libraryInstanceId = "inst-1";
  instance.product = "instrument";
  instance.format = "clap";
  instance.hostProcessId = 4242;
  instance.fresh = false;
  // Longer than allowed on purpose: the expected text below holds 64 of the 100 characters.
  instance.shellVersion = std::string(100, 'v');
  // Built before trackName is set, so the expected JSON has no trackName member at all. Moving the
  // assignment up would break the comparison.
  const JsonValue hello = link::helloMessage(kSecret, instance, emptyState);
  // The members are expected in alphabetical order, whatever order the fields were set in above.
  EXPECT_EQ(orvo::library::toJsonText(hello),
            "{\"instance\":{\"format\":\"clap\",\"fresh\":false,\"hostProcessId\":4242,\"libraryInstanceId\":\"inst-1\","
            "\"product\":\"instrument\",\"shellVersion\":\"" +
                std::string(64, 'v') + "\"},\"protocol\":\"orvo-instance-link/v1\",\"secret\":\"" + kSecret +
                "\",\"state\":" + kEmptyState + ",\"type\":\"hello\",\"version\":1}");
  // Each é is two bytes but one UTF-16 unit, so the cut from 300 to 256 shows that the limit does
  // not count bytes: 512 of them remain.
  instance.trackName = repeated("\xC3\xA9", 300);
  const JsonValue withTrack = link::helloMessage(kSecret, instance, emptyState);
  EXPECT_EQ(orvo::library::stringField(*withTrack.member("instance"), "trackName"), repeated("\xC3\xA9", 256));

  // Both hello messages and the result with a 64-character request id sit at or near a limit,
  // which checks that what a builder cuts to is still accepted by the validator.
  const std::vector<std::pair<const char*, JsonValue>> built = {
      {"hello", hello},
      {"hello with a track", withTrack},
      {"state", link::stateMessage(emptyState)},
      {"result ok", link::resultOkMessage("r1", emptyState)},
      {"result error", link::resultErrorMessage(std::string(64, 'r'), "busy", "m", emptyState)},
      {"track", link::trackMessage("Bass")},
      {"bye", link::byeMessage()},
  };
  for (const auto& [name, message] : built) {
    std::string reason;
    EXPECT_TRUE(link::validInstanceMessage(message, &reason)) << name << ": " << reason;
  }
}

TEST(InstanceLinkBuilders, CutTextsAndMendOnlyTheErrorCodeAndMessage) {
  const JsonValue emptyState = parse(kEmptyState);
  EXPECT_EQ(orvo::library::toJsonText(link::byeMessage()), "{\"protocol\":\"orvo-instance-link/v1\",\"type\":\"bye\"}");
  // An empty name leaves the member out, because the validator accepts a track without a name but
  // refuses an empty one.
  EXPECT_EQ(orvo::library::toJsonText(link::trackMessage("")), "{\"protocol\":\"orvo-instance-link/v1\",\"type\":\"track\"}");
  // Three bytes and one unit per character: 256 of the 300 are kept, 768 bytes in all, with none
  // split.
  EXPECT_EQ(orvo::library::stringField(link::trackMessage(repeated("\xE2\x82\xAC", 300)), "trackName"),
            repeated("\xE2\x82\xAC", 256));
  // Hides the outer Case within this test; its fields pair what is passed in with what must be
  // written out.
  struct Case {
    std::string code;
    std::string message;
    std::string codeWritten;
    std::string messageWritten;
  };
  // A code outside the list, the empty one included, becomes activation-failed, and an empty
  // message becomes "Refused.", so the result still has a usable error. Long messages are cut at
  // 1,024 units, here from 2,000.
  const std::vector<Case> cases = {
      {"busy", "m", "busy", "m"},
      {"nope", "m", "activation-failed", "m"},
      {"", "m", "activation-failed", "m"},
      {"busy", "", "busy", "Refused."},
      {"busy", repeated("\xC3\xA9", 2000), "busy", repeated("\xC3\xA9", 1024)},
  };
  for (const Case& c : cases) {
    const JsonValue message = link::resultErrorMessage("r", c.code, c.message, emptyState);
    const JsonValue* error = message.member("error");
    // Has to be an assertion that ends the test, since the pointer is dereferenced right after it.
    ASSERT_TRUE(error);
    EXPECT_EQ(orvo::library::stringField(*error, "code"), c.codeWritten) << c.code;
    EXPECT_EQ(orvo::library::stringField(*error, "message"), c.messageWritten) << c.code;
    EXPECT_EQ(orvo::library::boolField(message, "ok"), false);
  }
}

}  // namespace

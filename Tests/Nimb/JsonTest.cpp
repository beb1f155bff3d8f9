/*
 * Pins down how the JSON types in Rt read, write and change documents. Most tests parse a literal
 * and then check it through the typed getters or by comparing the text from Stringify. Bad text
 * makes TryParse return false, whereas Parse and the getters throw HResultError. The tests share
 * no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "Nimb/Runtime/Error.h"
#include "Nimb/Runtime/Json.h"

using namespace Rt;

TEST(Json, RoundTripKeepsKeyOrderEscapesAndCjk) {
    const std::wstring text =
        L"{\"z\":1,\"a\":{\"nested\":[true,false,null,\"x\"]},\"中文\":\"截图\\n\\\"引号\\\"\\\\\\t\",\"m\":-2.5,"
        L"\"e\":\"😀\",\"ctl\":\"\\u0001\"}";
    JsonObject o;
    ASSERT_TRUE(JsonObject::TryParse(text, o));
    EXPECT_EQ(o.Stringify(), text);
    std::vector<std::wstring> keys;
    for (auto& [k, v] : o) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::wstring>{L"z", L"a", L"中文", L"m", L"e", L"ctl"}));
    EXPECT_EQ(o.GetNamedString(L"中文"), L"截图\n\"引号\"\\\t");
    EXPECT_EQ(o.GetNamedString(L"e"), L"\U0001F600");
    EXPECT_EQ(o.GetNamedObject(L"a").GetNamedArray(L"nested").Size(), 4u);
}

TEST(Json, EscapedInputIsDecoded) {
    JsonObject o;
    ASSERT_TRUE(JsonObject::TryParse(L"{\"k\":\"\\u622a\\u56fe \\ud83d\\ude00 \\/\"}", o));
    EXPECT_EQ(o.GetNamedString(L"k"), L"截图 \U0001F600 /");
}

TEST(Json, NumbersUseShortestRoundTripForm) {
    struct Case { double value; const wchar_t* text; };
    // Negative zero loses its sign in the text, yet passes the check below since 0 == -0.0.
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the literal itself is already
    // ...992. 100000 stays plain although 1e+05 would be shorter.
    const Case cases[] = {
        {0, L"0"}, {-0.0, L"0"}, {1, L"1"}, {-7, L"-7"}, {100000, L"100000"}, {0.1, L"0.1"},
        {1.5, L"1.5"}, {4294967295.0, L"4294967295"}, {1e21, L"1e+21"}, {1.0 / 3, L"0.3333333333333333"},
        {9007199254740993.0, L"9007199254740992"}, {1e-7, L"1e-07"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(formatJsonNumber(c.value), c.text) << c.value;
        JsonValue back;
        ASSERT_TRUE(JsonValue::TryParse(c.text, back));
        EXPECT_EQ(back.GetNumber(), c.value);
    }
    JsonObject o;
    o.SetNamedValue(L"n", JsonValue::CreateNumberValue(3.0));
    EXPECT_EQ(o.Stringify(), L"{\"n\":3}");
}

TEST(Json, MalformedInputIsRejected) {
    // In order: nothing, an unclosed object, a missing value, a trailing comma, an unclosed array,
    // single quotes, text after the end, a bare key, a comment and NaN. A failure prints the
    // length of the text, which helps to find the entry.
    const wchar_t* bad[] = {L"", L"{", L"{\"a\":}", L"{\"a\":1,}", L"[1,2", L"{'a':1}", L"{\"a\":1} x",
                            L"{a:1}", L"// c\n{}", L"{\"a\":NaN}"};
    for (auto text : bad) {
        JsonObject o;
        EXPECT_FALSE(JsonObject::TryParse(text, o)) << std::wstring(text).size();
    }
    JsonObject o;
    EXPECT_FALSE(JsonObject::TryParse(L"[1]", o));  // valid JSON, but not an object
    EXPECT_THROW(JsonObject::Parse(L"{"), HResultError);
}

TEST(Json, NestingStopsAt512Levels) {
    // Well-formed documents: n arrays or objects around a number.
    auto nested = [](int n, bool objects) {
        std::wstring text;
        for (int i = 0; i < n; ++i) text += objects ? L"{\"a\":" : L"[";
        text += L"1";
        for (int i = 0; i < n; ++i) text += objects ? L"}" : L"]";
        return text;
    };
    struct Case {
        int levels;
        bool objects, parses;
    } cases[] = {{512, false, true}, {513, false, false}, {512, true, true}, {513, true, false}, {100000, false, false}};
    // 512 levels are the last that parse, for arrays and objects alike. The 100000 levels must
    // come back as a plain false, not exhaust the stack.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.levels << (c.objects ? " objects" : " arrays"));
        JsonValue v;
        EXPECT_EQ(JsonValue::TryParse(nested(c.levels, c.objects), v), c.parses);
    }
}

TEST(Json, ObjectsAreSharedHandles) {
    auto doc = JsonObject::Parse(L"{\"features\":{\"a\":1}}");
    // The getter returns a handle to the same node, so the changes below appear in doc without
    // being set back into it.
    auto features = doc.GetNamedObject(L"features");
    features.SetNamedValue(L"b", JsonValue::CreateBooleanValue(true));
    features.SetNamedValue(L"a", JsonValue::CreateStringValue(L"x"));  // replaced in place, keeps its position
    EXPECT_EQ(doc.Stringify(), L"{\"features\":{\"a\":\"x\",\"b\":true}}");
    features.Remove(L"a");
    // Removing a key that is not there does nothing and does not throw.
    features.Remove(L"missing");
    EXPECT_EQ(doc.Stringify(), L"{\"features\":{\"b\":true}}");
}

TEST(Json, TypedGettersAndDefaults) {
    auto o = JsonObject::Parse(L"{\"s\":\"t\",\"n\":2,\"b\":false,\"arr\":[1,\"two\"]}");
    // The default stands in only for a missing key; a key present with another type throws even
    // when a default is given.
    EXPECT_EQ(o.GetNamedString(L"missing", L"def"), L"def");
    EXPECT_EQ(o.GetNamedNumber(L"missing", 5), 5);
    EXPECT_TRUE(o.GetNamedBoolean(L"missing", true));
    EXPECT_THROW(o.GetNamedString(L"n"), HResultError);
    EXPECT_THROW(o.GetNamedString(L"n", L"def"), HResultError);  // present with another type
    EXPECT_THROW(o.Lookup(L"missing"), HResultError);
    auto arr = o.GetNamedArray(L"arr");
    EXPECT_EQ(arr.GetNumberAt(0), 1);
    EXPECT_EQ(arr.GetStringAt(1), L"two");
    EXPECT_THROW(arr.GetAt(2), HResultError);
    // A default JsonValue is null: [1,"two"] becomes [null,1,"two"], and removing index 2 leaves
    // [null,1].
    arr.InsertAt(0, JsonValue());
    arr.RemoveAt(2);
    EXPECT_EQ(arr.Stringify(), L"[null,1]");
    // JSON has no form for infinity, so it is refused when the value is made, not later when it is
    // written.
    EXPECT_THROW(JsonValue::CreateNumberValue(std::numeric_limits<double>::infinity()), HResultError);
}

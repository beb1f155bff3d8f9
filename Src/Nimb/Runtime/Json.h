#pragma once
// The JSON document model of the configuration, state and language files and of provider answers.
// Objects and arrays are shared handles: a copy refers to the same data, so a nested object taken from a
// document and changed is changed inside the document too. Keys keep their insertion order; numbers are
// doubles and are written in their shortest round-trip form (integral values without a fraction).
#include <windows.h>
#undef GetObject  // the GDI macro would rename JsonValue::GetObject; GDI code calls GetObjectW

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Rt {

enum class JsonValueType { Null, Boolean, Number, String, Array, Object };

class JsonObject;
class JsonArray;
namespace detail { struct JsonNode; }

class JsonValue {
public:
    JsonValue();  // null
    JsonValue(const JsonObject& object);
    JsonValue(const JsonArray& array);

    static JsonValue CreateNullValue();
    static JsonValue CreateBooleanValue(bool value);
    static JsonValue CreateNumberValue(double value);
    static JsonValue CreateStringValue(std::wstring value);

    static bool TryParse(std::wstring_view text, JsonValue& result);
    static JsonValue Parse(std::wstring_view text);  // throws HResultError (WEB_E_INVALID_JSON_STRING)

    JsonValueType ValueType() const;
    // Typed reads throw HResultError (E_ILLEGAL_METHOD_CALL) when the value has another type.
    bool GetBoolean() const;
    double GetNumber() const;
    std::wstring GetString() const;
    JsonObject GetObject() const;
    JsonArray GetArray() const;
    std::wstring Stringify() const;

private:
    friend class JsonObject;
    friend class JsonArray;
    friend struct detail::JsonNode;
    explicit JsonValue(std::shared_ptr<detail::JsonNode> node) : node_(std::move(node)) {}
    std::shared_ptr<detail::JsonNode> node_;
};

class JsonObject {
public:
    using Member = std::pair<std::wstring, JsonValue>;

    JsonObject();  // a new empty object

    static bool TryParse(std::wstring_view text, JsonObject& result);
    static JsonObject Parse(std::wstring_view text);  // throws HResultError

    size_t Size() const;
    bool HasKey(std::wstring_view key) const;
    // Sets a member: a present key keeps its place, a new key is appended. Returns true when it replaced one.
    bool Insert(std::wstring_view key, const JsonValue& value);
    void SetNamedValue(std::wstring_view key, const JsonValue& value) { Insert(key, value); }
    void Remove(std::wstring_view key);  // no-op for a missing key
    void Clear();

    // Without a default: a missing key or another type throws HResultError.
    // With a default: a missing key gives the default; a present value of another type still throws.
    JsonValue Lookup(std::wstring_view key) const;
    JsonValue GetNamedValue(std::wstring_view key) const { return Lookup(key); }
    JsonValue GetNamedValue(std::wstring_view key, const JsonValue& def) const;
    JsonObject GetNamedObject(std::wstring_view key) const;
    JsonObject GetNamedObject(std::wstring_view key, const JsonObject& def) const;
    JsonArray GetNamedArray(std::wstring_view key) const;
    JsonArray GetNamedArray(std::wstring_view key, const JsonArray& def) const;
    std::wstring GetNamedString(std::wstring_view key) const;
    std::wstring GetNamedString(std::wstring_view key, std::wstring_view def) const;
    double GetNamedNumber(std::wstring_view key) const;
    double GetNamedNumber(std::wstring_view key, double def) const;
    bool GetNamedBoolean(std::wstring_view key) const;
    bool GetNamedBoolean(std::wstring_view key, bool def) const;

    // Non-throwing look-up: the member's value, or an empty pointer when absent.
    const JsonValue* find(std::wstring_view key) const;

    std::vector<Member>::const_iterator begin() const;
    std::vector<Member>::const_iterator end() const;

    std::wstring Stringify() const;
    bool sameAs(const JsonObject& other) const { return node_ == other.node_; }

private:
    friend class JsonValue;
    explicit JsonObject(std::shared_ptr<detail::JsonNode> node) : node_(std::move(node)) {}
    std::shared_ptr<detail::JsonNode> node_;
};

class JsonArray {
public:
    JsonArray();  // a new empty array

    static bool TryParse(std::wstring_view text, JsonArray& result);
    static JsonArray Parse(std::wstring_view text);  // throws HResultError

    size_t Size() const;
    JsonValue GetAt(size_t index) const;  // throws HResultError (E_BOUNDS) out of range
    void SetAt(size_t index, const JsonValue& value);
    void InsertAt(size_t index, const JsonValue& value);
    void RemoveAt(size_t index);
    void Append(const JsonValue& value);
    void Clear();

    JsonObject GetObjectAt(size_t index) const { return GetAt(index).GetObject(); }
    JsonArray GetArrayAt(size_t index) const { return GetAt(index).GetArray(); }
    std::wstring GetStringAt(size_t index) const { return GetAt(index).GetString(); }
    double GetNumberAt(size_t index) const { return GetAt(index).GetNumber(); }
    bool GetBooleanAt(size_t index) const { return GetAt(index).GetBoolean(); }

    std::vector<JsonValue>::const_iterator begin() const;
    std::vector<JsonValue>::const_iterator end() const;

    std::wstring Stringify() const;

private:
    friend class JsonValue;
    explicit JsonArray(std::shared_ptr<detail::JsonNode> node) : node_(std::move(node)) {}
    std::shared_ptr<detail::JsonNode> node_;
};

// Shortest round-trip text of a JSON number (integral values without a fraction or exponent).
std::wstring formatJsonNumber(double value);

}  // namespace Rt

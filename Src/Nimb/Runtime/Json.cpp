/*
 * Parses, edits and writes JSON documents held as trees of shared nodes. Parsing turns the wide
 * text into UTF-8, lets nlohmann build its own tree without exceptions, and copies that into
 * JsonNode objects, after which the library's tree is dropped. The value, object and array classes
 * are thin handles on such a node, so edits through one handle show through the others that share
 * it. Writing walks the nodes recursively and appends to a single string. Nothing here locks, so
 * threads that share a document must synchronise outside.
 */
#include "Nimb/Runtime/Json.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "Nimb/Runtime/Error.h"

namespace Rt {

namespace {
constexpr HRESULT kInvalidJson = static_cast<HRESULT>(0x83750007);  // WEB_E_INVALID_JSON_STRING
constexpr HRESULT kJsonNumberRange = static_cast<HRESULT>(0x83750008);
// Bounds the recursion of fromParsed. The root has depth 0, so a value 512 levels below it is
// still accepted and one at 513 makes the whole parse fail.
constexpr int kMaxDepth = 512;

// Portable UTF-16 <-> UTF-8 conversion for the parser; unpaired surrogates become U+FFFD.
std::string utf8Of(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = static_cast<uint16_t>(text[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // The pre-increment also consumes the low half, so the loop does not see it again.
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(text[++i]) - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        // The size of the code point picks one to four bytes: the lead byte carries the top bits
        // and each following byte six more. U+20AC takes the three-byte branch and becomes E2 82
        // AC.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The parser hands us valid UTF-8 only.
std::wstring wideOf(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        uint32_t c;
        int extra;
        // The lead byte tells how many bytes follow and which of its bits count. This test relies
        // on valid input: a stray continuation byte such as 0x82 would be taken for a two-byte
        // lead.
        if (b < 0x80) { c = b; extra = 0; }
        else if (b < 0xE0) { c = b & 0x1F; extra = 1; }
        else if (b < 0xF0) { c = b & 0x0F; extra = 2; }
        else { c = b & 0x07; extra = 3; }
        ++i;
        // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC. The size
        // check keeps the read inside the string.
        for (int k = 0; k < extra && i < text.size(); ++k, ++i) c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        // Above 0xFFFF a character needs two UTF-16 units. 0x1F600 less 0x10000 is 0xF600, whose
        // upper ten bits give D83D and lower ten DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (c >> 10));
            out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<wchar_t>(c);
        }
    }
    return out;
}

[[noreturn]] void wrongType() { throw HResultError(E_ILLEGAL_METHOD_CALL, L"JSON value has another type"); }
// Being noreturn lets Lookup end on this call without returning a value.
[[noreturn]] void missingKey() { throw HResultError(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), L"JSON key not found"); }
}  // namespace

namespace detail {
// One node type serves all kinds of value, and only the field that matches type has a meaning. The
// type is set in make or left at Null and does not change later; edits touch the contents alone.
// That is why JsonObject and JsonArray can use members and items without checking the type again.
struct JsonNode {
    JsonValueType type = JsonValueType::Null;
    bool boolean = false;
    double number = 0;
    std::wstring string;
    std::vector<JsonObject::Member> members;
    std::vector<JsonValue> items;

    static std::shared_ptr<JsonNode> make(JsonValueType t) {
        auto n = std::make_shared<JsonNode>();
        n->type = t;
        return n;
    }
    static bool fromParsed(const nlohmann::ordered_json& j, int depth, std::shared_ptr<JsonNode>& out);
    void write(std::wstring& out) const;
    // Gives the writer the node behind a value's private handle; JsonValue names JsonNode as a
    // friend for this.
    static const std::shared_ptr<JsonNode>& of(const JsonValue& v) { return v.node_; }
};

// Copies the parsed tree depth first. On false, out may already hold a partly filled node, so
// callers must ignore it; the nodes made so far are freed with their last reference.
bool JsonNode::fromParsed(const nlohmann::ordered_json& j, int depth, std::shared_ptr<JsonNode>& out) {
    if (depth > kMaxDepth) return false;
    switch (j.type()) {
    case nlohmann::ordered_json::value_t::null: out = make(JsonValueType::Null); return true;
    case nlohmann::ordered_json::value_t::boolean:
        out = make(JsonValueType::Boolean);
        out->boolean = j.get<bool>();
        return true;
    case nlohmann::ordered_json::value_t::number_integer:
    case nlohmann::ordered_json::value_t::number_unsigned:
    case nlohmann::ordered_json::value_t::number_float:
        out = make(JsonValueType::Number);
        out->number = j.get<double>();
        // Together with the check in CreateNumberValue this keeps infinities and NaN out of the
        // nodes, since formatJsonNumber could write them only as null.
        return std::isfinite(out->number);
    case nlohmann::ordered_json::value_t::string:
        out = make(JsonValueType::String);
        out->string = wideOf(j.get_ref<const std::string&>());
        return true;
    case nlohmann::ordered_json::value_t::array:
        out = make(JsonValueType::Array);
        out->items.reserve(j.size());
        for (auto& item : j) {
            std::shared_ptr<JsonNode> child;
            if (!fromParsed(item, depth + 1, child)) return false;
            out->items.push_back(JsonValue(child));
        }
        return true;
    case nlohmann::ordered_json::value_t::object:
        out = make(JsonValueType::Object);
        out->members.reserve(j.size());
        for (auto& [key, item] : j.items()) {
            std::shared_ptr<JsonNode> child;
            if (!fromParsed(item, depth + 1, child)) return false;
            // Appended without looking for an equal key, because ordered_json already holds each
            // key once.
            out->members.emplace_back(wideOf(key), JsonValue(child));
        }
        return true;
    default: return false;
    }
}

// Escapes quotes, backslashes and the control characters below 0x20. Everything else, non-ASCII
// text included, goes out unchanged.
void writeString(std::wstring& out, const std::wstring& s) {
    out += L'"';
    for (wchar_t c : s) {
        switch (c) {
        case L'"': out += L"\\\""; break;
        case L'\\': out += L"\\\\"; break;
        case L'\b': out += L"\\b"; break;
        case L'\f': out += L"\\f"; break;
        case L'\n': out += L"\\n"; break;
        case L'\r': out += L"\\r"; break;
        case L'\t': out += L"\\t"; break;
        default:
            if (c < 0x20) {
                wchar_t buf[8];
                swprintf(buf, 8, L"\\u%04x", static_cast<unsigned>(c));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    out += L'"';
}

// Appends compact text, with no spaces or line breaks, to a string that the whole recursion
// shares. The first flag puts a comma before every entry but the first, so empty containers come
// out as [] and {}.
void JsonNode::write(std::wstring& out) const {
    switch (type) {
    case JsonValueType::Null: out += L"null"; break;
    case JsonValueType::Boolean: out += boolean ? L"true" : L"false"; break;
    case JsonValueType::Number: out += formatJsonNumber(number); break;
    case JsonValueType::String: writeString(out, string); break;
    case JsonValueType::Array: {
        out += L'[';
        bool first = true;
        for (auto& item : items) {
            if (!first) out += L',';
            first = false;
            of(item)->write(out);
        }
        out += L']';
        break;
    }
    case JsonValueType::Object: {
        out += L'{';
        bool first = true;
        for (auto& [key, value] : members) {
            if (!first) out += L',';
            first = false;
            writeString(out, key);
            out += L':';
            of(value)->write(out);
        }
        out += L'}';
        break;
    }
    }
}
}  // namespace detail

using detail::JsonNode;

std::wstring formatJsonNumber(double value) {
    if (!std::isfinite(value)) return L"null";
    if (value == 0) return L"0";  // also -0
    char buf[64];
    std::to_chars_result r;
    // Without the fixed format, to_chars picks the shorter notation and would write 100000 as
    // 1e+05. The limit of 1e21 keeps whole numbers to 21 digits and a sign, well within the
    // buffer; larger values and fractions take the general form, such as 1e+21 or 0.5.
    if (std::trunc(value) == value && std::fabs(value) < 1e21)
        r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    else
        r = std::to_chars(buf, buf + sizeof buf, value);
    return std::wstring(buf, r.ptr);
}

static bool parseNode(std::wstring_view text, std::shared_ptr<JsonNode>& out) {
    // The null is an absent parser callback, and false turns exceptions off: malformed text yields
    // a discarded value, which the next line tests.
    auto parsed = nlohmann::ordered_json::parse(utf8Of(text), nullptr, false);
    if (parsed.is_discarded()) return false;
    return JsonNode::fromParsed(parsed, 0, out);
}

// ---- JsonValue

JsonValue::JsonValue() : node_(JsonNode::make(JsonValueType::Null)) {}
// Shares the object's node instead of copying it, so an object inserted into a document and
// changed afterwards changes there too.
JsonValue::JsonValue(const JsonObject& object) : node_(object.node_) {}
JsonValue::JsonValue(const JsonArray& array) : node_(array.node_) {}

JsonValue JsonValue::CreateNullValue() { return JsonValue(); }
JsonValue JsonValue::CreateBooleanValue(bool value) {
    auto n = JsonNode::make(JsonValueType::Boolean);
    n->boolean = value;
    return JsonValue(n);
}
JsonValue JsonValue::CreateNumberValue(double value) {
    // Refused here, where the caller can still be told, since JSON has no text for infinity or
    // NaN.
    if (!std::isfinite(value)) throw HResultError(kJsonNumberRange, L"JSON number out of range");
    auto n = JsonNode::make(JsonValueType::Number);
    n->number = value;
    return JsonValue(n);
}
JsonValue JsonValue::CreateStringValue(std::wstring value) {
    auto n = JsonNode::make(JsonValueType::String);
    n->string = std::move(value);
    return JsonValue(n);
}

// Assigns result only on success, so a caller's preset value survives bad text. The assignment
// points result at the new tree; other handles on its former node keep the old data.
bool JsonValue::TryParse(std::wstring_view text, JsonValue& result) {
    std::shared_ptr<JsonNode> node;
    if (!parseNode(text, node)) return false;
    result = JsonValue(node);
    return true;
}
JsonValue JsonValue::Parse(std::wstring_view text) {
    JsonValue v;
    if (!TryParse(text, v)) throw HResultError(kInvalidJson, L"Invalid JSON string");
    return v;
}

// The reads follow node_ without a null check, so a handle that was moved from must be assigned
// again before use.
JsonValueType JsonValue::ValueType() const { return node_->type; }
// The typed reads do not convert: a string holding 1 is not a number, and a JSON null matches none
// of them.
bool JsonValue::GetBoolean() const {
    if (node_->type != JsonValueType::Boolean) wrongType();
    return node_->boolean;
}
double JsonValue::GetNumber() const {
    if (node_->type != JsonValueType::Number) wrongType();
    return node_->number;
}
std::wstring JsonValue::GetString() const {
    if (node_->type != JsonValueType::String) wrongType();
    return node_->string;
}
// The returned handle refers to the same node, so inserting through it edits this document.
JsonObject JsonValue::GetObject() const {
    if (node_->type != JsonValueType::Object) wrongType();
    return JsonObject(node_);
}
JsonArray JsonValue::GetArray() const {
    if (node_->type != JsonValueType::Array) wrongType();
    return JsonArray(node_);
}
std::wstring JsonValue::Stringify() const {
    std::wstring out;
    node_->write(out);
    return out;
}

// ---- JsonObject

JsonObject::JsonObject() : node_(JsonNode::make(JsonValueType::Object)) {}

// Valid JSON whose root is not an object, such as [1], also gives false and leaves result alone.
bool JsonObject::TryParse(std::wstring_view text, JsonObject& result) {
    std::shared_ptr<JsonNode> node;
    if (!parseNode(text, node) || node->type != JsonValueType::Object) return false;
    result = JsonObject(node);
    return true;
}
JsonObject JsonObject::Parse(std::wstring_view text) {
    JsonObject o;
    if (!TryParse(text, o)) throw HResultError(kInvalidJson, L"Invalid JSON string");
    return o;
}

size_t JsonObject::Size() const { return node_->members.size(); }
// Searches the members in order, so the cost grows with their number. The pointer leads into the
// member vector: adding or removing a member can leave it dangling, so use it before the next
// edit.
const JsonValue* JsonObject::find(std::wstring_view key) const {
    for (auto& m : node_->members)
        if (m.first == key) return &m.second;
    return nullptr;
}
bool JsonObject::HasKey(std::wstring_view key) const { return find(key) != nullptr; }
bool JsonObject::Insert(std::wstring_view key, const JsonValue& value) {
    for (auto& m : node_->members) {
        if (m.first == key) {
            // Rebinds the member to the new value's node. Handles taken from the old value keep
            // the old node and no longer affect this object.
            m.second = value;
            return true;
        }
    }
    node_->members.emplace_back(std::wstring(key), value);
    return false;
}
void JsonObject::Remove(std::wstring_view key) {
    auto& ms = node_->members;
    for (auto it = ms.begin(); it != ms.end(); ++it) {
        if (it->first == key) {
            // Stopping at the first match is enough because Insert does not add a key twice. The
            // erase keeps the order of the remaining members and invalidates iterators from this
            // position on.
            ms.erase(it);
            return;
        }
    }
}
// Empties the shared node, so every handle on this object sees it empty.
void JsonObject::Clear() { node_->members.clear(); }

JsonValue JsonObject::Lookup(std::wstring_view key) const {
    if (auto v = find(key)) return *v;
    missingKey();
}
JsonValue JsonObject::GetNamedValue(std::wstring_view key, const JsonValue& def) const {
    auto v = find(key);
    return v ? *v : def;
}
// The two failures carry different codes: ERROR_NOT_FOUND as an HRESULT for a missing key,
// E_ILLEGAL_METHOD_CALL for another type.
JsonObject JsonObject::GetNamedObject(std::wstring_view key) const { return Lookup(key).GetObject(); }
JsonObject JsonObject::GetNamedObject(std::wstring_view key, const JsonObject& def) const {
    auto v = find(key);
    // A default that is returned is not inserted, so changes made to it do not reach this object.
    return v ? v->GetObject() : def;
}
JsonArray JsonObject::GetNamedArray(std::wstring_view key) const { return Lookup(key).GetArray(); }
JsonArray JsonObject::GetNamedArray(std::wstring_view key, const JsonArray& def) const {
    auto v = find(key);
    return v ? v->GetArray() : def;
}
std::wstring JsonObject::GetNamedString(std::wstring_view key) const { return Lookup(key).GetString(); }
std::wstring JsonObject::GetNamedString(std::wstring_view key, std::wstring_view def) const {
    auto v = find(key);
    return v ? v->GetString() : std::wstring(def);
}
double JsonObject::GetNamedNumber(std::wstring_view key) const { return Lookup(key).GetNumber(); }
double JsonObject::GetNamedNumber(std::wstring_view key, double def) const {
    auto v = find(key);
    // A member that is present but null does not count as missing: with {"a":null}, asking for a
    // with default 5 throws.
    return v ? v->GetNumber() : def;
}
bool JsonObject::GetNamedBoolean(std::wstring_view key) const { return Lookup(key).GetBoolean(); }
bool JsonObject::GetNamedBoolean(std::wstring_view key, bool def) const {
    auto v = find(key);
    return v ? v->GetBoolean() : def;
}

// Iterates over the live vector, so a loop body must not insert or remove members of this object.
std::vector<JsonObject::Member>::const_iterator JsonObject::begin() const { return node_->members.cbegin(); }
std::vector<JsonObject::Member>::const_iterator JsonObject::end() const { return node_->members.cend(); }
std::wstring JsonObject::Stringify() const { return JsonValue(*this).Stringify(); }

// ---- JsonArray

JsonArray::JsonArray() : node_(JsonNode::make(JsonValueType::Array)) {}

// As with objects, a root of another type gives false and result stays as it was.
bool JsonArray::TryParse(std::wstring_view text, JsonArray& result) {
    std::shared_ptr<JsonNode> node;
    if (!parseNode(text, node) || node->type != JsonValueType::Array) return false;
    result = JsonArray(node);
    return true;
}
JsonArray JsonArray::Parse(std::wstring_view text) {
    JsonArray a;
    if (!TryParse(text, a)) throw HResultError(kInvalidJson, L"Invalid JSON string");
    return a;
}

size_t JsonArray::Size() const { return node_->items.size(); }
JsonValue JsonArray::GetAt(size_t index) const {
    if (index >= node_->items.size()) throw HResultError(E_BOUNDS, L"JSON array index out of range");
    return node_->items[index];
}
void JsonArray::SetAt(size_t index, const JsonValue& value) {
    if (index >= node_->items.size()) throw HResultError(E_BOUNDS, L"JSON array index out of range");
    // Replaces the handle in this slot; it does not write into the old element's node, which other
    // handles may still share.
    node_->items[index] = value;
}
void JsonArray::InsertAt(size_t index, const JsonValue& value) {
    // Unlike the other index checks this one admits index == Size(), which appends: an array of
    // three accepts 0 to 3.
    if (index > node_->items.size()) throw HResultError(E_BOUNDS, L"JSON array index out of range");
    node_->items.insert(node_->items.begin() + static_cast<ptrdiff_t>(index), value);
}
void JsonArray::RemoveAt(size_t index) {
    if (index >= node_->items.size()) throw HResultError(E_BOUNDS, L"JSON array index out of range");
    // Later elements move down by one, so a loop that removes several should run from the end.
    node_->items.erase(node_->items.begin() + static_cast<ptrdiff_t>(index));
}
void JsonArray::Append(const JsonValue& value) { node_->items.push_back(value); }
void JsonArray::Clear() { node_->items.clear(); }
std::vector<JsonValue>::const_iterator JsonArray::begin() const { return node_->items.cbegin(); }
std::vector<JsonValue>::const_iterator JsonArray::end() const { return node_->items.cend(); }
// Wraps the same node in a JsonValue, without copying the items, to reuse its writer.
std::wstring JsonArray::Stringify() const { return JsonValue(*this).Stringify(); }

}  // namespace Rt

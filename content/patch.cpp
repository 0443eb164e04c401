/*
 * Holds a whole sound as one JSON document and gives access to its values by name. Reads pass
 * through FindValue, which searches the root object, so the getters and the writers SetNumber and
 * SetString agree on what a name means. Those two writers change a value that is already there
 * and, apart from "motorRateHz", keep its JSON kind. SetJson and LoadJsonText build and normalise
 * a separate document and swap it in last, so a failed call leaves the patch as it was. The
 * methods also have to work without a body, the state a move leaves behind.
 */
#include "content/patch.h"

#include "content/default_patch_json.h"
#include "content/json_text.h"
#include "content/utf8_text.h"

#include <nlohmann/json.hpp>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using nlohmann::json;

struct Patch::Body {
    json document;
    double sampleRate = 48000.0;
    bool directClockApply = true;
};

namespace {

// Root and MutableRoot both decide by this test, so reads and writes reach the same object. A
// "params" member that is not an object counts as no wrapper.
bool HasParamsWrapper(const json& document) {
    if (!document.is_object()) {
        return false;
    }
    const auto it = document.find("params");
    return it != document.end() && it->is_object();
}

// RFC 6901 tokens of a pointer that begins with "/"; false on a bad "~" escape.
bool SplitPointer(std::string_view pointer, std::vector<std::string>& tokens) {
    tokens.clear();
    // Skips the leading slash. Since a token is pushed even when it is empty, "/" alone gives one
    // empty token and "/a/" gives "a" and an empty one.
    std::size_t pos = 1;
    for (;;) {
        const std::size_t end = pointer.find('/', pos);
        const std::string_view raw = pointer.substr(pos, end == std::string_view::npos ? end : end - pos);
        std::string token;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '~') {
                token += raw[i];
            } else if (i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
                // Escapes are decoded after the split, so an escaped slash stays inside its token:
                // "/a~1b" gives the single token "a/b".
                token += raw[i + 1] == '0' ? '~' : '/';
                ++i;
            } else {
                return false;
            }
        }
        tokens.push_back(std::move(token));
        if (end == std::string_view::npos) {
            return true;
        }
        pos = end + 1;
    }
}

// An array index token: decimal digits without a leading zero (except "0" itself).
bool ParseArrayIndex(const std::string& token, std::size_t& index) {
    // Nine digits at most keep the value below 1,000,000,000, so the sum below cannot overflow.
    if (token.empty() || token.size() > 9 || (token.size() > 1 && token[0] == '0')) {
        return false;
    }
    index = 0;
    for (const char c : token) {
        if (c < '0' || c > '9') {
            return false;
        }
        index = index * 10 + std::size_t(c - '0');
    }
    return true;
}

// Resolves a pointer without creating anything.
json* ResolvePointer(json& root, std::string_view pointer) {
    std::vector<std::string> tokens;
    if (!SplitPointer(pointer, tokens)) {
        return nullptr;
    }
    json* node = &root;
    for (const std::string& token : tokens) {
        // The node's kind decides how a token is read: "0" is a member name in an object and an
        // element index in an array.
        if (node->is_object()) {
            const auto it = node->find(token);
            if (it == node->end()) {
                return nullptr;
            }
            node = &*it;
        } else if (node->is_array()) {
            std::size_t index = 0;
            if (!ParseArrayIndex(token, index) || index >= node->size()) {
                return nullptr;
            }
            node = &(*node)[index];
        } else {
            return nullptr;
        }
    }
    return node;
}

// Resolves a pointer, creating missing members; an array grows by at most one element (its index
// equal to the size, or "-"), so a pointer can never allocate a huge array, and a pointer has
// fewer tokens than the nesting limit.
json* ResolvePointerCreating(json& root, std::string_view pointer) {
    std::vector<std::string> tokens;
    // A longer pointer would nest past what the patch text may hold; a name that is not UTF-8 could
    // not be written out as it was given.
    if (!IsValidUtf8(pointer) || !SplitPointer(pointer, tokens) ||
        tokens.size() >= std::size_t(kMaxJsonDepth)) {
        return nullptr;
    }
    json* node = &root;
    for (const std::string& token : tokens) {
        std::size_t index = 0;
        // A null takes the kind its token asks for, so a member created as null by the step before
        // can hold the next one: "/a/0" makes "a" an array, "/a/b" an object. On a null, "-" is no
        // index and makes an object.
        if (node->is_null()) {
            *node = ParseArrayIndex(token, index) ? json::array() : json::object();
        }
        if (node->is_object()) {
            node = &(*node)[token];
        } else if (node->is_array()) {
            if (token == "-") {
                index = node->size();
            } else if (!ParseArrayIndex(token, index)) {
                return nullptr;
            }
            if (index > node->size()) {
                return nullptr;
            }
            if (index == node->size()) {
                node->push_back(nullptr);
            }
            // The address is taken after push_back, since growing the array may move its elements.
            node = &(*node)[index];
        } else {
            return nullptr;
        }
    }
    return node;
}

// Finds a value by pointer or plain member name, then applies the index to what was found; a
// negative index returns the value itself. The const_cast leads to no change, because
// ResolvePointer only reads.
const json* Lookup(const json& root, const char* name, int index) {
    if (name == nullptr) {
        return nullptr;
    }
    const json* found = nullptr;
    if (name[0] == '/') {
        found = ResolvePointer(const_cast<json&>(root), name);
    } else if (root.is_object()) {
        const auto it = root.find(name);
        if (it != root.end()) {
            found = &*it;
        }
    }
    if (found == nullptr || index < 0) {
        return found;
    }
    if (!found->is_array() || std::size_t(index) >= found->size()) {
        return nullptr;
    }
    return &(*found)[std::size_t(index)];
}

} // namespace

Patch::Patch() : body_(std::make_unique<Body>()) {
    body_->document = DefaultPatchDocument();
    NormalizePatchJson(body_->document);
}

Patch::Patch(const Patch& other) : body_(other.body_ ? std::make_unique<Body>(*other.body_) : nullptr) {
}

Patch::Patch(Patch&& other) noexcept = default;

Patch& Patch::operator=(const Patch& other) {
    if (this != &other) {
        // The copy is complete before the old body is released, so an allocation failure leaves
        // this patch unchanged.
        body_ = other.body_ ? std::make_unique<Body>(*other.body_) : nullptr;
    }
    return *this;
}

Patch& Patch::operator=(Patch&& other) noexcept = default;

Patch::~Patch() = default;

void Patch::SetSampleRate(double sampleRate) {
    if (body_ && std::isfinite(sampleRate) && sampleRate > 0.0) {
        body_->sampleRate = sampleRate;
    }
}

double Patch::GetSampleRate() const {
    return body_ ? body_->sampleRate : 48000.0;
}

void Patch::SetDirectClockApply(bool on) {
    if (body_) {
        body_->directClockApply = on;
    }
}

bool Patch::GetDirectClockApply() const {
    return body_ && body_->directClockApply;
}

const json& Patch::Document() const {
    static const json empty = json::object();
    return body_ ? body_->document : empty;
}

const json& Patch::Root() const {
    const json& document = Document();
    return HasParamsWrapper(document) ? document["params"] : document;
}

json* Patch::MutableRoot() {
    if (!body_) {
        return nullptr;
    }
    json& document = body_->document;
    return HasParamsWrapper(document) ? &document["params"] : &document;
}

const json* Patch::FindValue(const char* name, int index) const {
    if (!body_) {
        return nullptr;
    }
    try {
        return Lookup(Root(), name, index);
    } catch (...) {
        return nullptr;
    }
}

json* Patch::FindMutable(const char* name, int index) {
    // Shares the read path; the cast is allowed because the document belongs to this patch, which
    // is not const here.
    return const_cast<json*>(FindValue(name, index));
}

double Patch::GetNumber(const char* name, int index) const {
    const json* value = FindValue(name, index);
    if (value == nullptr) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (value->is_boolean()) {
        return value->get<bool>() ? 1.0 : 0.0;
    }
    if (value->is_number()) {
        return value->get<double>();
    }
    return std::numeric_limits<double>::quiet_NaN();
}

float Patch::GetFloat(const char* name, int index) const {
    const json* value = FindValue(name, index);
    if (value == nullptr) {
        return 0.0f;
    }
    if (value->is_boolean()) {
        return value->get<bool>() ? 1.0f : 0.0f;
    }
    if (value->is_number()) {
        return float(value->get<double>());
    }
    return 0.0f;
}

std::string Patch::GetString(const char* name) const {
    const json* value = FindValue(name, -1);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// Lets the kind of the value already stored decide what may replace it, without writing anything.
// ParamNumberAfterSet uses it to foretell what SetNumber would store, so both must keep going
// through it.
bool Patch::StoredNumber(const json& target, const char* name, double value, double* stored) {
    const bool isMotorRate = std::strcmp(name, "motorRateHz") == 0;
    // "motorRateHz" alone may replace a value that is neither boolean nor number, such as null; it
    // then takes the last branch and is stored as a floating-point number.
    if (!target.is_boolean() && !target.is_number() && !isMotorRate) {
        return false;
    }
    const bool anyMagnitude = std::strcmp(name, "tuningRefA4") == 0;
    if (target.is_boolean()) {
        if (std::fabs(value) > double(FLT_MAX)) {
            return false;
        }
        *stored = value >= 0.5 ? 1.0 : 0.0;
    } else if (target.is_number_integer()) {
        // An integer stays an integer: 3.0 is stored as 3, while 3.5 or anything outside the
        // 32-bit range is refused.
        if (std::trunc(value) != value || value < double(std::numeric_limits<std::int32_t>::min()) ||
            value > double(std::numeric_limits<std::int32_t>::max())) {
            return false;
        }
        *stored = double(std::int64_t(value));
    } else {
        if (std::fabs(value) > double(FLT_MAX) && !anyMagnitude) {
            return false;
        }
        *stored = value;
    }
    return true;
}

bool Patch::SetNumber(const char* name, double value, int index) {
    if (name == nullptr || !std::isfinite(value)) {
        return false;
    }
    json* target = FindMutable(name, index);
    double stored = 0.0;
    if (target == nullptr || !StoredNumber(*target, name, value, &stored)) {
        return false;
    }
    // Assigning the double directly would turn a stored boolean or integer into a floating-point
    // value, and later writes would then follow other rules.
    if (target->is_boolean()) {
        *target = stored != 0.0;
    } else if (target->is_number_integer()) {
        *target = std::int64_t(stored);
    } else {
        *target = stored;
    }
    return true;
}

bool Patch::SetString(const char* name, std::string_view text) {
    json* target = FindMutable(name, -1);
    if (target == nullptr || !target->is_string()) {
        return false;
    }
    *target = RepairUtf8(text);
    return true;
}

bool Patch::SetJson(const char* name, std::string_view jsonText) {
    if (name == nullptr || name[0] == '\0' || !body_) {
        return false;
    }
    json parsed;
    if (!ParseJsonStrict(jsonText, parsed)) {
        return false;
    }
    try {
        // Edits a copy because pointer resolution may already have created members or grown an
        // array before it fails.
        json copy = Root();
        json* target = nullptr;
        if (name[0] == '/') {
            target = ResolvePointerCreating(copy, name);
        } else if (copy.is_object()) {
            // A plain name must already exist in the root; a pointer can add members.
            const auto it = copy.find(name);
            target = it == copy.end() ? nullptr : &*it;
        }
        if (target == nullptr) {
            return false;
        }
        *target = std::move(parsed);
        // The document must load again from its own text, where a "params" wrapper adds a level.
        const int levels = kMaxJsonDepth - (HasParamsWrapper(Document()) ? 1 : 0);
        if (!copy.is_object() || !JsonDepthWithinLimit(copy, levels)) {
            return false;
        }
        // Unlike SetNumber and SetString, this normalises the whole root and then replaces it, so
        // pointers obtained earlier from FindValue no longer hold.
        NormalizePatchJson(copy);
        *MutableRoot() = std::move(copy);
        return true;
    } catch (...) {
        return false;
    }
}

bool Patch::LoadJsonText(const char* data, int length) {
    // A negative length must stop here, as the conversion to size_t would make it huge.
    if (data == nullptr || length <= 0) {
        return false;
    }
    return LoadJsonText(std::string_view(data, std::size_t(length)));
}

bool Patch::LoadJsonText(std::string_view text) {
    if (text.empty() || !body_) {
        return false;
    }
    json parsed;
    if (!ParseJsonStrict(text, parsed) || !parsed.is_object()) {
        return false;
    }
    try {
        const auto params = parsed.find("params");
        if (params != parsed.end()) {
            // A "params" member that is not an object refuses the whole text. When it is an
            // object, just that part is normalised and its sibling members stay as loaded.
            if (!params->is_object()) {
                return false;
            }
            NormalizePatchJson(*params);
        } else {
            NormalizePatchJson(parsed);
        }
        body_->document = std::move(parsed);
        return true;
    } catch (...) {
        return false;
    }
}

std::string Patch::ToJsonText() const {
    return DumpJsonCompact(Document());
}

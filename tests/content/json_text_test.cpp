/*
 * Checks the limits of strict JSON parsing and the repair of broken UTF-8, using inputs that sit
 * right at the edge of what is accepted.
 */
#include "content/json_text.h"
#include "content/utf8_text.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

TEST(JsonText, StrictParsingWithBoundedDepth) {
    nlohmann::json value;
    EXPECT_TRUE(ParseJsonStrict("[1, {\"a\": \"[[[\"}]", value));
    EXPECT_FALSE(ParseJsonStrict("[1] 2", value));
    EXPECT_FALSE(ParseJsonStrict("", value));
    // Nesting of exactly kMaxJsonDepth is still accepted and one level more is refused, so the
    // limit is inclusive.
    EXPECT_TRUE(ParseJsonStrict(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'), value));
    EXPECT_FALSE(
        ParseJsonStrict(std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']'), value));
    EXPECT_TRUE(ParseJsonOrNull("{").is_null());
}

TEST(Utf8Text, RepairReplacesOnlyIllFormedSequences) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Each U+FFFD, written EF BF BD, replaces one maximal broken piece: the surrogate's three
    // bytes give three marks, the cut-off E2 82 only one. The literal before "b" is split because
    // b is a hex digit and would join the \xFF escape.
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xED\x95\x9C", "caf\xC3\xA9 \xED\x95\x9C"}, // two- and three-byte forms
        {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},                 // four bytes
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
        {"\xE2\x82", "\xEF\xBF\xBD"},                             // cut short: one maximal subpart
        {"\xE2\x82x", "\xEF\xBF\xBDx"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RepairUtf8(c.in), c.out) << c.in;
        EXPECT_TRUE(IsValidUtf8(RepairUtf8(c.in)));
    }
    EXPECT_FALSE(IsValidUtf8("\xFF"));
}

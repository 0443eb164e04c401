/*
 * Checks the text a knob shows for a value by calling the formatters directly, with small maps in
 * place of the editor. A test fills a Sources, Make wraps it in callbacks, and KnobValueText
 * receives a parameter index, a value and those callbacks. The text can depend on other
 * parameters, named values, the clock or the pitch ladder, so the tests vary these as well as the
 * knob's own value. The head pitch, clock-limited and vocal formatters take their inputs as
 * arguments and need no Sources.
 */
#include "editor/widgets/knob_value_text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace qvskia;

// Both symbols are spelled as UTF-8 bytes, so the expected strings do not depend on the encoding
// of the source file.
constexpr const char* kMidDot = "\xC2\xB7";
constexpr const char* kFlat = "\xE2\x99\xAD";

// The editor's values as a knob reads them: other parameters, values by name, the clock, a ladder.
struct Sources {
    std::map<int, double> params;
    std::map<std::string, double> named;
    std::vector<float> ladder;
    // The callbacks capture this and the ladder is passed by address, so the Sources must outlive
    // the result and must not move. Values are looked up when a text is made, so a later change to
    // the maps shows through an existing result. An absent parameter or name reads 0.
    KnobTextSources Make(ClockState clock = {}, int degrees = 12) const {
        KnobTextSources s;
        s.paramPlain = [this](int i) { return params.count(i) ? params.at(i) : 0.0; };
        s.namedValue = [this](const char* n) { return named.count(n) ? named.at(n) : 0.0; };
        // The cast drops the fraction, so parameter 5 at 2 shows "2".
        s.displayText = [](int, double v) { return std::to_string(int(v)); };
        s.unitLabel = [](int i) { return i == 15 ? std::string("ms") : std::string(); };
        s.clock = clock;
        s.ladder = &ladder;
        s.degreesPerPeriod = degrees;
        return s;
    }
};

// At 120 bpm a quarter note lasts 0.5 s, which is the basis for comparing divisions with the
// buffer length in the tests below.
ClockState Clock(double bufferSeconds = 6.0, float cloudPosition = 0.0f, int mode = 1) {
    ClockState c;
    c.particlesClock = true;
    c.engineMode = mode;
    c.bpm = 120;
    c.bufferSeconds = bufferSeconds;
    c.sampleRate = 48000;
    c.cloudPosition = cloudPosition;
    return c;
}

TEST(KnobValueTextTest, TextsOfTheMainParameters) {
    Sources src;
    // These values belong to other controls than the rows that show them: row 42 at -1 expects
    // "=85%" from parameter 9, and rows 28 and 31 expect the 0.002 s attack and the 1.5 s release
    // whatever their own value is.
    src.params[9] = 0.85;
    src.named["exciterAttack"] = 0.002;
    src.named["exciterRelease"] = 1.5;
    const KnobTextSources s = src.Make();
    struct Case {
        int index;
        double value;
        const char* text;
    };
    // Several rows sit on edges. Parameter 38 rounds -37.6 to -38%, while 41 cuts 0.999 down to
    // R99. Parameter 17 turns from DARK to FLAT between 0.459 and 0.46, and 19 at 99 still yields
    // a division, "1/32".
    const Case cases[] = {
        {38, 0.004, "STILL"}, {38, -37.6, "-38%"},
        {38, 100, "+100%"},   {41, -0.019, "C"},
        {41, 0.999, "R99"},   {41, -0.35, "L35"},
        {42, -1, "=85%"},     {39, 7, "+7 st"},
        {43, 0.5, "STILL"},   {43, 0.5 + 1.0 / 18, "> 16 bar"},
        {43, 0, "< 1/16"},    {23, 0, "5.0 ms"},
        {23, 1, "2.73 s"},    {17, 0.46, "FLAT"},
        {17, 0.459, "DARK"},  {26, 0.55, "BRIGHT"},
        {2, 0.455, "46%"},    {28, 0.3, "2.0 ms"},
        {31, 0.1, "1.50 s"},  {27, 0.5, "0.0 ms"},
        {30, 1.0, "100%"},    {19, 7, "1/4"},
        {19, 99, "1/32"},     {20, 0.75, "750.0 ms"},
        {1, 0.3, "30%"},      {5, 2, "2"},
        {15, 20, "20 ms"},    {9, 0.5, "50%"},
        {40, 0.25, "25%"},
    };
    for (const Case& c : cases) {
        // The table has no row names, so the trace is what identifies a failing row.
        SCOPED_TRACE(std::to_string(c.index) + " at " + std::to_string(c.value));
        EXPECT_EQ(KnobValueText(c.index, c.value, s), c.text);
    }
}

TEST(KnobValueTextTest, ChordNamesOnlyOnTheQuantizedModel) {
    Sources src;
    // Parameter 0 decides how parameter 1 reads: at 4 the same 0.3 is a chord name, at 3 it is a
    // percentage.
    src.params[0] = 4;
    EXPECT_EQ(KnobValueText(1, 0.3, src.Make()), "min");
    EXPECT_EQ(KnobValueText(1, 1.0, src.Make()), "Maj");
    src.params[0] = 3;
    EXPECT_EQ(KnobValueText(1, 0.3, src.Make()), "30%");
}

TEST(KnobValueTextTest, SyncedDelayAndDensityShowDivisions) {
    Sources src;
    // With parameter 24 on, parameter 23 reads as a note division instead of the time it shows in
    // the main table (5.0 ms at 0).
    src.params[24] = 1;
    EXPECT_EQ(KnobValueText(23, 0.5, src.Make()), "1/4D");
    EXPECT_EQ(KnobValueText(23, 0.0, src.Make()), "1/64");
    // More density means shorter divisions, so the top of the range is 1/256 and the bottom 4/1.
    EXPECT_EQ(KnobValueText(10, 1.0, src.Make(Clock(6, 0, 0))), "1/256");
    EXPECT_EQ(KnobValueText(10, 0.0, src.Make(Clock(6, 0, 0))), "4/1");
    EXPECT_EQ(KnobValueText(10, 0.3, src.Make()), "30%") << "clock off";
}

TEST(KnobValueTextTest, HeadPitchOnTheLadder) {
    Sources src;
    for (int i = -24; i <= 24; ++i)
        src.ladder.push_back(float(i));
    const KnobTextSources s = src.Make(Clock());
    // An octave down reads "8ve" without a sign, as interval names replace the signed numbers once
    // there is a ladder.
    EXPECT_EQ(KnobValueText(39, -12, s), "8ve");
    EXPECT_EQ(KnobValueText(39, 0, s), "R");
    EXPECT_EQ(KnobValueText(39, 6, s), std::string(kFlat) + "5");
    EXPECT_EQ(KnobValueText(39, 7, s), "5th");
    // Zero degrees per period gives no degree to count, hence "d?". With an empty ladder the text
    // falls back to signed semitones.
    EXPECT_EQ(FormatHeadPitch(3, src.ladder, 0), "d?");
    EXPECT_EQ(FormatHeadPitch(3, {}, 12), "+3");
    EXPECT_EQ(FormatHeadPitch(-2, {}, 12), "-2");
    EXPECT_EQ(FormatHeadPitch(0, {}, 12), "0");
    // A 5-degree ladder counts degrees from the root.
    const std::vector<float> five = {-4.8f, -2.4f, 0.0f, 2.4f, 4.8f, 7.2f};
    // 7 is nearest to 7.2, three entries above the root, so it is degree 3. -5 is nearest to -4.8,
    // two entries below, and -2 wraps to 3 in a period of 5.
    EXPECT_EQ(FormatHeadPitch(7, five, 5), "d3");
    EXPECT_EQ(FormatHeadPitch(-5, five, 5), "d3") << "two below the root wraps into 0..4";
}

TEST(KnobValueTextTest, ClockLimitedTexts) {
    EXPECT_EQ(FormatLimitedValue(ClockState{}, 4, 0.42), "42%");
    // 2/1 lasts 4 s at 120 bpm and fits the 6 s buffer; 4/1 would take 8 s.
    EXPECT_EQ(FormatLimitedValue(Clock(), 4, 1.0), std::string("2/1 ") + kMidDot + " max");
    EXPECT_EQ(FormatLimitedValue(Clock(), 4, 0.0), "1/32");
    EXPECT_EQ(FormatLimitedValue(Clock(10), 4, 0.0), std::string("1/32 ") + kMidDot + " min");
    EXPECT_EQ(FormatLimitedValue(Clock(6, 0, 2), 0, 0.5), "50%") << "cloud position needs the loop mode";
}

TEST(KnobValueTextTest, HeadPositionMultiples) {
    Sources src;
    src.params[9] = 1.0;
    // A "1/4" delay: the second multiple is a half note.
    const float quarter = 7.0f / 15.0f;
    // 0.34 selects the second multiple: twice the 0.5 s quarter is 1 s, a half note.
    EXPECT_EQ(KnobValueText(40, 0.34, src.Make(Clock(6, quarter))), std::string("2x ") + kMidDot + " 1/2");
    EXPECT_EQ(KnobValueText(40, 0.0, src.Make(Clock(6, quarter))), std::string("1x ") + kMidDot + " 1/4");
    // Frozen in a loop that leaves no room for the multiple.
    src.named["__freeze"] = 1;
    EXPECT_EQ(KnobValueText(40, 0.34, src.Make(Clock(4.5, quarter))), std::string("2x ") + kMidDot + " max");
    EXPECT_EQ(KnobValueText(40, 0.34, src.Make()), "34%") << "clock off";
}

TEST(KnobValueTextTest, VocalTexts) {
    // The scale runs from male at 0 through female at 0.5 to child at 1, so 0.25 is halfway along
    // its first half. Values close to one of these points show the plain name.
    EXPECT_EQ(VocalBodyText(0.25), "M>F 50%");
    EXPECT_EQ(VocalBodyText(0.75), "F>C 50%");
    EXPECT_EQ(VocalBodyText(0.51), "FEMALE");
    EXPECT_EQ(VocalBodyText(0.01), "MALE");
    EXPECT_EQ(VocalBodyText(0.99), "CHILD");
    EXPECT_EQ(VocalParamValueText(66, 0.06), "60 ms");
    EXPECT_EQ(VocalParamValueText(65, 0.3), "15 c");
    EXPECT_EQ(VocalParamValueText(64, 0.5), "50%");
    // Times below a second are shown in milliseconds; 2 s is shown in seconds.
    EXPECT_EQ(knob_text::FormatSeconds(0.25), "250.0 ms");
    EXPECT_EQ(knob_text::FormatSeconds(2), "2.00 s");
}

} // namespace

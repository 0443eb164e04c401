/*
 * Covers the tuning code from text to pitch: Scala text is read and checked, built-in banks are
 * looked up and parsed, and a manager turns note offsets into semitone pitches. A manager starts
 * in equal temperament, and loading a scale, changing the division or moving the reference alters
 * what NoteToPitch returns from then on. Changes to the division and the reference also raise a
 * generation number. The threaded test reads tables while they are being replaced and checks that
 * the fields of one table belong together.
 */
#include "content/tuning/scala_text.h"
#include "content/tuning/tuning_bank.h"
#include "content/tuning/tuning_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

namespace {

// Managers come from Create and have to go back through Destroy, so the smart pointer carries this
// deleter in place of a plain delete.
struct ManagerDeleter {
    void operator()(TuningManager* m) const { TuningManager::Destroy(m); }
};
using ManagerPtr = std::unique_ptr<TuningManager, ManagerDeleter>;

ManagerPtr MakeManager() {
    return ManagerPtr(TuningManager::Create());
}

// The name must match a bank, by file name or by title, because the result of the lookup is
// dereferenced at once.
const char* Bank(const char* name) {
    return FindTuningBank(name)->text;
}

} // namespace

TEST(TuningManager, NewManagerAndReference) {
    ManagerPtr m = MakeManager();
    EXPECT_EQ(TuningManager::Generation(m.get()), 1);
    EXPECT_FLOAT_EQ(TuningManager::NoteToPitch(m.get(), 0), 69.0f);
    // Notes are offsets from the reference, not absolute note numbers: nine equal-tempered
    // semitones below 69 is 60.
    EXPECT_FLOAT_EQ(TuningManager::NoteToPitch(m.get(), -9), 60.0f);
    TuningManager::SetReference(m.get(), 48, 130.8127826502993);
    // Pitch follows from frequency as 69 + 12 * log2(130.8128 / 440) = 48, so offset 0 now lands
    // on 48.
    EXPECT_NEAR(TuningManager::NoteToPitch(m.get(), 0), 48.0f, 1e-4);
    EXPECT_EQ(TuningManager::Generation(m.get()), 3);
    EXPECT_EQ(TuningManager::NoteToPitch(nullptr, 5), 60.0f);
    TuningManager::LoadScala(nullptr, "x");
    TuningManager::Destroy(nullptr);
}

TEST(TuningManager, BanksTuneAsWritten) {
    const TuningScale just = ParseScalaText(Bank("just_major.scl"));
    EXPECT_EQ(just.count, 7);
    EXPECT_DOUBLE_EQ(just.period, 1200.0);
    const double expected[] = {0, 203.91, 386.31, 498.04, 701.96, 884.36, 1088.27};
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(just.cents[i], expected[i], 0.005) << i;
    }
    ManagerPtr m = MakeManager();
    TuningManager::LoadScala(m.get(), Bank("5-limit Just Major"));
    TuningManager::SetReference(m.get(), 60, 261.6255653005986);
    EXPECT_NEAR(TuningManager::NoteToPitch(m.get(), 7) - TuningManager::NoteToPitch(m.get(), 0), 12.0f, 1e-4);

    const TuningScale bp = ParseScalaText(Bank("bohlen_pierce.scl"));
    EXPECT_EQ(bp.count, 13);
    // The scale repeats at the ratio 3/1 and not at an octave: 1200 * log2(3) = 1901.955 cents, so
    // thirteen notes up add 19.01955 semitones.
    EXPECT_NEAR(bp.period, 1901.955, 1e-3);
    TuningManager::LoadScala(m.get(), Bank("Bohlen-Pierce"));
    EXPECT_NEAR(TuningManager::NoteToPitch(m.get(), 13) - TuningManager::NoteToPitch(m.get(), 0), 19.01955f,
                1e-3);

    EXPECT_EQ(GetTuningBanks().size(), 4u);
    EXPECT_EQ(FindTuningBank("12tet.scl"), FindTuningBank("12-TET"));
    EXPECT_EQ(FindTuningBank("12TET"), nullptr);
    EXPECT_EQ(FindTuningBank(""), nullptr);
    EXPECT_EQ(FindTuningBank(nullptr), nullptr);
    EXPECT_STREQ(FindTuningBank("Pythagorean")->category, "Historical");
}

TEST(ScalaText, CountReaders) {
    struct Case {
        const char* text;
        int noteCount;
        int readCount;
    };
    const Case cases[] = {
        {"desc\n12 notes\n", 12, 12},
        {"desc\n12notes\n", 12, -1},
        {"desc\n0\n", 0, 0},
        {"desc\n5000\n", 0, 5000},
        {"desc only\n", 0, -1},
        {"! comment\n\n  \t\ndesc\n 7\n", 7, 7},
        {"\xEF\xBB\xBF! comment\ndesc\n7\n", 7, -1}, // the import check sees the marked line as description
        {"desc\r\n12\r\n", 12, 12},
        {"desc\r12\r", 12, -1},
        {"desc\n-3\n", 0, -3},
    };
    // ScalaNoteCount is the lenient reader: leading digits are enough, so "12notes" is 12, and a
    // count it cannot use, such as 5000 or -3, becomes 0. ReadScalaNoteCount wants the number to
    // stand alone, returns it as written even when it is out of range, and answers -1 when it
    // finds none.
    for (const Case& c : cases) {
        EXPECT_EQ(ScalaNoteCount(c.text), c.noteCount) << c.text;
        EXPECT_EQ(ReadScalaNoteCount(c.text), c.readCount) << c.text;
    }
    EXPECT_EQ(ScalaNoteCount(nullptr), 0);
    EXPECT_EQ(ReadScalaNoteCount(nullptr), -1);
}

TEST(ScalaText, PitchValues) {
    // A decimal point marks a value in cents; anything else is a ratio turned into 1200 *
    // log2(ratio), where a bare 2 means 2/1. Cents may be negative but a ratio must be positive,
    // and unusable input comes back as a non-finite number.
    EXPECT_DOUBLE_EQ(ScalaPitchToCents("100.0 cents"), 100.0);
    EXPECT_NEAR(ScalaPitchToCents("9/8 major tone"), 203.91, 0.005);
    EXPECT_DOUBLE_EQ(ScalaPitchToCents("2"), 1200.0);
    EXPECT_DOUBLE_EQ(ScalaPitchToCents("-50.0"), -50.0);
    for (const char* bad : {"0/1", "-3/2", "3/0", "0/0", "0", "-2", "abc", "inf", "nan.", "1e999.", ""}) {
        EXPECT_FALSE(std::isfinite(ScalaPitchToCents(bad))) << bad;
    }
}

TEST(ScalaText, ParserLinesAndLimits) {
    // A count of 5 with seven pitch lines fills degrees 1..4 and takes the period from the seventh.
    const TuningScale five = ParseScalaText("d\n5\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n3/2\n");
    EXPECT_EQ(five.count, 5);
    // Degree 0 is the implied 0 cents, so the four degrees read from the text fill cents[1] to
    // cents[4]. The 500.0 and 600.0 lines are passed over, and 3/2 becomes a period of 1200 *
    // log2(1.5) = 701.955.
    EXPECT_DOUBLE_EQ(five.cents[4], 400.0);
    EXPECT_DOUBLE_EQ(five.cents[5], 0.0);
    EXPECT_NEAR(five.period, 701.955, 1e-3);
    EXPECT_TRUE(five.valid);

    // Byte-order mark, CR-only and CRLF line ends parse like LF.
    const std::string lf = "! c\ndesc\n 3\n!\n 400.0\n 800.0\n 2/1\n";
    for (const std::string& text :
         {"\xEF\xBB\xBF" + lf, std::string("! c\rdesc\r 3\r!\r 400.0\r 800.0\r 2/1\r"),
          std::string("! c\r\ndesc\r\n 3\r\n!\r\n 400.0\r\n 800.0\r\n 2/1\r\n")}) {
        const TuningScale s = ParseScalaText(text.c_str());
        EXPECT_EQ(s.count, 3);
        EXPECT_DOUBLE_EQ(s.cents[2], 800.0);
        EXPECT_DOUBLE_EQ(s.period, 1200.0);
        EXPECT_EQ(ValidateScalaImport(text), "");
        EXPECT_EQ(ScalaTuningDegreeCount(text), 3);
    }

    // Counts above the table and unusable pitches are refused on import, never NaN pitches.
    for (const char* bad : {"d\n129\n100.0\n", "d\n0\n", "d\n2\n0/1\n2/1\n", "d\n2\n3/0\n2/1\n",
                            "d\n2\n-1.5/2\n2/1\n", "d\n2\n1e999.\n2/1\n", "d\n2\nabc\n2/1\n", "d\n"}) {
        EXPECT_EQ(ValidateScalaImport(bad), "Invalid Scala tuning") << bad;
        EXPECT_EQ(ScalaTuningDegreeCount(bad), 0) << bad;
        ManagerPtr m = MakeManager();
        TuningManager::LoadScala(m.get(), bad);
        // Refused text must still leave a manager that can answer, so offsets on both sides of the
        // reference are swept.
        for (int n = -70; n < 70; ++n) {
            EXPECT_TRUE(std::isfinite(TuningManager::NoteToPitch(m.get(), n)));
        }
    }
    // The largest count accepted is 128, and this check passes it even though no pitch lines
    // follow.
    EXPECT_EQ(ValidateScalaImport("d\n128\n"), "");
}

TEST(TuningManager, EqualDivisions) {
    ManagerPtr m = MakeManager();
    TuningManager::SetEqualDivision(m.get(), 24);
    // One of 24 divisions is 12 / 24 = 0.5 semitone, and 24 of them make the octave down to 57.
    EXPECT_NEAR(TuningManager::NoteToPitch(m.get(), 1), 69.5f, 1e-4);
    EXPECT_NEAR(TuningManager::NoteToPitch(m.get(), -24), 57.0f, 1e-4);
    // Beyond the table's 128 degrees every degree keeps its own pitch.
    TuningManager::SetEqualDivision(m.get(), 200);
    EXPECT_NEAR(TuningManager::NoteToPitch(m.get(), 50), 69.0f + 12.0f * 50 / 200, 1e-3);
    EXPECT_NEAR(TuningManager::NoteToPitch(m.get(), -60), 69.0f - 12.0f * 60 / 200, 1e-3);
    TuningManager::SetEqualDivision(m.get(), 0);
    // With 0 divisions there is no step to take, so offset 5 stays on the reference pitch.
    EXPECT_FLOAT_EQ(TuningManager::NoteToPitch(m.get(), 5), 69.0f);

    TuningHost host;
    TuningHost::Init(&host);
    ASSERT_NE(host.manager, nullptr);
    EXPECT_EQ(host.notesPerPeriod, 12);
    TuningHost::SetNotesPerOctave(&host, 0);
    EXPECT_EQ(host.notesPerPeriod, 1);
    TuningHost::Free(&host);
    EXPECT_EQ(host.manager, nullptr);
}

// A reader never sees a table mixed from two publications: each table's frequencies agree with its
// own reference and count.
TEST(TuningManager, PublishedTablesAreNeverTorn) {
    ManagerPtr m = MakeManager();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<long> reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            // The checks below share one held snapshot. Fetching the table again for another field
            // could pick up a newer publication and report a mix that the manager never made.
            const auto table = TuningManager::CurrentTable(m.get());
            const double expectedRef = table->refFreq;
            const double ratio =
                table->count > 0 ? table->freq[table->refNote + 1] / table->freq[table->refNote] : 1.0;
            const double expectedRatio = std::exp2(table->cents[1] / 1200.0);
            // The reference slot must equal refFreq exactly, while the ratio goes through exp2 and
            // gets a small margin. With 24 divisions cents[1] is 50, so the ratio to the next note
            // is 2^(50 / 1200), about 1.0293.
            if (table->freq[table->refNote] != expectedRef || std::fabs(ratio - expectedRatio) > 1e-9) {
                torn.fetch_add(1);
            }
            (void)TuningManager::NoteToPitch(m.get(), 3);
            reads.fetch_add(1);
        }
    });
    for (int i = 0; i < 4000; ++i) {
        // Divisions cycle through 5 to 44 and reference notes through 40 to 89, so neighbouring
        // tables differ and a mixture would show up in the reader's two comparisons.
        TuningManager::SetEqualDivision(m.get(), 5 + i % 40);
        TuningManager::SetReference(m.get(), 40 + i % 50, 200.0 + i);
    }
    // The flag has to be raised before the join, since the reader loops until it sees it. The
    // counters are judged after the thread has finished.
    stop.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
    // A division change adds one generation and a reference change adds two, which gives 1 + 4000
    // * 3 = 12001.
    EXPECT_EQ(TuningManager::Generation(m.get()), 1 + 4000 * 3);
}

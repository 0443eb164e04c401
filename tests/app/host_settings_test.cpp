#include "app/host_settings.h"
#include "app/ini_document.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

struct SettingsFile : ::testing::Test {
    void SetUp() override { path = folder / "Quorvel" / "settings.ini"; }
    void Write(const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string Text() const { return ReadTextFile(path); }
    TempFolder temp{"qv_settings"};
    const fs::path folder = temp.Path();
    fs::path path;
};

TEST_F(SettingsFile, AFirstWriteHoldsTheConstructionValuesInOrder) {
    ASSERT_EQ(WriteSettingsFile(path, HostSettings{}), "");
    EXPECT_EQ(Text(), "[audio]\ndriver=0\nindev=Default Device\noutdev=Default Device\nin1=1\nin2=2\nout1=1\n"
                      "out2=2\nbuffer=512\nsr=44100\n\n[midi]\nindev=off\noutdev=off\ninchan=0\noutchan=0\n");
    // No temporary file is left beside it.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(path.parent_path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(SettingsFile, MissingKeysTakeTheFileDefaults) {
    Write("[audio]\n");
    HostSettings s;
    s.driver = 1;
    s.bufferSize = 64;
    ReadSettingsFile(path, s);
    EXPECT_EQ(s.inputDevice, "Built-in Input");
    EXPECT_EQ(s.outputDevice, "Built-in Output");
    EXPECT_EQ(s.midiInputPort, "no input");
    EXPECT_EQ(s.midiOutputPort, "no output");
    EXPECT_EQ(s.driver, 0u);
    EXPECT_EQ(s.bufferSize, 512u);
    EXPECT_EQ(s.sampleRate, 44100u);
}

TEST_F(SettingsFile, DamagedValuesAreReadTolerantlyAndClamped) {
    const std::string longName(130, 'x');
    Write("garbage without equals\n[audio]\n=nokey\nsr=fast\nbuffer= 256abc\nin1=-4\nout2=99999\n"
          "driver=7\nindev=\noutdev=\"" +
          longName + "\"\n[midi]\ninchan=40\noutchan=+3\n[extra]\nkept=1\n");
    HostSettings s;
    ReadSettingsFile(path, s);
    EXPECT_EQ(s.sampleRate, 0u);       // letters read as 0: the devices choose
    EXPECT_EQ(s.bufferSize, 256u);     // a leading number counts
    EXPECT_EQ(s.inputChannelLeft, 1u); // clamped into 1..256
    EXPECT_EQ(s.outputChannelRight, kMaxAudioChannel);
    EXPECT_EQ(s.driver, kMaxDriver);
    EXPECT_EQ(s.inputDevice, "");
    EXPECT_EQ(s.outputDevice, std::string(99, 'x'));
    EXPECT_EQ(s.midiInputChannel, 16u);
    EXPECT_EQ(s.midiOutputChannel, 3u);

    // A rewrite keeps what it does not own.
    ASSERT_EQ(WriteSettingsFile(path, s), "");
    const std::string text = Text();
    EXPECT_NE(text.find("[extra]\nkept=1"), std::string::npos);
    EXPECT_NE(text.find("garbage without equals"), std::string::npos);
    EXPECT_NE(text.find("sr=0\n"), std::string::npos);
    HostSettings again;
    ReadSettingsFile(path, again);
    EXPECT_TRUE(HostSettingsEqual(again, s));
}

// A file saved by an editor with a byte-order mark (here twice) keeps its choices and one [audio] section.
TEST_F(SettingsFile, AByteOrderMarkBeforeTheFirstSectionIsSkipped) {
    Write("\xEF\xBB\xBF\xEF\xBB\xBF[audio]\r\ndriver=1\r\nindev=My Card\r\nbuffer=256\r\n[midi]\r\nindev=Keys\r\n");
    HostSettings s;
    ReadSettingsFile(path, s);
    EXPECT_EQ(s.driver, 1u);
    EXPECT_EQ(s.inputDevice, "My Card");
    EXPECT_EQ(s.bufferSize, 256u);
    EXPECT_EQ(s.midiInputPort, "Keys");
    ASSERT_EQ(WriteSettingsFile(path, s), "");
    const std::string text = Text();
    EXPECT_EQ(text.rfind("[audio]\ndriver=1\nindev=My Card\n", 0), 0u) << text;
    EXPECT_EQ(text.find("[audio]", 1), std::string::npos) << text;
}

// Something other than a file at the settings path neither hangs the start nor stays in the way.
TEST_F(SettingsFile, AFifoAtThePathIsReplacedWithoutWaiting) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    HostSettings s;
    ReadSettingsFile(path, s);
    ASSERT_EQ(WriteSettingsFile(path, s), "");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
}

TEST_F(SettingsFile, LongNamesAreCutAtACharacterBoundary) {
    std::string name(98, 'a');
    name += "\xC3\xA9\xC3\xA9"; // two two-byte characters across the 99-byte limit
    Write("[audio]\nindev=" + name + "\n");
    HostSettings s;
    ReadSettingsFile(path, s);
    EXPECT_EQ(s.inputDevice, std::string(98, 'a'));
}

// What is written reads back as the same value, and a second write of what was read changes nothing,
// so names do not drift from one start to the next.
TEST_F(SettingsFile, NamesReadBackAsWrittenAndDoNotDrift) {
    const std::string accents = "\xC3\xA9"; // a two-byte character
    std::string longAccents;
    for (int i = 0; i < 60; ++i) {
        longAccents += accents;
    }
    const struct {
        std::string name;
        std::string readBack;
    } cases[] = {
        {"My Port", "My Port"},
        {"'My Port'", "'My Port'"},
        {"\"'My Port'\"", "\"'My Port'\""},
        {"\"\"", "\"\""},
        {"\"", "\""},
        {"a \"quoted\" word", "a \"quoted\" word"},
        {"  Leading", "  Leading"},
        {"Trailing\t", "Trailing\t"},
        {" ", " "},
        {"", ""},
        {"Port\xE2\x82", "Port\xE2\x82"}, // a character cut short by some other program stays as it is
        {longAccents, longAccents.substr(0, 98)},
        {std::string(98, 'x') + " tail", std::string(98, 'x') + " "}, // the cut leaves a blank at the end
        {"two\nlines", "two lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostSettings s;
        s.inputDevice = c.name;
        s.midiOutputPort = c.name;
        ASSERT_EQ(WriteSettingsFile(path, s), "");
        HostSettings read;
        ReadSettingsFile(path, read);
        EXPECT_EQ(read.inputDevice, c.readBack);
        EXPECT_EQ(read.midiOutputPort, c.readBack);
        const std::string first = Text();
        ASSERT_EQ(WriteSettingsFile(path, read), "");
        EXPECT_EQ(Text(), first);
        HostSettings again;
        ReadSettingsFile(path, again);
        EXPECT_TRUE(HostSettingsEqual(again, read));
    }
}

// A carriage return inside a hand-made line reads as a blank, which is what writing it back keeps.
TEST_F(SettingsFile, ACarriageReturnInsideALineReadsAsTheBlankItIsWrittenAs) {
    Write("[audio]\nindev=\"'My Port'\r\xC3=\" Card\n");
    HostSettings read;
    ReadSettingsFile(path, read);
    EXPECT_EQ(read.inputDevice, "\"'My Port' \xC3=\" Card");
    ASSERT_EQ(WriteSettingsFile(path, read), "");
    HostSettings again;
    ReadSettingsFile(path, again);
    EXPECT_TRUE(HostSettingsEqual(again, read));
}

// Writing what the file already says leaves the file alone: not replaced, its spacing and comments kept.
TEST_F(SettingsFile, AnUnchangedFileIsNotRewritten) {
    const std::string text = "; my devices\n[audio]\ndriver = 1\nindev = \"  Card \"\noutdev=Card\nin1=1\n"
                             "in2=2\nout1=1\nout2=2\nbuffer=256\nsr=48000\n\n[midi]\nindev=off\noutdev=off\n"
                             "inchan=0\noutchan=0\n";
    Write(text);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    HostSettings s;
    ReadSettingsFile(path, s);
    EXPECT_EQ(s.inputDevice, "  Card ");
    ASSERT_EQ(WriteSettingsFile(path, s), "");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
    EXPECT_EQ(Text(), text);

    // One change rewrites that key only.
    s.bufferSize = 512;
    ASSERT_EQ(WriteSettingsFile(path, s), "");
    std::string changed = text;
    changed.replace(changed.find("buffer=256"), 10, "buffer=512");
    EXPECT_EQ(Text(), changed);
}

TEST_F(SettingsFile, NumberSyntax) {
    EXPECT_EQ(ParseProfileInteger("48000"), 48000);
    EXPECT_EQ(ParseProfileInteger("  -12x"), -12);
    EXPECT_EQ(ParseProfileInteger("x12"), 0);
    EXPECT_EQ(ParseProfileInteger(""), 0);
    EXPECT_GT(ParseProfileInteger("99999999999999999999999"), 0);
}

TEST_F(SettingsFile, ThePathFollowsXdgConfigHome) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    EXPECT_EQ(DefaultSettingsPath(), folder / "Quorvel" / "settings.ini");
    if (old) {
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

TEST(IniDocument, KeysAndSectionsIgnoreCaseAndNewKeysJoinTheirSection) {
    IniDocument doc = IniDocument::Parse("; note\r\n[Audio]\r\nSR = 48000\r\n\r\n[midi]\r\ninchan=2\r\n");
    EXPECT_EQ(doc.Get("audio", "sr"), "48000");
    EXPECT_EQ(doc.Get("midi", "outchan"), std::nullopt);
    doc.Set("audio", "buffer", "128");
    doc.Set("midi", "inchan", "5");
    doc.Set("new", "k", "v");
    EXPECT_EQ(doc.Text(), "; note\n[Audio]\nSR = 48000\nbuffer=128\n\n[midi]\ninchan=5\n\n[new]\nk=v\n");
}

} // namespace

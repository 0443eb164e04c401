/*
 * Plays the audio thread by writing numbered frames into a CaptureTapRing while a TakeRecorder
 * drains them into a WAV file, then compares status and file bytes. A take goes from Start through
 * Offer to Stop, and since the draining runs beside the test, WaitFor polls GetStatus where a test
 * needs frames on disk before its next step. A take cut short by a reset, dropped frames, the size
 * limit or a failed write ends as failed, yet its header must still match the audio that was kept.
 * Further tests cover the header functions, finding an older take on disk, export and several
 * takes in a row.
 */
#include "content/recorder/take_recorder.h"
#include "tests/platform/files/temp_user_folders.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// memcpy because a header field need not be aligned for a 32-bit read. The bytes are taken in host
// order, so this equals the little-endian field on a little-endian machine.
std::uint32_t Le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Frames whose bits are all different, so any lost, doubled or swapped frame shows.
float Sample(std::uint64_t frame, int channel) {
    // Depends on nothing but its arguments, so ExpectFrames can compute the same bits again. The
    // channel shifts the sine by one radian, which makes swapped channels show.
    return float(std::sin(0.001 * double(frame) + channel)) + float(frame) * 1e-7f;
}

class TakeRecorderTest : public ::testing::Test {
protected:
    qvtest::TempUserFolders folders;
    // The recorder takes the ring by reference. As a fixture member the ring outlives each
    // recorder, which is local to a test body.
    std::unique_ptr<CaptureTapRing> ring = std::make_unique<CaptureTapRing>();
    fs::path folder = RecordingsFolderPath();
    std::uint64_t written = 0; // frames the "audio thread" offered so far

    // Start refuses a ring without a whole sample rate, so each test begins with a valid one.
    void SetUp() override { ring->Reconfigure(48000.0); }

    // The audio thread's part: one block into the ring.
    int Offer(int frames) {
        std::vector<float> left(static_cast<std::size_t>(frames), 0.0f), right(left.size(), 0.0f);
        for (int i = 0; i < frames; ++i) {
            left[std::size_t(i)] = Sample(written + std::uint64_t(i), 0);
            right[std::size_t(i)] = Sample(written + std::uint64_t(i), 1);
        }
        // Counts the frames offered, even those the ring refuses; the return value tells how many
        // it took.
        written += std::uint64_t(frames);
        return ring->Write(left.data(), right.data(), frames);
    }

    // Polls about every millisecond, 5000 times at most, so a recorder that never gets there fails
    // the test after some seconds instead of hanging it.
    static bool WaitFor(TakeRecorder& recorder, const std::function<bool(const TakeRecorderStatus&)>& done) {
        for (int i = 0; i < 5000; ++i) {
            if (done(recorder.GetStatus())) {
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // The parameter from is the running sample number of the file's first frame, not a position in
    // the file. The size must match exactly, which also keeps the reads below inside the string.
    static void ExpectFrames(const std::string& file, std::uint64_t from, std::uint64_t count) {
        ASSERT_EQ(file.size(), kWavHeaderBytes + count * kTakeBytesPerFrame);
        for (std::uint64_t f = 0; f < count; ++f) {
            float lr[2];
            std::memcpy(lr, file.data() + kWavHeaderBytes + f * kTakeBytesPerFrame, sizeof lr);
            const float want[2] = {Sample(from + f, 0), Sample(from + f, 1)};
            // Compares bits, not values, so even 0.0 against -0.0 would count. FAIL returns at the
            // first difference, which avoids thousands of messages.
            if (std::memcmp(lr, want, sizeof lr) != 0) {
                FAIL() << "frame " << f << " differs";
            }
        }
    }
};

TEST(WavHeader, FortyEightThousandFrames) {
    // 48000 frames of 8 bytes make 384000 data bytes. The RIFF size leaves out its own first 8
    // bytes, so it is 384000 + 44 - 8 = 384036.
    const auto h = BuildWavHeader(48000, 48000);
    const std::string bytes(h.begin(), h.end());
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(Le32(bytes, 4), 384036u);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le32(bytes, 16), 16u);
    // Format tag 3 means IEEE float samples. The shift binds tighter than the OR, so no
    // parentheses are needed.
    EXPECT_EQ(h[20] | h[21] << 8, 3);
    EXPECT_EQ(h[22] | h[23] << 8, 2);
    EXPECT_EQ(Le32(bytes, 24), 48000u);
    EXPECT_EQ(Le32(bytes, 28), 384000u);
    EXPECT_EQ(h[32] | h[33] << 8, 8);
    EXPECT_EQ(h[34] | h[35] << 8, 32);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(Le32(bytes, 40), 384000u);
    // The largest take must fit the 32-bit RIFF size: (4294967292 - 36) / 8 = 536870907 frames.
    // One more would need 4294967300, past the limit of 4294967295.
    const auto largest = BuildWavHeader(1, kMaxTakeFrames);
    EXPECT_EQ(Le32(std::string(largest.begin(), largest.end()), 4), 4294967292u);
}

TEST(WavHeader, ReadsBackOnlyItsOwnLayout) {
    std::uint32_t rate = 0, dataBytes = 0;
    ASSERT_TRUE(ReadWavHeader(BuildWavHeader(44100, 250), rate, dataBytes));
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(dataBytes, 2000u);
    // A header with rate 0 can be built but is refused when read back.
    EXPECT_FALSE(ReadWavHeader(BuildWavHeader(0, 10), rate, dataBytes));
    // One changed byte in "RIFF", "WAVEfmt ", the float format, the channel count or the bit depth.
    for (const std::size_t at : {0u, 8u, 12u, 20u, 22u, 34u}) {
        WavHeaderBytes h = BuildWavHeader(48000, 10);
        // The XOR flips one bit, so the byte differs from the right one whatever it held.
        h[at] ^= 0x40;
        EXPECT_FALSE(ReadWavHeader(h, rate, dataBytes)) << at;
    }
}

TEST_F(TakeRecorderTest, ACompleteTakeIsBitExact) {
    TakeRecorder recorder(*ring, folder);
    ASSERT_TRUE(recorder.Start()) << recorder.GetStatus().error;
    EXPECT_FALSE(recorder.Start()); // a running take is left alone
    EXPECT_EQ(recorder.GetStatus().state, kTakeRecording);
    {
        // Filled in place rather than through Offer, whose vectors would be counted. These two are
        // allocated before the counter starts.
        std::vector<float> left(480, 0.5f), right(480, -0.5f);
        qvtest::AllocationCounter allocations;
        for (int block = 0; block < 100; ++block) {
            for (int i = 0; i < 480; ++i) {
                left[std::size_t(i)] = Sample(written + std::uint64_t(i), 0);
                right[std::size_t(i)] = Sample(written + std::uint64_t(i), 1);
            }
            ASSERT_EQ(ring->Write(left.data(), right.data(), 480), 480);
            written += 480;
        }
        EXPECT_EQ(allocations.Count(), 0u) << "the audio side allocates nothing";
    }
    // Stop returns only when the ring is drained and the file is finished, so status and file can
    // be read straight after it.
    recorder.Stop();

    const TakeRecorderStatus status = recorder.GetStatus();
    EXPECT_EQ(status.state, kTakeComplete) << status.error;
    EXPECT_EQ(status.framesWritten, 48000u);
    EXPECT_EQ(status.droppedFrames, 0u);
    EXPECT_EQ(status.sampleRate, 48000.0);
    EXPECT_EQ(status.error, "");
    const std::string name = status.path.filename().string();
    EXPECT_EQ(name.rfind("take-", 0), 0u);
    EXPECT_EQ(status.path.extension(), ".wav");
    // The working name with ".partial" must be gone once a take is complete, both from the status
    // and from the folder.
    EXPECT_EQ(name.find(".partial"), std::string::npos);
    EXPECT_EQ(qvtest::CountNamesWith(folder, ".partial"), 0);
    const std::string file = qvtest::ReadBytes(status.path);
    EXPECT_EQ(file.size(), 384044u);
    EXPECT_EQ(Le32(file, 4), 384036u);
    EXPECT_EQ(Le32(file, 28), 384000u);
    EXPECT_EQ(Le32(file, 40), 384000u);
    ExpectFrames(file, 0, 48000);
    EXPECT_FALSE(ring->IsOpen());
}

TEST_F(TakeRecorderTest, StartNeedsAWholeRateAndAFolder) {
    // Not whole, zero, too large and not a number. 536870912 is 2 to the power of 29; at 8 bytes a
    // frame the byte rate would be 2 to the power of 32, one more than its header field holds.
    for (const double rate : {44100.5, 0.0, 536870912.0, std::nan("")}) {
        ring->Reconfigure(rate);
        TakeRecorder recorder(*ring, folder);
        EXPECT_FALSE(recorder.Start()) << rate;
        const TakeRecorderStatus status = recorder.GetStatus();
        EXPECT_EQ(status.state, kTakeFailed);
        EXPECT_EQ(status.error, "Recording requires a valid integer host sample rate and take directory.");
    }
    ring->Reconfigure(48000.0);
    TakeRecorder nowhere(*ring, fs::path());
    EXPECT_FALSE(nowhere.Start());
    EXPECT_EQ(nowhere.GetStatus().error,
              "Recording requires a valid integer host sample rate and take directory.");

    // The largest rate that fits: 536870911 * 8 = 4294967288. The take gets no frames at all and
    // still ends as complete.
    ring->Reconfigure(536870911.0);
    TakeRecorder fastest(*ring, folder);
    EXPECT_TRUE(fastest.Start());
    fastest.Stop();
    EXPECT_EQ(fastest.GetStatus().state, kTakeComplete);
}

TEST_F(TakeRecorderTest, AFolderThatCannotBeMadeFailsTheStart) {
    // A regular file stands where a folder is needed. Unlike missing permissions, this fails for
    // every user, root included.
    qvtest::WriteBytes(folders.Root() / "file", "");
    TakeRecorder recorder(*ring, folders.Root() / "file" / "Recordings");
    EXPECT_FALSE(recorder.Start());
    const TakeRecorderStatus status = recorder.GetStatus();
    EXPECT_EQ(status.state, kTakeFailed);
    EXPECT_NE(status.error.find("create_directories"), std::string::npos) << status.error;
    EXPECT_FALSE(ring->IsOpen());
}

TEST_F(TakeRecorderTest, ARingAlreadyOpenIsNotArmedAgain) {
    // The ring is opened behind the recorder's back, so the conflict is found only when Start
    // comes to arm it.
    TapRingSetActive(*ring, true);
    TakeRecorder recorder(*ring, folder);
    EXPECT_FALSE(recorder.Start());
    const TakeRecorderStatus status = recorder.GetStatus();
    EXPECT_EQ(status.state, kTakeFailed);
    EXPECT_EQ(status.error,
              "Host sample rate or recording state changed while arming; recording was not started.");
    // By then the file exists already, and it stays behind with its header alone.
    EXPECT_EQ(qvtest::ReadBytes(status.path).size(), std::size_t(kWavHeaderBytes));
}

TEST_F(TakeRecorderTest, AHostResetMidTakeLeavesAValidPartialFile) {
    TakeRecorder recorder(*ring, folder);
    ASSERT_TRUE(recorder.Start());
    // These frames may still be in the ring when the reset comes, and the take must not lose them.
    ASSERT_EQ(Offer(10000), 10000);
    // The plug-in's reset: the recorder first, then the ring takes the new rate.
    recorder.OnHostReset();
    // The ring is closed by now, so no frame at 44100 can end up in a file whose header says
    // 48000.
    ring->Reconfigure(44100.0);
    EXPECT_EQ(Offer(480), 0) << "a closed ring takes nothing";
    ASSERT_TRUE(WaitFor(recorder, [](const TakeRecorderStatus& s) { return s.state != kTakeRecording; }));
    // The take has already ended by itself; this Stop must leave its state and error alone.
    recorder.Stop();
    const TakeRecorderStatus status = recorder.GetStatus();
    EXPECT_EQ(status.state, kTakeFailed);
    EXPECT_EQ(status.error, "Host sample rate changed; recording ended at the rate boundary.");
    EXPECT_EQ(status.framesWritten, 10000u) << "what reached the ring before the reset is drained";
    const std::string name = status.path.filename().string();
    // 12 is the length of ".partial.wav".
    EXPECT_EQ(name.substr(name.size() - 12), ".partial.wav");
    const std::string file = qvtest::ReadBytes(status.path);
    EXPECT_EQ(Le32(file, 40), 80000u);
    // The rate is the one the take started with, not the ring's new one.
    EXPECT_EQ(Le32(file, 24), 48000u);
    ExpectFrames(file, 0, 10000);
}

// The staged file's header follows the take while it runs, so a crash of the host keeps the audio.
TEST_F(TakeRecorderTest, TheHeaderOfARunningTakeCountsItsFramesOnceASecond) {
    TakeRecorder recorder(*ring, folder);
    ASSERT_TRUE(recorder.Start());
    // 15 blocks of 4800 frames are 1.5 seconds of audio. Waiting for each block to be written
    // keeps the ring from filling up and makes the frame count at the check below certain.
    for (int block = 0; block < 15; ++block) {
        ASSERT_EQ(Offer(4800), 4800);
        ASSERT_TRUE(WaitFor(recorder, [&](const TakeRecorderStatus& s) { return s.framesWritten == written; }));
    }
    const TakeRecorderStatus running = recorder.GetStatus();
    ASSERT_EQ(running.state, kTakeRecording);
    const std::string file = qvtest::ReadBytes(running.path);
    const std::uint32_t dataBytes = Le32(file, 40);
    // The header may lag behind the audio: it must cover at least the first full second, 48000
    // frames, and may not claim more than the 72000 offered.
    EXPECT_GE(dataBytes, 48000u * kTakeBytesPerFrame);
    EXPECT_LE(dataBytes, 72000u * kTakeBytesPerFrame);
    EXPECT_EQ(Le32(file, 4), 36 + dataBytes);
    // Cuts the file where its header says the data ends, as a reader of a take left by a crash
    // would see it.
    ExpectFrames(file.substr(0, kWavHeaderBytes + dataBytes), 0, dataBytes / kTakeBytesPerFrame);
    recorder.Stop();
    const TakeRecorderStatus done = recorder.GetStatus();
    EXPECT_EQ(done.state, kTakeComplete) << done.error;
    EXPECT_EQ(Le32(qvtest::ReadBytes(done.path), 40), 72000u * kTakeBytesPerFrame);
}

TEST_F(TakeRecorderTest, AStalledWriterReportsDroppedFrames) {
    TakeRecorder recorder(*ring, folder);
    ASSERT_TRUE(recorder.Start());
    // More than the ring holds in one block: the writer cannot have kept up.
    EXPECT_EQ(Offer(200000), kCaptureRingFrames);
    recorder.Stop();
    const TakeRecorderStatus status = recorder.GetStatus();
    EXPECT_EQ(status.state, kTakeFailed);
    EXPECT_EQ(status.error, "Audio frames were dropped; take is incomplete.");
    // The ring keeps the start of the block and drops the rest, so the file holds frames 0 to
    // kCaptureRingFrames - 1 without a gap.
    EXPECT_EQ(status.droppedFrames, 200000u - kCaptureRingFrames);
    EXPECT_EQ(status.framesWritten, std::uint64_t(kCaptureRingFrames));
    ExpectFrames(qvtest::ReadBytes(status.path), 0, kCaptureRingFrames);
    EXPECT_NE(status.path.filename().string().find(".partial.wav"), std::string::npos);
}

TEST_F(TakeRecorderTest, TheSizeLimitEndsTheTakeBeforeThePassThatWouldCrossIt) {
    // The third argument lowers the limit to 1000 frames, as a take of real maximum size would be
    // gigabytes long.
    TakeRecorder recorder(*ring, folder, 1000);
    ASSERT_TRUE(recorder.Start());
    Offer(600);
    // Makes sure the first 600 frames are written in a pass of their own. The next 600 would give
    // 1200, over the limit, and are left out whole instead of being cut to 400.
    ASSERT_TRUE(WaitFor(recorder, [](const TakeRecorderStatus& s) { return s.framesWritten == 600; }));
    Offer(600);
    ASSERT_TRUE(WaitFor(recorder, [](const TakeRecorderStatus& s) { return s.state == kTakeFailed; }));
    recorder.Stop();
    const TakeRecorderStatus status = recorder.GetStatus();
    EXPECT_EQ(status.error, "RIFF size limit reached; take is partial.");
    EXPECT_EQ(status.framesWritten, 600u);
    ExpectFrames(qvtest::ReadBytes(status.path), 0, 600);
    EXPECT_FALSE(ring->IsOpen());
}

TEST_F(TakeRecorderTest, AFailingWriteKeepsAValidPartialFile) {
    TakeRecorder recorder(*ring, folder);
    ASSERT_TRUE(recorder.Start());
    Offer(500);
    // The first 500 frames must be on disk before the file size limit drops, so that the failure
    // hits a later pass.
    ASSERT_TRUE(WaitFor(recorder, [](const TakeRecorderStatus& s) { return s.framesWritten == 500; }));

    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ ends the process. When it is ignored, a write past the limit returns an
    // error that the recorder can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Comes to 44 + 5600 + 3 = 5647 bytes. After the first 500 frames there is room for 200 more
    // and 3 bytes of the next; those 3 must be gone in the end, as ExpectFrames wants the exact
    // size.
    small.rlim_cur = kWavHeaderBytes + 700 * kTakeBytesPerFrame + 3; // cuts the next pass mid-frame
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Offer(1000);
    // Kept for an ASSERT further down. An ASSERT here would return with the limit still lowered
    // for the whole process, and later tests could not write their files.
    const bool ended = WaitFor(recorder, [](const TakeRecorderStatus& s) { return s.state == kTakeFailed; });
    recorder.Stop();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_TRUE(ended);
    const TakeRecorderStatus status = recorder.GetStatus();
    EXPECT_EQ(status.error, "Recording audio write failed; take is partial.");
    EXPECT_EQ(status.framesWritten, 700u);
    const std::string file = qvtest::ReadBytes(status.path);
    // 700 whole frames of 8 bytes; the header is brought up to date even though the write failed.
    EXPECT_EQ(Le32(file, 40), 5600u);
    ExpectFrames(file, 0, 700);
}

TEST_F(TakeRecorderTest, AStopTextBecomesTheTakesError) {
    TakeRecorder recorder(*ring, folder);
    ASSERT_TRUE(recorder.Start());
    Offer(100);
    // A text passed to Stop marks the take as failed, although all 100 frames were written.
    recorder.Stop("Editor closed");
    EXPECT_EQ(recorder.GetStatus().state, kTakeFailed);
    EXPECT_EQ(recorder.GetStatus().error, "Editor closed");
    EXPECT_EQ(recorder.GetStatus().framesWritten, 100u);
    // A failed take is not exported, and the export adds no message of its own.
    EXPECT_FALSE(recorder.ExportTake(folders.Root() / "failed.wav", true));
    EXPECT_EQ(recorder.GetStatus().error, "Editor closed");
    EXPECT_FALSE(fs::exists(folders.Root() / "failed.wav"));
}

// Puts a silent take on disk, 8 zero bytes per frame. The time is set last because writing the
// file would change it.
void PutTake(const fs::path& path, std::uint32_t rate, std::uint32_t frames, fs::file_time_type time) {
    const auto h = BuildWavHeader(rate, frames);
    qvtest::WriteBytes(path, std::string(h.begin(), h.end()) + std::string(std::size_t(frames) * 8, '\0'));
    fs::last_write_time(path, time);
}

TEST_F(TakeRecorderTest, AfterARestartTheNewestTakeOnDiskIsAdopted) {
    fs::create_directories(folder);
    const auto now = fs::file_time_type::clock::now();
    // Of these files only take-1 and take-2 qualify, and take-2 is the newer. The later ones drop
    // out: take-3 is partial, other.wav lacks the "take-" prefix, and take-4 is too short to hold
    // a header.
    PutTake(folder / "take-1-a-b.wav", 44100, 100, now - 60s);
    PutTake(folder / "take-2-a-b.wav", 48000, 250, now - 30s);
    PutTake(folder / "take-3-a-b.partial.wav", 48000, 999, now);
    PutTake(folder / "other.wav", 48000, 999, now);
    qvtest::WriteBytes(folder / "take-4-a-b.wav", "RIFF but short");

    TakeRecorder recorder(*ring, folder);
    TakeRecorderStatus status = recorder.GetStatus();
    EXPECT_EQ(status.state, kTakeComplete);
    EXPECT_EQ(status.path, folder / "take-2-a-b.wav");
    // Frame count and rate come from the file's header, since this recorder has recorded nothing
    // itself.
    EXPECT_EQ(status.framesWritten, 250u);
    EXPECT_EQ(status.sampleRate, 48000.0);

    const fs::path copy = folders.Root() / "exported.wav";
    ASSERT_TRUE(recorder.ExportTake(copy, false));
    EXPECT_EQ(qvtest::ReadBytes(copy), qvtest::ReadBytes(folder / "take-2-a-b.wav"));

    ring->Reconfigure(0.5); // a start that fails still ends the scan for good
    EXPECT_FALSE(recorder.Start());
    // A valid and newer take, yet it is not picked up: the failed start stays the current state,
    // and the refused export leaves its error in place.
    PutTake(folder / "take-5-a-b.wav", 48000, 10, now + 10s);
    EXPECT_EQ(recorder.GetStatus().state, kTakeFailed);
    EXPECT_FALSE(recorder.ExportTake(copy, true));
    EXPECT_EQ(recorder.GetStatus().error,
              "Recording requires a valid integer host sample rate and take directory.");
}

TEST_F(TakeRecorderTest, ExportReplacesOnlyWithOverwriteAndOnlyAtANamedFile) {
    TakeRecorder recorder(*ring, folder);
    // Without a finished take the export returns false and sets no error, so the status keeps
    // speaking of the recording alone.
    EXPECT_FALSE(recorder.ExportTake(folders.Root() / "x.wav", true)); // nothing recorded yet
    EXPECT_EQ(recorder.GetStatus().error, "");
    ASSERT_TRUE(recorder.Start());
    EXPECT_FALSE(recorder.ExportTake(folders.Root() / "x.wav", true)); // while recording
    EXPECT_EQ(recorder.GetStatus().error, "");
    Offer(64);
    recorder.Stop();
    ASSERT_EQ(recorder.GetStatus().state, kTakeComplete);

    const fs::path target = folders.Root() / "mine.wav";
    qvtest::WriteBytes(target, "keep");
    // A refused export sets the error but not the state: the take is still complete and can be
    // exported again.
    EXPECT_FALSE(recorder.ExportTake(target, false));
    TakeRecorderStatus status = recorder.GetStatus();
    EXPECT_EQ(status.error, "Cannot save audio: File exists");
    EXPECT_EQ(status.state, kTakeComplete);
    EXPECT_EQ(qvtest::ReadBytes(target), "keep");
    ASSERT_TRUE(recorder.ExportTake(target, true));
    // A successful export clears the message left by the refused one.
    EXPECT_EQ(recorder.GetStatus().error, "");
    EXPECT_EQ(qvtest::ReadBytes(target), qvtest::ReadBytes(recorder.GetStatus().path));

    // A relative path would depend on the working directory of the process, so only absolute
    // targets are accepted.
    EXPECT_FALSE(recorder.ExportTake("relative.wav", true));
    EXPECT_EQ(recorder.GetStatus().error, "Cannot save audio.");
    EXPECT_FALSE(fs::exists("relative.wav"));
    // Even with overwrite on, a folder is not replaced, and no temporary file is left behind by
    // the attempts.
    EXPECT_FALSE(recorder.ExportTake(folders.Root(), true)); // a folder
    EXPECT_TRUE(fs::is_directory(folders.Root()));
    EXPECT_EQ(qvtest::CountNamesWith(folders.Root(), ".tmp."), 0);
}

TEST_F(TakeRecorderTest, TakesFollowOneAnother) {
    TakeRecorder recorder(*ring, folder);
    for (int take = 0; take < 3; ++take) {
        ASSERT_TRUE(recorder.Start()) << take;
        // Taken before Offer, so the three takes must begin at frames 0, 2000 and 4000. A frame
        // left in the ring from the take before would shift the audio and fail the comparison.
        const std::uint64_t first = written;
        Offer(2000);
        recorder.Stop();
        const TakeRecorderStatus status = recorder.GetStatus();
        ASSERT_EQ(status.state, kTakeComplete);
        ExpectFrames(qvtest::ReadBytes(status.path), first, 2000);
    }
}

} // namespace

/*
 * Records the audio of a capture ring into a WAV file on a writer thread. Start() takes a snapshot
 * of the ring's state and waits until the thread has either armed the ring or failed; the thread
 * then drains the ring into a staged file until it is stopped, the ring closes, the size limit is
 * reached or a write fails. Only a take without a recorded fault is renamed to its final name, the
 * one ExportTake() copies. controlMutex_ orders Start(), Stop() and ExportTake(); stateMutex_
 * guards the status fields shared with the thread.
 */
#include "content/recorder/take_recorder.h"

#include "platform/files/file_ops.h"
#include "platform/files/random_source.h"
#include "platform/files/user_folders.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kPassFrames = 4096;
// The writer's longest sleep on an empty ring. OnHostReset() notifies without holding stateMutex_,
// so its wake-up can be missed, and this limit bounds the delay.
constexpr auto kIdleWait = std::chrono::milliseconds(20);
constexpr double kMaxSampleRate = 536870911.0;
constexpr std::uint64_t kGenerationMask = CaptureTapRing::kGenerationMask;
constexpr const char* kPartialSuffix = ".partial.wav";

std::string Hex(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(v));
    return text;
}

// Time in 100 ns ticks plus two random numbers keep names apart. The prefix and suffix matter
// elsewhere: FindLatestTake() accepts only "take-" names and skips those with ".partial".
std::string StagedTakeName() {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    const auto ticks = std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch());
    return "take-" + Hex(std::uint64_t(ticks.count())) + "-" + Hex(RandomU32()) + "-" + Hex(RandomU32()) +
           kPartialSuffix;
}

// Whole rates only, since the rate goes into the WAV header as a 32-bit integer: 44100 passes;
// 44100.5, 0 and NaN do not. The upper bound keeps the later casts to uint32 exact.
bool ValidTakeRate(double rate) {
    return std::isfinite(rate) && rate >= 1.0 && rate <= kMaxSampleRate && rate == std::floor(rate);
}

void WaitForIdleWriter(CaptureTapRing& ring) {
    while (ring.WriterBusy()) {
        std::this_thread::yield();
    }
}

} // namespace

fs::path RecordingsFolderPath() {
    const fs::path data = UserDataFolder();
    return data.empty() ? fs::path() : data / "com.hollowmere.quorvel" / "Recordings";
}

TakeRecorder::TakeRecorder(CaptureTapRing& captureRing, fs::path takeFolder, std::uint64_t maxFrames)
    : captureRing_(captureRing), takeFolder_(std::move(takeFolder)), maxFrames_(maxFrames) {
}

// A std::thread destroyed while joinable ends the process, so the writer is stopped and joined
// here.
TakeRecorder::~TakeRecorder() {
    Stop();
}

bool TakeRecorder::Start() {
    std::lock_guard control(controlMutex_);
    {
        std::lock_guard lock(stateMutex_);
        if (state_ == kTakeRecording) {
            return false;
        }
    }
    // A writer that ended by itself still has to be joined: assigning a new thread to a joinable
    // one ends the process.
    if (writer_.joinable()) {
        writer_.join();
    }
    // Cleared before the snapshot, so a reset from here on is noticed either by the changed ring
    // state when arming or by this flag when the take ends.
    rateChanged_.store(false);
    const std::uint64_t snapshot = captureRing_.Control();
    const double rate = captureRing_.SampleRate();

    std::unique_lock lock(stateMutex_);
    // Marks the folder scan as done, or the next GetStatus() could replace this take's state with
    // an older take from disk. From here on the previous take can no longer be exported, even when
    // this start fails.
    latestTakeScanned_ = true;
    state_ = kTakeIdle;
    framesWritten_ = 0;
    droppedFrames_ = 0;
    error_.clear();
    stopError_.clear();
    path_.clear();
    lastCompleteTake_.clear();
    sampleRate_ = rate;
    statusReady_ = false;
    if (takeFolder_.empty() || !ValidTakeRate(rate)) {
        state_ = kTakeFailed;
        error_ = "Recording requires a valid integer host sample rate and take directory.";
        return false;
    }
    stopRequested_.store(false);
    const fs::path staged = takeFolder_ / StagedTakeName();
    try {
        // The thread starts while stateMutex_ is held and so cannot publish before the wait below
        // releases it; statusReady_ covers both outcomes, recording and failure.
        writer_ = std::thread(&TakeRecorder::WriterThreadMain, this, staged, rate, snapshot);
    } catch (const std::system_error& e) {
        state_ = kTakeFailed;
        error_ = e.what();
        return false;
    }
    wake_.wait(lock, [this] { return statusReady_; });
    return state_ == kTakeRecording;
}

// An empty error is an ordinary stop; any other text makes a running take fail with it, unless an
// earlier fault is already recorded. On return the thread is joined and the status final.
void TakeRecorder::Stop(const std::string& error) {
    std::lock_guard control(controlMutex_);
    {
        std::lock_guard lock(stateMutex_);
        if (state_ == kTakeRecording && stopError_.empty()) {
            stopError_ = error;
        }
        // Set under the mutex the writer's wait uses, so the notification cannot slip in between
        // its check of the flag and its sleep.
        stopRequested_.store(true);
    }
    // The writer is the ring's only reader: it closes the ring itself once it has drained it.
    wake_.notify_all();
    if (writer_.joinable()) {
        writer_.join();
    }
}

void TakeRecorder::OnHostReset() {
    rateChanged_.store(true);
    // A reconfiguration keeps the read position (a reader's close would discard the unread frames);
    // the plug-in's own reconfiguration for the new rate follows.
    captureRing_.Reconfigure(std::numeric_limits<double>::quiet_NaN());
    wake_.notify_all();
}

TakeRecorderStatus TakeRecorder::GetStatus() {
    std::lock_guard lock(stateMutex_);
    FindLatestTakeOnce();
    TakeRecorderStatus status;
    status.state = state_;
    status.framesWritten = framesWritten_;
    status.droppedFrames = droppedFrames_;
    status.sampleRate = sampleRate_;
    status.error = error_;
    status.path = path_;
    return status;
}

// The copy runs without stateMutex_, so the status stays available, but with controlMutex_, so no
// new take can start meanwhile. A failed copy sets error_ and leaves the state complete, so the
// export can be tried again.
bool TakeRecorder::ExportTake(const fs::path& destination, bool overwrite) {
    std::lock_guard control(controlMutex_);
    fs::path source;
    {
        std::lock_guard lock(stateMutex_);
        FindLatestTakeOnce();
        if (state_ != kTakeComplete) {
            return false;
        }
        source = lastCompleteTake_;
    }
    // Only a file the user named: an empty or relative path would land in the host's working folder.
    int code = 0;
    if (source.empty() || !destination.is_absolute() || !destination.has_filename()) {
        code = -1;
    } else {
        code = qvfs::CopyFile(source, destination, overwrite);
    }
    std::lock_guard lock(stateMutex_);
    if (code == 0) {
        error_.clear();
        return true;
    }
    error_ = code > 0 ? "Cannot save audio: " + qvfs::ErrorText(code) : std::string("Cannot save audio.");
    return false;
}

void TakeRecorder::WriterThreadMain(fs::path staged, double sampleRate, std::uint64_t snapshot) {
    std::string message;
    // The first fault wins and later ones are ignored; a message still empty at the end means the
    // take may be marked complete.
    const auto fail = [&message](std::string text) {
        if (message.empty()) {
            message = std::move(text);
        }
    };
    // The counter need not be zero here, so only the difference counts: 120 now and 125 at the end
    // are 5 dropped frames.
    const std::uint64_t droppedAtStart = captureRing_.Dropped();
    const std::uint64_t limit = std::min(maxFrames_, kMaxTakeFrames);
    std::uint64_t frames = 0;
    int fd = -1;
    bool armed = false;

    std::error_code folderError;
    fs::create_directories(takeFolder_, folderError);
    if (folderError) {
        fail(fs::filesystem_error("create_directories", takeFolder_, folderError).what());
    }
    if (message.empty()) {
        fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            fail("Cannot open staged recording.");
        }
    }
    if (fd >= 0) {
        const auto header = BuildWavHeader(std::uint32_t(sampleRate), 0);
        std::size_t written = 0;
        qvfs::WriteAll(fd, header.data(), header.size(), written);
        if (written != header.size()) {
            fail("Cannot write WAV header.");
        }
    }
    if (message.empty()) {
        // Arm only the ring Start() saw: closed, not reconfiguring, and still the same generation
        // once it is open (a reconfiguration in between would have moved it further).
        const bool idle = (snapshot & (CaptureTapRing::kOpenBit | CaptureTapRing::kReconfiguringBit)) == 0;
        if (idle && captureRing_.Control() == snapshot) {
            TapRingSetActive(captureRing_, true);
            const std::uint64_t c = captureRing_.Control();
            armed = (c & CaptureTapRing::kOpenBit) != 0 &&
                    (c & kGenerationMask) == CaptureTapRing::NextGeneration(snapshot);
            // Opened, but in another generation than expected: the ring was reconfigured in
            // between, so it is closed again and nothing is recorded.
            if (!armed && (c & CaptureTapRing::kOpenBit) != 0) {
                TapRingSetActive(captureRing_, false);
            }
        }
        if (!armed) {
            fail("Host sample rate or recording state changed while arming; recording was not started.");
        }
    }

    if (armed) {
        {
            std::lock_guard lock(stateMutex_);
            state_ = kTakeRecording;
            path_ = staged;
            statusReady_ = true;
        }
        wake_.notify_all();

        std::vector<float> left(kPassFrames), right(kPassFrames);
        std::vector<float> interleaved(2 * kPassFrames);
        bool closed = false;
        const auto refreshFrames = std::uint64_t(sampleRate); // the header follows once a second
        std::uint64_t headerFrames = 0;
        for (;;) {
            if (!closed && !captureRing_.IsOpen()) {
                // Closed by a reconfiguration: what was stored before it is still ours to drain.
                WaitForIdleWriter(captureRing_);
                closed = true;
            }
            const int n = CaptureRingRead(captureRing_, left.data(), right.data(), kPassFrames, closed);
            if (n > 0) {
                // A pass that would cross the limit is left out whole: with a limit of 10000 and
                // full passes of 4096, the take ends at 8192 frames.
                if (frames + std::uint64_t(n) > limit) {
                    fail("RIFF size limit reached; take is partial.");
                    break;
                }
                for (int i = 0; i < n; ++i) {
                    interleaved[std::size_t(2 * i)] = left[std::size_t(i)];
                    interleaved[std::size_t(2 * i + 1)] = right[std::size_t(i)];
                }
                const std::size_t bytes = std::size_t(n) * kTakeBytesPerFrame;
                std::size_t written = 0;
                qvfs::WriteAll(fd, interleaved.data(), bytes, written);
                frames += written / kTakeBytesPerFrame;
                // At 48000 Hz with full passes the header is first rewritten after 12 passes, at
                // 49152 frames. pwrite() leaves the file position alone, so the audio goes on at
                // the end; if it fails, headerFrames stays and the next pass tries again.
                if (written == bytes && frames - headerFrames >= refreshFrames) {
                    // A host that crashes mid-take leaves a file that plays up to the last second.
                    const auto header = BuildWavHeader(std::uint32_t(sampleRate), frames);
                    if (::pwrite(fd, header.data(), header.size(), 0) == ssize_t(header.size())) {
                        headerFrames = frames;
                    }
                }
                {
                    std::lock_guard lock(stateMutex_);
                    framesWritten_ = frames;
                    droppedFrames_ = captureRing_.Dropped() - droppedAtStart;
                }
                if (written != bytes) {
                    fail("Recording audio write failed; take is partial.");
                    break;
                }
                continue;
            }
            if (closed) {
                break;
            }
            // Looked at only after an empty read, so frames stored before the stop are written
            // first.
            if (stopRequested_.load()) {
                // Drained while open: close. The ring's close discards what arrived since this last
                // read, at most the block in flight, so the take ends at that block boundary.
                TapRingSetActive(captureRing_, false);
                WaitForIdleWriter(captureRing_);
                closed = true;
                continue;
            }
            std::unique_lock lock(stateMutex_);
            wake_.wait_for(lock, kIdleWait,
                           [this] { return stopRequested_.load() || !captureRing_.IsOpen(); });
        }
    }

    if (captureRing_.IsOpen()) {
        TapRingSetActive(captureRing_, false);
    }
    WaitForIdleWriter(captureRing_);
    if (fd >= 0) {
        const auto header = BuildWavHeader(std::uint32_t(sampleRate), frames);
        std::size_t written = 0;
        // A short audio write may leave part of a frame: cut it so the file matches its header.
        if (::ftruncate(fd, off_t(kWavHeaderBytes + frames * kTakeBytesPerFrame)) != 0 && message.empty()) {
            fail("Recording audio write failed; take is partial.");
        }
        if (qvfs::SeekTo(fd, 0) != 0) {
            fail("WAV header seek failed.");
        } else if (qvfs::WriteAll(fd, header.data(), header.size(), written), written != header.size()) {
            fail("WAV header finalization failed.");
        }
        // Contents are synced and the file closed before the rename below, so the final name
        // stands for a finished file.
        if (qvfs::SyncFile(fd) != 0) {
            fail("WAV flush failed.");
        }
        if (qvfs::CloseFile(fd) != 0) {
            fail("WAV close failed.");
        }
    }
    const std::uint64_t dropped = captureRing_.Dropped() - droppedAtStart;

    std::lock_guard lock(stateMutex_);
    // These checks come after the ring is closed and idle. Their order decides the message: rate
    // change, then dropped frames, then the reason given to Stop(). The negated comparison also
    // holds for a NaN rate.
    if (armed) {
        if (rateChanged_.load() || (captureRing_.Control() & CaptureTapRing::kReconfiguringBit) != 0 ||
            !(captureRing_.SampleRate() == sampleRate)) {
            fail("Host sample rate changed; recording ended at the rate boundary.");
        }
        if (dropped != 0) {
            fail("Audio frames were dropped; take is incomplete.");
        }
        if (!stopError_.empty()) {
            fail(stopError_);
        }
    }
    // A failed take keeps its staged file and path, so the partial audio can still be found.
    path_ = fd >= 0 ? staged : fs::path();
    if (message.empty()) {
        std::string name = staged.filename().string();
        // The new name is what marks the take complete: "take-1a-2b-3c.partial.wav" becomes
        // "take-1a-2b-3c.wav".
        name.replace(name.size() - std::strlen(kPartialSuffix), std::strlen(kPartialSuffix), ".wav");
        const fs::path final = staged.parent_path() / name;
        if (qvfs::MoveFile(staged, final, true) == 0) {
            path_ = final;
            lastCompleteTake_ = final;
        } else {
            fail("Cannot mark recording complete.");
        }
    }
    state_ = message.empty() ? kTakeComplete : kTakeFailed;
    framesWritten_ = frames;
    droppedFrames_ = dropped;
    error_ = message;
    statusReady_ = true;
    wake_.notify_all();
}

void TakeRecorder::FindLatestTakeOnce() {
    if (!latestTakeScanned_) {
        // Set before the search, so a folder without takes is not searched again at every status
        // call. The caller holds stateMutex_.
        latestTakeScanned_ = true;
        FindLatestTake();
    }
}

// Restores the newest finished take found on disk. Candidates must be regular files, not links,
// with a header that ReadWavHeader() accepts; without one the state stays as it is.
void TakeRecorder::FindLatestTake() {
    std::error_code error;
    if (takeFolder_.empty() || !fs::is_directory(takeFolder_, error)) {
        return;
    }
    fs::path best;
    fs::file_time_type bestTime{};
    std::uint32_t bestRate = 0;
    std::uint32_t bestData = 0;
    fs::directory_iterator it(takeFolder_, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::path& file = it->path();
        const std::string name = file.filename().string();
        std::error_code entryError;
        if (name.rfind("take-", 0) != 0 || file.extension() != ".wav" ||
            name.find(".partial") != std::string::npos ||
            !fs::is_regular_file(it->symlink_status(entryError))) {
            continue;
        }
        WavHeaderBytes h{};
        int fd = -1;
        if (qvfs::OpenForRead(file, false, fd) != 0) {
            continue;
        }
        std::size_t got = 0;
        qvfs::ReadAll(fd, h.data(), h.size(), got);
        qvfs::CloseFile(fd);
        std::uint64_t size = 0;
        std::uint32_t rate = 0;
        std::uint32_t dataBytes = 0;
        // The header's data size must account for the whole file, so a file cut short or longer
        // than its header says is passed over.
        if (got != h.size() || qvfs::FileSize(file, false, size) != 0 || !ReadWavHeader(h, rate, dataBytes) ||
            std::uint64_t(dataBytes) + kWavHeaderBytes != size) {
            continue;
        }
        const fs::file_time_type time = fs::last_write_time(file, entryError);
        if (entryError) {
            continue;
        }
        if (best.empty() || time > bestTime) {
            best = file;
            bestTime = time;
            bestRate = rate;
            bestData = dataBytes;
        }
    }
    if (best.empty()) {
        return;
    }
    state_ = kTakeComplete;
    path_ = best;
    lastCompleteTake_ = best;
    sampleRate_ = double(bestRate);
    framesWritten_ = bestData / kTakeBytesPerFrame;
}

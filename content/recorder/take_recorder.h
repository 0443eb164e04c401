#pragma once

#include "bridge/output_tap_ring.h"
#include "content/recorder/wav_header.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

enum TakeState : int { kTakeIdle = 0, kTakeRecording = 1, kTakeComplete = 2, kTakeFailed = 3 };

// A copy of the recorder's status, taken under its lock.
struct TakeRecorderStatus {
    int state = kTakeIdle;
    std::uint64_t framesWritten = 0;
    std::uint64_t droppedFrames = 0;
    double sampleRate = 0.0;
    std::string error;
    std::filesystem::path path;
};

// Records the plug-in's output into WAV takes. The audio thread only fills the capture ring; one
// writer thread per take drains it into "take-....partial.wav" and, when the take ended cleanly,
// renames it to ".wav". A take that met a rate change, dropped frames, hit the size limit or failed
// to write keeps its staged name with a valid header for the frames it holds.
class TakeRecorder {
public:
    // maxFrames below the WAV limit only serves tests of the limit.
    TakeRecorder(CaptureTapRing& captureRing, std::filesystem::path takeFolder,
                 std::uint64_t maxFrames = kMaxTakeFrames);
    TakeRecorder(const TakeRecorder&) = delete;
    TakeRecorder& operator=(const TakeRecorder&) = delete;
    ~TakeRecorder();

    // UI thread. True once the writer has armed the ring and the take is recording.
    bool Start();
    // UI thread. Ends the take (a non-empty text becomes its error) and joins the writer.
    void Stop(const std::string& error = {});
    // UI thread. Copies the last complete take; an existing destination only with overwrite.
    bool ExportTake(const std::filesystem::path& destination, bool overwrite);
    // Any thread.
    TakeRecorderStatus GetStatus();
    // The plug-in's reset path, before it reconfigures the ring for a new rate: closes the ring
    // without touching the reader's position, so the writer drains what is left and ends the take.
    void OnHostReset();

private:
    void WriterThreadMain(std::filesystem::path staged, double sampleRate, std::uint64_t snapshot);
    // Both with the state mutex held.
    void FindLatestTake();
    void FindLatestTakeOnce();

    CaptureTapRing& captureRing_;
    const std::filesystem::path takeFolder_;
    const std::uint64_t maxFrames_;

    std::mutex stateMutex_;
    std::mutex controlMutex_; // always taken before stateMutex_
    std::condition_variable wake_;
    std::thread writer_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> rateChanged_{false};

    // Guarded by stateMutex_.
    bool statusReady_ = false;
    bool latestTakeScanned_ = false;
    int state_ = kTakeIdle;
    std::uint64_t framesWritten_ = 0;
    std::uint64_t droppedFrames_ = 0;
    double sampleRate_ = 0.0;
    std::string error_;
    std::string stopError_;
    std::filesystem::path path_;
    std::filesystem::path lastCompleteTake_;
};

// The user's data folder / "com.hollowmere.quorvel" / "Recordings"; empty when it is unknown.
std::filesystem::path RecordingsFolderPath();

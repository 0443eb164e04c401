/*
 * Draws skins to an offscreen surface while a plug-in instance plays silence, a sine, a phrase of
 * notes or a WAV file. Create builds the graphics context, the surface, the plug-in and its editor
 * bridge, and SelectSkin or SelectFigure then chooses what is drawn. Each RenderFrame plays one
 * frame period of audio, applies the touches now due, updates the telemetry and draws; WritePng
 * saves the surface as the last frame left it. Skin time comes from the frame count and note times
 * from the samples played, so the wall clock serves only to measure drawing.
 */
#include "tools/qvskin/skin_session.h"

#include "framework/midi_message.h"
#include "framework/plugin_config.h"
#include "plugin/editor/editor_host.h"
#include "plugin/quorvel.h"
#include "skins/canvas/nacre_mobile.h"
#include "skins/canvas/resonator_figure.h"
#include "skins/canvas/touch_waves.h"
#include "skins/framework/hero_touch.h"
#include "skins/framework/skin_dispatcher.h"
#include "skins/framework/visual_skin_catalogue.h"
#include "skins/signal_bench/signal_bench.h"
#include "telemetry/bench_history.h"
#include "telemetry/diagnostics_snapshot.h"
#include "tools/qvhost/wav_file.h"

#include "gfx/gpu_context.h"
#include "gfx/surface.h"
#include "platform/gl_context.h"
#include "platform/png_writer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace qvskin {

namespace {

constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 256;
constexpr double kSineHz = 220.0;
constexpr double kSineGain = 0.25;
constexpr double kDragGap = 0.2;      // touches closer in time continue one drag
constexpr double kReleaseAfter = 0.1; // a drag ends this long after its last touch
constexpr float kPressStrum = 0.6f;

// The phrase the notes input plays, over and over: a note every 0.4 s, each held 0.3 s.
constexpr int kPhrase[] = {60, 64, 67, 71, 72, 67, 64, 55};
constexpr double kNoteEvery = 0.4;
constexpr double kNoteLength = 0.3;
constexpr std::uint8_t kVelocity = 100;

struct PluginDeleter {
    void operator()(Quorvel* q) const { delete q; }
};

} // namespace

// Everything the session owns besides the layer. Members are destroyed in reverse order, so when
// Create gives up early the surface still goes before the GPU context and that before the GL
// context.
struct SkinSession::Parts {
    std::unique_ptr<platform::GlContext> gl;
    std::unique_ptr<gfx::GpuContext> gpu;
    std::shared_ptr<gfx::Surface> surface;
    std::unique_ptr<Quorvel, PluginDeleter> plugin;
    EditorHost host;
    EditorBridge bridge;
    double sampleRate = kSampleRate;
    qvhost::WavAudio wav;
    std::size_t wavAt = 0;
    std::vector<double> inLeft, inRight, outLeft, outRight;
    std::vector<float> tap; // the frame period's output, interleaved, for the level while the feed is off
    // The sine's angle in radians, kept between blocks so the wave has no jump where they meet.
    double phase = 0.0;
    // The editor's telemetry for the skins that want it: the bench state is on while one of them shows.
    std::unique_ptr<DiagnosticsSnapshot> diagnostics = std::make_unique<DiagnosticsSnapshot>();
    std::unique_ptr<BenchHistory> benchHistory = std::make_unique<BenchHistory>();
    bool telemetry = false;

    ~Parts() {
        TelemetryHubDestroy(host.hub); // before the plug-in whose tap it reads
        host.hub = nullptr;
        plugin.reset();
    }
};

// Returns null with the reason in error. The parts move into the session only once all of them
// exist, which is why the destructor has to cope with a session that has none.
std::unique_ptr<SkinSession> SkinSession::Create(const SessionOptions& options, std::string& error) {
    std::unique_ptr<SkinSession> session(new SkinSession());
    session->options_ = options;
    auto parts = std::make_unique<Parts>();
    if (options.input == InputKind::kWav) {
        if (!qvhost::ReadWav(options.wavPath, parts->wav, error)) {
            return nullptr;
        }
        // RenderAudio reads channel 0 and takes a remainder by Frames(), so a file without frames
        // must stop here.
        if (parts->wav.Frames() == 0) {
            error = "The input WAV file has no audio: " + options.wavPath;
            return nullptr;
        }
        // The plug-in runs at the file's own rate, so its samples are fed one for one without
        // resampling.
        parts->sampleRate = parts->wav.sampleRate;
    }
    parts->gl = platform::GlContext::CreateHeadless(&error);
    if (!parts->gl) {
        return nullptr;
    }
    parts->gpu = gfx::GpuContext::Make(&error);
    if (!parts->gpu) {
        return nullptr;
    }
    parts->surface = gfx::Surface::MakeRenderTarget(
        parts->gpu.get(), gfx::ImageInfo::Make(options.width, options.height, gfx::kN32_ColorType));
    if (!parts->surface) {
        error = "Cannot make a " + std::to_string(options.width) + "x" + std::to_string(options.height) +
                " drawing surface";
        return nullptr;
    }

    // Audio input goes through the effect edition; the instrument plays the notes itself.
    const bool audioIn = options.input == InputKind::kSine || options.input == InputKind::kWav;
    qvf::InstanceInfo info;
    info.api = qvf::HostApi::Headless;
    info.sampleRate = parts->sampleRate;
    info.blockSize = kBlock;
    parts->plugin.reset(CreatePluginInstance(audioIn ? Edition::Effect : Edition::Instrument, info));
    if (!parts->plugin) {
        error = "Cannot make the instrument";
        return nullptr;
    }
    parts->plugin->SetChannelConnections(audioIn ? 2 : 0, 2);
    parts->plugin->Reset();
    parts->host.plugin = parts->plugin.get();
    parts->bridge = MakeEditorBridge(parts->plugin.get(), &parts->host);
    // One block long each, because RenderAudio never passes more than kBlock frames at a time.
    for (auto* buffer : {&parts->inLeft, &parts->inRight, &parts->outLeft, &parts->outRight}) {
        buffer->assign(kBlock, 0.0);
    }
    session->parts_ = std::move(parts);
    Parts& p = *session->parts_;
    // The closure keeps a reference to Parts, which lives on the heap, so moving the unique_ptr
    // above did not change its address.
    session->layer_.drawSignalBench = [&p](gfx::Canvas* canvas, const gfx::Rect& rect, std::uint8_t) {
        DrawSignalBenchSkin(canvas, rect, *p.diagnostics, *p.benchHistory, false);
    };
    SkinEntropy& entropy = session->layer_.State().entropy;
    // The state sits inside the closure and starts from the seed, so the words drawn depend on the
    // seed and the number of calls alone. The upper 32 bits of each mixed value are handed out.
    entropy.randomWord = [state = options.seed]() mutable {
        state += 0x9E3779B97F4A7C15ull; // SplitMix64
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return std::uint32_t((z ^ (z >> 31)) >> 32);
    };
    // Not a clock: it returns the seed at each call, so nothing derived from it differs between
    // runs.
    entropy.steadyTicks = [ticks = std::int64_t(options.seed)] { return ticks; };
    // ApplyTouches walks the list with an index and stops at the first touch that lies ahead,
    // which needs time order; the command line may give any.
    std::sort(session->options_.touches.begin(), session->options_.touches.end(),
              [](const Touch& a, const Touch& b) { return a.time < b.time; });
    return session;
}

SkinSession::~SkinSession() {
    // Switches the bench state off while the bridge and the plug-in behind it still exist.
    if (parts_) {
        SetTelemetry(false);
    }
    // Both contexts are made current first, then the skins' renderers, the surface and the GPU
    // context go in that order. The GL context is left to Parts, where it is the first member and
    // so the last destroyed.
    if (parts_ && parts_->gl) {
        parts_->gl->MakeCurrent();
        parts_->gpu->MakeCurrent();
        layer_.State().SelectSkin(kReleaseAllSkins); // renderers go while their context is current
        parts_->surface.reset();
        parts_->gpu.reset();
    }
}

// Tells the choice to the plug-in through the bridge, to the layer's state and to the telemetry
// switch, and ends the figure mode. It may be called again between frames; time and audio
// continue.
void SkinSession::SelectSkin(int skin) {
    skin_ = skin;
    figure_ = false;
    const EditorBridge& b = parts_->bridge;
    b.setValueByName(b.userData, "__visualSkin", skin, -1);
    layer_.State().SelectSkin(skin);
    SetTelemetry(WantsLiveTelemetry(skin));
}

// Leaves skin_ as it was, since figure_ alone decides what RenderFrame draws.
void SkinSession::SelectFigure() {
    figure_ = true;
    SetTelemetry(false);
}

// The bridge is told only when the setting changes, but the snapshot and the history are emptied
// on each call, so a newly chosen skin does not start with the previous one's readings.
void SkinSession::SetTelemetry(bool on) {
    Parts& p = *parts_;
    if (on != p.telemetry && p.bridge.getBenchState != nullptr) {
        p.bridge.getBenchState(p.bridge.userData, on);
    }
    p.telemetry = on;
    p.diagnostics->Reset();
    p.benchHistory->Clear();
}

// Null while telemetry is off, so Draw gets no snapshot that has stopped being updated.
const DiagnosticsSnapshot* SkinSession::Diagnostics() const {
    return parts_->telemetry ? parts_->diagnostics.get() : nullptr;
}

// Plays the given number of frames in blocks of at most kBlock and leaves the whole output in tap.
// For 800 frames the blocks are 256, 256, 256 and 32.
void SkinSession::RenderAudio(int frames) {
    Parts& p = *parts_;
    Quorvel& q = *p.plugin;
    p.tap.clear();
    for (int done = 0; done < frames;) {
        const int n = std::min(kBlock, frames - done);
        const double blockStart = audioTime_;
        if (options_.input == InputKind::kNotes) {
            // The phrase's note-ons and note-offs that fall inside this block, at their sample.
            const double blockEnd = blockStart + n / p.sampleRate;
            // Starts one note before the one blockStart falls in, so rounding in the division
            // cannot skip an event; the range test below drops what lies outside the block. The
            // loop's max keeps k from going negative at the beginning.
            const auto first = std::int64_t(std::floor(blockStart / kNoteEvery)) - 1;
            for (std::int64_t k = std::max<std::int64_t>(first, 0); k * kNoteEvery < blockEnd; ++k) {
                const std::uint8_t note = std::uint8_t(kPhrase[std::size_t(k) % std::size(kPhrase)]);
                for (const auto& [when, on] :
                     {std::pair{k * kNoteEvery, true}, std::pair{k * kNoteEvery + kNoteLength, false}}) {
                    // The end is exclusive, so an event exactly between two blocks goes to the
                    // later one and is sent once.
                    if (when >= blockStart && when < blockEnd) {
                        // The fraction of a sample is cut off: 0.0021 s into a block at 48000 Hz
                        // is 100.8, so offset 100. The clamp keeps a rounding error from pointing
                        // outside the block.
                        const int offset = std::clamp(int((when - blockStart) * p.sampleRate), 0, n - 1);
                        q.ProcessMidiMsg(on ? qvf::MidiMessage::NoteOn(offset, 0, note, kVelocity)
                                            : qvf::MidiMessage::NoteOff(offset, 0, note, 0));
                    }
                }
            }
        }
        for (int i = 0; i < n; ++i) {
            double l = 0.0, r = 0.0;
            if (options_.input == InputKind::kSine) {
                l = r = kSineGain * std::sin(p.phase);
                // Steps by about 0.0288 radians at 48000 Hz. Wrapping at a full turn keeps the
                // angle small, so a long run loses no precision.
                p.phase = std::fmod(p.phase + 2.0 * std::numbers::pi * kSineHz / p.sampleRate,
                                    2.0 * std::numbers::pi);
            } else if (options_.input == InputKind::kWav) {
                const auto& ch = p.wav.channels;
                l = ch[0][p.wavAt];
                // A mono file feeds both sides; channels after the second are not read. The
                // position then wraps, so the file loops for as long as the run lasts.
                r = ch.size() > 1 ? ch[1][p.wavAt] : l;
                p.wavAt = (p.wavAt + 1) % p.wav.Frames();
            }
            p.inLeft[std::size_t(i)] = l;
            p.inRight[std::size_t(i)] = r;
        }
        double* ins[2] = {p.inLeft.data(), p.inRight.data()};
        double* outs[2] = {p.outLeft.data(), p.outRight.data()};
        q.ProcessBlock(ins, outs, n);
        for (int i = 0; i < n; ++i) {
            p.tap.push_back(float(p.outLeft[std::size_t(i)]));
            p.tap.push_back(float(p.outRight[std::size_t(i)]));
        }
        // Adds the same n / sampleRate that gave blockEnd, so one block's end is the next one's
        // start and no note falls between them or counts twice.
        audioTime_ += n / p.sampleRate;
        done += n;
    }
    q.OnIdle();
}

// Applies the touches with times up to the given one, each once, as nextTouch_ only moves forward.
// A touch is a move while touching_ holds and the gap is at most kDragGap, else a press; the
// release is checked after them.
void SkinSession::ApplyTouches(double to) {
    Parts& p = *parts_;
    VisualSkinState& state = layer_.State();
    VisualPointer& pointer = state.pointer;
    const float aspect = float(options_.width) / float(std::max(options_.height, 1));
    for (; nextTouch_ < options_.touches.size() && options_.touches[nextTouch_].time <= to; ++nextTouch_) {
        const Touch& t = options_.touches[nextTouch_];
        const float x = std::clamp(t.x, 0.0f, 1.0f);
        const float y = std::clamp(t.y, 0.0f, 1.0f);
        const double dt = t.time - lastTouchTime_;
        if (touching_ && dt <= kDragGap) {
            HeroTouchMove(pointer, x, y);
            HeroTouchDragWaves(state.waves, x, y, dt);
            HeroTouchDragStrings(state.nacre, x, y, dt);
        } else {
            // A press, as the gesture layer makes one: track the pointer and strum.
            pointer.flag = skin_ != kSignalBenchSkin ? 1 : 0;
            pointer.touchX = x;
            pointer.touchY = y;
            pointer.touchDX = pointer.touchDY = pointer.speed = 0.0f;
            ++pointer.pressCount;
            pointer.pressure = 1.0f;
            if (skin_ == kCymaticBasinSkin || skin_ == 33) {
                StepTouchWaves(state.waves, CanvasTierInput(layer_.InputNow(), skin_));
                HeroTouchPressWaves(state.waves, x, y, aspect);
            } else if (skin_ == kNacreMobileSkin) {
                StepNacreMobile(state.nacre, layer_.Input());
                HeroTouchPressStrings(state.nacre, x, y, aspect);
            }
            // The signal bench skin gets neither the pointer flag nor a strum from a press.
            if (skin_ != kSignalBenchSkin) {
                SendVisualStrum(p.bridge, x, kPressStrum);
            }
            touching_ = true;
        }
        lastTouchTime_ = t.time;
    }
    // Measured from the last touch's own time but only noticed at a frame: at 25 fps a lone touch
    // at 1.0 s is released in the frame at 1.12 s, as 1.08 s is still within the limit.
    if (touching_ && to - lastTouchTime_ > kReleaseAfter) {
        pointer.flag = 0;
        HeroTouchReleaseWaves(state.waves, true);
        state.nacre.touchDown = false;
        if (p.bridge.sendMessage != nullptr) {
            p.bridge.sendMessage(p.bridge.userData, "visualRelease", std::string());
        }
        touching_ = false;
    }
}

// Returns the milliseconds spent drawing. Audio, touches and telemetry come first and stay outside
// the measured span, though what they change is seen by the same frame.
double SkinSession::RenderFrame() {
    Parts& p = *parts_;
    const double period = 1.0 / options_.fps;
    // Multiplied from the frame count instead of summed up, so rounding errors do not pile up. The
    // first frame is at 0.
    const double time = frame_ * period;
    // Rounded to whole samples: 48000 Hz at 60 fps gives 800, at 7 fps 6857.
    RenderAudio(int(std::lround(p.sampleRate * period)));
    // Time stands still for the layer within a frame. It is set ahead of ApplyTouches and Draw so
    // both work at the same moment.
    layer_.now = [time] { return time; };
    ApplyTouches(time);
    const bool feed = !figure_ && IsLiveFrameSkin(skin_);
    // The tap holds two floats per frame, hence the halved size. A live-frame skin is given none
    // of it.
    layer_.ReadOutputFrames(feed ? nullptr : p.tap.data(), feed ? 0 : int(p.tap.size() / 2), float(period));
    if (p.telemetry && p.bridge.getTelemetry != nullptr) {
        p.bridge.getTelemetry(p.bridge.userData, p.diagnostics.get(), false);
        p.diagnostics->time = time; // the frame's time, not the wall clock, so runs repeat
        UpdateBenchModel(*p.benchHistory, *p.diagnostics);
    }

    p.gl->MakeCurrent();
    p.gpu->MakeCurrent();
    gfx::Canvas* canvas = p.surface->GetCanvas();
    const auto start = std::chrono::steady_clock::now();
    canvas->Clear(gfx::Color(0xFF000000));
    const gfx::Rect view = gfx::Rect::MakeWH(float(options_.width), float(options_.height));
    if (figure_) {
        // The figure is drawn without the layer, so it takes the layer's input with the time
        // replaced by this frame's.
        VisualFrameInput input = layer_.Input();
        input.time = time;
        DrawResonatorFigure(canvas, view, input);
    } else {
        VisualLayerConditions conditions;
        conditions.diagnostics = Diagnostics();
        layer_.Draw(canvas, view, p.bridge, conditions);
    }
    canvas->Flush();
    // The clock is read after Finish, so the result covers Flush and Finish and not just the
    // drawing calls.
    p.gpu->Finish();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++frame_;
    return ms;
}

// Averages each k by k square of the surface into one pixel, then saves it. The caller takes an
// empty string as success.
std::string SkinSession::WritePng(const std::string& path, int shrink) {
    gfx::Surface& s = *parts_->surface;
    const int w = s.Width(), h = s.Height();
    std::vector<unsigned char> px(std::size_t(w) * std::size_t(h) * 4);
    if (!s.ReadPixels(gfx::ImageInfo::Make(w, h, gfx::ColorType::kRGBA_8888), px.data(), 0)) {
        return "Cannot read the drawn frame back";
    }
    // A box filter over premultiplied pixels: thin lines drawn large keep their weight when shrunk.
    const int k = std::max(shrink, 1);
    // Columns and rows that do not fill a square are dropped: width 1001 with k = 4 gives 250 and
    // leaves one column out. Render's sizes are multiples of k, so there nothing is lost.
    const int ow = w / k, oh = h / k;
    std::vector<unsigned char> out(std::size_t(ow) * std::size_t(oh) * 4);
    for (int y = 0; y < oh; ++y) {
        for (int x = 0; x < ow; ++x) {
            for (int c = 0; c < 4; ++c) {
                unsigned sum = 0;
                for (int dy = 0; dy < k; ++dy) {
                    for (int dx = 0; dx < k; ++dx) {
                        sum += px[(std::size_t(y * k + dy) * std::size_t(w) + std::size_t(x * k + dx)) * 4 +
                                  std::size_t(c)];
                    }
                }
                // Adding half of n rounds to nearest: for k = 2 a sum of 510 gives (510 + 2) / 4 =
                // 128. The largest sum, 16 * 255 at k = 4, fits easily.
                const unsigned n = unsigned(k * k);
                out[(std::size_t(y) * std::size_t(ow) + std::size_t(x)) * 4 + std::size_t(c)] =
                    (unsigned char)((sum + n / 2) / n);
            }
        }
    }
    for (std::size_t i = 0; i < out.size(); i += 4) {
        const unsigned a = out[i + 3];
        // PNG stores colour not multiplied by alpha, so it is divided out here, after the
        // averaging: colour 64 at alpha 128 becomes (64 * 255 + 64) / 128 = 128. Alpha 0 would
        // divide by zero and alpha 255 changes nothing, so both are passed over. The min caps a
        // colour larger than its alpha.
        if (a != 0 && a != 255) {
            for (int c = 0; c < 3; ++c) {
                out[i + std::size_t(c)] =
                    (unsigned char)std::min(255u, (out[i + std::size_t(c)] * 255u + a / 2) / a);
            }
        }
    }
    return platform::WritePng(path, ow, oh, out.data(), 0);
}

} // namespace qvskin

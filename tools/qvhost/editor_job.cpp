/*
 * Runs one editor session of a VST3 plug-in: it loads the bundle, applies state and values, starts
 * processing, embeds the view in an X11 window, serves it until something ends the loop, can save
 * a PNG and takes the view down. Two threads use the instance: the calling thread serves the view,
 * its timers and window events, while AudioThread feeds blocks to the processor. Two atomic flags
 * connect them, one to stop and one to report failure. Values go in before the view exists, the
 * overlay once it is attached, and the audio thread is joined before the view is removed.
 */
#include "tools/qvhost/editor_job.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/png_writer.h"
#include "platform/x11_window.h"
#include "platform/x11_window_tools.h"
#include "tools/qvhost/host_objects.h"
#include "tools/qvhost/vst3_instance.h"
#include "tools/qvhost/vst3_module.h"
#include "tools/qvhost/wav_file.h"
#include "tools/qvhost/window_capture.h"

namespace qvhost {

namespace {
constexpr double kDefaultRate = 48000.0;
// At the default rate 256 frames last 256 / 48000 s, about 5.3 ms, and the audio thread keeps that
// pace.
constexpr int kBlock = 256;
constexpr double kTempo = 120.0;
// Upper limit for one wait in the run loop, so a close request or an audio failure is noticed soon
// after it happens.
constexpr int kServeMs = 5;
constexpr double kMaxSeconds = 3600.0;

using Clock = std::chrono::steady_clock;

// SIGTERM or SIGINT closes the window as its close button does, so a script can end it once done.
volatile std::sig_atomic_t g_closeRequested = 0;
// Runs in signal context, where little is allowed, so it just sets the flag that the loop in
// RunEditor tests on its next turn.
void RequestClose(int) {
    g_closeRequested = 1;
}

void CloseOnTermination() {
    struct sigaction action {};
    action.sa_handler = RequestClose;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// The processor in real time: one block every block's duration, notes at their times.
class AudioThread {
public:
    // The notes are copied, but the plug-in and the input are held by reference and must outlive
    // this object. The thread starts in the body, once the flags have their initial values,
    // because Run reads them at once.
    AudioThread(Vst3Instance& plugin, double rate, const std::vector<NoteSpec>& notes, const WavAudio& input)
        : plugin_(plugin), rate_(rate), notes_(notes), input_(input) {
        thread_ = std::thread([this] { Run(); });
    }
    // Run tests the flag once a block, so the join waits for the current process call and the
    // sleep after it. Past this point nothing here touches the plug-in.
    ~AudioThread() {
        stop_ = true;
        thread_.join();
    }
    bool Failed() const { return failed_; }

private:
    // Each turn fills the input block, queues the notes that fall in it, processes and sleeps
    // until the next deadline. The buffers are allocated before the loop and reused; the output is
    // overwritten each block and goes nowhere.
    void Run() {
        std::vector<float> left(kBlock), right(kBlock);
        float* out[2] = {left.data(), right.data()};
        std::vector<std::vector<float>> inBlock(input_.channels.size(), std::vector<float>(kBlock));
        float* in[2] = {};
        for (std::size_t c = 0; c < inBlock.size(); ++c) {
            in[c] = inBlock[c].data();
        }
        const int inChannels = int(inBlock.size());
        const std::size_t inFrames = input_.Frames();
        std::size_t inPos = 0;
        const auto period = std::chrono::duration<double>(kBlock / rate_);
        auto next = Clock::now();
        for (long pos = 0; !stop_; pos += kBlock) {
            // The read position carries over from block to block and wraps at the end of the
            // input, so the loop has no gap. With 300 frames the first block takes 0 to 255, the
            // second 256 to 299 and then 0 to 211.
            for (int i = 0; i < kBlock && inFrames > 0; ++i, inPos = inPos + 1 == inFrames ? 0 : inPos + 1) {
                for (int c = 0; c < inChannels; ++c) {
                    inBlock[std::size_t(c)][std::size_t(i)] = input_.channels[std::size_t(c)][inPos];
                }
            }
            for (const NoteSpec& n : notes_) {
                // Note times become absolute frames and are sent in the block that contains them,
                // as an offset from its start. At 48000 Hz an onset at 0.01 s is frame 480, so the
                // block starting at 256 sends it with offset 224. The half-open range keeps a
                // frame on a block boundary from being sent twice.
                const long on = std::lround(n.onSeconds * rate_);
                const long off = std::lround(n.offSeconds * rate_);
                if (on >= pos && on < pos + kBlock) {
                    plugin_.inputEvents.Add(
                        NoteOnEvent(std::int32_t(on - pos), n.pitch, float(n.velocity) / 127.0f));
                }
                if (off >= pos && off < pos + kBlock) {
                    plugin_.inputEvents.Add(NoteOffEvent(std::int32_t(off - pos), n.pitch));
                }
            }
            v3_process_context ctx{};
            ctx.state = V3_PROCESS_CTX_PLAYING | V3_PROCESS_CTX_TEMPO_VALID | V3_PROCESS_CTX_CONT_TIME_VALID |
                        V3_PROCESS_CTX_PROJECT_TIME_VALID;
            ctx.sample_rate = rate_;
            ctx.bpm = kTempo;
            ctx.project_time_in_samples = pos;
            ctx.continuous_time_in_samples = pos;
            if (plugin_.Process(kBlock, inChannels > 0 ? reinterpret_cast<void**>(in) : nullptr, inChannels,
                                reinterpret_cast<void**>(out), 2, &ctx) != V3_OK) {
                // The thread ends itself here; RunEditor sees the flag on its next turn and
                // reports the error from its own thread.
                failed_ = true;
                return;
            }
            // Deadlines add up from the start time, not from each wake, so late wakes do not
            // accumulate as drift. After an overrun sleep_until returns at once until the schedule
            // is caught up.
            next += std::chrono::duration_cast<Clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
    }

    Vst3Instance& plugin_;
    const double rate_;
    const std::vector<NoteSpec> notes_;
    const WavAudio& input_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

// Keeps the view's reference and calls removed before it goes.
struct ViewHolder {
    qvf::vst3::ComPtr<v3_plugin_view> view;
    bool attached = false;
    ~ViewHolder() {
        if (view && attached) {
            view->removed(view.Get());
        }
    }
};
// A value by name through the plug-in's editor bridge (hidden "__" values included).
bool SetValueThroughBridge(Vst3Instance& plugin, const ParamSetting& s, JobError& error) {
    HostMessage message("Quorvel.setValueByName");
    message.SetString("name", s.title);
    message.SetFloat("value", s.plainValue);
    const v3_result r = plugin.Notify(message);
    if (r == V3_OK) {
        return true;
    }
    char value[32];
    std::snprintf(value, sizeof(value), "%g", s.plainValue);
    // Without a message interface no name could get through. Other refusals concern this name or
    // value, so they are reported as a usage mistake.
    if (r == V3_NO_INTERFACE) {
        error.message = "the plug-in takes no messages, so --value \"" + s.title + "\" cannot reach it";
    } else {
        error.Usage("the plug-in refused --value " + s.title + "=" + value +
                    ": neither a parameter title (qvhost params BUNDLE) nor a value name it knows");
    }
    return false;
}

// Host parameters by title, every other name through the bridge.
bool ApplyValues(Vst3Instance& plugin, const std::vector<ParamSetting>& values,
                 std::vector<std::pair<v3_param_id, double>>& initial, JobError& error) {
    for (const ParamSetting& s : values) {
        // rfind limited to position 0 is a prefix test. A name starting with "__" skips FindParam
        // and so reaches the bridge even if a host parameter has the same title.
        const bool hostParam = s.title.rfind("__", 0) != 0 && plugin.FindParam(s.title).has_value();
        if (hostParam ? !ApplyStateAndParams(plugin, "", {s}, initial, error, "--value")
                      : !SetValueThroughBridge(plugin, s, error)) {
            return false;
        }
    }
    return true;
}

bool ShowOverlay(Vst3Instance& plugin, int overlay, std::string& error) {
    HostMessage message("Quorvel.showOverlay");
    message.SetInt("index", overlay);
    if (plugin.Notify(message) == V3_OK) {
        return true;
    }
    error = "the editor did not open overlay " + std::to_string(overlay);
    return false;
}
} // namespace

// Both numbers must use up their text: for "800x600" the first strtol has to stop at the x and the
// second at the end of the string. On failure width and height keep their old values.
bool ParseSize(const std::string& text, int& width, int& height, std::string& error) {
    const std::size_t x = text.find('x');
    char* end = nullptr;
    const long w = x == std::string::npos ? 0 : std::strtol(text.c_str(), &end, 10);
    const bool wOk = x != std::string::npos && end == text.c_str() + x;
    const long h = wOk ? std::strtol(text.c_str() + x + 1, &end, 10) : 0;
    // "x600" and "800x" parse as 0 and fail the lower bound, "800x600x2" stops short of the end,
    // and a number too large for long is clamped by strtol and fails the upper bound.
    if (!wOk || end != text.c_str() + text.size() || w < 1 || h < 1 || w > 16384 || h > 16384) {
        error = "--size wants WIDTHxHEIGHT in pixels, got \"" + text + "\"";
        return false;
    }
    width = int(w);
    height = int(h);
    return true;
}

// Runs the session in a fixed order on the calling thread, returning at the first failure with the
// message filled in. It blocks for up to the given number of seconds, plus loading and closing.
bool RunEditor(const EditorOptions& o, JobError& jobError) {
    // The negated comparison also rejects NaN, which would pass a plain test for at most 0.
    if (!(o.seconds > 0.0) || o.seconds > kMaxSeconds) {
        jobError.Usage("--seconds must be above 0 and at most 3600");
        return false;
    }
    std::string& error = jobError.message;
    WavAudio input;
    if (!o.inputPath.empty() && !ReadWav(o.inputPath, input, error)) {
        return false;
    }
    // The plug-in runs at the input's own rate, so a 44100 Hz file needs no resampling; without an
    // input the default applies.
    const double rate = input.sampleRate > 0 ? double(input.sampleRate) : kDefaultRate;
    if (!o.inputPath.empty() && input.Frames() == 0) {
        error = o.inputPath + ": an input wants at least one frame";
        return false;
    }
    // Declared in this order so that the instance is destroyed before the module that holds its
    // code.
    std::unique_ptr<Vst3Module> module;
    std::unique_ptr<Vst3Instance> plugin;
    if (!OpenAudioModule(o.bundle, module, plugin, error)) {
        return false;
    }
    int inChannels = 0;
    if (!o.inputPath.empty() && !ConnectInput(*plugin, input, o.inputPath, inChannels, error)) {
        jobError.commandLine = true; // an --input for a plug-in that takes none
        return false;
    }
    std::vector<std::pair<v3_param_id, double>> initial;
    if (!ApplyStateAndParams(*plugin, o.stateIn, {}, initial, jobError) ||
        !ApplyValues(*plugin, o.values, initial, jobError)) {
        return false;
    }
    // Offset 0 puts these values at the first frame of a block.
    for (const auto& [id, value] : initial) {
        plugin->inputChanges.Add(id, 0, value);
    }
    plugin->handler.onEdit = [](const char* kind, v3_param_id id, double value) {
        // ComponentHandler passes -1 with begin and end gestures, which carry no value, so those
        // lines leave the field out.
        if (value < 0) {
            std::printf("{\"gesture\":\"%s\",\"id\":%u}\n", kind, unsigned(id));
        } else {
            std::printf("{\"gesture\":\"%s\",\"id\":%u,\"value\":%.6f}\n", kind, unsigned(id), value);
        }
        // Flushed line by line, so a program reading through a pipe sees a gesture when it
        // happens.
        std::fflush(stdout);
    };
    if (!plugin->Start(rate, kBlock, V3_SAMPLE_32, V3_REALTIME, error)) {
        return false;
    }

    ViewHolder holder;
    holder.view = qvf::vst3::ComPtr<v3_plugin_view>::Adopt(
        plugin->controller->create_view(plugin->controller.Get(), "editor"));
    if (!holder.view) {
        error = "the plug-in offers no editor view";
        return false;
    }
    v3_plugin_view* v = v3_cpp_obj(holder.view.Get());
    if (v->is_platform_type_supported(holder.view.Get(), V3_VIEW_PLATFORM_TYPE_X11) != V3_OK) {
        error = "the view does not embed in X11 windows";
        return false;
    }
    // Set before get_size, so the size the view reports can already take the scale into account. A
    // view without the interface is used unscaled.
    if (o.scale > 0.0f) {
        auto scale = qvf::vst3::ComPtr<v3_plugin_view_content_scale>::Query(holder.view.Get(),
                                                                            v3_plugin_view_content_scale_iid);
        if (scale) {
            scale->set_content_scale_factor(scale.Get(), o.scale);
        }
    }
    v3_view_rect rect{};
    v->get_size(holder.view.Get(), &rect);
    // The view may alter the requested rectangle, and the window is then created with the result,
    // not with the raw request.
    if (o.width > 0) {
        rect = {0, 0, o.width, o.height};
        v->check_size_constraint(holder.view.Get(), &rect);
    }
    platform::WindowOptions wo;
    wo.width = rect.right - rect.left;
    wo.height = rect.bottom - rect.top;
    wo.title = "qvhost editor";
    auto window = platform::X11Window::Create(wo, &error);
    if (!window) {
        error = "cannot open a window: " + error;
        return false;
    }
    platform::SetWindowClass(window->NativeDisplay(), window->NativeWindow(), "qvhost", "qvhost");
    // A screenshot reads the window's own storage: the screen may be smaller than the window.
    const bool kept =
        !o.screenshot.empty() && KeepWindowContents(window->NativeDisplay(), window->NativeWindow());
    PlugFrame frame(module->Host());
    frame.onResize = [&window](int width, int height) { window->SetSize(width, height); };
    v->set_frame(holder.view.Get(), frame.Interface());
    if (v->attached(holder.view.Get(), reinterpret_cast<void*>(window->NativeWindow()),
                    V3_VIEW_PLATFORM_TYPE_X11) != V3_OK) {
        error = "the view refused to attach to the window";
        return false;
    }
    holder.attached = true;
    v->on_size(holder.view.Get(), &rect);
    if (o.overlay >= 0 && !ShowOverlay(*plugin, o.overlay, error)) {
        return false;
    }

    {
        // The inner scope bounds the audio thread's life: leaving it, also through an early
        // return, joins the thread.
        AudioThread audio(*plugin, rate, o.notes, input);
        const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(o.seconds));
        bool closed = false;
        // Installed just before the loop, so a signal during loading is not swallowed by a flag
        // that nothing tests yet.
        CloseOnTermination();
        // Four things end the loop: the time, the close button, a signal or a failed process call.
        // After the first three the screenshot below is still taken.
        while (Clock::now() < end && !closed && !g_closeRequested && !audio.Failed()) {
            module->Host().Serve(kServeMs);
            platform::WindowEvent e;
            while (window->PollEvent(&e)) {
                if (e.type == platform::WindowEvent::Type::kClose) {
                    closed = true;
                } else if (e.type == platform::WindowEvent::Type::kResize) {
                    v3_view_rect r{0, 0, e.width, e.height};
                    v->on_size(holder.view.Get(), &r);
                }
            }
        }
        if (audio.Failed()) {
            error = "process() failed on the audio thread";
            return false;
        }
        if (!o.screenshot.empty()) {
            module->Host().Serve(0); // the last frame
            int w = 0, h = 0;
            const std::vector<unsigned char> px =
                kept ? ReadKeptContents(window->NativeDisplay(), window->NativeWindow(), &w, &h)
                     : window->ReadContents(&w, &h);
            if (px.empty()) {
                error = "cannot read the window for the screenshot";
                return false;
            }
            const std::string written = platform::WritePng(o.screenshot, w, h, px.data(), 0);
            if (!written.empty()) {
                error = written;
                return false;
            }
        }
    }
    // The flag is cleared after removed so that the holder's destructor does not call it a second
    // time. The view is released before processing stops.
    v->removed(holder.view.Get());
    holder.attached = false;
    holder.view.Reset();
    plugin->Stop();
    return true;
}

} // namespace qvhost

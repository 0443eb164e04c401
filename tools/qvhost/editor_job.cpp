#include "tools/qvhost/editor_job.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/png_writer.h"
#include "platform/x11_window.h"
#include "tools/qvhost/host_objects.h"
#include "tools/qvhost/vst3_instance.h"
#include "tools/qvhost/vst3_module.h"

namespace qvhost {

namespace {
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr double kTempo = 120.0;
constexpr int kServeMs = 5;
constexpr double kMaxSeconds = 3600.0;

using Clock = std::chrono::steady_clock;

// The processor in real time: one block every block's duration, notes at their times.
class AudioThread {
public:
    AudioThread(Vst3Instance& plugin, const std::vector<NoteSpec>& notes) : plugin_(plugin), notes_(notes) {
        thread_ = std::thread([this] { Run(); });
    }
    ~AudioThread() {
        stop_ = true;
        thread_.join();
    }
    bool Failed() const { return failed_; }

private:
    void Run() {
        std::vector<float> left(kBlock), right(kBlock);
        float* out[2] = {left.data(), right.data()};
        const auto period = std::chrono::duration<double>(kBlock / kRate);
        auto next = Clock::now();
        for (long pos = 0; !stop_; pos += kBlock) {
            for (const NoteSpec& n : notes_) {
                const long on = std::lround(n.onSeconds * kRate);
                const long off = std::lround(n.offSeconds * kRate);
                if (on >= pos && on < pos + kBlock) {
                    plugin_.inputEvents.Add(NoteOnEvent(std::int32_t(on - pos), n.pitch, float(n.velocity) / 127.0f));
                }
                if (off >= pos && off < pos + kBlock) {
                    plugin_.inputEvents.Add(NoteOffEvent(std::int32_t(off - pos), n.pitch));
                }
            }
            v3_process_context ctx{};
            ctx.state = V3_PROCESS_CTX_PLAYING | V3_PROCESS_CTX_TEMPO_VALID | V3_PROCESS_CTX_CONT_TIME_VALID |
                        V3_PROCESS_CTX_PROJECT_TIME_VALID;
            ctx.sample_rate = kRate;
            ctx.bpm = kTempo;
            ctx.project_time_in_samples = pos;
            ctx.continuous_time_in_samples = pos;
            if (plugin_.Process(kBlock, nullptr, 0, reinterpret_cast<void**>(out), 2, &ctx) != V3_OK) {
                failed_ = true;
                return;
            }
            next += std::chrono::duration_cast<Clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
    }

    Vst3Instance& plugin_;
    const std::vector<NoteSpec> notes_;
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
} // namespace

bool ParseSize(const std::string& text, int& width, int& height, std::string& error) {
    const std::size_t x = text.find('x');
    char* end = nullptr;
    const long w = x == std::string::npos ? 0 : std::strtol(text.c_str(), &end, 10);
    const bool wOk = x != std::string::npos && end == text.c_str() + x;
    const long h = wOk ? std::strtol(text.c_str() + x + 1, &end, 10) : 0;
    if (!wOk || end != text.c_str() + text.size() || w < 1 || h < 1 || w > 16384 || h > 16384) {
        error = "--size wants WIDTHxHEIGHT in pixels, got \"" + text + "\"";
        return false;
    }
    width = int(w);
    height = int(h);
    return true;
}

bool RunEditor(const EditorOptions& o, std::string& error) {
    if (!(o.seconds > 0.0) || o.seconds > kMaxSeconds) {
        error = "--seconds must be above 0 and at most 3600";
        return false;
    }
    std::unique_ptr<Vst3Module> module;
    std::unique_ptr<Vst3Instance> plugin;
    if (!OpenAudioModule(o.bundle, module, plugin, error)) {
        return false;
    }
    std::vector<std::pair<v3_param_id, double>> initial;
    if (!ApplyStateAndParams(*plugin, o.stateIn, o.values, initial, error)) {
        return false;
    }
    for (const auto& [id, value] : initial) {
        plugin->inputChanges.Add(id, 0, value);
    }
    plugin->handler.onEdit = [](const char* kind, v3_param_id id, double value) {
        if (value < 0) {
            std::printf("{\"gesture\":\"%s\",\"id\":%u}\n", kind, unsigned(id));
        } else {
            std::printf("{\"gesture\":\"%s\",\"id\":%u,\"value\":%.6f}\n", kind, unsigned(id), value);
        }
        std::fflush(stdout);
    };
    if (!plugin->Start(kRate, kBlock, V3_SAMPLE_32, V3_REALTIME, error)) {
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
    if (o.scale > 0.0f) {
        auto scale = qvf::vst3::ComPtr<v3_plugin_view_content_scale>::Query(holder.view.Get(),
                                                                             v3_plugin_view_content_scale_iid);
        if (scale) {
            scale->set_content_scale_factor(scale.Get(), o.scale);
        }
    }
    v3_view_rect rect{};
    v->get_size(holder.view.Get(), &rect);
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
    PlugFrame frame(module->Host());
    v->set_frame(holder.view.Get(), frame.Interface());
    if (v->attached(holder.view.Get(), reinterpret_cast<void*>(window->NativeWindow()), V3_VIEW_PLATFORM_TYPE_X11) !=
        V3_OK) {
        error = "the view refused to attach to the window";
        return false;
    }
    holder.attached = true;
    v->on_size(holder.view.Get(), &rect);

    {
        AudioThread audio(*plugin, o.notes);
        const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
        bool closed = false;
        while (Clock::now() < end && !closed && !audio.Failed()) {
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
            const std::vector<unsigned char> px = window->ReadContents(&w, &h);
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
    v->removed(holder.view.Get());
    holder.attached = false;
    holder.view.Reset();
    plugin->Stop();
    return true;
}

} // namespace qvhost

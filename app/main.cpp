#include "app/app_host.h"
#include "app/command_line.h"
#include "app/host_settings.h"
#include "app/main_window.h"
#include "app/single_instance.h"
#include "gfx/font.h"
#include "plugin/quorvel.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

namespace {

// SIGINT and SIGTERM end the program as Quit does: the stream fades out and the JACK client leaves
// cleanly. The window's loop looks at the flag at least every frame.
std::atomic<bool> quitRequested{false};
extern "C" void RequestQuit(int) {
    quitRequested.store(true);
}

int RunProgram(const CommandLine& line) {
    // From the start: a request that comes while the devices open ends the program once the loop runs.
    std::signal(SIGINT, RequestQuit);
    std::signal(SIGTERM, RequestQuit);
    SingleInstance instance;
    if (!instance.Acquire()) {
        RaiseRunningInstance();
        return 0;
    }
    qvf::InstanceInfo info;
    info.api = qvf::HostApi::Standalone;
    info.sampleRate = AppHost::kDefaultSampleRate;
    info.blockSize = BlockCutter::kBlock;
    Quorvel* plugin = CreatePluginInstance(Edition::Standalone, info);
    if (plugin == nullptr) {
        return 1; // the reason is on stderr
    }
    AppHost host(std::unique_ptr<qvf::PluginBase>(plugin), AppHost::SystemBackends());
    host.noIo = line.noIo;
    host.screenshotPath = line.screenshotPath;
    host.settingsPath = DefaultSettingsPath();

    // Audio failures at start-up are shown once the window is open.
    std::vector<std::pair<std::string, std::string>> early;
    host.showMessage = [&early](const std::string& text, const std::string& title) {
        std::fprintf(stderr, "Quorvel: %s\n", text.c_str());
        early.emplace_back(text, title);
    };
    host.Init();
    host.ChangeAudio();

    std::string error;
    std::unique_ptr<MainWindow> window = MainWindow::Create(host, *plugin, &error);
    if (window == nullptr) {
        std::fprintf(stderr, "Quorvel: cannot open the window: %s\n", error.c_str());
        return 1;
    }
    host.showMessage = [&window](const std::string& text, const std::string& title) {
        window->ShowMessage(text, title);
    };
    for (const auto& [text, title] : early) {
        window->ShowMessage(text, title);
    }
    window->Run(&quitRequested);
    host.showMessage = nullptr;
    window.reset(); // the editor closes before the host stops audio and frees the plug-in
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (line.help) {
        std::fputs(CommandLineUsage(), stdout);
        return 0;
    }
    try {
        const int status = RunProgram(line);
        gfx::FontManager::Release(); // the window is gone: what the program made for text goes too
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Quorvel: %s\n", e.what());
        return 1;
    }
}

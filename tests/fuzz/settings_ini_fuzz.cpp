// The standalone's settings.ini, written by hand or by anything: read without a crash, and what is
// written back reads back as the same settings.
#include "app/host_settings.h"
#include "app/ini_document.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const IniDocument document = IniDocument::Parse(std::string(text));
    qvfuzz::Require(IniDocument::Parse(document.Text()).Text() == document.Text(),
                    "a document's text reads back as itself");

    static const std::filesystem::path folder = qvfuzz::FreshFolder("settings");
    const std::filesystem::path file = folder / "settings.ini";
    qvfuzz::WriteBytes(file, text);
    HostSettings read;
    ReadSettingsFile(file, read);
    if (!WriteSettingsFile(file, read).empty()) {
        return 0; // a write that failed says so; nothing to read back
    }
    HostSettings again;
    ReadSettingsFile(file, again);
    qvfuzz::Require(HostSettingsEqual(read, again), "written settings read back the same");
    return 0;
}

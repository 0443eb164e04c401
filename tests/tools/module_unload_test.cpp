// The bundle loaded, its editor drawn and the bundle unloaded again, several times in one process, as
// a host that scans or re-opens plug-ins does. The sanitizer pass runs this under LeakSanitizer: what
// the module made (its font manager, fontconfig's state, the FreeType library) must go at its exit.
#include "tests/support/temp_folder.h"
#include "tools/qvhost/editor_job.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>

// The software GL driver and fontconfig keep a few blocks of their own for the process; the driver is
// kept loaded (below) so that its blocks are named and told apart from the module's.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:swrast_dri.so\nleak:libfontconfig.so\n";
}

TEST(ModuleUnload, LoadingDrawingAndUnloadingTheBundleLeavesNothingBehind) {
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    TempFolder config("module_unload");
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1), 0);
    for (const char* bundle : {QV_INSTRUMENT_BUNDLE, QV_EFFECT_BUNDLE, QV_INSTRUMENT_BUNDLE}) {
        qvhost::EditorOptions options;
        options.bundle = bundle;
        options.seconds = 1.0;
        options.notes.push_back({60, 100, 0.0, 0.2});
        qvhost::JobError error;
        ASSERT_TRUE(qvhost::RunEditor(options, error)) << bundle << ": " << error.message;
    }
}

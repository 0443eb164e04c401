/*
 * Supplies the product name, version, website address and credits as fixed strings compiled into
 * the plug-in.
 */
#include "plugin/app_identity.h"

// The pointers returned here and below refer to string literals, so they stay valid for the whole
// run and callers must not free or modify them.
const char* AppProductName() {
    return "Quorvel";
}

const char* AppVersionString() {
    return "1.4.0";
}

const char* AppWebsiteUrl() {
    return "https://hollowmere.example/quorvel";
}

const char* AppCreditsText() {
    // Adjacent literals join into one string, so every line needs its own \n; a lone "\n"
    // separates two entries.
    return "Quorvel by Hollowmere uses these open-source components:\n"
           "\n"
           "travesty (DISTRHO Plugin Framework): C declarations of the VST3 plug-in interfaces.\n"
           "https://github.com/DISTRHO/DPF\n"
           "ISC licence.\n"
           "\n"
           "FFTW: fast Fourier transforms of the tame stage and the cloud's spectral mode.\n"
           "https://www.fftw.org\n"
           "GNU General Public License, version 2 or later.\n"
           "\n"
           "JSON for Modern C++ (nlohmann/json): patches, presets and editor messages.\n"
           "https://github.com/nlohmann/json\n"
           "MIT licence.\n"
           "\n"
           "The editor draws its text with the system typefaces DejaVu Sans, Noto Sans and NanumGothic.\n";
}

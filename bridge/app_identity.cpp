/*
 * Supplies the About panel's texts as pointers to string literals. These have static storage, so a
 * caller may keep a pointer for as long as the program runs and must not free or write through it.
 * There is no state to set up, and calls may come in any order.
 */
#include "bridge/app_identity.h"

// The name is also spelled out in the website address and at the start of the credits, so a rename
// has to touch all three.
const char* AppProductName() {
    return "Quorvel";
}

// Compare versions by their numeric parts, not as text: as a string 1.10.0 sorts before 1.4.0.
const char* AppVersionString() {
    return "1.4.0";
}

const char* AppWebsiteUrl() {
    return "https://hollowmere.example/quorvel";
}

const char* AppCreditsText() {
    // The adjacent literals join into one string, so line breaks exist only where \n is written. A
    // component takes three lines (name and use, address, licence) and a blank one follows. The
    // closing typeface paragraph is a single line, which is why its pieces end in a space.
    return "Quorvel uses these open-source components:\n"
           "\n"
           "travesty (DISTRHO Plugin Framework): C declarations of the VST3 plug-in interfaces.\n"
           "https://github.com/DISTRHO/DPF\n"
           "ISC licence.\n"
           "\n"
           "NanoVG: the vector drawing of the editor, as shipped with the DISTRHO Plugin Framework.\n"
           "https://github.com/memononen/nanovg\n"
           "zlib licence.\n"
           "\n"
           "FFTW 3: fast Fourier transforms of the tame stage and the cloud's spectral mode.\n"
           "https://www.fftw.org\n"
           "GNU General Public License, version 2 or later.\n"
           "\n"
           "FreeType: glyph rendering of the editor's text.\n"
           "https://freetype.org\n"
           "FreeType License (BSD-style, with credit).\n"
           "\n"
           "Fontconfig: finding the editor's typefaces.\n"
           "https://www.freedesktop.org/wiki/Software/fontconfig/\n"
           "Fontconfig licence (MIT-style).\n"
           "\n"
           "RtAudio: audio devices of the standalone program on JACK and ALSA.\n"
           "https://www.music.mcgill.ca/~gary/rtaudio/\n"
           "RtAudio licence (MIT-style).\n"
           "\n"
           "RtMidi: MIDI ports of the standalone program.\n"
           "https://www.music.mcgill.ca/~gary/rtmidi/\n"
           "RtMidi licence (MIT-style).\n"
           "\n"
           "JSON for Modern C++ (nlohmann/json): patches, presets and editor messages.\n"
           "https://github.com/nlohmann/json\n"
           "MIT licence.\n"
           "\n"
           "The voice's English pronouncing list is drawn from the CMU Pronouncing Dictionary.\n"
           "http://www.speech.cs.cmu.edu/cgi-bin/cmudict\n"
           "BSD-style licence (two clauses), Carnegie Mellon University.\n"
           "\n"
           "The editor draws its text with the installed free typefaces DejaVu Sans Mono (in place of "
           "Consolas), Noto Sans (in place of Segoe UI), DejaVu Sans (in place of Segoe UI Symbol) and "
           "NanumGothic; DejaVu under the Bitstream Vera licence, Noto and Nanum under the SIL Open Font "
           "License 1.1.\n";
}

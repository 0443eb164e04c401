/*
 * Keeps the skins in a compile-time table whose row number is the skin index, and answers routing
 * questions about an index with constexpr functions. VisualSkinRow turns an index into a row,
 * while the predicates return false for an index outside the catalogue instead of falling back to
 * skin 0. SkinTierOf joins the predicates into one drawing path per skin, and
 * VisualSkinLayer::Draw uses two of them to decide which inputs to fill. Row numbers, named
 * constants, literals in the predicates and bits in the masks all mean the same index, so they
 * have to move together.
 */
#pragma once
// The 49 visual skins: what each is called and described as, which renderer draws it and which
// exciter a touch on it strikes, and the skin sets the editor and the dispatcher route by.
#include <array>
#include <cstdint>

struct VisualSkinInfo {
    const char* name;
    // The two description fields hold one text split over two lines: row 0 reads "Cool luminous
    // ribbons follow" and then "each ringing voice."
    const char* description1;
    const char* description2;
    const char* id;
    // Rows may share a value, as 43 and 44 do. SkinTierOf picks the drawing path from the index
    // alone, so changing this string does not move a skin to another tier.
    const char* rendererId;
    std::int64_t strumKind; // exciter mode 1..3 of the touch strum on the second resonator part
};

// Fixes the array size: one row too many fails to compile, but one too few leaves a last row of
// null strings with strumKind 0. It also bounds VisualSkinRow and IsLiveFrameSkin.
inline constexpr int kVisualSkinCount = 49;

// The row number is the skin index, the value of "__visualSkin".
inline constexpr std::array<VisualSkinInfo, kVisualSkinCount> kVisualSkins = {{
    {"Resonant Filaments", "Cool luminous ribbons follow", "each ringing voice.", "resonant-filaments",
     "ResonantFilaments", 2}, // 0
    {"Ocean Current", "Blue and green streams trace", "a slowly shifting current.", "ocean-current",
     "OceanCurrent", 3}, // 1
    {"Cymatic Lines", "Wave contours shimmer", "across a resonant field.", "cymatic-lines", "CymaticLines",
     3}, // 2
    {"Aurora Loom", "Luminous woven curtains sway", "with each resonant breath.", "aurora-loom",
     "AuroraLoom.metal", 3}, // 3
    {"Cymatic Basin", "Mineral blue standing waves", "flow across a dark basin.", "cymatic-basin",
     "CymaticBasin.metal", 2}, // 4
    {"Ripple Tank", "Overlapping wave fronts reveal", "a luminous interference field.", "ripple-tank",
     "RippleTank.metal", 2}, // 5
    {"Koi Pond", "Koi glide through a quiet pond", "with luminous ripples.", "koi-pond", "KoiPond.metal",
     3}, // 6
    {"Fireflies", "Drifting lights gather and pulse", "in the evening air.", "fireflies", "Fireflies.metal",
     3}, // 7
    {"Coral Bloom", "Branching coral opens softly", "with the sound.", "coral-bloom", "CoralBloom.metal",
     3},                                                                                             // 8
    {"Frost", "Crystalline branches shimmer", "over a cold dark field.", "frost", "Frost.metal", 1}, // 9
    {"Fractal Tree", "A branching canopy sways", "with resonant energy.", "fractal-tree", "FractalTree.metal",
     2}, // 10
    {"Harmonograph", "Persistent signal traces weave", "quiet harmonic figures.", "harmonograph",
     "Harmonograph.metal", 1}, // 11
    {"Bands", "Flowing contours fold", "through a monochrome field.", "bands", "InkVizRenderer.fieldBands",
     3}, // 12
    {"Mandala", "Radial stained-glass forms", "unfold with the music.", "mandala", "RadialMandala.metal",
     1}, // 13
    {"Spiral Bloom", "Spiraling petals open", "into luminous depth.", "spiral-bloom", "SpiralBloom.metal",
     1}, // 14
    {"String Weave", "Resonant threads cross", "in a flowing woven field.", "string-weave",
     "StringWeave.metal", 2}, // 15
    {"Nacre Mobile", "Opalescent vanes catch the sound.", "Touch to pluck and twist.", "nacre-mobile",
     "NacreMobile", 1}, // 16
    {"Signal Bench", "Every stage of the instrument,", "metered. Expand for the workbench.", "signal-bench",
     "QVBenchView", 1}, // 17
    {"Cloud", "Soft particles drift through", "a luminous atmospheric volume.", "cloud", "CloudVizRenderer",
     3}, // 18
    {"Liquid Mercury", "Reflective wavefronts move", "across a cool metal surface.", "liquid-mercury",
     "CymaticBasinRenderer.liquidMercury", 3}, // 19
    {"Indigo Ink", "Deep blue pigment folds", "into fluid ribbons.", "indigo-ink", "InkVizRenderer.ink",
     3}, // 20
    {"Candy Swirl", "Peppermint red and ivory", "fold through liquid.", "candy-swirl",
     "InkVizRenderer.inkCherry", 3}, // 21
    {"Squid Ink", "Graphite glints reveal", "ink in dark water.", "squid-ink", "InkVizRenderer.inkSquid",
     3}, // 22
    {"Creamsicle", "Warm orange and vanilla", "mix into creamy folds.", "creamsicle",
     "InkVizRenderer.inkCreamsicle", 3}, // 23
    {"Bioluminescence", "Disturbance wakes turquoise", "light in a dark sea.", "bioluminescence",
     "InkVizRenderer.inkBio", 3}, // 24
    {"Jet Stream", "Pale airborne currents", "bend beneath your touch.", "jet-stream",
     "InkVizRenderer.inkJetStream", 3},                                                                 // 25
    {"Magma", "Molten seams flow", "beneath a basalt crust.", "magma", "InkVizRenderer.inkMagma", 3},   // 26
    {"Turing", "Black and white labyrinths", "breathe with the sound.", "turing", "TuringRenderer", 3}, // 27
    {"Halftone", "Newsprint dots reveal", "a moving liquid field.", "halftone",
     "InkVizRenderer.fieldHalftone", 3}, // 28
    {"Rorschach", "Mirrored ink forms shift", "around a quiet center.", "rorschach",
     "InkVizRenderer.fieldRorschach", 3}, // 29
    {"ASCII", "A character field reads", "the changing current.", "ascii", "InkVizRenderer.fieldAscii",
     3}, // 30
    {"Rorschach Wall", "Mirrored ink covers", "the whole surface.", "rorschach-wall",
     "InkVizRenderer.fieldRorschachWall", 3}, // 31
    {"Chladni Dust", "Fine grains gather along", "resonant nodal lines.", "chladni-dust",
     "ChladniDustRenderer", 3}, // 32
    {"Tidal Glass", "Soft glass bodies deform", "and return after touch.", "tidal-glass",
     "TidalGlassRenderer", 3}, // 33
    {"Tidepool", "A room of blue droplets", "responds to your hand.", "tidepool", "TidepoolRenderer",
     3}, // 34
    {"Loose Strings", "A luminous string sheet", "ripples where you pluck.", "loose-strings",
     "StringsRenderer", 2}, // 35
    {"Cloth Mesh", "A fine woven surface", "billows in perspective.", "cloth-mesh", "ClothMeshRenderer",
     2},                                                                                           // 36
    {"Scope", "Stereo output traces", "a phosphor XY field.", "scope", "ScopeRenderer", 1},        // 37
    {"Trace", "The output waveform", "crosses a precise graticule.", "trace", "TraceRenderer", 1}, // 38
    {"Spectrograph", "Output frequencies leave", "a scrolling spectral history.", "spectrograph",
     "SpectrographRenderer", 1}, // 39
    {"Seismograph", "Each real voice writes", "a separate moving trace.", "seismograph",
     "SeismographRenderer", 1}, // 40
    {"Oscilloscope", "A triggered output trace.", "Watch the signal ring down.", "oscilloscope",
     "OscilloscopeRenderer", 1},                                                                    // 41
    {"Rosette", "Voice pitches guide", "a slowly drawn rosette.", "rosette", "RosetteRenderer", 1}, // 42
    {"Word Flipper", "Notes post quiet words", "on a mechanical flap board.", "word-flipper",
     "SplitFlapRenderer", 1}, // 43
    {"Word Flipper Paper", "Dark letterforms turn", "across a pale paper board.", "word-flipper-paper",
     "SplitFlapRenderer", 1}, // 44
    {"Julia Bloom", "A living Julia set", "journeys through deep color.", "julia-bloom", "JuliaBloomRenderer",
     1}, // 45
    {"Shattered Light", "Five moving root basins", "wash pigment across paper.", "shattered-light",
     "NewtonBasinsRenderer", 3}, // 46
    {"Obsidian Bloom", "A sculpted Mandelbulb", "turns slowly in a dark void.", "obsidian-bloom",
     "ObsidianBloomRenderer", 1}, // 47
    {"Signal Flow", "The real instrument stages", "light a living schematic.", "signal-flow",
     "SignalFlowRenderer", 1}, // 48
}};

// Skin indices with a special role.
inline constexpr int kCymaticBasinSkin = 4;
// Outside IsLiveFrameSkin, yet VisualSkinLayer::Draw names it to keep the record's time and notes
// running.
inline constexpr int kNacreMobileSkin = 16;
// When the layer's drawSignalBench callback is set, this skin is drawn there and does not reach
// DrawVisualSkin.
inline constexpr int kSignalBenchSkin = 17;
inline constexpr int kCloudSkin = 18;
inline constexpr int kKoiPondSkin = 6;
// The last row, one past the range IsPhosphorSkin accepts, so SkinTierOf needs a test of its own
// for it.
inline constexpr int kSignalFlowSkin = 48;
// Both word boards fall through to the canvas tier. The layer gives them the syllable and collects
// their passage requests.
inline constexpr int kWordFlipperSkin = 43;
inline constexpr int kWordFlipperPaperSkin = 44;

// The skin of an index outside the catalogue reads as skin 0 wherever a row is needed.
constexpr const VisualSkinInfo& VisualSkinRow(int skin) {
    // The range test comes before the cast to std::size_t, which would turn -1 into a huge
    // subscript. Both -1 and 49 give row 0, so a caller that must tell them from skin 0 has to
    // check the range itself.
    return kVisualSkins[std::size_t(skin >= 0 && skin < kVisualSkinCount ? skin : 0)];
}

// Skins drawn from the live frame context (0-3, 5-15, 18-48); 4, 16 and 17 are not.
constexpr bool IsLiveFrameSkin(int skin) {
    // When this is false, VisualSkinLayer::Draw hands the skin a null frame pointer and, except
    // for skin 16, stops the record's time.
    return skin >= 0 && skin < kVisualSkinCount && skin != 4 && skin != 16 && skin != 17;
}

// Also a bit in the phosphor mask: wanting telemetry is independent of the tier that draws the
// skin.
inline constexpr int kSpectrographSkin = 39;

// Skins that read the live diagnostics while they show: the editor asks for the bench state then.
constexpr bool WantsLiveTelemetry(int skin) {
    return skin == kSignalBenchSkin || skin == kSpectrographSkin || skin == kSignalFlowSkin;
}

// The ink family drawn by the ink renderer: 1, 12, 20-26, 28-31 (27, Turing, is not ink).
constexpr bool IsInkSkin(int skin) {
    // Adding an index here does two things: SkinTierOf may send it to the ink tier, and
    // VisualSkinLayer::Draw stops refreshing freeze, reverb, bloom and the other values of that
    // block for it.
    return skin == 1 || skin == 12 || (skin >= 20 && skin <= 26) || (skin >= 28 && skin <= 31);
}

// The dispatcher's GPU tiers as bit masks over skin indices.
inline constexpr std::uint64_t kPhosphorSkinMask = 0xe7e000006800ull; // 11, 13, 14, 37-42, 45-47
// Bit n stands for skin n. The low byte 0xad is 10101101 in binary and sets bits 0, 2, 3, 5 and 7;
// the top byte 0x1c sets 34, 35 and 36. An index set in both masks would go to the phosphor tier,
// which is tested first.
inline constexpr std::uint64_t kSourceSkinMask = 0x1c080887adull;     // 0 2 3 5 7 8 9 10 15 19 27 34-36

constexpr bool IsPhosphorSkin(int skin) {
    // The bounds keep the shift count in 0..47, because a negative shift, or one of 64 or more, is
    // undefined for a 64-bit mask. Skin 13 shifts its set bit to the bottom and gives true; skin
    // 12 finds a 0 there. A phosphor skin at 48 or above would need this bound raised as well as
    // its bit.
    return skin >= 0 && skin < 48 && ((kPhosphorSkinMask >> skin) & 1u) != 0;
}
constexpr bool IsSourceSkin(int skin) {
    // 36 is the highest bit set in the mask, so a source skin with a larger index needs both
    // changed.
    return skin >= 0 && skin <= 36 && ((kSourceSkinMask >> skin) & 1u) != 0;
}

// The drawing path that serves a skin, in the order the dispatcher tries them.
enum class SkinTier { kSignalBench, kPhosphor, kSource, kSignalFlow, kCloud, kKoi, kInk, kCanvas };

// The first match wins. With the present sets no skin passes two of these tests, so the order does
// not affect the result, but it would as soon as two sets overlapped.
constexpr SkinTier SkinTierOf(int skin) {
    if (skin == kSignalBenchSkin) {
        return SkinTier::kSignalBench;
    }
    if (IsPhosphorSkin(skin)) {
        return SkinTier::kPhosphor;
    }
    // Skin 27 leaves here, although its neighbours 26 and 28 go on to the ink test.
    if (IsSourceSkin(skin)) {
        return SkinTier::kSource;
    }
    if (skin == kSignalFlowSkin) {
        return SkinTier::kSignalFlow;
    }
    if (skin == kCloudSkin) {
        return SkinTier::kCloud;
    }
    if (skin == kKoiPondSkin) {
        return SkinTier::kKoi;
    }
    if (IsInkSkin(skin)) {
        return SkinTier::kInk;
    }
    // Skins 4, 16, 32, 33, 43 and 44 end up here, and so does an index outside the catalogue.
    return SkinTier::kCanvas;
}

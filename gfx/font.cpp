/*
 * Opens font faces through FreeType, picks them through fontconfig, measures text with them and
 * renders their glyphs to coverage bitmaps. A request for a family goes through the manager's
 * caches to a fontconfig match, which yields a file path and index that become a shared Typeface.
 * Measurement decodes UTF-8, swaps in a fallback face where the base lacks a character, and adds
 * up advances in em units. FreeType calls on a face run under one process-wide mutex, and the
 * manager's own mutex is taken before it, never after.
 */
#include "gfx/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <link.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

namespace gfx {

bool RenderGlyphBitmap(const Typeface& face, uint16_t glyph, float pixelSize, float offsetX, bool antiAlias,
                       GlyphBitmap& out) {
    // Reset first and filled only after a successful render, so a false return leaves an empty
    // bitmap.
    out = GlyphBitmap{};
    // Written as a negated comparison so that a NaN size is rejected along with zero and negative
    // ones.
    if (!(pixelSize > 0) || face.FaceHandle() == nullptr) {
        return false;
    }
    // The face is shared with measurement; FreeType faces are not thread-safe.
    std::lock_guard lock(FreeTypeMutex());
    FT_Face ft = static_cast<FT_Face>(face.FaceHandle());
    // FreeType takes sizes in 26.6 fixed point, and at 72 dpi a point is a pixel: 12.5 pixels
    // becomes 800. The zero width means the same as the height.
    FT_Set_Char_Size(ft, 0, (FT_F26Dot6)std::lround(pixelSize * 64), 72, 72);
    // The subpixel shift uses the same units, so an offset of 0.25 pixels becomes 16. It moves the
    // outline before rasterising, which changes the coverage and not just the position.
    FT_Vector delta{(FT_Pos)std::lround(offsetX * 64), 0};
    FT_Set_Transform(ft, nullptr, &delta);
    bool ok = false;
    if (FT_Load_Glyph(ft, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        FT_Render_Glyph(ft->glyph, antiAlias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0) {
        const FT_Bitmap& bm = ft->glyph->bitmap;
        out.width = (int)bm.width;
        out.height = (int)bm.rows;
        out.left = ft->glyph->bitmap_left;
        out.top = ft->glyph->bitmap_top;
        // A glyph without ink, such as a space, gives a zero-sized bitmap and still counts as
        // success.
        out.coverage.resize((size_t)out.width * out.height);
        for (int y = 0; y < out.height; ++y) {
            // Rows are pitch bytes apart, which can exceed the width, so they are copied one at a
            // time into the tightly packed output.
            const unsigned char* row = bm.buffer + y * bm.pitch;
            for (int x = 0; x < out.width; ++x) {
                // Mono bitmaps hold eight pixels per byte, leftmost in the highest bit: x = 10
                // reads bit 5 of byte 1. The bit is widened to 0 or 255 so both modes give the
                // same format.
                out.coverage[(size_t)y * out.width + x] =
                    bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255 : row[x];
            }
        }
        ok = true;
    }
    // The transform stays on the shared face, so it is removed on the failure path too; otherwise
    // later glyph loads would inherit this offset.
    FT_Set_Transform(ft, nullptr, nullptr);
    return ok;
}

// Not recursive: code holding it must not call GlyphForChar or GlyphAdvanceEm, which may lock it
// themselves.
std::mutex& FreeTypeMutex() {
    static std::mutex m;
    return m;
}

namespace {

// Held by this module and by every face, so it goes when the module unloads and the last face is
// gone, whichever is later.
struct FreeTypeLibrary {
    FT_Library library = nullptr;
    // On failure the handle stays null, which Typeface::Open checks before using it.
    FreeTypeLibrary() { FT_Init_FreeType(&library); }
    ~FreeTypeLibrary() {
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
    }
};

const std::shared_ptr<FreeTypeLibrary>& SharedLibrary() {
    static const auto lib = std::make_shared<FreeTypeLibrary>();
    return lib;
}

FT_Library Library() {
    return SharedLibrary()->library;
}

// True when the fontconfig library was loaded into the process after the object holding this code
// (the plug-in's bundle, or the program): it came in as this module's dependency, so no one else
// uses it and its global state may be freed. A host that uses fontconfig itself loaded it earlier.
bool FontconfigCameWithThisModule() {
    struct Search {
        ElfW(Addr) self = 0;
        int selfIndex = -1;
        int fontconfigIndex = -1;
        int index = 0;
    } search;
    // The function's own address identifies the loaded object whose segments contain it.
    search.self = reinterpret_cast<ElfW(Addr)>(&FontconfigCameWithThisModule);
    dl_iterate_phdr(
        [](dl_phdr_info* object, size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            for (ElfW(Half) i = 0; i < object->dlpi_phnum && s.selfIndex < 0; ++i) {
                const ElfW(Phdr)& segment = object->dlpi_phdr[i];
                const ElfW(Addr) start = object->dlpi_addr + segment.p_vaddr;
                if (segment.p_type == PT_LOAD && s.self >= start && s.self < start + segment.p_memsz) {
                    s.selfIndex = s.index;
                }
            }
            const char* name = object->dlpi_name != nullptr ? object->dlpi_name : "";
            if (s.fontconfigIndex < 0 && std::strstr(name, "libfontconfig.so") != nullptr) {
                s.fontconfigIndex = s.index;
            }
            ++s.index;
            return 0;
        },
        &search);
    // Objects are visited in load order, so indices compare load times: self at 5 and fontconfig
    // at 9 gives true, fontconfig at 3 gives false. If either is not found the answer is false,
    // which keeps fontconfig's state alive.
    return search.selfIndex >= 0 && search.fontconfigIndex > search.selfIndex;
}

std::atomic<uint32_t> gNextTypefaceId{1};

struct FamilyMapping {
    const char* requested;
    const char* installed;
};
// Free faces with the same roles: a monospace code face, a UI sans face and a symbol face.
constexpr FamilyMapping kFamilyMap[] = {
    {"Consolas", "DejaVu Sans Mono"},
    {"Segoe UI", "Noto Sans"},
    {"Segoe UI Symbol", "DejaVu Sans"},
};

} // namespace

// Reads one character at *pos, which must be less than bytes, and moves *pos past it. For E2 82 AC
// the lead gives 2, then 0x82, then 0x20AC. A stray continuation byte is returned as its own value
// with length 1.
uint32_t DecodeUtf8(const char* text, size_t bytes, size_t* pos) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const size_t i = *pos;
    const unsigned char lead = s[i];
    size_t len = 1;
    uint32_t cp = lead;
    if ((lead & 0xE0) == 0xC0)
        len = 2, cp = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0)
        len = 3, cp = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0)
        len = 4, cp = lead & 0x07;
    // A sequence cut off by the end of the text yields its lead byte and advances by one, so
    // callers' loops still finish without reading past the end.
    if (i + len > bytes) {
        *pos = i + 1;
        return lead;
    }
    for (size_t k = 1; k < len; ++k)
        cp = cp << 6 | (s[i + k] & 0x3F);
    *pos = i + len;
    return cp;
}

// Members are destroyed after this body, so library_ still keeps the FreeType library alive while
// the face is closed.
Typeface::~Typeface() {
    if (face_) {
        std::lock_guard lock(FreeTypeMutex());
        FT_Done_Face(static_cast<FT_Face>(face_));
    }
}

std::shared_ptr<Typeface> Typeface::Open(const std::string& path, int faceIndex, int weight) {
    std::lock_guard lock(FreeTypeMutex());
    FT_Face face = nullptr;
    if (!Library() || FT_New_Face(Library(), path.c_str(), faceIndex, &face) != 0)
        return nullptr;
    std::shared_ptr<Typeface> t(new Typeface());
    t->face_ = face;
    t->library_ = SharedLibrary();
    t->path_ = path;
    t->faceIndex_ = faceIndex;
    t->weight_ = weight;
    t->family_ = face->family_name ? face->family_name : "";
    t->id_ = gNextTypefaceId++;
    if (face->units_per_EM > 0) {
        t->ascentEm_ = (float)face->ascender / face->units_per_EM;
        // FreeType's descender is negative below the baseline; the sign is flipped so the stored
        // descent is positive. With 1000 units per em, -200 becomes 0.2.
        t->descentEm_ = -(float)face->descender / face->units_per_EM;
        // Filled once here so that ASCII lookups later need neither the mutex nor FreeType.
        for (uint32_t c = 0; c < 128; ++c) {
            t->asciiGlyphs_[c] = (uint16_t)FT_Get_Char_Index(face, c);
            FT_Fixed adv = 0;
            if (FT_Get_Advance(face, t->asciiGlyphs_[c], FT_LOAD_NO_SCALE, &adv) == 0)
                t->asciiAdvances_[c] = (float)adv / face->units_per_EM;
        }
    }
    return t;
}

uint16_t Typeface::GlyphForChar(uint32_t codepoint) const {
    if (codepoint < 128)
        return asciiGlyphs_[codepoint];
    std::lock_guard lock(FreeTypeMutex());
    return (uint16_t)FT_Get_Char_Index(static_cast<FT_Face>(face_), codepoint);
}

float Typeface::GlyphAdvanceEm(uint16_t glyph) const {
    std::lock_guard lock(FreeTypeMutex());
    FT_Face face = static_cast<FT_Face>(face_);
    FT_Fixed adv = 0;
    // FT_LOAD_NO_SCALE gives the advance in font units, independent of any pixel size that
    // rendering last set on the face.
    if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &adv) != 0 || face->units_per_EM == 0)
        return 0;
    return (float)adv / face->units_per_EM;
}

float Typeface::CharAdvanceEm(uint32_t codepoint) const {
    if (codepoint < 128)
        return asciiAdvances_[codepoint];
    // The inner call releases the mutex before the outer one takes it.
    return GlyphAdvanceEm(GlyphForChar(codepoint));
}

struct FontManager::Impl {
    // Guards the three maps. Both match functions hold it through the fontconfig search and the
    // opening of the file.
    std::mutex mutex;
    std::map<std::pair<std::string, int>, std::shared_ptr<Typeface>> files; // (path, index) -> face
    std::map<std::pair<std::string, int>, std::shared_ptr<Typeface>> families;
    std::map<std::tuple<std::string, int, uint32_t>, std::shared_ptr<Typeface>> characters;

    // Requests that resolve to the same file and index share one face. Failed opens are not stored
    // here.
    std::shared_ptr<Typeface> OpenCached(const std::string& path, int index, int weight) {
        auto key = std::make_pair(path, index);
        auto it = files.find(key);
        if (it != files.end())
            return it->second;
        auto t = Typeface::Open(path, index, weight);
        if (t)
            files.emplace(key, t);
        return t;
    }

    // Runs a fontconfig match of the pattern; the caller has filled family, weight and charset.
    std::shared_ptr<Typeface> Match(FcPattern* pattern, int weight) {
        // Fontconfig requires both substitutions before a match: the first applies the
        // configuration's rules, the second fills in unset properties.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        std::shared_ptr<Typeface> face;
        if (match) {
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
                FcPatternGetInteger(match, FC_INDEX, 0, &index);
                // The path string belongs to the match pattern, so the face is opened before that
                // pattern is destroyed.
                face = OpenCached(reinterpret_cast<const char*>(file), index, weight);
            }
            FcPatternDestroy(match);
        }
        return face;
    }
};

FontManager::FontManager() : impl_(std::make_shared<Impl>()) {
    FcInit();
}

namespace {
std::mutex& ManagerMutex() {
    static std::mutex m;
    return m;
}
FontManager* gManager = nullptr;
} // namespace

FontManager& FontManager::Default() {
    std::lock_guard lock(ManagerMutex());
    if (gManager == nullptr) {
        gManager = new FontManager();
    }
    return *gManager;
}

// References obtained from Default are invalid after this, while typefaces held elsewhere live on
// through their shared pointers. A later Default call builds a new manager with empty caches.
void FontManager::Release() {
    std::lock_guard lock(ManagerMutex());
    if (gManager == nullptr) {
        return;
    }
    delete gManager;
    gManager = nullptr;
    // Frees fontconfig's configuration and caches for the whole process: only when no one else can
    // be using them.
    if (FontconfigCameWithThisModule()) {
        FcFini();
    }
}

std::string FontManager::MapFamily(const std::string& family) {
    for (const auto& m : kFamilyMap)
        if (family == m.requested)
            return m.installed;
    return family;
}

namespace {
// A fontconfig pattern asking for the family, as it is installed, at the weight.
FcPattern* FamilyWeightPattern(const std::string& family, int weight) {
    FcPattern* p = FcPatternCreate();
    const std::string mapped = FontManager::MapFamily(family);
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(mapped.c_str()));
    // Converts the OpenType weight to fontconfig's own scale, where 400 becomes 80.
    FcPatternAddInteger(p, FC_WEIGHT, FcWeightFromOpenType(weight));
    return p;
}
} // namespace

std::shared_ptr<Typeface> FontManager::MatchFamilyStyle(const std::string& family, FontStyle style) {
    std::lock_guard lock(impl_->mutex);
    // Packs weight and slant into one integer without collisions: 400 upright is 800, 400 italic
    // is 801.
    auto key = std::make_pair(family, style.weight * 2 + (style.italic ? 1 : 0));
    auto it = impl_->families.find(key);
    if (it != impl_->families.end())
        return it->second;
    FcPattern* p = FamilyWeightPattern(family, style.weight);
    FcPatternAddInteger(p, FC_SLANT, style.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    auto face = impl_->Match(p, style.weight);
    FcPatternDestroy(p);
    // A null result is cached as well, so a failed request is not searched again.
    impl_->families.emplace(key, face);
    return face;
}

std::shared_ptr<Typeface> FontManager::MatchFamilyStyleCharacter(const std::string& family, FontStyle style,
                                                                 uint32_t codepoint) {
    std::lock_guard lock(impl_->mutex);
    auto key = std::make_tuple(family, style.weight, codepoint);
    auto it = impl_->characters.find(key);
    if (it != impl_->characters.end())
        return it->second;
    FcPattern* p = FamilyWeightPattern(family, style.weight);
    FcCharSet* cs = FcCharSetCreate();
    FcCharSetAddChar(cs, codepoint);
    FcPatternAddCharSet(p, FC_CHARSET, cs);
    auto face = impl_->Match(p, style.weight);
    FcCharSetDestroy(cs);
    FcPatternDestroy(p);
    // Fontconfig returns the closest font even when none has the character, so the face itself is
    // asked; glyph 0 means it is missing.
    if (face && face->GlyphForChar(codepoint) == 0)
        face = nullptr;
    impl_->characters.emplace(key, face);
    return face;
}

std::shared_ptr<Typeface> FallbackTypefaceFor(const std::shared_ptr<Typeface>& base, uint32_t codepoint) {
    if (!base || codepoint < 0x80 || base->GlyphForChar(codepoint) != 0)
        return base;
    auto face = FontManager::Default().MatchFamilyStyleCharacter(base->FamilyName(),
                                                                 FontStyle{base->Weight(), false}, codepoint);
    // Never null for a non-null base, which MeasureText relies on. Without a fallback the base
    // draws its missing-glyph shape.
    return face ? face : base;
}

uint16_t Font::UnicharToGlyph(uint32_t codepoint) const {
    return typeface_ ? typeface_->GlyphForChar(codepoint) : 0;
}

float Font::MeasureText(const char* utf8, size_t bytes) const {
    if (!typeface_ || !utf8)
        return 0;
    float em = 0;
    size_t pos = 0;
    while (pos < bytes) {
        const uint32_t cp = DecodeUtf8(utf8, bytes, &pos);
        em += cp < 128 ? typeface_->CharAdvanceEm(cp) : FallbackTypefaceFor(typeface_, cp)->CharAdvanceEm(cp);
    }
    // Advances are summed in ems and scaled once, without kerning: 0.5 and 0.6 at size 20 give 22.
    return em * size_;
}

FontMetrics Font::GetMetrics() const {
    if (!typeface_)
        return {};
    // With y pointing down the ascent becomes negative: 0.8 and 0.2 em at size 10 give -8 and 2.
    return {-typeface_->AscentEm() * size_, typeface_->DescentEm() * size_};
}

} // namespace gfx

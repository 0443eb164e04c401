#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gfx {

struct FontStyle {
    int weight = 400; // 100..900
    bool italic = false;
    static constexpr FontStyle Normal() { return {400, false}; }
    static constexpr FontStyle Bold() { return {700, false}; }
};

// One face of one font file, opened with FreeType. Thread-safe to query.
class Typeface {
public:
    ~Typeface();
    Typeface(const Typeface&) = delete;
    Typeface& operator=(const Typeface&) = delete;

    const std::string& FamilyName() const { return family_; }
    const std::string& FilePath() const { return path_; }
    int FaceIndex() const { return faceIndex_; }
    int Weight() const { return weight_; }
    uint32_t UniqueId() const { return id_; }
    // 0 when the face has no glyph for the code point.
    uint16_t GlyphForChar(uint32_t codepoint) const;
    // Unhinted advance of a glyph as a fraction of the em.
    float GlyphAdvanceEm(uint16_t glyph) const;
    // The advance of the glyph of a code point (that of glyph 0 when the face lacks it).
    float CharAdvanceEm(uint32_t codepoint) const;
    float AscentEm() const { return ascentEm_; }   // positive
    float DescentEm() const { return descentEm_; } // positive, below the baseline

    // Private to gfx: the FreeType face (FT_Face) and the lock guarding it.
    void* FaceHandle() const { return face_; }
    static std::shared_ptr<Typeface> Open(const std::string& path, int faceIndex, int weight);

private:
    Typeface() = default;
    void* face_ = nullptr;
    std::shared_ptr<const void> library_; // the FreeType library outlives every face opened in it
    std::string family_, path_;
    int faceIndex_ = 0, weight_ = 400;
    uint32_t id_ = 0;
    float ascentEm_ = 0.8f, descentEm_ = 0.2f;
    // Glyphs and advances of the ASCII range, read once at open: most text never locks FreeType.
    uint16_t asciiGlyphs_[128] = {};
    float asciiAdvances_[128] = {};
};

// Finds installed faces through fontconfig. The families the editor names ("Consolas",
// "Segoe UI", "Segoe UI Symbol") map onto free faces installed by the setup script.
class FontManager {
public:
    // Created on first use, thread-safe; lives until Release.
    static FontManager& Default();
    // Drops the manager and its cache of faces (faces still held elsewhere stay valid) and, when this
    // module brought fontconfig into the process, fontconfig's own state. For a module's exit or a
    // program's end, when nothing draws text any more; a later Default makes a new manager.
    static void Release();

    // Null when nothing at all can be found.
    std::shared_ptr<Typeface> MatchFamilyStyle(const std::string& family, FontStyle style);
    // A face that has a glyph for the code point, preferring the family; null when none has one.
    std::shared_ptr<Typeface> MatchFamilyStyleCharacter(const std::string& family, FontStyle style,
                                                        uint32_t codepoint);
    // The installed family a requested one is looked up as.
    static std::string MapFamily(const std::string& family);

private:
    FontManager();
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

struct FontMetrics {
    float ascent = 0;  // negative: above the baseline
    float descent = 0; // positive
};

// A typeface at a size in canvas units (the em size).
class Font {
public:
    Font() = default;
    Font(std::shared_ptr<Typeface> face, float size) : typeface_(std::move(face)), size_(size) {}

    const std::shared_ptr<Typeface>& GetTypeface() const { return typeface_; }
    void SetTypeface(std::shared_ptr<Typeface> face) { typeface_ = std::move(face); }
    float Size() const { return size_; }
    void SetSize(float s) { size_ = s; }
    void SetAntiAliasEdging(bool on) { antiAlias_ = on; }
    void SetSubpixel(bool on) { subpixel_ = on; }
    bool IsAntiAliased() const { return antiAlias_; }
    bool IsSubpixel() const { return subpixel_; }

    uint16_t UnicharToGlyph(uint32_t codepoint) const;
    // Sum of the advances of the UTF-8 text as the canvas draws it (characters the face lacks are
    // measured in the fallback face that draws them).
    float MeasureText(const char* utf8, size_t bytes) const;
    float MeasureText(const std::string& s) const { return MeasureText(s.data(), s.size()); }
    FontMetrics GetMetrics() const;

private:
    std::shared_ptr<Typeface> typeface_;
    float size_ = 12;
    bool antiAlias_ = true;
    bool subpixel_ = false;
};

// Decodes one UTF-8 sequence at text[*pos] and advances *pos: the lead byte gives the length, a
// sequence that would run past the end (or a stray byte) is taken as one byte.
uint32_t DecodeUtf8(const char* text, size_t bytes, size_t* pos);

// The face that draws a code point for text in `base`: base itself when it has the glyph, else a
// cached fallback (the base again when no face has it).
std::shared_ptr<Typeface> FallbackTypefaceFor(const std::shared_ptr<Typeface>& base, uint32_t codepoint);

// A glyph's coverage (0..255, rows top first), rendered unhinted at pixelSize with the pen moved right
// by offsetX pixels; left and top place the bitmap from the pen (top is up).
struct GlyphBitmap {
    int width = 0, height = 0;
    int left = 0, top = 0;
    std::vector<unsigned char> coverage;
};
// False (and an empty bitmap) when the face cannot render the glyph; a space renders empty and true.
bool RenderGlyphBitmap(const Typeface& face, uint16_t glyph, float pixelSize, float offsetX, bool antiAlias,
                       GlyphBitmap& out);

// Private to gfx: guards every FreeType call.
std::mutex& FreeTypeMutex();

} // namespace gfx

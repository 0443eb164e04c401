#pragma once
// The skin panel's thumbnails, PNG files built into the program (rendered from the skins by
// scripts/render_skin_thumbnails). Any thread.
#include <cstddef>
#include <cstring>

struct EmbeddedFile {
    const char* name; // the file name without its extension, e.g. "SkinThumbKoiPond"
    const unsigned char* data;
    std::size_t size;
};

// Every thumbnail, ended by a row whose name is null.
const EmbeddedFile* SkinThumbnailFiles();

// The thumbnail of that name, or null.
inline const EmbeddedFile* FindSkinThumbnailFile(const char* name) {
    for (const EmbeddedFile* f = SkinThumbnailFiles(); name != nullptr && f->name != nullptr; ++f) {
        if (std::strcmp(f->name, name) == 0) {
            return f;
        }
    }
    return nullptr;
}

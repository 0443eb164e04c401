#pragma once

#include <string>

// Text from the file system or the recorder as valid UTF-8: valid text unchanged, anything else read
// as the single-byte system code page (Latin-1 here) and re-encoded. Any thread.
std::string EnsureUtf8(const std::string& text);

#pragma once
#include <string>

namespace qvg {

// Text copy and paste. The editor uses the X11 clipboard of its window; tests use MemoryClipboard.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void SetText(const std::string& utf8) = 0;
    // Empty when the clipboard holds no text.
    virtual std::string GetText() = 0;
};

class MemoryClipboard final : public Clipboard {
public:
    void SetText(const std::string& utf8) override { text_ = utf8; }
    std::string GetText() override { return text_; }

private:
    std::string text_;
};

} // namespace qvg

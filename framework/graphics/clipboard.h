#pragma once
#include <functional>
#include <string>

namespace qvg {

// Text copy and paste. The editor's window uses the X11 clipboard; tests use MemoryClipboard.
class Clipboard {
public:
    using Delivery = std::function<void(const std::string& utf8)>;

    virtual ~Clipboard() = default;
    virtual void SetText(const std::string& utf8) = 0;
    // Asks for the clipboard's text: deliver gets it (empty when there is none) now or later, from
    // the window's event pump, at most once. A newer request replaces one still waiting.
    virtual void RequestText(Delivery deliver) = 0;
    virtual void CancelRequest() {}
};

class MemoryClipboard final : public Clipboard {
public:
    void SetText(const std::string& utf8) override { text_ = utf8; }
    void RequestText(Delivery deliver) override { deliver(text_); }
    const std::string& GetText() const { return text_; }

private:
    std::string text_;
};

} // namespace qvg

/*
 * Turns a side-band record into 8-byte words and back, so that it can travel among the doubles of
 * a parameter block. Encoding lays the fields out in bytes, pads them to whole words and closes
 * with a trailer holding a tag and the total word count. Decoding starts at that trailer, steps
 * back by its count and reads the fields in the same order, so both sides must change together.
 * Values are copied in the machine's own byte order.
 */
#include "plugin/state/side_band_record.h"

#include <cstring>

namespace {

constexpr std::uint32_t kTrailerTag = std::uint32_t('Q') | std::uint32_t('V') << 8 | std::uint32_t('S') << 16 |
                                      std::uint32_t('B') << 24;

constexpr std::uint32_t kLevels = 1u << 0;
constexpr std::uint32_t kFreeze = 1u << 1;
constexpr std::uint32_t kCloudFreeze = 1u << 2;
constexpr std::uint32_t kAuto = 1u << 3;
constexpr std::uint32_t kName = 1u << 4;
constexpr std::uint32_t kGate = 1u << 5;
constexpr std::uint32_t kJitter = 1u << 6;

class ByteWriter {
public:
    template <typename T> void Put(T v) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + sizeof(T));
    }
    // Rounds up to a multiple of 8: 45 bytes become 48, and 48 stay 48.
    void PadTo8() { bytes.resize((bytes.size() + 7) / 8 * 8, 0); }
    std::vector<std::uint8_t> bytes;
};

// Reads inside the record body; every read checks that it lies inside before it moves.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // The subtraction runs only once n <= size_ holds, so it cannot wrap, as at_ + n could for a
    // huge n.
    bool Fits(std::size_t n) const { return n <= size_ && at_ <= size_ - n; }
    template <typename T> bool Get(T& out) {
        if (!Fits(sizeof(T))) {
            return false;
        }
        std::memcpy(&out, data_ + at_, sizeof(T));
        at_ += sizeof(T);
        return true;
    }
    bool GetBytes(std::string& out, std::size_t n) {
        if (!Fits(n)) {
            return false;
        }
        out.assign(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return true;
    }
    bool AlignTo8() {
        const std::size_t next = (at_ + 7) / 8 * 8;
        if (next > size_) {
            return false;
        }
        at_ = next;
        return true;
    }
    // A skip that does not fit leaves the position alone instead of failing.
    void Skip(std::size_t n) { at_ += Fits(n) ? n : 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace

// The levels and the auto values are written whether or not their flags are set, which keeps the
// front of the record at fixed offsets. Only the gate and the jitter take up space by their flags.
std::vector<std::uint64_t> SideBandRecord::Encode() const {
    std::uint32_t flags = 0;
    flags |= levelsPresent ? kLevels : 0u;
    flags |= freezePresent ? kFreeze : 0u;
    flags |= cloudFreeze ? kCloudFreeze : 0u;
    flags |= autoPresent ? kAuto : 0u;
    flags |= namePresent ? kName : 0u;
    flags |= gatePresent ? kGate : 0u;
    flags |= jitterPresent ? kJitter : 0u;

    ByteWriter w;
    w.Put(kVersion);
    w.Put(flags);
    w.Put(inputSendLevel);
    w.Put(inputDryLevel);
    w.Put(inputCloudLevel);
    w.Put(autoPattern);
    w.Put(turingLock);
    w.Put(autoProbability);
    w.Put(autoFourth);
    w.Put(std::uint32_t(presetName.size()));
    w.bytes.insert(w.bytes.end(), presetName.begin(), presetName.end());
    w.PadTo8();
    w.Put(std::uint32_t(maskWords.size()));
    // Fills the count up to 8 bytes so that the mask words start on a word boundary.
    w.Put(std::uint32_t(0));
    for (std::uint64_t word : maskWords) {
        w.Put(word);
    }
    if (gatePresent) {
        w.Put(autoGate);
        w.Put(std::uint32_t(0));
    }
    if (jitterPresent) {
        w.Put(velocityJitter);
        w.Put(std::uint32_t(0));
    }
    // The byte count is a multiple of 8 here, so the division is exact and the extra word is the
    // trailer. Forty fixed bytes and a 5-byte name pad to 48; the mask count and two mask words
    // make 72, so 9 body words and 10 in all.
    std::vector<std::uint64_t> words(w.bytes.size() / 8 + 1, 0);
    std::memcpy(words.data(), w.bytes.data(), w.bytes.size());
    words.back() = std::uint64_t(kTrailerTag) | (std::uint64_t(words.size()) << 32);
    return words;
}

bool SideBandRecord::IsTrailer(std::uint64_t word, std::size_t available, std::uint32_t* wordCount) {
    // The upper half counts the trailer itself, so 2 is the least a record with a body can have.
    // The check against available keeps the step back in Decode inside the array.
    const auto total = std::uint32_t(word >> 32);
    if (std::uint32_t(word) != kTrailerTag || total < 2 || total > available) {
        return false;
    }
    if (wordCount != nullptr) {
        *wordCount = total;
    }
    return true;
}

std::optional<SideBandRecord> SideBandRecord::Decode(const std::uint64_t* words, std::size_t count,
                                                     std::uint32_t* wordCount) {
    std::uint32_t total = 0;
    if (words == nullptr || count == 0 || !IsTrailer(words[count - 1], count, &total)) {
        return std::nullopt;
    }
    const std::size_t bodyWords = total - 1;
    std::vector<std::uint8_t> body(bodyWords * 8);
    std::memcpy(body.data(), words + (count - total), body.size());
    ByteReader r(body.data(), body.size());

    SideBandRecord rec;
    std::uint32_t version = 0;
    std::uint32_t flags = 0;
    std::uint32_t nameLength = 0;
    std::uint32_t maskCount = 0;
    std::uint32_t padding = 0;
    // The reads run left to right and stop at the first failure. The name length is checked before
    // the name is read, and the mask count before the resize below. Versions above 1 are accepted.
    if (!r.Get(version) || version < 1 || !r.Get(flags) || !r.Get(rec.inputSendLevel) ||
        !r.Get(rec.inputDryLevel) || !r.Get(rec.inputCloudLevel) || !r.Get(rec.autoPattern) ||
        !r.Get(rec.turingLock) || !r.Get(rec.autoProbability) || !r.Get(rec.autoFourth) || !r.Get(nameLength) ||
        nameLength > kMaxNameBytes || !r.GetBytes(rec.presetName, nameLength) || !r.AlignTo8() ||
        !r.Get(maskCount) || !r.Get(padding) || maskCount > kMaxMaskWords) {
        return std::nullopt;
    }
    rec.maskWords.resize(maskCount);
    for (auto& word : rec.maskWords) {
        if (!r.Get(word)) {
            return std::nullopt;
        }
    }
    // A flagged gate or jitter that the body is too short for keeps its default and stays marked
    // absent; the record still decodes.
    if ((flags & kGate) && r.Get(rec.autoGate)) {
        rec.gatePresent = true;
        r.Skip(4);
    }
    if ((flags & kJitter) && r.Get(rec.velocityJitter)) {
        rec.jitterPresent = true;
    }
    rec.levelsPresent = flags & kLevels;
    rec.freezePresent = flags & kFreeze;
    rec.cloudFreeze = flags & kCloudFreeze;
    rec.autoPresent = flags & kAuto;
    rec.namePresent = flags & kName;
    if (wordCount != nullptr) {
        *wordCount = total;
    }
    return rec;
}

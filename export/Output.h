// The one writer through which every byte of a model file goes.
//
// Values are put little-endian into a large buffer; the buffer goes to its
// sink once full and at Finish. The first failure of the sink is kept, and
// later writes do nothing; the export command looks at it once, at the end.
// The section writers therefore return nothing and never test a write.
//
// A section writer that finds the model cannot be exported calls Stop: the
// writer then drops everything, and the export ends without a file.
#ifndef Y3D_EXPORT_OUTPUT_H
#define Y3D_EXPORT_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Where the bytes go: a file, or memory.
class cByteSink {
public:
    virtual ~cByteSink() = default;
    // Writes all size bytes; false on any failure.
    virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
};

class cMemorySink : public cByteSink {
public:
    bool Write(const std::uint8_t* data, std::size_t size) override {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    std::vector<std::uint8_t> bytes;
};

class cOutput {
public:
    explicit cOutput(cByteSink& sink) : sink_(sink) {}
    cOutput(const cOutput&) = delete;
    cOutput& operator=(const cOutput&) = delete;

    void PutU8(std::uint8_t value) {
        if (fill_ == kBufferSize) Drain();
        buffer_[fill_++] = value;
    }
    void PutU16(std::uint16_t value) {
        std::uint8_t b[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
        PutBytes(b, 2);
    }
    void PutU32(std::uint32_t value) {
        std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                             static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
        PutBytes(b, 4);
    }
    void PutF32(float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        PutU32(bits);
    }
    // A float as its raw 32-bit pattern, never loaded as a float on the way
    // (on 32-bit x86 that could quieten a signalling NaN).
    void PutF32Bits(const float* value) {
        std::uint32_t bits;
        std::memcpy(&bits, value, 4);
        PutU32(bits);
    }
    void PutBytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        while (size > 0) {
            if (fill_ == kBufferSize) Drain();
            std::size_t n = kBufferSize - fill_;
            if (n > size) n = size;
            std::memcpy(buffer_ + fill_, p, n);
            fill_ += n;
            p += n;
            size -= n;
        }
    }
    // u16 byte count, then the bytes, no terminator. Callers keep size within
    // 65,535.
    void PutCountedString(const char* text, std::size_t size) {
        PutU16(static_cast<std::uint16_t>(size));
        PutBytes(text, size);
    }
    void PutCountedString(const char* text) { PutCountedString(text, std::strlen(text)); }

    // Ends the export without a file; nothing more reaches the sink.
    void Stop() { stopped_ = true; }
    bool Stopped() const { return stopped_; }
    bool Failed() const { return failed_; }

    // Bytes accepted so far (buffered or written).
    std::uint64_t Size() const { return drained_ + fill_; }

    // Hands the buffered bytes to the sink; true when every write succeeded.
    bool Finish() {
        Drain();
        return !failed_;
    }

private:
    static constexpr std::size_t kBufferSize = 1 << 16;

    void Drain() {
        if (fill_ > 0 && !failed_ && !stopped_ && !sink_.Write(buffer_, fill_)) failed_ = true;
        drained_ += fill_;
        fill_ = 0;
    }

    cByteSink& sink_;
    std::uint8_t buffer_[kBufferSize];
    std::size_t fill_ = 0;
    std::uint64_t drained_ = 0;
    bool failed_ = false;
    bool stopped_ = false;
};

#endif

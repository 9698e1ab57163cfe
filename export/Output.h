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

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "export/LittleEndian.h"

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
    // The small values go straight into the buffer while it has room, in one
    // store; only a value that straddles the end of the buffer takes the
    // general path, so every write to the sink stays a whole buffer.
    void PutU16(std::uint16_t value) { PutLittleEndian(value); }
    void PutU32(std::uint32_t value) { PutLittleEndian(value); }
    // Several values in a row with one test for room: for the loops over a
    // mesh's vertices and triangles.
    template <std::size_t N>
    void PutU16s(const std::uint16_t (&values)[N]) { PutLittleEndian(values); }
    template <std::size_t N>
    void PutU32s(const std::uint32_t (&values)[N]) { PutLittleEndian(values); }

    // count values from memory, each as its bytes in little-endian order:
    // on a little-endian machine a plain copy of the array.
    void PutU16Array(const std::uint16_t* values, std::size_t count) { PutLittleEndianArray(values, count); }
    // Floats as their raw 32-bit patterns, as PutF32Bits.
    void PutF32BitsArray(const float* values, std::size_t count) {
        if constexpr (std::endian::native == std::endian::little) {
            PutBytes(values, count * sizeof(float));
        } else {
            for (std::size_t i = 0; i < count; ++i) PutF32Bits(values + i);
        }
    }

    void PutF32(float value) { PutU32(FloatBits(value)); }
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

    template <typename T>
    void PutLittleEndian(T value) {
        value = ToLittleEndian(value);
        const std::size_t at = fill_;
        if (kBufferSize - at < sizeof(T)) {
            PutBytes(&value, sizeof(T));
            return;
        }
        std::memcpy(buffer_ + at, &value, sizeof(T));
        fill_ = at + sizeof(T);
    }

    template <typename T>
    void PutLittleEndianArray(const T* values, std::size_t count) {
        if constexpr (std::endian::native == std::endian::little) {
            PutBytes(values, count * sizeof(T));
        } else {
            for (std::size_t i = 0; i < count; ++i) PutLittleEndian(values[i]);
        }
    }

    template <typename T, std::size_t N>
    void PutLittleEndian(const T (&values)[N]) {
        const std::size_t at = fill_;
        if (kBufferSize - at < sizeof values) {
            for (T value : values) PutLittleEndian(value);
            return;
        }
        for (std::size_t i = 0; i < N; ++i) {
            const T value = ToLittleEndian(values[i]);
            std::memcpy(buffer_ + at + i * sizeof(T), &value, sizeof(T));
        }
        fill_ = at + sizeof values;
    }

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

// The buffered writer: little-endian values, one sink write per full buffer
// whatever the mix of value sizes, and the first failure kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "export/Output.h"

namespace {

class cRecordingSink : public cByteSink {
public:
    bool Write(const std::uint8_t* data, std::size_t size) override {
        sizes.push_back(size);
        bytes.insert(bytes.end(), data, data + size);
        return !failNext;
    }
    std::vector<std::size_t> sizes;
    std::vector<std::uint8_t> bytes;
    bool failNext = false;
};

constexpr std::size_t kBuffer = 1 << 16;

// Every kind of put, from an odd offset so that values of every size straddle
// the buffer's end somewhere; the expected bytes are built one at a time.
TEST(Output, ValuesAreLittleEndianAndEveryWriteButTheLastIsAFullBuffer) {
    cRecordingSink sink;
    auto out = std::make_unique<cOutput>(sink);
    std::vector<std::uint8_t> expected;
    auto le = [&](std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i) expected.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    out->PutU8(0xAB);
    le(0xAB, 1);
    const std::uint16_t words[5] = {0x0102, 0xA1B2, 0xFFFE, 0x0000, 0x8001};
    const float floats[3] = {1.0f, -2.5f, 0.1f};  // 0x3F800000, 0xC0200000, 0x3DCCCCCD
    const std::uint32_t floatBits[3] = {0x3F800000u, 0xC0200000u, 0x3DCCCCCDu};
    for (std::uint32_t round = 0; round < 12000; ++round) {
        out->PutU16(static_cast<std::uint16_t>(round));
        le(round & 0xFFFF, 2);
        out->PutU32(0x01020304u + round);
        le(0x01020304u + round, 4);
        out->PutU32s({round, ~round, 0x80000001u});
        le(round, 4), le(~round, 4), le(0x80000001u, 4);
        out->PutU16s({static_cast<std::uint16_t>(round), 0xBEEF, 0x1234});
        le(round & 0xFFFF, 2), le(0xBEEF, 2), le(0x1234, 2);
        out->PutU16Array(words, 5);
        for (std::uint16_t w : words) le(w, 2);
        out->PutF32BitsArray(floats, 3);
        out->PutF32(floats[round % 3]);
        for (std::uint32_t b : floatBits) le(b, 4);
        le(floatBits[round % 3], 4);
        out->PutU8(static_cast<std::uint8_t>(round));
        le(round & 0xFF, 1);
    }
    ASSERT_TRUE(out->Finish());
    EXPECT_EQ(out->Size(), expected.size());
    ASSERT_EQ(sink.bytes.size(), expected.size());
    EXPECT_TRUE(sink.bytes == expected);
    ASSERT_GE(sink.sizes.size(), 9u);  // 51 bytes a round: the edge falls at a different place each time
    for (std::size_t i = 0; i + 1 < sink.sizes.size(); ++i) ASSERT_EQ(sink.sizes[i], kBuffer) << "write " << i;
    EXPECT_EQ(sink.sizes.back(), expected.size() % kBuffer);
}

TEST(Output, TheFirstFailedWriteIsKeptAndNothingMoreIsWritten) {
    cRecordingSink sink;
    sink.failNext = true;
    auto out = std::make_unique<cOutput>(sink);
    std::vector<std::uint16_t> values(kBuffer, 7);  // two buffers' worth
    out->PutU16Array(values.data(), values.size());
    out->PutU32(1);
    EXPECT_FALSE(out->Finish());
    EXPECT_TRUE(out->Failed());
    EXPECT_EQ(sink.sizes, std::vector<std::size_t>{kBuffer});
    EXPECT_EQ(out->Size(), 2 * kBuffer + 4);
}

}  // namespace

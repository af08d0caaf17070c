/*
 * Checks that ByteReader and ByteWriter follow the chosen byte order, and that reads, seeks and
 * patches outside the buffer throw FormatError.
 */
#include "platform/core/byte_order.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ByteOrder, ReadsBothOrders) {
  const std::uint8_t data[] = {0x12, 0x34, 0x56, 0x78, 0xff};
  ByteReader be(data, sizeof data, ByteOrder::Big);
  EXPECT_EQ(be.u32(), 0x12345678u);
  EXPECT_EQ(be.i8(), -1);
  EXPECT_TRUE(be.atEnd());
  ByteReader le(data, sizeof data, ByteOrder::Little);
  EXPECT_EQ(le.u16(), 0x3412);
  // The bytes 56 78, low byte first, make 0x7856.
  EXPECT_EQ(le.u16(), 0x7856);
}

TEST(ByteOrder, ShortBufferThrowsAndKeepsPosition) {
  const std::uint8_t data[] = {1, 2, 3};
  ByteReader r(data, sizeof data, ByteOrder::Big);
  r.u16();
  // Only one byte is left; the failed read must not consume it.
  EXPECT_THROW(r.u16(), FormatError);
  EXPECT_EQ(r.pos(), 2u);
  EXPECT_THROW(r.seek(4), FormatError);
  // Added to position 2, this length would wrap round to 1 and pass a careless bounds check.
  EXPECT_THROW(r.bytes(static_cast<std::size_t>(-1)), FormatError);
}

TEST(ByteOrder, WriterRoundTripsAndPatches) {
  for (ByteOrder order : {ByteOrder::Big, ByteOrder::Little}) {
    ByteWriter w(order);
    w.u16(0xbeef);
    w.u32(0xdeadbeef);
    w.i16(-2);
    w.patchU16(0, 0x1234);
    ByteReader r(w.data(), order);
    EXPECT_EQ(r.u16(), 0x1234);
    EXPECT_EQ(r.u32(), 0xdeadbeefu);
    EXPECT_EQ(r.i16(), -2);
  }
  ByteWriter w(ByteOrder::Big);
  w.u16(1);
  // Two bytes are written, but the patch needs four.
  EXPECT_THROW(w.patchU32(0, 1), FormatError);
}

}  // namespace
}  // namespace qv

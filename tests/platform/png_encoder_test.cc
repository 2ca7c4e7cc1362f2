/*
 * Checks encodePng() by decoding its output with libpng's simplified reader and comparing pixels,
 * either with the source image or with what Cairo's own writer produces. Further tests read the
 * chunk list and compare repeated encodings, to show that the output depends on the pixels alone.
 * The rest cover the byte limit and the refusals, which must come back as error values with the
 * right kind.
 */
#include "platform/png_encoder.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/descriptor_capture.h"

namespace zorvat {
namespace {

struct DecodedPng {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, tightly packed
};

// libpng's own reader, independent of the encoder's code path.
DecodedPng decode(const std::vector<std::uint8_t>& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_NE(png_image_begin_read_from_memory(&image, png.data(), png.size()), 0) << image.message;
  // Set between the two read calls: the first fills in the file's own format, and this one asks
  // for conversion to 8-bit RGBA. PNG_IMAGE_SIZE below depends on it.
  image.format = PNG_FORMAT_RGBA;
  DecodedPng decoded{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  decoded.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, and no background colour is needed because the
  // alpha channel is kept.
  EXPECT_NE(png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr), 0) << image.message;
  return decoded;
}

std::vector<std::string> chunkTypes(const std::vector<std::uint8_t>& png) {
  std::vector<std::string> types;
  // Starts after the 8-byte signature. Each chunk is a big-endian length, a 4-byte type, the data
  // and a 4-byte checksum, hence the step of 12 + length: an IHDR with 13 data bytes at 8 leads to
  // the next chunk at 33. The condition keeps the length and type within the buffer.
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t length = (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) |
                                 (std::uint32_t{png[at + 2]} << 8) | png[at + 3];
    types.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
    at += 12 + length;
  }
  return types;
}

// A tightly packed RGBA image with every channel varying, including partial alpha.
PixelImage gradient(int width, int height, std::size_t stride) {
  // The 0xEE fill stays in the padding at the end of each row, so an encoder that ignored the
  // stride would mix it into the pixels.
  PixelImage image{width, height, stride, PixelFormat::rgba8, std::vector<std::uint8_t>(stride * height, 0xEE)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* pixel = &image.bytes[y * stride + x * 4];
      pixel[0] = static_cast<std::uint8_t>(x * 7 + y);
      pixel[1] = static_cast<std::uint8_t>(y * 13);
      pixel[2] = static_cast<std::uint8_t>(x ^ y);
      // Falls from 255 by 3 per column: 18 at column 79, the last of the widest image here. From
      // column 86 on it would wrap around.
      pixel[3] = static_cast<std::uint8_t>(255 - x * 3);
    }
  }
  return image;
}

TEST(PngEncoderTest, RgbaPixelsSurviveTheRoundTripExactlyAlsoWithPaddedRows) {
  // Strides of 148 and 160 bytes for the same 148 bytes of pixels per row.
  for (std::size_t padding : {0, 12}) {
    const PixelImage image = gradient(37, 21, 37 * 4 + padding);
    auto png = encodePng(image.view());
    ASSERT_TRUE(png) << png.error().detail;
    const DecodedPng decoded = decode(*png);
    ASSERT_EQ(decoded.width, 37);
    ASSERT_EQ(decoded.height, 21);
    for (int y = 0; y < 21; ++y) {
      // Compares row by row because the decoded rows are packed while the source rows start a
      // stride apart; the padding is left out.
      ASSERT_EQ(0, std::memcmp(&decoded.rgba[y * 37 * 4], &image.bytes[y * image.stride], 37 * 4)) << "row " << y;
    }
  }
}

// Cairo's own PNG writer is the reference for its premultiplied format: both files must decode to
// the same straight-alpha pixels.
TEST(PngEncoderTest, CairoPremultipliedPixelsDecodeAsCairosOwnPngWriterGivesThem) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 40);
  cairo_t* cr = cairo_create(surface);
  cairo_pattern_t* ramp = cairo_pattern_create_linear(0, 0, 64, 40);
  // Alpha runs from 0 to 1 along the ramp, so the comparison covers fully transparent, partial and
  // opaque pixels.
  cairo_pattern_add_color_stop_rgba(ramp, 0, 1, 0.2, 0.1, 0);
  cairo_pattern_add_color_stop_rgba(ramp, 1, 0.1, 0.5, 0.9, 1);
  cairo_set_source(cr, ramp);
  cairo_paint(cr);
  // Antialiased edges at partial alpha over the ramp.
  cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
  cairo_arc(cr, 30, 20, 13.3, 0, 6.283);
  cairo_fill(cr);
  // Cairo requires a flush before the surface's memory is read directly.
  cairo_surface_flush(surface);

  // Borrows the surface's memory, so encodePng() has to run before the surface is destroyed below.
  const PixelImageView view{cairo_image_surface_get_data(surface), 64, 40,
                            static_cast<std::size_t>(cairo_image_surface_get_stride(surface)),
                            PixelFormat::cairoArgb32};
  auto ours = encodePng(view);
  std::vector<std::uint8_t> theirs;
  // Cairo hands over the file in pieces, which the callback appends in order; the closure is the
  // vector passed as the last argument.
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
        out->insert(out->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &theirs);
  cairo_pattern_destroy(ramp);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);

  ASSERT_TRUE(ours) << ours.error().detail;
  const DecodedPng decodedOurs = decode(*ours);
  const DecodedPng decodedTheirs = decode(theirs);
  EXPECT_EQ(decodedOurs.width, 64);
  EXPECT_EQ(decodedOurs.height, 40);
  // Pixels are compared rather than files, since two encoders may filter and compress the same
  // image differently.
  EXPECT_EQ(decodedOurs.rgba, decodedTheirs.rgba);
}

TEST(PngEncoderTest, TheSamePixelsGiveTheSameBytesWithNoTimeOrTextChunks) {
  const PixelImage image = gradient(50, 30, 200);
  auto first = encodePng(image.view());
  auto second = encodePng(image.view());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  const std::vector<std::string> types = chunkTypes(*first);
  ASSERT_GE(types.size(), 3u);
  EXPECT_EQ(types.front(), "IHDR");
  EXPECT_EQ(types.back(), "IEND");
  // Between the first and last chunk only image data may appear, so a tIME or tEXt chunk would
  // fail here.
  for (std::size_t i = 1; i + 1 < types.size(); ++i) EXPECT_EQ(types[i], "IDAT");
}

TEST(PngEncoderTest, TheByteLimitIsInclusive) {
  const PixelImage image = gradient(80, 60, 320);
  auto unlimited = encodePng(image.view());
  ASSERT_TRUE(unlimited);
  const std::size_t size = unlimited->size();

  auto exact = encodePng(image.view(), {.maxBytes = size});
  ASSERT_TRUE(exact);
  EXPECT_EQ(*exact, *unlimited);

  // One byte less than the image needs must give an error rather than a shortened file.
  auto over = encodePng(image.view(), {.maxBytes = size - 1});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, PngEncodeError::Kind::tooLarge);
}

TEST(PngEncoderTest, MalformedImagesAreRefusedAsValues) {
  // 256 bytes, more than the 64 that a 4 by 4 image with stride 16 takes, so the cases with pixels
  // differ from a valid image only in the named fault. The narrow stride is 15 where a row needs 4
  // * 4 = 16.
  const std::vector<std::uint8_t> pixels(64 * 4, 0);
  struct Case {
    const char* name;
    PixelImageView view;
  };
  const Case cases[] = {
      {"no pixels", {nullptr, 4, 4, 16, PixelFormat::rgba8}},
      {"zero width", {pixels.data(), 0, 4, 16, PixelFormat::rgba8}},
      {"negative height", {pixels.data(), 4, -1, 16, PixelFormat::rgba8}},
      {"stride narrower than a row", {pixels.data(), 4, 4, 15, PixelFormat::cairoArgb32}},
  };
  for (const Case& c : cases) {
    auto png = encodePng(c.view);
    ASSERT_FALSE(png) << c.name;
    EXPECT_EQ(png.error().kind, PngEncodeError::Kind::invalidImage) << c.name;
  }
}

// libpng's limits (here a width it refuses to write) come back as a value, with nothing printed.
TEST(PngEncoderTest, ARefusalOfLibpngIsAnErrorValue) {
  // One pixel wider than libpng's default limit of 1,000,000, in a single row to keep the buffer
  // near 4 MB.
  const std::vector<std::uint8_t> pixels(4 * 1'000'001, 0);
  // Must exist before the call, because libpng's default handlers write their messages to standard
  // error.
  testsupport::DescriptorCapture standardError(STDERR_FILENO);
  auto png = encodePng({pixels.data(), 1'000'001, 1, pixels.size(), PixelFormat::rgba8});
  EXPECT_EQ(standardError.text(), "");
  ASSERT_FALSE(png);
  EXPECT_EQ(png.error().kind, PngEncodeError::Kind::encoder);
  EXPECT_FALSE(png.error().detail.empty());
}

}  // namespace
}  // namespace zorvat

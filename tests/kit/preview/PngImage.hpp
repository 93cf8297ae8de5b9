// Reading the PNG files rsvg-convert writes, for the preview tests: 8-bit
// RGB or RGBA, not interlaced, zlib streams of stored, fixed or dynamic
// Huffman blocks (a small inflate after RFC 1951), the five row filters.
// Anything else throws std::runtime_error with what it met.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rigport::test {

// Turns a PNG held in memory into rows of RGBA bytes whose pixels a test can read by position.
// DecodePng walks the chunks, taking the size and colour type from IHDR and joining the IDAT data.
// Inflate expands that data block by block, with BitReader supplying the bits and Huffman turning
// them into symbols. The row filters are then undone top to bottom, since a row may be predicted
// from the one above, and the result is widened to four channels. Failures travel as exceptions,
// so no half-decoded image is returned.
struct PngImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4, rows top to bottom

  struct Pixel {
    int r, g, b, a;
  };
  // Nothing is checked here: x must be under width and y under height, and an x too large can land
  // in the next row. With width 10, pixel (3, 2) starts at byte (2 * 10 + 3) * 4 = 92.
  Pixel At(std::uint32_t x, std::uint32_t y) const {
    const std::size_t at = (std::size_t{y} * width + x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
  }
};

namespace png_detail {

class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // Takes bits lowest first. From the byte 10110101, Bits(3) gives 101, or 5, and leaves 10110
  // with held_ at 5. Bits(0) gives 0 and reads nothing, which length and distance symbols without
  // extra bits rely on.
  std::uint32_t Bits(int count) {
    std::uint32_t value = buffer_;
    while (held_ < count) {
      if (pos_ >= size_) throw std::runtime_error("inflate: the stream ends early");
      value |= std::uint32_t{data_[pos_++]} << held_;
      held_ += 8;
    }
    buffer_ = count == 32 ? 0 : value >> count;
    held_ -= count;
    return value & ((count == 32) ? 0xFFFFFFFFu : ((1u << count) - 1));
  }
  // Fewer than 8 bits stay held after a read, so this drops just the rest of the current byte;
  // pos_ already points at the next one.
  void AlignToByte() {
    buffer_ = 0;
    held_ = 0;
  }
  // Reads past buffer_, so call it only after AlignToByte, or held bits would be used out of
  // order.
  std::uint8_t Byte() {
    if (pos_ >= size_) throw std::runtime_error("inflate: the stream ends early");
    return data_[pos_++];
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  // The held_ unread bits, lowest first, with zeros above them so that the next byte can be or-ed
  // in.
  std::uint32_t buffer_ = 0;
  int held_ = 0;
};

// A canonical Huffman code: how many codes of each length, the symbols in code order.
struct Huffman {
  std::uint16_t count[16] = {};
  std::vector<std::uint16_t> symbol;

  Huffman(const std::uint8_t* lengths, int n) : symbol(static_cast<std::size_t>(n)) {
    for (int s = 0; s < n; ++s) ++count[lengths[s]];
    count[0] = 0;
    std::uint16_t offset[16] = {};
    // offset[len] is where the symbols of that length begin in symbol. Lengths {2, 1, 3, 3} give
    // offsets 0, 1 and 2 for lengths 1 to 3, and symbol becomes {1, 0, 2, 3}.
    for (int len = 1; len < 15; ++len) offset[len + 1] = offset[len] + count[len];
    for (int s = 0; s < n; ++s) {
      if (lengths[s] != 0) symbol[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
    }
  }

  // Grows the code one bit at a time because Huffman codes arrive highest bit first, unlike the
  // numbers Bits returns. first is the lowest code of the current length and index its place in
  // symbol. With lengths {2, 1, 3, 3}, bits 1, 0 miss at length 1, then first is 2 and index 1, so
  // code 2 gives symbol[1], which is 0.
  int Decode(BitReader& in) const {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= 15; ++len) {
      code |= static_cast<int>(in.Bits(1));
      const int n = count[len];
      if (code - n < first) return symbol[static_cast<std::size_t>(index + code - first)];
      index += n;
      first = (first + n) << 1;
      code <<= 1;
    }
    throw std::runtime_error("inflate: a code of no symbol");
  }
};

inline void InflateCodes(BitReader& in, std::vector<std::uint8_t>& out, const Huffman& lengths,
                         const Huffman& distances) {
  // Base plus extra bits gives the copy length: symbol 266 has base 13 and one extra bit, so it
  // means 13 or 14.
  static constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                    15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                    67, 83, 99, 115, 131, 163, 195, 227, 258};
  static constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static constexpr std::uint16_t kDistanceBase[30] = {
      1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
      193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  static constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                      4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                      9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  for (;;) {
    const int symbol = lengths.Decode(in);
    if (symbol < 256) {
      out.push_back(static_cast<std::uint8_t>(symbol));
      continue;
    }
    if (symbol == 256) return;
    const int l = symbol - 257;
    // The fixed code also covers symbols 286 and 287, which have no entry in the tables.
    if (l >= 29) throw std::runtime_error("inflate: a bad length symbol");
    const std::size_t length = kLengthBase[l] + in.Bits(kLengthExtra[l]);
    const int d = distances.Decode(in);
    if (d >= 30) throw std::runtime_error("inflate: a bad distance symbol");
    const std::size_t distance = kDistanceBase[d] + in.Bits(kDistanceExtra[d]);
    if (distance > out.size()) throw std::runtime_error("inflate: a distance too far back");
    // Goes byte by byte because the copy may overlap what it writes: after "ab", distance 2 and
    // length 5 append "ababa".
    for (std::size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
  }
}

// The raw DEFLATE data of a zlib stream.
inline std::vector<std::uint8_t> Inflate(const std::uint8_t* data, std::size_t size) {
  // The low four bits of the first byte must name deflate, the two bytes as one number must divide
  // by 31, and the preset dictionary bit must be clear. 0x78 0x9C passes: 30876 is 996 * 31.
  if (size < 2 || (data[0] & 0x0F) != 8 || ((data[0] << 8) | data[1]) % 31 != 0 ||
      (data[1] & 0x20) != 0) {
    throw std::runtime_error("inflate: not a zlib stream");
  }
  BitReader in(data + 2, size - 2);
  // Shared by the blocks, since a distance may reach back into an earlier one.
  std::vector<std::uint8_t> out;
  for (bool last = false; !last;) {
    last = in.Bits(1) == 1;
    const std::uint32_t type = in.Bits(2);
    if (type == 0) {
      in.AlignToByte();
      const std::uint32_t length = in.Byte() | (std::uint32_t{in.Byte()} << 8);
      const std::uint32_t check = in.Byte() | (std::uint32_t{in.Byte()} << 8);
      if ((length ^ 0xFFFF) != check) throw std::runtime_error("inflate: a bad stored block");
      for (std::uint32_t k = 0; k < length; ++k) out.push_back(in.Byte());
    } else if (type == 1) {
      std::uint8_t lengths[288 + 30];
      // Symbols 286 and 287 must be counted though they are refused later: the 152 codes of length
      // 8 make the 9-bit codes start at (48 + 152) * 2 = 400.
      for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
      for (int s = 0; s < 30; ++s) lengths[288 + s] = 5;
      InflateCodes(in, out, Huffman(lengths, 288), Huffman(lengths + 288, 30));
    } else if (type == 2) {
      const int literals = static_cast<int>(in.Bits(5)) + 257;
      const int distances = static_cast<int>(in.Bits(5)) + 1;
      const int codes = static_cast<int>(in.Bits(4)) + 4;
      static constexpr int kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                         11, 4,  12, 3, 13, 2, 14, 1, 15};
      std::uint8_t codeLengths[19] = {};
      // Lengths come in kOrder, and those not sent stay 0, meaning unused. With codes at 4, only
      // 16, 17, 18 and 0 can get one.
      for (int k = 0; k < codes; ++k)
        codeLengths[kOrder[k]] = static_cast<std::uint8_t>(in.Bits(3));
      const Huffman codeCode(codeLengths, 19);
      std::uint8_t lengths[286 + 30] = {};
      // Both tables' lengths form one run, so a repeat may cross from the literals into the
      // distances.
      for (int k = 0; k < literals + distances;) {
        const int symbol = codeCode.Decode(in);
        int repeat;
        // Stays 0 for symbols 17 and 18, which repeat zeros 3 to 10 and 11 to 138 times; 16
        // repeats the previous length 3 to 6 times.
        std::uint8_t value = 0;
        if (symbol < 16) {
          lengths[k++] = static_cast<std::uint8_t>(symbol);
          continue;
        } else if (symbol == 16) {
          if (k == 0) throw std::runtime_error("inflate: a repeat with nothing before");
          value = lengths[k - 1];
          repeat = 3 + static_cast<int>(in.Bits(2));
        } else if (symbol == 17) {
          repeat = 3 + static_cast<int>(in.Bits(3));
        } else {
          repeat = 11 + static_cast<int>(in.Bits(7));
        }
        if (k + repeat > literals + distances)
          throw std::runtime_error("inflate: too many lengths");
        while (repeat-- > 0) lengths[k++] = value;
      }
      InflateCodes(in, out, Huffman(lengths, literals), Huffman(lengths + literals, distances));
    } else {
      throw std::runtime_error("inflate: block type 3");
    }
  }
  return out;
}

inline std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

// Picks the neighbour nearest to a + b - c, ties going to a, then b. For 10, 20, 12 the estimate
// is 18, so b wins with 20. Another tie order would decode different bytes.
inline int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace png_detail

inline PngImage DecodePng(std::string_view file) {
  using namespace png_detail;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  static constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (file.size() < 8 || !std::equal(kSignature, kSignature + 8, bytes)) {
    throw std::runtime_error("png: no PNG signature");
  }
  PngImage image;
  int channels = 0;
  std::vector<std::uint8_t> compressed;
  // 12 is a chunk's length, type and checksum, 4 bytes each, around its data.
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = BigEndian32(bytes + at);
    const std::string_view type(file.data() + at + 4, 4);
    if (at + 12 + length > file.size()) throw std::runtime_error("png: a chunk runs past the end");
    const std::uint8_t* data = bytes + at + 8;
    if (type == "IHDR") {
      image.width = BigEndian32(data);
      image.height = BigEndian32(data + 4);
      const int depth = data[8], colour = data[9], interlace = data[12];
      if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0) {
        throw std::runtime_error("png: only 8-bit RGB or RGBA without interlace");
      }
      // Also marks that IHDR was seen, as 0 is refused after the loop.
      channels = colour == 6 ? 4 : 3;
    } else if (type == "IDAT") {
      // The chunks are joined first because the zlib stream may be split between them at any byte.
      compressed.insert(compressed.end(), data, data + length);
    } else if (type == "IEND") {
      break;
    }
    at += 12 + length;
  }
  if (channels == 0) throw std::runtime_error("png: no IHDR");
  const std::vector<std::uint8_t> raw = Inflate(compressed.data(), compressed.size());
  const std::size_t stride = std::size_t{image.width} * channels;
  // Each row has one filter byte before its pixels, hence stride + 1.
  if (raw.size() < (stride + 1) * image.height) throw std::runtime_error("png: too few rows");
  std::vector<std::uint8_t> rows(stride * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t filter = raw[y * (stride + 1)];
    const std::uint8_t* in = raw.data() + y * (stride + 1) + 1;
    std::uint8_t* row = rows.data() + y * stride;
    const std::uint8_t* up = y > 0 ? row - stride : nullptr;
    for (std::size_t x = 0; x < stride; ++x) {
      // a, b and c are the same channel to the left, above and above left, taken from restored
      // bytes; outside the image they count as 0.
      const int a = x >= static_cast<std::size_t>(channels) ? row[x - channels] : 0;
      const int b = up ? up[x] : 0;
      const int c = up && x >= static_cast<std::size_t>(channels) ? up[x - channels] : 0;
      int value = in[x];
      switch (filter) {
        case 0:
          break;
        case 1:
          value += a;
          break;
        case 2:
          value += b;
          break;
        case 3:
          value += (a + b) / 2;
          break;
        case 4:
          value += Paeth(a, b, c);
          break;
        default:
          throw std::runtime_error("png: filter " + std::to_string(filter));
      }
      // Filters work modulo 256, so the cast is part of the sum: 250 + 10 is stored as 4.
      row[x] = static_cast<std::uint8_t>(value);
    }
  }
  image.rgba.resize(std::size_t{image.width} * image.height * 4);
  for (std::size_t p = 0; p < std::size_t{image.width} * image.height; ++p) {
    for (int k = 0; k < 3; ++k) image.rgba[p * 4 + k] = rows[p * channels + k];
    // RGB files carry no alpha here, so their pixels become opaque.
    image.rgba[p * 4 + 3] = channels == 4 ? rows[p * channels + 3] : 255;
  }
  return image;
}

}  // namespace rigport::test

/*
 * Builds SVG by appending to the caller's string. Coordinates and sizes pass through one rounding
 * to tenths, while escaping is a separate step: XmlText prepares untrusted wording, and the
 * element writers insert their strings as given. A document opens with BeginSvg, and the caller
 * appends the closing tag.
 */
#include "kit/preview/SvgText.hpp"

#include "kit/preview/PreviewSvg.hpp"

namespace rigport {
namespace {

// The length in bytes of the well-formed UTF-8 character at text[at] that
// XML allows, or 0.
std::size_t XmlCharacterLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return lead >= 0x20 || lead == '\t' ? 1 : 0;
  std::size_t length;
  std::uint32_t code;
  // Leads 0x80 to 0xC1 and above 0xF4 fall through to 0: they are continuation bytes, overlong
  // forms or beyond Unicode.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // Must precede the loop, which would otherwise read past the end of a cut-off character.
  if (at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    // Each byte adds six bits: E2 82 AC builds 0x2, 0x82, 0x20AC.
    code = (code << 6) | (byte(k) & 0x3F);
  }
  const bool shortest =
      (length == 3 && code >= 0x800) || (length == 4 && code >= 0x10000) || length == 2;
  const bool allowed = code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) && code != 0xFFFE &&
                       code != 0xFFFF && !(code >= 0x7F && code <= 0x9F);
  return shortest && allowed ? length : 0;
}

}  // namespace

void AddSvgTenths(std::string& out, std::int64_t tenths) {
  // WriteSvgTenths may write beyond the end it returns, so it works in a full-size buffer and only
  // the text before that end is appended.
  char text[kSvgTenthsMax];
  out.append(text, WriteSvgTenths(text, tenths));
}

void AddSvgNumber(std::string& out, double value) {
  // 12.34 becomes 123 and prints "12.3"; 12.96 becomes 130 and prints "13".
  AddSvgTenths(out, RoundHalfAway(value * 10));
}

std::string XmlText(std::string_view text, std::size_t maxCharacters) {
  std::string out;
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size();) {
    // Tested only while text remains, so a text of exactly maxCharacters gets no dots. An escape
    // counts as one character.
    if (characters == maxCharacters) {
      out += "...";
      break;
    }
    ++characters;
    const std::size_t length = XmlCharacterLength(text, at);
    if (length == 0) {
      out += '?';
      ++at;
      continue;
    }
    switch (text[at]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

void AddSvgText(std::string& out, double x, double y, double size, std::string_view text,
                std::string_view extra) {
  out += "<text x=\"";
  AddSvgNumber(out, x);
  out += "\" y=\"";
  AddSvgNumber(out, y);
  out += "\" font-size=\"";
  AddSvgNumber(out, size);
  out += '"';
  if (!extra.empty()) {
    out += ' ';
    out += extra;
  }
  out += '>';
  out += text;  // already XmlText
  out += "</text>\n";
}

void AddSvgFrame(std::string& out, double x, double y, double size, const char* stroke,
                 double width) {
  out += "<rect x=\"";
  AddSvgNumber(out, x);
  out += "\" y=\"";
  AddSvgNumber(out, y);
  out += "\" width=\"";
  AddSvgNumber(out, size);
  out += "\" height=\"";
  AddSvgNumber(out, size);
  out += "\" fill=\"none\" stroke=\"";
  out += stroke;
  out += "\" stroke-width=\"";
  AddSvgNumber(out, width);
  out += "\"/>\n";
}

// Only the low eight bits are written.
void AddHexByte(std::string& out, int value) {
  char text[2];
  out.append(text, WriteHexByte(text, static_cast<unsigned>(value)));
}

// The height must be final here, as it goes into the size, the viewBox and the background.
void BeginSvg(std::string& out, double height) {
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
      "version=\"1.1\" width=\"";
  AddSvgNumber(out, kPreviewWidth);
  out += "\" height=\"";
  AddSvgNumber(out, height);
  out += "\" viewBox=\"0 0 ";
  AddSvgNumber(out, kPreviewWidth);
  out += ' ';
  AddSvgNumber(out, height);
  out += "\" font-family=\"sans-serif\">\n<rect width=\"";
  AddSvgNumber(out, kPreviewWidth);
  out += "\" height=\"";
  AddSvgNumber(out, height);
  out += "\" fill=\"#ffffff\"/>\n";
}

}  // namespace rigport

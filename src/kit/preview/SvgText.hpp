// The SVG text of rigkit preview: numbers in tenths of a pixel, text fit for
// XML, and the elements every picture is made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rigport {

// Tenths of a pixel as SVG number text: "12", "12.5", "-0.5".
void AddSvgTenths(std::string& out, std::int64_t tenths);

// A number rounded to tenths, as AddSvgTenths writes them.
void AddSvgNumber(std::string& out, double value);

// Text for an XML element or attribute: markup characters escaped, bytes
// that are no allowed UTF-8 character written "?", at most maxCharacters
// characters (then "...").
std::string XmlText(std::string_view text, std::size_t maxCharacters = 200);

// A <text> element; text is XmlText already, extra more attributes.
void AddSvgText(std::string& out, double x, double y, double size, std::string_view text,
                std::string_view extra = "");

// A square frame: a <rect> with no fill.
void AddSvgFrame(std::string& out, double x, double y, double size, const char* stroke,
                 double width);

// Two lower-case hexadecimal digits.
void AddHexByte(std::string& out, int value);

// The document's start: the declaration, the <svg> element and a white page.
void BeginSvg(std::string& out, double height);

}  // namespace rigport

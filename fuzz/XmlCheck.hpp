// A small well-formedness check of XML 1.0 documents, for what rigkit preview
// writes (shared by its tests and its fuzz target): an optional declaration,
// comments, one root element, start and end tags that match, attributes
// quoted and not repeated, character data and attribute values without a
// raw "<" and with "&" only in a known or numeric entity, and only
// characters XML allows, in well-formed UTF-8. No DTD, processing
// instructions past the declaration, or CDATA: the preview writes none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace rigport::fuzz {

// Checks a text in two passes and reports what it holds: CheckXml hands it to a Parser, whose Run
// first tests every byte sequence as an allowed UTF-8 character and then walks the markup with one
// cursor that the helper methods move forward. Element and attribute names are gathered on the
// way, so a caller can judge the vocabulary as well as the form. The first fault ends the walk and
// fills error; the other fields then cover only the part read so far, so error has to be looked at
// first.
struct XmlSummary {
  std::string error;  // empty when well-formed
  std::string root;
  std::size_t elements = 0;
  std::set<std::string> elementNames;
  std::set<std::string> attributeNames;
  bool urlInAttribute = false;  // an attribute value holds "url(": a reference by address or id
};

namespace xml_detail {

// ASCII only: a name that starts with a non-ASCII letter is refused, though CharLength lets that
// letter through in text.
inline bool NameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}
inline bool NameChar(char c) {
  return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
inline bool Space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The length of the allowed character at text[at] in UTF-8, 0 when none.
inline std::size_t CharLength(std::string_view text, std::size_t at) {
  // Requires at < text.size(), since the lead byte is read before any length test.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // Stray continuation bytes and the leads C0 and C1 fall below 0xC2. The size test has to come
  // before the loop, which reads the following bytes unchecked.
  if (lead < 0xC2 || lead > 0xF4 || at + length > text.size()) return 0;
  std::uint32_t code = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: for C3 A9 the lead gives 3, then 3 * 64 + 0x29 = 233,
    // which is U+00E9.
    code = (code << 6) | (byte(k) & 0x3F);
  }
  // Refuses overlong forms: E0 80 80 has three bytes but decodes to 0, below the 0x800 that needs
  // three.
  const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
      code == 0xFFFF) {
    return 0;
  }
  return length;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  XmlSummary Run() {
    XmlSummary summary;
    // Settling the encoding for the whole text first lets the later code step byte by byte: every
    // byte of a multi-byte character is 0x80 or more and cannot be taken for markup.
    for (std::size_t at = 0; at < text_.size();) {
      const std::size_t length = CharLength(text_, at);
      if (length == 0) return Fail(summary, "a byte that is no allowed UTF-8 character", at);
      at += length;
    }
    if (text_.substr(0, 5) == "<?xml") {
      const std::size_t end = text_.find("?>");
      if (end == std::string_view::npos) return Fail(summary, "an unclosed declaration", 0);
      pos_ = end + 2;
    }
    SkipMisc();
    if (pos_ >= text_.size() || text_[pos_] != '<') return Fail(summary, "no root element", pos_);
    // Names of the elements still open, innermost last. An end tag may close only the last one, so
    // <a><b></a> fails at </a>.
    std::vector<std::string> open;
    bool rootDone = false;
    while (pos_ < text_.size()) {
      if (text_[pos_] != '<') {
        if (open.empty()) {
          if (!Space(text_[pos_])) return Fail(summary, "text outside the root element", pos_);
          ++pos_;
          continue;
        }
        if (!CharacterData(summary)) return summary;
        continue;
      }
      if (text_.substr(pos_, 4) == "<!--") {
        const std::size_t end = text_.find("-->", pos_ + 4);
        if (end == std::string_view::npos) return Fail(summary, "an unclosed comment", pos_);
        pos_ = end + 3;
        continue;
      }
      if (text_.substr(pos_, 2) == "</") {
        pos_ += 2;
        const std::string name = Name();
        while (pos_ < text_.size() && Space(text_[pos_])) ++pos_;
        if (name.empty() || pos_ >= text_.size() || text_[pos_] != '>') {
          return Fail(summary, "a malformed end tag", pos_);
        }
        ++pos_;
        if (open.empty() || open.back() != name) {
          return Fail(summary, "end tag </" + name + "> matches no open element", pos_);
        }
        open.pop_back();
        if (open.empty()) rootDone = true;
        continue;
      }
      // Comments, blanks and end tags are dealt with above, so what arrives here is a start tag,
      // and after the root has closed that is an error.
      if (rootDone) return Fail(summary, "a second root element", pos_);
      ++pos_;
      const std::string name = Name();
      // A DOCTYPE, CDATA section or processing instruction ends up here too, because "!" and "?"
      // cannot start a name.
      if (name.empty()) return Fail(summary, "a tag without a name", pos_);
      if (summary.elements++ == 0) summary.root = name;
      summary.elementNames.insert(name);
      std::set<std::string> attributes;
      for (;;) {
        // Remembers where the blanks began: in <a x="1"y="2"> nothing is skipped before y, so the
        // tag is refused. The tests for > and /> come first because they need no blank.
        const std::size_t before = pos_;
        while (pos_ < text_.size() && Space(text_[pos_])) ++pos_;
        if (pos_ >= text_.size()) return Fail(summary, "an unclosed tag", pos_);
        if (text_[pos_] == '>') {
          ++pos_;
          open.push_back(name);
          break;
        }
        if (text_.substr(pos_, 2) == "/>") {
          pos_ += 2;
          // A self-closing element is never pushed, so with nothing open it is itself the whole
          // root.
          if (open.empty()) rootDone = true;
          break;
        }
        if (before == pos_) return Fail(summary, "no space before an attribute", pos_);
        const std::string attribute = Name();
        if (attribute.empty()) return Fail(summary, "a malformed attribute", pos_);
        summary.attributeNames.insert(attribute);
        // This set is per element, unlike the summary's, so the same attribute may occur on
        // different elements.
        if (!attributes.insert(attribute).second) {
          return Fail(summary, "attribute " + attribute + " given twice", pos_);
        }
        while (pos_ < text_.size() && Space(text_[pos_])) ++pos_;
        if (pos_ >= text_.size() || text_[pos_] != '=')
          return Fail(summary, "no = after " + attribute, pos_);
        ++pos_;
        while (pos_ < text_.size() && Space(text_[pos_])) ++pos_;
        if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) {
          return Fail(summary, "an unquoted attribute value", pos_);
        }
        const char quote = text_[pos_++];
        const std::size_t valueEnd = text_.find(quote, pos_);
        // Without a closing quote valueEnd is npos and substr takes the rest of the text; the loop
        // below then runs to the end and the value is reported as unclosed. Finding "url(" is only
        // recorded, not an error.
        if (text_.substr(pos_, valueEnd - pos_).find("url(") != std::string_view::npos) {
          summary.urlInAttribute = true;
        }
        while (pos_ < text_.size() && text_[pos_] != quote) {
          if (text_[pos_] == '<') return Fail(summary, "a raw < in an attribute value", pos_);
          if (text_[pos_] == '&') {
            if (!Entity()) return Fail(summary, "a malformed entity", pos_);
            continue;
          }
          ++pos_;
        }
        if (pos_ >= text_.size()) return Fail(summary, "an unclosed attribute value", pos_);
        ++pos_;
      }
    }
    if (!open.empty()) return Fail(summary, "element <" + open.back() + "> is not closed", pos_);
    if (!rootDone) return Fail(summary, "no root element", pos_);
    return summary;
  }

 private:
  // Returns the caller's summary so that Run can fail in a single return statement; at is a byte
  // offset counted from 0.
  XmlSummary& Fail(XmlSummary& summary, const std::string& what, std::size_t at) {
    summary.error = what + " at byte " + std::to_string(at);
    return summary;
  }

  void SkipMisc() {
    for (;;) {
      while (pos_ < text_.size() && Space(text_[pos_])) ++pos_;
      if (text_.substr(pos_, 4) != "<!--") return;
      const std::size_t end = text_.find("-->", pos_ + 4);
      // An unclosed comment is left in place, so that Run's main loop meets it and reports it.
      if (end == std::string_view::npos) return;
      pos_ = end + 3;
    }
  }

  // Returns empty and leaves pos_ alone when no name starts here; callers treat that as an error.
  std::string Name() {
    const std::size_t start = pos_;
    if (pos_ >= text_.size() || !NameStart(text_[pos_])) return {};
    while (pos_ < text_.size() && NameChar(text_[pos_])) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  // At "&": a known or numeric entity of an allowed character.
  bool Entity() {
    // The distance from "&" to ";" is limited to 12; &#x10FFFF; needs 9.
    const std::size_t end = text_.find(';', pos_);
    if (end == std::string_view::npos || end - pos_ > 12) return false;
    const std::string_view body = text_.substr(pos_ + 1, end - pos_ - 1);
    pos_ = end + 1;
    if (body == "amp" || body == "lt" || body == "gt" || body == "quot" || body == "apos") {
      return true;
    }
    if (body.size() < 2 || body[0] != '#') return false;
    const bool hex = body[1] == 'x';
    std::uint32_t code = 0;
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    for (const char c : digits) {
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (hex && c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (hex && c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        return false;
      }
      code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      // Testing after each digit keeps code small enough that the next multiplication by 16 cannot
      // overflow 32 bits.
      if (code > 0x10FFFF) return false;
    }
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || code >= 0x10000;
  }

  // Stops at the next "<" without consuming it. On false the error is already in summary, so Run
  // just returns it.
  bool CharacterData(XmlSummary& summary) {
    while (pos_ < text_.size() && text_[pos_] != '<') {
      if (text_[pos_] == '&') {
        if (!Entity()) {
          Fail(summary, "a malformed entity", pos_);
          return false;
        }
        continue;
      }
      if (text_.substr(pos_, 3) == "]]>") {
        Fail(summary, "]]> in character data", pos_);
        return false;
      }
      ++pos_;
    }
    return true;
  }

  std::string_view text_;
  // Only moves forward and is not reset, so a Parser serves for one Run.
  std::size_t pos_ = 0;
};

}  // namespace xml_detail

inline XmlSummary CheckXml(std::string_view text) {
  return xml_detail::Parser(text).Run();
}

}  // namespace rigport::fuzz

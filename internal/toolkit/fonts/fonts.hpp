// Font faces and collections. The default collection is compiled into the binary from
// Debian's font packages at build time; nothing is read from disk at run time.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vell::toolkit::fonts {

enum class Style { Regular, Italic };
enum class Weight : int { Normal = 400, Medium = 500, Bold = 700 };

// What a text asks for. Typeface "" is the collection's default (proportional) family;
// "monospace" and "smallcaps" name the others.
struct Font {
  std::string Typeface;
  fonts::Style Style = fonts::Style::Regular;
  fonts::Weight Weight = fonts::Weight::Normal;
};

enum class Role {
  Primary,   // chosen by typeface, style and weight
  Script,    // a writing system the primary face lacks: tried in order before the symbol
             // fallbacks, and its vertical metrics count for the lines it is used on
  Fallback,  // symbols: tried in order for characters the primary and script faces lack
  Emoji,     // colour emoji: first for Emoji_Presentation characters, last otherwise
};

struct Face {
  std::string_view Name;      // e.g. "NotoSans-Regular"
  std::string_view Typeface;  // "", "monospace", "smallcaps"
  fonts::Style Style;
  fonts::Weight Weight;
  fonts::Role Role;
  std::string_view Features;  // OpenType features always applied, e.g. "smcp"
  // Script faces: the ISO 15924 codes of the scripts they serve, space separated
  // ("Arab"). A character of some other script never opens the face.
  std::string_view Scripts;
  std::span<const std::byte> Data;
};

using Collection = std::vector<Face>;

// The built-in default collection.
const Collection& Default();

}  // namespace vell::toolkit::fonts

// The default collection: which embedded file plays which role. Face order matters: the
// fallback faces are tried in the order they appear here.
#include "internal/toolkit/fonts/fonts.hpp"

#include <cstdio>
#include <cstdlib>

#include "vell_fonts_data.hpp"

namespace vell::toolkit::fonts {
namespace {

struct Entry {
  std::string_view File;
  std::string_view Typeface;
  fonts::Style Style;
  fonts::Weight Weight;
  fonts::Role Role;
  std::string_view Features;
  std::string_view Scripts;
};

constexpr Style kRegular = Style::Regular;
constexpr Style kItalic = Style::Italic;

constexpr Entry kEntries[] = {
    {"NotoSans-Regular.ttf", "", kRegular, Weight::Normal, Role::Primary, "", ""},
    {"NotoSans-Italic.ttf", "", kItalic, Weight::Normal, Role::Primary, "", ""},
    {"NotoSans-Bold.ttf", "", kRegular, Weight::Bold, Role::Primary, "", ""},
    {"NotoSans-BoldItalic.ttf", "", kItalic, Weight::Bold, Role::Primary, "", ""},
    {"NotoSans-Medium.ttf", "", kRegular, Weight::Medium, Role::Primary, "", ""},
    {"NotoSans-MediumItalic.ttf", "", kItalic, Weight::Medium, Role::Primary, "", ""},
    // Small caps are the proportional family with its own smcp substitutions.
    {"NotoSans-Regular.ttf", "smallcaps", kRegular, Weight::Normal, Role::Primary, "smcp", ""},
    {"NotoSans-Bold.ttf", "smallcaps", kRegular, Weight::Bold, Role::Primary, "smcp", ""},
    {"DejaVuSansMono.ttf", "monospace", kRegular, Weight::Normal, Role::Primary, "", ""},
    {"DejaVuSansMono-Bold.ttf", "monospace", kRegular, Weight::Bold, Role::Primary, "", ""},
    {"DejaVuSansMono-Oblique.ttf", "monospace", kItalic, Weight::Normal, Role::Primary, "", ""},
    {"DejaVuSansMono-BoldOblique.ttf", "monospace", kItalic, Weight::Bold, Role::Primary, "", ""},
    // One face per script, after the proportional family. Han, Kana and Hangul share one
    // broad face of 3.4 MB; its "Full" variant lacks the Hangul syllables.
    {"NotoSansArabic-Regular.ttf", "", kRegular, Weight::Normal, Role::Script, "", "Arab"},
    {"NotoSansHebrew-Regular.ttf", "", kRegular, Weight::Normal, Role::Script, "", "Hebr"},
    {"NotoSansDevanagari-Regular.ttf", "", kRegular, Weight::Normal, Role::Script, "", "Deva"},
    {"NotoSansBengali-Regular.ttf", "", kRegular, Weight::Normal, Role::Script, "", "Beng"},
    {"NotoSansTamil-Regular.ttf", "", kRegular, Weight::Normal, Role::Script, "", "Taml"},
    {"NotoSansThai-Regular.ttf", "", kRegular, Weight::Normal, Role::Script, "", "Thai"},
    {"NotoSansArmenian-Regular.ttf", "", kRegular, Weight::Normal, Role::Script, "", "Armn"},
    {"NotoSansGeorgian-Regular.ttf", "", kRegular, Weight::Normal, Role::Script, "", "Geor"},
    {"NotoSansEthiopic-Regular.ttf", "", kRegular, Weight::Normal, Role::Script, "", "Ethi"},
    {"DroidSansFallback.ttf", "", kRegular, Weight::Normal, Role::Script, "",
     "Hani Hira Kana Hang Bopo"},
    {"NotoSansSymbols-Regular.ttf", "", kRegular, Weight::Normal, Role::Fallback, "", ""},
    {"NotoSansSymbols2-Regular.ttf", "", kRegular, Weight::Normal, Role::Fallback, "", ""},
    {"NotoColorEmoji.ttf", "", kRegular, Weight::Normal, Role::Emoji, "", ""},
};

std::string_view WithoutExtension(std::string_view file) { return file.substr(0, file.rfind('.')); }

Collection Build() {
  const embed::Files& files = data::Files();
  Collection collection;
  collection.reserve(std::size(kEntries));
  for (const Entry& e : kEntries) {
    auto bytes = files.Read(e.File);
    if (!bytes.Ok()) {
      // The file list is fixed at build time; a missing entry is a broken build.
      std::fprintf(stderr, "fonts: %s is not compiled in\n", std::string(e.File).c_str());
      std::abort();
    }
    collection.push_back(Face{WithoutExtension(e.File), e.Typeface, e.Style, e.Weight, e.Role,
                              e.Features, e.Scripts, bytes.Value()});
  }
  return collection;
}

}  // namespace

const Collection& Default() {
  static const Collection collection = Build();
  return collection;
}

}  // namespace vell::toolkit::fonts

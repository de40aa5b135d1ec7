/*
 * Splits text into runs of word bytes and everything else, copies the rest unchanged and passes
 * each word to AppendWord, which asks libhyphen for break points and writes soft hyphens there.
 * The dictionary is loaded on the first call and shared by later ones; when loading fails it is
 * null and words are copied as they are.
 */
#include "export/hyphenation.h"

#include <hyphen.h>

#include <cctype>
#include <mutex>
#include <vector>

namespace calamo::backend::document {
namespace {

constexpr char kPatterns[] = "/usr/share/hyphen/hyph_en_US.dic";
constexpr char kSoftHyphen[] = "\xC2\xAD";

HyphenDict* Patterns() {
  static HyphenDict* dict = [] { return hnj_hyphen_load(kPatterns); }();
  return dict;
}

// Bytes from 0x80 up count as word bytes so that a UTF-8 word stays in one piece and Hyphenatable
// can refuse it whole. Otherwise "déjeuner" would be split and its tail "jeuner" hyphenated as a
// word.
bool IsWordByte(unsigned char c) { return std::isalpha(c) || c >= 0x80; }

// Whether a word may be hyphenated: letters only (ASCII; other scripts are left to whole-word
// breaking), at least six of them.
bool Hyphenatable(std::string_view word) {
  if (word.size() < 6) return false;
  for (char c : word)
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
  return true;
}

void AppendWord(std::string& out, std::string_view word, HyphenDict* dict) {
  if (!dict || !Hyphenatable(word)) {
    out += word;
    return;
  }
  // Only the lookup uses the lower-case copy; the output takes its letters from `word`. Lowering
  // is byte for byte, so positions in both match.
  std::string lower(word);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // libhyphen requires room for the word's length plus five bytes.
  std::vector<char> hyphens(lower.size() + 5, '0');
  char** rep = nullptr;
  int* pos = nullptr;
  int* cut = nullptr;
  const int failed = hnj_hyphen_hyphenate2(dict, lower.c_str(), static_cast<int>(lower.size()),
                                           hyphens.data(), nullptr, &rep, &pos, &cut);
  // The library may allocate these arrays, with one `rep` entry per letter. They are released
  // before `failed` is tested, so both paths free them.
  if (rep) {
    for (size_t i = 0; i < lower.size(); ++i) free(rep[i]);
    free(rep);
  }
  free(pos);
  free(cut);
  if (failed) {
    out += word;
    return;
  }
  // At least two letters before and three after a break.
  for (size_t i = 0; i < word.size(); ++i) {
    out += word[i];
    // An odd digit marks a break after letter i. In a six-letter word only i = 1 and i = 2 can
    // pass: i = 0 leaves one letter before the break, and i = 3 leaves two after it.
    if ((hyphens[i] & 1) && i + 1 >= 2 && word.size() - (i + 1) >= 3) out += kSoftHyphen;
  }
}

}  // namespace

std::string InsertSoftHyphens(std::string_view text) {
  HyphenDict* dict = Patterns();
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t i = 0;
  while (i < text.size()) {
    if (!IsWordByte(static_cast<unsigned char>(text[i]))) {
      out += text[i++];
      continue;
    }
    size_t end = i;
    while (end < text.size() && IsWordByte(static_cast<unsigned char>(text[end]))) ++end;
    AppendWord(out, text.substr(i, end - i), dict);
    i = end;
  }
  return out;
}

}  // namespace calamo::backend::document

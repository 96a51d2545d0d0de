// The compact host settings notation of the case tables.
#include <cstdlib>

#include "host/notation.h"
#include "host/reference_host.h"

namespace tagtext::host {

namespace {

// Splits at blanks outside double quotes.
std::vector<std::string> Words(const std::string& text, std::string* error) {
  // A quote may open or close anywhere in a word, so a=" b"c is the one word "a= bc".
  std::vector<std::string> words;
  std::string word;
  // Set by a character or an opening quote, so "" still yields an empty word while a run of blanks
  // yields none.
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      // A backslash escapes only inside quotes; elsewhere it is an ordinary character.
      if (c == '\\' && i + 1 < text.size()) {
        word += text[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (quoted && error != nullptr) *error = "unterminated quote in settings";
  if (any) words.push_back(word);
  return words;
}

// Base 0 lets the prefix choose the notation: 0x10 is 16, 010 is 8. The whole text must be used
// up, so "12x" fails, but value has been written by then.
bool Int(const std::string& text, int64_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 0);
  return *end == '\0';
}

}  // namespace

// Settings apply from left to right on top of what s already holds. The first bad word stops the
// loop, and the settings before it stay applied.
bool ParseHostSettings(const std::string& text, HostSettings& s, std::string* error) {
  std::string err;
  for (const std::string& w : Words(text, &err)) {
    // An unterminated quote is known before the first word is looked at, so nothing is applied
    // then.
    if (!err.empty()) break;
    size_t eq = w.find('=');
    // Only the first "=" divides, so a value may hold more of them. Without one, the whole word is
    // the key.
    std::string key = w.substr(0, eq), value = eq == std::string::npos ? "" : w.substr(eq + 1);
    std::string index;
    if (size_t open = key.find('['); open != std::string::npos && key.back() == ']') {
      // For "object[12]" open is 6 and the size 10, which leaves two characters, "12".
      index = key.substr(open + 1, key.size() - open - 2);
      key = key.substr(0, open);
    }
    // A number that fails to parse makes its branch false, and the word falls through to the
    // unknown-setting error at the end.
    int64_t n = 0;
    if (key == "plain") {
      s.options |= TAGTEXT_OPTION_PLAIN;
    } else if (key == "doubled") {
      s.options |= TAGTEXT_OPTION_DOUBLED_BRACKETS;
    } else if (key == "options" && Int(value, n)) {
      // This replaces the whole word, so "plain" or "doubled" counts only when it comes later.
      s.options = static_cast<uint32_t>(n);
    } else if (key == "default-tag") {
      s.defaultTagName = value;
    } else if (key == "tag-charset" && Int(value, n)) {
      if (index.empty()) {
        s.tagCharSet = static_cast<int32_t>(n);
      } else {
        s.tagCharSets[index] = static_cast<int32_t>(n);
      }
    } else if (key == "quotes") {
      int32_t q[4];
      size_t start = 0;
      int count = 0;
      for (; count < 4; ++count) {
        size_t comma = value.find(',', start);
        if (!Int(value.substr(start, comma - start), n)) break;
        q[count] = static_cast<int32_t>(n);
        if (comma == std::string::npos) {
          // The break skips the loop's own increment, so the last number is counted here; "1,2,3"
          // ends with 3 and is refused.
          ++count;
          break;
        }
        start = comma + 1;
      }
      if (count != 4) {
        err = "quotes wants four numbers";
        break;
      }
      // Stored only once all four have parsed, so a bad list changes none of them.
      s.openDoubleQuote = q[0];
      s.closeDoubleQuote = q[1];
      s.openSingleQuote = q[2];
      s.closeSingleQuote = q[3];
    } else if (key == "dash" && Int(value, n)) {
      s.dash = static_cast<int32_t>(n);
    } else if (key == "status" && Int(value, n)) {
      s.initialStatus = static_cast<uint32_t>(n);
    } else if (key == "flags" && Int(value, n)) {
      s.initialFlags = static_cast<uint32_t>(n);
    } else if (key == "no-fonts") {
      // Drops the fonts added by earlier words too, so it belongs before the first "font".
      s.fonts.clear();
    } else if (key == "font") {  // name/number/id/charset
      HostFont f;
      // The slashes are sought from the right, so the name may contain some: "A/B/3/7/0" gives the
      // name "A/B". A slash at position 0 is caught before b - 1 could wrap around.
      size_t a = value.rfind('/'), b = a == std::string::npos ? a : value.rfind('/', a - 1),
             c = b == std::string::npos || b == 0 ? std::string::npos : value.rfind('/', b - 1);
      int64_t number = 0, id = 0, cs = 0;
      if (c == std::string::npos || !Int(value.substr(c + 1, b - c - 1), number) ||
          !Int(value.substr(b + 1, a - b - 1), id) || !Int(value.substr(a + 1), cs)) {
        err = "font wants name/number/id/charset";
        break;
      }
      f.name = value.substr(0, c);
      f.number = static_cast<int32_t>(number);
      f.id = static_cast<int32_t>(id);
      f.charSet = static_cast<int32_t>(cs);
      s.fonts.push_back(f);
    } else if (key == "colour" && Int(index, n)) {
      ColourRecord c{};
      if (!ParseColourText(value, c)) {
        err = "colour wants MODEL/SECOND/THIRD:COMPONENTS";
        break;
      }
      s.palette[static_cast<int32_t>(n)] = c;
    } else if (key == "object" && Int(index, n)) {
      s.objectTexts[static_cast<uint32_t>(n)] = value;
    } else if (key == "reference" && Int(index, n)) {
      s.referenceTexts[static_cast<uint32_t>(n)] = value;
    } else if (key == "empty-texts") {
      s.missingTextsAreNull = false;
    } else {
      err = "unknown setting '" + w + "'";
      break;
    }
  }
  if (!err.empty()) {
    if (error != nullptr) *error = err;
    return false;
  }
  return true;
}

}  // namespace tagtext::host

/*
 * Turns one token of tagged text into the Markdown shown for a hover. Meaning picks the wording by
 * the token's kind; it hands paragraph tags to TagMeaning and walks a code group letter by letter,
 * joining a fixed text from LetterMeaningOf with what ValueMeaning reads out of the letter's
 * value. Fonts, colours and tag properties come from the host profile in the context. Nothing is
 * kept between calls, and an empty string means there is nothing to say.
 */
#include "cli/lsp/meanings.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "cli/support/host_text.h"
#include "stream/vocabulary.h"

namespace tagtext::tool::lsp {
namespace {

using namespace stream;  // the format's vocabulary

struct LetterMeaning {
  // A set of single characters that share one meaning, not a word: "%Kk" stands for three codes.
  const char* letters;
  const char* meaning;
};

// The code letters, upper and lower case alike where both are listed.
constexpr LetterMeaning kLetterMeanings[] = {
    {"Bb", "bold: the weight 7 of 1 to 9"},
    {"Mm", "medium weight: the weight 4"},
    {"Ww", "the weight: one digit 1-9; any other character (`W0`) goes back to the tag's weight"},
    {"Dd", "every style and the weight back to the tag's"},
    {"Pp", "the size in points, decimals allowed; `P255` goes back to the tag's size"},
    {"Ff",
     "the font, by name (`F\"Courier\"`) or by the host's font number; `F255` goes back to the "
     "tag's font"},
    {"Cc",
     "the colour: a colour number of the host, or up to seven numbers (model, two values, then "
     "the components); `C255` goes back to the tag's colour"},
    {"Jj", "the host's J value, a number 0-255"},
    {"%Kk", "the host's percentage value (tracking, for example), a minus sign allowed"},
    {"Ii", "italic"},
    {"Uu", "underline (excludes double underline and the third underline kind)"},
    {"=", "double underline"},
    {"Ll", "the third underline kind"},
    {"Vv", "superscript (excludes subscript and small)"},
    {"^", "subscript"},
    {"Ss", "small"},
    {"Xx", "strike-through"},
    {"Oo", "outline"},
    {"Aa", "all capitals"},
    {"Rr", "a line break inside the paragraph"},
    {"-", "a discretionary hyphen (the minus code)"},
    {"Nn", "a fixed space"},
    {"_", "the underscore code"},
    {"~", "the tilde code"},
    {"|", "the bar code"},
    {"+", "the plus code"},
    {"Tt", "a tab"},
    {"Ee", "the E code: only inside `<$F` and `<$N` items, nothing elsewhere"},
};

// Compares exactly, so a letter is known in both cases only because the table lists both. Gives
// nullptr for a letter outside the table, which Meaning then skips.
const char* LetterMeaningOf(char letter) {
  for (const LetterMeaning& m : kLetterMeanings)
    for (const char* l = m.letters; *l != 0; ++l)
      if (*l == letter) return m.meaning;
  return nullptr;
}

// The letters whose value can be `!` or `*`. The weight letters B and M are not among them, so
// ValueMeaning adds nothing for those.
bool IsStyle(char letter) {
  for (const char* l = "IiUu=LlVv^SsXxOoAa"; *l != 0; ++l)
    if (*l == letter) return true;
  return false;
}

// The item letters' own words; the code is the row of the item table.
struct ItemMeaning {
  char letter;
  const char* meaning;
};
// Letters without a row here still get their item number from ItemSummary, just no further words.
constexpr ItemMeaning kItemMeanings[] = {
    {'F', "allows `<E>` inside"},
    {'!', "takes the parameter `B` and one character"},
    {'E', "text without typographic conversion and without formatting"},
    {'R', "a reference: its text is the reference"},
    {'T', "the label item at a paragraph's start; elsewhere an ordinary item; `>>` closes it"},
    {'N', "allows `<E>` inside"},
    {'G', "closed by `>>` too"},
    {'Q', "text without line joining blanks or formatting"},
};

// Drops each blank and plus sign wherever it stands, not only at the ends, so ` +12` becomes `12`.
std::string Trim(const std::string& value) {
  std::string out;
  for (char c : value)
    if (c != ' ' && c != '+') out += c;
  return out;
}

// Says what the value after a code letter amounts to in this host; "" when the letter's fixed
// meaning already says it all. Numbers are compared as text after Trim, so `P+255` counts as
// `P255`.
std::string ValueMeaning(const CodeLetter& one, const MeaningContext& context) {
  const host::HostSettings& host = context.profile.host;
  const std::string value = Trim(one.value);
  switch (one.letter) {
    case 'P':
    case 'p':
      if (value.empty()) return "no size given";
      if (value == "255") return "back to the tag's size";
      return value + " points";
    case 'F':
    case 'f': {
      if (value.empty()) return "no font given";
      if (value == "255") return "back to the tag's font";
      const host::HostFont* font = nullptr;
      std::string said = value;
      if (value[0] == '"') {
        // The closing quote is optional: `"Courier"` has nine characters and gives the seven
        // between the quotes, while `"Courier` gives all after the first. A lone quote gives an
        // empty name.
        std::string name = value.substr(
            1, value.size() > 1 && value.back() == '"' ? value.size() - 2 : std::string::npos);
        std::string bytes, what;
        // The profile's font names are host bytes, so the UTF-8 name is converted before the
        // lookup. A name that cannot be converted leaves `font` null and is reported like an
        // unknown one.
        if (HostFromUtf8(name, bytes, &what)) font = FontNamed(host, bytes);
        said = "\"" + name + "\"";
        if (font == nullptr) return "the font " + said + ", which the host profile does not name";
      } else {
        font = FontNumbered(host, LeadingNumber(value));
        if (font == nullptr)
          return "font number " + value + ", which the host profile does not have";
      }
      // Both branches above have returned for a missing font, so `font` is set from here on.
      std::ostringstream out;
      out << "the host's font \"" << Utf8FromHost(font->name) << "\" (number " << font->number
          << ", id " << font->id << ", char-set class " << font->charSet << ")";
      return out.str();
    }
    case 'C':
    case 'c': {
      if (value.empty()) return "no colour given";
      // Tested before the palette lookup, so a full colour such as `5,0,0,255` is repeated as
      // written and not taken for a palette number.
      if (value.find(',') != std::string::npos) return "a colour given in full: " + value;
      if (value == "255") return "back to the tag's colour";
      const auto found = host.palette.find(LeadingNumber(value));
      if (found == host.palette.end())
        return "colour " + value + ", which the host's palette does not have";
      return "the host's colour " + value + ": " + ColourText(found->second);
    }
    case 'W':
    case 'w':
      // Exactly one digit from 1 to 9 counts as a weight; `W0`, `W12` and a bare `W` all fall
      // through to the tag's weight.
      if (value.size() == 1 && value[0] >= '1' && value[0] <= '9') return "the weight " + value;
      return "back to the tag's weight";
    case 'J':
    case 'j':
    case '%':
    case 'K':
    case 'k':
      return value.empty() ? "no value given" : "the value " + value;
    default:
      break;
  }
  // Without the style header the value is not looked at, since each style code then gets the same
  // answer. With it, anything other than `!` or `*` reads as switching on.
  if (IsStyle(one.letter)) {
    if (!context.styleHeader)
      return "without the style header this code states the whole set of styles afresh";
    if (one.value == "!") return "switched off";
    if (one.value == "*") return "back to the paragraph's own";
    return "switched on";
  }
  return "";
}

std::string TagMeaning(const Paragraph& p, const MeaningContext& context) {
  const ToolProfile& profile = context.profile;
  std::ostringstream out;
  // The sentence is left open here: the style header and the table tags end it with a full stop
  // and return, other tags continue it below.
  out << "**paragraph tag** `" << p.tag << "`: the paragraph style";
  if (p.tag == kStyleHeaderTag) {
    out << ".\n\nThe style header: style letters switch single styles on (`<I>`), off (`<I!>`) "
           "and back to the paragraph's own (`<I*>`). Not delivered to the host.";
    return out.str();
  }
  for (const TableTag& table : kTableTags) {
    if (p.tag == table.name) {
      out << ".\n\nA table tag: the host receives a paragraph with an empty tag and this table "
             "flag; it holds no text of its own.";
      return out.str();
    }
  }
  out << " of the paragraph.";
  std::string bytes, what;
  // The profile lookups below use host bytes as keys, so a tag that cannot be converted gets only
  // the general sentence.
  if (!HostFromUtf8(p.tag, bytes, &what)) return out.str();
  if (bytes == profile.host.defaultTagName)
    out << "\n\nThe host's default tag: the import does not deliver this paragraph.";
  const auto heading = profile.headings.find(bytes);
  if (heading != profile.headings.end()) out << "\n\nA heading of level " << heading->second << ".";
  // The test for an empty titleTag keeps a profile without a title tag from matching a paragraph
  // whose tag is empty.
  if (!profile.titleTag.empty() && bytes == profile.titleTag) out << "\n\nThe document's title.";
  const auto charSet = profile.host.tagCharSets.find(bytes);
  // A class listed for this tag wins over the host's general one; only class 1 is described as
  // converting quotes and hyphens.
  const int cls =
      charSet != profile.host.tagCharSets.end() ? charSet->second : profile.host.tagCharSet;
  out << "\n\nChar-set class " << cls
      << (cls == 1 ? ": straight quotes and double hyphens become typographic characters."
                   : ": quotes and hyphens stay as written.");
  return out.str();
}

}  // namespace

// The comparison is byte for byte, so case counts, and the first match wins. The result points
// into `host.fonts` and must not outlive it.
const host::HostFont* FontNamed(const host::HostSettings& host, const std::string& name) {
  for (const host::HostFont& font : host.fonts)
    if (font.name == name) return &font;
  return nullptr;
}

const host::HostFont* FontNumbered(const host::HostSettings& host, int number) {
  for (const host::HostFont& font : host.fonts)
    if (font.number == number) return &font;
  return nullptr;
}

// Model 0 is answered without its components. The `int{...}` conversions make the stream print
// numbers where a byte type would come out as characters.
std::string ColourText(const ColourRecord& record) {
  std::ostringstream out;
  if (record.model == 0) return "no colour (model 0)";
  out << "model " << record.model << ", components " << int{record.components[0]} << ","
      << int{record.components[1]} << "," << int{record.components[2]} << ","
      << int{record.components[3]};
  return out.str();
}

// Gives "special item", the code number and, where kItemMeanings has a row, its words after a
// colon; "" for a letter that is no item.
std::string ItemSummary(char letter) {
  const uint8_t code = ItemCodeOfLetter(static_cast<uint8_t>(letter));
  if (code == kNoItem) return "";
  std::string out = "special item " + std::to_string(code);
  for (const ItemMeaning& m : kItemMeanings)
    if (m.letter == letter) out += std::string(": ") + m.meaning;
  return out;
}

// `text` must be the string the token's offsets were taken from, as substr throws if `begin` lies
// past its end. `paragraph` is used for tags only and may be null, which gives "".
std::string Meaning(const Token& token, const std::string& text, const Paragraph* paragraph,
                    const MeaningContext& context) {
  const std::string written = text.substr(token.begin, token.end - token.begin);
  std::ostringstream out;
  switch (token.kind) {
    case Construct::kTag:
      return paragraph != nullptr ? TagMeaning(*paragraph, context) : "";
    case Construct::kLabel:
      return "**label** `" + written +
             "`: the paragraph's label (a list or figure number), taken as it stands up to its "
             "first `>`; not part of the paragraph's content.";
    case Construct::kItem:
      return "**" + ItemSummary(token.itemLetter) + "** (`<$" + std::string(1, token.itemLetter) +
             "`): an inline object of the host, closed by `>`; formatting inside it ends with it.";
    case Construct::kItemEnd:
      return "closes the " + ItemSummary(token.itemLetter) + ".";
    case Construct::kCharacterCode: {
      const bool hostSet = written.size() > 1 && written[1] == '@';
      // Skips the opening character and, if present, the `@`, so `<@228>` is read from `228`. The
      // min keeps the start within the text, because substr throws for a position past the end.
      const int number = LeadingNumber(
          std::string_view(written).substr(std::min<size_t>(written.size(), hostSet ? 2 : 1)));
      out << "**character code** `" << written << "`: ";
      // Tab comes before the range test, which would otherwise reject 9 as below 32.
      if (number == 9) return out.str() + "a tab.";
      if (number < 32 || number > 254)
        return out.str() + "gives nothing (only 9 and 32 to 254 give a character).";
      // Below 128 the `@` makes no difference: `<65>` and `<@65>` both give "A". Only 128 to 254
      // need the two character sets told apart.
      if (number < 128)
        return out.str() + "the plain character \"" + std::string(1, static_cast<char>(number)) +
               "\".";
      if (hostSet) {
        out << "the character " << number << " of the host's character set (\""
            << Utf8FromHost(std::string(1, static_cast<char>(number))) << "\" in Windows-1252).";
      } else {
        out << "the character " << number
            << " of the DOS code page 437, translated to the host's character set.";
      }
      return out.str();
    }
    case Construct::kDoubledBracket:
      return "**doubled bracket** `" + written + "`: one `" + written.substr(0, 1) + "` of text.";
    case Construct::kStrayBracket:
      return "a `>` that closes nothing: the import drops it (write `>>` for one `>`).";
    case Construct::kCodeGroup: {
      out << "**code group** `" << written << "`";
      if (token.letters.empty()) out << ": no code letter";
      for (const CodeLetter& one : token.letters) {
        const char* meaning = LetterMeaningOf(one.letter);
        if (meaning == nullptr) continue;
        // One list entry for each known letter: `P12` gives its fixed meaning, then a dash and "12
        // points".
        out << "\n- `" << one.letter << one.value << "`: " << meaning;
        const std::string value = ValueMeaning(one, context);
        if (!value.empty()) out << " — " << value;
      }
      // Zero means no foreign character ended the group; otherwise that character is named last,
      // after the letters before it.
      if (token.bad != 0)
        out << "\n- `" << token.bad
            << "` is no code letter: it ends the code and is dropped (write `<<` for a `<` of "
               "text)";
      return out.str();
    }
    case Construct::kNone:
      break;
  }
  return "";
}

}  // namespace tagtext::tool::lsp

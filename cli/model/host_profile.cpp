// Reads a host profile into the reference host's settings.
#include "cli/model/host_profile.h"

#include <charconv>
#include <cstdint>
#include <system_error>

#include "cli/model/document_json.h"
#include "cli/support/host_text.h"
#include "cli/support/json_fields.h"

namespace tagtext::tool {

using nlohmann::json;

namespace {

// Dispatches each top-level key to a method that checks the value and writes it straight into the
// caller's profile. No copy is kept to go back to, so a read that fails may leave the profile
// partly changed, and a caller that gets false must not go on with it.
class ProfileReader : JsonFields {
 public:
  ProfileReader(ToolProfile& p, std::string* error) : JsonFields(error), p_(p) {}

  bool Run(const json& j) {
    return EachKey(j, "", "a host profile is a JSON object",
                   [&](const std::string& key, const json& v, const std::string& at) {
                     // The arms are tried in order and the chosen method's result becomes the
                     // key's result. A new key needs an arm here and an entry in
                     // DefaultProfileJson, or the printed defaults will not show it.
                     return key == "defaultTag"       ? DefaultTag(v, at)
                            : key == "quotes"         ? Quotes(v, at)
                            : key == "dash"           ? Character(v, at, p_.host.dash)
                            : key == "tagCharSet"     ? Int(v, at, p_.host.tagCharSet)
                            : key == "tagCharSets"    ? TagCharSets(v, at)
                            : key == "fonts"          ? Fonts(v, at)
                            : key == "palette"        ? Palette(v, at)
                            : key == "objectTexts"    ? Texts(v, at, p_.host.objectTexts)
                            : key == "referenceTexts" ? Texts(v, at, p_.host.referenceTexts)
                            : key == "missingTexts"   ? MissingTexts(v, at)
                            : key == "headings"       ? Headings(v, at)
                            : key == "title"          ? HostText(v, at, p_.titleTag)
                            : key == "plain"          ? Option(v, at, TAGTEXT_OPTION_PLAIN)
                            : key == "doubledBrackets"
                                ? Option(v, at, TAGTEXT_OPTION_DOUBLED_BRACKETS)
                                : UnknownKey(at);
                   });
  }

 private:
  bool Int(const json& v, const std::string& at, int32_t& out) {
    // A number written as 1.0 is held as floating point and refused, and so is 2147483648, one
    // past the top of int32_t. `out` keeps its old value on failure, which lets Fonts rely on its
    // preset fields.
    if (!v.is_number_integer() || v.get<int64_t>() < INT32_MIN || v.get<int64_t>() > INT32_MAX)
      return Fail(at, "wants a whole number");
    out = static_cast<int32_t>(v.get<int64_t>());
    return true;
  }

  // null: no default tag name, so that no paragraph is skipped for its tag.
  bool DefaultTag(const json& v, const std::string& at) {
    if (v.is_null()) {
      // DefaultProfileJson turns this same value back into null, so the two places must agree on
      // it.
      p_.host.defaultTagName = kNoDefaultTag;
      return true;
    }
    return HostText(v, at, p_.host.defaultTagName);
  }

  bool HostText(const json& v, const std::string& at, std::string& out) {
    if (!v.is_string()) return Fail(at, "wants a string");
    std::string what;
    if (!HostFromUtf8(v.get<std::string>(), out, &what)) return Fail(at, what);
    if (out.find('\0') != std::string::npos) return Fail(at, "holds a NUL character");
    return true;
  }

  // A character: one character as a string, or its host byte as a number.
  // A quote or dash character, as a byte or as text. A byte that the
  // stream reads as structure (an object reference, a record, the end of
  // the paragraph, an item's begin or end) is refused in either form.
  bool Character(const json& v, const std::string& at, int32_t& out) {
    int32_t byte = 0;
    if (v.is_number_integer()) {
      if (v.get<int64_t>() < 0 || v.get<int64_t>() > 255)
        return Fail(at, "wants a byte from 0 to 255");
      byte = static_cast<int32_t>(v.get<int64_t>());
    } else {
      std::string bytes;
      if (!HostText(v, at, bytes)) return false;
      // The size is counted after conversion, in host bytes. A character that takes several bytes
      // in UTF-8 passes as long as the host has a single byte for it.
      if (bytes.size() != 1) return Fail(at, "wants one character");
      // Going through unsigned char keeps the value in 0 to 255. Where char is signed, byte 147
      // would otherwise become -109 and no longer match the number form of the same character.
      byte = static_cast<unsigned char>(bytes[0]);
    }
    // Both forms meet here, so a structural byte cannot get in as text either. The range test
    // takes in whatever lies between the two codes by value, ends included.
    if (byte == stream::kObjectReference || (byte >= stream::kRecord && byte <= stream::kItemEnd))
      return Fail(at, "the byte " + std::to_string(byte) +
                          " is a code of the paragraph stream, not a character");
    out = byte;
    return true;
  }

  // Nothing is reset first, unlike the maps and lists below: a quote left out of the object keeps
  // the value it had.
  bool Quotes(const json& v, const std::string& at) {
    return EachKey(v, at,
                   "wants {\"openDouble\", \"closeDouble\", \"openSingle\", \"closeSingle\"}",
                   [&](const std::string& k, const json& x, const std::string& here) {
                     int32_t* slot = k == "openDouble"    ? &p_.host.openDoubleQuote
                                     : k == "closeDouble" ? &p_.host.closeDoubleQuote
                                     : k == "openSingle"  ? &p_.host.openSingleQuote
                                     : k == "closeSingle" ? &p_.host.closeSingleQuote
                                                          : nullptr;
                     return slot != nullptr ? Character(x, here, *slot) : UnknownKey(here);
                   });
  }

  // A key that is a tag name, in the host's bytes.
  bool TagKey(const std::string& key, const std::string& here, std::string& tag) {
    std::string what;
    // Fail runs only when the conversion did not succeed, and its result is then the method's own.
    return HostFromUtf8(key, tag, &what) || Fail(here, what);
  }

  bool TagCharSets(const json& v, const std::string& at) {
    // The given object replaces the whole map instead of merging into it, so {} leaves no entries.
    // The clearing comes before the check that `v` is an object.
    p_.host.tagCharSets.clear();
    return EachKey(v, at, "wants {\"TAG\": CLASS, ...}",
                   [&](const std::string& key, const json& x, const std::string& here) {
                     std::string tag;
                     // The order matters: indexing the map creates the entry, so the key must have
                     // converted first. A value that Int refuses still leaves an entry of 0
                     // behind.
                     return TagKey(key, here, tag) && Int(x, here, p_.host.tagCharSets[tag]);
                   });
  }

  bool Fonts(const json& v, const std::string& at) {
    if (!v.is_array()) return Fail(at, "wants a list of fonts");
    p_.host.fonts.clear();
    for (size_t i = 0; i < v.size(); ++i) {
      std::string fat = at + "/" + std::to_string(i);
      const json& f = v[i];
      if (!f.is_object()) return Fail(fat, "wants {\"name\", \"number\", \"id\", \"charSet\"}");
      // Number and char set may be left out and then stay at -1 and 0. The name and id given here
      // are only placeholders, since both are required below.
      host::HostFont font{"", -1, -1, 0};
      // The message is empty because the object check above has already refused anything EachKey
      // would need it for.
      const bool read =
          EachKey(f, fat, "", [&](const std::string& k, const json& x, const std::string& here) {
            return k == "name"      ? HostText(x, here, font.name)
                   : k == "number"  ? Int(x, here, font.number)
                   : k == "id"      ? Int(x, here, font.id)
                   : k == "charSet" ? Int(x, here, font.charSet)
                                    : UnknownKey(here);
          });
      if (!read) return false;
      // Catches a missing name and an empty one alike, as both leave the field as it started.
      if (font.name.empty()) return Fail(fat + "/name", "a font has a name");
      if (font.name.size() > 63)
        return Fail(fat + "/name", "a font name has at most 63 characters");
      // Presence is tested in the JSON, not by comparing with -1, because a file may give -1 as
      // the id itself.
      if (!f.contains("id")) return Fail(fat + "/id", "a font has an id");
      p_.host.fonts.push_back(font);
    }
    return true;
  }

  // A number that is a key ("5" in {"5": ...}): decimal digits with an
  // optional leading minus and nothing else around them, from `low` to
  // `high`. Junk and a number out of range each say so, with the key's place.
  bool NumberKey(const std::string& key, const std::string& here, const char* what, int64_t low,
                 int64_t high, int64_t& n) {
    const std::string range = std::to_string(low) + " to " + std::to_string(high);
    const char* end = key.data() + key.size();
    // from_chars skips no blanks and takes no plus sign, so " 5" and "+5" fail at once, while "5x"
    // reads 5 and stops short of `end`. Both tests below are needed to tell these cases apart.
    const std::from_chars_result read = std::from_chars(key.data(), end, n);
    // Covers numbers too big for int64_t as well as those that parse but miss the limits: as a
    // handle, "4294967296" parses whole and is one above `high`. "5x" falls through to the next
    // test.
    if (read.ec == std::errc::result_out_of_range ||
        (read.ec == std::errc{} && read.ptr == end && (n < low || n > high)))
      return Fail(here, std::string(what) + " " + key + " is out of range: it runs from " + range);
    if (read.ec != std::errc{} || read.ptr != end)
      return Fail(here,
                  json(key).dump() + " is no " + what + ": it wants a whole number from " + range);
    return true;
  }

  bool Palette(const json& v, const std::string& at) {
    p_.host.palette.clear();
    return EachKey(v, at, "wants {\"NUMBER\": COLOUR, ...}",
                   [&](const std::string& key, const json& x, const std::string& here) {
                     int64_t n = 0;
                     if (!NumberKey(key, here, "colour number", INT32_MIN, INT32_MAX, n))
                       return false;
                     // The colour goes into the palette only once it has been read in full.
                     // ColourFromJson gets the error string itself, so no Fail is needed here.
                     // Keys such as "5" and "05" are the same number, and the one read later
                     // replaces the other.
                     ColourRecord c{};
                     if (!ColourFromJson(x, here, c, error_)) return false;
                     p_.host.palette[static_cast<int32_t>(n)] = c;
                     return true;
                   });
  }

  bool Texts(const json& v, const std::string& at, std::map<uint32_t, std::string>& texts) {
    texts.clear();
    return EachKey(v, at, "wants {\"HANDLE\": TEXT, ...}",
                   [&](const std::string& key, const json& x, const std::string& here) {
                     int64_t n = 0;
                     if (!NumberKey(key, here, "handle", 0, 0xFFFFFFFF, n)) return false;
                     // The limits passed to NumberKey are those of uint32_t, so the cast loses
                     // nothing. An empty text still makes an entry for its handle.
                     return HostText(x, here, texts[static_cast<uint32_t>(n)]);
                   });
  }

  bool MissingTexts(const json& v, const std::string& at) {
    // Comparing the JSON value directly needs no type test: a number, a null or a list is simply
    // unequal to both words and ends in the failure below.
    if (v == "none") {
      p_.host.missingTextsAreNull = true;
    } else if (v == "empty") {
      p_.host.missingTextsAreNull = false;
    } else {
      return Fail(at, "is \"none\" or \"empty\"");
    }
    return true;
  }

  bool Headings(const json& v, const std::string& at) {
    // Either form replaces the default headings, so [] or {} leaves no heading tags at all.
    p_.headings.clear();
    if (v.is_array()) {
      for (size_t i = 0; i < v.size(); ++i) {
        std::string tag;
        if (!HostText(v[i], at + "/" + std::to_string(i), tag)) return false;
        // The list form carries no levels, so each tag gets level 1: ["Part", "Chapter"] makes
        // both top-level headings.
        p_.headings[tag] = 1;
      }
      return true;
    }
    return EachKey(
        v, at, "wants {\"TAG\": LEVEL, ...} or a list of tags",
        [&](const std::string& key, const json& level, const std::string& here) {
          std::string tag;
          if (!TagKey(key, here, tag)) return false;
          if (!level.is_number_integer() || level.get<int64_t>() < 1 || level.get<int64_t>() > 6)
            return Fail(here, "a heading level from 1 to 6");
          p_.headings[tag] = static_cast<int>(level.get<int64_t>());
          return true;
        });
  }

  bool Option(const json& v, const std::string& at, uint32_t bit) {
    bool on = false;
    if (!Boolean(v, at, on)) return false;
    // Several options share this word, so only the given bit changes. False has to clear it and
    // not just skip it, because the tool's defaults start with the doubled-brackets bit set.
    p_.host.options = on ? p_.host.options | bit : p_.host.options & ~bit;
    return true;
  }

  ToolProfile& p_;
};

}  // namespace

host::HostSettings LosslessHostSettings() {
  host::HostSettings h;
  h.defaultTagName = kNoDefaultTag;
  h.tagCharSet = 0;
  // Only fonts of class 1 are moved to 0; a font with another class keeps it.
  for (auto& f : h.fonts)
    if (f.charSet == 1) f.charSet = 0;
  h.options |= TAGTEXT_OPTION_DOUBLED_BRACKETS;
  return h;
}

ToolProfile ExactHostProfile() {
  ToolProfile p;
  // A new ToolProfile starts with the lossless settings, so they must be overwritten here. The
  // headings and title tag stay the tool's own, as they are no part of the host settings.
  p.host = host::HostSettings{};
  return p;
}

// Works on the profile as passed in: keys left out keep what it already holds, so the same JSON
// can be laid over the lossless or the exact profile.
bool ApplyHostProfile(const json& j, ToolProfile& profile, std::string* error) {
  return ProfileReader(profile, error).Run(j);
}

json DefaultProfileJson() {
  // The values come from a freshly built profile, so a changed default shows up here without
  // further edits.
  ToolProfile p;
  const host::HostSettings& h = p.host;
  json fonts = json::array();
  for (const auto& f : h.fonts)
    fonts.push_back({{"name", Utf8FromHost(f.name)},
                     {"number", f.number},
                     {"id", f.id},
                     {"charSet", f.charSet}});
  json palette = json::object();
  // JSON keys are strings, so the number is written in decimal, the form NumberKey reads. The
  // object sorts its keys as text, which puts "10" before "2".
  for (const auto& [n, c] : h.palette) palette[std::to_string(n)] = ColourToJson(c);
  json headings = json::object();
  for (const auto& [tag, level] : p.headings) headings[Utf8FromHost(tag)] = level;
  // The reverse of the string form in Character: the number becomes one host byte, then UTF-8.
  auto character = [](int32_t c) { return Utf8FromHost(std::string(1, static_cast<char>(c))); };
  json defaultTag =
      h.defaultTagName == kNoDefaultTag ? json(nullptr) : json(Utf8FromHost(h.defaultTagName));
  return json{{"defaultTag", defaultTag},
              {"quotes",
               {{"openDouble", character(h.openDoubleQuote)},
                {"closeDouble", character(h.closeDoubleQuote)},
                {"openSingle", character(h.openSingleQuote)},
                {"closeSingle", character(h.closeSingleQuote)}}},
              {"dash", character(h.dash)},
              {"tagCharSet", h.tagCharSet},
              {"tagCharSets", json::object()},
              {"fonts", fonts},
              {"palette", palette},
              {"objectTexts", json::object()},
              {"referenceTexts", json::object()},
              {"missingTexts", h.missingTextsAreNull ? "none" : "empty"},
              {"headings", headings},
              {"title", Utf8FromHost(p.titleTag)},
              {"plain", (h.options & TAGTEXT_OPTION_PLAIN) != 0},
              {"doubledBrackets", (h.options & TAGTEXT_OPTION_DOUBLED_BRACKETS) != 0}};
}

}  // namespace tagtext::tool

// Reads a style map file into the StyleMap; every key given replaces that
// part of the defaults, unknown keys are faults.
#include "cli/pandoc/style_map.h"

#include <cmath>

#include "cli/support/json_fields.h"

namespace tagtext::tool {

using nlohmann::json;

// The depth counts from 0, and levels deeper than the list share its last tag: with three tags,
// depth 5 gives min(5, 2) = 2, the third. The result is a reference into the map, so it lasts only
// as long as the map's list is unchanged.
const std::string& StyleMap::ListTag(bool ordered, size_t depth) const {
  const std::vector<std::string>& tags = ordered ? orderedList : bulletList;
  // Static, because the caller gets a reference that must outlive this call.
  static const std::string kNone;
  // Without this return, size() - 1 would wrap round for an empty list and the index would run
  // past its end.
  if (tags.empty()) return kNone;
  return tags[std::min(depth, tags.size() - 1)];
}

// Levels count from 1, so 0 is free to mean "not a heading". Where two levels share a tag, the
// lower level number wins, and an empty tag matches none.
int StyleMap::HeadingLevel(const std::string& tag) const {
  for (size_t i = 0; i < headings.size(); ++i)
    if (!tag.empty() && headings[i] == tag) return static_cast<int>(i) + 1;
  return 0;
}

namespace {

// Writes each value into the caller's map as soon as it is read, with no working copy. After a
// failure the map can therefore hold some of the new values beside the old ones.
class MapReader : JsonFields {
 public:
  MapReader(StyleMap& map, std::string* error) : JsonFields(error), map_(map) {}

  bool Run(const json& j) {
    // Each key picks its reader here, and the last argument of Text says whether "" is accepted
    // for it. "$schema" is checked to be a string but not stored.
    return EachKey(j, "", "a style map is a JSON object",
                   [&](const std::string& key, const json& v, const std::string& at) {
                     return key == "paragraph"         ? Text(v, at, map_.paragraph, true)
                            : key == "headings"        ? Headings(v, at)
                            : key == "blockQuote"      ? Text(v, at, map_.blockQuote, true)
                            : key == "codeBlock"       ? Text(v, at, map_.codeBlock, false)
                            : key == "bulletList"      ? Tags(v, at, map_.bulletList)
                            : key == "orderedList"     ? Tags(v, at, map_.orderedList)
                            : key == "listContinue"    ? Text(v, at, map_.listContinue, false)
                            : key == "definitionTerm"  ? Text(v, at, map_.definitionTerm, false)
                            : key == "definition"      ? Text(v, at, map_.definition, false)
                            : key == "caption"         ? Text(v, at, map_.caption, false)
                            : key == "bullet"          ? Text(v, at, map_.bullet, false)
                            : key == "codeFont"        ? Text(v, at, map_.codeFont, true)
                            : key == "styles"          ? Styles(v, at)
                            : key == "characterStyles" ? CharacterStyles(v, at)
                            : key == "$schema"         ? v.is_string() || Fail(at, "wants a string")
                                                       : UnknownKey(at);
                   });
  }

 private:
  // The output is assigned only after both checks, so a refused value leaves the old one in place.
  bool Text(const json& v, const std::string& at, std::string& out, bool emptyAllowed) {
    if (!v.is_string()) return Fail(at, "wants a string");
    if (!emptyAllowed && v.get<std::string>().empty()) return Fail(at, "wants a name, not \"\"");
    out = v.get<std::string>();
    return true;
  }

  // A tag's place in the list is its heading level less one, so all six must be given; a shorter
  // list is refused before any heading changes.
  bool Headings(const json& v, const std::string& at) {
    if (!v.is_array() || v.size() != 6) return Fail(at, "wants a list of six tag names");
    for (size_t i = 0; i < 6; ++i)
      if (!Text(v[i], at + "/" + std::to_string(i), map_.headings[i], false)) return false;
    return true;
  }

  bool Tags(const json& v, const std::string& at, std::vector<std::string>& out) {
    if (!v.is_array() || v.empty()) return Fail(at, "wants a list of tag names, one a depth");
    // Sizing the list afresh drops the deeper tags it held before. If two tags replace three,
    // ListTag gives the second for depth 2 as well.
    out.assign(v.size(), "");
    for (size_t i = 0; i < v.size(); ++i)
      if (!Text(v[i], at + "/" + std::to_string(i), out[i], false)) return false;
    return true;
  }

  bool Styles(const json& v, const std::string& at) {
    // Cleared first, so the given object replaces the whole table and {} empties it.
    map_.styles.clear();
    return EachKey(v, at, "wants an object of style names and tag names",
                   [&](const std::string& key, const json& x, const std::string& here) {
                     return Text(x, here, map_.styles[key], true);
                   });
  }

  bool CharacterStyles(const json& v, const std::string& at) {
    map_.characterStyles.clear();
    return EachKey(v, at, "wants an object of style names and formatting",
                   [&](const std::string& key, const json& x, const std::string& here) {
                     return Format(x, here, map_.characterStyles[key]);
                   });
  }

  // Sets only the fields that are named. CharacterStyles empties its table beforehand, so the
  // others keep the values of a new MappedFormat.
  bool Format(const json& v, const std::string& at, MappedFormat& f) {
    return EachKey(v, at, "wants an object of formatting",
                   [&](const std::string& key, const json& x, const std::string& here) {
                     // The on/off keys share one Boolean call through this pointer; null sends the
                     // key on to the font, size and colour tests below.
                     bool* flag = key == "bold"          ? &f.bold
                                  : key == "italic"      ? &f.italic
                                  : key == "underline"   ? &f.underline
                                  : key == "strikeout"   ? &f.strikeout
                                  : key == "superscript" ? &f.superscript
                                  : key == "subscript"   ? &f.subscript
                                  : key == "smallCaps"   ? &f.smallCaps
                                                         : nullptr;
                     if (flag != nullptr) return Boolean(x, here, *flag);
                     if (key == "font") return Text(x, here, f.font, false);
                     if (key == "size") {
                       // The type test must come first, since get<double> throws on a string. 9.5
                       // and 2000 pass, 0 and 2000.5 do not.
                       if (!x.is_number() || x.get<double>() <= 0 || x.get<double>() > 2000)
                         return Fail(here, "wants a size in points, above 0 and at most 2000");
                       f.size = x.get<double>();
                       return true;
                     }
                     if (key == "colour") {
                       // Seven is the "#" and six more characters, so the short form "#f00" is
                       // refused.
                       if (!x.is_string() || x.get<std::string>().size() != 7 ||
                           x.get<std::string>()[0] != '#')
                         return Fail(here, "wants a colour as \"#rrggbb\"");
                       f.colour = x.get<std::string>();
                       return true;
                     }
                     return UnknownKey(here);
                   });
  }

  StyleMap& map_;
};

}  // namespace

// Lays the JSON over what the map already holds: keys that are absent keep their present value.
bool ApplyStyleMap(const json& j, StyleMap& map, std::string* error) {
  return MapReader(map, error).Run(j);
}

// Takes the values from a newly made StyleMap, so a changed default shows up here by itself. The
// key names must match those MapReader::Run accepts, or the result could not be read back as a
// style map.
json DefaultStyleMapJson() {
  StyleMap m;
  json headings = json::array();
  for (const std::string& h : m.headings) headings.push_back(h);
  return json{{"paragraph", m.paragraph},
              {"headings", headings},
              {"blockQuote", m.blockQuote},
              {"codeBlock", m.codeBlock},
              {"bulletList", m.bulletList},
              {"orderedList", m.orderedList},
              {"listContinue", m.listContinue},
              {"definitionTerm", m.definitionTerm},
              {"definition", m.definition},
              {"caption", m.caption},
              {"bullet", m.bullet},
              {"codeFont", m.codeFont},
              {"styles", json::object()},
              {"characterStyles", json::object()}};
}

}  // namespace tagtext::tool

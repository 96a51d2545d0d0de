/*
 * Packs a span's classes and key-value pairs into one style name and unpacks such a name again.
 * Writing puts the prefix first, then the parts with a separator between them, each value escaped.
 * Reading cuts at the separators before it unescapes, so a ";" inside a value cannot split it.
 * Both directions share the constants and escapes and must change together.
 */
#include "cli/pandoc/span_styles.h"

#include <string_view>

namespace tagtext::tool {

namespace {

constexpr std::string_view kPrefix = "tagtext: ";
constexpr std::string_view kSeparator = "; ";

std::string Escape(const std::string& value) {
  std::string out;
  for (char c : value) {
    // "%" is escaped too, or a value holding the text "%3B" would come back as ";". It goes out as
    // "%253B".
    if (c == '%') {
      out += "%25";
    } else if (c == ';') {
      out += "%3B";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescape(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value.substr(i, 3) == "%25") {
      out += '%', i += 2;
    } else if (value.substr(i, 3) == "%3B") {
      out += ';', i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

}  // namespace

std::string SpanStyleName(const std::vector<std::string>& classes, const SpanPairs& pairs) {
  std::string name(kPrefix);
  bool first = true;
  auto part = [&](const std::string& text) {
    if (!first) name += kSeparator;
    name += text;
    first = false;
  };
  for (const std::string& c : classes) part(c);
  for (const auto& [key, value] : pairs) part(key + "=" + Escape(value));
  return name.size() <= kMaxStyleName ? name : std::string();
}

bool ReadSpanStyleName(const std::string& name, std::vector<std::string>& classes,
                       SpanPairs& pairs) {
  std::string_view rest(name);
  // The bare prefix, which is what no classes and no pairs give, is refused, with both outputs
  // left untouched.
  if (!rest.starts_with(kPrefix) || rest.size() == kPrefix.size()) return false;
  rest.remove_prefix(kPrefix.size());
  classes.clear();
  pairs.clear();
  while (!rest.empty()) {
    const size_t end = rest.find(kSeparator);
    const std::string_view part = rest.substr(0, end);
    rest =
        end == std::string_view::npos ? std::string_view() : rest.substr(end + kSeparator.size());
    // The first "=" ends the key, so a value may hold others: "a=b=c" gives "a" and "b=c".
    const size_t equals = part.find('=');
    if (equals == std::string_view::npos)
      classes.emplace_back(part);
    else
      pairs.emplace_back(std::string(part.substr(0, equals)), Unescape(part.substr(equals + 1)));
  }
  return true;
}

}  // namespace tagtext::tool

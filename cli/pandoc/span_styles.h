// The character style names that carry a span through a writer that keeps
// no span but its custom-style (pandoc's docx writer makes each one a
// character style, and its docx+styles reader gives it back). The name holds
// the span's classes and key-value pairs, so the way in reads it as the span
// it stands for:
//
//   tagtext: tab
//   tagtext: font=Helvetica; font-size=9.5; colour=#ff0000
//   tagtext: index; term=garden tools
//
// A "%" or ";" in a value is written %25 or %3B.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tagtext::tool {

using SpanPairs = std::vector<std::pair<std::string, std::string>>;

// What a span with no text of its own holds in such a writer, which writes
// no run (and so no style) for nothing: a word joiner, read back as nothing.
inline constexpr const char kEmptySpanText[] = "\u2060";

// What a tab's span holds there: pandoc's docx reader moves the blanks at
// either end of a span out of it (and the style with them), so word joiners
// hold the tab in.
inline constexpr const char kTabSpanText[] = "\u2060\t\u2060";

// Word takes style names of at most this many characters.
inline constexpr size_t kMaxStyleName = 253;

// The style name for `classes` and `pairs`; "" when it would be longer than
// kMaxStyleName.
std::string SpanStyleName(const std::vector<std::string>& classes, const SpanPairs& pairs);

// The classes and pairs a name of SpanStyleName's holds; false for any
// other name.
bool ReadSpanStyleName(const std::string& name, std::vector<std::string>& classes,
                       SpanPairs& pairs);

}  // namespace tagtext::tool

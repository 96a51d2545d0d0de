/*
 * Serves the checks of tagged text to an editor over LSP. RunLanguageServer reads one framed
 * message at a time, hands it to Handle and writes what comes back before reading the next. Handle
 * insists on initialize first and wraps the result of Dispatch as a response; notifications for
 * the client travel in the out list. Open documents live in documents_: each open or change runs
 * Check, which stores the reports and publishes them. CodeActions later works from those stored
 * reports, while hover, symbols and completion look at the current text afresh.
 */
#include "cli/lsp/language_server.h"

#include <algorithm>
#include <iostream>
#include <istream>
#include <ostream>
#include <regex>
#include <set>

#include "cli/lsp/meanings.h"
#include "cli/run/check.h"
#include "cli/support/host_text.h"
#include "cli/support/text_places.h"
#include "stream/vocabulary.h"

#ifndef TAGTEXT_VERSION
#define TAGTEXT_VERSION "0"
#endif

namespace tagtext::tool::lsp {
namespace {

using namespace stream;  // the format's vocabulary

using nlohmann::json;

// JSON-RPC's error codes.
constexpr int kParseError = -32700, kInvalidRequest = -32600, kMethodNotFound = -32601,
              kInvalidParams = -32602, kServerNotInitialized = -32002;
// LSP's numbers for what it names.
constexpr int kSeverityError = 1, kSeverityWarning = 2;
constexpr int kSyncFull = 1;
constexpr int kSymbolString = 15, kSymbolStruct = 23, kSymbolNamespace = 3;
constexpr int kCompletionClass = 7, kCompletionValue = 12, kCompletionColor = 16,
              kCompletionKeyword = 14, kCompletionFile = 17;

// initialize advertises UTF-16, so the characters of a position count UTF-16 units, not bytes;
// LineTable converts between positions and byte offsets.
json PositionJson(TextPosition p) { return {{"line", p.line}, {"character", p.character}}; }
json RangeJson(const LineTable& lines, size_t begin, size_t end) {
  return {{"start", PositionJson(lines.PositionOf(begin))},
          {"end", PositionJson(lines.PositionOf(end))}};
}
// A missing or mistyped field throws json::exception, which Handle answers with kInvalidParams.
TextPosition ReadPosition(const json& j) {
  return {j.at("line").get<uint32_t>(), j.at("character").get<uint32_t>()};
}

// Where a report stands, in the document's bytes: the bytes it concerns, at
// least one, and never past its line.
std::pair<size_t, size_t> SpanOf(const std::string& text, const LineTable& lines, const Report& r) {
  // An offset past the text is pulled back to its end, where the range is empty. A report on the
  // line break itself would shrink to nothing at lineEnd, so it keeps one byte: for ab followed by
  // CR LF, offset 2 gives the range 2 to 3.
  const auto begin = static_cast<size_t>(std::min<uint64_t>(r.offset, text.size()));
  const size_t lineEnd = lines.LineEnd(lines.PositionOf(begin).line);
  size_t end = begin + std::max<size_t>(r.bytes.size(), 1);
  if (end > lineEnd) end = std::max(lineEnd, begin + (begin < text.size() ? 1 : 0));
  return {begin, std::min(end, text.size())};
}

std::string DiagnosticMessage(const json& finding) {
  std::string message = finding.at("message").get<std::string>();
  if (finding.contains("option")) message += " (use " + finding["option"].get<std::string>() + ")";
  return message;
}

// Ranges that share characters; an empty range (the cursor) meets a range
// that holds it or ends at it.
bool Overlaps(const json& range, TextPosition start, TextPosition end) {
  const TextPosition a = ReadPosition(range.at("start")), b = ReadPosition(range.at("end"));
  const auto before = [](TextPosition x, TextPosition y) {
    return x.line < y.line || (x.line == y.line && x.character < y.character);
  };
  // For a range over characters 3 to 5 of a line, a cursor at 5 meets it but a selection from 5 to
  // 7 does not. A selection whose end precedes its start counts as a cursor at its start.
  if (!before(start, end)) return !before(start, a) && !before(b, start);
  return before(a, end) && before(start, b);
}

}  // namespace

// Returns what to send back, in order: a request's response first, then the notifications Dispatch
// queued. A well-formed message without an id gets no response, even when it fails.
std::vector<json> LanguageServer::Handle(const json& message) {
  std::vector<json> out;
  if (!message.is_object() || !message.contains("method") || !message["method"].is_string()) {
    if (message.is_object() && message.contains("id") && !message.contains("method"))
      return out;  // a response
    out.push_back({{"jsonrpc", "2.0"},
                   {"id", nullptr},
                   {"error", {{"code", kInvalidRequest}, {"message", "not a JSON-RPC request"}}}});
    return out;
  }
  const std::string method = message["method"];
  const json params = message.value("params", json::object());
  const bool request = message.contains("id");
  json response = {{"jsonrpc", "2.0"}, {"id", request ? message["id"] : json()}};
  try {
    // exit passes even before initialize, so a client can stop the server at any time. Other early
    // requests get an error, and early notifications are dropped.
    if (!initialized_ && method != "initialize" && method != "exit") {
      if (request) {
        response["error"] = {{"code", kServerNotInitialized},
                             {"message", "the server waits for initialize"}};
        out.push_back(response);
      }
      return out;
    }
    json result = Dispatch(method, params, out);
    if (!request) return out;
    // The control character keeps this marker key from colliding with a real result. Unknown
    // notifications have already returned above, so they pass in silence.
    if (result.is_object() && result.contains("\x01unknown")) {
      response["error"] = {{"code", kMethodNotFound}, {"message", "no such method: " + method}};
    } else {
      response["result"] = result;
    }
  } catch (const json::exception& e) {
    // Only JSON errors are caught here, as thrown by at() and typed reads of the parameters; other
    // exceptions leave Handle.
    if (!request) return out;
    response["error"] = {{"code", kInvalidParams},
                         {"message", std::string("the parameters of ") + method + ": " + e.what()}};
  }
  out.insert(out.begin(), response);
  return out;
}

json LanguageServer::Dispatch(const std::string& method, const json& params,
                              std::vector<json>& out) {
  if (method == "initialize") {
    initialized_ = true;
    return {{"capabilities",
             {{"positionEncoding", "utf-16"},
              {"textDocumentSync", {{"openClose", true}, {"change", kSyncFull}}},
              {"hoverProvider", true},
              {"documentSymbolProvider", true},
              {"completionProvider", {{"triggerCharacters", {"@", "<", "\"", "$"}}}},
              {"codeActionProvider", {{"codeActionKinds", {"quickfix"}}}}}},
            {"serverInfo", {{"name", "tagtext"}, {"version", TAGTEXT_VERSION}}}};
  }
  // Accepted without effect. Messages are handled one at a time to the end, so a cancel finds
  // nothing running, and a changed configuration does not alter the settings.
  if (method == "initialized" || method == "$/cancelRequest" || method == "$/setTrace" ||
      method == "workspace/didChangeConfiguration" || method == "textDocument/didSave") {
    return nullptr;
  }
  if (method == "shutdown") {
    shutdown_ = true;
    return nullptr;
  }
  if (method == "exit") {
    exited_ = true;
    return nullptr;
  }
  if (method == "textDocument/didOpen") {
    const json& item = params.at("textDocument");
    const std::string uri = item.at("uri");
    documents_[uri].text = item.at("text").get<std::string>();
    Check(uri, out);
    return nullptr;
  }
  if (method == "textDocument/didChange") {
    const std::string uri = params.at("textDocument").at("uri");
    Document& document = documents_[uri];
    for (const json& change : params.at("contentChanges")) {
      if (change.contains("range")) {  // a client that sends pieces all the same
        // Each change refers to the text left by the one before it, so the line table is built
        // anew inside the loop.
        const LineTable lines(document.text);
        const size_t begin = lines.OffsetOf(ReadPosition(change["range"].at("start")));
        const size_t end = lines.OffsetOf(ReadPosition(change["range"].at("end")));
        // A reversed range gets length 0 and inserts at begin; a plain end - begin would wrap
        // around.
        document.text.replace(begin, std::max(begin, end) - begin,
                              change.at("text").get<std::string>());
      } else {
        document.text = change.at("text").get<std::string>();
      }
    }
    Check(uri, out);
    return nullptr;
  }
  if (method == "textDocument/didClose") {
    const std::string uri = params.at("textDocument").at("uri");
    documents_.erase(uri);
    // An empty list makes the client clear the markers of the closed document.
    out.push_back({{"jsonrpc", "2.0"},
                   {"method", "textDocument/publishDiagnostics"},
                   {"params", {{"uri", uri}, {"diagnostics", json::array()}}}});
    return nullptr;
  }
  const bool answered = method == "textDocument/hover" || method == "textDocument/documentSymbol" ||
                        method == "textDocument/completion" || method == "textDocument/codeAction";
  if (answered) {
    const std::string uri = params["textDocument"].at("uri");
    const auto found = documents_.find(uri);
    // A document that is not open gives an empty answer instead of an error: an empty list for
    // symbols and code actions, null for hover and completion.
    if (found == documents_.end()) {
      if (method == "textDocument/documentSymbol" || method == "textDocument/codeAction")
        return json::array();
      return nullptr;
    }
    const Document& document = found->second;
    if (method == "textDocument/hover") return Hover(document, params);
    if (method == "textDocument/documentSymbol") return Symbols(document);
    if (method == "textDocument/completion") return Completion(document, params);
    if (method == "textDocument/codeAction") return CodeActions(uri, document, params);
  }
  if (method.rfind("$/", 0) == 0) return nullptr;  // optional notifications
  return {{"\x01unknown", true}};
}

// Replaces the stored reports and error with those of the current text and publishes them, so the
// new text must be in place before the call. The whole document is checked each time.
void LanguageServer::Check(const std::string& uri, std::vector<json>& out) {
  Document& document = documents_[uri];
  const ImportOutcome outcome = ImportBytes(document.text, settings_.profile.host, settings_.input);
  document.reports = outcome.reports;
  if (settings_.styles.given) {
    std::vector<Report> more =
        CheckStyles(document.text, settings_.styles, settings_.profile.host, settings_.input);
    document.reports.insert(document.reports.end(), more.begin(), more.end());
    // Merges both sets by place. The sort is stable, so at equal offsets the import reports stay
    // ahead of the style reports.
    std::stable_sort(document.reports.begin(), document.reports.end(),
                     [](const Report& a, const Report& b) { return a.offset < b.offset; });
  }
  document.error = outcome.ran ? "" : outcome.error;
  out.push_back({{"jsonrpc", "2.0"},
                 {"method", "textDocument/publishDiagnostics"},
                 {"params", {{"uri", uri}, {"diagnostics", Diagnostics(document)}}}});
}

// CodeActions relies on the order of this list: an entry for a failed check first, if there is
// one, then exactly one entry per report in the order of document.reports. It also reads the name
// in data to choose the fix.
json LanguageServer::Diagnostics(const Document& document) {
  json list = json::array();
  const LineTable lines(document.text);
  if (!document.error.empty()) {
    list.push_back({{"range", RangeJson(lines, 0, 0)},
                    {"severity", kSeverityError},
                    {"source", "tagtext"},
                    {"message", "the check could not run: " + document.error}});
  }
  for (const Report& r : document.reports) {
    const json finding = JsonFinding("", r);
    const auto [begin, end] = SpanOf(document.text, lines, r);
    json data = {{"name", finding.value("name", "")}, {"fix", finding.value("fix", "")}};
    if (finding.contains("option")) data["option"] = finding["option"];
    list.push_back({{"range", RangeJson(lines, begin, end)},
                    {"severity", kSeverityWarning},
                    {"code", finding.at("code")},
                    {"source", "tagtext"},
                    {"message", DiagnosticMessage(finding)},
                    {"data", data}});
  }
  return list;
}

// Finds the token at the cursor and has Meaning explain it; the token's range goes along so the
// editor can mark it. Without a token or a text for it the result is null, meaning no hover.
json LanguageServer::Hover(const Document& document, const json& params) const {
  const LineTable lines(document.text);
  const std::vector<Paragraph> paragraphs = FindParagraphs(document.text, lines);
  const size_t offset = lines.OffsetOf(ReadPosition(params.at("position")));
  const Token token = TokenAt(document.text, paragraphs, offset);
  if (token.kind == Construct::kNone) return nullptr;
  const MeaningContext context{settings_.profile, !paragraphs.empty() &&
                                                      paragraphs.front().tagged &&
                                                      paragraphs.front().tag == kStyleHeaderTag};
  const std::string text =
      Meaning(token, document.text, ParagraphAt(paragraphs, lines, offset), context);
  if (text.empty()) return nullptr;
  return {{"contents", {{"kind", "markdown"}, {"value", text}}},
          {"range", RangeJson(lines, token.begin, token.end)}};
}

json LanguageServer::Symbols(const Document& document) const {
  const LineTable lines(document.text);
  const std::vector<Paragraph> paragraphs = FindParagraphs(document.text, lines);
  // Paragraphs below a heading are its children, as an outline shows them.
  json top = json::array();
  // Holds the headings still open, outermost first, with levels strictly rising. Symbols are moved
  // by value into their parent, so a heading stays here until all its children are in.
  std::vector<std::pair<int, json>> open;  // heading level, symbol
  // Files each open heading of this level or deeper under its parent. For levels 1, 2, 2, 1 the
  // second 2 puts the first one under the 1; the last 1 then files the other 2 and after it the
  // first 1.
  const auto close = [&](int level) {
    while (!open.empty() && open.back().first >= level) {
      json done = std::move(open.back().second);
      open.pop_back();
      (open.empty() ? top : open.back().second["children"]).push_back(std::move(done));
    }
  };
  for (const Paragraph& p : paragraphs) {
    std::string detail =
        document.text.substr(p.contentBegin, std::min<size_t>(p.end - p.contentBegin, 60));
    std::replace(detail.begin(), detail.end(), '\r', ' ');
    std::replace(detail.begin(), detail.end(), '\n', ' ');
    // LSP does not allow an empty symbol name, hence the words in brackets.
    json symbol = {{"name", p.tagged ? (p.tag.empty() ? "(empty tag)" : p.tag) : "(no tag)"},
                   {"detail", detail},
                   {"kind", kSymbolString},
                   {"range", RangeJson(lines, p.begin, p.end)},
                   {"selectionRange", RangeJson(lines, p.begin, p.tagged ? p.tagEnd : p.begin)},
                   {"children", json::array()}};
    int level = 0;
    std::string bytes, what;
    // The profile keys its headings by host bytes, so the tag is converted first. One that cannot
    // be converted keeps level 0 and is filed as an ordinary paragraph.
    if (p.tagged && HostFromUtf8(p.tag, bytes, &what)) {
      const auto heading = settings_.profile.headings.find(bytes);
      if (heading != settings_.profile.headings.end()) level = heading->second;
      if (bytes.rfind(kTableTagPrefix, 0) == 0) symbol["kind"] = kSymbolStruct;
    }
    if (level > 0) {
      symbol["kind"] = kSymbolNamespace;
      close(level);
      open.emplace_back(level, std::move(symbol));
    } else {
      (open.empty() ? top : open.back().second["children"]).push_back(std::move(symbol));
    }
  }
  // Open headings have levels above 0, so this empties the stack; without it the last ones would
  // be missing from the outline.
  close(0);
  return top;
}

// Looks at the line up to the cursor and tries the contexts in turn: a tag at a paragraph start, a
// font name, a colour number, an item after <$, a code letter. The first that fits supplies the
// items; if none does, the list is empty.
json LanguageServer::Completion(const Document& document, const json& params) const {
  const LineTable lines(document.text);
  const TextPosition position = ReadPosition(params.at("position"));
  const size_t offset = lines.OffsetOf(position);
  const size_t lineStart = lines.LineStart(lines.PositionOf(offset).line);
  const std::string before = document.text.substr(lineStart, offset - lineStart);
  const ToolProfile& profile = settings_.profile;
  json items = json::array();
  // Replaces what stands between that point and the cursor, so a half-typed name is not doubled.
  const auto edit = [&](size_t from, const std::string& text) {
    return json{{"range", RangeJson(lines, from, offset)}, {"newText", text}};
  };
  std::smatch m;
  // Tags are offered on the first line or right after an empty one, whose LineStart equals its
  // LineEnd.
  const bool paragraphStart =
      lines.PositionOf(offset).line == 0 || lines.LineStart(lines.PositionOf(offset).line - 1) ==
                                                lines.LineEnd(lines.PositionOf(offset).line - 1);
  if (paragraphStart && std::regex_match(before, m, std::regex("@([^=<>]*)"))) {
    std::set<std::string> seen;
    // The first source to offer a name fixes its detail, so the order of the calls below sets the
    // precedence.
    const auto add = [&](const std::string& name, const std::string& detail) {
      if (name.empty() || !seen.insert(name).second) return;
      items.push_back({{"label", name},
                       {"kind", kCompletionClass},
                       {"detail", detail},
                       {"textEdit", edit(lineStart + 1, name + " = ")}});
    };
    for (const std::string& style : settings_.styles.paragraphStyles)
      add(style, "a paragraph style of the target document (style list)");
    for (const auto& [tag, level] : profile.headings)
      add(Utf8FromHost(tag), "heading " + std::to_string(level) + " (host profile)");
    if (!profile.titleTag.empty()) add(Utf8FromHost(profile.titleTag), "the title (host profile)");
    for (const auto& [tag, cls] : profile.host.tagCharSets)
      add(Utf8FromHost(tag), "char-set class " + std::to_string(cls) + " (host profile)");
    if (profile.host.defaultTagName != kNoDefaultTag)
      add(Utf8FromHost(profile.host.defaultTagName), "the host's default tag: not delivered");
    // The paragraph that starts on the cursor's line is left out, or its own half-typed tag would
    // be offered.
    for (const Paragraph& p : FindParagraphs(document.text, lines))
      if (p.tagged && p.begin != lineStart) add(p.tag, "a tag of this document");
    add(kStyleHeaderTag, "the style header");
    for (const TableTag& table : kTableTags) add(table.name, "a table tag");
    return items;
  }
  // Looks for a font name whose quote is still open. For <f"Hel the group holds Hel, from lies
  // three bytes before the cursor, and the item writes the whole name with its closing quote.
  if (std::regex_search(before, m, std::regex("<[^<>$]*[Ff]\"([^\"<>]*)$"))) {
    const size_t from = offset - static_cast<size_t>(m[1].length());
    for (const std::string& name : settings_.styles.fonts) {
      items.push_back({{"label", name},
                       {"kind", kCompletionFile},
                       {"detail", "a font of the target document (style list)"},
                       {"textEdit", edit(from, name + "\"")}});
    }
    for (const host::HostFont& font : profile.host.fonts) {
      const std::string name = Utf8FromHost(font.name);
      if (settings_.styles.fonts.contains(name)) continue;
      items.push_back({{"label", name},
                       {"kind", kCompletionFile},
                       {"detail", "font number " + std::to_string(font.number) +
                                      ", char-set class " + std::to_string(font.charSet)},
                       {"textEdit", edit(from, name + "\"")}});
    }
    return items;
  }
  // For <Bc12 the group holds 12 and both digits are replaced. No quote may stand between the <
  // and the C, which keeps a c inside a font name from matching.
  if (std::regex_search(before, m, std::regex("<[^<>$\"]*[Cc]([0-9]*)$"))) {
    const size_t from = offset - static_cast<size_t>(m[1].length());
    for (const auto& [name, number] : settings_.styles.colours) {
      items.push_back({{"label", std::to_string(number)},
                       {"kind", kCompletionColor},
                       {"detail", name + " (style list)"},
                       {"textEdit", edit(from, std::to_string(number))}});
    }
    for (const auto& [number, record] : profile.host.palette) {
      items.push_back({{"label", std::to_string(number)},
                       {"kind", kCompletionColor},
                       {"detail", ColourText(record)},
                       {"textEdit", edit(from, std::to_string(number))}});
    }
    return items;
  }
  // Fits only when the cursor stands right behind <$; the letter is then inserted with nothing
  // replaced.
  if (std::regex_search(before, m, std::regex("<\\$$"))) {
    for (const ItemKind& kind : kItemKinds) {
      items.push_back({{"label", std::string(1, kind.letter)},
                       {"kind", kCompletionKeyword},
                       {"detail", ItemSummary(kind.letter)},
                       {"textEdit", edit(offset, std::string(1, kind.letter))}});
    }
    return items;
  }
  if (std::regex_search(before, m, std::regex("<[^<>$\"0-9@]*$"))) {
    for (const char* letters :
         {"B", "M", "W", "D", "P", "F", "C", "J", "%", "I", "U", "=", "L", "V",
          "^", "S", "X", "O", "A", "R", "-", "N", "_", "~", "|", "+", "T"}) {
      // Meaning is fed a made-up token with this one letter, so completion and hover share one
      // source of words. Only the text behind the mark searched for below is kept; the 3 is the
      // length of that mark.
      const Token probe{Construct::kCodeGroup, 0, 0, 0, {{letters[0], 0, ""}}, true, 0};
      std::string meaning =
          Meaning(probe, std::string("<") + letters + ">", nullptr, MeaningContext{profile, true});
      const size_t cut = meaning.find("`: ");
      items.push_back({{"label", letters},
                       {"kind", kCompletionValue},
                       {"detail", cut == std::string::npos ? meaning : meaning.substr(cut + 3)},
                       {"textEdit", edit(offset, letters)}});
    }
  }
  return items;
}

json LanguageServer::CodeActions(const std::string& uri, const Document& document,
                                 const json& params) {
  json actions = json::array();
  const LineTable lines(document.text);
  const json& range = params.at("range");
  const TextPosition start = ReadPosition(range.at("start")), end = ReadPosition(range.at("end"));
  const json diagnostics = Diagnostics(document);
  // Diagnostics puts a failed check first, and the reports then start at 1. The index must advance
  // before any continue, or later reports would be paired with the wrong diagnostic.
  size_t index = document.error.empty() ? 0 : 1;
  for (const Report& r : document.reports) {
    const json& diagnostic = diagnostics[index++];
    if (!Overlaps(diagnostic.at("range"), start, end)) continue;
    const auto [begin, stop] = SpanOf(document.text, lines, r);
    const std::string name = diagnostic["data"].value("name", "");
    std::string title, newText;
    size_t from = begin, to = 0;
    if (name == "lone-carriage-return" || name == "line-feed-without-return") {
      title = "End the line with CR LF";
      from = begin;
      to = begin + 1;
      newText = "\r\n";
    } else if (name == "stray-closing-bracket") {
      title = "Write a literal > as >>";
      to = begin + 1;
      newText = ">>";
    } else if (name == "unknown-code-letter") {
      // Searches back from the report for the nearest <, which must stand on the same line. With
      // from equal to to the edit is an insertion: a <q b becomes a <<q b.
      const size_t bracket = document.text.rfind('<', begin);
      if (bracket == std::string::npos || bracket < lines.LineStart(lines.PositionOf(begin).line))
        continue;
      title = "Write a literal < as <<";
      from = to = bracket;
      newText = "<";
    } else if (name == "utf-8-sequence" || name == "eight-bit-byte") {
      std::string bytes, what;
      const std::string character = document.text.substr(begin, r.bytes.size());
      // Only a character that is a single byte in the host's encoding can be written as one code.
      // The casts below keep high bytes positive: byte 142 gives <@142>, where a signed char would
      // give -114.
      if (!HostFromUtf8(character, bytes, &what) || bytes.size() != 1) continue;
      title = "Write \"" + character + "\" as the character code <@" +
              std::to_string(static_cast<unsigned char>(bytes[0])) + ">";
      to = begin + r.bytes.size();
      newText = "<@" + std::to_string(static_cast<unsigned char>(bytes[0])) + ">";
    } else {
      continue;
    }
    json textEdit = {{"range", RangeJson(lines, from, to)}, {"newText", newText}};
    // The diagnostic goes back with the action so the editor can tie the fix to its marker;
    // json::array keeps the one-element lists arrays, as LSP wants them.
    actions.push_back({{"title", title},
                       {"kind", "quickfix"},
                       {"diagnostics", json::array({diagnostic})},
                       {"isPreferred", true},
                       {"edit", {{"changes", {{uri, json::array({textEdit})}}}}}});
  }
  return actions;
}

namespace {

// One message: its headers, a blank line, Content-Length bytes of JSON.
// False at the end of the input or on a header that is not one.
bool ReadMessage(std::istream& in, std::string& body, std::string& fault) {
  size_t length = 0;
  bool haveLength = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      if (!haveLength) {
        fault = "a message without Content-Length";
        return false;
      }
      body.resize(length);
      // The body has no terminator, so exactly length bytes are read; a smaller count means the
      // input broke off.
      in.read(body.data(), static_cast<std::streamsize>(length));
      if (static_cast<size_t>(in.gcount()) != length) {
        fault = "the input ended inside a message";
        return false;
      }
      return true;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      fault = "a header line without a colon: " + line;
      return false;
    }
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "content-length") {
      const std::string value = line.substr(colon + 1);
      const size_t digits = value.find_first_of("0123456789");
      if (digits == std::string::npos) {
        fault = "a Content-Length without a number";
        return false;
      }
      length = std::stoul(value.substr(digits));
      haveLength = true;
    }
  }
  return false;
}

void WriteMessage(std::ostream& out, const json& message) {
  // Text cut by bytes, such as the 60-byte detail in Symbols, can end inside a UTF-8 character.
  // The strict handler would throw on it, while this one writes a replacement character.
  // Content-Length then counts the bytes of the finished body.
  const std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
  out << "Content-Length: " << body.size() << "\r\n\r\n" << body;
  out.flush();
}

}  // namespace

int RunLanguageServer(std::istream& in, std::ostream& out, const ServerSettings& settings) {
  LanguageServer server(settings);
  std::string body, fault;
  while (ReadMessage(in, body, fault)) {
    json message;
    try {
      // A body that is not JSON was still read in full, so the input stands at the next header and
      // the loop can go on after the error.
      message = json::parse(body);
    } catch (const json::parse_error& e) {
      WriteMessage(out, {{"jsonrpc", "2.0"},
                         {"id", nullptr},
                         {"error", {{"code", kParseError}, {"message", e.what()}}}});
      continue;
    }
    for (const json& answer : server.Handle(message)) WriteMessage(out, answer);
    if (server.exited()) return server.exitCode();
  }
  // Faults go to cerr because out carries protocol messages only.
  if (!fault.empty()) std::cerr << "tagtext lsp: " << fault << "\n";
  return 1;  // the input ended without an exit notification
}

}  // namespace tagtext::tool::lsp

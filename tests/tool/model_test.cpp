// The document model: every stream survives stream -> JSON text -> stream,
// and the readable kinds show what the stream holds.
#include <algorithm>

#include "cli/model/document_json.h"
#include "cli/model/document_model.h"
#include "cli/model/json_layout.h"
#include "cli/model/json_stream.h"
#include "cli/support/host_text.h"
#include "tests/cases/case_tables.h"
#include "tests/support/test_support.h"
#include "tests/tool/stream_generator.h"

namespace tagtext {
namespace {

using nlohmann::json;

// Puts paragraph streams through the model and its JSON text and compares what comes out, then
// checks the JSON shown, the wording of faults and the input handed to the export. The streams
// come from the case tables, a seeded generator and bytes written out by hand. ThroughJson makes
// the round trip, and ExpectLossless compares its result with the bytes that went in. The last two
// tests hold a direct way against a reference, the model or the walk, and count the outcomes so
// that neither side of a branch goes unmet.
host::HostSettings Defaults() { return host::HostSettings{}; }

// Bytes -> model -> JSON text -> model -> bytes.
std::vector<uint8_t> ThroughJson(const std::vector<uint8_t>& bytes, json* shown = nullptr) {
  tool::Document doc;
  tool::ModelParagraph p;
  // The same three fields go with every stream. The tag opens with the byte 1 and the label holds
  // 0xE9, which alone is not valid UTF-8, so neither can pass into JSON as it stands.
  p.tag = "\x01ody Text";
  p.label = "caf\xE9 > <$";
  p.tableFlags = 0x2000;
  // Whether the stream had its end code is kept in `terminated`, apart from the content;
  // EncodeContent needs both to give the same bytes back.
  p.content = tool::ParseContent(bytes.data(), bytes.size(), &p.terminated);
  doc.paragraphs.push_back(p);
  json j = json::parse(tool::FormatDocumentJson(tool::ToJson(doc, Defaults())));
  if (shown != nullptr) *shown = j;
  json back;
  std::string error;
  // The text read here is a second one. nlohmann::json sorts an object's keys, so "bytes" and
  // "code" now come before "kind", and FromJson has to take the keys in that order too.
  EXPECT_TRUE(tool::ParseJsonText(j.dump(1), back, &error)) << error;
  tool::Document again;
  EXPECT_TRUE(tool::FromJson(back, Defaults(), again, &error)) << error << "\n" << j.dump(1);
  // The EXPECT checks above record a failure and go on, so this keeps the index below in range.
  // The empty result then fails the caller's comparison for any stream that has bytes.
  if (again.paragraphs.size() != 1) return {};
  EXPECT_EQ(again.paragraphs[0].tag, p.tag);
  EXPECT_EQ(again.paragraphs[0].label, p.label);
  EXPECT_EQ(again.paragraphs[0].tableFlags, p.tableFlags);
  return tool::EncodeContent(again.paragraphs[0].content, again.paragraphs[0].terminated);
}

// The notation is compared first because its difference can be read; the bytes after it, so that
// the verdict does not rest on the notation telling every two streams apart.
void ExpectLossless(const std::vector<uint8_t>& bytes, const std::string& where) {
  json shown;
  std::vector<uint8_t> back = ThroughJson(bytes, &shown);
  EXPECT_EQ(host::FormatStream(back), host::FormatStream(bytes)) << where << "\n" << shown.dump(1);
  EXPECT_EQ(back, bytes) << where;
}

TEST(DocumentModel, KeepsEveryStreamOfTheCaseTables) {
  int streams = 0;
  for (const cases::ExportCase* c : cases::AllExportCases())
    for (const auto& p : c->paragraphs) {
      ExpectLossless(testing::Bytes(p.stream), c->name);
      ++streams;
    }
  for (const auto& c : cases::RoundTripCases()) {
    ExpectLossless(testing::Bytes(c.stream), c.name);
    if (c.expected != nullptr) ExpectLossless(testing::Bytes(c.expected), c.name);
    streams += 1;
  }
  // Here the streams are made by the reference host, which reads its input from a path, hence the
  // scratch file. The import uses the case's own settings but ThroughJson the defaults, so
  // whatever those settings put into a stream must survive without them.
  for (const cases::ImportCase* c : cases::AllImportCases()) {
    host::HostSettings settings;
    host::ParseHostSettings(c->settings, settings, nullptr);
    std::string path = testing::ScratchPath("model");
    host::WriteWholeFile(path, std::string(c->input));
    host::ReferenceHost h(settings);
    for (const auto& p : h.Import(path).paragraphs) {
      ExpectLossless(p.stream, c->name);
      ++streams;
    }
    std::remove(path.c_str());
  }
  // Only noted in the test report; no check depends on the count.
  RecordProperty("streams", streams);
}

TEST(DocumentModel, KeepsRandomStreams) {
  // The seed is fixed, so each run draws the same streams in the same order, and the number in a
  // failure's message is enough to find its stream again.
  testing::StreamGenerator generator(20261221);
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> bytes = generator.Next();
    ExpectLossless(bytes, "random stream " + std::to_string(i));
    // One broken rule would probably fail on many streams; the first is enough to look into.
    if (::testing::Test::HasFailure()) break;
  }
}

// A step that called itself once for each item would go 16000 calls deep here, in parsing,
// writing, reading or encoding. The stream has 16000 heads of five bytes, 16000 ends and the end
// code, 96001 bytes in all. ThroughJson is called directly, so no notation is formatted for it.
TEST(DocumentModel, KeepsItemsNestedThousandsDeep) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 16000; ++i) bytes.insert(bytes.end(), {stream::kItemBegin, 1, 0, 0, 'x'});
  for (int i = 0; i < 16000; ++i) bytes.push_back(stream::kItemEnd);
  bytes.push_back(stream::kEndOfParagraph);
  EXPECT_EQ(ThroughJson(bytes), bytes);
}

struct ShownCase {
  const char* name;
  const char* stream;    // notation, without the end-of-paragraph code
  const char* expected;  // the paragraph's content as JSON
};

// What the readable kinds cannot express falls back to raw bytes: the record whose byte 34
// disagrees is shown whole as raw, not as a format with a part missing. Neighbouring bytes without
// meaning join in one element, so 1, 27 and two of padding give "01 1b 00 00". Padding equal to
// the importer's is left out of the item.
const ShownCase kShown[] = {
    {"text and named codes", "\"caf\\xE9 \\x80\" tab br fs", R"([{"kind":"text","text":"café €"},
      {"kind":"code","code":"tab"},{"kind":"code","code":"line-break"},{"kind":"code","code":"fixed-space"}])"},
    {"a record as its formatting",
     "{font=102 size=12.5 weight=7 style=IU inherit=0 colour=5/5/0:0,0,255,0 j=3 pct=-2}",
     R"([{"kind":"format","font":{"id":102,"name":"Helvetica"},"size":12.5,"weight":7,"style":"IU","inherit":"",
       "colour":{"model":5,"second":5,"third":0,"components":[0,0,255,0]},"j":3,"percent":-2}])"},
    {"an item with the importer's padding", "[T \"note\" | pad 160]",
     R"([{"kind":"item","letter":"T","code":13,"content":[{"kind":"text","text":"note"}]}])"},
    {"the rest of a U item after its counted end", "[U \"a;b;c;d;\" | \"e\"]",
     R"([{"kind":"item","letter":"U","code":21,"content":[{"kind":"text","text":"a;b;c;d;"}],
       "after":[{"kind":"text","text":"e"}]}])"},
    {"an object item", "[E obj=7 | \"x\"]",
     R"([{"kind":"item","letter":"E","code":6,"content":[{"kind":"object","handle":7}],"after":[{"kind":"text","text":"x"}]}])"},
    {"a frame a cut paragraph left open", "[I len=1 open \"cut\"",
     R"([{"kind":"item","letter":"I","code":0,"content":[{"kind":"text","text":"cut"}],"length":1,"open":true}])"},
    {"a record whose byte 34 disagrees", "{colour=3/5/300:0,0,0,255 b34=1}",
     R"([{"kind":"raw","bytes":"18 3f 00 00 ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff 03 00 05 00 2c 01 00 00 00 00 00 ff 00 00 01 18"}])"},
    {"bytes without meaning", "#1 #27 pad 2", R"([{"kind":"raw","bytes":"01 1b 00 00"}])"},
};

TEST(DocumentModel, ShowsWhatTheStreamHolds) {
  for (const ShownCase& c : kShown) {
    std::vector<uint8_t> bytes = testing::Bytes(c.stream);
    tool::Document doc;
    // The notation here has no end code, so there is no need to ask whether one was found.
    doc.paragraphs.emplace_back().content = tool::ParseContent(bytes.data(), bytes.size(), nullptr);
    // Dumped and parsed again, both sides are nlohmann::json values, which compare by key; the
    // order of keys and the line breaks in the table do not matter.
    json content = json::parse(tool::ToJson(doc, Defaults()).dump())["paragraphs"][0]["content"];
    EXPECT_EQ(content, json::parse(c.expected)) << c.name << "\n" << content.dump();
  }
}

struct FaultCase {
  const char* document;
  const char* message;
};

// Each message opens with the path from the document's root, counting from 0. A missing key is
// named as if it were there, as in "/kind", while an object reference in the wrong place names the
// whole element.
const FaultCase kFaults[] = {
    {R"({"paragraphs":[{"content":[{"kind":"picture"}]}]})",
     "/paragraphs/0/content/0/kind: unknown content kind \"picture\""},
    {R"({"paragraphs":[{"content":[{"text":"x"}]}]})",
     "/paragraphs/0/content/0/kind: every content element has a kind"},
    {R"({"paragraphs":[{"content":[{"kind":"text","text":"\u4e2d"}]}]})",
     "/paragraphs/0/content/0/text: the character U+4E2D has no Windows-1252 byte"},
    {R"({"paragraphs":[{"content":[{"kind":"text","text":"a\tb"}]}]})",
     "/paragraphs/0/content/0/text: text holds no control characters: use a code or raw element"},
    {R"({"paragraphs":[{"content":[{"kind":"item","letter":"Z"}]}]})",
     "/paragraphs/0/content/0/letter: unknown item letter \"Z\""},
    {R"({"paragraphs":[{"content":[{"kind":"format","weight":12}]}]})",
     "/paragraphs/0/content/0/weight: wants a number from 1 to 9"},
    {R"({"paragraphs":[{"content":[{"kind":"format","font":"Palatino"}]}]})",
     "/paragraphs/0/content/0/font: the host has no font \"Palatino\""},
    {R"({"paragraphs":[{"content":[{"kind":"object","handle":1}]}]})",
     "/paragraphs/0/content/0: an object reference stands only first in an item with code 6 or 7"},
    {R"({"paragraphs":[{"table":"Z_TBL_NONE"}]})",
     "/paragraphs/0/table: unknown table tag \"Z_TBL_NONE\""},
    {R"({"paragraphs":[{"colour":1}]})", "/paragraphs/0/colour: unknown key"},
    {R"({"paragraphs":[{"content":[{"kind":"raw","bytes":"1"}]}]})",
     "/paragraphs/0/content/0/bytes: wants pairs of hex digits"},
    {R"({"paras":[]})", "/paras: unknown key"},
};

TEST(DocumentModel, NamesThePlaceOfAFault) {
  for (const FaultCase& c : kFaults) {
    tool::Document doc;
    std::string error;
    // These documents are all well-formed JSON, so json::parse takes them and the fault is left
    // for FromJson to find.
    EXPECT_FALSE(tool::FromJson(json::parse(c.document), Defaults(), doc, &error)) << c.document;
    EXPECT_EQ(error, c.message) << c.document;
  }
  json j;
  std::string error;
  // A syntax fault has no path, so it is placed by line and column. On the second line two spaces,
  // the quoted key of 12 characters, a colon, a space and the bracket fill columns 1 to 17, which
  // puts the stray comma at 18. Only that opening is compared.
  EXPECT_FALSE(tool::ParseJsonText("{\n  \"paragraphs\": [,]\n}", j, &error));
  EXPECT_EQ(error.substr(0, 18), "line 2, column 18:") << error;
}

TEST(DocumentModel, WritesWhatAPersonWrites) {
  // Fonts and colours by name and palette number; an item with no padding
  // given gets the importer's.
  json j = json::parse(R"({"paragraphs":[{"tag":"Heading","content":[
      {"kind":"format","font":"Courier","size":10,"colour":{"palette":2}},{"kind":"text","text":"x"},
      {"kind":"item","letter":"R","content":[{"kind":"text","text":"ab"}]}]}]})");
  tool::Document doc;
  std::string error;
  ASSERT_TRUE(tool::FromJson(j, Defaults(), doc, &error)) << error;
  // The second argument is left out, and the stream still gets its end code, as the "end" in the
  // expected notation shows.
  std::vector<uint8_t> bytes = tool::EncodeContent(doc.paragraphs[0].content);
  EXPECT_EQ(host::FormatStream(bytes),
            "{font=103 size=10 colour=5/5/0:0,0,255,0} \"x\" [R \"ab\" | pad 53] end");
}
}  // namespace
}  // namespace tagtext

namespace tagtext {
namespace {

// Whatever a JSON document holds, the stream the tool hands the module
// keeps the module inside it: random streams, exported.
TEST(DocumentModel, AnyDocumentExportsSafely) {
  testing::StreamGenerator generator(7);
  tool::Document doc;
  for (int i = 0; i < 400; ++i) {
    std::vector<uint8_t> bytes = generator.Next();
    tool::ModelParagraph& p = doc.paragraphs.emplace_back();
    p.content = tool::ParseContent(bytes.data(), bytes.size(), &p.terminated);
  }
  // All 400 paragraphs go through one export. The text written is not compared, only that the
  // module started with 1 and left the status at 0.
  host::ExportRecord record;
  testing::Export(tool::ToExportInput(doc), "", &record);
  EXPECT_EQ(record.initResult, 1);
  EXPECT_EQ(record.statusAtExit, 0u);
}

// convert hands an imported paragraph to the export straight from its
// stream: the same export input as through the model, refused exactly where
// the model's check refuses it, and then left as it was for that check.
TEST(DocumentModel, ImportedStreamsExportAsThroughTheModel) {
  using stream::kEndOfParagraph;
  // Written by hand: an end code in the middle with and without another at the end, an empty
  // stream, and one with no end code.
  std::vector<std::vector<uint8_t>> streams = {
      {'a', kEndOfParagraph, 'b', kEndOfParagraph}, {'a', kEndOfParagraph, 'b'}, {}, {'a'}};
  for (const cases::ExportCase* c : cases::AllExportCases())
    for (const auto& p : c->paragraphs) streams.push_back(testing::Bytes(p.stream));
  testing::StreamGenerator generator(20261222);
  for (int i = 0; i < 3000; ++i) streams.push_back(generator.Next());
  // `n` is taken before the loop, which appends to the list it walks; the shortened copies are not
  // shortened again.
  for (size_t i = 0, n = streams.size(); i < n; ++i)  // each unterminated too
    if (!streams[i].empty() && streams[i].back() == kEndOfParagraph)
      streams.emplace_back(streams[i].begin(), streams[i].end() - 1);
  size_t taken = 0, refused = 0;
  for (const std::vector<uint8_t>& bytes : streams) {
    host::DeliveredParagraph d{"\x01ody Text", "caf\xE9 > <$", 0x2000, true, bytes};
    // Built before the direct call, since that call leaves `d` as it was only when it refuses.
    const tool::ModelParagraph p = tool::ParagraphFromImport(d);
    const bool model = tool::CheckExportable(p, "", nullptr);
    host::ExportInput straight;
    // Stops the test on a mismatch, because the branches below take it that both ways agreed.
    ASSERT_EQ(tool::ExportInputFromImport(d, straight), model) << host::FormatStream(bytes);
    if (model) {
      const host::ExportInput e = tool::ExportInputFor(p);
      EXPECT_EQ(straight.stream, e.stream) << host::FormatStream(bytes);
      EXPECT_EQ(straight.tagName, e.tagName);
      EXPECT_EQ(straight.labelText, e.labelText);
      EXPECT_EQ(straight.tableFlags, e.tableFlags);
      ++taken;
    } else {
      EXPECT_EQ(d.stream, bytes);
      EXPECT_EQ(d.tagName, p.tag);
      ++refused;
    }
  }
  // Both branches have to be met, or the comparison would pass without having tested one of them.
  EXPECT_GT(taken, 3000u);
  EXPECT_GT(refused, 2u);
}

// The end the export would take a stream to, found by one search and by
// the walk over records and item heads: the same place, for streams whose
// end code stands only inside a record or an item head as for streams
// that hold it as a byte of their own.
TEST(DocumentModel, FindsTheExportEndAsTheWalkDoes) {
  using stream::kEndOfParagraph;
  std::vector<std::vector<uint8_t>> streams = {
      {}, {'a'}, {kEndOfParagraph}, {'a', kEndOfParagraph}};
  for (const cases::ExportCase* c : cases::AllExportCases())
    for (const auto& p : c->paragraphs) streams.push_back(testing::Bytes(p.stream));
  testing::StreamGenerator generator(20270104);
  for (int i = 0; i < 4000; ++i) {
    std::vector<uint8_t> bytes = generator.Next();
    // Without its closing end code, a stream can hold that code only further in, which is where
    // the two ways could differ.
    if (!bytes.empty() && bytes.back() == kEndOfParagraph) bytes.pop_back();
    streams.push_back(bytes);
    // The end code written over every byte in turn of the first stretch:
    // inside a record or an item head the walk steps over it.
    if (i % 20 == 0)
      for (size_t at = 0; at < std::min<size_t>(bytes.size(), 40); ++at) {
        // A fresh copy for each position, so that one byte at a time is overwritten. Every
        // twentieth stream gives at most 40 copies.
        std::vector<uint8_t> marked = bytes;
        marked[at] = kEndOfParagraph;
        streams.push_back(marked);
      }
  }
  size_t whole = 0, cut = 0, hidden = 0;
  for (const std::vector<uint8_t>& bytes : streams) {
    const size_t end = tool::ExportEndPlain(bytes);
    ASSERT_EQ(tool::ExportEnd(bytes), end) << host::FormatStream(bytes);
    const bool holdsCode = std::find(bytes.begin(), bytes.end(), kEndOfParagraph) != bytes.end();
    // A stream of 30 bytes with the code at 12 counts as cut if the end is 12. If the end is 30 it
    // counts as whole, and as hidden too, since the code was stepped over.
    end == bytes.size() ? ++whole : ++cut;
    if (holdsCode && end == bytes.size()) ++hidden;
  }
  EXPECT_GT(whole, 3000u);
  EXPECT_GT(cut, 100u);
  // Streams like these are where a plain search for the code would go wrong; with none among them,
  // agreement would prove little.
  EXPECT_GT(hidden, 20u) << "no stream held the end code only inside a record or head";
}

}  // namespace
}  // namespace tagtext

// The document reader: the fast reader, which fills the model from the
// parser's events, against the plain one, which reads a JSON value a
// paragraph. On every document both give the same paragraphs; on every
// fault the same message, whatever paragraphs came before it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/model/document_json.h"
#include "cli/model/document_model.h"
#include "cli/model/json_layout.h"
#include "cli/model/json_model_reader.h"
#include "cli/model/json_stream.h"
#include "tests/cases/case_tables.h"
#include "tests/support/test_support.h"

namespace tagtext {
namespace {

using tool::DocumentReader;

host::HostSettings Defaults() { return host::HostSettings{}; }

// What a reader hands on (each paragraph as its JSON, with its path) and
// what it says.
struct Reading {
  bool ok = false;
  std::vector<std::string> paragraphs;
  std::string error;
};

// Where the reader takes the text from: memory; a file, which it maps and
// reads in one block (in stretches by several threads when large); a pipe,
// which it can read only once.
enum class Source { kMemory, kFile, kPipe };

// `stopAt`: the callback refuses that paragraph, as the export does one it
// cannot write whole.
Reading Read(const std::string& text, DocumentReader reader, size_t stopAt = SIZE_MAX,
             Source source = Source::kMemory) {
  Reading r;
  int fd = -1;
  std::thread writer;
  if (source == Source::kFile) {
    std::string path = ::testing::TempDir() + "json_reader_XXXXXX";
    fd = ::mkstemp(path.data());
    EXPECT_GE(fd, 0);
    ::unlink(path.c_str());
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::lseek(fd, 0, SEEK_SET);
  } else if (source == Source::kPipe) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    fd = ends[0];
    writer = std::thread([&text, out = ends[1]] {
      for (size_t done = 0; done < text.size();) {
        ssize_t n = ::write(out, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      ::close(out);
    });
  }
  tool::JsonInput in = fd >= 0 ? tool::JsonInput(fd) : tool::JsonInput(std::string_view(text));
  host::HostSettings host = Defaults();
  r.ok = tool::ReadDocument(
      in, host,
      [&](tool::ModelParagraph& p, const std::string& path, std::string* message) {
        if (r.paragraphs.size() == stopAt) {
          *message = path + ": refused by the callback";
          return false;
        }
        r.paragraphs.push_back(path + " " + tool::ParagraphToJson(p, host).dump());
        return true;
      },
      &r.error, reader);
  if (writer.joinable()) {
    while (!in.AtEnd()) in.Consume(in.Window().size());  // the writer may wait for a reader
    writer.join();
  }
  if (fd >= 0) ::close(fd);
  return r;
}

void ExpectSame(const Reading& a, const Reading& b, const std::string& where) {
  EXPECT_EQ(a.ok, b.ok) << where;
  EXPECT_EQ(a.error, b.error) << where;
  EXPECT_EQ(a.paragraphs, b.paragraphs) << where;
}

// Every stream of the case tables, with tags, markers, labels and table
// tags of each sort, as a JSON document and as JSON Lines.
std::vector<std::string> GeneratedDocuments() {
  tool::Document doc;
  const char* tags[] = {"Body", "\x01", "\x02Heading 1", "caf\xE9", ""};
  uint32_t tables[] = {0, 0x2000, 0x12345};
  size_t n = 0;
  auto add = [&](const char* notation) {
    std::vector<uint8_t> bytes = testing::Bytes(notation);
    tool::ModelParagraph& p = doc.paragraphs.emplace_back();
    p.tag = tags[n % 5];
    p.label = n % 3 == 0 ? "" : "\xAB label \xBB";
    p.tableFlags = tables[n % 3];
    p.content = tool::ParseContent(bytes.data(), bytes.size(), &p.terminated);
    ++n;
  };
  for (const cases::ExportCase* c : cases::AllExportCases())
    for (const auto& p : c->paragraphs) add(p.stream);
  for (const auto& c : cases::RoundTripCases()) add(c.stream);
  host::HostSettings host = Defaults();
  std::string lines = tool::DocumentHeaderJson().dump() + "\n";
  for (const auto& p : doc.paragraphs) lines += tool::ParagraphToJson(p, host).dump() + "\n";
  return {tool::FormatDocumentJson(tool::ToJson(doc, host)), lines};
}

TEST(DocumentReader, FastAndPlainReadTheSameParagraphs) {
  for (const std::string& text : GeneratedDocuments()) {
    Reading plain = Read(text, DocumentReader::kPlain);
    ASSERT_TRUE(plain.ok) << plain.error;
    ASSERT_GT(plain.paragraphs.size(), 100u);
    // The fast reader alone takes it all: nothing fell back to the plain one.
    Reading fast = Read(text, DocumentReader::kFast);
    EXPECT_TRUE(fast.ok) << fast.error;
    ExpectSame(fast, plain, text.substr(0, 60));
    ExpectSame(Read(text, DocumentReader::kBest, 7), Read(text, DocumentReader::kPlain, 7),
               "stopped by the callback");
  }
}

// A file is mapped and read in one block, a large one in stretches by
// several threads; a pipe is read by the plain reader alone. Each gives the
// paragraphs and messages the plain reader gives from memory. Stretches of
// a few hundred bytes make a hundred of them of each document.
TEST(DocumentReader, FilesAndPipesReadAsMemory) {
  std::vector<std::string> texts = GeneratedDocuments();
  // Line ends where no paragraph begins: each element on a line of its own
  // in JSON Lines; stretches begin there and are not proven.
  std::string split = texts[1];
  for (size_t at = 0; (at = split.find("},{\"kind\"", at)) != std::string::npos; at += 3)
    split.replace(at, 2, "},\n");
  texts.push_back(split);
  for (size_t stretch : {size_t{300}, size_t{1} << 30}) {  // many stretches; one block
    size_t before = tool::SetStretchesForTesting(stretch, 3);
    for (const std::string& text : texts) {
      std::string where = text.substr(0, 40) + ", stretch " + std::to_string(stretch);
      Reading plain = Read(text, DocumentReader::kPlain);
      size_t late = plain.paragraphs.size() - 3;
      for (Source source : {Source::kFile, Source::kPipe}) {
        ExpectSame(Read(text, DocumentReader::kBest, SIZE_MAX, source), plain, where);
        for (size_t stop : {size_t{7}, late})
          ExpectSame(Read(text, DocumentReader::kBest, stop, source),
                     Read(text, DocumentReader::kPlain, stop), where + ", stopped");
      }
      // The fast reader alone takes the file whole.
      if (&text != &texts.back())
        ExpectSame(Read(text, DocumentReader::kFast, SIZE_MAX, Source::kFile), plain, where);
    }
    size_t read = tool::SetStretchesForTesting(1 << 18, 0) - before;
    if (stretch == 300)
      EXPECT_GT(read, 100u);
    else
      EXPECT_EQ(read, 0u);
  }
}

const char kHeader[] = "{\"format\":\"tagtext-document\",\"version\":1}\n";
const char kGood[] = R"({"tag":"A","content":[{"kind":"text","text":"ok"}]})";

// Forms a person writes, which the fast reader takes too.
const char* const kWritten[] = {
    R"({"paragraphs":[{"content":[{"kind":"format","font":"Courier","size":10.5,"colour":{"palette":2}},
        {"kind":"format","font":{"name":"Courier"},"weight":3,"weightBits":5,"style":"IU","styleBits":2,
         "inherit":"XA","inheritMask":9,"j":4,"percent":-7},
        {"kind":"format","font":{"id":-4},"colour":{"components":[1,2,3],"model":6}},
        {"kind":"format","colour":{"model":12,"second":1,"third":2,"components":[1,-2,3,4]}},
        {"kind":"item","content":[{"kind":"object","handle":77},{"kind":"raw","bytes":"41 4A"}],"letter":"R"},
        {"kind":"item","code":60,"length":3,"padding":0,"after":[{"kind":"code","code":"tab"}],"open":true}],
       "label":"\u00e9t\u00e9","tagMarker":"style-header","tag":"H","terminated":false,"table":"Z_TBL_CELL_BEG"}],
     "version":1,"format":"tagtext-document"})",
};

TEST(DocumentReader, FastReaderTakesWhatAPersonWrites) {
  for (const char* text : kWritten) {
    Reading plain = Read(text, DocumentReader::kPlain);
    EXPECT_TRUE(plain.ok) << plain.error;
    Reading fast = Read(text, DocumentReader::kFast);
    EXPECT_TRUE(fast.ok) << fast.error;
    ExpectSame(fast, plain, text);
  }
}

// Faults of every sort, and forms the fast reader leaves to the plain one,
// each after a good paragraph: the reader gives what the plain one gives.
const char* const kFaults[] = {
    // syntax, and files cut short
    "",
    "{",
    R"({"paragraphs":[)",
    R"({"paragraphs":[{"content":[{"kind":"text","text":"ab)",
    R"({"paragraphs":[{"tag":"A",}]})",
    R"({"paragraphs":[]} x)",
    "[1]",
    "\"text\"",
    R"({"paragraphs":[{"tag":"A"} {"tag":"B"}]})",
    "{\"paragraphs\":[{\"tag\":\"\xC1\x81\"}]}",
    "{\"paragraphs\":[{\"tag\":\"\xED\xA0\x80\"}]}",
    "{\"paragraphs\":[{\"tag\":\"a\x01\"}]}",
    R"({"paragraphs":[{"table":1e400}]})",
    R"({"paragraphs":[{"tag":"\udc00"}]})",
    R"({"paragraphs":[{"content":[{"kind":"format","font":{"id":1,"name":"\udc00"}}]}]})",
    R"({"paragraphs":[{"tag":"\ud800x"}]})",
    // the document
    R"({"paragraphs":{}})",
    R"({"format":"other","paragraphs":[]})",
    R"({"version":2,"paragraphs":[]})",
    R"({"paras":[]})",
    R"({"format":"tagtext-document"})",
    R"({"paragraphs":[],"paragraphs":[]})",
    // paragraphs: wrong types, unknown and twice-given keys
    R"({"paragraphs":[1]})",
    R"({"paragraphs":[{"tag":1}]})",
    R"({"paragraphs":[{"tagMarker":"x"}]})",
    R"({"paragraphs":[{"table":"NO_SUCH"}]})",
    R"({"paragraphs":[{"table":-1}]})",
    R"({"paragraphs":[{"terminated":1}]})",
    R"({"paragraphs":[{"content":{}}]})",
    R"({"paragraphs":[{"colour":1}]})",
    R"({"paragraphs":[{"tag":"a","tag":"b"}]})",
    R"({"paragraphs":[{"tag":"\u4e2d"}]})",
    R"({"paragraphs":[{"label":"a\u0000"}]})",
    // content elements
    R"({"paragraphs":[{"content":[1]}]})",
    R"({"paragraphs":[{"content":[{}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"picture"}]}]})",
    R"({"paragraphs":[{"content":[{"kind":7}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"text"}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"text","text":"a\tb"}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"text","text":"a","extra":1}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"text","kind":"text","text":"a"}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"code","code":"nothing"}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"raw","bytes":"1"}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"raw","bytes":"zz"}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"raw"}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"object","handle":1}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"item","code":60,"content":[{"kind":"object","handle":1}]}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"item","letter":"R","content":[{"kind":"text","text":"a"},{"kind":"object","handle":1}]}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"item","letter":"Z"}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"item","letter":"R","code":60}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"item"}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"item","code":256}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"item","code":60,"length":70000}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"item","code":60,"open":"yes"}]}]})",
    // formats and colours
    R"({"paragraphs":[{"content":[{"kind":"format","weight":12}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"format","weight":7.0}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"format","font":"Palatino"}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"format","font":{}}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"format","font":{"id":1,"size":2}}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"format","font":true}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"format","size":10.0001}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"format","size":"big"}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"format","style":"IQ"}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"format","inherit":"Z"}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"format","percent":128}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"format","styleBits":4294967296}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"format","colour":5}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"format","colour":{"second":1}}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"format","colour":{"model":5,"components":[1,2,3]}}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"format","colour":{"model":5,"components":[1,2,3,256]}}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"format","colour":{"model":12,"components":[1,200,3,4]}}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"format","colour":{"model":1,"components":[70000,1]}}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"format","colour":{"palette":99}}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"format","colour":{"palette":2,"model":5}}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"format","colour":{"model":5,"hue":1}}]}]})",
    // forms the plain reader takes and the fast one leaves to it
    R"({"paragraphs":[{"content":[{"text":"late kind","kind":"text"}]}]})",
    R"({"paragraphs":[{"content":[{"kind":"format","font":{"id":3,"name":5}}]}]})",
    R"({"version":1.0,"paragraphs":[]})",
};

std::vector<std::string> WithGoodParagraphs(const char* fault) {
  std::string doc = fault;
  // The fault after a good paragraph, where it has a paragraph list.
  size_t list = doc.find("\"paragraphs\":[");
  if (list != std::string::npos && doc.compare(list + 14, 1, "]") != 0)
    doc.insert(list + 14, std::string(kGood) + ",");
  std::vector<std::string> out = {fault, doc};
  // In JSON Lines: the same paragraph on a line after a good one.
  size_t start = std::string(fault).find("\"paragraphs\":[");
  if (start != std::string::npos) {
    std::string rest = std::string(fault).substr(start + 14);
    size_t end = rest.rfind("]}");
    if (end != std::string::npos && end > 0) rest = rest.substr(0, end);
    out.push_back(kHeader + std::string(kGood) + "\n" + rest + "\n" + kGood + "\n");
  }
  return out;
}

TEST(DocumentReader, FaultsReadAsThePlainReaderWordsThem) {
  for (const char* fault : kFaults)
    for (const std::string& text : WithGoodParagraphs(fault)) {
      Reading plain = Read(text, DocumentReader::kPlain);
      ExpectSame(Read(text, DocumentReader::kBest), plain, text);
      ExpectSame(Read(text, DocumentReader::kBest, SIZE_MAX, Source::kFile), plain, text);
    }
  // JSON Lines of its own: no header, a cut line, a value that is no object.
  for (const std::string& text :
       {std::string(kGood) + "\n" + kGood + "\n", kHeader + std::string("{\"tag\":"),
        kHeader + std::string(kGood) + "\n[]\n"})
    ExpectSame(Read(text, DocumentReader::kBest), Read(text, DocumentReader::kPlain), text);
}

// Each fault among many good paragraphs, read from a file by several
// threads: the paragraphs before it, then the plain reader's message.
TEST(DocumentReader, FaultsInStretchesReadAsThePlainReaderWordsThem) {
  tool::SetStretchesForTesting(300, 3);
  std::vector<std::string> texts = GeneratedDocuments();
  const std::string& doc = texts[0];
  const std::string& lines = texts[1];
  for (const char* fault : kFaults) {
    std::string list = fault;
    size_t start = list.find("\"paragraphs\":[");
    if (start == std::string::npos) continue;
    list = list.substr(start + 14);
    list = list.substr(0, list.rfind("]}"));
    if (list.empty()) continue;
    size_t inDoc = doc.find(",\n", doc.size() / 2) + 2;
    size_t inLines = lines.find('\n', lines.size() / 2) + 1;
    for (const std::string& text : {doc.substr(0, inDoc) + list + ",\n" + doc.substr(inDoc),
                                    lines.substr(0, inLines) + list + "\n" + lines.substr(inLines)})
      ExpectSame(Read(text, DocumentReader::kBest, SIZE_MAX, Source::kFile),
                 Read(text, DocumentReader::kPlain), fault);
  }
  // After the list: more than the document's end; a key given again.
  std::string end = doc.substr(doc.rfind(']'));
  for (const std::string& tail :
       {end + " x", std::string("],") + kGood + "}", std::string("],\"version\":1}")}) {
    std::string text = doc.substr(0, doc.rfind(']')) + tail;
    ExpectSame(Read(text, DocumentReader::kBest, SIZE_MAX, Source::kFile),
               Read(text, DocumentReader::kPlain), tail);
  }
  tool::SetStretchesForTesting(1 << 18, 0);
}

TEST(DocumentReader, FastReaderRefusesEveryFault) {
  // What it takes it must take whole: each fault stops it (the forms it
  // leaves to the plain reader are the last three of the table).
  for (size_t i = 0; i + 3 < std::size(kFaults); ++i) {
    Reading plain = Read(kFaults[i], DocumentReader::kPlain);
    EXPECT_FALSE(plain.ok) << kFaults[i];
    EXPECT_FALSE(Read(kFaults[i], DocumentReader::kFast).ok) << kFaults[i];
  }
}

// A string is bounded as written, escapes included, whatever reads it:
// at the bound it is read, one byte past it the reading stops there, with
// the place and the path; a backslash takes the next byte into the string.
TEST(DocumentReader, LongStringsStopAtTheirBound) {
  const size_t bound = tool::kJsonStringBound;
  const std::string head = R"({"paragraphs":[{"content":[{"kind":"text","text":")";
  const std::string tail = "\"}]}]}";
  auto repeat = [](const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  struct Case {
    const char* what;
    std::string text;  // the string as written, quotes left out
    bool ok;
  };
  const Case cases[] = {
      {"plain bytes at the bound", std::string(bound, 'a'), true},
      {"plain bytes past it", std::string(bound + 1, 'a'), false},
      {"escaped quotes at the bound", repeat("\\\"", bound / 2), true},
      {"escaped quotes past it", repeat("\\\"", bound / 2) + "a", false},
      {"escaped backslashes at the bound", repeat("\\\\", bound / 2), true},
      {"escapes of six bytes past it", repeat("\\u00e9", bound / 6) + "a", false},
  };
  const std::string refused =
      ": /paragraphs/0/content/0/text: a string longer than " + std::to_string(bound) +
      " bytes as written; no paragraph holds so much text, and the reading stops here";
  for (const Case& c : cases) {
    const std::string text = head + c.text + tail;
    Reading plain = Read(text, DocumentReader::kPlain);
    EXPECT_EQ(plain.ok, c.ok) << c.what << ": " << plain.error;
    if (!c.ok) {  // the byte past the bound, on the document's one line
      EXPECT_EQ(plain.error, "line 1, column " + std::to_string(head.size() + bound + 1) + refused)
          << c.what;
    }
    ExpectSame(Read(text, DocumentReader::kBest), plain, c.what);
    ExpectSame(Read(text, DocumentReader::kBest, SIZE_MAX, Source::kFile), plain, c.what);
    ExpectSame(Read(text, DocumentReader::kBest, SIZE_MAX, Source::kPipe), plain, c.what);
    // Among other paragraphs, read from a file in stretches by several threads.
    tool::SetStretchesForTesting(300, 3);
    std::string many = GeneratedDocuments()[0];
    size_t at = many.find(",\n", many.size() / 2) + 2;
    many.insert(at, "{\"content\":[{\"kind\":\"text\",\"text\":\"" + c.text + "\"}]},\n");
    ExpectSame(Read(many, DocumentReader::kBest, SIZE_MAX, Source::kFile),
               Read(many, DocumentReader::kPlain), std::string(c.what) + ", in stretches");
    tool::SetStretchesForTesting(1 << 18, 0);
  }
}

}  // namespace
}  // namespace tagtext

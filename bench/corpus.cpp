// The corpus generator. Each paragraph is built twice side by side, as tagged
// text (CR LF line ends, lines wrapped near 72 columns, a blank line between
// paragraphs) and as Markdown (LF line ends), from one stream of random
// choices, so that both files hold the same words in the same order.
#include "bench/corpus.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tagtext::bench {
namespace {

// splitmix64: tiny, fast, and the same sequence everywhere (the standard
// distributions are not specified bit for bit, so they are not used).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // Each call moves the state by an odd constant, modulo 2 to the 64th, and mixes a copy of it, so
  // the n-th number depends only on the seed and n. All choices of the generator draw from this
  // one sequence: adding, dropping or moving a single call changes what follows for a given seed.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number in [low, high].
  uint32_t Between(uint32_t low, uint32_t high) {
    // Needs low <= high. Both ends can come up: Between(3, 8) takes the remainder by 6, which is 0
    // to 5, and gives 3 to 8. The full 32-bit range is not possible, as the divisor would wrap to
    // 0.
    return low + static_cast<uint32_t>(Next() % (high - low + 1));
  }
  // True with probability percent / 100.
  bool Chance(uint32_t percent) { return Next() % 100 < percent; }

 private:
  uint64_t state_;
};

// clang-format off
constexpr std::string_view kWords[] = {
    "the",      "of",       "and",      "to",        "in",       "is",       "that",     "for",
    "it",       "as",       "was",      "with",      "be",       "by",       "on",       "not",
    "he",       "this",     "are",      "or",        "his",      "from",     "at",       "which",
    "but",      "have",     "an",       "had",       "they",     "you",      "were",     "their",
    "one",      "all",      "we",       "can",       "her",      "has",      "there",    "been",
    "if",       "more",     "when",     "will",      "would",    "who",      "so",       "no",
    "page",     "column",   "letter",   "printer",   "margin",   "chapter",  "paper",    "ink",
    "type",     "face",     "line",     "word",      "book",     "press",    "proof",    "sheet",
    "frame",    "layout",   "style",    "heading",   "caption",  "figure",   "table",    "index",
    "reader",   "writer",   "editor",   "house",     "evening",  "morning",  "river",    "garden",
    "window",   "winter",   "summer",   "village",   "harbour",  "journey",  "history",  "question",
    "answer",   "number",   "quietly",  "slowly",    "carefully", "always",  "never",    "again",
    "between",  "through",  "without",  "under",     "before",   "after",    "during",   "against",
    "small",    "large",    "early",    "late",      "bright",   "dark",     "narrow",   "wide",
    "simple",   "careful",  "certain",  "common",    "different", "possible", "public",  "special",
    "set",      "print",    "bind",     "fold",      "measure",  "align",    "justify",  "kern",
    "it's",     "don't",    "wasn't",   "couldn't",  "o'clock",  "reader's", "editor's", "they're",
    "paragraph", "typesetting", "composition", "illustration", "documentation", "arrangement",
    "correspondence", "manuscript", "publication", "typography", "legibility", "proportion",
    "Harrow",   "Lindqvist", "Marlowe", "Okonkwo",   "Petrakis", "Quennell", "Ravensworth", "Szabo",
};
// clang-format on

struct Accent {
  const char* code;    // the character code in tagged text
  const char* entity;  // the same character in Markdown
};
// The last two entries write characters already listed above in the <@...> form, so their entities
// repeat those of <233> and <252>.
constexpr std::array<Accent, 10> kAccents = {{
    {"<233>", "&#233;"},
    {"<232>", "&#232;"},
    {"<228>", "&#228;"},
    {"<246>", "&#246;"},
    {"<252>", "&#252;"},
    {"<241>", "&#241;"},
    {"<231>", "&#231;"},
    {"<224>", "&#224;"},
    {"<@233>", "&#233;"},
    {"<@252>", "&#252;"},
}};

// The first pair goes into the tagged text, the second into the Markdown. SpanWords puts the
// opening code before the first word and the closing code after the last, ahead of any
// punctuation.
struct Span {
  const char* open;
  const char* close;
  const char* mdOpen;
  const char* mdClose;
};
// Formatting as a writer of tagged text puts it, under the style header.
constexpr std::array<Span, 7> kSpans = {{
    {"<I>", "<I!>", "*", "*"},
    {"<B>", "<W0>", "**", "**"},
    {"<BI>", "<W0I!>", "***", "***"},
    {"<U>", "<U!>", "*", "*"},
    {"<P14>", "<P255>", "**", "**"},
    {"<F\"Courier\">", "<F255>", "`", "`"},
    {"<C2>", "<C255>", "*", "*"},
}};

// TaggedGroup picks by index, so its kMarkdown array must keep the same order and length: index 1
// is "List Item" here and "- " there.
constexpr std::array<std::string_view, 5> kTags = {"Heading 2", "List Item", "Caption", "Quote",
                                                   "Note"};

// Counted in bytes of the tagged line, codes included. The Markdown breaks at the same words, so
// its lines can come out longer or shorter.
constexpr std::size_t kWrapColumn = 72;

// Buffered output to one file.
class Output {
 public:
  // Append flushes at kChunk bytes, so the buffer holds less than that before an append. The extra
  // 70000 bytes then take a whole Long paragraph (under 62000 bytes plus one sentence) without the
  // buffer growing.
  explicit Output(std::FILE* file) : file_(file) { buffer_.reserve(kChunk + 70000); }
  void Append(std::string_view bytes) {
    // Without a file the bytes are dropped and not counted. This serves both the optional Markdown
    // file and the generator's ignored_ output.
    if (file_ == nullptr) return;
    buffer_.append(bytes);
    // Counts bytes accepted, buffered or not, so Run sees the size at once and still reaches its
    // target when writes fail.
    written_ += bytes.size();
    if (buffer_.size() >= kChunk) Flush();
  }
  bool Flush() {
    if (file_ != nullptr && !buffer_.empty()) {
      // A short write is remembered in ok_, which is not set back. Append ignores the result of
      // its Flush, so a failure in the middle of a run shows in the final one.
      if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) ok_ = false;
      buffer_.clear();
    }
    return ok_;
  }
  uint64_t written() const { return written_; }

 private:
  static constexpr std::size_t kChunk = 1 << 20;
  std::FILE* file_;
  std::string buffer_;
  uint64_t written_ = 0;
  bool ok_ = true;
};

// One paragraph in both notations. Words are separated by a blank, or by a
// line end when the tagged line would pass the wrap column.
class Paragraph {
 public:
  void Start(std::string_view taggedPrefix, std::string_view markdownPrefix) {
    tagged_.assign(taggedPrefix);
    markdown_.assign(markdownPrefix);
    // The tag counts against the wrap column: "@Heading 1 = " already fills 13 columns.
    column_ = tagged_.size();
    first_ = true;
  }
  void Word(std::string_view tagged, std::string_view markdown) {
    if (!first_) {
      // The 1 is the blank. At column 66 a word of 5 bytes ends at 72 and stays; one of 6 would
      // end at 73 and starts a new line. Words are not split, and the first one stays beside its
      // prefix whatever its length.
      if (column_ + 1 + tagged.size() > kWrapColumn) {
        tagged_ += "\r\n";
        markdown_ += '\n';
        column_ = 0;
      } else {
        tagged_ += ' ';
        markdown_ += ' ';
        ++column_;
      }
    }
    tagged_ += tagged;
    markdown_ += markdown;
    column_ += tagged.size();
    first_ = false;
  }
  void Finish(Output& tagged, Output& markdown) {
    // The first line end closes the last line and the second makes the blank one. The text is not
    // cleared here; the next Start replaces it.
    tagged_ += "\r\n\r\n";
    markdown_ += "\n\n";
    tagged.Append(tagged_);
    markdown.Append(markdown_);
  }
  std::size_t size() const { return tagged_.size(); }

 private:
  std::string tagged_;
  std::string markdown_;
  std::size_t column_ = 0;
  bool first_ = true;
};

// Concatenation by appends (operator+ on a literal trips a false -Wrestrict
// warning in GCC 12).
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string result;
  for (std::string_view part : parts) result.append(part);
  return result;
}

// Run chooses the kind of paragraph by shape; the methods for each kind fill paragraph_ word by
// word, and Finish sends it to the outputs. They all share that one paragraph_, so each paragraph
// must be finished before the next one starts, table tags included.
class Generator {
 public:
  Generator(Shape shape, uint64_t seed, std::FILE* tagged, std::FILE* markdown)
      : shape_(shape), random_(seed), tagged_(tagged), markdown_(markdown) {}

  bool Run(uint64_t target) {
    if (shape_ == Shape::Formatted || shape_ == Shape::Items) {
      tagged_.Append("@Z_STYLE70 = \r\n\r\n");  // style letters with "!" switch off
    }
    // Checked between rounds only, so a tagged group, or a table with its prose paragraph, is
    // completed past the target. The tagged file must not be null here, because written() would
    // stay 0.
    while (tagged_.written() < target) {
      switch (shape_) {
        case Shape::Prose:
        case Shape::Formatted:
        case Shape::Items:
        case Shape::Codes:
          // 33 to 88 words in steps of 11, which ProseParagraph turns into goals of 231 to 616
          // bytes.
          ProseParagraph(random_.Between(3, 8) * 11);
          break;
        case Shape::Tagged:
          TaggedGroup();
          break;
        case Shape::Tables:
          Table();
          ProseParagraph(random_.Between(2, 4) * 11);
          break;
        case Shape::Long:
          // The range is in bytes. Dividing by 7 undoes the 7 bytes per word of ProseParagraph, so
          // the goals run from 47999 to 61999 bytes.
          ProseParagraph(random_.Between(48000, 62000) / 7);
          break;
      }
    }
    return tagged_.Flush() && markdown_.Flush();
  }

 private:
  // The upper bound is the last index, as Between includes it. Changing the length of kWords
  // changes the remainder and so the words picked for every seed.
  std::string PickWord() { return std::string(kWords[random_.Between(0, std::size(kWords) - 1)]); }

  // A word of prose and its Markdown twin, with the shape's decoration.
  void PlainWord(std::string word, std::string_view punctuation, bool capital) {
    // Only a to z are changed, 32 being the distance to the capital in ASCII ('h' is 104, 'H' is
    // 72). Names that already start with a capital stay as they are.
    if (capital && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 32);
    std::string tagged = word;
    std::string markdown = word;
    // The shape is tested first, so the other shapes spend no random number here.
    if (shape_ == Shape::Codes && random_.Chance(20)) {
      const Accent& accent = kAccents[random_.Between(0, kAccents.size() - 1)];
      // At least one letter stays ahead of the code, and at the top of the range the code follows
      // the whole word. "page" split at 2 with the first accent gives "pa<233>ge" and
      // "pa&#233;ge".
      const std::size_t at = random_.Between(1, static_cast<uint32_t>(word.size()));
      tagged = Cat({word.substr(0, at), accent.code, word.substr(at)});
      markdown = Cat({word.substr(0, at), accent.entity, word.substr(at)});
    }
    tagged += punctuation;
    markdown += punctuation;
    paragraph_.Word(tagged, markdown);
  }

  // Words wrapped in one formatting span: the codes stick to the words.
  void SpanWords(uint32_t count, std::string_view punctuation) {
    // One span serves all the words, so it is drawn before the loop. Two words in <I> with a comma
    // become "<I>page" and "ink<I!>," beside "*page" and "ink*,". A single word takes both codes.
    const Span& span = kSpans[random_.Between(0, kSpans.size() - 1)];
    for (uint32_t i = 0; i < count; ++i) {
      std::string word = PickWord();
      std::string tagged = Cat({i == 0 ? span.open : "", word});
      std::string markdown = Cat({i == 0 ? span.mdOpen : "", word});
      if (i + 1 == count) {
        tagged += Cat({span.close, punctuation});
        markdown += Cat({span.mdClose, punctuation});
      }
      paragraph_.Word(tagged, markdown);
    }
  }

  // A special item: a footnote, a nested pair, a marker or an index entry.
  void ItemWords() {
    const uint32_t kind = random_.Between(0, 4);
    if (kind == 0 || kind == 1) {
      const uint32_t count = random_.Between(3, 8);
      // The nested entry is never the first word, which has to carry the opening "<$F". For kind 0
      // the value count is an index the loop does not reach, so nothing is nested.
      const uint32_t nestAt = kind == 1 ? random_.Between(1, count - 1) : count;
      for (uint32_t i = 0; i < count; ++i) {
        std::string word = PickWord();
        std::string tagged = Cat({i == 0 ? "<$F" : "", word});
        std::string markdown = Cat({i == 0 ? "[" : "", word});
        if (i == nestAt) {
          tagged = Cat({"<$I", word, ">"});
          markdown = Cat({"*", word, "*"});
        }
        // Tested after the nesting, so a nested last word closes twice: three words with nestAt 2
        // give "<$Fa b <$Ic>>" and "[a b *c*](#note)".
        if (i + 1 == count) {
          tagged += ">";
          markdown += "](#note)";
        }
        paragraph_.Word(tagged, markdown);
      }
    } else if (kind == 2) {
      std::string word = PickWord();
      paragraph_.Word(Cat({"<$M[", word, "]>"}), Cat({"[", word, "](", word, ")"}));
    } else if (kind == 3) {
      std::string word = PickWord();
      paragraph_.Word(Cat({"<$X", word, ">"}), Cat({"[", word, "](#index)"}));
    } else {
      // The two draws are separate declarators, which C++ evaluates from left to right. As
      // arguments of one function call their order would be up to the compiler, and the corpus
      // with it.
      std::string a = PickWord(), b = PickWord();
      paragraph_.Word(Cat({"<$F<I>", a, "<I!>"}), Cat({"[*", a, "*"}));
      paragraph_.Word(Cat({b, ">"}), Cat({b, "](#note)"}));
    }
  }

  void Sentence() {
    const uint32_t length = random_.Between(6, 16);
    uint32_t untilDecoration = random_.Between(3, 6);
    for (uint32_t i = 0; i < length; ++i) {
      const bool last = i + 1 == length;
      std::string_view punctuation;
      if (last) {
        // Of ten equally likely values, 0 to 7 give a full stop, 8 a question mark and 9 an
        // exclamation mark.
        const uint32_t end = random_.Between(0, 9);
        punctuation = end < 8 ? "." : end == 8 ? "?" : "!";
      } else if (random_.Chance(8)) {
        punctuation = ",";
      }
      // The countdown skips the first and last word. It runs and is redrawn in all shapes, though
      // only Formatted and Items act on it; the others go on to the cases below.
      if (i > 0 && !last && --untilDecoration == 0) {
        untilDecoration = random_.Between(3, 6);
        if (shape_ == Shape::Formatted) {
          // Not being last, i leaves length - 1 - i at 1 or more, and the cap keeps the last word
          // out of the span. With length 10 and i 7 the span takes at most words 7 and 8, leaving
          // 9 to end the sentence.
          const uint32_t count = std::min<uint32_t>(random_.Between(1, 3), length - 1 - i);
          SpanWords(count, punctuation);
          i += count - 1;
          continue;
        }
        if (shape_ == Shape::Items && random_.Chance(50)) {
          ItemWords();
          // The loop's own increment brings i back to the same place. i is above 0 here, so the
          // unsigned value cannot wrap.
          --i;  // the item comes on top of the sentence's words
          continue;
        }
      }
      if (!last && i > 0 && random_.Chance(4)) {  // a quotation, straight quotes
        std::string a = PickWord(), b = PickWord();
        paragraph_.Word(Cat({"\"", a}), Cat({"\"", a}));
        paragraph_.Word(Cat({b, "\"", punctuation}), Cat({b, "\"", punctuation}));
        // The quotation used two words, so it fills two places of the sentence.
        ++i;
        continue;
      }
      if (!last && i > 0 && random_.Chance(2)) {  // two hyphens, a dash
        std::string a = PickWord(), b = PickWord();
        // The joined pair passes to Word as one piece, so no line end can fall inside it, and it
        // fills a single place.
        paragraph_.Word(Cat({a, "--", b}), Cat({a, "--", b}));
        continue;
      }
      if (!last && i > 0 && random_.Chance(2)) {
        std::string a = PickWord(), b = PickWord();
        paragraph_.Word(Cat({"(", a}), Cat({"(", a}));
        paragraph_.Word(Cat({b, ")", punctuation}), Cat({b, ")", punctuation}));
        ++i;
        continue;
      }
      // The first word always gets here, since each case above requires i > 0; that is why only
      // this call deals with the capital.
      PlainWord(PickWord(), punctuation, i == 0);
    }
  }

  // A paragraph of about the given number of words.
  void ProseParagraph(uint32_t words) {
    paragraph_.Start("", "");
    // Seven bytes stand for an average word with its separator. Whole sentences are added until
    // the tagged text reaches the goal, so it can pass it by part of a sentence, and formatting
    // codes use up some of the room.
    const std::size_t bytes = static_cast<std::size_t>(words) * 7;
    while (paragraph_.size() < bytes) Sentence();
    paragraph_.Finish(tagged_, markdown_);
  }

  // A heading and a few short paragraphs, each under its own tag.
  void TaggedGroup() {
    paragraph_.Start("@Heading 1 = ", "# ");
    const uint32_t headingWords = random_.Between(2, 6);
    // Every heading word gets a capital, and there is no punctuation.
    for (uint32_t i = 0; i < headingWords; ++i) PlainWord(PickWord(), "", true);
    paragraph_.Finish(tagged_, markdown_);
    const uint32_t count = random_.Between(2, 6);
    for (uint32_t p = 0; p < count; ++p) {
      // Six outcomes for five tags, so each tag and the untagged case are equally likely.
      const uint32_t tag = random_.Between(0, kTags.size());  // one past the end: untagged
      if (tag == kTags.size()) {
        paragraph_.Start("", "");
      } else {
        const std::string prefix = Cat({"@", kTags[tag], " = "});
        static constexpr std::array<const char*, 5> kMarkdown = {"## ", "- ", "", "> ", ""};
        paragraph_.Start(prefix, kMarkdown[tag]);
      }
      Sentence();
      paragraph_.Finish(tagged_, markdown_);
    }
  }

  void TableLine(const char* tag) {
    // A tag line has no words. Its Markdown side, just a blank line, goes to ignored_ because
    // Table builds the pipe table itself.
    paragraph_.Start(tag, "");
    paragraph_.Finish(tagged_, ignored_);
  }

  // A table: one paragraph per table tag, one per cell, and a Markdown pipe
  // table of the same cells.
  void Table() {
    const uint32_t rows = random_.Between(3, 8);
    const uint32_t columns = random_.Between(2, 5);
    std::string markdown;
    TableLine("@Z_TBL_BEG = ");
    for (uint32_t r = 0; r < rows; ++r) {
      TableLine("@Z_TBL_ROW_BEG = ");
      markdown += '|';
      for (uint32_t c = 0; c < columns; ++c) {
        TableLine("@Z_TBL_CELL_BEG = ");
        paragraph_.Start("", "");
        // Four words of at most 14 letters with three blanks make 59 columns, so a cell is never
        // wrapped.
        const uint32_t words = random_.Between(1, 4);
        std::string cell;
        for (uint32_t w = 0; w < words; ++w) {
          std::string word = PickWord();
          paragraph_.Word(word, word);
          cell += Cat({" ", word});
        }
        paragraph_.Finish(tagged_, ignored_);
        // Each word brings its leading blank, so a row grows as "| page ink | line |".
        markdown += cell;
        markdown += " |";
        TableLine("@Z_TBL_CELL_END = ");
      }
      markdown += '\n';
      // Markdown tables need a delimiter row under the header row; two columns give "| --- | ---
      // |".
      if (r == 0) {
        markdown += '|';
        for (uint32_t c = 0; c < columns; ++c) markdown += " --- |";
        markdown += '\n';
      }
      TableLine("@Z_TBL_ROW_END = ");
    }
    TableLine("@Z_TBL_END = ");
    // The blank line ends the pipe table, so the paragraph after it is not read as another row.
    markdown += '\n';
    markdown_.Append(markdown);
  }

  Shape shape_;
  Random random_;
  Output tagged_;
  Output markdown_;
  Output ignored_{nullptr};
  Paragraph paragraph_;
};

struct ShapeEntry {
  const char* name;
  Shape shape;
};
// ParseShape and ShapeName both search this table. A new Shape needs an entry here, or its name is
// refused and it prints as "?".
constexpr std::array<ShapeEntry, 7> kShapes = {{
    {"prose", Shape::Prose},
    {"formatted", Shape::Formatted},
    {"tagged", Shape::Tagged},
    {"tables", Shape::Tables},
    {"items", Shape::Items},
    {"long", Shape::Long},
    {"codes", Shape::Codes},
}};

}  // namespace

bool ParseShape(const std::string& name, Shape& shape) {
  for (const ShapeEntry& entry : kShapes) {
    // The match is exact and case-sensitive; shape is left untouched when nothing matches.
    if (name == entry.name) {
      shape = entry.shape;
      return true;
    }
  }
  return false;
}

const char* ShapeName(Shape shape) {
  for (const ShapeEntry& entry : kShapes) {
    if (entry.shape == shape) return entry.name;
  }
  return "?";
}

bool GenerateCorpus(Shape shape, uint64_t targetBytes, uint64_t seed, std::FILE* tagged,
                    std::FILE* markdown) {
  // The files stay open and belong to the caller. The result covers the writes into the stdio
  // streams, so the caller still has to check fclose for data buffered there.
  Generator generator(shape, seed, tagged, markdown);
  return generator.Run(targetBytes);
}

}  // namespace tagtext::bench

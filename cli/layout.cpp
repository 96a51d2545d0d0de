/*
 * Turns a flat run of paragraphs into nested blocks of tables, rows and cells, and reads style,
 * weight and colour records. LayOut makes one pass with a Builder, which keeps a stack of open
 * tables: tags push, pop or reset its entries, and text goes to the innermost open cell, or to the
 * top level when no table is open. A row or cell that is needed and not open is opened on the way.
 * The style and colour functions further down share none of that state.
 */
#include "cli/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace tagtext::tool {

namespace {

using stream::kTableBegin;
using stream::kTableEnd;
constexpr uint32_t kRowBegin = TAGTEXT_TABLE_ROW_BEGIN, kRowEnd = TAGTEXT_TABLE_ROW_END,
                   kCellBegin = TAGTEXT_TABLE_CELL_BEGIN, kCellEnd = TAGTEXT_TABLE_CELL_END,
                   kHead = TAGTEXT_TABLE_HEAD, kBody = TAGTEXT_TABLE_BODY;

class Builder {
 public:
  std::list<Block> Run(const Document& doc) {
    for (size_t i = 0; i < doc.paragraphs.size(); ++i) {
      const ModelParagraph& p = doc.paragraphs[i];
      uint32_t flags = p.tableFlags & stream::kTableFlags;
      if (flags == 0) {
        Add(i);
        continue;
      }
      for (const stream::TableTag& tag : stream::kTableTags)  // lowest bit first
        if (flags & tag.flag) Tag(tag.flag);
      // Added after the tags have acted: on a paragraph that ends a table the text lands behind
      // that table, on one that begins a table in its first cell.
      if (!p.content.empty()) Add(i);  // a table tag paragraph with text of its own
    }
    return std::move(top_);
  }

 private:
  // One table under construction. The raw pointers stay good because std::list never moves its
  // elements as it grows; with a null row or cell, the next text opens a new one.
  struct Open {
    Block* table;
    TableRow* row = nullptr;
    TableCell* cell = nullptr;
    bool head = false;
  };

  std::list<Block>& Container() {
    if (open_.empty()) return top_;
    Open& t = open_.back();
    if (t.cell == nullptr) Cell();
    return open_.back().cell->blocks;
  }

  void Add(size_t paragraph) {
    Block b;
    b.paragraph = paragraph;
    Container().push_back(std::move(b));
  }

  void Table() {
    Block b;
    b.isTable = true;
    // Fetched before open_ grows: it may open a row and cell in the outer table to hold the new
    // one, and afterwards it would return a cell of the new table itself.
    std::list<Block>& into = Container();
    into.push_back(std::move(b));
    open_.push_back(Open{&into.back()});
  }
  void Row() {
    if (open_.empty()) Table();
    Open& t = open_.back();
    // The row copies the head flag as it stands now, so a head or body tag changes later rows
    // only.
    t.table->rows.emplace_back().head = t.head;
    t.row = &t.table->rows.back();
    t.cell = nullptr;
  }
  void Cell() {
    if (open_.empty()) Table();
    if (open_.back().row == nullptr) Row();
    Open& t = open_.back();
    t.cell = &t.row->cells.emplace_back();
  }

  void Tag(uint32_t bit) {
    switch (bit) {
      case kTableBegin:
        // Tables nested deeper than this continue the table they stand in:
        // the writers recurse once per level.
        if (open_.size() >= 50) {
          ++flattened_;
        } else {
          Table();
        }
        break;
      case kTableEnd:
        // After 52 begins, 50 tables are open and flattened_ is 2, so the next two ends only count
        // down and the third closes a table.
        if (flattened_ > 0) {
          --flattened_;
        } else if (!open_.empty()) {
          open_.pop_back();
        }
        break;
      case kRowBegin:
        Row();
        break;
      case kRowEnd:
        if (!open_.empty()) open_.back().row = nullptr, open_.back().cell = nullptr;
        break;
      case kCellBegin:
        Cell();
        break;
      case kCellEnd:
        if (!open_.empty()) open_.back().cell = nullptr;
        break;
      case kHead:
        if (!open_.empty()) open_.back().head = true;
        break;
      case kBody:
        if (!open_.empty()) open_.back().head = false;
        break;
      default:
        break;  // the column tags paragraph shapes nothing a reader sees
    }
  }

  std::list<Block> top_;
  std::vector<Open> open_;
  size_t flattened_ = 0;
};

std::string Rgb(double r, double g, double b) {
  auto c = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); };
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c(r), c(g), c(b));
  return buf;
}

// Expects h from 0 to below 360, s and v from 0 to 1. c is the spread between the largest and
// smallest channel, x the middle one, m the amount added to all three. With h 30, s 1, v 1, x is
// 0.5 and Rgb rounds the result to #ff8000.
std::string FromHsv(double h, double s, double v) {
  double c = v * s, x = c * (1 - std::fabs(std::fmod(h / 60.0, 2) - 1)), m = v - c;
  double r = 0, g = 0, b = 0;
  int sector = static_cast<int>(h / 60.0) % 6;
  switch (sector) {
    case 0:
      r = c, g = x;
      break;
    case 1:
      r = x, g = c;
      break;
    case 2:
      g = c, b = x;
      break;
    case 3:
      g = x, b = c;
      break;
    case 4:
      r = x, b = c;
      break;
    default:
      r = c, b = x;
      break;
  }
  return Rgb((r + m) * 255, (g + m) * 255, (b + m) * 255);
}

}  // namespace

std::list<Block> LayOut(const Document& document) { return Builder().Run(document); }

uint32_t EffectiveStyle(const stream::AttributeState& s) {
  if (s.styleBits == 0xFFFFFFFFu) return 0;
  // inheritMask bit -> the style bits of its group
  static constexpr uint32_t kGroups[6] = {1, 386, 64, 16, 512, 44};
  // The six groups split the ten low bits without overlap. With styleBits 3 and inheritMask 2,
  // group 386 (256 + 128 + 2) is cleared and 1 remains.
  uint32_t bits = s.styleBits & 0x3FFu;
  for (int i = 0; i < 6; ++i)
    if (s.inheritMask & (1u << i)) bits &= ~kGroups[i];
  return bits;
}

int WeightNumber(const stream::AttributeState& s) {
  for (int n = 1; n <= 9; ++n)
    if (s.weightBits == (1u << (n - 1))) return n;
  return 0;
}

// Colour models belong to the host; these are the readings of the reference
// host's palette and of the common models (CMYK, RGB, HSB, HLS, grey).
std::string CssColour(const ColourRecord& c) {
  const uint8_t* b = c.components;
  switch (c.model) {
    case 2:  // CMYK in percent
      return Rgb(255 * (1 - b[0] / 100.0) * (1 - b[3] / 100.0),
                 255 * (1 - b[1] / 100.0) * (1 - b[3] / 100.0),
                 255 * (1 - b[2] / 100.0) * (1 - b[3] / 100.0));
    case 3:  // CMYK 0-255
      return Rgb((255 - b[0]) * (255 - b[3]) / 255.0, (255 - b[1]) * (255 - b[3]) / 255.0,
                 (255 - b[2]) * (255 - b[3]) / 255.0);
    case 4:
    case 11:  // RGB
      return Rgb(b[0], b[1], b[2]);
    case 5:  // RGB in the order of the colour code: bytes 10, 9, 8
      return Rgb(b[2], b[1], b[0]);
    case 6:  // hue, saturation, brightness
      return FromHsv(stream::Load16(b) % 360, b[2] / 255.0, b[3] / 255.0);
    case 7: {  // hue, lightness, saturation
      double l = b[2] / 255.0, s = b[3] / 255.0;
      // Turns lightness into the brightness and saturation FromHsv takes: l 0.5 and s 1 give 1 and
      // 1. Black has v 0, and the test for it avoids a division by zero.
      double v = l + s * std::min(l, 1 - l);
      return FromHsv(stream::Load16(b) % 360, v == 0 ? 0 : 2 * (1 - l / v), v);
    }
    case 9:  // grey, 0 black
      return Rgb(b[0], b[0], b[0]);
    default:
      return "";
  }
}

}  // namespace tagtext::tool

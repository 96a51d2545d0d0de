/*
 * Turns the table flags on paragraphs into balanced open and close events, gathers those events
 * into a block tree, and reads style, weight and colour records into printable values. Add hands a
 * paragraph's flags one by one to Tag, which changes the stack of open tables and sends the
 * events, opening rows and cells that were left out. Finish has to follow the last Add, or open
 * tables never get their closing events. LayOut runs the whole path, with BlockTree relying on the
 * stream to have a cell open before anything is put inside a table.
 */
#include "cli/model/layout.h"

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

std::string Rgb(double r, double g, double b) {
  // Clamping before the cast keeps each channel to two hex digits, so the seven characters and
  // their NUL exactly fill buf.
  auto c = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); };
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c(r), c(g), c(b));
  return buf;
}

// Takes h in degrees, not negative, and s and v from 0 to 1. The largest channel is c + m, the
// smallest m, the middle one x + m: h = 90, s = v = 1 gives x = 0.5 in sector 1, hence #80ff00.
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

void LayoutStream::Add(const ModelParagraph& p) {
  // Counted even for a tag paragraph that sends no OnParagraph, so indexes stay positions in the
  // document.
  size_t index = count_++;
  uint32_t flags = p.tableFlags & stream::kTableFlags;
  if (flags == 0) {
    Container();
    to_.OnParagraph(p, index);
    return;
  }
  for (const stream::TableTag& tag : stream::kTableTags)  // lowest bit first
    if (flags & tag.flag) Tag(tag.flag);
  // The text follows all the paragraph's tags, so text on a table end lands after that table.
  if (!p.content.empty()) {  // a table tag paragraph with text of its own
    Container();
    to_.OnParagraph(p, index);
  }
}

void LayoutStream::Finish() {
  while (!open_.empty()) {
    CloseRow(open_.back());
    open_.pop_back();
    to_.OnCloseTable();
  }
  flattened_ = 0;
}

void LayoutStream::Break() {
  // Copied before closing, because CloseRow clears the row and cell marks that the reopening below
  // reads.
  std::vector<Open> was = open_;
  for (size_t i = open_.size(); i-- > 0;) {
    CloseRow(open_[i]);
    to_.OnCloseTable();
  }
  // Outermost first: each inner table reopens inside the cell just opened for the one around it.
  for (const Open& t : was) {
    to_.OnOpenTable();
    if (t.row) to_.OnOpenRow(t.head);
    if (t.cell) to_.OnOpenCell();
  }
  open_ = std::move(was);
}

// Where a paragraph or table goes: into the open cell, opening one if the
// innermost table has none.
void LayoutStream::Container() {
  if (!open_.empty() && !open_.back().cell) Cell();
}

void LayoutStream::Table() {
  Container();
  to_.OnOpenTable();
  open_.emplace_back();
}

void LayoutStream::Row() {
  if (open_.empty()) Table();
  // Taken only after Table(), whose emplace_back may move the stack's elements.
  Open& t = open_.back();
  CloseRow(t);
  // The head mark is read as the row opens, so a head or body tag affects later rows, not the one
  // already open.
  to_.OnOpenRow(t.head);
  t.row = true;
}

void LayoutStream::Cell() {
  if (open_.empty()) Table();
  if (!open_.back().row) Row();
  Open& t = open_.back();
  CloseCell(t);
  to_.OnOpenCell();
  t.cell = true;
}

void LayoutStream::CloseCell(Open& t) {
  if (!t.cell) return;
  t.cell = false;
  to_.OnCloseCell();
}

void LayoutStream::CloseRow(Open& t) {
  CloseCell(t);
  if (!t.row) return;
  t.row = false;
  to_.OnCloseRow();
}

void LayoutStream::Tag(uint32_t bit) {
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
      // Ends pair with the flattened begins first: after 52 begins, two ends only count down and
      // the third closes the 50th table.
      if (flattened_ > 0) {
        --flattened_;
      } else if (!open_.empty()) {
        CloseRow(open_.back());
        open_.pop_back();
        to_.OnCloseTable();
      }
      break;
    case kRowBegin:
      Row();
      break;
    case kRowEnd:
      if (!open_.empty()) CloseRow(open_.back());
      break;
    case kCellBegin:
      Cell();
      break;
    case kCellEnd:
      if (!open_.empty()) CloseCell(open_.back());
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

std::list<Block>& BlockTree::Container() {
  if (tables_.empty()) return blocks;
  // Needs an open row and cell in the innermost table; back() on an empty list is undefined.
  return tables_.back()->rows.back().cells.back().blocks;
}

void BlockTree::OnOpenTable() {
  Block b;
  b.isTable = true;
  std::list<Block>& into = Container();
  into.push_back(std::move(b));
  // The pointer stays good while siblings are added, since list elements do not move.
  tables_.push_back(&into.back());
}

void BlockTree::OnCloseTable() { tables_.pop_back(); }

void BlockTree::OnOpenRow(bool head) { tables_.back()->rows.emplace_back().head = head; }

void BlockTree::OnOpenCell() { tables_.back()->rows.back().cells.emplace_back(); }

void BlockTree::OnParagraph(const ModelParagraph&, size_t index) {
  Block b;
  b.paragraph = index - base;
  Container().push_back(std::move(b));
}

std::list<Block> LayOut(const Document& document) {
  BlockTree tree;
  LayoutStream layout(tree);
  for (const ModelParagraph& p : document.paragraphs) layout.Add(p);
  layout.Finish();
  // The move is needed because a member, unlike a local variable, would be copied on return.
  return std::move(tree.blocks);
}

uint32_t EffectiveStyle(const stream::AttributeState& s) {
  if (s.styleBits == stream::kBitsNone) return 0;
  uint32_t bits = s.styleBits & stream::kAllStyleBits;
  for (int i = 0; i < 6; ++i)
    if (s.inheritMask & (1u << i)) bits &= ~stream::kInheritedStyles[i];
  return bits;
}

int WeightNumber(const stream::AttributeState& s) {
  for (int n = 1; n <= 9; ++n)
    if (s.weightBits == stream::WeightOfDigit(static_cast<uint32_t>(n))) return n;
  return 0;
}

// Colour models belong to the host; these are the readings of the reference
// host's palette and of the common models (CMYK, RGB, HSB, HLS, grey).
std::string CssColour(const ColourRecord& c) {
  const uint8_t* b = c.components;
  switch (c.model) {
    case 2:  // CMYK in percent
      // Black scales all three channels: 0, 50, 100, 20 gives 204, 102, 0, or #cc6600.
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
      // Converts lightness to the brightness FromHsv wants: l = 0.4, s = 1 gives v = 0.8 and
      // saturation 1. Black has v = 0, which must not reach the division.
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

// The document as a reader sees its structure: paragraphs and tables, built
// from the table tags (table, head, body, row and cell paragraphs). Used by
// the HTML preview and the pandoc writer. A table tag out of place is taken
// kindly: a cell without a row or table opens them, and whatever is still
// open at the end of the document is closed there.
//
// The structure comes as events, a paragraph at a time (LayoutStream), so
// that a writer need hold nothing; BlockTree gathers the events into a tree
// for a writer whose format wants a table whole.
#pragma once

#include <cstddef>
#include <list>
#include <vector>

#include "cli/model/document_model.h"

namespace tagtext::tool {

struct Block;
struct TableCell {
  std::list<Block> blocks;
};
struct TableRow {
  std::list<TableCell> cells;
  bool head = false;
};
struct Block {
  bool isTable = false;
  size_t paragraph = 0;  // index into the document, for a paragraph block
  std::list<TableRow> rows;
};

class LayoutEvents {
 public:
  virtual ~LayoutEvents() = default;
  virtual void OnOpenTable() = 0;
  virtual void OnCloseTable() = 0;
  virtual void OnOpenRow(bool head) = 0;
  virtual void OnCloseRow() = 0;
  virtual void OnOpenCell() = 0;
  virtual void OnCloseCell() = 0;
  // `index` counts every paragraph given to the stream, from 0.
  virtual void OnParagraph(const ModelParagraph& paragraph, size_t index) = 0;
};

class LayoutStream {
 public:
  explicit LayoutStream(LayoutEvents& to) : to_(to) {}
  void Add(const ModelParagraph& paragraph);
  // Closes whatever is still open (the end of the document).
  void Finish();
  // Closes every open table and opens the same nesting again (rows and
  // cells included), so that a writer can let go of what it holds.
  void Break();
  size_t openTables() const { return open_.size(); }

 private:
  struct Open {
    bool row = false, cell = false, head = false;
  };
  void Container();
  void Table();
  void Row();
  void Cell();
  void CloseCell(Open& t);
  void CloseRow(Open& t);
  void Tag(uint32_t bit);

  LayoutEvents& to_;
  size_t count_ = 0;
  std::vector<Open> open_;
  size_t flattened_ = 0;
};

// The events as a tree.
class BlockTree : public LayoutEvents {
 public:
  std::list<Block> blocks;

  void OnOpenTable() override;
  void OnCloseTable() override;
  void OnOpenRow(bool head) override;
  void OnCloseRow() override {}
  void OnOpenCell() override;
  void OnCloseCell() override {}
  void OnParagraph(const ModelParagraph& paragraph, size_t index) override;
  // A block's `paragraph` is its index less this.
  size_t base = 0;

 private:
  std::list<Block>& Container();
  std::vector<Block*> tables_;
};

std::list<Block> LayOut(const Document& document);

// The formatting in force, as the style letters a reader sees: styleBits
// without the groups that inheritMask marks inherited (0 in the none state).
uint32_t EffectiveStyle(const stream::AttributeState& state);
// Weight 1-9, or 0 when no single weight is set.
int WeightNumber(const stream::AttributeState& state);
// "#rrggbb" for the colour models whose meaning is common; "" otherwise.
std::string CssColour(const ColourRecord& colour);

}  // namespace tagtext::tool

// The document as a reader sees its structure: paragraphs and tables, built
// from the table tags (table, head, body, row and cell paragraphs). Used by
// the HTML preview and the pandoc writer. A table tag out of place is taken
// kindly: a cell without a row or table opens them, and whatever is still
// open at the end of the document is closed there.
#pragma once

#include <cstddef>
#include <list>

#include "cli/document_model.h"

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

std::list<Block> LayOut(const Document& document);

// The formatting in force, as the style letters a reader sees: styleBits
// without the groups that inheritMask marks inherited (0 in the none state).
uint32_t EffectiveStyle(const stream::AttributeState& state);
// Weight 1-9, or 0 when no single weight is set.
int WeightNumber(const stream::AttributeState& state);
// "#rrggbb" for the colour models whose meaning is common; "" otherwise.
std::string CssColour(const ColourRecord& colour);

}  // namespace tagtext::tool

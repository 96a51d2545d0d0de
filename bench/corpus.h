// Seeded corpora for the benchmarks: tagged text of a given size in one of
// several shapes, and the same content as Markdown for the peer parsers.
// The same shape, size and seed give the same bytes on every machine.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tagtext::bench {

enum class Shape {
  Prose,      // plain paragraphs of sentences
  Formatted,  // prose with an inline formatting span every few words
  Tagged,     // many short paragraphs under paragraph tags
  Tables,     // tables: a paragraph per table tag and per cell
  Items,      // prose with special items, some nested
  Long,       // paragraphs of 48 to 62 KB, close to the paragraph bound
  Codes,      // prose whose words carry character codes
};

// "prose", "formatted", ...; false for an unknown name.
bool ParseShape(const std::string& name, Shape& shape);
const char* ShapeName(Shape shape);

// Writes at least targetBytes of tagged text (whole paragraphs; it stops at
// the first paragraph end past the target) to tagged, and the same content
// as Markdown to markdown (which may be null). Returns false on a write error.
bool GenerateCorpus(Shape shape, uint64_t targetBytes, uint64_t seed, std::FILE* tagged,
                    std::FILE* markdown);

}  // namespace tagtext::bench

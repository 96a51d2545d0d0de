/* The paragraph stream: the bytes in which host and filter exchange one
 * paragraph (PutParagraphText on import, FilterExportData on export).
 *
 * Bytes 32-255 are characters; bytes below 32 are stream codes. An attribute
 * record (36 bytes, first and last byte 24) carries the whole character
 * formatting in force from its place on; an item frame (item begin 26, a
 * 16-bit item length, the item code, content, item end 27) holds one special
 * item; an object reference (6 and a 32-bit handle) names a host object at
 * the start of an object or reference item. Every multi-byte value is
 * little-endian on every platform. The stream ends with the end-of-paragraph
 * code 25: the interface passes no length, so a host keeps every record,
 * item head and object reference whole before it.
 *
 * Valid C and C++; the module's own vocabulary is built on these names. */
#ifndef TAGTEXT_PARAGRAPH_STREAM_H
#define TAGTEXT_PARAGRAPH_STREAM_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "host_services.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Stream codes. */
#define TAGTEXT_OBJECT_REFERENCE 6 /* + 32-bit handle; first content byte of items 6 and 7 */
#define TAGTEXT_TAB 9
#define TAGTEXT_LINE_BREAK 13
#define TAGTEXT_UNDERSCORE_CODE 17
#define TAGTEXT_TILDE_CODE 18
#define TAGTEXT_PLUS_CODE 19
#define TAGTEXT_BAR_CODE 20
#define TAGTEXT_FIXED_SPACE 21
#define TAGTEXT_MINUS_CODE 22
#define TAGTEXT_RECORD 24 /* first and last byte of an attribute record */
#define TAGTEXT_END_OF_PARAGRAPH 25
#define TAGTEXT_ITEM_BEGIN 26
#define TAGTEXT_ITEM_END 27
#define TAGTEXT_E_CODE 28

/* Sizes. */
#define TAGTEXT_RECORD_SIZE 36
#define TAGTEXT_OBJECT_REFERENCE_SIZE 5
#define TAGTEXT_ITEM_HEAD_SIZE 4 /* item begin, item length (2 bytes), item code */

/* The attribute record's fields, as offsets from its first byte. */
#define TAGTEXT_RECORD_INHERIT_MASK 1 /* 8-bit; 63: everything inherited */
#define TAGTEXT_RECORD_RESERVED 2     /* 2 bytes, written as 0 */
#define TAGTEXT_RECORD_FONT_ID 4      /* signed 32-bit; -1 none */
#define TAGTEXT_RECORD_FONT_SIZE 8    /* signed 32-bit thousandths; -1 none */
#define TAGTEXT_RECORD_STYLE_BITS 12  /* 32-bit; all ones none */
#define TAGTEXT_RECORD_WEIGHT_BITS 16 /* 32-bit, one bit of nine; all ones none */
#define TAGTEXT_RECORD_COLOUR 20      /* 12 bytes, a ColourRecord in stream byte order */
#define TAGTEXT_RECORD_J_VALUE 32     /* 8-bit */
#define TAGTEXT_RECORD_PERCENT 33     /* signed 8-bit */
#define TAGTEXT_RECORD_THIRD_VALUE 34 /* the low byte of the colour's third value */
#define TAGTEXT_RECORD_CLOSE 35       /* the closing 24 */
#define TAGTEXT_COLOUR_MODEL 0        /* within the colour: 16-bit; 0 no colour */
#define TAGTEXT_COLOUR_SECOND_VALUE 2 /* 16-bit */
#define TAGTEXT_COLOUR_THIRD_VALUE 4  /* 32-bit */
#define TAGTEXT_COLOUR_COMPONENTS 8   /* 4 bytes */
#define TAGTEXT_COLOUR_SIZE 12

/* An item frame's fields, as offsets from its item begin. */
#define TAGTEXT_ITEM_LENGTH 1 /* 16-bit: from the item code to the counted end */
#define TAGTEXT_ITEM_CODE 3

/* Item codes, by the letter the import reads ("<$" letter ... ">"). */
#define TAGTEXT_ITEM_I 0
#define TAGTEXT_ITEM_S 1
#define TAGTEXT_ITEM_F 2
#define TAGTEXT_ITEM_A 3
#define TAGTEXT_ITEM_AMPERSAND 4
#define TAGTEXT_ITEM_PARAMETER 5 /* "!" */
#define TAGTEXT_ITEM_OBJECT 6    /* "E": typography off; from a host, an object reference */
#define TAGTEXT_ITEM_REFERENCE 7 /* "R" */
#define TAGTEXT_ITEM_B 8
#define TAGTEXT_ITEM_BRACKETED 9 /* "M": copied up to its first "]" */
#define TAGTEXT_ITEM_V 10
#define TAGTEXT_ITEM_O 11
#define TAGTEXT_ITEM_D 12
#define TAGTEXT_ITEM_LABEL 13 /* "T" */
#define TAGTEXT_ITEM_X 14
#define TAGTEXT_ITEM_OPEN_BRACKET 15  /* "[" */
#define TAGTEXT_ITEM_CLOSE_BRACKET 16 /* "]" */
#define TAGTEXT_ITEM_N 17
#define TAGTEXT_ITEM_EQUALS 18 /* "=" */
#define TAGTEXT_ITEM_G 19
#define TAGTEXT_ITEM_Q 20
#define TAGTEXT_ITEM_SEARCH 21 /* "U" */
#define TAGTEXT_ITEM_CODE_COUNT 22

/* Item flags, OR-ed into the word ReportItemFlags receives. */
#define TAGTEXT_ITEM_FLAG_F_OR_N 2u
#define TAGTEXT_ITEM_FLAG_AMPERSAND 4u

/* Table flags: the tag names Z_TBL_BEG ... Z_TBL_COL_TAGS, one bit each
 * (SetParagraphTableFlags on import, the export's table flags). */
#define TAGTEXT_TABLE_BEGIN 0x800u
#define TAGTEXT_TABLE_END 0x1000u
#define TAGTEXT_TABLE_ROW_BEGIN 0x2000u
#define TAGTEXT_TABLE_ROW_END 0x4000u
#define TAGTEXT_TABLE_CELL_BEGIN 0x8000u
#define TAGTEXT_TABLE_CELL_END 0x10000u
#define TAGTEXT_TABLE_HEAD 0x20000u
#define TAGTEXT_TABLE_BODY 0x40000u
#define TAGTEXT_TABLE_COLUMN_TAGS 0x80000u
#define TAGTEXT_TABLE_FLAGS 0xFF800u

/* The first byte of a tag name that NewParagraph receives: a tag equal to the
 * host's default tag name, and the style header's tag, come with their first
 * character replaced by these markers. */
#define TAGTEXT_DEFAULT_TAG_MARKER 1
#define TAGTEXT_HEADER_MARKER 2

/* The import stops taking text into a paragraph at this many bytes: such a
 * paragraph is delivered cut (status 4) and ends the import. */
#define TAGTEXT_PARAGRAPH_BOUND 65485u

/* Little-endian access. */
static inline uint16_t tagtext_load16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static inline uint32_t tagtext_load32(const uint8_t *p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static inline void tagtext_store16(uint8_t *p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
static inline void tagtext_store32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

/* Fills 36 bytes with a record in the none state: everything inherited, no
 * font, size, style, weight or colour. */
static inline void tagtext_record_init(uint8_t *record) {
  memset(record, 0, TAGTEXT_RECORD_SIZE);
  record[0] = TAGTEXT_RECORD;
  record[TAGTEXT_RECORD_INHERIT_MASK] = 63;
  memset(record + TAGTEXT_RECORD_FONT_ID, 0xFF, 16); /* font, size, style, weight: none */
  record[TAGTEXT_RECORD_COLOUR + TAGTEXT_COLOUR_SECOND_VALUE] = 5;
  record[TAGTEXT_RECORD_CLOSE] = TAGTEXT_RECORD;
}
static inline void tagtext_record_set_font(uint8_t *record, int32_t fontId) {
  tagtext_store32(record + TAGTEXT_RECORD_FONT_ID, (uint32_t)fontId);
}
static inline int32_t tagtext_record_font(const uint8_t *record) {
  return (int32_t)tagtext_load32(record + TAGTEXT_RECORD_FONT_ID);
}
/* The size in thousandths: 12 points is 12000. */
static inline void tagtext_record_set_size(uint8_t *record, int32_t thousandths) {
  tagtext_store32(record + TAGTEXT_RECORD_FONT_SIZE, (uint32_t)thousandths);
}
static inline int32_t tagtext_record_size(const uint8_t *record) {
  return (int32_t)tagtext_load32(record + TAGTEXT_RECORD_FONT_SIZE);
}
static inline void tagtext_record_set_style(uint8_t *record, uint32_t styleBits) {
  tagtext_store32(record + TAGTEXT_RECORD_STYLE_BITS, styleBits);
}
static inline uint32_t tagtext_record_style(const uint8_t *record) {
  return tagtext_load32(record + TAGTEXT_RECORD_STYLE_BITS);
}
/* The weight 1 to 9 (7 is bold) is the bit 1 << (weight - 1). */
static inline void tagtext_record_set_weight(uint8_t *record, int weight) {
  tagtext_store32(record + TAGTEXT_RECORD_WEIGHT_BITS, 1u << (weight - 1));
}
static inline uint32_t tagtext_record_weight_bits(const uint8_t *record) {
  return tagtext_load32(record + TAGTEXT_RECORD_WEIGHT_BITS);
}
static inline void tagtext_record_set_colour(uint8_t *record, const ColourRecord *colour) {
  uint8_t *c = record + TAGTEXT_RECORD_COLOUR;
  tagtext_store16(c + TAGTEXT_COLOUR_MODEL, colour->model);
  tagtext_store16(c + TAGTEXT_COLOUR_SECOND_VALUE, colour->secondValue);
  tagtext_store32(c + TAGTEXT_COLOUR_THIRD_VALUE, colour->thirdValue);
  memcpy(c + TAGTEXT_COLOUR_COMPONENTS, colour->components, 4);
  record[TAGTEXT_RECORD_THIRD_VALUE] = (uint8_t)colour->thirdValue;
}
static inline ColourRecord tagtext_record_colour(const uint8_t *record) {
  const uint8_t *c = record + TAGTEXT_RECORD_COLOUR;
  ColourRecord colour;
  colour.model = tagtext_load16(c + TAGTEXT_COLOUR_MODEL);
  colour.secondValue = tagtext_load16(c + TAGTEXT_COLOUR_SECOND_VALUE);
  colour.thirdValue = tagtext_load32(c + TAGTEXT_COLOUR_THIRD_VALUE);
  memcpy(colour.components, c + TAGTEXT_COLOUR_COMPONENTS, 4);
  return colour;
}

/* Item frames. An item's counted end lies itemLength bytes after its item
 * code; between the counted end and the item end stand the item's padding
 * (zero bytes) and, at most, records and further content. */
static inline void tagtext_item_head(uint8_t *head, uint8_t itemCode, uint16_t itemLength) {
  head[0] = TAGTEXT_ITEM_BEGIN;
  tagtext_store16(head + TAGTEXT_ITEM_LENGTH, itemLength);
  head[TAGTEXT_ITEM_CODE] = itemCode;
}
static inline uint8_t tagtext_item_code(const uint8_t *head) { return head[TAGTEXT_ITEM_CODE]; }
static inline uint16_t tagtext_item_length(const uint8_t *head) {
  return tagtext_load16(head + TAGTEXT_ITEM_LENGTH);
}
/* The position of the counted end, from the position of the item begin. */
static inline size_t tagtext_item_counted_end(const uint8_t *stream, size_t itemBegin) {
  return itemBegin + TAGTEXT_ITEM_CODE + tagtext_item_length(stream + itemBegin);
}
/* An object reference: 5 bytes. */
static inline void tagtext_object_reference(uint8_t *p, uint32_t handle) {
  p[0] = TAGTEXT_OBJECT_REFERENCE;
  tagtext_store32(p + 1, handle);
}
static inline uint32_t tagtext_object_handle(const uint8_t *reference) {
  return tagtext_load32(reference + 1);
}

#ifdef __cplusplus
}
#endif

#endif /* TAGTEXT_PARAGRAPH_STREAM_H */

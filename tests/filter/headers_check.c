/* The public headers are valid C; their layout checks run here too, and the
 * stream helpers are used from C as a host would use them. */
#include <tagtext/filter_api.h>
#include <tagtext/host_services.h>
#include <tagtext/paragraph_stream.h>

int tagtext_headers_compile_as_c(void) {
  HostServices table = {0};
  ColourRecord colour = {0, 5, 0, {0, 0, 0, 0}};
  return (int)(sizeof table + sizeof colour);
}

/* "a", a record (font 3, 12 points, weight 7, colour model 3), "b", a Q item
 * holding "q", an object item holding object 9 and its padding, the end. */
size_t tagtext_build_stream_in_c(uint8_t *out) {
  size_t n = 0;
  ColourRecord colour = {3, 5, 300, {1, 2, 3, 4}};
  out[n++] = 'a';
  tagtext_record_init(out + n);
  tagtext_record_set_font(out + n, 3);
  tagtext_record_set_size(out + n, 12000);
  tagtext_record_set_weight(out + n, 7);
  tagtext_record_set_colour(out + n, &colour);
  n += TAGTEXT_RECORD_SIZE;
  out[n++] = 'b';
  tagtext_item_head(out + n, TAGTEXT_ITEM_Q, 2); /* the item code and "q" */
  n += TAGTEXT_ITEM_HEAD_SIZE;
  out[n++] = 'q';
  out[n++] = TAGTEXT_ITEM_END;
  tagtext_item_head(out + n, TAGTEXT_ITEM_OBJECT, 1 + TAGTEXT_OBJECT_REFERENCE_SIZE);
  n += TAGTEXT_ITEM_HEAD_SIZE;
  tagtext_object_reference(out + n, 9);
  n += TAGTEXT_OBJECT_REFERENCE_SIZE;
  out[n++] = TAGTEXT_ITEM_END;
  out[n++] = TAGTEXT_END_OF_PARAGRAPH;
  return n;
}

/* What the helpers read back from the record at the stream's second byte. */
int tagtext_read_stream_in_c(const uint8_t *stream) {
  const uint8_t *record = stream + 1;
  ColourRecord colour = tagtext_record_colour(record);
  size_t item = 1 + TAGTEXT_RECORD_SIZE + 1;
  return record[0] == TAGTEXT_RECORD && tagtext_record_font(record) == 3 &&
         tagtext_record_size(record) == 12000 && tagtext_record_weight_bits(record) == 64u &&
         tagtext_record_style(record) == 0xFFFFFFFFu && colour.model == 3 &&
         colour.thirdValue == 300 && colour.components[3] == 4 &&
         tagtext_item_code(stream + item) == TAGTEXT_ITEM_Q &&
         tagtext_item_length(stream + item) == 2 &&
         tagtext_item_counted_end(stream, item) == item + 5 &&
         tagtext_object_handle(stream + item + 6 + TAGTEXT_ITEM_HEAD_SIZE) == 9;
}

/* Both public headers are valid C; their layout checks run here too. */
#include "filter/filter_api.h"
#include "filter/host_services.h"

int tagtext_headers_compile_as_c(void) {
  HostServices table = {0};
  ColourRecord colour = {0, 5, 0, {0, 0, 0, 0}};
  return (int)(sizeof table + sizeof colour);
}

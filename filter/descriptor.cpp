// The descriptor block: static data a host may read to list the filter.
#include "tagtext/filter_api.h"

extern "C" {
const FilterDescriptorBlock FilterDescriptor = {
    "TAGTEXT",
    1,
    sizeof(FilterDescriptorBlock),
    "*.TXT",
    "ASCII",
    "7-Bit ASCII Text Filter",
    "tagtext filter module. Copyright (c) 2026 tagtext. All rights reserved.",
};
}

// The importer's record writer: one 36-byte attribute record for the
// current formatting, overwriting a record written just before it.
#pragma once

#include "import/import_job.h"

namespace tagtext {

void AppendAttributeRecord(ImportJob& job);

}  // namespace tagtext

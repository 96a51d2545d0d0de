// The filter module as linked into this program.
#include "host/reference_host.h"
#include "tagtext/filter_api.h"

namespace tagtext::host {

FilterModule LinkedFilterModule() {
  FilterModule m;
  m.importInit = &FilterImportInit;
  m.importData = &FilterImportData;
  m.importExit = &FilterImportExit;
  m.exportInit = &FilterExportInit;
  m.exportData = &FilterExportData;
  m.exportExit = &FilterExportExit;
  return m;
}

}  // namespace tagtext::host

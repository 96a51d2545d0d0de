#include "tests/cases/case_tables.h"

namespace tagtext::cases {

const std::vector<ImportCase>& ScannerCases() {
  static const std::vector<ImportCase> cases = {
  };
  return cases;
}

}  // namespace tagtext::cases

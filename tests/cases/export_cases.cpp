#include "tests/cases/case_tables.h"

namespace tagtext::cases {

const std::vector<ExportCase>& ExportCases() {
  static const std::vector<ExportCase> cases = {
  };
  return cases;
}

}  // namespace tagtext::cases

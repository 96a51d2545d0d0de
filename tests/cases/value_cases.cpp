#include "tests/cases/case_tables.h"

namespace tagtext::cases {

const std::vector<ImportCase>& ValueCases() {
  static const std::vector<ImportCase> cases = {
  };
  return cases;
}

}  // namespace tagtext::cases

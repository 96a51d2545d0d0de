#include "tests/cases/case_tables.h"

namespace tagtext::cases {

const std::vector<RoundTripCase>& RoundTripCases() {
  static const std::vector<RoundTripCase> cases = {
  };
  return cases;
}

}  // namespace tagtext::cases

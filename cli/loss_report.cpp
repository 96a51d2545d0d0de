/*
 * Writes the losses of one file to a stream, as one JSON object per line or as text lines up to a
 * limit with a closing count, and returns false when strict mode turns losses into a failure.
 */
#include "cli/loss_report.h"

#include <nlohmann/json.hpp>
#include <ostream>

namespace tagtext::tool {

bool ReportLosses(const std::string& file, const std::vector<Loss>& losses,
                  const ReportOptions& options, std::ostream& out) {
  if (!options.quiet) {
    size_t shown = 0;
    for (const Loss& loss : losses) {
      if (options.json) {
        // Every loss in JSON: a program reading it wants them all.
        nlohmann::ordered_json j = {
            {"file", file},           {"paragraph", loss.paragraph}, {"character", loss.character},
            {"block", loss.block},    {"severity", "warning"},       {"code", loss.code},
            {"message", loss.message}};
        out << j.dump() << "\n";
        continue;
      }
      if (shown == options.max) break;
      ++shown;
      out << file << ": ";
      // Paragraph 0 marks a loss that belongs to the document as a whole.
      if (loss.paragraph != 0)
        out << "paragraph " << loss.paragraph << ", character " << loss.character << ": ";
      else
        out << "document: ";
      out << "warning: " << loss.message << " [" << loss.code << "]\n";
    }
    // With 7 losses and a max of 5, five lines appear and this one counts 2 more.
    if (!options.json && losses.size() > shown)
      out << file << ": and " << (losses.size() - shown) << " more losses (the first " << shown
          << " are shown)\n";
    if (!options.json && !losses.empty())
      out << file << ": " << losses.size() << (losses.size() == 1 ? " construct" : " constructs")
          << " the tagged text cannot carry" << (options.strict ? " (--strict: failed)" : "")
          << "\n";
  }
  // The verdict does not depend on quiet: a strict run with losses fails even when nothing was
  // printed.
  return !(options.strict && !losses.empty());
}

}  // namespace tagtext::tool

/*
 * Turns the losses of a conversion into the findings' Report records, so that one printer serves
 * both, then adds a closing count line of its own. The names come from a table expanded from
 * TAGTEXT_LOSSES, and the result carries --strict back to the caller.
 */
#include "cli/findings/loss_report.h"

#include <iostream>

#include "cli/findings/findings_report.h"

namespace tagtext::tool {

const std::vector<LossInfo>& AllLosses() {
#define TAGTEXT_LOSS_ROW(enumerator, number, name) {LossCode::enumerator, name},
  static const std::vector<LossInfo> kLosses = {TAGTEXT_LOSSES(TAGTEXT_LOSS_ROW)};
#undef TAGTEXT_LOSS_ROW
  return kLosses;
}

const char* LossName(LossCode code) {
  for (const LossInfo& l : AllLosses())
    if (l.code == code) return l.name;
  return "";
}

bool ReportLosses(const std::string& file, const std::vector<Loss>& losses,
                  const ReportOptions& options) {
  std::vector<Report> reports;
  reports.reserve(losses.size());
  for (const Loss& loss : losses) {
    Report r;
    r.inFile = false;
    r.lossCode = LossName(loss.code);
    r.message = loss.message;
    r.paragraph = static_cast<uint32_t>(loss.paragraph);
    r.character = loss.character;
    r.words = loss.words;
    r.block = loss.block;
    r.line = loss.line;
    r.column = loss.column;
    reports.push_back(std::move(r));
  }
  TellOptions tell;
  tell.quiet = options.quiet;
  tell.strict = options.strict;
  tell.json = options.json;
  TellFindings(file, reports, tell);
  // The count line is plain text, so JSON output goes without it and stays one object a line.
  if (!options.quiet && !options.json && !losses.empty())
    std::cerr << file << ": " << losses.size()
              << (losses.size() == 1 ? " construct" : " constructs") << " " << options.carrier
              << " cannot carry" << (options.strict ? " (--strict: failed)" : "") << "\n";
  // Independent of quiet: two losses with both quiet and strict set give no count line but still
  // return false.
  return !(options.strict && !losses.empty());
}

}  // namespace tagtext::tool

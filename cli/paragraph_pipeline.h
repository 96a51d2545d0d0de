// Hands the paragraphs an import delivers to a second thread that writes
// them, so that the module reads on while the writer formats. The module's
// calls stay on the thread that makes them; the consumer sees the
// paragraphs in the order delivered, on one thread. Memory stays bounded:
// a batch being filled, at most two waiting, one being written.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "host/reference_host.h"

namespace tagtext::tool {

class ParagraphPipeline {
 public:
  using Consumer = std::function<void(host::DeliveredParagraph&)>;
  // With a second thread where ToolThreads() allows; else each paragraph is
  // handed to `consume` at once, on the caller's thread.
  explicit ParagraphPipeline(Consumer consume);
  // Consumes what was given, then ends the thread.
  ~ParagraphPipeline();
  ParagraphPipeline(const ParagraphPipeline&) = delete;
  ParagraphPipeline& operator=(const ParagraphPipeline&) = delete;

  bool threaded() const { return worker_ != nullptr; }
  // Takes the paragraph (it is moved from).
  void Put(host::DeliveredParagraph& d);
  // Returns once every paragraph given is consumed, and throws what the
  // consumer threw (the paragraphs after that are dropped).
  void Finish();

 private:
  class Worker;
  using Batch = std::vector<host::DeliveredParagraph>;

  Consumer consume_;
  std::unique_ptr<Worker> worker_;
  Batch batch_;
  size_t batchBytes_ = 0;
};

}  // namespace tagtext::tool

// The document read straight into the model: rapidjson's SAX reader drives
// a small state machine, one state a JSON path level, that fills each
// paragraph without a JSON value in between. It takes the forms a document
// is written in and nothing else: at anything it does not take (a fault of
// any kind, or a form it leaves to the plain reader, such as a content
// element whose "kind" is not its first key) it stops and says how many
// paragraphs it handed on, and the caller reads the input again with the
// plain reader (cli/model/json_stream.h), which words every message.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "cli/model/document_model.h"
#include "cli/model/json_stream.h"
#include "host/reference_host.h"

namespace tagtext::tool {

enum class FastRead {
  kDone,     // the whole document was read and handed on
  kStopped,  // the paragraph callback said false (its message in `error`)
  kRefused,  // the input holds something this reader does not take
};

FastRead ReadDocumentFast(
    JsonInput& in, const host::HostSettings& host,
    const std::function<bool(ModelParagraph&, const std::string&, std::string*)>& paragraph,
    size_t* delivered, std::string* error);

// A large mapped document is read by several threads, a stretch of about
// `bytes` each; `threads` readers (0: as the processors allow). For tests,
// which read small documents in stretches of a few bytes; returns how many
// stretches were read so far.
size_t SetStretchesForTesting(size_t bytes, size_t threads);

}  // namespace tagtext::tool

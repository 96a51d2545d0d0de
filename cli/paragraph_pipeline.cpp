#include "cli/paragraph_pipeline.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "cli/output.h"

namespace tagtext::tool {

namespace {

// A batch goes on at this many paragraphs or stream bytes, whichever comes
// first: few hand-overs, and little held.
constexpr size_t kBatchParagraphs = 256, kBatchBytes = 1 << 18, kWaiting = 2;

}  // namespace

class ParagraphPipeline::Worker {
 public:
  explicit Worker(const Consumer& consume) : consume_(consume), thread_([this] { Run(); }) {}
  ~Worker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      work_.notify_one();  // under the lock, as thread checkers expect
    }
    thread_.join();
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Queues `batch` once there is room; it gets an emptied one back.
  void Send(Batch& batch) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return waiting_.size() < kWaiting; });
    waiting_.push_back(std::move(batch));
    if (spare_.empty()) {
      batch = Batch();
    } else {
      batch = std::move(spare_.back());
      spare_.pop_back();
    }
    work_.notify_one();
  }
  // Waits until every batch sent is consumed; the consumer's exception, if any.
  std::exception_ptr Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return waiting_.empty() && !busy_; });
    return thrown_;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return !waiting_.empty() || stop_; });
      if (waiting_.empty()) return;
      Batch batch = std::move(waiting_.front());
      waiting_.pop_front();
      busy_ = true;
      const bool failed = thrown_ != nullptr;
      room_.notify_all();
      lock.unlock();
      std::exception_ptr thrown;
      if (!failed) {
        try {
          for (host::DeliveredParagraph& d : batch) consume_(d);
        } catch (...) {
          thrown = std::current_exception();
        }
      }
      batch.clear();
      lock.lock();
      if (thrown != nullptr) thrown_ = thrown;
      spare_.push_back(std::move(batch));
      busy_ = false;
      room_.notify_all();
    }
  }

  const Consumer& consume_;
  std::mutex mutex_;
  std::condition_variable work_, room_;
  std::deque<Batch> waiting_;
  std::vector<Batch> spare_;
  bool busy_ = false, stop_ = false;
  std::exception_ptr thrown_;
  std::thread thread_;  // last: it starts once the rest is made
};

ParagraphPipeline::ParagraphPipeline(Consumer consume) : consume_(std::move(consume)) {
  if (!ToolThreads()) return;
  try {
    worker_ = std::make_unique<Worker>(consume_);
  } catch (const std::system_error&) {
    // No thread to be had: each paragraph is consumed as it comes.
  }
  batch_.reserve(kBatchParagraphs);
}

ParagraphPipeline::~ParagraphPipeline() {
  if (worker_ != nullptr && !batch_.empty()) worker_->Send(batch_);
}

void ParagraphPipeline::Put(host::DeliveredParagraph& d) {
  if (worker_ == nullptr) {
    consume_(d);
    return;
  }
  batchBytes_ += d.stream.size();
  batch_.push_back(std::move(d));
  if (batch_.size() < kBatchParagraphs && batchBytes_ < kBatchBytes) return;
  worker_->Send(batch_);
  batch_.reserve(kBatchParagraphs);
  batchBytes_ = 0;
}

void ParagraphPipeline::Finish() {
  if (worker_ == nullptr) return;
  if (!batch_.empty()) worker_->Send(batch_);
  batchBytes_ = 0;
  std::exception_ptr thrown = worker_->Wait();
  if (thrown != nullptr) std::rethrow_exception(thrown);
}

}  // namespace tagtext::tool

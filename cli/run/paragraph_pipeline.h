// Hands paragraphs from one thread to a second that takes them on, so that
// the first reads on while the second formats: the module's import hands
// its paragraphs to the one that builds model paragraphs, which hands those
// to the one that writes them. The consumer sees the paragraphs in the
// order given, all on one thread. Memory stays bounded: a batch being
// filled, at most two waiting, one being taken.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/support/output.h"

namespace tagtext::tool {

template <class Paragraph>
class Pipeline {
 public:
  using Consumer = std::function<void(Paragraph&)>;
  // With a second thread where ToolThreads() allows; else each paragraph is
  // handed to `consume` at once, on the caller's thread.
  explicit Pipeline(Consumer consume) : consume_(std::move(consume)) {
    if (!ToolThreads()) return;
    try {
      worker_ = std::make_unique<Worker>(consume_);
    } catch (const std::system_error&) {
      // No thread to be had: each paragraph is consumed as it comes.
    }
    batch_.reserve(kBatchParagraphs);
  }
  // Consumes what was given, then ends the thread.
  ~Pipeline() {
    if (worker_ != nullptr && !batch_.empty()) worker_->Send(batch_);
  }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  bool threaded() const { return worker_ != nullptr; }
  // Takes the paragraph (it is moved from); `bytes`: about what it holds.
  void Put(Paragraph& p, size_t bytes) {
    if (worker_ == nullptr) {
      consume_(p);
      return;
    }
    batchBytes_ += bytes;
    batch_.push_back(std::move(p));
    // One consumed paragraph freed for each one given, on this thread, which
    // made what it holds: memory goes back and out again as it would with
    // no second thread. Freed on the consumer's thread, or a batch at a
    // time, its allocator paid about a fifth of the formatting's time.
    if (usedNext_ < used_.size()) {
      Paragraph freed = std::move(used_[usedNext_++]);
    }
    if (batch_.size() < kBatchParagraphs && batchBytes_ < kBatchBytes) return;
    SendBatch();
  }
  // Returns once every paragraph given is consumed, and throws what the
  // consumer threw (the paragraphs after that are dropped).
  void Finish() {
    if (worker_ == nullptr) return;
    if (!batch_.empty()) SendBatch();
    std::exception_ptr thrown = worker_->Wait();
    if (thrown != nullptr) std::rethrow_exception(thrown);
  }

 private:
  // A batch goes on at this many paragraphs or bytes, whichever comes
  // first: few hand-overs, and little held.
  static constexpr size_t kBatchParagraphs = 256, kBatchBytes = 1 << 18, kWaiting = 2;
  using Batch = std::vector<Paragraph>;

  void SendBatch() {
    used_.clear();  // what is left of the batch consumed before
    Batch next = std::move(used_);
    used_ = worker_->Send(batch_);
    usedNext_ = 0;
    batch_ = std::move(next);
    batch_.reserve(kBatchParagraphs);
    batchBytes_ = 0;
  }

  class Worker {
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

    // Queues `batch` once there is room; gives back a batch consumed
    // before (its paragraphs as the consumer left them), or an empty one.
    Batch Send(Batch& batch) {
      Batch consumed;
      std::unique_lock<std::mutex> lock(mutex_);
      room_.wait(lock, [this] { return waiting_.size() < kWaiting; });
      waiting_.push_back(std::move(batch));
      if (!spare_.empty()) {
        consumed = std::move(spare_.back());
        spare_.pop_back();
      }
      work_.notify_one();
      return consumed;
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
            for (Paragraph& p : batch) consume_(p);
          } catch (...) {
            thrown = std::current_exception();
          }
        }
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

  Consumer consume_;
  std::unique_ptr<Worker> worker_;
  Batch batch_;
  size_t batchBytes_ = 0;
  Batch used_;  // consumed, freed one by one as paragraphs are given
  size_t usedNext_ = 0;
};

}  // namespace tagtext::tool

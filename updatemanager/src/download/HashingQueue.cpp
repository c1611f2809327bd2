/*
 * Block pointers go round from free_ through the writer to given_ and back. Both threads run Hash
 * and walk given_ at their own pace; whichever finishes a block second returns it. Places are kept
 * as running numbers, not positions, so popping the front does not disturb the other thread. One
 * condition variable serves the writer and both threads, hence notify_all.
 */
#include "download/HashingQueue.h"

#include <algorithm>

namespace Vintrel::Engine {

namespace {

constexpr int kMd5 = 0;
constexpr int kSha256 = 1;

}  // namespace

HashingQueue::HashingQueue(FileDigests& digests)
    : digests_(digests), storage_(kHashingBlocks, std::vector<char>(kHashingBlockSize)) {
  for (auto& block : storage_) free_.push_back(block.data());
  md5_ = std::thread([this] { Hash(kMd5); });
  try {
    sha256_ = std::thread([this] { Hash(kSha256); });
  } catch (...) {
    // Left running, the first thread would end the process with this
    // object; the caller gets the error instead.
    Close();
    throw;
  }
}

void HashingQueue::Close() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (md5_.joinable()) md5_.join();
  if (sha256_.joinable()) sha256_.join();
}

HashingQueue::~HashingQueue() { Close(); }

char* HashingQueue::Take() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !free_.empty(); });
  char* block = free_.back();
  free_.pop_back();
  return block;
}

void HashingQueue::Give(char* block, std::size_t size) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    given_.push_back({block, size});
  }
  changed_.notify_all();
}

void HashingQueue::Drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return given_.empty(); });
  if (error_) std::rethrow_exception(error_);
}

void HashingQueue::Hash(int digest) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return closing_ || next_[digest] < front_number_ + given_.size(); });
    // Closing alone does not end a thread: it leaves once no block is left for its digest.
    if (next_[digest] == front_number_ + given_.size()) return;
    // With front_number_ 5 and the next number 7, this is given_[2].
    const Given given = given_[static_cast<std::size_t>(next_[digest] - front_number_)];
    // The block cannot be freed while unlocked, because this digest's number has not moved past it
    // yet.
    lock.unlock();
    std::exception_ptr failed;
    try {
      if (digest == kMd5) {
        digests_.UpdateMd5(given.block, given.size);
      } else {
        digests_.UpdateSha256(given.block, given.size);
      }
    } catch (...) {
      failed = std::current_exception();
    }
    lock.lock();
    // A failed block is still counted below, so blocks keep coming free and Drain can end and
    // raise the error.
    if (failed && !error_) error_ = failed;
    ++next_[digest];
    // A block both digests have taken is free again.
    bool freed = false;
    while (!given_.empty() && std::min(next_[kMd5], next_[kSha256]) > front_number_) {
      free_.push_back(given_.front().block);
      given_.pop_front();
      ++front_number_;
      freed = true;
    }
    if (freed) changed_.notify_all();
  }
}

}  // namespace Vintrel::Engine

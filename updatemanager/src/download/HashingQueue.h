// HashingQueue: the blocks of a file being written, hashed beside the
// writing. It owns a fixed set of blocks: the writer takes a free one,
// fills it, writes it to the file and gives it back here; one thread feeds
// it to MD5 and another to SHA-256, and it is free again once both have.
// The blocks are the writer's buffer and the queue at once, so a download
// holds no more than kHashingBlocks * kHashingBlockSize bytes. The writer
// waits only while every block is still being hashed.
//
// Shared between the writer and the two hashing threads: the blocks given
// and the free ones, under one lock.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/FileDigest.h"

namespace Vintrel::Engine {

constexpr std::size_t kHashingBlockSize = 256 * 1024;
constexpr std::size_t kHashingBlocks = 4;

class HashingQueue {
 public:
  // Feeds `digests`, which must outlive this and are not touched by anyone
  // else until Drain has returned. Raises std::system_error when a thread
  // cannot be started.
  explicit HashingQueue(FileDigests& digests);
  // Hashes what was given, then stops the threads.
  ~HashingQueue();
  HashingQueue(const HashingQueue&) = delete;
  HashingQueue& operator=(const HashingQueue&) = delete;

  // A free block of kHashingBlockSize bytes; waits while none is.
  char* Take();
  // Queues the first `size` bytes of `block`, taken from here, for both
  // digests.
  void Give(char* block, std::size_t size);
  // Waits until every byte given is in both digests. Raises what a digest
  // raised.
  void Drain();

 private:
  struct Given {
    char* block;
    std::size_t size;
  };

  void Hash(int digest);
  // Lets the threads hash what was given, then ends them.
  void Close();

  FileDigests& digests_;
  std::vector<std::vector<char>> storage_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<char*> free_;
  // Given and not yet hashed by both; the front is the oldest, number
  // `front_number_` in the order of giving.
  std::deque<Given> given_;
  std::uint64_t front_number_ = 0;
  // For each digest, the number of the next block it hashes.
  std::uint64_t next_[2] = {0, 0};
  bool closing_ = false;
  std::exception_ptr error_;
  std::thread md5_;
  std::thread sha256_;
};

}  // namespace Vintrel::Engine

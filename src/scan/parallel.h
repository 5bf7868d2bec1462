// Searching ahead of the walk on several threads. Worker threads read the
// messages of the area being scanned through handles of their own and decide,
// for each, which topic lines hit it and where; the walk itself stays on the
// calling thread and is unchanged: it reads each message, asks the window,
// makes the copies, the reports and the deletions in message order. Where a
// worker's decisions are ready for the message in hand and were made on the
// same header strings, attribute and text, byte for byte, the walk takes them
// instead of searching; anything else (a message the base changed, a number
// that moved, a text too long to keep) it searches itself. What a run writes
// is therefore that of a run on one thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/pass.h"
#include "scan/search_plan.h"
#include "vellum/vellum.h"

namespace sorvan {

class MessageWindow;

// A topic line that hit a message, and where its deciding term matched.
struct LineDecision {
    uint32_t line = 0;
    int term = -1;  // -1: the attributes decided
    SearchField field = SearchField::None;
    size_t offset = 0;  // in the searched string; MATCH_NOT_LOCATED when the plan vouched for it
};

// What the walk hands over to be compared: the current message as it read it.
struct MessageInputs {
    const vellum::MessageHeader& header;
    const char* text;  // null when the text was not read
    uint32_t textLength;
};

class ParallelSearch {
public:
    // `workers` threads (at least 1), idle until an area begins.
    explicit ParallelSearch(unsigned workers);
    ~ParallelSearch();
    ParallelSearch(const ParallelSearch&) = delete;
    ParallelSearch& operator=(const ParallelSearch&) = delete;

    // The walk of `area` starts: its messages are searched ahead from
    // number 1 on. `window` is asked mayConsider only; `needsText`: the
    // walk reads every tested message's text; `handOver`: the messages
    // decided stay open for the walk to take (takeMessage), which then
    // reads what the worker read instead of opening the message again (a
    // *.MSG area without deletions: a handle depends on nothing else).
    void beginArea(const PassArea& area, const MessageWindow& window, bool needsText, bool handOver = false);
    // The walk ended: the workers leave the area (each finishes the message
    // in hand) and close their handles before this returns.
    void endArea();

    // Message `number` as the worker that decided it opened it, when it
    // was kept open for the walk; null otherwise (the walk opens it).
    std::unique_ptr<vellum::MessageHandle> takeMessage(uint32_t number);

    // The walk deleted a message of a JAM base: the later ones moved down.
    void deleted() { ++deletions_; }

    // The decisions for message `number` of the walk, when a worker made
    // them on exactly these inputs; null otherwise (the walk then searches).
    // Valid until the next call.
    const std::vector<LineDecision>* decisionsFor(uint32_t number, const MessageInputs& inputs);

    // Tests: the walk waits for the workers to reach a chunk instead of
    // searching it itself, so that what the workers decide is what the walk
    // takes, however the threads are scheduled.
    void waitForWorkers() { patient_ = true; }

    // Messages a worker decided and the walk took (for tests).
    uint64_t taken() const { return taken_; }
    uint64_t handedOver() const { return handedOver_; }
    unsigned heldLimit() const { return heldLimit_; }

    // Messages a chunk of the area holds, and the text bytes it keeps at most.
    static constexpr uint32_t CHUNK_MESSAGES = 128;
    static constexpr size_t CHUNK_TEXT_BYTES = size_t{384} << 10;
    // Messages kept open for the walk at most, over all chunks (fewer when
    // the descriptors the process may open are fewer).
    static constexpr unsigned MAX_HELD_MESSAGES = 4096;

private:
    struct Slot;
    struct Chunk;
    struct Worker;

    void work(Worker& worker);
    void fill(Worker& worker, Chunk& chunk, uint64_t index);
    bool decide(Worker& worker, Chunk& chunk, Slot& slot, uint32_t number);
    bool abandoned(uint64_t generation) const;
    Chunk* claimedChunk(uint64_t index);
    Slot* readySlot(Chunk& chunk, uint32_t at);
    static bool sameInputs(const Chunk& chunk, const Slot& slot, const MessageInputs& inputs);

    std::mutex mutex_;
    std::condition_variable workReady_;  // workers wait for an area or room
    std::condition_variable chunkDone_;  // the walk waits for a chunk
    bool quit_ = false;
    // The area being searched; generation_ counts areas, so that a worker
    // knows when the one it holds open is over.
    const PassArea* area_ = nullptr;
    const MessageWindow* window_ = nullptr;
    bool needsText_ = false;
    bool handOver_ = false;
    std::atomic<unsigned> heldHandles_{0};  // messages kept open in the slots
    unsigned heldLimit_ = 0;                // how many may be
    uint64_t savedFileLimit_ = 0;           // the soft descriptor limit to put back; 0: unchanged
    uint64_t generation_ = 0;
    bool active_ = false;
    uint64_t nextChunk_ = 0;     // the next chunk a worker may claim
    std::atomic<uint64_t> firstKept_{0};  // chunks before this one were given up
    uint64_t endChunk_ = UINT64_MAX;  // a chunk found the end of the area: no later one holds messages
    unsigned busy_ = 0;          // workers filling a chunk
    unsigned open_ = 0;          // workers holding the area open
    unsigned idle_ = 0;          // workers waiting for a chunk to claim
    unsigned walkWaiting_ = 0;   // the walk waits for chunkDone_
    // generation_ while the area is searched, 0 once it ended: looked at by
    // the workers between two messages.
    std::atomic<uint64_t> liveGeneration_{0};
    std::vector<std::unique_ptr<Chunk>> ring_;  // chunk i is ring_[i % size]
    std::vector<std::unique_ptr<Worker>> workers_;
    uint64_t lastChunk_ = UINT64_MAX;  // the walk's: the chunk claimedChunk gave last
    Chunk* lastClaimed_ = nullptr;
    uint32_t deletions_ = 0;
    bool patient_ = false;
    uint32_t shift_ = 0;  // how far ahead of the walk's number the workers' matched last
    uint64_t taken_ = 0;
    uint64_t handedOver_ = 0;
};

}  // namespace sorvan

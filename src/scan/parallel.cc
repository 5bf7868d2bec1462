// Searching ahead of the walk on worker threads. Tested by
// tests/scan/parallel_test.cc and, through the program, by
// tests/e2e/jobs_e2e_test.cc.
#include "scan/parallel.h"

#include <pthread.h>
#include <sys/resource.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <system_error>

#include "scan/scan.h"

namespace sorvan {

// One number of a chunk: what became of it, and when a worker decided the
// message, the inputs it decided on and the decisions.
struct ParallelSearch::Slot {
    // Pending: nobody has it; Working: a worker reads and searches it;
    // Ready: decided; Unusable: no decision (a gap, a read that failed, a
    // message the window passes over, a text the chunk has no room for, the
    // end of the area); Taken: the walk searched it itself.
    enum State : uint8_t { Pending, Working, Ready, Unusable, Taken };
    std::atomic<uint8_t> state{Pending};
    uint32_t attribute = 0;
    char subject[sizeof(vellum::MessageHeader::subject)];
    char to[sizeof(vellum::MessageHeader::recipientName)];
    char from[sizeof(vellum::MessageHeader::senderName)];
    bool textLoaded = false;
    size_t textAt = 0;  // in the chunk's texts
    uint32_t textLength = 0;
    std::vector<LineDecision> decisions;
    // The message, still open, for the walk to read instead of opening it
    // again (*.MSG areas the walk deletes nothing from).
    std::unique_ptr<vellum::MessageHandle> handle;
};

// CHUNK_MESSAGES consecutive numbers of the area, slot i for the number
// first + i. The worker that claimed it fills the slots in order and
// publishes each through its state; the walk reads a slot once it is Ready.
struct ParallelSearch::Chunk {
    enum class State : uint8_t { Filling, Done, Walk };  // Walk: the walk searches these itself
    uint64_t index = UINT64_MAX;
    State state = State::Done;  // guarded by the mutex
    Slot slots[CHUNK_MESSAGES];
    std::unique_ptr<char[]> texts{new char[CHUNK_TEXT_BYTES]};
    size_t textUsed = 0;   // the filling worker's
    bool areaEnd = false;  // the filling worker found the end of the area

    // Closes the messages the walk did not take; `held` counts them.
    void reset(uint64_t at, State to, std::atomic<unsigned>& held) {
        index = at;
        state = to;
        textUsed = 0;
        areaEnd = false;
        for (Slot& slot : slots) {
            slot.state.store(to == State::Walk ? Slot::Taken : Slot::Pending, std::memory_order_relaxed);
            if (!slot.handle) continue;
            slot.handle->closeMessage();
            slot.handle.reset();
            held.fetch_sub(1, std::memory_order_relaxed);
        }
    }
};

// A worker's own view of the area: a handle, a search plan over matchers
// of its own (a compiled matcher's scratch space is one thread's), and a
// work buffer.
struct ParallelSearch::Worker {
    std::thread thread;
    uint64_t generation = 0;  // of the area held open; 0 for none
    SearchPlanCache plans{size_t{2} << 20};
    ScanContext scan;
    std::vector<LineDecision> decisions;

    void enter(const PassArea& area) {
        scan.area = &area;
        scan.areaType = libraryType(area.type);
        scan.areaHandle = vellum::openArea(area.base, scan.areaType, {}, nullptr);
        scan.plan = std::make_unique<SearchPlan>(area, &plans);
        if (scan.areaHandle) scan.areaHandle->expectTexts(true);
    }
    void leave() {
        scan.plan.reset();
        if (scan.areaHandle) scan.areaHandle->closeArea();
        scan.areaHandle.reset();
        scan.area = nullptr;
        generation = 0;
    }
};

namespace {

uint64_t chunkOf(uint32_t number) { return (number - 1) / ParallelSearch::CHUNK_MESSAGES; }

// The field up to its NUL (or its end), as compared and searched.
template <size_t N>
bool sameField(const char (&a)[N], const char (&b)[N]) {
    const size_t length = strnlen(a, N);
    return length == strnlen(b, N) && std::memcmp(a, b, length) == 0;
}

template <size_t N>
void copyField(char (&to)[N], const char (&from)[N]) {
    std::memcpy(to, from, N);
}

}  // namespace

ParallelSearch::ParallelSearch(unsigned workers) {
    const unsigned count = std::max(1u, workers);
    // Messages kept open for the walk take descriptors: the soft limit is
    // raised towards the hard one while the areas are searched (the
    // archiver, run later, gets the limit back), and a quarter of what is
    // left beyond 1024 is theirs.
    struct rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        const rlim_t wanted = files.rlim_max == RLIM_INFINITY ? 16384 : std::min<rlim_t>(files.rlim_max, 16384);
        if (wanted > files.rlim_cur) {
            const rlim_t before = files.rlim_cur;
            files.rlim_cur = wanted;
            if (setrlimit(RLIMIT_NOFILE, &files) == 0) savedFileLimit_ = before;
            else files.rlim_cur = before;
        }
        if (files.rlim_cur > 1024)
            heldLimit_ = static_cast<unsigned>(std::min<rlim_t>(MAX_HELD_MESSAGES, (files.rlim_cur - 1024) / 4));
    }
    // Everything a worker needs first: a failed allocation leaves no thread
    // running.
    for (unsigned i = 0; i < 4 * count; ++i) ring_.push_back(std::make_unique<Chunk>());
    for (unsigned i = 0; i < count; ++i) {
        workers_.push_back(std::make_unique<Worker>());
        allocateWorkBuffer(workers_.back()->scan, WORK_BUFFER_CAP);
    }
    // The workers take no signal: a stop is the walk's to see, and a signal
    // must reach the thread that waits for it (the archiver's wait).
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    size_t started = 0;
    try {
        for (; started < workers_.size(); ++started) {
            Worker& worker = *workers_[started];
            worker.thread = std::thread([this, &worker] { work(worker); });
        }
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the walk searches what they do not.
        workers_.resize(started);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

ParallelSearch::~ParallelSearch() {
    endArea();
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    workReady_.notify_all();
    for (auto& worker : workers_) worker->thread.join();
    for (auto& chunk : ring_) chunk->reset(UINT64_MAX, Chunk::State::Done, heldHandles_);
    if (savedFileLimit_ != 0) {
        struct rlimit files {};
        if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
            files.rlim_cur = static_cast<rlim_t>(savedFileLimit_);
            setrlimit(RLIMIT_NOFILE, &files);
        }
    }
}

void ParallelSearch::beginArea(const PassArea& area, const MessageWindow& window, bool needsText, bool handOver) {
    endArea();
    {
        const std::lock_guard lock(mutex_);
        area_ = &area;
        window_ = &window;
        needsText_ = needsText;
        handOver_ = handOver;
        ++generation_;
        active_ = true;
        liveGeneration_.store(generation_, std::memory_order_relaxed);
        nextChunk_ = 0;
        firstKept_.store(0, std::memory_order_relaxed);
        endChunk_ = UINT64_MAX;
        lastChunk_ = UINT64_MAX;
        lastClaimed_ = nullptr;
        for (auto& chunk : ring_) chunk->reset(UINT64_MAX, Chunk::State::Done, heldHandles_);
    }
    deletions_ = 0;
    shift_ = 0;
    workReady_.notify_all();
}

void ParallelSearch::endArea() {
    std::unique_lock lock(mutex_);
    if (!active_) return;
    active_ = false;
    liveGeneration_.store(0, std::memory_order_relaxed);
    workReady_.notify_all();
    // Each worker finishes the message in hand and closes its handle.
    ++walkWaiting_;
    chunkDone_.wait(lock, [this] { return busy_ == 0 && open_ == 0; });
    --walkWaiting_;
    area_ = nullptr;
    window_ = nullptr;
    for (auto& chunk : ring_) chunk->reset(UINT64_MAX, Chunk::State::Done, heldHandles_);
}

bool ParallelSearch::abandoned(uint64_t generation) const {
    return liveGeneration_.load(std::memory_order_relaxed) != generation;
}

void ParallelSearch::work(Worker& worker) {
    // Named for ps and top: "sorvan-search".
    pthread_setname_np(pthread_self(), "sorvan-search");
    std::unique_lock lock(mutex_);
    for (;;) {
        // An area that ended is left first: endArea waits for that.
        if (worker.generation != 0 && (!active_ || worker.generation != generation_)) {
            lock.unlock();
            worker.leave();
            lock.lock();
            --open_;
            chunkDone_.notify_all();
            continue;
        }
        if (quit_) return;
        // A slot of the ring is filled again once the walk gave its chunk
        // up and its worker is done with it.
        if (!active_ || nextChunk_ >= firstKept_.load(std::memory_order_relaxed) + ring_.size() ||
            nextChunk_ >= endChunk_ || ring_[nextChunk_ % ring_.size()]->state == Chunk::State::Filling) {
            ++idle_;
            workReady_.wait(lock);
            --idle_;
            continue;
        }
        const uint64_t index = nextChunk_++;
        Chunk& chunk = *ring_[index % ring_.size()];
        chunk.reset(index, Chunk::State::Filling, heldHandles_);
        ++busy_;
        const bool entering = worker.generation == 0;
        if (entering) {
            worker.generation = generation_;
            ++open_;
        }
        const PassArea& area = *area_;
        lock.unlock();
        if (entering) worker.enter(area);
        fill(worker, chunk, index);
        lock.lock();
        chunk.state = Chunk::State::Done;
        --busy_;
        if (chunk.areaEnd) endChunk_ = std::min(endChunk_, index + 1);
        // Wake only who waits for this: the walk (at the end of an area, or
        // in tests), a worker waiting for this place of the ring.
        if (walkWaiting_) chunkDone_.notify_all();
        if (idle_ && ring_[nextChunk_ % ring_.size()].get() == &chunk) workReady_.notify_one();
    }
}

void ParallelSearch::fill(Worker& worker, Chunk& chunk, uint64_t index) {
    ScanContext& scan = worker.scan;
    const uint32_t first = static_cast<uint32_t>(index * CHUNK_MESSAGES + 1);
    for (uint32_t i = 0; i < CHUNK_MESSAGES; ++i) {
        Slot& slot = chunk.slots[i];
        uint8_t pending = Slot::Pending;
        // The walk may have come this far and taken the number itself.
        if (!slot.state.compare_exchange_strong(pending, Slot::Working, std::memory_order_acquire)) continue;
        if (abandoned(worker.generation) || firstKept_.load(std::memory_order_relaxed) > index) {
            slot.state.store(Slot::Unusable, std::memory_order_release);
            continue;
        }
        const uint32_t number = first + i;
        if (!scan.areaHandle || !scan.areaHandle->hasMessage(number)) {
            // The end of the area (or a base the worker could not open).
            for (uint32_t rest = i; rest < CHUNK_MESSAGES; ++rest)
                chunk.slots[rest].state.store(Slot::Unusable, std::memory_order_release);
            if (scan.areaHandle) chunk.areaEnd = true;
            return;
        }
        slot.state.store(decide(worker, chunk, slot, number) ? Slot::Ready : Slot::Unusable, std::memory_order_release);
    }
}

bool ParallelSearch::decide(Worker& worker, Chunk& chunk, Slot& slot, uint32_t number) {
    ScanContext& scan = worker.scan;
    std::unique_ptr<vellum::MessageHandle> message = scan.areaHandle->openMessage(number);
    if (!message) return false;
    MessageState& m = scan.message;
    m.header = vellum::MessageHeader{};
    m.textLoaded = false;
    m.textLength = 0;
    // A chunk keeps at most CHUNK_TEXT_BYTES of texts; the walk searches a
    // message beyond that itself.
    const size_t room = CHUNK_TEXT_BYTES - chunk.textUsed;
    const bool usable = message->readMessage(&m.header, 0, 0, nullptr) != vellum::READ_ERROR &&
                        window_->mayConsider(m.header, *message) &&
                        (!needsText_ ||
                         (message->textLength() <= room && readMessageText(scan, *message) == TextRead::Loaded));
    if (!usable) {
        message->closeMessage();
        return false;
    }
    // Kept open for the walk while few enough are: each holds a descriptor.
    if (handOver_ && heldHandles_.fetch_add(1, std::memory_order_relaxed) < heldLimit_ && message->rewind()) {
        // A message read whole needs its file no more: closed here, not by
        // the walk.
        message->releaseFile();
        slot.handle = std::move(message);
    } else {
        if (handOver_) heldHandles_.fetch_sub(1, std::memory_order_relaxed);
        message->closeMessage();
    }
    decideLines(scan, slot.decisions);
    slot.attribute = m.header.attribute;
    copyField(slot.subject, m.header.subject);
    copyField(slot.to, m.header.recipientName);
    copyField(slot.from, m.header.senderName);
    slot.textLoaded = m.textLoaded;
    slot.textAt = chunk.textUsed;
    slot.textLength = m.textLoaded ? m.textLength : 0;
    std::memcpy(chunk.texts.get() + chunk.textUsed, scan.workBuffer.data(), slot.textLength);
    chunk.textUsed += slot.textLength;
    return true;
}

bool ParallelSearch::sameInputs(const Chunk& chunk, const Slot& slot, const MessageInputs& inputs) {
    const vellum::MessageHeader& h = inputs.header;
    if (slot.attribute != h.attribute || !sameField(slot.subject, h.subject) || !sameField(slot.to, h.recipientName) ||
        !sameField(slot.from, h.senderName))
        return false;
    if (slot.textLoaded != (inputs.text != nullptr)) return false;
    if (!inputs.text) return true;
    return slot.textLength == inputs.textLength &&
           std::memcmp(chunk.texts.get() + slot.textAt, inputs.text, inputs.textLength) == 0;
}

// Chunk `index` once a worker claimed it; null when nobody will fill it (it
// lies beyond the chunks kept or the end of the area) or the walk has it.
ParallelSearch::Chunk* ParallelSearch::claimedChunk(uint64_t index) {
    // The chunk asked for last: the walk reads a chunk's numbers in turn, and
    // only the walk reuses a chunk's place (by giving it up).
    if (index == lastChunk_ && index >= firstKept_.load(std::memory_order_relaxed)) return lastClaimed_;
    std::unique_lock lock(mutex_);
    if (patient_) {
        ++walkWaiting_;
        chunkDone_.wait(lock, [&] {
            return index < nextChunk_ || index >= endChunk_ || index >= firstKept_ + ring_.size();
        });
        --walkWaiting_;
    }
    if (index < firstKept_.load(std::memory_order_relaxed) || index >= firstKept_ + ring_.size() ||
        index >= endChunk_)
        return nullptr;
    if (index >= nextChunk_) {
        // No worker has come this far: the walk searches this chunk itself
        // rather than wait, and the workers go on after it.
        for (uint64_t skipped = nextChunk_; skipped <= index; ++skipped)
            ring_[skipped % ring_.size()]->reset(skipped, Chunk::State::Walk, heldHandles_);
        nextChunk_ = index + 1;
        lastChunk_ = index;
        lastClaimed_ = nullptr;
        return nullptr;
    }
    Chunk& chunk = *ring_[index % ring_.size()];
    lastChunk_ = index;
    lastClaimed_ = chunk.index == index && chunk.state != Chunk::State::Walk ? &chunk : nullptr;
    return lastClaimed_;
}

// The slot once its worker is done with it; null when the walk is to search
// the message itself. The walk takes a number nobody started on, and waits
// for one a worker is on for about as long as a search takes.
ParallelSearch::Slot* ParallelSearch::readySlot(Chunk& chunk, uint32_t at) {
    Slot& slot = chunk.slots[at];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    for (;;) {
        uint8_t state = slot.state.load(std::memory_order_acquire);
        if (state == Slot::Ready) return &slot;
        if (state == Slot::Unusable || state == Slot::Taken) return nullptr;
        if (state == Slot::Pending && !patient_ &&
            slot.state.compare_exchange_strong(state, Slot::Taken, std::memory_order_acquire))
            return nullptr;
        if (!patient_ && state == Slot::Working && std::chrono::steady_clock::now() >= deadline) return nullptr;
        std::this_thread::yield();
    }
}

std::unique_ptr<vellum::MessageHandle> ParallelSearch::takeMessage(uint32_t number) {
    if (!active_ || !handOver_ || number == 0) return nullptr;
    Chunk* chunk = claimedChunk(chunkOf(number));
    Slot* slot = chunk ? readySlot(*chunk, (number - 1) % CHUNK_MESSAGES) : nullptr;
    if (!slot || !slot->handle) return nullptr;
    heldHandles_.fetch_sub(1, std::memory_order_relaxed);
    ++handedOver_;
    return std::move(slot->handle);
}

const std::vector<LineDecision>* ParallelSearch::decisionsFor(uint32_t number, const MessageInputs& inputs) {
    if (!active_ || number == 0) return nullptr;
    // The chunks before the one the walk reads now are given up. The
    // workers number the messages as their handles see the base: as it was
    // when the area began, later messages moved down by the walk's
    // deletions, or anything between; the shift that matched last is the
    // likeliest next.
    const uint64_t keep = chunkOf(number + std::min(shift_, deletions_));
    const uint64_t kept = firstKept_.load(std::memory_order_relaxed);
    if (keep > kept) {
        unsigned idle = 0;
        {
            const std::lock_guard lock(mutex_);
            firstKept_.store(keep, std::memory_order_relaxed);
            idle = idle_;
        }
        // Room for as many chunks as were given up.
        for (uint64_t freed = kept; freed < keep && idle > 0; ++freed, --idle) workReady_.notify_one();
    }
    const uint32_t shifts[2] = {deletions_, shift_};
    for (int i = 0; i < 2; ++i) {
        if (i == 1 && shifts[1] == shifts[0]) break;
        const uint32_t worker = number + shifts[i];
        Chunk* chunk = claimedChunk(chunkOf(worker));
        if (!chunk) continue;
        const Slot* slot = readySlot(*chunk, (worker - 1) % CHUNK_MESSAGES);
        if (!slot || !sameInputs(*chunk, *slot, inputs)) continue;
        shift_ = shifts[i];
        ++taken_;
        return &slot->decisions;
    }
    return nullptr;
}

}  // namespace sorvan

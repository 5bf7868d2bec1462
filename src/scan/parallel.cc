// Searching ahead of the walk on worker threads. Tested by
// tests/scan/parallel_test.cc and, through the program, by
// tests/e2e/jobs_e2e_test.cc.
#include "scan/parallel.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "scan/scan.h"

namespace sorvan {

// A message a worker decided, and the inputs it decided on.
struct ParallelSearch::Prepared {
    uint32_t number = 0;  // as the worker's handle numbered it
    uint32_t attribute = 0;
    char subject[sizeof(vellum::MessageHeader::subject)];
    char to[sizeof(vellum::MessageHeader::recipientName)];
    char from[sizeof(vellum::MessageHeader::senderName)];
    bool textLoaded = false;
    size_t textAt = 0;  // in the chunk's texts
    uint32_t textLength = 0;
    size_t firstDecision = 0;  // in the chunk's decisions
    size_t decisionCount = 0;
};

// CHUNK_MESSAGES consecutive numbers of the area, as one worker read them.
struct ParallelSearch::Chunk {
    enum class State : uint8_t { Filling, Done, Walk };  // Walk: the walk searches these itself
    uint64_t index = UINT64_MAX;
    State state = State::Done;
    bool areaEnd = false;  // the number after the last one read holds no message
    std::vector<Prepared> messages;
    std::string texts;
    std::vector<LineDecision> decisions;
    std::vector<LineDecision> handed;  // what decisionsFor returned last

    void reset(uint64_t at, State to) {
        index = at;
        state = to;
        areaEnd = false;
        messages.clear();
        texts.clear();
        decisions.clear();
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

// Reads the text of `message` into the worker's buffer; false when it does
// not fit or cannot be read (the walk then finds that out itself).
bool readText(ScanContext& scan, vellum::MessageHandle& message) {
    MessageState& m = scan.message;
    m.textLength = message.textLength();
    if (m.textLength >= scan.workBuffer.size()) return false;
    uint32_t got = message.readMessage(nullptr, message.readPosition(), m.textLength, scan.workBuffer.data());
    if (got == vellum::READ_ERROR) return false;
    if (got > m.textLength) got = m.textLength;
    m.textLength = got;
    scan.workBuffer[got] = '\0';
    m.textLoaded = true;
    return true;
}

}  // namespace

ParallelSearch::ParallelSearch(unsigned workers) {
    const unsigned count = std::max(1u, workers);
    for (unsigned i = 0; i < 4 * count; ++i) ring_.push_back(std::make_unique<Chunk>());
    // The workers take no signal: a stop is the walk's to see, and a signal
    // must reach the thread that waits for it (the archiver's wait).
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    for (unsigned i = 0; i < count; ++i) {
        workers_.push_back(std::make_unique<Worker>());
        Worker& worker = *workers_.back();
        allocateWorkBuffer(worker.scan, WORK_BUFFER_CAP);
        worker.thread = std::thread([this, &worker] { work(worker); });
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
}

void ParallelSearch::beginArea(const PassArea& area, const MessageWindow& window, bool needsText) {
    endArea();
    {
        const std::lock_guard lock(mutex_);
        area_ = &area;
        window_ = &window;
        needsText_ = needsText;
        ++generation_;
        active_ = true;
        liveGeneration_.store(generation_, std::memory_order_relaxed);
        nextChunk_ = 0;
        firstKept_ = 0;
        endChunk_ = UINT64_MAX;
        for (auto& chunk : ring_) chunk->reset(UINT64_MAX, Chunk::State::Done);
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
    chunkDone_.wait(lock, [this] { return busy_ == 0 && open_ == 0; });
    area_ = nullptr;
    window_ = nullptr;
}

bool ParallelSearch::abandoned(uint64_t generation) const {
    return liveGeneration_.load(std::memory_order_relaxed) != generation;
}

void ParallelSearch::work(Worker& worker) {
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
        if (!active_ || nextChunk_ >= firstKept_ + ring_.size() || nextChunk_ >= endChunk_) {
            workReady_.wait(lock);
            continue;
        }
        const uint64_t index = nextChunk_++;
        Chunk& chunk = *ring_[index % ring_.size()];
        chunk.reset(index, Chunk::State::Filling);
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
        chunkDone_.notify_all();
    }
}

void ParallelSearch::fill(Worker& worker, Chunk& chunk, uint64_t index) {
    ScanContext& scan = worker.scan;
    if (!scan.areaHandle) return;
    vellum::AreaHandle& handle = *scan.areaHandle;
    const uint32_t first = static_cast<uint32_t>(index * CHUNK_MESSAGES + 1);
    for (uint32_t number = first; number < first + CHUNK_MESSAGES; ++number) {
        if (abandoned(worker.generation)) return;
        if (!handle.hasMessage(number)) {
            chunk.areaEnd = true;
            return;
        }
        std::unique_ptr<vellum::MessageHandle> message = handle.openMessage(number);
        if (!message) continue;
        scan.message.header = vellum::MessageHeader{};
        scan.message.textLoaded = false;
        scan.message.textLength = 0;
        const vellum::MessageHeader& header = scan.message.header;
        // A chunk keeps at most CHUNK_TEXT_BYTES of texts; the walk searches
        // a message beyond that itself.
        const size_t room = CHUNK_TEXT_BYTES - std::min(CHUNK_TEXT_BYTES, chunk.texts.size());
        const bool usable = message->readMessage(&scan.message.header, 0, 0, nullptr) != vellum::READ_ERROR &&
                            window_->mayConsider(header, *message) &&
                            (!needsText_ || (message->textLength() <= room && readText(scan, *message)));
        message->closeMessage();
        if (!usable) continue;
        decideLines(scan, worker.decisions);
        Prepared prepared;
        prepared.number = number;
        prepared.attribute = header.attribute;
        copyField(prepared.subject, header.subject);
        copyField(prepared.to, header.recipientName);
        copyField(prepared.from, header.senderName);
        prepared.textLoaded = scan.message.textLoaded;
        prepared.textAt = chunk.texts.size();
        prepared.textLength = scan.message.textLoaded ? scan.message.textLength : 0;
        if (prepared.textLoaded) chunk.texts.append(scan.workBuffer.data(), prepared.textLength);
        prepared.firstDecision = chunk.decisions.size();
        prepared.decisionCount = worker.decisions.size();
        chunk.decisions.insert(chunk.decisions.end(), worker.decisions.begin(), worker.decisions.end());
        chunk.messages.push_back(std::move(prepared));
    }
}

const ParallelSearch::Prepared* ParallelSearch::find(Chunk& chunk, uint32_t number) const {
    const auto at = std::lower_bound(chunk.messages.begin(), chunk.messages.end(), number,
                                     [](const Prepared& p, uint32_t n) { return p.number < n; });
    return at != chunk.messages.end() && at->number == number ? &*at : nullptr;
}

bool ParallelSearch::sameInputs(const Chunk& chunk, const Prepared& prepared, const MessageInputs& inputs) const {
    const vellum::MessageHeader& h = inputs.header;
    if (prepared.attribute != h.attribute || !sameField(prepared.subject, h.subject) ||
        !sameField(prepared.to, h.recipientName) || !sameField(prepared.from, h.senderName))
        return false;
    if (prepared.textLoaded != (inputs.text != nullptr)) return false;
    if (!inputs.text) return true;
    return prepared.textLength == inputs.textLength &&
           std::memcmp(chunk.texts.data() + prepared.textAt, inputs.text, inputs.textLength) == 0;
}

// The chunk `index` once a worker filled it; null when nobody will (it lies
// beyond the chunks kept or the end of the area) or the walk took it.
ParallelSearch::Chunk* ParallelSearch::readyChunk(uint64_t index) {
    std::unique_lock lock(mutex_);
    if (index < firstKept_ || index >= firstKept_ + ring_.size() || index >= endChunk_) return nullptr;
    Chunk& chunk = *ring_[index % ring_.size()];
    if (index >= nextChunk_ && !patient_) {
        // No worker has come this far: the walk searches this chunk itself
        // rather than wait, and the workers go on after it.
        for (uint64_t skipped = nextChunk_; skipped <= index; ++skipped)
            ring_[skipped % ring_.size()]->reset(skipped, Chunk::State::Walk);
        nextChunk_ = index + 1;
        workReady_.notify_all();
        return nullptr;
    }
    chunkDone_.wait(lock, [&] {
        return index >= endChunk_ || (index < nextChunk_ && (chunk.index != index || chunk.state != Chunk::State::Filling));
    });
    return index < endChunk_ && chunk.index == index && chunk.state == Chunk::State::Done ? &chunk : nullptr;
}

const std::vector<LineDecision>* ParallelSearch::decisionsFor(uint32_t number, const MessageInputs& inputs) {
    if (!active_ || number == 0) return nullptr;
    // The chunks before the one the walk reads now are given up. The
    // workers number the messages as their handles see the base: as it was
    // when the area began, later messages moved down by the walk's
    // deletions, or anything between; the shift that matched last is the
    // likeliest next.
    {
        const std::lock_guard lock(mutex_);
        const uint64_t keep = chunkOf(number + std::min(shift_, deletions_));
        if (keep > firstKept_) {
            firstKept_ = keep;
            workReady_.notify_all();
        }
    }
    const uint32_t shifts[2] = {deletions_, shift_};
    for (int i = 0; i < 2; ++i) {
        if (i == 1 && shifts[1] == shifts[0]) break;
        const uint32_t worker = number + shifts[i];
        Chunk* chunk = readyChunk(chunkOf(worker));
        if (!chunk) continue;
        const Prepared* prepared = find(*chunk, worker);
        if (!prepared || !sameInputs(*chunk, *prepared, inputs)) continue;
        shift_ = shifts[i];
        ++taken_;
        chunk->handed.assign(chunk->decisions.begin() + static_cast<std::ptrdiff_t>(prepared->firstDecision),
                             chunk->decisions.begin() +
                                 static_cast<std::ptrdiff_t>(prepared->firstDecision + prepared->decisionCount));
        return &chunk->handed;
    }
    ++searchedByWalk_;
    return nullptr;
}

}  // namespace sorvan

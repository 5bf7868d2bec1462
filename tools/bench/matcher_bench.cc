// Micro-benchmarks on corpus texts: the matchers (the plain searches one
// term at a time against one search-plan pass for all terms) and the
// layout of the copies.
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "config/prepare.h"
#include "output/output.h"
#include "pattern/search.h"
#include "scan/search_plan.h"

namespace {

using namespace sorvan;

constexpr uint64_t kSeed = 1994;

const std::vector<std::string>& texts() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> v;
        for (uint32_t i = 0; i < 2000; ++i) v.push_back(corpus::generateMessage(kSeed, i).text);
        return v;
    }();
    return all;
}

// One pass counts a text byte once, whatever the number of terms, so the reported throughput falls
// when a search goes over the texts again for more terms.
int64_t textBytes() {
    int64_t n = 0;
    for (const auto& t : texts()) n += static_cast<int64_t>(t.size());
    return n;
}

std::unique_ptr<AreaEntry> area(size_t lines, bool patterns) {
    auto a = std::make_unique<AreaEntry>();
    // The keyword and pattern sets of the benchmark run: words the texts
    // hold, so most texts hit some line.
    const auto words = patterns ? corpus::sysopPatterns(lines) : corpus::sysopKeywords(lines);
    for (std::string w : words) {
        for (char& c : w)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');  // as prepared for the pass
        auto line = std::make_unique<TopicLine>();
        line->flags = FLAG_M | (patterns ? FLAG_R : 0);
        TopicTerm term;
        term.text = w;
        if (patterns) term.pattern = std::make_shared<const Pattern>(w);
        line->terms.push_back(std::move(term));
        a->topics.push_back(std::move(line));
    }
    return a;
}

// The pass model of `area`, as a run prepares it.
PassArea prepared(const AreaEntry& area) {
    StringConsole console;
    return prepareArea(Settings{}, area, std::tm{}, console);
}

// The search without a plan: every term over every text.
void plainSearch(benchmark::State& state, bool patterns) {
    const auto a = area(static_cast<size_t>(state.range(0)), patterns);
    const PassArea pass = prepared(*a);
    for (auto _ : state) {
        size_t hits = 0;
        for (const auto& text : texts())
            for (const PassLine& line : pass.lines) {
                const TopicTerm& term = line.parsed.terms[0];
                hits += patterns ? matchPattern(text.c_str(), *term.pattern) != nullptr
                                 : findKeyword(text.c_str(), line.keywords[0].c_str()) != nullptr;
            }
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(state.iterations() * textBytes());
}

// The plan: one pass of the literal matcher per text, then the exact
// search for the candidates only.
void plannedSearch(benchmark::State& state, bool patterns) {
    const auto a = area(static_cast<size_t>(state.range(0)), patterns);
    const PassArea pass = prepared(*a);
    SearchPlan plan(pass);
    for (auto _ : state) {
        size_t hits = 0;
        for (const auto& text : texts()) {
            plan.newMessage();
            for (size_t l = 0; l < a->topics.size(); ++l) {
                if (!plan.mayOccur(l, 0, SearchField::Text, text.data(), text.size())) continue;
                const TopicTerm& term = a->topics[l]->terms[0];
                hits += patterns ? matchPattern(text.c_str(), *term.pattern) != nullptr
                                 : findKeyword(text.c_str(), pass.lines[l].keywords[0].c_str()) != nullptr;
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(state.iterations() * textBytes());
}

// The floor of any search: one memchr pass over every text.
void BM_MemchrFloor(benchmark::State& state) {
    for (auto _ : state) {
        size_t n = 0;
        // The texts contain no NUL, so memchr finds nothing and has to go through each one to its
        // end.
        for (const auto& text : texts()) n += std::memchr(text.data(), 0, text.size()) != nullptr;
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * textBytes());
}

void BM_FindKeyword(benchmark::State& state) { plainSearch(state, false); }
void BM_PlannedKeywords(benchmark::State& state) { plannedSearch(state, false); }
void BM_MatchPattern(benchmark::State& state) { plainSearch(state, true); }
void BM_PlannedPatterns(benchmark::State& state) { plannedSearch(state, true); }

// Laying out copies of the texts into a reused buffer, as the topic files
// are written.
void BM_RenderCopy(benchmark::State& state) {
    AreaEntry area;
    area.description = "Bench";
    vellum::MessageHeader header;
    std::memcpy(header.senderName, "John Smith", 10);
    std::memcpy(header.subject, "Re: the benchmark", 17);
    RenderOptions options{std::string(79, '-'), false, false};
    // Declared outside the loop so that its storage is reused: once the longest text has gone
    // through, the timing is mostly layout and copying, not allocation.
    std::string out;
    for (auto _ : state) {
        for (const auto& text : texts()) {
            out.clear();
            appendTopicMessage(out, MessageCopy{header, text, area, 1}, options);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * textBytes());
}

BENCHMARK(BM_MemchrFloor);
BENCHMARK(BM_RenderCopy);
// The argument is the number of terms. 1 and 60 run both with and without the plan, so those
// figures compare directly; 20 patterns give four of each of the five forms.
BENCHMARK(BM_FindKeyword)->Arg(1)->Arg(60);
BENCHMARK(BM_PlannedKeywords)->Arg(1)->Arg(10)->Arg(60);
BENCHMARK(BM_MatchPattern)->Arg(20);
BENCHMARK(BM_PlannedPatterns)->Arg(20);

}  // namespace

BENCHMARK_MAIN();

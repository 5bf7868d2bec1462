// Shared helpers of the scan tests: a fake message base (a *.MSG-like area
// whose numbers stay, or a JAM-like one whose later messages move down
// after a deletion), topic lines built by hand, a sink that records every
// event as text (and can append the copies to their files), a pinned clock
// and a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../common/clock.h"
#include "../common/header_fields.h"
#include "../common/files.h"
#include "../pattern/pattern_builder.h"
#include "config/prepare.h"
#include "scan/scan.h"

namespace sorvan::testing_scan {

using testing_common::dosStamp;
using testing_common::setField;

inline std::tm localDate(int year, int month, int day, int hour = 14, int minute = 7, int second = 9) {
    return testing_common::fixedTime(year, month, day, hour, minute, second);
}

struct FakeMessage {
    std::string from = "John Smith";
    std::string to = "All";
    std::string subject = "hello";
    std::string text = "Hello.\r";
    uint32_t attribute = 0;
    vellum::DosStamp arrived = dosStamp(1994, 3, 5, 8, 0, 0);
    vellum::DosStamp written = dosStamp(1994, 3, 5, 7, 0, 0);
    std::string asciiDate = "05 Mar 94  07:00:00";
    bool openable = true;
    bool headerFails = false;
    bool textFails = false;
    int64_t lengthOverride = -1;  // textLength() result when not negative
};

// Everything the fake base did, for the test to inspect.
struct FakeBase {
    std::vector<FakeMessage> messages;         // number n is messages[n - 1]
    bool shifting = false;                     // JAM-like: a deletion moves later messages down
    std::function<bool(uint32_t)> deleteHook;  // runs before a deletion; false makes it fail
    std::vector<uint32_t> opened;
    std::vector<uint32_t> deleted;
    std::vector<vellum::DeletionRecord> deletionRecords;  // the record each deletion was given
    std::vector<uint32_t> textReads;
    int textLengthCalls = 0;
    int deletionsExpected = -1;  // what the scan last told the area; -1: nothing
    int openMessages = 0;
    int areaCloses = 0;
};

class FakeMessageHandle : public vellum::MessageHandle {
public:
    FakeMessageHandle(FakeBase& base, uint32_t number) : base_(base), number_(number) { ++base_.openMessages; }
    ~FakeMessageHandle() override {
        if (!closed_) ADD_FAILURE() << "message " << number_ << " was not closed";
    }

    uint32_t readMessage(vellum::MessageHeader* header, uint32_t offset, uint32_t bytes, char* text) override {
        const FakeMessage& m = base_.messages.at(number_ - 1);
        if (header) {
            if (m.headerFails) return vellum::READ_ERROR;
            *header = vellum::MessageHeader{};
            header->attribute = m.attribute;
            setField(header->senderName, m.from);
            setField(header->recipientName, m.to);
            setField(header->subject, m.subject);
            header->dateWritten = m.written;
            header->dateArrived = m.arrived;
            setField(header->asciiDate, m.asciiDate);
        }
        if (!text) return 0;
        base_.textReads.push_back(number_);
        if (m.textFails) return vellum::READ_ERROR;
        if (offset > m.text.size()) return 0;
        const uint32_t n = std::min<uint32_t>(bytes, static_cast<uint32_t>(m.text.size() - offset));
        std::memcpy(text, m.text.data() + offset, n);
        return n;
    }
    uint32_t readPosition() override { return 0; }
    uint32_t textLength() override {
        ++base_.textLengthCalls;
        const FakeMessage& m = base_.messages.at(number_ - 1);
        return m.lengthOverride >= 0 ? static_cast<uint32_t>(m.lengthOverride) : static_cast<uint32_t>(m.text.size());
    }
    void closeMessage() override {
        EXPECT_FALSE(closed_);
        closed_ = true;
        --base_.openMessages;
    }

private:
    FakeBase& base_;
    uint32_t number_;
    bool closed_ = false;
};

class FakeArea : public vellum::AreaHandle {
public:
    explicit FakeArea(FakeBase& base) : base_(base) {}
    uint32_t messageCount() const override { return static_cast<uint32_t>(base_.messages.size()); }
    std::unique_ptr<vellum::MessageHandle> openMessage(uint32_t number) override {
        EXPECT_EQ(base_.openMessages, 0) << "two messages open at once";
        base_.opened.push_back(number);
        if (number < 1 || number > base_.messages.size() || !base_.messages[number - 1].openable) return nullptr;
        return std::make_unique<FakeMessageHandle>(base_, number);
    }
    bool deleteMessage(uint32_t number, const vellum::DeletionRecord& record) override {
        base_.deletionRecords.push_back(record);
        EXPECT_EQ(base_.openMessages, 0) << "deleting while a message is open";
        if (base_.deleteHook && !base_.deleteHook(number)) return false;
        if (number < 1 || number > base_.messages.size() || !base_.messages[number - 1].openable) return false;
        base_.deleted.push_back(number);
        if (base_.shifting) base_.messages.erase(base_.messages.begin() + (number - 1));
        else base_.messages[number - 1].openable = false;  // the file is gone, the number stays
        return true;
    }
    void expectDeletions(bool yes) override { base_.deletionsExpected = yes; }
    void closeArea() override { ++base_.areaCloses; }

private:
    FakeBase& base_;
};

// One term of a hand-built topic line: its text and the joiner after it.
struct ParsedTerm {
    std::string text;
    uint8_t joiner;
};

// Parses "cars & trucks | to: john" into terms: a lone '&' or '|' joins,
// other words in a row form one term.
inline std::vector<ParsedTerm> parseTerms(const std::string& expression) {
    std::vector<ParsedTerm> terms;
    std::istringstream in(expression);
    std::string word;
    bool open = false;  // the last term may still grow
    while (in >> word) {
        if (word == "&" || word == "|") {
            if (!terms.empty()) terms.back().joiner = word == "&" ? JOIN_AND : JOIN_OR;
            open = false;
        } else if (open) {
            terms.back().text += " " + word;
        } else {
            terms.push_back({word, JOIN_LAST});
            open = true;
        }
    }
    return terms;
}

// A topic line as the reader and the per-pass preparation leave it: plain
// keywords prepared lower-case, pattern terms (flag R) compiled.
inline std::unique_ptr<TopicLine> makeLine(uint16_t flags, const std::string& expression,
                                           const std::string& outputPath = "") {
    auto line = std::make_unique<TopicLine>();
    line->flags = flags;
    line->outputPath = outputPath;
    for (const ParsedTerm& parsed : parseTerms(expression)) {
        TopicTerm term;
        std::string lower = parsed.text;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        term.joiner = parsed.joiner;
        if (flags & FLAG_R) {
            term.text = lower;
            term.pattern = testing_support::buildPattern(lower);
        } else {
            term.text = parsed.text;
        }
        line->terms.push_back(std::move(term));
    }
    if (!line->terms.empty()) line->terms.back().joiner = JOIN_LAST;
    return line;
}

using testing_common::readFile;

inline const char* fieldName(SearchField field) {
    switch (field) {
    case SearchField::Subject: return "subject";
    case SearchField::To: return "to";
    case SearchField::From: return "from";
    case SearchField::Text: return "text";
    case SearchField::None: break;
    }
    return "none";
}

// Records every event the scanner sends as one line of text, and the texts
// of the copies it would make per output path. Lets a message go unless
// told otherwise.
class KitchenSink : public HitSink {
public:
    void beginArea(const PassArea& area) override { events.push_back("begin " + area.path); }
    void finishArea(const PassArea& area) override { events.push_back("finish " + area.path); }
    void hit(const Hit& hit) override {
        std::string event = "hit #" + std::to_string(hit.visitCount) + " line " + std::to_string(hit.topicIndex);
        if (hit.decidingTerm >= 0 && hit.offset == MATCH_NOT_LOCATED)
            event += " term " + std::to_string(hit.decidingTerm) + " in " + fieldName(hit.field) + " somewhere";
        else if (hit.decidingTerm >= 0)
            event += " term " + std::to_string(hit.decidingTerm) + " in " + fieldName(hit.field) + " at " +
                     std::to_string(hit.offset) + ": " + std::string(hit.searched.substr(hit.offset, 12)).c_str();
        if (hit.copy) event += " copy";
        events.push_back(event);
        if (hit.copy) {
            copies[hit.line.outputPath] += std::string(hit.text);
            // On the disk as well when asked, so a deletion's record finds
            // the topic file at the size the copies gave it.
            if (writeFiles) std::ofstream(hit.line.outputPath, std::ios::binary | std::ios::app) << hit.text;
        }
    }
    bool wantsMatchOffset() const override { return wantsOffsets; }
    bool mayDelete(const Deletion& deletion) override {
        events.push_back("may delete #" + std::to_string(deletion.visitCount) + (deletion.copied ? " copied" : ""));
        return allowDelete;
    }
    void deleted(const Deletion& deletion) override { events.push_back("deleted #" + std::to_string(deletion.visitCount)); }
    void examined(const Examined& message) override {
        std::string event = "examined #" + std::to_string(message.visitCount) + " lines " +
                            std::to_string(message.linesTested);
        if (message.explanations) event += " why" + explained(*message.explanations);
        events.push_back(event);
    }
    void passedOver(const PassedOver& what) override {
        static const char* const kReasons[] = {"date window", "too few messages", "maximum"};
        events.push_back("passed over #" + std::to_string(what.visitCount) + " " +
                         kReasons[static_cast<int>(what.reason)]);
    }

    // The events that start with `prefix`.
    std::vector<std::string> only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& event : events)
            if (event.compare(0, prefix.size(), prefix) == 0) out.push_back(event);
        return out;
    }

    std::vector<std::string> events;
    std::map<std::string, std::string> copies;
    bool allowDelete = true;
    bool writeFiles = false;    // append each copy to its output file too
    bool wantsOffsets = true;  // what wantsMatchOffset answers

private:
    static std::string explained(const Explanations& why) {
        static const char* const kOutcomes[] = {"untested", "hit", "attributes", "missing"};
        std::string out;
        for (const LineExplanation& line : why.lines) {
            out += std::string(" ") + kOutcomes[static_cast<int>(line.outcome)];
            for (size_t i = 0; i < line.missing.size(); ++i) out += (i ? "," : ":") + std::to_string(line.missing[i]);
        }
        return out;
    }
};

inline size_t countOf(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// A scan of one fake area with everything a run provides.
class ScanFixture : public ::testing::Test {
protected:
    ScanFixture() : reporter(console, [this] { return clock; }) {}

    void SetUp() override {
        std::string pattern = (std::filesystem::path(::testing::TempDir()) / "sorvan_scan_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        allocateWorkBuffer(scan, WORK_BUFFER_CAP);
        area.path = "/areas/test";
        area.kind = KIND_ECHOAREA;
    }
    void TearDown() override {
        closeCurrentArea(scan);
        std::filesystem::remove_all(dir);
    }

    std::string out(const std::string& name) const { return dir + "/" + name; }

    TopicLine& addLine(uint16_t flags, const std::string& expression, const std::string& outputName = "") {
        // The fixture may still adjust the line before the area is prepared.
        std::shared_ptr<TopicLine> line = makeLine(flags, expression, outputName.empty() ? "" : out(outputName));
        area.topics.push_back(line);
        return *line;
    }

    // The pass model of the fixture's area, prepared as a run prepares it
    // on the run's start day.
    const PassArea& prepared() {
        pass.emplace(prepareArea(settings, area, start, console));
        return *pass;
    }

    // Opens the fake base as the current area and scans it into the
    // fixture's recording sink.
    void scanArea() { scanAreaInto(sink); }

    // The same with another sink, window or reporter.
    void scanAreaInto(HitSink& into, MessageWindow* window = nullptr, Reporter* to = nullptr) {
        scan.areaOpener = [this](const std::string&, int) { return std::make_unique<FakeArea>(base); };
        ASSERT_TRUE(openCurrentArea(scan, prepared()));
        DateWindowFilter dates(settings.dateWindow, start);
        scanCurrentArea(scan, ScanEnv{into, window ? *window : dates, to ? *to : reporter, nullptr, settings.dateDebug});
        closeCurrentArea(scan);
    }

    // The run-record messages written so far (mark and text, no stamp);
    // spinner characters are left out.
    std::vector<std::string> reports() const {
        std::string text;
        const std::string& raw = console.text();
        for (size_t i = 0; i < raw.size(); ++i) {
            if (i + 1 < raw.size() && raw[i + 1] == '\b') {
                ++i;
                continue;
            }
            text += raw[i];
        }
        std::vector<std::string> lines;
        std::istringstream in(text);
        std::string line;
        const std::string stamp = " 05 Mar 14:07:09 SRVN ";
        while (std::getline(in, line))
            if (line.size() > stamp.size() && line.compare(1, stamp.size(), stamp) == 0)
                lines.push_back(line.substr(0, 1) + line.substr(1 + stamp.size()));
        return lines;
    }

    std::tm clock = localDate(1994, 3, 5);
    StringConsole console{true};  // a terminal: the spinner is drawn
    Reporter reporter;
    Settings settings;
    std::tm start = localDate(1994, 3, 5);  // the run's start time
    KitchenSink sink;
    ScanContext scan;
    AreaEntry area;
    std::optional<PassArea> pass;  // the area's pass model, made by prepared()
    FakeBase base;
    std::string dir;
};

}  // namespace sorvan::testing_scan

// Shared helpers of the topic output tests: message headers, areas with
// linked output groups, a string sink, a pinned clock and a scratch
// directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../common/header_fields.h"
#include "../common/clock.h"
#include "../common/files.h"
#include "../common/scratch.h"
#include "config/prepare.h"
#include "output/output.h"
#include "support/console.h"

namespace sorvan {

// Receives the bytes of one copied message; "\n" stands for a line end.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void write(const char* data, size_t size) = 0;
    void write(const std::string& text) { write(text.data(), text.size()); }
};

// The layout of appendTopicMessage handed to `sink` in one write.
inline void renderTopicMessage(MessageSink& sink, const MessageCopy& message, const RenderOptions& options) {
    std::string copy;
    appendTopicMessage(copy, message, options);
    sink.write(copy);
}

}  // namespace sorvan

namespace sorvan::testing_output {

inline std::tm fixedTime() { return testing_common::fixedTime(1994, 3, 5, 14, 7, 9); }

using testing_common::dosStamp;
using testing_common::setField;

// John Smith to All, "Re: OS/2 and message bases", Pvt and Kill, written
// 5 Mar 1994 13:07:42.
inline vellum::MessageHeader johnSmithHeader() {
    vellum::MessageHeader header;
    setField(header.senderName, "John Smith");
    setField(header.recipientName, "All");
    setField(header.subject, "Re: OS/2 and message bases");
    header.attribute = 0x0001 | 0x0080;
    header.dateWritten = dosStamp(1994, 3, 5, 13, 7, 42);
    return header;
}

// A hand-built area that is also its own pass model: it converts to the
// PassArea a run would prepare from it, made on the first conversion (so
// the test may change the area until then).
struct TestArea : AreaEntry {
    mutable std::optional<PassArea> pass;
    std::vector<std::shared_ptr<TopicLine>> built;  // the lines, open to change until then

    void addLine(std::shared_ptr<TopicLine> line) {
        topics.push_back(line);
        built.push_back(std::move(line));
    }
    TopicLine& line(size_t i) { return *built.at(i); }

    operator const PassArea&() const {
        if (!pass) {
            StringConsole console;
            pass.emplace(prepareArea(Settings{}, *this, testing_common::fixedTime(1994, 3, 5, 13, 7, 42), console));
        }
        return *pass;
    }
    const PassArea& prepared() const { return *this; }
};

// An area whose topic lines write the given paths; lines with equal paths
// form output groups, named by their lowest line.
inline std::unique_ptr<TestArea> makeArea(const std::vector<std::string>& paths, const std::string& description = "",
                                          uint8_t kind = KIND_ECHOAREA) {
    auto area = std::make_unique<TestArea>();
    area->description = description;
    area->kind = kind;
    for (const std::string& path : paths) {
        auto line = std::make_shared<TopicLine>();
        line->outputPath = path;
        area->addLine(std::move(line));
    }
    return area;
}

class StringSink : public MessageSink {
public:
    using MessageSink::write;
    void write(const char* data, size_t size) override { text.append(data, size); }
    std::string text;
};

using testing_common::readFile;
using testing_common::writeFile;

using testing_common::ScratchDir;

}  // namespace sorvan::testing_output

// The body of the two base-reader targets: open the area built from the
// input, read every number, delete one message, read every number again.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vellum/vellum.h"

namespace sorvan::fuzz {

// `completeFirst`: the addresses are completed before the text is read,
// else after it.
inline void readEveryMessage(vellum::AreaHandle& area, bool completeFirst) {
    for (uint32_t n = 0; n <= area.messageCount() + 1; ++n) {
        auto m = area.openMessage(n);
        if (!m) continue;
        vellum::MessageHeader h;
        if (m->readMessage(&h, 0, 0, nullptr) == vellum::READ_ERROR) continue;
        // Header strings are always terminated within their arrays.
        if (!std::memchr(h.senderName, 0, sizeof h.senderName) ||
            !std::memchr(h.recipientName, 0, sizeof h.recipientName) || !std::memchr(h.subject, 0, sizeof h.subject) ||
            !std::memchr(h.asciiDate, 0, sizeof h.asciiDate))
            std::abort();
        // A completion that succeeds leaves nothing pending.
        auto complete = [&] {
            if (m->completeAddresses(h) && h.addressesPending) std::abort();
        };
        if (completeFirst) complete();
        const uint32_t length = m->textLength();
        std::vector<char> text(std::min<uint32_t>(length, 1u << 20) + 1);
        const auto room = static_cast<uint32_t>(text.size() - 1);
        const uint32_t got = m->readMessage(nullptr, m->readPosition(), room, text.data());
        if (got != vellum::READ_ERROR && got > room) std::abort();
        if (!completeFirst) complete();
        m->closeMessage();
    }
}

// `area` is the path given to the library; `choice` picks the message to
// delete (its low bits), whether the texts are expected and when the
// addresses are completed.
inline void exerciseArea(const std::string& area, int type, uint8_t choice) {
    vellum::AreaOptions options;
    options.lockWait = std::chrono::milliseconds(0);
    auto handle = vellum::openArea(area, type, options);
    if (!handle) return;
    handle->expectTexts((choice & 0x80) != 0);
    const bool completeFirst = (choice & 0x40) != 0;
    readEveryMessage(*handle, completeFirst);
    handle->deleteMessage(1 + choice % 4);
    readEveryMessage(*handle, completeFirst);
    handle->closeArea();
}

}  // namespace sorvan::fuzz

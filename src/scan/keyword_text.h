// The keyword search of a message text, made through the text with A-Z
// folded: the places where the folded keyword occurs are the only places
// findKeyword can find it, and each is confirmed from a place before it
// where findKeyword's walk is known to stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvan {

// The message text with A-Z folded to a-z, made once per message on first
// need.
class FoldedText {
public:
    // Forgets the text of the message before.
    void reset() { ready_ = false; }
    std::string_view of(const char* text, size_t length) const;

private:
    mutable std::string folded_;
    mutable bool ready_ = false;
};

inline constexpr size_t KEYWORD_NOT_FOUND = static_cast<size_t>(-1);

// Where findKeyword first finds the prepared keyword `keyword` in the text
// [text, text + length), each NUL-separated piece searched on its own (as
// the text of a message is searched), or KEYWORD_NOT_FOUND. `folded` is the
// same text folded.
size_t findKeywordInText(const char* text, size_t length, std::string_view folded, const char* keyword);

}  // namespace sorvan

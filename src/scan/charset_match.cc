// Charset mode of the scan: a message's set, its decoded and folded
// fields, and the term searches over them.
#include "scan/charset_match.h"

#include <cstring>
#include <unordered_map>

#include "charset/unicode.h"
#include "charset/wide_search.h"

namespace sorvan {

namespace {

// The order is the one headerIndex returns and the three-element arrays below use. The labels are
// part of the searched string, so a match at the very start of a subject has offset 6, not 0. They
// are written in lower case because startMessage puts them in front of folded text without folding
// them.
constexpr const char* LABELS[3] = {"subj: ", "to: ", "from: "};

// -1 stands for the message text, so callers test for a negative index before they touch a header
// array.
int headerIndex(SearchField field) {
    switch (field) {
    case SearchField::Subject: return 0;
    case SearchField::To: return 1;
    case SearchField::From: return 2;
    default: return -1;
    }
}

// A header field is NUL-terminated within its array; never read past it.
template <size_t N>
std::string_view fieldOf(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

// An identifier as a message wrote it, safe to report: anything but
// printable ASCII becomes '?'.
std::string printable(std::string_view identifier) {
    std::string out(identifier);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return out;
}

}  // namespace

// Puts the same label in front as startMessage does, so that an offset from find() counts from the
// same start here. The characters keep their case, unlike those that were searched.
std::u32string DecodedMessage::searched(SearchField field) const {
    const int index = headerIndex(field);
    if (index < 0) return text;
    std::u32string out;
    for (const char* c = LABELS[index]; *c; ++c) out += static_cast<char32_t>(*c);
    out += index == 0 ? subject : index == 1 ? to : from;
    return out;
}

// decoded_ points at members of this same object, which is why the class cannot be copied: a copy
// would still write through the first object's transcoder and counter.
CharsetScan::CharsetScan(charset::Charset output) : output_(output) {
    decoded_.output = output;
    decoded_.transcoder = &transcoder_;
    decoded_.unrepresentable = &unrepresentable_;
}

// Gives each distinct text keyword of the area one id and compiles them into a single matcher.
// `area` is kept by pointer and must outlive the scan of its messages.
void CharsetScan::beginArea(const PassArea& area) {
    area_ = &area;
    unknownReported_ = false;
    textKeyword_.assign(area.lines.size(), {});
    std::vector<std::string> literals;
    std::vector<unsigned> ids;
    std::unordered_map<std::string, unsigned> idOf;
    for (size_t l = 0; l < area.lines.size(); ++l) {
        const PassLine& line = area.lines[l];
        const uint16_t flags = line.parsed.flags;
        // -1 sends find() to a separate search for the term; only the terms that get past the
        // tests below receive an id.
        textKeyword_[l].assign(line.parsed.terms.size(), -1);
        if (!(flags & FLAG_M) || (flags & (FLAG_R | FLAG_F))) continue;
        for (size_t t = 0; t < line.wide.size(); ++t) {
            const std::string& folded = line.wide[t].folded;
            if (folded.empty() || folded.find('\0') != std::string::npos) continue;
            // Lines that share a folded keyword share its id: the keywords "foo", "bar", "foo" get
            // 0, 1, 0, and the matcher holds two literals.
            const auto [it, added] = idOf.emplace(folded, static_cast<unsigned>(literals.size()));
            if (added) {
                literals.push_back(folded);
                ids.push_back(it->second);
            }
            textKeyword_[l][t] = static_cast<int>(it->second);
        }
    }
    // When nothing was collected or the matcher does not compile, the ids stay in textKeyword_ but
    // find() ignores them and searches term by term.
    textMatcherBuilt_ = !literals.empty() && textMatcher_.compile(literals, ids);
    // One bit per id, rounded up to whole words: 64 keywords take one word, 65 take two.
    textFound_.assign((literals.size() + 63) / 64, 0);
}

void CharsetScan::readSet(const CharsetMessageInput& message, Reporter& reporter) {
    charset::MessageCharset named;
    // A JAM base keeps the control lines in its header; a text may still
    // hold some of its own.
    const std::vector<std::string> lines = message.handle.controlLines();
    if (!lines.empty()) {
        charset::MessageCharsetLines collected;
        for (const std::string& line : lines) collected.add(line);
        named = collected.result();
    }
    // The text is looked at only when the control lines from the handle named no set, so those
    // take precedence.
    if (!named.named && message.textLoaded) named = charset::findMessageCharset(message.text);
    const charset::Charset fallback = area_ ? area_->parsed.defaultCharset : charset::Charset::CP437;
    set_ = named.resolve(fallback);
    if (named.unknown() && !unknownReported_) {
        unknownReported_ = true;
        const std::string identifier = printable(named.identifier);
        reporter.reportMessage("!Unknown character set `%s' in #%lu of `%s'; read as %s", identifier.c_str(),
                               static_cast<unsigned long>(message.visitCount),
                               area_ ? area_->path.c_str() : "", charset::charsetName(fallback));
    }
}

// Header and text are kept as a pointer and a view, not copied: both must stay valid until the
// last decoded() call for this message.
void CharsetScan::startMessage(const CharsetMessageInput& message, Reporter& reporter) {
    readSet(message, reporter);
    header_ = &message.header;
    textLoaded_ = message.textLoaded;
    rawText_ = message.textLoaded ? message.text : std::string_view();
    const std::string_view fields[3] = {fieldOf(message.header.subject), fieldOf(message.header.recipientName),
                                        fieldOf(message.header.senderName)};
    for (int i = 0; i < 3; ++i) {
        // The label goes in first and the decoded field is appended behind it.
        foldedHeader_[i] = LABELS[i];
        transcoder_.decodeFoldedUtf8(set_, fields[i], foldedHeader_[i]);
        wideHeader_[i].clear();
        charset::decodeUtf8(foldedHeader_[i], wideHeader_[i]);
    }
    foldedText_.clear();
    if (textLoaded_) transcoder_.decodeFoldedUtf8(set_, rawText_, foldedText_);
    // Drops what was worked out on demand for the message before; otherwise find() and decoded()
    // would answer from the old text.
    wideTextReady_ = false;
    textScanned_ = false;
    decodedReady_ = false;
}

const WideTerm* CharsetScan::termOf(size_t line, size_t term) const {
    if (!area_ || line >= area_->lines.size()) return nullptr;
    const PassLine& topic = area_->lines[line];
    return term < topic.wide.size() ? &topic.wide[term] : nullptr;
}

bool CharsetScan::keywordIn(const WideTerm& term, SearchField field, size_t& offset) const {
    const int index = headerIndex(field);
    const std::string& text = index < 0 ? foldedText_ : foldedHeader_[index];
    const size_t at = charset::findFoldedUtf8Keyword(text, term.folded);
    if (at == charset::NOT_FOUND) return false;
    // The search yields a byte position, but offsets count characters. In "subj: éa" the "a" is at
    // byte 8, as "é" takes two bytes, and at character 7.
    offset = charset::utf8CharacterIndex(text, at);
    return true;
}

bool CharsetScan::patternIn(const WideTerm& term, SearchField field, size_t& offset) const {
    const int index = headerIndex(field);
    // Only patterns need the text as code points, so it is converted at the first one and kept for
    // the message's other patterns.
    if (index < 0 && !wideTextReady_) {
        wideText_.clear();
        charset::decodeUtf8(foldedText_, wideText_);
        wideTextReady_ = true;
    }
    const std::u32string& text = index < 0 ? wideText_ : wideHeader_[index];
    const size_t at = charset::matchWidePatternInPieces(text, *term.pattern);
    if (at == charset::NOT_FOUND) return false;
    offset = at;
    return true;
}

// The first call for a message runs the matcher over the whole text and marks every keyword found;
// later calls only read a bit. The term must have an id, so find() rules out -1 beforehand.
bool CharsetScan::textHolds(size_t line, size_t term) const {
    const int id = textKeyword_[line][term];
    if (!textScanned_) {
        std::fill(textFound_.begin(), textFound_.end(), 0);
        textMatcher_.find(foldedText_.data(), foldedText_.size(), textFound_);
        textScanned_ = true;
    }
    // Id 70, for example, is bit 6 of word 1.
    return (textFound_[static_cast<size_t>(id) / 64] >> (id % 64)) & 1;
}

CharsetFound CharsetScan::find(size_t line, size_t term) const {
    const WideTerm* t = termOf(line, term);
    if (!t) return {};
    const uint16_t flags = area_->lines[line].parsed.flags;
    const bool pattern = flags & FLAG_R;
    // A pattern that is missing, failed to compile or has no elements finds nothing, and neither
    // does an empty keyword.
    if (pattern ? !t->pattern || !t->pattern->ok() || t->pattern->elementCount() < 1 : t->folded.empty())
        return {};
    auto in = [&](SearchField field) -> CharsetFound {
        size_t offset = 0;
        const bool found = pattern ? patternIn(*t, field, offset) : keywordIn(*t, field, offset);
        return found ? CharsetFound{field, offset} : CharsetFound{};
    };
    // The order decides which field is reported when several hold the term: subject, To, From,
    // then text. FLAG_T covers both names.
    if (flags & FLAG_S)
        if (const CharsetFound f = in(SearchField::Subject)) return f;
    if (flags & FLAG_T) {
        if (const CharsetFound f = in(SearchField::To)) return f;
        if (const CharsetFound f = in(SearchField::From)) return f;
    }
    if (!(flags & FLAG_M) || !textLoaded_) return {};
    if (!pattern && textMatcherBuilt_ && textKeyword_[line][term] >= 0) {
        // The matcher tells only that the keyword is present, so the place is left to
        // locateInText.
        return textHolds(line, term) ? CharsetFound{SearchField::Text, CharsetFound::NOT_LOCATED} : CharsetFound{};
    }
    return in(SearchField::Text);
}

// Searches the text a second time. 0 is also the answer when nothing is found, so it means a place
// only after find() reported the keyword in the text.
size_t CharsetScan::locateInText(size_t line, size_t term) const {
    const WideTerm* t = termOf(line, term);
    size_t offset = 0;
    return t && keywordIn(*t, SearchField::Text, offset) ? offset : 0;
}

// Returns the same object each time: the reference shows the next message once that one is
// decoded. Before the first startMessage the fields are empty.
const DecodedMessage& CharsetScan::decoded() {
    if (decodedReady_ || !header_) return decoded_;
    decoded_.set = set_;
    std::u32string* fields[3] = {&decoded_.subject, &decoded_.to, &decoded_.from};
    const std::string_view raw[3] = {fieldOf(header_->subject), fieldOf(header_->recipientName),
                                     fieldOf(header_->senderName)};
    for (int i = 0; i < 3; ++i) {
        fields[i]->clear();
        transcoder_.decode(set_, raw[i], *fields[i]);
    }
    decoded_.text.clear();
    if (textLoaded_) transcoder_.decode(set_, rawText_, decoded_.text);
    decodedReady_ = true;
    return decoded_;
}

// Case is changed on code points, so the bytes are decoded from the output set and encoded back
// into it.
std::string CharsetScan::titleCase(const std::string& text) {
    std::u32string wide;
    transcoder_.decode(output_, text, wide);
    charset::titleCaseInPlace(wide);
    std::string out;
    transcoder_.encode(wide, output_, out);
    return out;
}

}  // namespace sorvan

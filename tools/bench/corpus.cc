// Tested by tests/bench/corpus_test.cc.
#include "bench/corpus.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace sorvan::corpus {

namespace {

// Words are drawn log-uniformly from a vocabulary of this many, so a word
// of rank r turns up about 1 / (r ln N) of the time (a Zipf-like spread).
constexpr uint32_t kVocabulary = 20000;

// SplitMix64 step: an odd constant is added, then shifts and multiplications spread each input bit
// over the word. Every step is reversible, so different inputs give different outputs and
// neighbouring seeds or ranks do not collide. Changing a constant changes the bytes of every
// corpus.
uint64_t mix(uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The state is also the last value returned, so a sequence depends only on the seed and on how
// many draws came before. Adding, removing or moving a draw in a generator changes everything that
// generator draws after it.
class Random {
public:
    explicit Random(uint64_t seed) : state_(mix(seed)) {}
    uint64_t next() { return state_ = mix(state_); }
    // The result is 0 to n - 1. n must not be 0, as the remainder would then divide by zero.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53. The result is
    // at least 0 and always below 1, which the log-uniform draws need to stay inside their tables.
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

private:
    uint64_t state_;
};

// The words a sysop's topic lines look for, as the texts write them, most
// frequent first: a message holds a few of them, drawn with a Zipf-like
// weight by rank, so their shares of the messages run from common to rare.
// Short protocol names, long words, phrases with a blank and words with
// digits and punctuation, as FidoNet echoes have them.
const char* const kTopicTerms[] = {
    "modem", "fidonet", "sysop", "node", "linux", "windows", "point", "nodelist", "dos", "netmail",
    "echomail", "internet", "mailer", "tosser", "hard disk", "zmodem", "isdn", "qwk", "os/2",
    "baud", "uucp", "areafix", "fileecho", "telnet", "binkp", "serial port", "phone line", "boss node",
    "point system", "28800 baud", "33600 baud", "14400 baud", "v.34", "v.32bis", "windows 95",
    "windows nt", "linux 2.0", "640kb", "4mb", "540mb", "isdn card", "fido net", "e-mail", "email",
    "uplink", "downlink", "moderator", "password", "session", "freq", "arcmail", "pkzip", "arj",
    "unix", "amiga", "pentium", "486dx", "cd-rom", "sound card", "printer", "keyboard",
    "ppp", "ftp", "usenet", "newsgroup", "gateway", "xmodem", "ymodem", "node list",
    "error correction", "dial up", "shareware", "freeware", "source code", "compiler", "pascal",
    "assembler", "2400 bps", "9600 bps", "configuration", "documentation",
    "toser", "sysops", "network card", "slip", "qvk",
};

// Terms that only a few messages in a thousand hold.
const char* const kRareTerms[] = {
    "telecommunications", "os/2 warp", "compatibility", "registration", "ethernet", "debugger",
    "international", "crash mail", "null modem", "fossil driver", "nodelist segment", "zone mail hour",
};

// Cyrillic words of the 8-bit lines (encoded to CP866 on use), most
// frequent first.
const char* const kCyrillicTerms[] = {
    "привет", "модем", "сеть", "почта", "файл", "спасибо", "вопрос", "нода", "поинт", "сисоп",
    "компьютер", "программа", "ответ", "линукс", "диск", "память", "сервер", "звонок", "связь",
    "скорость", "ошибка", "драйвер", "плата", "модемы", "сисопы", "эха",
};


// The 60 Cyrillic keywords of the Cyrillic corpus: the words of the 8-bit
// lines and more, most frequent first.
const char* const kCyrillicKeywords[] = {
    "привет", "модем", "сеть", "почта", "файл", "спасибо", "вопрос", "нода", "поинт", "сисоп",
    "компьютер", "программа", "ответ", "линукс", "диск", "память", "сервер", "звонок", "связь",
    "скорость", "ошибка", "драйвер", "плата", "модемы", "сисопы", "эха", "мейлер", "тоссер",
    "нодлист", "сообщение", "письмо", "система", "телефон", "клавиатура", "принтер", "монитор",
    "процессор", "винчестер", "дискета", "архив", "пароль", "сессия", "канал", "линия",
    "продаю", "куплю", "меняю", "цена", "недорого", "срочно", "новый", "старый",
    "работает", "настройка", "установка", "версия", "обновление", "поддержка", "документация", "фидонет",
};

// A Russian-like word of 3 to 9 letters for rank `rank` of the vocabulary.
std::string cyrillicWord(uint64_t rank) {
    // Every entry is two letters, so the 2 to 4 syllables drawn below make words of 4, 6 or 8
    // letters.
    static const char* const kSyllables[] = {"ка", "ро", "ни", "то", "ле", "ва", "ми", "ду", "бе", "со",
                                             "на", "ры", "жи", "по", "ст", "пр", "ое", "ый", "ть", "ше"};
    // Seeded from the rank alone, so a rank spells the same word in every message and under every
    // corpus seed.
    Random random(rank * 7919u + 17u);
    std::string out;
    for (uint32_t i = 0, n = 2 + random.below(3); i < n; ++i) out += kSyllables[random.below(20)];
    return out;
}

// UTF-8 Cyrillic (and ASCII) to CP866: А-П 0x80-0x8F, Р-Я 0x90-0x9F,
// а-п 0xA0-0xAF, р-я 0xE0-0xEF, ё 0xF1.
std::string toCp866Bytes(const char* utf8) {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
        if (*p < 0x80) {
            out += static_cast<char>(*p++);
            continue;
        }
        // Anything from 0x80 up is read as a two-byte sequence, so the input must be well-formed
        // UTF-8 without longer characters. For п, bytes D0 BF: (0x10 << 6) | 0x3F = 0x43F, which
        // becomes 0xA0 + 0x0F = 0xAF.
        const unsigned code = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
        p += 2;
        // Stays '?' for a two-byte character outside the ranges below, capital Ё (0x401) among
        // them. The small letters need two ranges because CP866 places р-я apart from а-п.
        unsigned byte = '?';
        if (code >= 0x410 && code <= 0x42F) byte = 0x80 + (code - 0x410);
        else if (code >= 0x430 && code <= 0x43F) byte = 0xA0 + (code - 0x430);
        else if (code >= 0x440 && code <= 0x44F) byte = 0xE0 + (code - 0x440);
        else if (code == 0x451) byte = 0xF1;
        out += static_cast<char>(byte);
    }
    return out;
}

// Rank r of n drawn with weight 1 / (r + 1).
size_t zipfRank(Random& random, size_t n) {
    // The exponential lies in [1, n + 1), and its whole part less one is the rank. With n = 26, a
    // unit() of 0.5 gives the square root of 27, about 5.2, hence rank 4; rank 0 comes up ln 2 /
    // ln 27, about 21%, of the time.
    const double r = std::exp(random.unit() * std::log(static_cast<double>(n) + 1.0));
    // The min guards against rounding that lifts the exponential to n + 1, which would index one
    // past the table. n must be at least 1, or n - 1 wraps round.
    return std::min(n - 1, static_cast<size_t>(r) - 1);
}

// A topic term as a message writes it: mostly as listed, sometimes
// capitalised or in capitals.
std::string topicTerm(Random& random) {
    // One term in a hundred comes from the rare list, each entry equally likely; the rest follow
    // the rank weights of the common list.
    std::string t = random.below(100) == 0 ? kRareTerms[random.below(std::size(kRareTerms))]
                                           : kTopicTerms[zipfRank(random, std::size(kTopicTerms))];
    // A single draw picks the form: 12% all capitals, 18% first letter only, 70% as listed. Terms
    // that start with a digit look the same in the last two.
    const uint32_t form = random.below(100);
    if (form < 12) {
        for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else if (form < 30) {
        t[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
    }
    return t;
}

// One in this many words of a sentence is a topic term.
constexpr uint32_t kTopicEvery = 28;

// The sixteen single letters must stay ahead of the four pairs: word() takes its closing consonant
// from the first 16 entries only. The table lengths are also written out as 20 and 7 there.
const char* const kConsonants[] = {"b", "c", "d", "f", "g", "h", "k", "l", "m", "n",
                                   "p", "r", "s", "t", "v", "z", "st", "tr", "br", "sh"};
const char* const kVowels[] = {"a", "e", "i", "o", "u", "ai", "ou"};

// Word `rank` of the vocabulary; ranks from kVocabulary up are words the
// texts never use.
std::string word(uint64_t rank) {
    // The hash depends on the rank only, so all seeds share one vocabulary and keywords() can name
    // words of the texts without generating any message.
    uint64_t h = mix(rank * 7919 + 17);
    // Frequent words are short, as in real language: 1 or 2 syllables below rank 60, 2 or 3 below
    // rank 2000, and 3 or 4 from there on.
    const int syllables = 1 + static_cast<int>(rank >= 60) + static_cast<int>(rank >= 2000) + static_cast<int>(h % 2);
    std::string w;
    for (int i = 0; i < syllables; ++i) {
        // The hash is used up like digits of a number, base 20 for the consonant and base 7 for
        // the vowel. Four syllables consume a factor of 140^4, about 3.8e8, so 64 bits leave
        // plenty for the closing consonant.
        w += kConsonants[h % 20];
        h /= 20;
        w += kVowels[h % 7];
        h /= 7;
    }
    if (rank >= 400) w += kConsonants[h % 16];
    return w;
}

std::string drawWord(Random& random) {
    // Log-uniform over [1, 20000), so the middle draw is the square root of 20000, about 141: half
    // of all words come from the first 141 ranks, while ranks from 5000 up share about 14%.
    const double r = std::exp(random.unit() * std::log(static_cast<double>(kVocabulary)));
    return word(static_cast<uint64_t>(r) - 1);
}

const char* const kFirstNames[] = {"John",  "Mary",  "Sergey", "Anna",  "Peter", "Olga",   "Mike",  "Irina",
                                   "Frank", "Tanya", "Alex",   "Elena", "Bob",   "Natasha", "Dave", "Lena"};
const char* const kLastNames[] = {"Smith",  "Ivanov", "Brown",  "Petrov", "Miller", "Sokolov", "Wilson", "Kuznetsov",
                                  "Taylor", "Popov",  "Walker", "Lebedev", "Young", "Kozlov",  "King",   "Novikov"};

// A name holds exactly one blank. generateMessage() relies on it when it cuts out initials and the
// first name. The 16s are the table lengths and must change with them.
std::string personName(Random& random) {
    return std::string(kFirstNames[random.below(16)]) + " " + kLastNames[random.below(16)];
}

std::string sentence(Random& random, uint32_t words) {
    std::string s;
    for (uint32_t i = 0; i < words; ++i) {
        if (i) s += ' ';
        // A term may itself be a phrase, so the text can hold more than `words` blank-separated
        // words. At one in 28, a ten-word line holds at least one term about 30% of the time.
        s += random.below(kTopicEvery) == 0 ? topicTerm(random) : drawWord(random);
    }
    return s;
}

// A line of 8-bit text: CP866-style Cyrillic bytes, or Big5 pairs.
std::string eightBitLine(Random& random, bool big5) {
    std::string s;
    const uint32_t words = 4 + random.below(8);
    for (uint32_t i = 0; i < words; ++i) {
        if (i) s += ' ';
        // Three words in ten are real terms, so Cyrillic keywords have something to find; the rest
        // is filler in the same byte ranges. Big5 lines skip this draw altogether.
        if (!big5 && random.chance(30)) {
            s += toCp866Bytes(kCyrillicTerms[zipfRank(random, std::size(kCyrillicTerms))]);
            continue;
        }
        const uint32_t length = 2 + random.below(6);
        for (uint32_t j = 0; j < length; ++j) {
            if (big5) {
                // Lead bytes run from 0xA4 to 0xC6, trail bytes from 0x40 to 0x7E or 0xA1 to 0xFE.
                // A trail byte can therefore equal an ASCII letter or a bracket, which a byte-wise
                // searcher will see as one.
                s += static_cast<char>(0xA4 + random.below(0x23));
                s += static_cast<char>(random.chance(50) ? 0x40 + random.below(0x3F) : 0xA1 + random.below(0x5E));
            } else {
                // Filler letters come from 0x80-0xAF (capitals and а-п) or 0xE0-0xEF (р-я),
                // leaving out the box-drawing bytes between them.
                s += static_cast<char>(random.chance(70) ? 0x80 + random.below(0x30) : 0xE0 + random.below(0x10));
            }
        }
    }
    return s;
}

// Net 5000 to 5099 and node 0 to 399, without the zone; callers write "2:" in front where the line
// calls for it.
std::string node(Random& random) { return std::to_string(5000 + random.below(100)) + "/" + std::to_string(random.below(400)); }

}  // namespace

vellum::WrittenMessage generateMessage(uint64_t seed, uint32_t index) {
    // Each message has a generator of its own, so it can be made alone, in any order or in any
    // chunk with the same result. Seeds stay apart for indexes below 1000003: seed 1 at index
    // 1000003 starts from the same state as seed 2 at index 0.
    Random random(seed * 1000003u + index);
    vellum::WrittenMessage m;
    m.from = personName(random);
    m.to = random.chance(60) ? "All" : personName(random);
    m.subject = (random.chance(40) ? "Re: " : "") + sentence(random, 2 + random.below(4));
    if (random.chance(45)) m.subject += " " + topicTerm(random);
    // Header addresses are drawn separately from those written into the text lines below, so the
    // two generally differ.
    m.orig = {2, static_cast<uint16_t>(5000 + random.below(100)), static_cast<uint16_t>(random.below(400)), 0};
    m.dest = {2, static_cast<uint16_t>(5000 + random.below(100)), static_cast<uint16_t>(random.below(400)), 0};
    static constexpr uint32_t kAttributes[] = {0x0000, 0x0001, 0x0004, 0x0008, 0x0100, 0x0104, 0x0080, 0x0010};
    m.attribute = kAttributes[random.below(8)];
    // Days stop at 28 so that every month has them, and seconds are even, 0 to 58. The year is
    // fixed and no clock is read, which keeps the output repeatable.
    m.written = vellum::wallClock(2024, 1 + static_cast<int>(random.below(12)), 1 + static_cast<int>(random.below(28)),
                                  static_cast<int>(random.below(24)), static_cast<int>(random.below(60)),
                                  static_cast<int>(random.below(30)) * 2);
    m.arrived = m.written;

    // The text is built in the order a FidoNet message has it: control lines starting with byte
    // 0x01, greeting, quote, body, signature, tear line, origin, SEEN-BY and PATH. Lines end in a
    // bare carriage return.
    std::string t;
    char id[16];
    std::snprintf(id, sizeof id, "%08x", static_cast<unsigned>(random.next()));
    t += "\x01MSGID: 2:" + node(random) + " " + id + "\r";
    if (random.chance(30)) t += "\x01REPLY: 2:" + node(random) + " " + id + "\r";
    if (random.chance(10)) {
        t += "\x01INTL 2:" + node(random) + " 2:" + node(random) + "\r";
        // The literal is split after \x01 because F is a hexadecimal digit: joined, the compiler
        // would read it as part of the escape.
        t += "\x01" "FMPT " + std::to_string(1 + random.below(20)) + "\r";
    }
    t += "\x01PID: GoldED+/LNX 1.1.5\r\x01TZUTC: 0300\r";
    t += "Hello " + (m.to == "All" ? std::string("All") : m.to) + "!\r\r";
    if (random.chance(45)) {
        // Quote initials from the addressee: "John Smith" gives "JS". "All" has no blank, so its
        // first letter is taken twice and gives "AA".
        const std::string initials = std::string(1, m.to[0]) + m.to[m.to.find(' ') == std::string::npos ? 0 : m.to.find(' ') + 1];
        const uint32_t lines = 2 + random.below(5);
        for (uint32_t i = 0; i < lines; ++i) t += " " + initials + "> " + sentence(random, 8 + random.below(6)) + "\r";
        t += "\r";
    }
    // The two flags are drawn independently, so about 22% of messages have 8-bit lines. When both
    // are set Big5 wins, since only that flag is passed to eightBitLine(). Within such a message
    // about 40% of the body lines are 8-bit, the rest plain sentences.
    const bool eightBit = random.chance(20);
    const bool big5 = random.chance(3);
    const uint32_t paragraphs = 1 + random.below(4);
    for (uint32_t p = 0; p < paragraphs; ++p) {
        const uint32_t lines = 2 + random.below(6);
        for (uint32_t i = 0; i < lines; ++i) {
            if ((eightBit || big5) && random.chance(40))
                t += eightBitLine(random, big5);
            else
                t += sentence(random, 9 + random.below(6));
            t += random.chance(15) ? "." : "";
            t += "\r";
        }
        t += "\r";
    }
    t += "Best regards, " + m.from.substr(0, m.from.find(' ')) + "\r\r";
    t += "--- GoldED+/LNX 1.1.5\r";
    t += " * Origin: Station " + std::to_string(index % 977) + " BBS (2:" + node(random) + ")\r";
    t += "SEEN-BY:";
    for (uint32_t i = 0, n = 6 + random.below(12); i < n; ++i) t += " " + node(random);
    t += "\r\x01PATH: " + node(random) + " " + std::to_string(random.below(400)) + "\r";
    m.text = std::move(t);
    return m;
}

// Even places in the result take ranks 5000 to 19999, which drawWord() can produce; odd places
// take ranks from 20000 up, which it cannot. patterns() depends on this alternation.
std::vector<std::string> keywords(uint64_t seed, size_t count) {
    Random random(seed ^ 0x6B657977u);
    std::vector<std::string> out;
    while (out.size() < count) {
        // Half are rare words of the texts, half words they never hold.
        const uint64_t rank = out.size() % 2 == 0 ? 5000 + random.below(kVocabulary - 5000)
                                                  : kVocabulary + random.below(100000);
        std::string w = word(rank);
        // A rejected word leaves out.size() unchanged, so the next try draws from the same half
        // and the alternation holds. Each candidate is compared with all accepted words, so the
        // cost grows with the square of `count`.
        bool seen = w.size() < 5;
        for (const std::string& k : out) seen = seen || k == w;
        if (!seen) out.push_back(w);
    }
    return out;
}

std::vector<std::string> patterns(uint64_t seed, size_t count) {
    // Two words per pattern, from another seed than keywords(seed) uses, so the two sets are drawn
    // separately. As pairs start at even places, `a` is from the ranks the texts use and `b` from
    // those beyond the vocabulary.
    const std::vector<std::string> words = keywords(seed + 1, count * 2);
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i) {
        const std::string& a = words[2 * i];
        const std::string& b = words[2 * i + 1];
        // The five shapes take turns, so any run of five patterns has one of each: trailing
        // repeat, line anchor, gap between two words, leading digits, and a class inside the word.
        switch (i % 5) {
            case 0: out.push_back(a + "[a-z]*"); break;
            case 1: out.push_back("^" + a); break;
            case 2: out.push_back(a + " .*" + b); break;
            case 3: out.push_back("[0-9]+ " + a); break;
            // Replaces the third byte by a run of vowels: "stamok" would become "st[aeiou]+mok".
            // substr(3) needs a word of at least three bytes, which the five-byte minimum in
            // keywords() guarantees.
            default: out.push_back(a.substr(0, 2) + "[aeiou]+" + a.substr(3)); break;
        }
    }
    return out;
}

std::vector<std::string> sysopKeywords(size_t count) {
    // In the order a configuration might list them; the first few are
    // the single-line and small-set runs of the benchmark.
    static const char* const kKeywords[] = {
        "ISDN", "nodelist", "qwk", "OS/2", "point system", "модем", "error correction", "uucp",
        "areafix", "hard disk", "dos", "fileecho", "v.34", "telecommunications", "zmodem", "сисоп",
        "baud", "serial port", "Linux", "configuration", "ftp", "boss node", "echomail", "ppp",
        "phone line", "shareware", "arj", "isdn card", "moderator", "почта", "binkp", "documentation",
        "slip", "source code", "tosser", "dial up", "compatibility", "newsgroup", "windows nt",
        "спасибо", "uplink", "null modem", "printer", "28800 baud", "international", "sound card",
        "pentium", "debugger", "os/2 warp", "драйвер", "netmail", "mailer", "node list", "ethernet",
        "keyboard", "registration", "password", "telnet", "compiler", "freeware",
    };
    std::vector<std::string> out;
    // A smaller set is always the start of a larger one, so runs with growing counts search for
    // nested sets. A count beyond the table returns the whole table, without an error.
    for (size_t i = 0; i < count && i < std::size(kKeywords); ++i) out.push_back(toCp866Bytes(kKeywords[i]));
    return out;
}

std::vector<std::string> sysopPatterns(size_t count) {
    // Written so that a repeat never swallows what follows it: the same
    // messages match with or without backtracking, so another searcher
    // given the same expressions finds the same hits.
    static const char* const kPatterns[] = {
        "mode[mn]",        "[0-9][0-9]* baud",     "v\\.3[24]",   "fido[- ]*net",  "tos+er",
        "area[- ]*fix",    "isdn[- ]+card",        "sys[o0]p",    "e-*mail",       "node *list",
        "windows [0-9n]+", "linux [0-9]\\.[0-9]",  "[xyz]modem",  "q[wv]k",        "[0-9][0-9]*[km]b",
        "модем[а-п]*",     "2:50[23][0-9]/[0-9]+", "сис[ао]п",    "pent[ai]um",    "[0-9][0-9]* bps",
    };
    std::vector<std::string> out;
    // Converted as a whole, since the brackets and other ASCII pass through unchanged. In CP866
    // each letter is one byte and [а-п] becomes the unbroken range 0xA0-0xAF; in UTF-8 a byte-wise
    // class would match halves of letters.
    for (size_t i = 0; i < count && i < std::size(kPatterns); ++i) out.push_back(toCp866Bytes(kPatterns[i]));
    return out;
}

std::string patternAsRegex(const std::string& pattern) {
    // Bytes from 0x80 as escapes, with Unicode off, so the expression
    // matches bytes as the pattern does.
    std::string out = "(?-u)";
    for (const char c : pattern) {
        // Without the unsigned cast a byte such as 0xAF could be negative as a char, miss the test
        // below and print as FFFFFFAF.
        const auto b = static_cast<unsigned char>(c);
        char hex[8];
        if (b >= 0x80) {
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            // These characters are operators in the target syntax but are meant literally here, so
            // they get a backslash. Brackets, dot, star, plus, caret and backslash pass through
            // and keep their role as operators.
            if (std::strchr("(){}|?$", c)) out += '\\';
            out += c;
        }
    }
    return out;
}

// Unlike patternAsRegex(), nothing in a keyword may act as an operator, so every special character
// is written as a hexadecimal escape: "v.34" becomes (?-u)v\x2E34, while "os/2" only gains the
// prefix.
std::string keywordAsRegex(const std::string& keyword) {
    std::string out = "(?-u)";
    for (const char c : keyword) {
        const auto b = static_cast<unsigned char>(c);
        char hex[8];
        if (b >= 0x80 || std::strchr("\\.+*?()[]{}|^$#&-~", c)) {
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

bool writeJamAreas(uint64_t seed, uint32_t count, uint32_t areas, const std::string& dir,
                   std::vector<std::string>& bases, std::string& error) {
    vellum::JamWriteOptions jamOptions;
    jamOptions.kludgesToSubfields = false;
    // The caller's old entries are dropped. Each path is added before its base is written, so
    // after a failure the last entry is the base that failed.
    bases.clear();
    for (uint32_t a = 0; a < areas; ++a) {
        // Area a holds messages [count * a / areas, count * (a + 1) / areas).
        const uint32_t first = static_cast<uint32_t>(uint64_t{count} * a / areas);
        // The end of one area is computed just like the start of the next, so no message is lost
        // or doubled: 10 messages in 3 areas give 0-2, 3-5 and 6-9. The 64-bit product keeps large
        // counts from overflowing.
        const uint32_t end = static_cast<uint32_t>(uint64_t{count} * (a + 1) / areas);
        std::vector<vellum::WrittenMessage> messages;
        // Indexes run over the whole corpus, so the areas together hold the same messages
        // writeCorpus() generates for that seed and count. One area's messages are in memory at a
        // time.
        for (uint32_t i = first; i < end; ++i) messages.push_back(generateMessage(seed, i));
        char name[16];
        std::snprintf(name, sizeof name, "a%04u", a);
        bases.push_back(dir + "/" + name);
        const sorvan::Status written = vellum::writeJamBase(bases.back(), messages, jamOptions);
        if (!written.ok()) {
            error = written.reason();
            return false;
        }
    }
    return true;
}

bool writeCorpus(uint64_t seed, uint32_t count, const std::string& jamBase, const std::string& msgDir,
                 const std::string& flatPath, std::string& error) {
    std::ofstream flat;
    if (!flatPath.empty()) {
        // Opened before any message is generated, so a bad path fails early. Binary mode keeps the
        // bytes as they are on platforms that translate line ends.
        flat.open(flatPath, std::ios::binary | std::ios::trunc);
        if (!flat) {
            error = "cannot write " + flatPath;
            return false;
        }
    }
    // Written in chunks: the whole corpus never sits in memory.
    constexpr uint32_t kChunk = 5000;
    vellum::JamWriteOptions jamOptions;
    jamOptions.kludgesToSubfields = false;  // the same text bytes in every form
    // The test for first == 0 lets a count of 0 through once, so the writers are still called with
    // an empty chunk.
    for (uint32_t first = 0; first < count || first == 0; first += kChunk) {
        std::vector<vellum::WrittenMessage> chunk;
        for (uint32_t i = first; i < count && i < first + kChunk; ++i) chunk.push_back(generateMessage(seed, i));
        if (!jamBase.empty()) {
            // Only the first chunk goes to writeJamBase(); later ones must be appended to the base
            // it started. On a failure the function returns at once and leaves what earlier chunks
            // wrote in place.
            const sorvan::Status written = first == 0 ? vellum::writeJamBase(jamBase, chunk, jamOptions)
                                                      : vellum::appendJamBase(jamBase, chunk, jamOptions);
            if (!written.ok()) {
                error = written.reason();
                return false;
            }
        }
        if (!msgDir.empty()) {
            // Passes the 1-based position of the chunk's first message: 1, 5001, 10001 and so on.
            const sorvan::Status written = vellum::writeMsgArea(msgDir, chunk, first + 1);
            if (!written.ok()) {
                error = written.reason();
                return false;
            }
        }
        // A NUL follows every text, the last one included, so a reader can count messages by
        // counting NULs.
        if (!flatPath.empty())
            for (const auto& m : chunk) flat.write(m.text.data(), static_cast<std::streamsize>(m.text.size())).put('\0');
        if (count == 0) break;
    }
    // Write errors in the loop are not tested one by one: a stream stays failed once a write
    // fails, so this single check after the flush catches them all.
    if (!flatPath.empty() && !flat.flush()) {
        error = "cannot write " + flatPath;
        return false;
    }
    return true;
}

// Conversion stops at the first NUL, as the string is handed on as a C string.
std::string toCp866(const std::string& utf8) { return toCp866Bytes(utf8.c_str()); }

std::vector<std::string> cyrillicKeywords(size_t count) {
    std::vector<std::string> out;
    // Generated messages plant words from this same table by rank, so the start of the list is
    // what the corpus holds most often.
    for (size_t i = 0; i < count && i < std::size(kCyrillicKeywords); ++i) out.push_back(kCyrillicKeywords[i]);
    return out;
}

vellum::WrittenMessage generateCyrillicMessage(uint64_t seed, uint32_t index) {
    // The multiplier differs from the one in generateMessage(), so a nonzero seed with the same
    // index starts from another state in each corpus.
    Random random(seed * 1000033u + index);
    vellum::WrittenMessage m;
    m.from = personName(random);
    m.to = random.chance(60) ? "All" : personName(random);
    // Every subject ends in a keyword, whatever the body holds.
    m.subject = toCp866((random.chance(40) ? "Re: " : "") + cyrillicWord(random.below(3000)) + " " +
                        kCyrillicKeywords[zipfRank(random, std::size(kCyrillicKeywords))]);
    m.orig = {2, static_cast<uint16_t>(5000 + random.below(100)), static_cast<uint16_t>(random.below(400)), 0};
    m.dest = {2, static_cast<uint16_t>(5000 + random.below(100)), static_cast<uint16_t>(random.below(400)), 0};
    m.written = vellum::wallClock(2024, 1 + static_cast<int>(random.below(12)), 1 + static_cast<int>(random.below(28)),
                                  12, 0, 0);
    m.arrived = m.written;
    // Split after \x01 because the C of CHRS is a hexadecimal digit and would be read into the
    // escape.
    std::string t = "\x01" "CHRS: CP866 2\r\x01MSGID: 2:" + node(random) + " 1234abcd\r\x01TZUTC: 0300\r";
    // Every message has this greeting, so a search that ignores case in CP866 finds "привет" in
    // all of them.
    t += toCp866("Привет, все!") + "\r\r";
    // 6 to 25 lines of 8 to 13 words, 4% of them keywords, make about six or seven keywords in an
    // average message.
    const uint32_t lines = 6 + random.below(20);
    for (uint32_t l = 0; l < lines; ++l) {
        std::string line;
        for (uint32_t w = 0, n = 8 + random.below(6); w < n; ++w) {
            std::string word = random.chance(4) ? kCyrillicKeywords[zipfRank(random, std::size(kCyrillicKeywords))]
                                                : cyrillicWord(random.below(3000));
            // Converted before the capitalising step: in CP866 the first letter is exactly
            // word[0], in UTF-8 it would be two bytes.
            word = toCp866(word);
            // Now and then capitalised: а-п 0xA0-0xAF to 0x80-0x8F, р-я 0xE0-0xEF to 0x90-0x9F.
            const auto first = static_cast<unsigned char>(word[0]);
            // The ranges do not overlap, so at most one of the two changes applies: п 0xAF becomes
            // 0x8F here, р 0xE0 becomes 0x90 on the next line. chance() stands first in both tests
            // so that each word uses two draws whatever its letter; swapping the operands would
            // change the corpus.
            if (random.chance(10) && first >= 0xA0 && first <= 0xAF) word[0] = static_cast<char>(first - 0x20);
            if (random.chance(10) && first >= 0xE0 && first <= 0xEF) word[0] = static_cast<char>(first - 0x50);
            line += word;
            line += ' ';
        }
        t += line + "\r";
    }
    t += "--- GoldED+/LNX 1.1.5\r * Origin: Station " + std::to_string(index % 977) + " (2:" + node(random) + ")\r";
    t += "SEEN-BY: " + node(random) + "\r";
    m.text = std::move(t);
    return m;
}

bool writeCyrillicCorpus(uint64_t seed, uint32_t count, const std::string& jamBase, std::string& error) {
    constexpr uint32_t kChunk = 5000;
    vellum::JamWriteOptions jamOptions;
    jamOptions.kludgesToSubfields = false;
    // With a count of 0 the loop never runs: no base is written and the result is still true,
    // unlike writeCorpus(), which calls its writers once.
    for (uint32_t first = 0; first < count; first += kChunk) {
        std::vector<vellum::WrittenMessage> chunk;
        for (uint32_t i = first; i < count && i < first + kChunk; ++i) chunk.push_back(generateCyrillicMessage(seed, i));
        const sorvan::Status written = first == 0 ? vellum::writeJamBase(jamBase, chunk, jamOptions)
                                                  : vellum::appendJamBase(jamBase, chunk, jamOptions);
        if (!written.ok()) {
            error = written.reason();
            return false;
        }
    }
    return true;
}

}  // namespace sorvan::corpus

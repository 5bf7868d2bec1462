// Builds the simple case folding table of src/charset from the Unicode
// character database's CaseFolding.txt (Debian package unicode-data:
// /usr/share/unicode/CaseFolding.txt). Only the C and S entries are used:
// simple folding maps one code point to one code point.
#pragma once

#include <istream>
#include <map>
#include <string>

namespace sorvan::tools {

// The C and S entries of CaseFolding.txt, code point to its folding, and
// the version line ("CaseFolding-15.0.0.txt"); false on a malformed entry.
struct CaseFoldingData {
    std::string version;
    std::map<char32_t, char32_t> folding;
};
bool readCaseFolding(std::istream& in, CaseFoldingData& data, std::string& error);

// The C++ source of the table, as src/charset/case_fold_table.inc holds it.
std::string caseFoldTableSource(const CaseFoldingData& data);

}  // namespace sorvan::tools

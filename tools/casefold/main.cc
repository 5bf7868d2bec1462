// gen_case_fold CASEFOLDING.TXT > src/charset/case_fold_table.inc
#include <fstream>
#include <iostream>

#include "casefold/case_fold_table.h"

// Reads the file named by the single argument into a CaseFoldingData and prints the table source
// made from it; a wrong argument count, a failed open or a malformed entry returns 1 before any
// table text reaches standard output.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: gen_case_fold /usr/share/unicode/CaseFolding.txt > src/charset/case_fold_table.inc\n";
        return 1;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "gen_case_fold: cannot open " << argv[1] << " (Debian package unicode-data)\n";
        return 1;
    }
    sorvan::tools::CaseFoldingData data;
    std::string error;
    if (!sorvan::tools::readCaseFolding(in, data, error)) {
        std::cerr << "gen_case_fold: " << argv[1] << ": " << error << "\n";
        return 1;
    }
    std::cout << sorvan::tools::caseFoldTableSource(data);
    return 0;
}

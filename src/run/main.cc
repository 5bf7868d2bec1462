#include "run/driver.h"

int main(int argc, char** argv) {
    sorvan::StdoutConsole console;
    return sorvan::runProgram(argc, argv, console, sorvan::systemLocalTime, sorvan::systemFreeMemory);
}

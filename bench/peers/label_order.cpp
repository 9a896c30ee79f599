// Writes the benches' label order of N labels to a file, for scripts that time whole programs on it.
// Usage: label_order N FILE
#include "LabelOrder.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 3 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: label_order N FILE\n");
        return 2;
    }
    try {
        testsupport::WriteWholeFile(argv[2], bench::labelOrder(std::atoi(argv[1])));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "label_order: %s\n", e.what());
        return 1;
    }
    return 0;
}

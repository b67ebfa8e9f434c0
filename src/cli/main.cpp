#include <iostream>

#include "cli/Commands.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    return attainex::cli::Run(argc, argv, std::cin, std::cout, std::cerr);
}

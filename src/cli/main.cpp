#include <fcntl.h>
#include <unistd.h>

#include <iostream>

#include "cli/Commands.h"

int main(int argc, char** argv) {
    // A standard descriptor closed by the caller (">&-") is taken by /dev/null
    // opened for reading: writes to it then fail as they should, and no file
    // the tool opens later can land there and receive its output.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1) open("/dev/null", O_RDONLY);
    std::ios::sync_with_stdio(false);
    return attainex::cli::Run(argc, argv, std::cin, std::cout, std::cerr);
}

// Writes an infrastructure-like network (generate/InfrastructureNetwork) of
// any size as an edge list, "u v p" per line, for the command line's large
// networks: write-infrastructure NODES [SEED] > net.txt
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "generate/InfrastructureNetwork.h"
#include "model/NumberText.h"

int main(int argc, char** argv) {
    using namespace attainex;
    if (argc < 2 || argc > 3) {
        std::fputs("usage: write-infrastructure NODES [SEED]\n", stderr);
        return 2;
    }
    try {
        InfrastructureShape shape;
        shape.nodes = static_cast<std::size_t>(ParseUInt64(argv[1], "Node count"));
        const std::uint64_t seed = argc == 3 ? ParseUInt64(argv[2], "Seed") : 1;
        const LinkList g = GenerateInfrastructureList(shape, seed);
        std::string text;
        for (const Link& l : g.links) text += std::to_string(l.u + 1) + " " + std::to_string(l.v + 1) + " " + FormatExact(l.p) + "\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "write-infrastructure: %s\n", e.what());
        return 3;
    }
    return 0;
}

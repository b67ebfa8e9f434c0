// attainex-mpi: the reliability and polynomial commands of attainex-cli with
// their sweeps spread over the ranks of an MPI job. Rank 0 reads the network,
// runs the command and prints; the other ranks only take their share of each
// sweep.

#include <fcntl.h>
#include <mpi.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "mpi/SpreadSweep.h"
#include "reliability/Engine.h"

namespace {

constexpr const char* Name = "attainex-mpi";

constexpr const char* Intro =
    "attainex-mpi: the reliability and polynomial commands of attainex-cli with\n"
    "every frontier sweep, the exact ones in integers too, spread over the ranks\n"
    "of an MPI job, each rank holding a share of the states and sweeping it on\n"
    "its threads:\n"
    "  mpirun -np N attainex-mpi reliability FILE --all [--exact] [--json]\n"
    "  mpirun -np N attainex-mpi polynomial FILE --all [--count] [--json]\n"
    "Rank 0 reads FILE and prints. --stats prints, at the end, each rank's\n"
    "largest state memory and the bytes it sent.";

// Takes the place of the front end's own help text, because the bound here holds for each rank and
// its default comes from RankMemoryBound.
constexpr const char* MaxMemoryHelp =
    "Bound on each rank's state tables: bytes, or with a\n"
    "suffix K, M, G or T (default: half the memory that is\n"
    "available when the run starts, shared among the\n"
    "ranks on the machine).";

constexpr const char* ThreadsHelp =
    "Threads of each rank, 1 to 65535; 0 (the default)\n"
    "shares the machine's cores among its ranks. The\n"
    "answer does not depend on it.";

// --stats: per rank, the largest memory its states held and the bytes it sent,
// on standard error at the end.
void PrintStats(const attainex::mpi::SpreadStats& mine, int rank, int size) {
    // The order is fixed by the reader below: index 0 is the peak, 1 the bytes sent, 2 the links.
    unsigned long long local[3] = {mine.peakBytes, mine.bytesSent, mine.links};
    // Sized on rank 0 alone, since MPI_Gather looks at the receive buffer only at the root; the
    // others pass an empty vector's pointer.
    std::vector<unsigned long long> all(rank == 0 ? 3 * static_cast<std::size_t>(size) : 0);
    // Collective: rank 0 waits here for the counters of every rank, so either all ranks call
    // PrintStats or none does.
    MPI_Gather(local, 3, MPI_UNSIGNED_LONG_LONG, all.data(), 3, MPI_UNSIGNED_LONG_LONG, 0, MPI_COMM_WORLD);
    if (rank != 0) return;
    unsigned long long sent = 0;
    for (int r = 0; r < size; ++r) {
        // Rank r's three counters start at 3 * r, so rank 2's are elements 6 to 8.
        const unsigned long long* s = all.data() + 3 * r;
        std::cerr << Name << ": rank " << r << ": peak bytes " << s[0] << ", bytes sent " << s[1] << "\n";
        sent += s[1];
    }
    // Rank 0's own link count divides the bytes of all ranks: 400 and 600 bytes sent over 10 links
    // print 100. With no link swept the quotient is printed as 0.
    const unsigned long long links = local[2];
    std::cerr << Name << ": links swept " << links << ", bytes sent per link " << (links ? sent / links : 0) << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    // As attainex-cli: a standard descriptor closed by the caller is taken by
    // /dev/null, so that no file opened later lands there.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1) open("/dev/null", O_RDONLY);
    // MPI_Init may change argc and argv, so the arguments are copied only after it.
    MPI_Init(&argc, &argv);
    int rank = 0, size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    // Collective, so it stands before the ranks part ways below.
    const int ranksOnNode = attainex::mpi::RanksOnNode(MPI_COMM_WORLD);

    std::vector<const char*> args(argv, argv + argc);
    bool stats = false;
    // Every rank strips --stats itself, since each must know whether to join the gather at the
    // end; the front end never sees the flag. erase returns the next element, so a repeated flag
    // is caught too.
    for (auto it = args.begin() + 1; it != args.end();) {
        if (std::strcmp(*it, "--stats") == 0) {
            stats = true;
            it = args.erase(it);
        } else {
            ++it;
        }
    }

    // The sweeps write here through a pointer, on rank 0 by way of the lambdas below.
    attainex::mpi::SpreadStats mine;
    // Ranks other than 0 keep this status whatever rank 0's command returns.
    int status = attainex::cli::ExitAnswered;
    if (rank != 0) {
        attainex::mpi::ServeSweeps(MPI_COMM_WORLD, &mine, ranksOnNode);
    } else {
        std::ios::sync_with_stdio(false);
        const std::string command = args.size() > 1 ? args[1] : "";
        // No command, a leading option and help pass on to the front end, which answers them
        // itself.
        if (!command.empty() && command.front() != '-' && command != "reliability" && command != "polynomial" &&
            command != "help") {
            std::cerr << Name << ": only the reliability and polynomial commands run here; the others are attainex-cli's\n";
            status = attainex::cli::ExitUsage;
        } else {
            attainex::cli::Frontend frontend;
            frontend.name = Name;
            frontend.commands = {"reliability", "polynomial"};
            frontend.intro = Intro;
            frontend.defaultMaxMemory = attainex::mpi::RankMemoryBound(ranksOnNode);
            frontend.maxMemoryHelp = MaxMemoryHelp;
            frontend.threadsHelp = ThreadsHelp;
            // The request is const, so the two hooks go into a copy. Whichever of them Compute
            // calls, the other ranks are already waiting in ServeSweeps.
            frontend.compute = [&mine, ranksOnNode](const attainex::Request& request) {
                attainex::Request spread = request;
                spread.taskSweep = attainex::mpi::SpreadSweeper(MPI_COMM_WORLD, &mine, ranksOnNode);
                spread.taskCount = attainex::mpi::SpreadCounter(MPI_COMM_WORLD, &mine, ranksOnNode);
                return attainex::Compute(spread);
            };
            // Only the counter is replaced here, as the polynomial is computed from exact sweeps.
            frontend.polynomial = [&mine, ranksOnNode](const attainex::Request& request, bool countOnly,
                                                       unsigned primeSet) {
                attainex::Request spread = request;
                spread.taskCount = attainex::mpi::SpreadCounter(MPI_COMM_WORLD, &mine, ranksOnNode);
                return attainex::ComputePolynomial(spread, countOnly, primeSet);
            };
            status = attainex::cli::Run(static_cast<int>(args.size()), args.data(), std::cin, std::cout, std::cerr,
                                        frontend);
        }
        // The answer goes out before the statistics are written to standard error.
        std::cout.flush();
        // Reached after a usage error as well: without it the other ranks would stay in
        // ServeSweeps and the job would hang.
        attainex::mpi::EndSweeps(MPI_COMM_WORLD);
    }
    // Must follow EndSweeps, because the other ranks can join the gather only once they have left
    // ServeSweeps.
    if (stats) PrintStats(mine, rank, size);
    MPI_Finalize();
    return status;
}

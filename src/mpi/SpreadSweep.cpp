#include "mpi/SpreadSweep.h"

#include <sched.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "model/Errors.h"
#include "reliability/Engine.h"
#include "reliability/FrontierMoments.h"
#include "reliability/FrontierSetAside.h"
#include "reliability/FrontierState.h"
#include "reliability/FrontierSweep.h"
#include "reliability/FrontierTable.h"

namespace attainex::mpi {
namespace {

using frontier::Codec;
using frontier::Fate;
using frontier::Item;
using frontier::Key;
using frontier::Layout;
using frontier::MemoryGuard;
using frontier::Step;
using frontier::SweepControl;
using frontier::SweepMeasure;
using frontier::SweepTask;
using frontier::TaskBounds;
using frontier::Workers;
using frontier::BlockStates;

constexpr int Root = 0;

// What rank 0 sends before each sweep, all as 64-bit words.
enum HeaderField {
    Command,  // EndCommand or SweepCommand
    MeasureField,
    NodeCount,
    EdgeCount,
    Width,
    MaxMemory,
    MaxStates,
    BoundedField,
    ThreadsField,  // as asked on rank 0; 0: each rank's own default
    TerminalCount,
    WeightCount,
    UnrelCount,
    HeaderSize
};
constexpr std::uint64_t EndCommand = 0;
constexpr std::uint64_t SweepCommand = 1;

// What a sweep needs besides its task: the same on every rank.
struct Settings {
    std::size_t maxMemoryBytes = 0;
    std::size_t maxStates = 0;
    bool bounded = false;
};

// The received states are added to the aggregator in this many ways, each
// state to the way its hash gives, whatever the number of workers: more
// workers than this share the rest of a link but not this part. Every way
// has buffers of its own for every partition, and more ways cost memory: on
// the 14x14 grid with 2 ranks, 2 ways take a rank to 57 % of the peak of one
// process, 4 ways to 62 %, 8 ways to 72 %.
constexpr unsigned AbsorbWays = 2;

// The way of a state: a few middle bits of its hash, which neither the
// aggregator's partitions nor its tables use, so that every way takes its
// share of every partition. (Ways by runs of the states received would not:
// a layer is in the order of its partitions, and many outcomes keep their
// state's key.)
unsigned WayOf(std::uint64_t hash) { return static_cast<unsigned>(hash >> 29) & (AbsorbWays - 1); }

// The rank that owns a state. The low half of the hash after one more round
// of mixing: every rank's aggregator spreads and places its own states by the
// top bits of the hash, which must stay evenly spread among the states a rank
// owns.
int OwnerOf(std::uint64_t hash, int ranks) {
    std::uint64_t x = hash ^ (hash >> 31);
    x *= 0x94D049BB133111EBull;
    x ^= x >> 29;
    return static_cast<int>(((x & 0xFFFFFFFFull) * static_cast<std::uint64_t>(ranks)) >> 32);
}

// The states a rank sends in a round go to their owners with one
// MPI_Alltoallv. A state travels as a record of `words` 64-bit words, its key
// first. The buffers hold a round of `batch` states of this rank (at most two
// outcomes each) and what all ranks may send it; they grow with the layers.
//
// The workers that expand a round each take a run of its states and stage
// their outcomes where that run's place in the round puts them; the records
// are then sent by owner in the order of the states they came from, however
// many workers made them.
class Exchange {
public:
    static std::size_t BytesFor(std::size_t words, std::size_t batch, int ranks) {
        return 2 * batch * (words * sizeof(std::uint64_t) * (2 + static_cast<std::size_t>(ranks)) + sizeof(int));
    }

    Exchange(MPI_Comm comm, int ranks, MemoryGuard& guard, std::size_t words, unsigned workers)
        : comm_(comm), ranks_(ranks), words_(words), guard_(guard), counts_(ranks), displs_(ranks),
          backCounts_(ranks), backDispls_(ranks), info_(2 * ranks), backInfo_(2 * ranks), pieces_(workers) {
        MPI_Comm_rank(comm, &rank_);
        for (Piece& piece : pieces_) {
            piece.perOwner.assign(ranks, 0);
            piece.cursor.assign(ranks, 0);
        }
    }
    ~Exchange() { guard_.Release(held_); }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Room for rounds of `batch` states; throws MemoryBoundError past the
    // bound. The room doubles, so that growing layers seldom move it.
    void Reserve(std::size_t batch) {
        batch = std::bit_ceil(batch);
        const std::size_t bytes = BytesFor(words_, batch, ranks_);
        if (bytes <= held_) return;
        guard_.Acquire(bytes - held_);
        held_ = bytes;
        staged_.resize(2 * batch * words_);
        send_.resize(2 * batch * words_);
        received_.resize(2 * batch * words_ * static_cast<std::size_t>(ranks_));
        owners_.resize(2 * batch);
    }

    // Worker w stages the outcomes of a run of states that starts `first`
    // states into the round.
    void Open(unsigned w, std::size_t first) {
        pieces_[w].at = 2 * first;
    }

    // Room for one record of worker w, sent to `owner` in the next round.
    std::uint64_t* Stage(unsigned w, int owner) {
        Piece& piece = pieces_[w];
        const std::size_t at = piece.at + piece.count++;
        owners_[at] = owner;
        ++piece.perOwner[owner];
        return staged_.data() + words_ * at;
    }

    // Sends the staged records to their owners and receives this rank's; the
    // first `used` workers pack what all staged. `failed` tells the other ranks that this
    // one ran out of memory: when any rank did, nothing is sent and the
    // answer is false, on every rank.
    bool Round(bool failed, Workers& workers, unsigned used) {
        const auto words = static_cast<int>(words_);
        for (int r = 0, at = 0; r < ranks_; ++r) {
            displs_[r] = at;
            for (Piece& piece : pieces_) {
                piece.cursor[r] = at;
                at += piece.perOwner[r] * words;
            }
            counts_[r] = at - displs_[r];
        }
        workers.Run(used, [&](unsigned w) {
            for (std::size_t p = w; p < pieces_.size(); p += used) {
                Piece& piece = pieces_[p];
                for (std::size_t i = piece.at; i < piece.at + piece.count; ++i) {
                    int& to = piece.cursor[owners_[i]];
                    std::memcpy(send_.data() + to, staged_.data() + i * words_, words_ * sizeof(std::uint64_t));
                    to += words;
                }
            }
        });
        for (Piece& piece : pieces_) {
            piece.count = 0;
            std::fill(piece.perOwner.begin(), piece.perOwner.end(), 0);
        }
        for (int r = 0; r < ranks_; ++r) {
            info_[2 * r] = counts_[r];
            info_[2 * r + 1] = failed ? 1 : 0;
        }
        MPI_Alltoall(info_.data(), 2, MPI_INT, backInfo_.data(), 2, MPI_INT, comm_);
        int total = 0;
        for (int r = 0; r < ranks_; ++r) {
            if (backInfo_[2 * r + 1] != 0) return false;
            backCounts_[r] = backInfo_[2 * r];
            backDispls_[r] = total;
            total += backInfo_[2 * r];
        }
        MPI_Alltoallv(send_.data(), counts_.data(), displs_.data(), MPI_UINT64_T, received_.data(), backCounts_.data(),
                      backDispls_.data(), MPI_UINT64_T, comm_);
        for (int r = 0; r < ranks_; ++r)
            if (r != rank_) bytesSent_ += static_cast<std::uint64_t>(counts_[r]) * sizeof(std::uint64_t);
        receivedCount_ = static_cast<std::size_t>(total) / words_;
        return true;
    }

    std::size_t Received() const { return receivedCount_; }
    const std::uint64_t* Record(std::size_t i) const { return received_.data() + i * words_; }
    std::uint64_t BytesSent() const { return bytesSent_; }

private:
    // What one worker staged in the round: `count` records from record `at`,
    // so many for each owner; and where in the send buffer its next record
    // for each owner goes.
    struct Piece {
        std::size_t at = 0;
        std::size_t count = 0;
        std::vector<int> perOwner;
        std::vector<int> cursor;
    };

    MPI_Comm comm_;
    int ranks_;
    int rank_ = 0;
    std::size_t words_;
    MemoryGuard& guard_;
    std::size_t held_ = 0;  // bytes of the buffers, taken from the guard
    std::vector<std::uint64_t> staged_, send_, received_;
    std::vector<int> owners_, counts_, displs_, backCounts_, backDispls_, info_, backInfo_;
    std::vector<Piece> pieces_;
    std::size_t receivedCount_ = 0;
    std::uint64_t bytesSent_ = 0;
};

// The most states of this rank sent in one round, a power of two: the
// exchange takes at most an eighth of the memory bound, and never more than
// 64 MB.
std::size_t BatchFor(std::size_t words, std::size_t maxMemoryBytes, int ranks) {
    constexpr std::size_t Most = std::size_t{64} << 20;
    const std::size_t budget = maxMemoryBytes != 0 ? std::min(maxMemoryBytes / 8, Most) : Most;
    return std::bit_floor(std::clamp<std::size_t>(budget / Exchange::BytesFor(words, 1, ranks), 16, std::size_t{1} << 16));
}

template <std::size_t N>
void PutKey(std::uint64_t* record, const Key<N>& k) {
    std::memcpy(record, k.data(), N * sizeof(std::uint64_t));
}

template <std::size_t N>
Key<N> KeyOf(const std::uint64_t* record) {
    Key<N> k;
    std::memcpy(k.data(), record, N * sizeof(std::uint64_t));
    return k;
}

// The ranks of one sweep: their agreement after every link, and what rank 0
// learns of them. Sums over the ranks are taken on rank 0 in rank order and
// sent back, so that every rank holds the very same values.
class Ranks {
public:
    // Per link, each rank gives: four sums of its measure, its states, the
    // states it set aside, and whether it ran out of memory.
    static constexpr int Sums = 4;
    enum : int { StatesAt = Sums, AsideAt, FailedAt, Given };
    // Rank 0 sends back: the four sums, the states of all ranks, the most
    // states of one rank, the first rank that ran out of memory (or -1), and
    // whether the sweep stops.
    enum : int { AllStatesAt = Sums, LargestAt, FailedRankAt, StopAt, News };

    Ranks(MPI_Comm comm, SweepControl& control) : comm_(comm), control_(control) {
        MPI_Comm_rank(comm, &rank_);
        MPI_Comm_size(comm, &size_);
    }

    MPI_Comm Comm() const { return comm_; }
    int Rank() const { return rank_; }
    int Size() const { return size_; }
    bool Leader() const { return rank_ == Root; }
    SweepControl& Control() { return control_; }

    // After the buffers are made: true, on every rank, when any rank ran out
    // of memory; rank 0's control then says why.
    bool Failed(bool failed, const std::string& why) {
        int first = failed ? rank_ : size_;
        MPI_Allreduce(MPI_IN_PLACE, &first, 1, MPI_INT, MPI_MIN, comm_);
        if (first == size_) return false;
        Explain(first, why);
        return true;
    }

    // The end of a link. apply(sums) takes the ranks' sums into the sweep's
    // running values; bounds() then gives the bounds reached. Returns true,
    // on every rank, when the sweep must stop: a rank ran out of memory, or
    // rank 0's control stops it (the flag, the deadline, a decision).
    template <class Apply, class Bounds>
    bool LinkDone(const double (&sums)[Sums], std::size_t states, std::size_t setAside, bool failed,
                  const std::string& why, Apply&& apply, Bounds&& bounds) {
        double given[Given];
        std::copy(sums, sums + Sums, given);
        given[StatesAt] = static_cast<double>(states);
        given[AsideAt] = static_cast<double>(setAside);
        given[FailedAt] = failed ? 1.0 : 0.0;
        std::vector<double> all(Leader() ? static_cast<std::size_t>(Given * size_) : 0);
        MPI_Gather(given, Given, MPI_DOUBLE, all.data(), Given, MPI_DOUBLE, Root, comm_);
        double news[News] = {};
        if (Leader()) {
            double aside = 0.0;
            news[FailedRankAt] = -1.0;
            for (int r = 0; r < size_; ++r) {
                const double* g = all.data() + static_cast<std::size_t>(Given * r);
                for (int i = 0; i < Sums; ++i) news[i] += g[i];
                news[AllStatesAt] += g[StatesAt];
                news[LargestAt] = std::max(news[LargestAt], g[StatesAt]);
                aside += g[AsideAt];
                if (g[FailedAt] != 0.0 && news[FailedRankAt] < 0.0) news[FailedRankAt] = r;
            }
            // A link that a rank could not finish counts for nothing: the
            // values before it still bound the measure.
            if (news[FailedRankAt] < 0.0) {
                apply(news);
                if (aside != 0.0) control_.NoteSetAside(static_cast<std::size_t>(aside));
                control_.LinkDone(static_cast<std::size_t>(news[AllStatesAt]), bounds);
            }
            news[StopAt] = news[FailedRankAt] >= 0.0 || control_.Interrupted() || control_.Decided(bounds()) ? 1.0 : 0.0;
        }
        MPI_Bcast(news, News, MPI_DOUBLE, Root, comm_);
        if (news[FailedRankAt] >= 0.0) {
            Explain(static_cast<int>(news[FailedRankAt]), why);
            return true;
        }
        if (!Leader()) {
            apply(news);
            control_.LinkDone(static_cast<std::size_t>(news[AllStatesAt]), bounds);
        }
        largest_ = static_cast<std::size_t>(news[LargestAt]);
        return news[StopAt] != 0.0;
    }

    // The most states one rank held after the last link.
    std::size_t Largest() const { return largest_; }

    // The sum of every rank's value, in rank order, on every rank.
    double Sum(double value) {
        std::vector<double> all(Leader() ? static_cast<std::size_t>(size_) : 0);
        MPI_Gather(&value, 1, MPI_DOUBLE, all.data(), 1, MPI_DOUBLE, Root, comm_);
        double sum = 0.0;
        for (const double v : all) sum += v;
        MPI_Bcast(&sum, 1, MPI_DOUBLE, Root, comm_);
        return sum;
    }

    // The sweep is over: rank 0 learns the largest memory one rank held.
    void Finish(const MemoryGuard& guard, const Exchange* exchange, SpreadStats* stats, std::size_t links) {
        unsigned long long peak = guard.Peak(), most = 0;
        MPI_Reduce(&peak, &most, 1, MPI_UNSIGNED_LONG_LONG, MPI_MAX, Root, comm_);
        if (Leader()) control_.NotePeakBytes(static_cast<std::size_t>(most));
        if (stats != nullptr) {
            stats->peakBytes = std::max(stats->peakBytes, guard.Peak());
            stats->bytesSent += exchange != nullptr ? exchange->BytesSent() : 0;
            stats->links += links;
        }
    }

private:
    // Rank `first` ran out of memory: its message goes to rank 0's control.
    void Explain(int first, const std::string& why) {
        std::string message = why;
        if (first != Root) {
            if (rank_ == first) {
                MPI_Send(why.data(), static_cast<int>(why.size()), MPI_CHAR, Root, 0, comm_);
            } else if (Leader()) {
                MPI_Status status;
                MPI_Probe(first, 0, comm_, &status);
                int length = 0;
                MPI_Get_count(&status, MPI_CHAR, &length);
                message.assign(static_cast<std::size_t>(length), '\0');
                MPI_Recv(message.data(), length, MPI_CHAR, first, 0, comm_, MPI_STATUS_IGNORE);
            }
        }
        if (Leader()) control_.StopForMemory(message);
    }

    MPI_Comm comm_;
    SweepControl& control_;
    int rank_ = 0;
    int size_ = 1;
    std::size_t largest_ = 1;
};

// A layer is sent in about this many rounds: the exchange then takes a small
// part of the memory beside the states themselves, for a few more messages.
// A round holds at least this many blocks, enough for the workers to share.
constexpr std::size_t RoundsPerLayer = 8;
constexpr std::size_t SmallestRound = 8;

// The workers that share `states` states (or records) of a sweep whose
// blocks hold `block` states: as in the sweep of one process, small runs stay
// on the calling thread.
unsigned WorkersFor(const Workers& workers, std::size_t states, std::size_t block) {
    if (states < 4 * block) return 1;
    return static_cast<unsigned>(std::min<std::size_t>(workers.Count(), states / block));
}

// The rounds of a link: every rank expands its states, per round an eighth of
// the most states one rank has (a small layer in one round; neither depends
// on the workers) but at most `most`, and absorbs the states sent to it. Rounds hold a power of two of
// states and blocks hold `block`, a smaller power of two, so that a round of
// several blocks starts at a block's start. The workers share a round's
// blocks as they share a layer's in the sweep of one process:
// expand(w, from, to) stages the outcomes of states from..to-1 as worker w;
// absorb() takes the records received in the round. False when a rank ran
// out of memory (`failed` and `why` are set on this one).
template <class Expand, class Absorb>
bool SweepLink(Exchange& exchange, Workers& workers, std::size_t block, std::size_t states, std::size_t largest,
               std::size_t most, bool& failed, std::string& why, Expand&& expand, Absorb&& absorb) {
    const std::size_t batch =
        std::min(std::bit_ceil(std::max(largest / RoundsPerLayer, SmallestRound * block)), most);
    const std::size_t rounds = std::max<std::size_t>(1, (largest + batch - 1) / batch);
    if (!failed) {
        try {
            exchange.Reserve(std::clamp<std::size_t>(largest, 1, batch));
        } catch (const MemoryBoundError& e) {
            failed = true;
            why = e.what();
        }
    }
    for (std::size_t round = 0; round < rounds; ++round) {
        const std::size_t from = std::min(states, round * batch), to = std::min(states, from + batch);
        const unsigned used = WorkersFor(workers, to - from, block);
        if (!failed && to > from) {
            const std::size_t first = from / block, blocks = (to - 1) / block + 1 - first;
            try {
                workers.Run(used, [&](unsigned w) {
                    const std::size_t a = std::max(from, (first + blocks * w / used) * block);
                    const std::size_t b = std::min(to, (first + blocks * (w + 1) / used) * block);
                    exchange.Open(w, a - from);
                    if (a < b) expand(w, a, b);
                });
            } catch (const MemoryBoundError& e) {
                failed = true;
                why = e.what();
            }
        }
        if (!exchange.Round(failed, workers, used)) return false;
        if (failed) continue;
        try {
            absorb();
        } catch (const MemoryBoundError& e) {
            failed = true;
            why = e.what();
        }
    }
    return !failed;
}

// ---------------------------------------------------------------------------
// All-terminal and k-terminal: a state's value is its probability.

template <std::size_t N, SweepMeasure M>
TaskBounds SpreadReliability(Ranks& ranks, Workers& workers, const SweepTask& task, const Settings& settings,
                             SpreadStats* stats) {
    using frontier::Aggregator;
    std::size_t slotCount = 0;
    const std::vector<Step> steps = frontier::PlanSteps(task, M, slotCount);
    const Layout layout = frontier::MakeLayout(slotCount, M == SweepMeasure::KTerminal);
    const Codec<N> c{layout};
    MemoryGuard guard(settings.maxMemoryBytes, task.width);
    constexpr std::size_t Words = N + 1;
    const std::size_t batch = BatchFor(Words, settings.maxMemoryBytes, ranks.Size());
    const bool bounded = settings.bounded && (settings.maxMemoryBytes != 0 || settings.maxStates != 0);
    std::size_t keep = settings.maxStates != 0 ? settings.maxStates : std::numeric_limits<std::size_t>::max();
    if (bounded && settings.maxMemoryBytes != 0) {
        const std::size_t fixed = Exchange::BytesFor(Words, batch, ranks.Size()) + 2 * batch * static_cast<std::size_t>(ranks.Size());
        keep = std::min(keep, frontier::StatesWithin<N>(settings.maxMemoryBytes - std::min(settings.maxMemoryBytes, fixed)));
    }
    // The values of all ranks together, the same on every rank.
    // lost: of the histories that cannot join what they must any more,
    // summed apart so that 1 - won keeps its digits.
    double won = 0.0, alive = 1.0, aside = 0.0, lost = 0.0;
    const auto reached = [&] { return TaskBounds{won, won + alive + aside, false, false}; };
    const auto apply = [&](const double* sums) {
        won += sums[0];
        alive = sums[1];
        aside += sums[2];
        lost += sums[3];
    };

    frontier::Layer<N> layer(guard, workers.Count());
    Aggregator<N> sums(guard);
    frontier::Buffer<std::uint8_t> ways(guard);  // of the states received in a round
    std::unique_ptr<Exchange> exchange;
    bool failed = false;
    std::string why;
    try {
        exchange = std::make_unique<Exchange>(ranks.Comm(), ranks.Size(), guard, Words, workers.Count());
        if (OwnerOf(frontier::HashOf(Key<N>{}), ranks.Size()) == ranks.Rank()) layer.Segment(0).PushBack({Key<N>{}, 1.0});
    } catch (const MemoryBoundError& e) {
        failed = true;
        why = e.what();
    }
    bool stopped = ranks.Failed(failed, why);
    std::size_t linksSwept = 0;
    // What a block of states won and lost at a link, summed in the layer's
    // order after the link, so that no total depends on the workers.
    struct Tally {
        double won = 0.0;
        double lost = 0.0;
    };
    std::vector<Tally> tallies;
    for (std::size_t at = 0; at < steps.size() && !stopped; ++at) {
        const Step& step = steps[at];
        tallies.assign((layer.Size() + BlockStates - 1) / BlockStates, Tally{});
        const auto expand = [&](unsigned w, std::size_t from, std::size_t to) {
            std::size_t i = from;
            frontier::NoHooks hooks;
            layer.Visit(from, to, [&](const Item<N>& item) {
                Tally& tally = tallies[i++ / BlockStates];
                frontier::ExpandState<N, M>(c, step, item.key, hooks, [&](Key<N> k, double weight) {
                    const double m = item.mass * weight;
                    if (m == 0.0) return;
                    const Fate fate = frontier::CloseEnds<N, M>(c, step, k, [](unsigned, unsigned) {});
                    if (fate == Fate::Won) {
                        tally.won += m;
                    } else if (fate == Fate::Open) {
                        std::uint64_t* record = exchange->Stage(w, OwnerOf(frontier::HashOf(k), ranks.Size()));
                        PutKey(record, k);
                        record[N] = std::bit_cast<std::uint64_t>(m);
                    } else {
                        tally.lost += m;
                    }
                });
            });
        };
        // Each received state goes to its way, in the order received: the
        // sums come out the same on any number of workers. The workers first
        // find the ways of runs of the states, then each adds those of its
        // own ways.
        const auto absorb = [&] {
            const std::size_t received = exchange->Received();
            const unsigned used = std::min(WorkersFor(workers, received, BlockStates), AbsorbWays);
            const auto add = [&](std::size_t i, unsigned way) {
                const std::uint64_t* record = exchange->Record(i);
                sums.Add(way, KeyOf<N>(record), std::bit_cast<double>(record[N]));
            };
            if (used == 1) {
                for (std::size_t i = 0; i < received; ++i) add(i, WayOf(frontier::HashOf(KeyOf<N>(exchange->Record(i)))));
                return;
            }
            ways.Clear();
            ways.Append(received, 0);
            workers.Run(used, [&](unsigned w) {
                for (std::size_t i = received * w / used, end = received * (w + 1) / used; i < end; ++i)
                    ways.Data()[i] = static_cast<std::uint8_t>(WayOf(frontier::HashOf(KeyOf<N>(exchange->Record(i)))));
            });
            workers.Run(used, [&](unsigned w) {
                for (std::size_t i = 0; i < received; ++i)
                    if (ways.Data()[i] % used == w) add(i, ways.Data()[i]);
            });
        };
        try {
            sums.Begin(2 * layer.Size(), AbsorbWays);
        } catch (const MemoryBoundError& e) {
            failed = true;
            why = e.what();
        }
        double here[Ranks::Sums] = {};
        std::size_t setAside = 0;
        if (SweepLink(*exchange, workers, BlockStates, layer.Size(), ranks.Largest(), batch, failed, why, expand,
                      absorb)) {
            try {
                for (const Tally& t : tallies) {
                    here[0] += t.won;
                    here[3] += t.lost;
                }
                // The old layer is spent: its segments take the new one.
                here[1] = frontier::SumLayer(workers, sums, layer);
                if (bounded && layer.Size() > keep) {
                    setAside = layer.Size() - keep;
                    here[2] = frontier::SetAsideLightest(workers, layer, keep, guard);
                    here[1] -= here[2];
                }
            } catch (const MemoryBoundError& e) {
                failed = true;
                why = e.what();
            }
        }
        ++linksSwept;
        stopped = ranks.LinkDone(here, layer.Size(), setAside, failed, why, apply, reached);
    }
    ranks.Finish(guard, exchange.get(), stats, linksSwept);
    if (stopped) return reached();
    return TaskBounds{won, won + aside, true, aside == 0.0, lost};
}

// ---------------------------------------------------------------------------
// Mean pairwise: a state's value is its block of moments (FrontierMoments.h),
// sent with its key.

// States a rank's bounded pairwise sweep keeps per layer within
// `maxMemoryBytes`. Per state kept, its key and moments in the layer; two
// outcomes in the next layer's buffers, which grow by doubling (up to four
// places, and the two before while they move); the same four in the buffers of
// the layer before, which keep their room; the table that finds the outcomes,
// at most two thirds full and grown by doubling (up to six entries, and three
// while it grows); and the mass, place and mark of each state while the
// lightest are chosen. A fifth more covers the rest.
template <std::size_t N>
std::size_t MomentStatesWithin(std::size_t maxMemoryBytes, std::size_t stride) {
    const std::size_t state = sizeof(Key<N>) + stride * sizeof(double);
    const std::size_t perState = 11 * state + 9 * (sizeof(Key<N>) + 8) + sizeof(std::pair<double, std::size_t>) + 1;
    return std::max<std::size_t>(1, maxMemoryBytes / (perState + perState / 5));
}

template <std::size_t N>
TaskBounds SpreadMoments(Ranks& ranks, Workers& workers, const SweepTask& task, const std::vector<double>& weight,
                         const Settings& settings, SpreadStats* stats) {
    using frontier::Buffer;
    using frontier::Moments;
    std::size_t slotCount = 0;
    const std::vector<Step> steps = frontier::PlanSteps(task, SweepMeasure::Pairwise, slotCount);
    const Layout layout = frontier::MakeLayout(slotCount, false);
    const Codec<N> c{layout};
    const Moments mo{slotCount};
    const std::size_t stride = mo.Stride();
    std::vector<double> slotWeight(slotCount, 0.0);
    double allWeight = 0.0, allSquares = 0.0;
    for (std::size_t v = 0; v < task.nodeCount; ++v) {
        allWeight += weight[v];
        allSquares += weight[v] * weight[v];
    }
    const double allPairs = 0.5 * (allWeight * allWeight - allSquares);
    // Bounds while running would take a pass over every rank's moments; a
    // stopped sweep answers with the bounds that hold from the start.
    const auto reached = [&] { return TaskBounds{0.0, allPairs, false, false}; };

    MemoryGuard guard(settings.maxMemoryBytes, task.width);
    const std::size_t words = N + stride;
    const std::size_t batch = BatchFor(words, settings.maxMemoryBytes, ranks.Size());
    // A block of states carries about as many words as one of the
    // reliability sweep, so that the workers share layers of heavy states
    // that are short.
    const std::size_t block = std::bit_floor(std::max<std::size_t>(1, BlockStates / words));
    // The bounded sweep: each rank keeps its heaviest states, and the bounds
    // of those it sets aside are summed over the ranks at the end.
    const bool bounded = settings.bounded && (settings.maxMemoryBytes != 0 || settings.maxStates != 0);
    std::size_t keep = settings.maxStates != 0 ? settings.maxStates : std::numeric_limits<std::size_t>::max();
    if (bounded && settings.maxMemoryBytes != 0) {
        const std::size_t fixed = Exchange::BytesFor(words, batch, ranks.Size()) +
                                  2 * batch * static_cast<std::size_t>(ranks.Size()) * sizeof(std::size_t);
        keep = std::min(keep, MomentStatesWithin<N>(settings.maxMemoryBytes - std::min(settings.maxMemoryBytes, fixed), stride));
    }
    // The weight of the nodes opened so far and the sum of their squares.
    double openedWeight = 0.0, openedSquares = 0.0;
    // What the states this rank set aside add to the bounds, and how many.
    double asideLower = 0.0, asideUpper = 0.0;
    std::size_t setAsideHere = 0;
    // This rank's states, each with its moments at index * stride; the table
    // finds the states of the next layer as they arrive, and `places` holds
    // where each state received in a round goes.
    Buffer<Key<N>> keys(guard), nextKeys(guard);
    Buffer<double> blocks(guard), nextBlocks(guard);
    Buffer<std::size_t> places(guard);
    frontier::StateTable<N, std::uint64_t> table(guard);
    std::unique_ptr<Exchange> exchange;
    bool failed = false;
    std::string why;
    try {
        exchange = std::make_unique<Exchange>(ranks.Comm(), ranks.Size(), guard, words, workers.Count());
        if (OwnerOf(frontier::HashOf(Key<N>{}), ranks.Size()) == ranks.Rank()) {
            keys.PushBack(Key<N>{});
            blocks.Append(stride, 0.0);
            blocks.Data()[0] = 1.0;
        }
    } catch (const MemoryBoundError& e) {
        failed = true;
        why = e.what();
    }
    bool stopped = ranks.Failed(failed, why);
    // Each worker's moments of the state it expands and of one outcome.
    struct Scratch {
        std::vector<double> base, out;
    };
    std::vector<Scratch> scratch(workers.Count(), Scratch{std::vector<double>(stride), std::vector<double>(stride)});
    // Keeps this rank's `keep` heaviest states, the first in its layer's order
    // of equal ones, in that order; the bounds of the others go aside. Returns
    // how many went.
    const auto setAsideLightest = [&]() -> std::size_t {
        const std::size_t size = keys.Size();
        Buffer<char> marks(guard);
        marks.Append(size, 0);
        {
            Buffer<std::pair<double, std::size_t>> byMass(guard);
            for (std::size_t i = 0; i < size; ++i) byMass.PushBack({blocks.Data()[i * stride], i});
            auto* first = byMass.Data();
            std::nth_element(first, first + keep, first + size, [](const auto& a, const auto& b) {
                return a.first != b.first ? a.first > b.first : a.second < b.second;
            });
            for (std::size_t i = 0; i < keep; ++i) marks.Data()[first[i].second] = 1;
        }
        std::size_t to = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const double* v = blocks.Data() + i * stride;
            if (!marks.Data()[i]) {
                mo.AddPairBounds(v, openedWeight, openedSquares, allWeight, allPairs, asideLower, asideUpper);
                continue;
            }
            if (to != i) {
                keys.Data()[to] = keys.Data()[i];
                std::copy(v, v + stride, blocks.Data() + to * stride);
            }
            ++to;
        }
        keys.Resize(to);
        blocks.Resize(to * stride);
        setAsideHere += size - to;
        return size - to;
    };
    std::size_t linksSwept = 0;
    for (std::size_t at = 0; at < steps.size() && !stopped; ++at) {
        const Step& step = steps[at];
        const auto openNode = [&](bool opens, unsigned slot, std::uint32_t node) {
            if (!opens) return;
            slotWeight[slot] = weight[node];
            openedWeight += weight[node];
            openedSquares += weight[node] * weight[node];
        };
        openNode(step.openA, step.slotA, task.edges[at].u);
        openNode(step.openB, step.slotB, task.edges[at].v);
        const auto expand = [&](unsigned w, std::size_t from, std::size_t to) {
            std::vector<double>& base = scratch[w].base;
            std::vector<double>& out = scratch[w].out;
            frontier::MomentHooks hooks{mo, base.data(), slotWeight};
            const auto outcome = [&](Key<N> k, double scale) {
                if (scale == 0.0 || base[0] == 0.0) return;
                std::copy(base.begin(), base.end(), out.begin());
                frontier::CloseEnds<N, SweepMeasure::Pairwise>(c, step, k, [&](unsigned s, unsigned held) {
                    if (held == layout.slots) mo.Close(out.data(), s);
                    else if (held != s) mo.Move(out.data(), s, held);
                });
                std::uint64_t* record = exchange->Stage(w, OwnerOf(frontier::HashOf(k), ranks.Size()));
                PutKey(record, k);
                for (std::size_t j = 0; j < stride; ++j) record[N + j] = std::bit_cast<std::uint64_t>(scale * out[j]);
            };
            for (std::size_t i = from; i < to; ++i) {
                const double* v = blocks.Data() + i * stride;
                std::copy(v, v + stride, base.begin());
                frontier::ExpandState<N, SweepMeasure::Pairwise>(c, step, keys.Data()[i], hooks, outcome);
            }
        };
        // The states received are found in the table one after another; the
        // workers then add their moments, each to its own run of states, in
        // the order received.
        const auto absorb = [&] {
            const std::size_t received = exchange->Received();
            places.Clear();
            bool fresh = false;
            for (std::size_t i = 0; i < received; ++i) {
                auto& e = table.Find(KeyOf<N>(exchange->Record(i)), fresh);
                if (fresh) {
                    e.payload = nextKeys.Size();
                    nextKeys.PushBack(e.key);
                    nextBlocks.Append(stride, 0.0);
                }
                places.PushBack(e.payload);
            }
            const std::size_t states = nextKeys.Size();
            const unsigned used = WorkersFor(workers, received, block);
            workers.Run(used, [&](unsigned w) {
                const std::size_t first = states * w / used, end = states * (w + 1) / used;
                for (std::size_t i = 0; i < received; ++i) {
                    const std::size_t place = places.Data()[i];
                    if (place < first || place >= end) continue;
                    const std::uint64_t* record = exchange->Record(i);
                    double* to = nextBlocks.Data() + place * stride;
                    for (std::size_t j = 0; j < stride; ++j) to[j] += std::bit_cast<double>(record[N + j]);
                }
            });
        };
        try {
            table.Clear(keys.Size());
        } catch (const MemoryBoundError& e) {
            failed = true;
            why = e.what();
        }
        nextKeys.Clear();
        nextBlocks.Clear();
        std::size_t setAside = 0;
        if (SweepLink(*exchange, workers, block, keys.Size(), ranks.Largest(), batch, failed, why, expand, absorb)) {
            keys.Swap(nextKeys);
            blocks.Swap(nextBlocks);
            if (bounded && keys.Size() > keep) {
                try {
                    setAside = setAsideLightest();
                } catch (const MemoryBoundError& e) {
                    failed = true;
                    why = e.what();
                }
            }
        }
        ++linksSwept;
        const double none[Ranks::Sums] = {};
        stopped = ranks.LinkDone(none, keys.Size(), setAside, failed, why, [](const double*) {}, reached);
    }
    ranks.Finish(guard, exchange.get(), stats, linksSwept);
    if (stopped) return reached();
    // Every node has closed: the states left (the empty frontier) hold all
    // pairs of the histories kept.
    double closed = 0.0, kept = 0.0;
    for (std::size_t i = 0; i < keys.Size(); ++i) {
        kept += blocks.Data()[i * stride];
        closed += blocks.Data()[i * stride + 1];
    }
    closed = ranks.Sum(closed);
    if (!bounded || ranks.Sum(static_cast<double>(setAsideHere)) == 0.0) {
        const double pairs = std::max(0.0, closed - 0.5 * allSquares);
        return TaskBounds{pairs, pairs, true, true};
    }
    const double pairs = closed - 0.5 * allSquares * ranks.Sum(kept);
    const double lower = std::max(0.0, pairs + ranks.Sum(asideLower));
    return TaskBounds{lower, std::clamp(pairs + ranks.Sum(asideUpper), lower, allPairs), true, false};
}

TaskBounds SpreadTask(MPI_Comm comm, const SweepTask& task, SweepMeasure measure, const std::vector<double>& weight,
                      SweepControl& control, const Settings& settings, unsigned threads, SpreadStats* stats) {
    Ranks ranks(comm, control);
    Workers workers(threads);
    const std::size_t words = frontier::MakeLayout(task.width, measure == SweepMeasure::KTerminal).Words();
    return frontier::WithKeyWords(words, [&]<std::size_t N>() {
        switch (measure) {
        case SweepMeasure::AllTerminal:
            return SpreadReliability<N, SweepMeasure::AllTerminal>(ranks, workers, task, settings, stats);
        case SweepMeasure::KTerminal:
            return SpreadReliability<N, SweepMeasure::KTerminal>(ranks, workers, task, settings, stats);
        case SweepMeasure::Pairwise: break;
        }
        return SpreadMoments<N>(ranks, workers, task, weight, settings, stats);
    });
}

// Rank 0's broadcast of a task; the other ranks fill `task` from it.
template <class T>
void Broadcast(MPI_Comm comm, std::vector<T>& values, std::size_t count) {
    values.resize(count);
    if (count != 0) MPI_Bcast(values.data(), static_cast<int>(count * sizeof(T)), MPI_BYTE, Root, comm);
}

void BroadcastTask(MPI_Comm comm, std::uint64_t (&header)[HeaderSize], SweepTask& task, std::vector<double>& weight) {
    Broadcast(comm, task.edges, header[EdgeCount]);
    Broadcast(comm, task.terminal, header[TerminalCount]);
    Broadcast(comm, weight, header[WeightCount]);
    Broadcast(comm, task.unrel, header[UnrelCount]);
    task.nodeCount = header[NodeCount];
    task.width = header[Width];
}

// A rank that cannot go on leaves the whole job, not just itself: the others
// would wait for it for ever.
[[noreturn]] void Abandon(MPI_Comm comm, const char* what) {
    std::cerr << "attainex-mpi: " << what << "\n";
    MPI_Abort(comm, 3);
    std::terminate();
}

}  // namespace

int RanksOnNode(MPI_Comm comm) {
    MPI_Comm node = MPI_COMM_NULL;
    MPI_Comm_split_type(comm, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node);
    int ranks = 1;
    MPI_Comm_size(node, &ranks);
    MPI_Comm_free(&node);
    return ranks;
}

unsigned RankThreads(unsigned requested, int ranksOnNode) {
    if (requested != 0) return frontier::SweepThreads(requested);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    unsigned share = std::max(1u, cores / static_cast<unsigned>(std::max(1, ranksOnNode)));
    // A rank that mpirun bound to fewer cores runs no more threads than it has.
    cpu_set_t mine;
    if (sched_getaffinity(0, sizeof mine, &mine) == 0) share = std::min(share, static_cast<unsigned>(std::max(1, CPU_COUNT(&mine))));
    return frontier::SweepThreads(share);
}

std::size_t RankMemoryBound(int ranksOnNode) {
    return DefaultMemoryBound() / static_cast<std::size_t>(std::max(1, ranksOnNode));
}

TaskSweeper SpreadSweeper(MPI_Comm comm, SpreadStats* stats, int ranksOnNode) {
    return [comm, stats, ranksOnNode](const SweepTask& task, SweepMeasure measure, const std::vector<double>& weight,
                         SweepControl& control, const FrontierOptions& options) {
        try {
            std::uint64_t header[HeaderSize] = {};
            header[Command] = SweepCommand;
            header[MeasureField] = static_cast<std::uint64_t>(measure);
            header[NodeCount] = task.nodeCount;
            header[EdgeCount] = task.edges.size();
            header[Width] = task.width;
            header[MaxMemory] = options.maxMemoryBytes;
            header[MaxStates] = options.maxStates;
            header[BoundedField] = options.bounded ? 1 : 0;
            header[ThreadsField] = options.threads;
            header[TerminalCount] = task.terminal.size();
            header[WeightCount] = weight.size();
            header[UnrelCount] = task.unrel.size();
            MPI_Bcast(header, HeaderSize, MPI_UINT64_T, Root, comm);
            SweepTask sent = task;
            std::vector<double> weights = weight;
            BroadcastTask(comm, header, sent, weights);
            const Settings settings{options.maxMemoryBytes, options.maxStates, options.bounded};
            return SpreadTask(comm, task, measure, weight, control, settings, RankThreads(options.threads, ranksOnNode),
                              stats);
        } catch (const std::exception& e) {
            Abandon(comm, e.what());
        }
    };
}

void ServeSweeps(MPI_Comm comm, SpreadStats* stats, int ranksOnNode) {
    try {
        for (;;) {
            std::uint64_t header[HeaderSize] = {};
            MPI_Bcast(header, HeaderSize, MPI_UINT64_T, Root, comm);
            if (header[Command] == EndCommand) return;
            SweepTask task;
            std::vector<double> weight;
            BroadcastTask(comm, header, task, weight);
            const Settings settings{header[MaxMemory], header[MaxStates], header[BoundedField] != 0};
            // Only rank 0 reports, watches the flag and the clock, and decides.
            const FrontierOptions quiet;
            SweepControl control(quiet, task.edges.size());
            SpreadTask(comm, task, static_cast<SweepMeasure>(header[MeasureField]), weight, control, settings,
                       RankThreads(static_cast<unsigned>(header[ThreadsField]), ranksOnNode), stats);
        }
    } catch (const std::exception& e) {
        Abandon(comm, e.what());
    }
}

void EndSweeps(MPI_Comm comm) {
    std::uint64_t header[HeaderSize] = {};
    header[Command] = EndCommand;
    MPI_Bcast(header, HeaderSize, MPI_UINT64_T, Root, comm);
}

}  // namespace attainex::mpi

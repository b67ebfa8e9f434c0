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
#include "reliability/frontier/MomentLayer.h"
#include "reliability/frontier/Residues.h"
#include "reliability/frontier/State.h"
#include "reliability/frontier/Steps.h"
#include "reliability/frontier/Sweeps.h"
#include "reliability/frontier/StateStorage.h"

namespace attainex::mpi {
namespace {

using frontier::Aggregator;
using frontier::Buffer;
using frontier::Item;
using frontier::Key;
using frontier::Layer;
using frontier::MemoryGuard;
using frontier::MomentLayer;
using frontier::MomentOutcomes;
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
    FoldField,
    ThreadsField,  // as asked on rank 0; 0: each rank's own default
    TerminalCount,
    WeightCount,
    UnrelCount,
    PerState,   // an exact count: the lanes per state
    LaneCount,  // and the lanes, at most PerState
    NodeRelCount,
    HeaderSize
};
constexpr std::uint64_t EndCommand = 0;
constexpr std::uint64_t SweepCommand = 1;
constexpr std::uint64_t CountCommand = 2;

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
// first. The buffers hold a round of `batch` states of this rank (at most
// `outcomes` outcomes each: two, or OutcomesAtMost with nodes that may fail)
// and what all ranks may send it; they grow with the layers.
//
// The workers that expand a round each take a run of its states and stage
// their outcomes where that run's place in the round puts them; the records
// are then sent by owner in the order of the states they came from, however
// many workers made them.
class Exchange {
public:
    static std::size_t BytesFor(std::size_t words, std::size_t batch, int ranks, std::size_t outcomes) {
        return outcomes * batch * (words * sizeof(std::uint64_t) * (2 + static_cast<std::size_t>(ranks)) + sizeof(int));
    }

    Exchange(MPI_Comm comm, int ranks, MemoryGuard& guard, std::size_t words, std::size_t outcomes, unsigned workers)
        : comm_(comm), ranks_(ranks), words_(words), outcomes_(outcomes), guard_(guard), counts_(ranks), displs_(ranks),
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
        const std::size_t bytes = BytesFor(words_, batch, ranks_, outcomes_);
        if (bytes <= held_) return;
        guard_.Acquire(bytes - held_);
        held_ = bytes;
        staged_.resize(outcomes_ * batch * words_);
        send_.resize(outcomes_ * batch * words_);
        received_.resize(outcomes_ * batch * words_ * static_cast<std::size_t>(ranks_));
        owners_.resize(outcomes_ * batch);
    }

    // Worker w stages the outcomes of a run of states that starts `first`
    // states into the round.
    void Open(unsigned w, std::size_t first) {
        pieces_[w].at = outcomes_ * first;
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
    std::size_t outcomes_;  // the most outcomes of one state
    MemoryGuard& guard_;
    std::size_t held_ = 0;  // bytes of the buffers, taken from the guard
    std::vector<std::uint64_t> staged_, send_, received_;
    std::vector<int> owners_, counts_, displs_, backCounts_, backDispls_, info_, backInfo_;
    std::vector<Piece> pieces_;
    std::size_t receivedCount_ = 0;
    std::uint64_t bytesSent_ = 0;
};

// The most states of this rank sent in one round, a power of two: the
// exchange takes at most a thirty-second of the memory bound, and never more
// than 64 MB. Every byte it takes is a state fewer that a bounded sweep
// keeps, and its bounds narrow fast with the states kept; more rounds cost
// little beside.
std::size_t BatchFor(std::size_t words, std::size_t maxMemoryBytes, int ranks, std::size_t outcomes) {
    constexpr std::size_t Most = std::size_t{64} << 20;
    const std::size_t budget = maxMemoryBytes != 0 ? std::min(maxMemoryBytes / 32, Most) : Most;
    return std::bit_floor(std::clamp<std::size_t>(budget / Exchange::BytesFor(words, 1, ranks, outcomes), 16, std::size_t{1} << 16));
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
// The placement of a sweep over the ranks of comm (see reliability/frontier/Placement.h):
// each rank owns the states whose hash falls to it, expands its own link by
// link on its threads, sends every outcome to its owner in rounds, and sums
// what arrives. The ranks agree after every link: sums are taken on rank 0
// in rank order and sent back, so that every rank holds the very same
// values; rank 0 alone reports, watches the flag and the clock, and decides.
// A rank that runs out of memory stops every rank at the next agreement,
// with its message.
template <std::size_t N>
class SpreadPlacement {
public:
    SpreadPlacement(MPI_Comm comm, SweepControl& control, std::size_t maxMemoryBytes, unsigned threads,
                    SpreadStats* stats)
        : comm_(comm), control_(control), maxMemoryBytes_(maxMemoryBytes), workers_(threads), stats_(stats) {
        MPI_Comm_rank(comm, &rank_);
        MPI_Comm_size(comm, &size_);
    }
    SpreadPlacement(const SpreadPlacement&) = delete;
    SpreadPlacement& operator=(const SpreadPlacement&) = delete;

    Workers& Threads() { return workers_; }

    void Start(MemoryGuard& guard, std::size_t outcomes) {
        guard_ = &guard;
        outcomes_ = outcomes;
        failed_ = false;
        why_.clear();
        largest_ = 1;
        links_ = 0;
        pendingAside_ = 0;
    }

    // The sweep is over: rank 0 learns the largest memory one rank held.
    void Finish(const MemoryGuard& guard) {
        unsigned long long peak = guard.Peak(), most = 0;
        MPI_Reduce(&peak, &most, 1, MPI_UNSIGNED_LONG_LONG, MPI_MAX, Root, comm_);
        if (Leader()) control_.NotePeakBytes(static_cast<std::size_t>(most));
        if (stats_ != nullptr) {
            stats_->peakBytes = std::max(stats_->peakBytes, guard.Peak());
            stats_->bytesSent += exchange_ ? exchange_->BytesSent() : 0;
            stats_->links += links_;
        }
        // Everything taken from the guard goes back before the guard does.
        exchange_.reset();
        table_.reset();
        ways_.reset();
        places_.reset();
    }

    // The bound less the exchange's buffers and what finds the received
    // states their ways or places.
    std::size_t Budget(std::size_t maxMemoryBytes, std::size_t words) const {
        const std::size_t batch = BatchFor(words, maxMemoryBytes, size_, outcomes_);
        const std::size_t fixed = Exchange::BytesFor(words, batch, size_, outcomes_) +
                                  outcomes_ * batch * static_cast<std::size_t>(size_) * sizeof(std::size_t);
        return maxMemoryBytes - std::min(maxMemoryBytes, fixed);
    }

    // An exact count's sweep: the primes of its lanes on this rank
    // (frontier::PrimeLanes), for the counts that arrive.
    void CountWith(const void* lanes) { lanes_ = lanes; }

    bool HoldsStart() const { return Leader(); }
    std::size_t FirstStep() const { return 0; }
    void Seed(Buffer<Item<N>>& segment) {
        if (Leader()) segment.PushBack({Key<N>{}, 1.0});
    }
    static constexpr bool KeepsUnreached = false;
    MemoryGuard& Guard(MemoryGuard& own) { return own; }

    template <class Tally, class Mass, class Expand>
    bool Advance(Layer<N, Mass>& layer, Aggregator<N, Mass>& sums, std::vector<Tally>& tallies, Mass& alive,
                 Expand&& expand) {
        static_assert(sizeof(Mass) % sizeof(std::uint64_t) == 0);
        constexpr std::size_t Words = N + sizeof(Mass) / sizeof(std::uint64_t);
        Prepare(Words);
        Local([&] {
            if (!ways_) ways_ = std::make_unique<Buffer<std::uint8_t>>(*guard_);
            sums.Begin(2 * layer.Size(), AbsorbWays);
        });
        tallies.assign((layer.Size() + BlockStates - 1) / BlockStates, Tally{});
        const auto expandRun = [&](unsigned w, std::size_t from, std::size_t to) {
            std::size_t i = from;
            layer.Visit(from, to, [&](const Item<N, Mass>& item) {
                expand(item, tallies[i++ / BlockStates], [&](const Key<N>& k, const Mass& m) {
                    std::uint64_t* record = exchange_->Stage(w, OwnerOf(frontier::HashOf(k), size_));
                    PutKey(record, k);
                    std::memcpy(record + N, &m, sizeof(Mass));
                });
            });
        };
        // Each received state goes to its way, in the order received: the
        // sums come out the same on any number of workers. The workers first
        // find the ways of runs of the states, then each adds those of its
        // own ways.
        const auto absorb = [&] {
            const std::size_t received = exchange_->Received();
            const unsigned used = std::min(WorkersFor(workers_, received, BlockStates), AbsorbWays);
            const auto add = [&](std::size_t i, unsigned way) {
                const std::uint64_t* record = exchange_->Record(i);
                Mass m{};
                std::memcpy(static_cast<void*>(&m), record + N, sizeof(Mass));
                // A count arrives with the sender's pointer to its primes:
                // this rank's own, the same primes, take its place.
                if constexpr (requires { m.lanes; }) m.lanes = static_cast<decltype(m.lanes)>(lanes_);
                sums.Add(way, KeyOf<N>(record), m);
            };
            if (used == 1) {
                for (std::size_t i = 0; i < received; ++i) add(i, WayOf(frontier::HashOf(KeyOf<N>(exchange_->Record(i)))));
                return;
            }
            Buffer<std::uint8_t>& ways = *ways_;
            ways.Clear();
            ways.Append(received, 0);
            workers_.Run(used, [&](unsigned w) {
                for (std::size_t i = received * w / used, end = received * (w + 1) / used; i < end; ++i)
                    ways.Data()[i] = static_cast<std::uint8_t>(WayOf(frontier::HashOf(KeyOf<N>(exchange_->Record(i)))));
            });
            workers_.Run(used, [&](unsigned w) {
                for (std::size_t i = 0; i < received; ++i)
                    if (ways.Data()[i] % used == w) add(i, ways.Data()[i]);
            });
        };
        SweepLink(*exchange_, workers_, BlockStates, layer.Size(), largest_, batch_, failed_, why_, expandRun, absorb);
        // The old layer is spent: its segments take the new one.
        Local([&] { alive = frontier::SumLayer(workers_, sums, layer); });
        return !Failed();
    }

    template <class Expand, class Apply>
    bool AdvanceMoments(const MomentLayer<N>& layer, MomentLayer<N>& next, std::size_t limit, MomentOutcomes<N>&,
                        Expand&& expand, Apply&& apply) {
        const std::size_t stride = layer.Stride();
        const std::size_t words = N + stride;
        Prepare(words);
        // A block of states carries about as many words as one of the
        // reliability sweep, so that the workers share layers of heavy states
        // that are short.
        const std::size_t block = std::bit_floor(std::max<std::size_t>(1, BlockStates / words));
        Local([&] {
            if (!table_) table_ = std::make_unique<frontier::StateTable<N, std::uint64_t>>(*guard_);
            if (!places_) places_ = std::make_unique<Buffer<std::size_t>>(*guard_);
            table_->Clear(layer.Size());
            // A bounded sweep's next layer takes its room at once, and an
            // eighth more for the share of the states that the hash may give
            // this rank beyond the others, so that it seldom grows.
            if (limit != std::numeric_limits<std::size_t>::max()) next.Resize(limit + limit / 8, 0);
            next.Resize(0, limit);
        });
        // Each worker's moments of the outcome it sends.
        std::vector<std::vector<double>> out(workers_.Count(), std::vector<double>(stride));
        const auto expandRun = [&](unsigned w, std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                const Key<N>& key = layer.KeyAt(i);
                const double* v = layer.MomentsAt(i);
                expand(key, v, [&](const Key<N>& k, unsigned which) {
                    std::uint64_t* record = exchange_->Stage(w, OwnerOf(frontier::HashOf(k), size_));
                    PutKey(record, k);
                    apply(w, key, v, which, true, out[w].data());
                    std::memcpy(record + N, out[w].data(), stride * sizeof(double));
                });
            }
        };
        // The states received are found in the table one after another, the
        // new ones appended to `next`; the workers then add their moments,
        // each to its own run of states, in the order received.
        constexpr std::size_t FreshBit = std::size_t{1} << 63;
        const auto absorb = [&] {
            const std::size_t received = exchange_->Received();
            Buffer<std::size_t>& places = *places_;
            places.Clear();
            const std::size_t before = next.Size();
            std::size_t states = before;
            bool fresh = false;
            for (std::size_t i = 0; i < received; ++i) {
                auto& e = table_->Find(KeyOf<N>(exchange_->Record(i)), fresh);
                if (fresh) e.payload = states++;
                places.PushBack(e.payload | (fresh ? FreshBit : 0));
            }
            next.Extend(states, limit);
            for (std::size_t i = 0; i < received; ++i) {
                const std::size_t place = places.Data()[i];
                if ((place & FreshBit) == 0) continue;
                const std::size_t at = place & ~FreshBit;
                next.Keys()[at] = KeyOf<N>(exchange_->Record(i));
                std::fill_n(next.Moments() + at * stride, stride, 0.0);
            }
            const unsigned used = WorkersFor(workers_, received, block);
            workers_.Run(used, [&](unsigned w) {
                const std::size_t first = states * w / used, end = states * (w + 1) / used;
                for (std::size_t i = 0; i < received; ++i) {
                    const std::size_t place = places.Data()[i] & ~FreshBit;
                    if (place < first || place >= end) continue;
                    const std::uint64_t* record = exchange_->Record(i);
                    double* to = next.Moments() + place * stride;
                    for (std::size_t j = 0; j < stride; ++j) to[j] += std::bit_cast<double>(record[N + j]);
                }
            });
        };
        SweepLink(*exchange_, workers_, block, layer.Size(), largest_, batch_, failed_, why_, expandRun, absorb);
        return !Failed();
    }

    // The table that finds the states received, at most two thirds full and
    // grown by doubling, for the outcomes of each state kept (three entries
    // for each, and half as many more while it grows); and the eighth more
    // room of the next layer, for the outcomes of each state kept.
    std::size_t MomentBytesPerState(std::size_t stride) const {
        const std::size_t state = sizeof(Key<N>) + stride * sizeof(double);
        return outcomes_ * (9 * (sizeof(Key<N>) + 8) + state / 4) / 2;
    }

    // Each value summed over the ranks, in rank order, on every rank.
    void Sum(double* values, std::size_t count) {
        std::vector<double> all(Leader() ? count * static_cast<std::size_t>(size_) : 0);
        MPI_Gather(values, static_cast<int>(count), MPI_DOUBLE, all.data(), static_cast<int>(count), MPI_DOUBLE, Root,
                   comm_);
        if (Leader()) {
            std::fill(values, values + count, 0.0);
            for (int r = 0; r < size_; ++r)
                for (std::size_t i = 0; i < count; ++i) values[i] += all[static_cast<std::size_t>(r) * count + i];
        }
        MPI_Bcast(values, static_cast<int>(count), MPI_DOUBLE, Root, comm_);
    }

    // Runs work unless this rank failed already; running out of memory marks
    // it failed, with the message, and the next agreement stops every rank.
    template <class Work>
    void Local(Work&& work) {
        if (failed_) return;
        try {
            work();
        } catch (const MemoryBoundError& e) {
            failed_ = true;
            why_ = e.what();
        }
    }
    void NoteSetAside(std::size_t states) { pendingAside_ += states; }

    template <class Bounds>
    bool LinkDone(std::size_t states, Bounds&& bounds) {
        ++links_;
        // Per rank: its states, the states it set aside, whether it failed.
        double given[3] = {static_cast<double>(states), static_cast<double>(pendingAside_), failed_ ? 1.0 : 0.0};
        pendingAside_ = 0;
        std::vector<double> all(Leader() ? 3 * static_cast<std::size_t>(size_) : 0);
        MPI_Gather(given, 3, MPI_DOUBLE, all.data(), 3, MPI_DOUBLE, Root, comm_);
        // Rank 0 answers: the first rank that failed (or -1), the most states
        // of one rank, whether bounds are wanted for a report or a decision.
        double news[4] = {-1.0, 0.0, 0.0, 0.0};
        if (Leader()) {
            double everyState = 0.0, aside = 0.0;
            for (int r = 0; r < size_; ++r) {
                const double* g = all.data() + 3 * static_cast<std::size_t>(r);
                everyState += g[0];
                news[1] = std::max(news[1], g[0]);
                aside += g[1];
                if (g[2] != 0.0 && news[0] < 0.0) news[0] = r;
            }
            // A link that a rank could not finish counts for nothing: the
            // values before it still bound the measure.
            if (news[0] < 0.0) {
                if (aside != 0.0) control_.NoteSetAside(static_cast<std::size_t>(aside));
                control_.CountLink(static_cast<std::size_t>(everyState));
                news[2] = control_.ReportWanted() ? 1.0 : 0.0;
                news[3] = control_.HasThreshold() ? 1.0 : 0.0;
            }
        }
        MPI_Bcast(news, 4, MPI_DOUBLE, Root, comm_);
        if (news[0] >= 0.0) {
            Explain(static_cast<int>(news[0]));
            return true;
        }
        largest_ = std::max<std::size_t>(1, static_cast<std::size_t>(news[1]));
        TaskBounds b;
        if (news[2] != 0.0 || news[3] != 0.0) b = bounds();
        int stop[2] = {0, 0};
        if (Leader()) {
            if (news[2] != 0.0) control_.ReportBounds(b);
            stop[0] = control_.Interrupted() || (news[3] != 0.0 && control_.Decided(b)) ? 1 : 0;
            stop[1] = static_cast<int>(control_.Stop());
        }
        MPI_Bcast(stop, 2, MPI_INT, Root, comm_);
        if (stop[0] != 0 && !Leader()) control_.Follow(static_cast<StopReason>(stop[1]));
        return stop[0] != 0;
    }

private:
    bool Leader() const { return rank_ == Root; }

    // The exchange for records of `words` words, made anew when the records
    // change. Its buffers are taken from the guard as rounds need them.
    void Prepare(std::size_t words) {
        batch_ = BatchFor(words, maxMemoryBytes_, size_, outcomes_);
        if (exchange_ && words_ == words && exchangeOutcomes_ == outcomes_) return;
        exchange_.reset();
        words_ = words;
        exchangeOutcomes_ = outcomes_;
        exchange_ = std::make_unique<Exchange>(comm_, size_, *guard_, words, outcomes_, workers_.Count());
    }

    // True, on every rank, when any rank failed; rank 0's control then says why.
    bool Failed() {
        int first = failed_ ? rank_ : size_;
        MPI_Allreduce(MPI_IN_PLACE, &first, 1, MPI_INT, MPI_MIN, comm_);
        if (first == size_) return false;
        Explain(first);
        return true;
    }

    // Rank `first` ran out of memory: its message goes to rank 0's control,
    // and the other ranks stop as well.
    void Explain(int first) {
        std::string message = why_;
        if (first != Root) {
            if (rank_ == first) {
                MPI_Send(why_.data(), static_cast<int>(why_.size()), MPI_CHAR, Root, 0, comm_);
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
        else control_.Follow(StopReason::MemoryBound);
    }

    MPI_Comm comm_;
    SweepControl& control_;
    std::size_t maxMemoryBytes_;
    Workers workers_;
    SpreadStats* stats_;
    int rank_ = 0;
    int size_ = 1;
    MemoryGuard* guard_ = nullptr;
    std::unique_ptr<Exchange> exchange_;
    std::size_t words_ = 0;
    std::size_t outcomes_ = 2;          // the most outcomes of a state in this sweep
    std::size_t exchangeOutcomes_ = 0;  // those the exchange holds room for
    std::size_t batch_ = 16;
    std::unique_ptr<frontier::StateTable<N, std::uint64_t>> table_;
    std::unique_ptr<Buffer<std::uint8_t>> ways_;
    std::unique_ptr<Buffer<std::size_t>> places_;
    const void* lanes_ = nullptr;
    bool failed_ = false;
    std::string why_;
    std::size_t largest_ = 1;
    std::size_t links_ = 0;
    std::size_t pendingAside_ = 0;
};

// One task's sweep on every rank, rank 0's control deciding.
TaskBounds SpreadTask(MPI_Comm comm, const SweepTask& task, SweepMeasure measure, const std::vector<double>& weight,
                      SweepControl& control, const FrontierOptions& options, unsigned threads, SpreadStats* stats) {
    const auto make = [&]<std::size_t N>() {
        return SpreadPlacement<N>(comm, control, options.maxMemoryBytes, threads, stats);
    };
    switch (measure) {
    case SweepMeasure::AllTerminal: return frontier::SweepWith<SweepMeasure::AllTerminal>(task, weight, control, options, make);
    case SweepMeasure::KTerminal: return frontier::SweepWith<SweepMeasure::KTerminal>(task, weight, control, options, make);
    case SweepMeasure::Residual: return frontier::SweepWith<SweepMeasure::Residual>(task, weight, control, options, make);
    case SweepMeasure::Pairwise: break;
    }
    return frontier::SweepWith<SweepMeasure::Pairwise>(task, weight, control, options, make);
}

// One sweep of an exact count on every rank, K lanes per state: rank 0 gets
// each lane's count, the sum of the ranks' counts of the histories each won.
template <std::size_t K>
bool SpreadCountLanes(MPI_Comm comm, const SweepTask& task, SweepMeasure measure,
                      const std::vector<std::uint64_t>& primes, const std::vector<frontier::LinkWeights>& weights,
                      SweepControl& control, const FrontierOptions& options, unsigned threads, SpreadStats* stats,
                      std::vector<std::uint64_t>& residues) {
    // A sweep of fewer lanes fills the others with its last lane again, as
    // the sweep of one process does.
    const std::size_t m = task.edges.size(), lanes = primes.size();
    frontier::PrimeLanes<K> primeLanes;
    std::vector<std::vector<frontier::LinkWeights>> laneWeights(lanes);
    std::array<const std::vector<frontier::LinkWeights>*, K> weightsOf{};
    for (std::size_t j = 0; j < lanes; ++j)
        laneWeights[j].assign(weights.begin() + static_cast<std::ptrdiff_t>(j * m),
                              weights.begin() + static_cast<std::ptrdiff_t>((j + 1) * m));
    for (std::size_t j = 0; j < K; ++j) {
        primeLanes.p[j] = primes[std::min(j, lanes - 1)];
        weightsOf[j] = &laneWeights[std::min(j, lanes - 1)];
    }
    FrontierOptions exact = options;
    exact.bounded = false;
    exact.maxStates = 0;
    exact.threshold.reset();
    frontier::Residues<K> won;
    const auto sweep = [&]<SweepMeasure M>() {
        const std::size_t words = frontier::LayoutFor(M, task.width).Words();
        return frontier::WithKeyWords<true>(words, [&]<std::size_t N>() {
            SpreadPlacement<N> place(comm, control, exact.maxMemoryBytes, threads, stats);
            place.CountWith(&primeLanes);
            frontier::CountPayload<K> payload(primeLanes, weightsOf);
            const TaskBounds b = frontier::SweepReliability<N, M>(place, task, control, exact, payload);
            won = payload.won;
            return b.finished;
        });
    };
    const bool finished = measure == SweepMeasure::KTerminal ? sweep.template operator()<SweepMeasure::KTerminal>()
                                                             : sweep.template operator()<SweepMeasure::AllTerminal>();
    // Every rank knows whether the sweep finished: rank 0 decided it for all.
    int size = 1, rank = 0;
    MPI_Comm_size(comm, &size);
    MPI_Comm_rank(comm, &rank);
    std::vector<std::uint64_t> all(rank == Root ? K * static_cast<std::size_t>(size) : 0);
    MPI_Gather(won.r.data(), static_cast<int>(K), MPI_UINT64_T, all.data(), static_cast<int>(K), MPI_UINT64_T, Root,
               comm);
    if (rank != Root || !finished) return finished;
    residues.assign(lanes, 0);
    for (std::size_t j = 0; j < lanes; ++j)
        for (int r = 0; r < size; ++r) {
            const std::uint64_t s = residues[j] + all[static_cast<std::size_t>(r) * K + j];
            residues[j] = s >= primes[j] ? s - primes[j] : s;
        }
    return true;
}

bool SpreadCount(MPI_Comm comm, const SweepTask& task, SweepMeasure measure, std::size_t perState,
                 const std::vector<std::uint64_t>& primes, const std::vector<frontier::LinkWeights>& weights,
                 SweepControl& control, const FrontierOptions& options, unsigned threads, SpreadStats* stats,
                 std::vector<std::uint64_t>& residues) {
    switch (perState) {
    case 8: return SpreadCountLanes<8>(comm, task, measure, primes, weights, control, options, threads, stats, residues);
    case 2: return SpreadCountLanes<2>(comm, task, measure, primes, weights, control, options, threads, stats, residues);
    default: break;
    }
    return SpreadCountLanes<1>(comm, task, measure, primes, weights, control, options, threads, stats, residues);
}

// Rank 0's broadcast of a task; the other ranks fill `task` from it.
template <class T>
void Broadcast(MPI_Comm comm, std::vector<T>& values, std::size_t count) {
    values.resize(count);
    if (count != 0) MPI_Bcast(values.data(), static_cast<int>(count * sizeof(T)), MPI_BYTE, Root, comm);
}

// The fields of a command's header that BroadcastTask reads, and those of
// its options that every command takes.
void PutTask(std::uint64_t (&header)[HeaderSize], std::uint64_t command, const SweepTask& task, SweepMeasure measure,
             const FrontierOptions& options) {
    header[Command] = command;
    header[MeasureField] = static_cast<std::uint64_t>(measure);
    header[NodeCount] = task.nodeCount;
    header[EdgeCount] = task.edges.size();
    header[Width] = task.width;
    header[MaxMemory] = options.maxMemoryBytes;
    header[ThreadsField] = options.threads;
    header[TerminalCount] = task.terminal.size();
    header[UnrelCount] = task.unrel.size();
    header[NodeRelCount] = task.nodeRel.size();
}

void BroadcastTask(MPI_Comm comm, std::uint64_t (&header)[HeaderSize], SweepTask& task, std::vector<double>& weight) {
    Broadcast(comm, task.edges, header[EdgeCount]);
    Broadcast(comm, task.terminal, header[TerminalCount]);
    Broadcast(comm, weight, header[WeightCount]);
    Broadcast(comm, task.unrel, header[UnrelCount]);
    Broadcast(comm, task.nodeRel, header[NodeRelCount]);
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
            PutTask(header, SweepCommand, task, measure, options);
            header[MaxStates] = options.maxStates;
            header[BoundedField] = options.bounded ? 1 : 0;
            header[FoldField] = options.foldSetAside ? 1 : 0;
            header[WeightCount] = weight.size();
            MPI_Bcast(header, HeaderSize, MPI_UINT64_T, Root, comm);
            SweepTask sent = task;
            std::vector<double> weights = weight;
            BroadcastTask(comm, header, sent, weights);
            return SpreadTask(comm, task, measure, weight, control, options, RankThreads(options.threads, ranksOnNode),
                              stats);
        } catch (const std::exception& e) {
            Abandon(comm, e.what());
        }
    };
}

TaskCounter SpreadCounter(MPI_Comm comm, SpreadStats* stats, int ranksOnNode) {
    return [comm, stats, ranksOnNode](const SweepTask& task, SweepMeasure measure,
                                      const std::vector<frontier::CountLane>& lanes, std::size_t perState,
                                      SweepControl& control, const FrontierOptions& options,
                                      std::vector<std::uint64_t>& residues) {
        try {
            std::uint64_t header[HeaderSize] = {};
            PutTask(header, CountCommand, task, measure, options);
            header[PerState] = perState;
            header[LaneCount] = lanes.size();
            MPI_Bcast(header, HeaderSize, MPI_UINT64_T, Root, comm);
            SweepTask sent = task;
            std::vector<double> none;
            BroadcastTask(comm, header, sent, none);
            std::vector<std::uint64_t> primes;
            std::vector<frontier::LinkWeights> weights;
            for (const frontier::CountLane& lane : lanes) {
                primes.push_back(lane.prime);
                weights.insert(weights.end(), lane.weights->begin(), lane.weights->end());
            }
            Broadcast(comm, primes, primes.size());
            Broadcast(comm, weights, weights.size());
            return SpreadCount(comm, task, measure, perState, primes, weights, control, options,
                               RankThreads(options.threads, ranksOnNode), stats, residues);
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
            if (header[Command] == CountCommand) {
                const std::size_t lanes = header[LaneCount];
                std::vector<std::uint64_t> primes;
                std::vector<frontier::LinkWeights> weights;
                Broadcast(comm, primes, lanes);
                Broadcast(comm, weights, lanes * task.edges.size());
                FrontierOptions options;
                options.maxMemoryBytes = header[MaxMemory];
                SweepControl control(options, task.edges.size());
                std::vector<std::uint64_t> residues;
                SpreadCount(comm, task, static_cast<SweepMeasure>(header[MeasureField]), header[PerState], primes,
                            weights, control, options,
                            RankThreads(static_cast<unsigned>(header[ThreadsField]), ranksOnNode), stats, residues);
                continue;
            }
            // Only rank 0 reports, watches the flag and the clock, and decides.
            FrontierOptions options;
            options.maxMemoryBytes = header[MaxMemory];
            options.maxStates = header[MaxStates];
            options.bounded = header[BoundedField] != 0;
            options.foldSetAside = header[FoldField] != 0;
            SweepControl control(options, task.edges.size());
            SpreadTask(comm, task, static_cast<SweepMeasure>(header[MeasureField]), weight, control, options,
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

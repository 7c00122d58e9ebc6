#include "mpi/ClusterSearch.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <type_traits>
#include <vector>

#include "mpi/LeaderResolution.h"

namespace kalnor {
namespace {

/// What rank 0 broadcasts before each pass (and, with kind End, when the command is over).
struct PassHeader {
    enum Kind : std::int32_t { End = 0, Choices = 1, Plain = 2 };
    std::int32_t kind = End;
    std::int32_t limit = 0;
    double ratio = 0;
    std::uint32_t threads = 0;
    std::uint32_t unused = 0;
    std::uint64_t units = 0;      ///< distinct questions broadcast
    std::uint64_t codeUnits = 0;  ///< UTF-16 code units of their texts together
};

/// What each rank did in a pass, gathered on rank 0.
struct RankCounts {
    std::uint64_t searched = 0;  ///< distinct questions whose later partners it looked for
    std::uint64_t verified = 0;  ///< candidate pairs that got the exact test
    std::uint64_t pairs = 0;     ///< similar pairs found
    double seconds = 0;          ///< the rank's join, index building included
};

/// Texts per distinct question: the stem and six options, or the body.
constexpr std::size_t kChoiceTexts = 7;
constexpr std::size_t kPlainTexts = 1;

/// MPI counts are ints: large buffers go in pieces of at most this many bytes.
constexpr std::size_t kPiece = std::size_t{1} << 30;

void BroadcastBytes(void* data, std::size_t bytes, MPI_Comm comm) {
    auto* p = static_cast<char*>(data);
    for (std::size_t done = 0; done < bytes; done += kPiece) {
        MPI_Bcast(p + done, static_cast<int>(std::min(kPiece, bytes - done)), MPI_BYTE, 0, comm);
    }
}

void SendBytes(const void* data, std::size_t bytes, int to, MPI_Comm comm) {
    const auto* p = static_cast<const char*>(data);
    for (std::size_t done = 0; done < bytes; done += kPiece) {
        MPI_Send(p + done, static_cast<int>(std::min(kPiece, bytes - done)), MPI_BYTE, to, 0, comm);
    }
}

void ReceiveBytes(void* data, std::size_t bytes, int from, MPI_Comm comm) {
    auto* p = static_cast<char*>(data);
    for (std::size_t done = 0; done < bytes; done += kPiece) {
        MPI_Recv(p + done, static_cast<int>(std::min(kPiece, bytes - done)), MPI_BYTE, from, 0,
                 comm, MPI_STATUS_IGNORE);
    }
}

int RankOf(MPI_Comm comm) {
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    return rank;
}

int SizeOf(MPI_Comm comm) {
    int size = 1;
    MPI_Comm_size(comm, &size);
    return size;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// The distinct questions as they travel: each text's length, then all code units in a row.
struct Texts {
    std::vector<std::uint32_t> lengths;
    std::vector<char16_t> units;
};

Texts Pack(const std::vector<std::u16string_view>& texts) {
    Texts packed;
    std::size_t total = 0;
    for (const std::u16string_view text : texts) total += text.size();
    packed.lengths.reserve(texts.size());
    packed.units.reserve(total);
    for (const std::u16string_view text : texts) {
        packed.lengths.push_back(static_cast<std::uint32_t>(text.size()));
        packed.units.insert(packed.units.end(), text.begin(), text.end());
    }
    return packed;
}

/// Views of the packed texts, in order.
std::vector<std::u16string_view> Unpack(const Texts& packed) {
    std::vector<std::u16string_view> texts;
    texts.reserve(packed.lengths.size());
    std::size_t at = 0;
    for (const std::uint32_t length : packed.lengths) {
        texts.emplace_back(packed.units.data() + at, length);
        at += length;
    }
    return texts;
}

/// The distinct questions this rank looks for partners of: every size-th, starting at rank.
/// Taking them in turn spreads the long and the short searches (the later a question, the
/// fewer partners after it) evenly.
std::vector<std::int32_t> ShareOf(std::size_t units, int rank, int size) {
    std::vector<std::int32_t> share;
    share.reserve(units / static_cast<std::size_t>(size) + 1);
    for (std::size_t u = static_cast<std::size_t>(rank); u < units;
         u += static_cast<std::size_t>(size)) {
        share.push_back(static_cast<std::int32_t>(u));
    }
    return share;
}

/// Joins this rank's share of the distinct questions against all of them.
template <typename Question>
std::vector<SimilarPair> JoinShare(const std::vector<const Question*>& questions,
                                   const PassControl& control, int rank, int size,
                                   RankCounts& counts) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::int32_t> share = ShareOf(questions.size(), rank, size);
    JoinCounts join;
    std::vector<SimilarPair> pairs = FindSimilarPairs(questions, share, control, &join);
    counts.searched = share.size();
    counts.verified = join.verified;
    counts.pairs = pairs.size();
    counts.seconds = SecondsSince(start);
    return pairs;
}

/// A worker's pass: the broadcast texts as questions, its share joined, the pairs sent back.
void ServePass(const PassHeader& header, MPI_Comm comm) {
    const bool choices = header.kind == PassHeader::Choices;
    const std::size_t perUnit = choices ? kChoiceTexts : kPlainTexts;
    Texts packed;
    packed.lengths.resize(header.units * perUnit);
    packed.units.resize(header.codeUnits);
    BroadcastBytes(packed.lengths.data(), packed.lengths.size() * sizeof(std::uint32_t), comm);
    BroadcastBytes(packed.units.data(), packed.units.size() * sizeof(char16_t), comm);
    const std::vector<std::u16string_view> texts = Unpack(packed);

    PassControl control;
    control.params.ratio = header.ratio;
    control.params.limit = header.limit;
    control.threads = header.threads;
    RankCounts counts;
    std::vector<SimilarPair> pairs;
    const int rank = RankOf(comm);
    const int size = SizeOf(comm);
    if (choices) {
        std::vector<ChoiceQuestion> records(header.units);
        std::vector<const ChoiceQuestion*> questions;
        questions.reserve(header.units);
        for (std::size_t u = 0; u < header.units; ++u) {
            records[u].stem = texts[u * perUnit];
            for (std::size_t s = 0; s < 6; ++s) records[u].options[s] = texts[u * perUnit + 1 + s];
            questions.push_back(&records[u]);
        }
        pairs = JoinShare(questions, control, rank, size, counts);
    } else {
        std::vector<PlainQuestion> records(header.units);
        std::vector<const PlainQuestion*> questions;
        questions.reserve(header.units);
        for (std::size_t u = 0; u < header.units; ++u) {
            records[u].compact = texts[u];
            questions.push_back(&records[u]);
        }
        pairs = JoinShare(questions, control, rank, size, counts);
    }
    MPI_Gather(&counts, sizeof counts, MPI_BYTE, nullptr, 0, MPI_BYTE, 0, comm);
    const std::uint64_t count = pairs.size();
    SendBytes(&count, sizeof count, 0, comm);
    SendBytes(pairs.data(), pairs.size() * sizeof(SimilarPair), 0, comm);
}

/// Rank 0's pass over one list of questions.
template <typename Question>
std::vector<std::int32_t> LeadPass(const std::vector<const Question*>& questions,
                                   const PassControl& control, MPI_Comm comm) {
    constexpr bool kChoices = std::is_same_v<Question, ChoiceQuestion>;
    const auto start = std::chrono::steady_clock::now();
    const int size = SizeOf(comm);
    const PairSet* notSimilar = control.params.notSimilar;
    const IdenticalUnits units = CollapseIdentical(questions, notSimilar);
    const std::vector<const Question*> firsts = UnitQuestions(questions, units);

    std::size_t broadcastBytes = 0;
    if (size > 1) {
        std::vector<std::u16string_view> texts;
        texts.reserve(firsts.size() * (kChoices ? kChoiceTexts : kPlainTexts));
        for (const Question* q : firsts) {
            if constexpr (kChoices) {
                texts.push_back(q->stem);
                texts.insert(texts.end(), q->options.begin(), q->options.end());
            } else {
                texts.push_back(q->compact);
            }
        }
        Texts packed = Pack(texts);
        PassHeader header;
        header.kind = kChoices ? PassHeader::Choices : PassHeader::Plain;
        header.limit = control.params.limit;
        header.ratio = control.params.ratio;
        header.threads = control.threads;
        header.units = firsts.size();
        header.codeUnits = packed.units.size();
        BroadcastBytes(&header, sizeof header, comm);
        BroadcastBytes(packed.lengths.data(), packed.lengths.size() * sizeof(std::uint32_t), comm);
        BroadcastBytes(packed.units.data(), packed.units.size() * sizeof(char16_t), comm);
        broadcastBytes = sizeof header + packed.lengths.size() * sizeof(std::uint32_t) +
                         packed.units.size() * sizeof(char16_t);
    }
    const double prepared = SecondsSince(start);

    std::vector<RankCounts> counts(static_cast<std::size_t>(size));
    std::vector<SimilarPair> pairs = JoinShare(firsts, control, 0, size, counts[0]);
    const auto gatherStart = std::chrono::steady_clock::now();
    std::size_t pairBytes = 0;
    if (size > 1) {
        MPI_Gather(MPI_IN_PLACE, sizeof(RankCounts), MPI_BYTE, counts.data(), sizeof(RankCounts),
                   MPI_BYTE, 0, comm);
        for (int from = 1; from < size; ++from) {
            std::uint64_t count = 0;
            ReceiveBytes(&count, sizeof count, from, comm);
            const std::size_t had = pairs.size();
            pairs.resize(had + count);
            ReceiveBytes(pairs.data() + had, count * sizeof(SimilarPair), from, comm);
            pairBytes += sizeof count + count * sizeof(SimilarPair);
        }
    }
    const double gathered = SecondsSince(gatherStart);
    const auto resolveStart = std::chrono::steady_clock::now();
    const std::size_t pairCount = pairs.size();
    std::vector<std::int32_t> leaderOf = ResolveLeaders(units, pairs, notSimilar);
    const double resolved = SecondsSince(resolveStart);

    if (control.progress) {
        for (int r = 0; r < size; ++r) {
            const RankCounts& c = counts[static_cast<std::size_t>(r)];
            std::fprintf(stderr,
                         "kalnor-mpi: rank %d: %llu questions searched, %llu candidates verified, "
                         "%llu pairs, %.2f s\n",
                         r, static_cast<unsigned long long>(c.searched),
                         static_cast<unsigned long long>(c.verified),
                         static_cast<unsigned long long>(c.pairs), c.seconds);
        }
        std::fprintf(stderr,
                     "kalnor-mpi: %zu questions, %zu distinct, %zu pairs; %zu bytes broadcast to "
                     "each of %d ranks, %zu bytes of pairs gathered; collapse and broadcast "
                     "%.2f s, gathering %.2f s, resolution %.2f s\n",
                     questions.size(), firsts.size(), pairCount, broadcastBytes, size - 1,
                     pairBytes, prepared, gathered, resolved);
        std::fflush(stderr);
    }
    return leaderOf;
}

}  // namespace

LeaderSearch MakeClusterSearch(MPI_Comm comm) {
    return [comm](const std::vector<const ChoiceQuestion*>& choices,
                  const std::vector<const PlainQuestion*>& plains,
                  const PassControl& control) -> std::vector<std::int32_t> {
        if (choices.empty() && plains.empty()) return {};
        return choices.empty() ? LeadPass(plains, control, comm) : LeadPass(choices, control, comm);
    };
}

void ServeClusterSearch(MPI_Comm comm) {
    while (true) {
        PassHeader header;
        BroadcastBytes(&header, sizeof header, comm);
        if (header.kind == PassHeader::End) return;
        ServePass(header, comm);
    }
}

void EndClusterSearch(MPI_Comm comm) {
    if (SizeOf(comm) == 1) return;
    PassHeader header;
    BroadcastBytes(&header, sizeof header, comm);
}

}  // namespace kalnor

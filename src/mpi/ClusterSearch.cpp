#include "mpi/ClusterSearch.h"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include "mpi/LeaderResolution.h"

namespace kalnor {
namespace {

/// What rank 0 broadcasts before each pass (and, with kind End, when the command is over).
struct PassHeader {
    enum Kind : std::int32_t { End = 0, Choices = 1, Plain = 2, CheckChoices = 3, CheckPlain = 4 };
    std::int32_t kind = End;
    std::int32_t limit = 0;
    double ratio = 0;
    std::uint32_t threads = 0;
    std::uint32_t unused = 0;
    std::uint64_t units = 0;      ///< distinct questions broadcast (a pass)
    std::uint64_t codeUnits = 0;  ///< UTF-16 code units of their texts together (a pass)
};

/// What each rank did in a pass, gathered on rank 0.
struct RankCounts {
    std::uint64_t searched = 0;  ///< distinct questions whose later partners it looked for
    std::uint64_t verified = 0;  ///< candidate pairs that got the exact test
    std::uint64_t pairs = 0;     ///< similar pairs found
    double seconds = 0;          ///< the rank's join, index building included
    std::uint64_t peakKb = 0;    ///< the rank's peak resident size so far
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

/// Set on rank 0 when a pass or check failed after the other ranks had joined it: they are
/// then in the middle of it, and the job can only be ended (ClusterSearchAbandoned).
bool abandoned = false;

/// A test hook, for the tests of a failing rank only: with KALNOR_MPI_TEST_FAULT set to
/// "out-of-memory R" rank R's share of every search throws std::bad_alloc as it begins, with
/// "killed R" rank R dies of SIGKILL there. Nothing in a bank or the arguments can set it.
void TestFault(int rank) {
    const char* fault = std::getenv("KALNOR_MPI_TEST_FAULT");
    if (fault == nullptr) return;
    int at = -1;
    char kind[16] = {};
    if (std::sscanf(fault, "%15s %d", kind, &at) != 2 || at != rank) return;
    if (std::strcmp(kind, "out-of-memory") == 0) throw std::bad_alloc();
    if (std::strcmp(kind, "killed") == 0) ::raise(SIGKILL);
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
    TestFault(rank);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::int32_t> share = ShareOf(questions.size(), rank, size);
    JoinCounts join;
    std::vector<SimilarPair> pairs = FindSimilarPairs(questions, share, control, &join);
    counts.searched = share.size();
    counts.verified = join.verified;
    counts.pairs = pairs.size();
    counts.seconds = SecondsSince(start);
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) == 0)
        counts.peakKb = static_cast<std::uint64_t>(usage.ru_maxrss);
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

/// Rank 0's pass over one list of questions. `engaged` is true while the other ranks are in it.
template <typename Question>
std::vector<std::int32_t> LeadPass(const std::vector<const Question*>& questions,
                                   const PassControl& control, MPI_Comm comm, bool& engaged) {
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
        engaged = true;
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
    engaged = false;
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
                         "%llu pairs, %.2f s, peak %llu MB\n",
                         r, static_cast<unsigned long long>(c.searched),
                         static_cast<unsigned long long>(c.verified),
                         static_cast<unsigned long long>(c.pairs), c.seconds,
                         static_cast<unsigned long long>(c.peakKb / 1024));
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

// The check of a new batch: the bank is cut into as many ranges as there are ranks, each rank
// checks the whole batch against its range with the engine's own check and keeps only the bank
// matches, and rank 0 takes for each new question the match of the first range that has one
// (the first similar bank question). The new questions with no match are then checked against
// each other, in order, on rank 0: a new question kept so far is never one with a bank match.

/// Appends the texts a question travels as: its stem and six options, or its body.
void AppendTexts(const ChoiceQuestion& q, std::vector<std::u16string_view>& texts) {
    texts.push_back(q.stem);
    texts.insert(texts.end(), q.options.begin(), q.options.end());
}
void AppendTexts(const PlainQuestion& q, std::vector<std::u16string_view>& texts) {
    texts.push_back(q.compact);
}

/// Records made from texts in the order AppendTexts gives them, kept in `records`.
std::vector<const ChoiceQuestion*> QuestionsOf(const std::vector<std::u16string_view>& texts,
                                               std::vector<ChoiceQuestion>& records) {
    records.assign(texts.size() / kChoiceTexts, ChoiceQuestion{});
    std::vector<const ChoiceQuestion*> questions;
    questions.reserve(records.size());
    for (std::size_t u = 0; u < records.size(); ++u) {
        records[u].stem = texts[u * kChoiceTexts];
        for (std::size_t s = 0; s < 6; ++s) records[u].options[s] = texts[u * kChoiceTexts + 1 + s];
        questions.push_back(&records[u]);
    }
    return questions;
}
std::vector<const PlainQuestion*> QuestionsOf(const std::vector<std::u16string_view>& texts,
                                              std::vector<PlainQuestion>& records) {
    records.assign(texts.size(), PlainQuestion{});
    std::vector<const PlainQuestion*> questions;
    questions.reserve(records.size());
    for (std::size_t u = 0; u < records.size(); ++u) {
        records[u].compact = texts[u];
        questions.push_back(&records[u]);
    }
    return questions;
}

template <typename Question>
Texts PackQuestions(const std::vector<const Question*>& questions, std::size_t first,
                    std::size_t last) {
    std::vector<std::u16string_view> texts;
    for (std::size_t i = first; i < last; ++i) AppendTexts(*questions[i], texts);
    return Pack(texts);
}

/// Sizes first, then the lengths and the code units; returns the bytes sent.
std::size_t SendTexts(const Texts& packed, int to, MPI_Comm comm) {
    const std::uint64_t sizes[2] = {packed.lengths.size(), packed.units.size()};
    SendBytes(sizes, sizeof sizes, to, comm);
    SendBytes(packed.lengths.data(), packed.lengths.size() * sizeof(std::uint32_t), to, comm);
    SendBytes(packed.units.data(), packed.units.size() * sizeof(char16_t), to, comm);
    return sizeof sizes + packed.lengths.size() * sizeof(std::uint32_t) +
           packed.units.size() * sizeof(char16_t);
}

Texts ReceiveTexts(int from, MPI_Comm comm) {
    std::uint64_t sizes[2] = {0, 0};
    ReceiveBytes(sizes, sizeof sizes, from, comm);
    Texts packed;
    packed.lengths.resize(sizes[0]);
    packed.units.resize(sizes[1]);
    ReceiveBytes(packed.lengths.data(), packed.lengths.size() * sizeof(std::uint32_t), from, comm);
    ReceiveBytes(packed.units.data(), packed.units.size() * sizeof(char16_t), from, comm);
    return packed;
}

/// Rank 0's packed texts to every rank; returns the bytes sent to each.
std::size_t BroadcastTexts(Texts& packed, MPI_Comm comm) {
    std::uint64_t sizes[2] = {packed.lengths.size(), packed.units.size()};
    BroadcastBytes(sizes, sizeof sizes, comm);
    packed.lengths.resize(sizes[0]);
    packed.units.resize(sizes[1]);
    BroadcastBytes(packed.lengths.data(), packed.lengths.size() * sizeof(std::uint32_t), comm);
    BroadcastBytes(packed.units.data(), packed.units.size() * sizeof(char16_t), comm);
    return sizeof sizes + packed.lengths.size() * sizeof(std::uint32_t) +
           packed.units.size() * sizeof(char16_t);
}

/// The bank positions [first, last) that rank `rank` checks against.
std::pair<std::size_t, std::size_t> RangeOf(std::size_t bankSize, int rank, int size) {
    const auto r = static_cast<std::size_t>(rank);
    const auto n = static_cast<std::size_t>(size);
    return {bankSize * r / n, bankSize * (r + 1) / n};
}

/// Checks the batch against one range of the bank: per new question, its first similar
/// question of the range (a position in the range), else -1. `decided` holds the decided
/// pairs as (range position, batch position).
template <typename Question>
std::vector<std::int32_t> CheckRange(const std::vector<const Question*>& range,
                                     const std::vector<const Question*>& batch,
                                     const std::vector<SimilarPair>& decided,
                                     const PassControl& control, int rank, RankCounts& counts) {
    TestFault(rank);
    const auto start = std::chrono::steady_clock::now();
    PairSet pairs;
    const auto rangeSize = static_cast<std::int32_t>(range.size());
    for (const SimilarPair& pair : decided) pairs.Add(pair.leader, rangeSize + pair.member);
    PassControl mine = control;
    mine.params.notSimilar = pairs.empty() ? nullptr : &pairs;
    std::vector<std::int32_t> found;
    if constexpr (std::is_same_v<Question, ChoiceQuestion>) {
        found = CheckNewChoices(range, batch, mine);
    } else {
        found = CheckNewPlain(range, batch, mine);
    }
    for (std::int32_t& match : found) {
        if (match >= rangeSize) match = -1;  // a match within the batch: settled on rank 0
    }
    counts.searched = range.size();
    counts.pairs = static_cast<std::uint64_t>(
        std::count_if(found.begin(), found.end(), [](std::int32_t m) { return m >= 0; }));
    counts.seconds = SecondsSince(start);
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) == 0) {
        counts.peakKb = static_cast<std::uint64_t>(usage.ru_maxrss);
    }
    return found;
}

/// A worker's check: the batch from the broadcast, its range and decided pairs from rank 0.
template <typename Question>
void ServeCheck(const PassHeader& header, MPI_Comm comm) {
    Texts batchTexts;
    BroadcastTexts(batchTexts, comm);
    const Texts rangeTexts = ReceiveTexts(0, comm);
    std::uint64_t decidedCount = 0;
    ReceiveBytes(&decidedCount, sizeof decidedCount, 0, comm);
    std::vector<SimilarPair> decided(decidedCount);
    ReceiveBytes(decided.data(), decided.size() * sizeof(SimilarPair), 0, comm);

    std::vector<Question> batchRecords;
    std::vector<Question> rangeRecords;
    const std::vector<std::u16string_view> batchViews = Unpack(batchTexts);
    const std::vector<std::u16string_view> rangeViews = Unpack(rangeTexts);
    const std::vector<const Question*> batch = QuestionsOf(batchViews, batchRecords);
    const std::vector<const Question*> range = QuestionsOf(rangeViews, rangeRecords);
    PassControl control;
    control.params.ratio = header.ratio;
    control.params.limit = header.limit;
    control.threads = header.threads;
    RankCounts counts;
    const std::vector<std::int32_t> found =
        CheckRange(range, batch, decided, control, RankOf(comm), counts);
    MPI_Gather(&counts, sizeof counts, MPI_BYTE, nullptr, 0, MPI_BYTE, 0, comm);
    SendBytes(found.data(), found.size() * sizeof(std::int32_t), 0, comm);
}

/// Rank 0's check of a batch against the bank. `engaged` is true while the other ranks are in it.
template <typename Question>
std::vector<std::int32_t> LeadCheck(const std::vector<const Question*>& bank,
                                    const std::vector<const Question*>& batch,
                                    const PassControl& control, MPI_Comm comm, bool& engaged) {
    const auto start = std::chrono::steady_clock::now();
    const int size = SizeOf(comm);
    const std::size_t bankSize = bank.size();
    const PairSet* notSimilar = control.params.notSimilar;
    // Decided pairs between the bank and the batch, by range; those within the batch.
    std::vector<std::vector<SimilarPair>> decided(static_cast<std::size_t>(size));
    std::vector<SimilarPair> withinBatch;
    if (notSimilar != nullptr) {
        notSimilar->ForEach([&](std::int32_t a, std::int32_t b) {
            const auto ua = static_cast<std::size_t>(a);
            const auto ub = static_cast<std::size_t>(b);
            if (ub < bankSize || ub >= bankSize + batch.size()) return;
            if (ua >= bankSize) {
                withinBatch.push_back({static_cast<std::int32_t>(ua - bankSize),
                                       static_cast<std::int32_t>(ub - bankSize)});
                return;
            }
            for (int r = 0; r < size; ++r) {
                const auto [first, last] = RangeOf(bankSize, r, size);
                if (ua >= first && ua < last) {
                    decided[static_cast<std::size_t>(r)].push_back(
                        {static_cast<std::int32_t>(ua - first),
                         static_cast<std::int32_t>(ub - bankSize)});
                }
            }
        });
    }
    std::size_t broadcastBytes = 0;
    std::size_t rangeBytes = 0;
    if (size > 1) {
        PassHeader header;
        header.kind = std::is_same_v<Question, ChoiceQuestion> ? PassHeader::CheckChoices
                                                               : PassHeader::CheckPlain;
        header.limit = control.params.limit;
        header.ratio = control.params.ratio;
        header.threads = control.threads;
        BroadcastBytes(&header, sizeof header, comm);
        engaged = true;
        Texts batchTexts = PackQuestions(batch, 0, batch.size());
        broadcastBytes = sizeof header + BroadcastTexts(batchTexts, comm);
        for (int r = 1; r < size; ++r) {
            const auto [first, last] = RangeOf(bankSize, r, size);
            rangeBytes += SendTexts(PackQuestions(bank, first, last), r, comm);
            const std::vector<SimilarPair>& pairs = decided[static_cast<std::size_t>(r)];
            const std::uint64_t count = pairs.size();
            SendBytes(&count, sizeof count, r, comm);
            SendBytes(pairs.data(), pairs.size() * sizeof(SimilarPair), r, comm);
            rangeBytes += sizeof count + pairs.size() * sizeof(SimilarPair);
        }
    }
    const double prepared = SecondsSince(start);

    std::vector<RankCounts> counts(static_cast<std::size_t>(size));
    const auto [first0, last0] = RangeOf(bankSize, 0, size);
    const std::vector<const Question*> range0(bank.begin() + static_cast<std::ptrdiff_t>(first0),
                                              bank.begin() + static_cast<std::ptrdiff_t>(last0));
    std::vector<std::int32_t> matches =
        CheckRange(range0, batch, decided[0], control, 0, counts[0]);
    if (size > 1) {
        MPI_Gather(MPI_IN_PLACE, sizeof(RankCounts), MPI_BYTE, counts.data(), sizeof(RankCounts),
                   MPI_BYTE, 0, comm);
        std::vector<std::int32_t> found(batch.size());
        for (int r = 1; r < size; ++r) {
            ReceiveBytes(found.data(), found.size() * sizeof(std::int32_t), r, comm);
            const std::size_t first = RangeOf(bankSize, r, size).first;
            for (std::size_t j = 0; j < batch.size(); ++j) {
                if (matches[j] < 0 && found[j] >= 0) {
                    matches[j] = static_cast<std::int32_t>(first) + found[j];
                }
            }
        }
    }
    engaged = false;

    // The new questions without a bank match, against each other in order.
    const auto rest = std::chrono::steady_clock::now();
    std::vector<std::int32_t> restOf(batch.size(), -1);
    std::vector<std::int32_t> unmatched;
    std::vector<const Question*> others;
    for (std::size_t j = 0; j < batch.size(); ++j) {
        if (matches[j] >= 0) continue;
        restOf[j] = static_cast<std::int32_t>(unmatched.size());
        unmatched.push_back(static_cast<std::int32_t>(j));
        others.push_back(batch[j]);
    }
    PairSet otherPairs;
    for (const SimilarPair& pair : withinBatch) {
        const std::int32_t a = restOf[static_cast<std::size_t>(pair.leader)];
        const std::int32_t b = restOf[static_cast<std::size_t>(pair.member)];
        if (a >= 0 && b >= 0) otherPairs.Add(a, b);
    }
    PassControl restControl = control;
    restControl.params.notSimilar = otherPairs.empty() ? nullptr : &otherPairs;
    std::vector<std::int32_t> earlier;
    if constexpr (std::is_same_v<Question, ChoiceQuestion>) {
        earlier = CheckNewChoices({}, others, restControl);
    } else {
        earlier = CheckNewPlain({}, others, restControl);
    }
    for (std::size_t k = 0; k < others.size(); ++k) {
        if (earlier[k] >= 0) {
            matches[static_cast<std::size_t>(unmatched[k])] = static_cast<std::int32_t>(
                bankSize +
                static_cast<std::size_t>(unmatched[static_cast<std::size_t>(earlier[k])]));
        }
    }
    const double restSeconds = SecondsSince(rest);

    if (control.progress) {
        for (int r = 0; r < size; ++r) {
            const RankCounts& c = counts[static_cast<std::size_t>(r)];
            std::fprintf(stderr,
                         "kalnor-mpi: rank %d: %llu bank questions, %llu new questions matched, "
                         "%.2f s, peak %llu MB\n",
                         r, static_cast<unsigned long long>(c.searched),
                         static_cast<unsigned long long>(c.pairs), c.seconds,
                         static_cast<unsigned long long>(c.peakKb / 1024));
        }
        std::fprintf(stderr,
                     "kalnor-mpi: %zu bank questions, %zu new; %zu bytes broadcast to each of %d "
                     "ranks, %zu bytes of bank ranges sent; setting out %.2f s, new questions "
                     "against each other %.2f s\n",
                     bankSize, batch.size(), broadcastBytes, size - 1, rangeBytes, prepared,
                     restSeconds);
        std::fflush(stderr);
    }
    return matches;
}

/// Runs one of rank 0's passes or checks. A lack of memory goes on to the command, which reports
/// it as kalnor-cli does; when the other ranks had already joined in, the search is abandoned.
template <typename Step>
std::vector<std::int32_t> Lead(const Step& step) {
    if (abandoned) throw std::bad_alloc();  // the other ranks are still in the failed one
    bool engaged = false;
    try {
        return step(engaged);
    } catch (const std::bad_alloc&) {
        if (engaged) abandoned = true;
        throw;
    }
}

}  // namespace

bool ClusterSearchAbandoned() { return abandoned; }

LeaderSearch MakeClusterSearch(MPI_Comm comm) {
    return [comm](const std::vector<const ChoiceQuestion*>& choices,
                  const std::vector<const PlainQuestion*>& plains,
                  const PassControl& control) -> std::vector<std::int32_t> {
        if (choices.empty() && plains.empty()) return {};
        return Lead([&](bool& engaged) {
            return choices.empty() ? LeadPass(plains, control, comm, engaged)
                                   : LeadPass(choices, control, comm, engaged);
        });
    };
}

BatchCheck MakeClusterCheck(MPI_Comm comm) {
    return [comm](const std::vector<const ChoiceQuestion*>& bank,
                  const std::vector<const ChoiceQuestion*>& batch,
                  const std::vector<const PlainQuestion*>& plainBank,
                  const std::vector<const PlainQuestion*>& plainBatch,
                  const PassControl& control) -> std::vector<std::int32_t> {
        if (batch.empty() && plainBatch.empty()) return {};
        return Lead([&](bool& engaged) {
            return !batch.empty() ? LeadCheck(bank, batch, control, comm, engaged)
                                  : LeadCheck(plainBank, plainBatch, control, comm, engaged);
        });
    };
}

void ServeClusterSearch(MPI_Comm comm) {
    while (true) {
        PassHeader header;
        BroadcastBytes(&header, sizeof header, comm);
        switch (header.kind) {
            case PassHeader::Choices:
            case PassHeader::Plain:
                ServePass(header, comm);
                break;
            case PassHeader::CheckChoices:
                ServeCheck<ChoiceQuestion>(header, comm);
                break;
            case PassHeader::CheckPlain:
                ServeCheck<PlainQuestion>(header, comm);
                break;
            default:
                return;
        }
    }
}

void EndClusterSearch(MPI_Comm comm) {
    if (SizeOf(comm) == 1) return;
    PassHeader header;
    BroadcastBytes(&header, sizeof header, comm);
}

}  // namespace kalnor

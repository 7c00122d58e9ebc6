// kalnor-mpi: kalnor-cli with the similarity passes' search shared by the ranks of an MPI job.
//
//   mpirun -q -np N kalnor-mpi [OPTIONS] COMMAND BANK
//
// Rank 0 runs kalnor-cli's own code on the arguments, so standard output, standard error and
// the exit status are kalnor-cli's; only the search for each pass's leaders is shared
// (ClusterSearch.h). The other ranks write nothing while all goes well. (mpirun's -q keeps
// mpirun itself from adding a notice to standard error when the exit status is not 0.)
//
// A rank's failure ends the whole job at once, with exit status 3: a lack of memory on rank 0
// is reported by kalnor-cli's code, which then ends its command, and the job is aborted rather
// than left with the other ranks waiting in the pass; a rank other than 0 that runs out of
// memory reports it itself ("内存不足。") and aborts the job; a rank that is lost is named by
// the watch (RankWatch.h).
#include <mpi.h>
#include <unistd.h>

#include <cstdio>
#include <new>

#include "mpi/ClusterSearch.h"
#include "mpi/RankWatch.h"
#include "similarity/SimilarityEngine.h"

/// kalnor-cli's main, built into this program under this name.
int KalnorCliMain(int argc, char** argv);

namespace {

constexpr int kExitFailed = 3;

/// Ends the whole job after this rank has written its message.
[[noreturn]] void AbortJob() {
    std::fflush(stdout);
    std::fflush(stderr);
    kalnor::RankWatchAborting();
    MPI_Abort(MPI_COMM_WORLD, kExitFailed);
    ::_exit(kExitFailed);
}

}  // namespace

int main(int argc, char** argv) {
    // The watch may end the job from its own thread.
    int threadLevel = MPI_THREAD_SINGLE;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_MULTIPLE, &threadLevel);
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    kalnor::StartRankWatch(MPI_COMM_WORLD, threadLevel);
    int status = 0;
    if (rank == 0) {
        kalnor::SetLeaderSearch(kalnor::MakeClusterSearch(MPI_COMM_WORLD));
        kalnor::SetBatchCheck(kalnor::MakeClusterCheck(MPI_COMM_WORLD));
        status = KalnorCliMain(argc, argv);
        // The command has reported the lack of memory; the other ranks are still in the pass.
        if (kalnor::ClusterSearchAbandoned()) AbortJob();
        kalnor::StopRankWatch();
        kalnor::EndClusterSearch(MPI_COMM_WORLD);
    } else {
        try {
            kalnor::ServeClusterSearch(MPI_COMM_WORLD);
        } catch (const std::bad_alloc&) {
            // Written without needing memory, as kalnor-cli writes it.
            static constexpr char kMessage[] = "内存不足。\n";
            std::fwrite(kMessage, 1, sizeof kMessage - 1, stderr);
            AbortJob();
        }
        kalnor::StopRankWatch();
    }
    MPI_Finalize();
    return status;
}

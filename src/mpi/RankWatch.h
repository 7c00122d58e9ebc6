#pragma once

// The watch over the ranks of a kalnor-mpi job, so that a rank that is lost (killed, crashed,
// taken by the system's out-of-memory killer) is named on standard error before the job ends.
//
// MPI itself does not tell the other ranks that one has gone (over shared memory they would
// wait for it for ever), and mpirun, which ends the job when a rank dies, says nothing about it
// under -q. So every other rank keeps a TCP line to rank 0, set up after MPI_Init. A rank that
// ends in an orderly way says so on its lines first: at the normal end, when it ends the job
// itself after writing its own message, or when it is asked to terminate (SIGTERM, which is how
// mpirun ends the remaining ranks). A line that closes without a word is a lost rank: rank 0
// names a lost rank, rank 1 names a lost rank 0, and the one that names it ends the job with
// MPI_Abort (exit status 3, unless mpirun has already passed on the lost rank's own status).
// When a line cannot be set up (no route to rank 0), that rank simply goes unwatched.

#include <mpi.h>

namespace kalnor {

/// Sets up the lines and the watch; collective over `comm`. Does nothing for a single rank.
/// `threadLevel` is what MPI_Init_thread provided: with MPI_THREAD_MULTIPLE the watch ends the
/// job with MPI_Abort, else with _exit (which mpirun takes for an abnormal end of the job too).
void StartRankWatch(MPI_Comm comm, int threadLevel);

/// At the normal end of this rank, before MPI_Finalize: says so on its lines and stops watching.
void StopRankWatch();

/// Before this rank ends the job on purpose (after writing its own message): says so on its
/// lines, so that it is not taken for lost.
void RankWatchAborting();

}  // namespace kalnor

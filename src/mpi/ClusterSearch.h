#pragma once

// The similarity passes' search shared by the processes (ranks) of an MPI job. Rank 0 runs the
// command as kalnor-cli does; when a pass needs its leaders, rank 0 collapses identical copies,
// broadcasts the distinct questions, every rank (rank 0 too) joins its share of them against all
// later ones, the other ranks send their pairs to rank 0, and rank 0 walks them in order
// (LeaderResolution.h). A check of a new batch cuts the bank into one range per rank instead.
// The other ranks serve passes and checks until rank 0 says the command is over.

#include <mpi.h>

#include "similarity/SimilarityEngine.h"

namespace kalnor {

/// Rank 0's search, to install with SetLeaderSearch. With control.progress set it also writes
/// a line per rank to standard error: questions searched, candidates verified, pairs, seconds.
LeaderSearch MakeClusterSearch(MPI_Comm comm);

/// Rank 0's check of a new batch, to install with SetBatchCheck: the bank is cut into one
/// range per rank. With control.progress it writes a line per rank to standard error.
BatchCheck MakeClusterCheck(MPI_Comm comm);

/// Every other rank: serves the passes and checks of rank 0's command, returning when rank 0 calls
/// EndClusterSearch. Throws std::bad_alloc when this rank runs out of memory.
void ServeClusterSearch(MPI_Comm comm);

/// Rank 0, once its command is over: lets the other ranks return.
void EndClusterSearch(MPI_Comm comm);

/// Rank 0: true when a pass or check ran out of memory after the other ranks had joined it.
/// They are then still in it, and the job must be ended with MPI_Abort, not EndClusterSearch.
bool ClusterSearchAbandoned();

}  // namespace kalnor

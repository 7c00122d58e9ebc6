// kalnor-mpi: kalnor-cli with the similarity passes' search shared by the ranks of an MPI job.
//
//   mpirun -q -np N kalnor-mpi [OPTIONS] COMMAND BANK
//
// Rank 0 runs kalnor-cli's own code on the arguments, so standard output, standard error and
// the exit status are kalnor-cli's; only the search for each pass's leaders is shared
// (ClusterSearch.h). The other ranks write nothing. (mpirun's -q keeps mpirun itself from
// adding a notice to standard error when the exit status is not 0.)
#include <mpi.h>

#include "mpi/ClusterSearch.h"
#include "similarity/SimilarityEngine.h"

/// kalnor-cli's main, built into this program under this name.
int KalnorCliMain(int argc, char** argv);

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    int status = 0;
    if (rank == 0) {
        kalnor::SetLeaderSearch(kalnor::MakeClusterSearch(MPI_COMM_WORLD));
        kalnor::SetBatchCheck(kalnor::MakeClusterCheck(MPI_COMM_WORLD));
        status = KalnorCliMain(argc, argv);
        kalnor::EndClusterSearch(MPI_COMM_WORLD);
    } else {
        kalnor::ServeClusterSearch(MPI_COMM_WORLD);
    }
    MPI_Finalize();
    return status;
}

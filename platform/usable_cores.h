// How many cores this process may run on: what "all cores" means for its threads.
#pragma once

namespace korvane::platform {

// The CPUs in the calling thread's affinity mask (the process's, unless a thread narrowed its
// own): under `taskset -c 0,1`, in a Slurm job or in a container with a CPU set, those and not
// every CPU of the machine. Where the mask cannot be read, the CPUs online; at least 1.
int UsableCores();

}  // namespace korvane::platform

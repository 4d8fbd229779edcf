// Every loop on the calling thread, for a host without threads.
#include "platform/WorkerPool.h"

namespace bootlume {

struct WorkerPool::Workers {};

WorkerPool::WorkerPool(std::size_t) {}

WorkerPool::~WorkerPool() = default;

void WorkerPool::Run(std::size_t count, const void* work, Call call) { call(work, 0, count); }

}  // namespace bootlume

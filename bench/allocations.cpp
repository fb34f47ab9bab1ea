// Counts the program's allocations through operator new, so a benchmark can
// show that the drawing path makes none. In a file of its own, where the
// compiler cannot see into the calls and mistake free for a mismatch.
#include <cstdlib>
#include <new>

namespace {

long allocations = 0;

}  // namespace

long allocation_count() { return allocations; }

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

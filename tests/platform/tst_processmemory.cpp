// The allocator keeps freed frame memory: blocks of a frame's size come from
// the heap and stay there once freed, instead of being mapped, unmapped and
// faulted in anew each frame. Read back through glibc's own statistics of
// the main arena (this test's thread).
#include "platform/ProcessMemory.h"

#include "tests/support/TestMain.h"

#include <cstring>
#include <malloc.h>

namespace {

// Keeps the compiler from folding a malloc and free pair away.
void *volatile held = nullptr;

void *touched(size_t bytes)
{
    void *p = std::malloc(bytes);
    if (p)
        std::memset(p, 1, bytes);
    held = p;
    return p;
}

} // namespace

class TestProcessMemory : public QObject
{
    Q_OBJECT

private slots:
    void framesizedBlocksStayInTheHeap()
    {
        QVERIFY(ProcessMemory::keepFreedMemory());

        // 16 MB: two 1080p RGBA pictures, far above glibc's starting
        // thresholds (128 KB), below the kept ones.
        const size_t frame = 16u << 20;
        const struct mallinfo2 before = mallinfo2();
        void *block = touched(frame);
        QVERIFY(block);
        const struct mallinfo2 taken = mallinfo2();
        QCOMPARE(taken.hblks, before.hblks); // not a mapping of its own
        QVERIFY(taken.arena >= before.arena + frame - before.fordblks);

        std::free(block);
        const struct mallinfo2 freed = mallinfo2();
        // Nothing is given back: the heap keeps its size, the block is free in it.
        QCOMPARE(freed.arena, taken.arena);
        QVERIFY(freed.fordblks >= frame);

        // The next frame's block of the same size reuses it.
        block = touched(frame);
        QVERIFY(block);
        QCOMPARE(mallinfo2().arena, taken.arena);
        std::free(block);

        // A block above the heap's ceiling still gets a mapping of its own,
        // given back when freed.
        void *huge = touched(size_t(ProcessMemory::HeapBlockMaxBytes) + (1u << 20));
        QVERIFY(huge);
        QCOMPARE(mallinfo2().hblks, before.hblks + 1);
        std::free(huge);
        QCOMPARE(mallinfo2().hblks, before.hblks);
    }
};

KORBO_TEST_GUILESS_MAIN(TestProcessMemory)
#include "tst_processmemory.moc"

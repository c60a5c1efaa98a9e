#pragma once

#include <cstddef>
#include <vector>

// The ordered sequence of active edges of the scanline tessellator: record
// numbers (small non-negative ints the caller hands out and reuses), left to
// right, each with the winding it was inserted with. It answers by position
// and by record: the record at a position, a record's position, its
// neighbours, and the sum of the windings up to a record.
//
// The sequence is cut into blocks of consecutive records, at most
// blockCapacity each, kept in order in m_blockOrder. A record knows its block
// and slot (m_placeOf, a dense array: moving records within a block writes
// there rather than into larger per-edge records), a block its count and
// place in m_blockOrder (m_blockInfo, small and dense, so that walks over all
// blocks stay in the cache). Two Fenwick trees over the blocks' places sum
// their record counts and, when winding sums are kept, their winding sums: the
// position of a record, the record at a position and the winding before a
// block cost O(log blocks), and an insertion or removal moves at most one
// block's records and updates O(log blocks) sums. Splitting or joining blocks
// renumbers the places after it and rebuilds the trees' entries from there on
// (O(blocks) at worst); a block splits or joins at most once per about a
// quarter of its capacity of changes.
// A block's records lie at first .. first + count - 1 of twice its capacity,
// so that an insertion or removal moves the shorter side.
//
// Single-threaded; one instance per tessellator.
class ActiveEdgeList
{
public:
    static constexpr int blockCapacity = 64;

    // A place between records: block index in the order and slot in it. A
    // place between two blocks is given as the end of the first.
    struct Place {
        int index;
        int slot;
    };

    // Empties the sequence. windingSums: keep the winding sums that
    // windingThrough reads (the non-zero rule needs them, odd-even does not).
    void clear(bool windingSums);

    int count() const { return m_count; }

    // Inserts record, not in the sequence, so that it ends up at position
    // (0..count()).
    void insertAt(int position, int record, int winding);
    // Inserts record at place, as found by leadingPlace or next to a record.
    void insert(Place place, int record, int winding);
    void erase(int record);
    // Puts records[0..n) at positions position.. in place of what is there,
    // which is the same set of records in another order.
    void replaceRange(int position, const int *records, int n);

    // The record at position, or -1 outside 0..count() - 1.
    int recordAt(int position) const;
    int positionOf(int record) const { return countBefore(indexOf(record)) + slotOf(record); }
    int positionOf(Place place) const { return m_count == 0 ? 0 : countBefore(place.index) + place.slot; }
    // The record after (before) record, or -1 at the end.
    int successor(int record) const;
    int predecessor(int record) const;
    // Sum of the windings of the records up to and including record (only
    // with winding sums kept).
    int windingThrough(int record) const;

    // The places just before and just after record.
    Place placeBefore(int record) const;
    Place placeAfter(int record) const;

    // The place just after the leading records for which holds(record) is
    // true; holds must be true for a prefix of the sequence. Binary search
    // over the blocks' first records, then inside one block.
    template <typename Holds>
    Place leadingPlace(Holds holds) const;

private:
    static constexpr int blockRoom = 2 * blockCapacity;
    static constexpr int placeShift = 7; // m_placeOf: block << placeShift | index in records
    static_assert(1 << placeShift == blockRoom, "a place keeps the index in the low bits");

    struct Block {
        int records[blockRoom];
    };
    struct BlockInfo {
        int count = 0;
        int first = 0;
        int index = 0;      // in m_blockOrder
        int windingSum = 0; // of its records (winding sums kept only)
    };
    struct Located {
        int index; // in m_blockOrder
        int start; // position of the block's first record
    };

    Located blockAtPosition(int position) const;
    int countBefore(int index) const;   // records in the blocks before index
    int windingBefore(int index) const; // their winding sum
    void addToSums(int index, int records, int windings);
    void rebuildSums(int from);
    template <typename Leaf>
    void rebuildTree(int *tree, int from, int n, Leaf leaf);
    void placeInBlock(int block, int slot, int record);
    void recentre(int block, int first);
    int newBlockAt(int index);
    void dropBlock(int block);
    void noteRecord(int record, int winding);

    int blockOf(int record) const { return m_placeOf[size_t(record)] >> placeShift; }
    int slotOf(int record) const
    {
        const int place = m_placeOf[size_t(record)];
        return (place & (blockRoom - 1)) - m_blockInfo[size_t(place >> placeShift)].first;
    }
    int indexOf(int record) const { return m_blockInfo[size_t(blockOf(record))].index; }
    // The block's records by slot.
    int *slotsOf(int block) { return m_blocks[size_t(block)].records + m_blockInfo[size_t(block)].first; }
    const int *slotsOf(int block) const
    {
        return m_blocks[size_t(block)].records + m_blockInfo[size_t(block)].first;
    }

    bool m_windingSums = false;
    int m_count = 0;
    std::vector<int> m_placeOf; // record -> block << placeShift | index in the block's records
    std::vector<int> m_winding; // record -> winding it was inserted with
    std::vector<Block> m_blocks; // storage, in no particular order
    std::vector<int> m_freeBlocks;
    std::vector<int> m_blockOrder;    // blocks left to right
    std::vector<BlockInfo> m_blockInfo; // by block, as m_blocks
    // Fenwick trees over m_blockOrder indices (1-based): entry i sums the
    // record counts (winding sums) of the blocks i - (i & -i) .. i - 1.
    std::vector<int> m_countTree;
    std::vector<int> m_windingTree;
    int m_treeTop = 0; // largest power of two not above the block count
    std::vector<int> m_prefixScratch;
};

template <typename Holds>
ActiveEdgeList::Place ActiveEdgeList::leadingPlace(Holds holds) const
{
    int lo = 0;
    int hi = int(m_blockOrder.size());
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (holds(slotsOf(m_blockOrder[size_t(mid)])[0]))
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0)
        return {0, 0};
    const int block = m_blockOrder[size_t(lo) - 1];
    const int *const inBlock = slotsOf(block);
    int slo = 1;
    int shi = m_blockInfo[size_t(block)].count;
    while (slo < shi) {
        const int mid = (slo + shi) / 2;
        if (holds(inBlock[mid]))
            slo = mid + 1;
        else
            shi = mid;
    }
    return {lo - 1, slo};
}

inline int ActiveEdgeList::countBefore(int index) const
{
    // Sum of the first index entries of the tree kept from entry 1.
    const int *entry = m_countTree.data();
    int sum = 0;
    for (int i = index; i > 0; i &= i - 1)
        sum += entry[i];
    return sum;
}

inline int ActiveEdgeList::successor(int record) const
{
    const int block = blockOf(record);
    const BlockInfo &b = m_blockInfo[size_t(block)];
    const int slot = slotOf(record);
    if (slot + 1 < b.count)
        return slotsOf(block)[slot + 1];
    const size_t next = size_t(b.index) + 1;
    return next < m_blockOrder.size() ? slotsOf(m_blockOrder[next])[0] : -1;
}

inline int ActiveEdgeList::predecessor(int record) const
{
    const int block = blockOf(record);
    const int slot = slotOf(record);
    if (slot > 0)
        return slotsOf(block)[slot - 1];
    const int index = m_blockInfo[size_t(block)].index;
    if (index == 0)
        return -1;
    const int before = m_blockOrder[size_t(index) - 1];
    return slotsOf(before)[m_blockInfo[size_t(before)].count - 1];
}

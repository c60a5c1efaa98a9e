#include "model/ActiveEdgeList.h"

#include <algorithm>
#include <cstring>

void ActiveEdgeList::clear(bool windingSums)
{
    m_windingSums = windingSums;
    m_count = 0;
    m_placeOf.clear();
    m_winding.clear();
    m_blocks.clear();
    m_freeBlocks.clear();
    m_blockOrder.clear();
    m_blockInfo.clear();
    m_countTree.assign(1, 0);
    m_windingTree.assign(1, 0);
    m_treeTop = 0;
}

void ActiveEdgeList::noteRecord(int record, int winding)
{
    if (size_t(record) >= m_placeOf.size()) {
        m_placeOf.resize(size_t(record) + 1, -1);
        m_winding.resize(size_t(record) + 1, 0);
    }
    m_winding[size_t(record)] = winding;
}

int ActiveEdgeList::windingBefore(int index) const
{
    const int *entry = m_windingTree.data();
    int sum = 0;
    for (int i = index; i > 0; i &= i - 1)
        sum += entry[i];
    return sum;
}

void ActiveEdgeList::addToSums(int index, int records, int windings)
{
    const int n = int(m_blockOrder.size());
    int *tree = m_countTree.data();
    for (int i = index + 1; i <= n; i += i & -i)
        tree[i] += records;
    if (m_windingSums && windings != 0) {
        int *sums = m_windingTree.data();
        for (int i = index + 1; i <= n; i += i & -i)
            sums[i] += windings;
    }
}

// Rebuilds both trees after the blocks from index from on changed or moved
// (the blocks before it are as they were): the entries that cover only
// earlier blocks stay, the others are set from prefix sums, in
// O(blocks - from + log blocks).
void ActiveEdgeList::rebuildSums(int from)
{
    const int n = int(m_blockOrder.size());
    from = std::min(from, n);
    m_countTree.resize(size_t(n) + 1);
    m_windingTree.resize(size_t(n) + 1);
    rebuildTree(m_countTree.data(), from, n,
                [this](int index) { return m_blockInfo[size_t(m_blockOrder[size_t(index)])].count; });
    if (m_windingSums)
        rebuildTree(m_windingTree.data(), from, n,
                    [this](int index) { return m_blockInfo[size_t(m_blockOrder[size_t(index)])].windingSum; });
    m_treeTop = 1;
    while (m_treeTop * 2 <= n)
        m_treeTop *= 2;
    if (n == 0)
        m_treeTop = 0;
}

template <typename Leaf>
void ActiveEdgeList::rebuildTree(int *tree, int from, int n, Leaf leaf)
{
    // prefix(i) for i in [from, n]: the first from entries are still valid.
    auto validPrefix = [tree](int index) {
        int sum = 0;
        for (int i = index; i > 0; i &= i - 1)
            sum += tree[i];
        return sum;
    };
    m_prefixScratch.resize(size_t(n - from) + 1);
    int *const prefix = m_prefixScratch.data();
    prefix[0] = validPrefix(from);
    for (int i = from; i < n; ++i)
        prefix[i - from + 1] = prefix[i - from] + leaf(i);
    tree[0] = 0;
    for (int i = from + 1; i <= n; ++i) {
        const int low = i - (i & -i);
        tree[i] = prefix[i - from] - (low >= from ? prefix[low - from] : validPrefix(low));
    }
}

// The block holding position and where it starts (the last block for the
// position just past the end). There is at least one block.
ActiveEdgeList::Located ActiveEdgeList::blockAtPosition(int position) const
{
    // Descend the tree: the most blocks whose records all lie before position.
    const int n = int(m_blockOrder.size());
    const int *tree = m_countTree.data();
    int index = 0;
    int start = 0;
    for (int step = m_treeTop; step > 0; step >>= 1) {
        const int next = index + step;
        if (next <= n && start + tree[next] <= position) {
            index = next;
            start += tree[next];
        }
    }
    if (index == n) {
        --index;
        start -= m_blockInfo[size_t(m_blockOrder[size_t(index)])].count;
    }
    return {index, start};
}

void ActiveEdgeList::placeInBlock(int block, int slot, int record)
{
    const int at = m_blockInfo[size_t(block)].first + slot;
    m_blocks[size_t(block)].records[at] = record;
    m_placeOf[size_t(record)] = block << placeShift | at;
}

// Moves a block's records to start at first.
void ActiveEdgeList::recentre(int block, int first)
{
    BlockInfo &b = m_blockInfo[size_t(block)];
    int *const records = m_blocks[size_t(block)].records;
    std::memmove(records + first, records + b.first, size_t(b.count) * sizeof(int));
    b.first = first;
    const int base = block << placeShift;
    for (int at = first; at < first + b.count; ++at)
        m_placeOf[size_t(records[at])] = base | at;
}

// A new empty block at index in m_blockOrder; the caller fills it and
// rebuilds the sums.
int ActiveEdgeList::newBlockAt(int index)
{
    int block;
    if (!m_freeBlocks.empty()) {
        block = m_freeBlocks.back();
        m_freeBlocks.pop_back();
    } else {
        block = int(m_blocks.size());
        m_blocks.emplace_back();
        m_blockInfo.emplace_back();
    }
    m_blockInfo[size_t(block)].count = 0;
    m_blockInfo[size_t(block)].first = blockCapacity / 2;
    m_blockInfo[size_t(block)].windingSum = 0;
    m_blockOrder.insert(m_blockOrder.begin() + index, block);
    BlockInfo *const info = m_blockInfo.data();
    for (int i = index; i < int(m_blockOrder.size()); ++i)
        info[m_blockOrder[size_t(i)]].index = i;
    return block;
}

// Takes an emptied block out of the order; the caller rebuilds the sums.
void ActiveEdgeList::dropBlock(int block)
{
    const int index = m_blockInfo[size_t(block)].index;
    m_blockOrder.erase(m_blockOrder.begin() + index);
    BlockInfo *const info = m_blockInfo.data();
    for (int i = index; i < int(m_blockOrder.size()); ++i)
        info[m_blockOrder[size_t(i)]].index = i;
    m_freeBlocks.push_back(block);
}

void ActiveEdgeList::insertAt(int position, int record, int winding)
{
    if (m_blockOrder.empty()) {
        insert({0, 0}, record, winding);
        return;
    }
    const Located at = blockAtPosition(position);
    insert({at.index, position - at.start}, record, winding);
}

// The slot is at most the block's count; with no block yet, place is {0, 0}.
void ActiveEdgeList::insert(Place place, int record, int winding)
{
    noteRecord(record, winding);
    if (m_blockOrder.empty()) {
        newBlockAt(0);
        rebuildSums(0);
    }
    const int index = place.index;
    const int slot = place.slot;
    const int block = m_blockOrder[size_t(index)];
    BlockInfo &b = m_blockInfo[size_t(block)];
    // Move the records before the slot down, or those after it up, whichever
    // are fewer; a block pushed against either end of its room is centred.
    const bool down = slot < b.count - slot;
    if (down ? b.first == 0 : b.first + b.count == blockRoom)
        recentre(block, (blockRoom - b.count) / 2);
    int *const records = m_blocks[size_t(block)].records;
    int *const placeOf = m_placeOf.data();
    const int base = block << placeShift;
    int at = b.first + slot;
    if (down) {
        for (int i = b.first; i < at; ++i) {
            const int moved = records[i];
            records[i - 1] = moved;
            placeOf[moved] = base | (i - 1);
        }
        --b.first;
        --at;
    } else {
        for (int i = b.first + b.count; i > at; --i) {
            const int moved = records[i - 1];
            records[i] = moved;
            placeOf[moved] = base | i;
        }
    }
    records[at] = record;
    placeOf[record] = base | at;
    ++m_count;
    b.windingSum += winding;
    if (++b.count < blockCapacity) {
        addToSums(index, 1, winding);
        return;
    }

    // Full: the upper half moves into a new block after it.
    constexpr int half = blockCapacity / 2;
    const int upper = newBlockAt(index + 1);
    // newBlockAt may have moved the storage.
    const int *const full = slotsOf(block);
    BlockInfo &lower = m_blockInfo[size_t(block)];
    BlockInfo &added = m_blockInfo[size_t(upper)];
    int moved = 0;
    for (int s = half; s < blockCapacity; ++s) {
        placeInBlock(upper, s - half, full[s]);
        if (m_windingSums)
            moved += m_winding[size_t(full[s])];
    }
    lower.count = half;
    lower.windingSum -= moved;
    added.count = blockCapacity - half;
    added.windingSum = moved;
    rebuildSums(index);
}

void ActiveEdgeList::erase(int record)
{
    const int block = blockOf(record);
    BlockInfo &b = m_blockInfo[size_t(block)];
    const int index = b.index;
    int *const records = m_blocks[size_t(block)].records;
    int *const placeOf = m_placeOf.data();
    const int base = block << placeShift;
    const int at = m_placeOf[size_t(record)] & (blockRoom - 1);
    // Close the gap from the shorter side.
    if (at - b.first < b.first + b.count - 1 - at) {
        for (int i = at; i > b.first; --i) {
            const int moved = records[i - 1];
            records[i] = moved;
            placeOf[moved] = base | i;
        }
        ++b.first;
    } else {
        for (int i = at; i < b.first + b.count - 1; ++i) {
            const int moved = records[i + 1];
            records[i] = moved;
            placeOf[moved] = base | i;
        }
    }
    const int count = --b.count;
    --m_count;
    const int recordWinding = m_winding[size_t(record)];
    b.windingSum -= recordWinding;
    if (count == 0) {
        dropBlock(block);
        rebuildSums(index);
        return;
    }
    // A block that ran almost empty joins its left neighbour when both fit,
    // so that the number of blocks stays proportional to the records.
    if (count < blockCapacity / 8 && index > 0) {
        const int left = m_blockOrder[size_t(index) - 1];
        BlockInfo &l = m_blockInfo[size_t(left)];
        if (l.count + count < blockCapacity * 3 / 4) {
            // Centred first, so the appended records always fit.
            recentre(left, (blockRoom - l.count - count) / 2);
            const int *const moving = slotsOf(block);
            for (int s = 0; s < count; ++s)
                placeInBlock(left, l.count + s, moving[s]);
            l.count += count;
            l.windingSum += b.windingSum;
            dropBlock(block);
            rebuildSums(index - 1);
            return;
        }
    }
    addToSums(index, -1, -recordWinding);
}

int ActiveEdgeList::windingThrough(int record) const
{
    const int index = indexOf(record);
    const int *const inBlock = slotsOf(m_blockOrder[size_t(index)]);
    int sum = windingBefore(index);
    for (int s = 0, slot = slotOf(record); s <= slot; ++s)
        sum += m_winding[size_t(inBlock[s])];
    return sum;
}

int ActiveEdgeList::recordAt(int position) const
{
    if (position < 0 || position >= m_count)
        return -1;
    const Located at = blockAtPosition(position);
    return slotsOf(m_blockOrder[size_t(at.index)])[position - at.start];
}

ActiveEdgeList::Place ActiveEdgeList::placeBefore(int record) const
{
    const int index = indexOf(record);
    const int slot = slotOf(record);
    if (slot == 0 && index > 0)
        return {index - 1, m_blockInfo[size_t(m_blockOrder[size_t(index) - 1])].count};
    return {index, slot};
}

ActiveEdgeList::Place ActiveEdgeList::placeAfter(int record) const
{
    return {indexOf(record), slotOf(record) + 1};
}

void ActiveEdgeList::replaceRange(int position, const int *records, int n)
{
    if (n <= 0)
        return;
    const Located at = blockAtPosition(position);
    int index = at.index;
    const int firstIndex = index;
    int slot = position - at.start;
    for (int i = 0; i < n; ++i) {
        if (slot == m_blockInfo[size_t(m_blockOrder[size_t(index)])].count) {
            ++index;
            slot = 0;
        }
        placeInBlock(m_blockOrder[size_t(index)], slot++, records[i]);
    }
    // The winding sums of the blocks in the range may have moved; their
    // total is the same.
    if (m_windingSums && index > firstIndex) {
        for (int i = firstIndex; i <= index; ++i) {
            const int block = m_blockOrder[size_t(i)];
            BlockInfo &b = m_blockInfo[size_t(block)];
            int sum = 0;
            for (int s = 0; s < b.count; ++s)
                sum += m_winding[size_t(slotsOf(block)[s])];
            addToSums(i, 0, sum - b.windingSum);
            b.windingSum = sum;
        }
    }
}

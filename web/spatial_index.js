// A static spatial index of boxes: a packed R-tree built by sort-tile-
// recursive packing (boxes sorted into vertical slices by centre x, each
// slice by centre y, leaves of NODE_SIZE), queried for the boxes that meet a
// window. Built once for a set of boxes; a changed set is built again.

const NODE_SIZE = 16;

const ITEM_BITS = 2 ** 21;

// Sorts order[start, end) by key[item]. Keys are quantised and packed with
// the item into one number, so that the numeric sort of a typed array (no
// comparator) does the work; large sets fall back to a comparator.
function sortBy(order, start, end, key) {
  const count = end - start;
  if (count < 2) return;
  if (order.length >= ITEM_BITS) {
    const part = Array.from(order.subarray(start, end)).sort((a, b) => key[a] - key[b]);
    order.set(part, start);
    return;
  }
  let low = Infinity;
  let high = -Infinity;
  for (let k = start; k < end; k++) {
    const v = key[order[k]];
    if (v < low) low = v;
    if (v > high) high = v;
  }
  const scale = high > low ? (ITEM_BITS - 1) / (high - low) : 0;
  const packed = new Float64Array(count);
  for (let k = 0; k < count; k++) {
    const item = order[start + k];
    packed[k] = Math.floor((key[item] - low) * scale) * ITEM_BITS + item;
  }
  packed.sort();
  for (let k = 0; k < count; k++) order[start + k] = packed[k] % ITEM_BITS;
}

export class SpatialIndex {
  // boxes: minX, minY, maxX, maxY of each of `count` items in turn; items
  // are found by their position. The index keeps a reference to boxes.
  constructor(boxes, count) {
    this.count = count;
    const order = new Uint32Array(count);
    for (let i = 0; i < order.length; i++) order[i] = i;
    const cx = new Float64Array(count);
    const cy = new Float64Array(count);
    for (let i = 0; i < count; i++) {
      cx[i] = (boxes[4 * i] + boxes[4 * i + 2]) / 2;
      cy[i] = (boxes[4 * i + 1] + boxes[4 * i + 3]) / 2;
    }
    const leaves = Math.ceil(count / NODE_SIZE);
    const slices = Math.max(1, Math.ceil(Math.sqrt(leaves)));
    const perSlice = slices * NODE_SIZE;
    sortBy(order, 0, order.length, cx);
    for (let start = 0; start < order.length; start += perSlice) {
      sortBy(order, start, Math.min(start + perSlice, order.length), cy);
    }
    // Levels from the leaves up: each level is an array of nodes with a box
    // and the range of entries (items or nodes of the level below) it holds.
    this.items = order;
    this.levels = [];
    let entryBox = (k) => 4 * order[k];
    let entryBoxes = boxes;
    let entries = count;
    let below = null;
    while (true) {
      const nodes = [];
      for (let start = 0; start < entries; start += NODE_SIZE) {
        const end = Math.min(start + NODE_SIZE, entries);
        const box = [Infinity, Infinity, -Infinity, -Infinity];
        for (let k = start; k < end; k++) {
          const b = entryBox(k);
          if (entryBoxes[b] < box[0]) box[0] = entryBoxes[b];
          if (entryBoxes[b + 1] < box[1]) box[1] = entryBoxes[b + 1];
          if (entryBoxes[b + 2] > box[2]) box[2] = entryBoxes[b + 2];
          if (entryBoxes[b + 3] > box[3]) box[3] = entryBoxes[b + 3];
        }
        // Every node holds a contiguous run of items, however high it is.
        const itemStart = below ? below[start].itemStart : start;
        const itemEnd = below ? below[end - 1].itemEnd : end;
        nodes.push({ box, start, end, itemStart, itemEnd });
      }
      this.levels.push(nodes);
      if (nodes.length <= 1) break;
      const level = nodes;
      entryBoxes = new Float64Array(4 * level.length);
      level.forEach((node, k) => entryBoxes.set(node.box, 4 * k));
      entryBox = (k) => 4 * k;
      entries = level.length;
      below = level;
    }
    this.boxes = boxes;
  }

  // Calls visit(itemIndex) for every box that meets the window.
  search(minX, minY, maxX, maxY, visit) {
    if (this.count === 0 || this.levels.length === 0) return;
    const meets = (b) => b[0] <= maxX && b[2] >= minX && b[1] <= maxY && b[3] >= minY;
    const stack = [[this.levels.length - 1, 0]];
    while (stack.length > 0) {
      const [level, index] = stack.pop();
      const node = this.levels[level][index];
      const b = node.box;
      if (!meets(b)) continue;
      if (b[0] >= minX && b[2] <= maxX && b[1] >= minY && b[3] <= maxY) {
        for (let k = node.itemStart; k < node.itemEnd; k++) visit(this.items[k]);
      } else if (level === 0) {
        const bx = this.boxes;
        for (let k = node.start; k < node.end; k++) {
          const item = this.items[k];
          const b = 4 * item;
          if (bx[b] <= maxX && bx[b + 2] >= minX && bx[b + 1] <= maxY && bx[b + 3] >= minY) visit(item);
        }
      } else {
        for (let k = node.start; k < node.end; k++) stack.push([level - 1, k]);
      }
    }
  }
}

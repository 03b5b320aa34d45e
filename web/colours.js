// Colour indices as CSS: the standard table of 255 colours (1-9 named,
// 10-249 hues in steps of 15 degrees at five brightnesses, full and half
// saturated, 250-255 greys) on the page's dark background, where 7 is white.

const NAMED = [null, [255, 0, 0], [255, 255, 0], [0, 255, 0], [0, 255, 255], [0, 0, 255],
  [255, 0, 255], [255, 255, 255], [128, 128, 128], [192, 192, 192]];
const GREYS = [51, 80, 105, 130, 190, 255];
const FULL = [255, 165, 127, 76, 38];
const HALF = [127, 82, 63, 38, 19];

export function colourRgb(index) {
  if (index >= 1 && index <= 9) return NAMED[index];
  if (index >= 250 && index <= 255) return [GREYS[index - 250], GREYS[index - 250], GREYS[index - 250]];
  if (index < 10 || index > 255) return [255, 255, 255];
  const step = index - 10;
  const level = Math.floor((step % 10) / 2);
  const high = FULL[level];
  const low = step % 2 === 0 ? 0 : HALF[level];
  const hue = (Math.floor(step / 10) * 15) / 60;
  const sextant = Math.floor(hue);
  const fraction = hue - sextant;
  const rising = low + Math.floor((high - low) * fraction);
  const falling = low + Math.floor((high - low) * (1 - fraction));
  return [[high, rising, low], [falling, high, low], [low, high, rising],
    [low, falling, high], [rising, low, high], [high, low, falling]][sextant % 6];
}

const table = Array.from({ length: 256 }, (_, index) => {
  const [r, g, b] = colourRgb(index);
  return `rgb(${r},${g},${b})`;
});

export function colourCss(index) {
  return table[index] ?? table[7];
}

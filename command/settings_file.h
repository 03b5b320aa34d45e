// The settings file that carries the label's decimal places, the geometric
// tolerance and the drawing scale from one run of the command to the next.
// Each line is "KEY,value"; the writer produces exactly three lines
// (HYOUJI_KETA, EPS, SCALE) and only when a value differs from what was read.
#pragma once

namespace tav {

struct Settings {
  int digits = 3;           // decimal places of the label's distance
  int readDigits = -1;      // digits as read; -1 when the file did not give it
  double eps = 0.005;       // geometric tolerance, drawing units
  double readEps = -1.0;    // eps as read; -1.0 when not given
  double scale = 1.0;       // drawing units per millimetre
  double readScale = -1.0;  // scale as read; -1.0 when not given
};

// Reads the settings file at `path` (a module path in code page 932, such as
// "C:\work\TAV.env"). `settings` is always complete afterwards: defaults
// where the file said nothing. Lines may come in any order; unknown keys,
// keys with other letter case or spaces, and keys without a comma are
// ignored; a later line with the same key wins. Values are converted as
// atoi/atof do (what does not start with a number reads as 0).
// status: 0 when the file was read, 1 when it cannot be opened, 2 when it
// is not a regular file or is over 1 MiB (not read; a message names it).
void readSettings(const char* path, Settings& settings, int& status);

// Writes the three lines when digits, eps or scale differs (exactly) from
// its read copy; otherwise leaves the file alone. Reals are written "%f"
// when that reads back as the same number, else in the shortest form that
// does (1e-07 rather than 0.000000). The new file is written beside the old
// one, given its permissions and renamed over it, so a failed write never
// leaves a truncated file; a read-only file, a FIFO or a device is never
// replaced, and a link is written through (the file it names is
// replaced, the link stays). status: 0
// when nothing had to be written or the file was written, 1 when it could
// not be written (the old file, if any, is kept).
void writeSettings(const char* path, const Settings& settings, int& status);

// The message box for a failed write, naming the file (`path` as the module
// names it).
void showSettingsNotWritten(const char* path);

// Message boxes for values the file gave that make labels nonsense, one per
// value: HYOUJI_KETA outside 0 to 19, EPS or SCALE not above 0. The values
// are used all the same; defaults never warn.
void warnAboutSettings(const char* path, const Settings& settings);

}  // namespace tav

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
// status: 0 when the file was read, 1 when it cannot be opened.
void readSettings(const char* path, Settings& settings, int& status);

// Writes the three lines when digits, eps or scale differs (exactly) from
// its read copy; otherwise leaves the file alone. The new file is written
// beside the old one and renamed over it, so a failed write never leaves a
// truncated file. status: 0 when nothing had to be written or the file was
// written, 1 when it could not be written (the old file, if any, is kept).
void writeSettings(const char* path, const Settings& settings, int& status);

}  // namespace tav

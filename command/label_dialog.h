// The settings dialog shown before each label: the drawing scale, the number
// of decimal places and the station number. OK takes the values for this
// label and the rest of the run; Save keeps decimal places and scale for the
// settings file while the dialog stays open; Cancel abandons the label.
//
// The dialog is "TAV" in the definition file "TAV_D1.dcl", found on the
// host's search path. Its callbacks get only the host's packet, so the
// values being edited live in module-level state for the time of one dialog
// (one dialog at a time, on the command thread).
#pragma once

namespace tav {

// The values exchanged with the command.
struct LabelDialogValues {
  int digits = 0;             // in: the run's decimal places; out: taken with OK
  int savedDigits = 0;        // in: the run's saved decimal places; out: last Save
  int stationNumber = 0;      // in: the computed station number; out: taken with OK
  double scale = 1.0;         // in: drawing units per millimetre; out: taken with OK
  double savedScale = 1.0;    // in: the run's saved scale; out: last Save
  double plusDistance = 0.0;  // in: the measured distance (drawing units), for the preview
  // in: how the station number is counted when the road does not simply
  // end behind the circle (closed, stopped at a joint, through a fork), for
  // the "Counted" tile; empty for nothing to say. Code page 932.
  const char* counted = "";
};

// One entry of the scale list: what the user sees and the scale it stands for.
struct ScaleChoice {
  const char* label;  // null in the entry that ends the table
  double value;       // drawing units per millimetre
};
// "1mm" 1.0, "1cm" 0.1, "10cm" 0.01, "1m" 0.001, then the null entry.
extern const ScaleChoice scaleChoices[];

// The dialog's text tiles: "Distance" shows the measured distance in metres
// at the scale chosen, "Preview" the label that OK would write with the
// values the dialog shows; both follow Place, Number and the scale list.
//
// Each field is compared with the text last taken from it (at opening, the
// text shown then): OK takes Place and Number when they differ from what OK
// took last, Save takes Place when it differs from what Save stored last.
// So Save stores, and OK uses, what the dialog shows when it is pressed.
//
// Shows the dialog until OK or Cancel ends it.
// status 0 (OK): digits, stationNumber and scale hold the accepted values.
// status 1 (Cancel): those three are unchanged.
// In both, savedDigits and savedScale hold what Save stored last (their
// input values when Save was not pressed).
// status 2: the definition file or the dialog cannot be started; reported
// through acdbFail, `values` unchanged.
void runLabelDialog(LabelDialogValues& values, int& status);

}  // namespace tav

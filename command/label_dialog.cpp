#include "command/label_dialog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command/station_label.h"
#include "command/texts.h"
#include "hostapi/host.h"

namespace tav {

const ScaleChoice scaleChoices[] = {
    {"1mm", 1.0}, {"1cm", 0.1}, {"10cm", 0.01}, {"1m", 0.001}, {nullptr, 0.0},
};

namespace {

constexpr char kDialogFile[] = "TAV_D1.dcl";
constexpr char kDialogName[] = "TAV";
constexpr char kScaleTile[] = "Dscale";
constexpr char kPlaceTile[] = "Place";
constexpr char kNumberTile[] = "Number";
constexpr char kDistanceTile[] = "Distance";
constexpr char kPreviewTile[] = "Preview";
constexpr char kCountedTile[] = "Counted";

constexpr int kMinDigits = 0;
constexpr int kMaxDigits = 3;
constexpr int kMinStation = 0;
constexpr int kMaxStation = 9999;

// Edit boxes are read up to 19 characters, the list's value as one.
constexpr int kFieldReadSize = 20;
constexpr int kIndexReadSize = 2;
// Large enough for "%d" of any int.
constexpr std::size_t kNumberTextSize = 16;
constexpr std::size_t kMessageSize = 512;
constexpr std::size_t kPreviewSize = 64;
constexpr double kMetresPerMillimetre = 0.001;

// What one dialog edits; filled anew at each opening.
struct DialogState {
  int digits = 0;
  int savedDigits = 0;
  int stationNumber = 0;
  double scale = 1.0;
  double savedScale = 1.0;
  double plusDistance = 0.0;
  // The text each value was last taken from: at opening the "%d" form of
  // the value, then the field's text as OK (Place, Number) or Save (saved
  // digits) last took it.
  char placeText[kFieldReadSize] = "";
  char numberText[kFieldReadSize] = "";
  char savedDigitsText[kFieldReadSize] = "";
};

DialogState dialogState;
// Outlives the dialog: Cancel sets it, a successful OK clears it.
bool dialogCancelled = false;

int scaleChoiceCount() {
  int count = 0;
  while (scaleChoices[count].label != nullptr) ++count;
  return count;
}

void showCaution(const char* message) { MessageBoxA(nullptr, message, text::kCaution, MB_OK); }

void showRangeMessage(const char* format, int lowest, int highest) {
  char message[kMessageSize];
  std::snprintf(message, sizeof message, format, lowest, highest);
  showCaution(message);
}

// Decimal places: exactly one character whose atol value lies in 0..3. Shows
// the message and answers false when the text is not acceptable.
bool validDigits(const char* textValue, int& digits) {
  if (std::strlen(textValue) != 1) {
    showCaution(text::kDigitsOneChar);
    return false;
  }
  long value = std::atol(textValue);
  if (value < kMinDigits || value > kMaxDigits) {
    showRangeMessage(text::kDigitsRange, kMinDigits, kMaxDigits);
    return false;
  }
  digits = static_cast<int>(value);
  return true;
}

// A station number: not empty, its leading number (as strtol reads it, so
// "12ab" is 12) in 0..9999.
bool validStationNumber(const char* textValue, int& stationNumber) {
  if (textValue[0] == '\0') {
    showCaution(text::kNumberEmpty);
    return false;
  }
  long value = std::strtol(textValue, nullptr, 10);
  if (value < kMinStation || value > kMaxStation) {
    showRangeMessage(text::kNumberRange, kMinStation, kMaxStation);
    return false;
  }
  stationNumber = static_cast<int>(value);
  return true;
}

// The scale of the list's current entry; `scale` is kept when the tile's
// value names no entry.
void readScaleChoice(ads_hdlg dialog, double& scale) {
  char indexText[kIndexReadSize] = "";
  ads_get_tile(dialog, kScaleTile, indexText, kIndexReadSize);
  if (indexText[0] < '0' || indexText[0] > '9') return;
  int index = indexText[0] - '0';
  if (index < scaleChoiceCount()) scale = scaleChoices[index].value;
}

// OK ("accept"): takes Place and Number when changed since OK last took them
// (or since opening) and valid, and the scale of the list; a changed field
// that is invalid shows its message (Place first) and keeps the dialog
// open. Unchanged fields are taken as they are, except a proposed station
// number outside what may be typed.
void labelDialogAccept(ads_callback_packet* packet) {
  ads_hdlg dialog = packet->dialog;
  bool failed = false;
  char field[kFieldReadSize] = "";

  ads_get_tile(dialog, kPlaceTile, field, kFieldReadSize);
  if (std::strcmp(field, dialogState.placeText) != 0) {
    if (validDigits(field, dialogState.digits)) {
      std::snprintf(dialogState.placeText, kFieldReadSize, "%s", field);
    } else {
      failed = true;
    }
  }
  field[0] = '\0';
  ads_get_tile(dialog, kNumberTile, field, kFieldReadSize);
  if (std::strcmp(field, dialogState.numberText) != 0) {
    if (validStationNumber(field, dialogState.stationNumber)) {
      std::snprintf(dialogState.numberText, kFieldReadSize, "%s", field);
    } else {
      failed = true;
    }
  } else if (dialogState.stationNumber < kMinStation || dialogState.stationNumber > kMaxStation) {
    // A proposal no typed number could be (a road reaching past any survey)
    // is said and not taken, as a typed one would be.
    showRangeMessage(text::kNumberRange, kMinStation, kMaxStation);
    failed = true;
  }
  readScaleChoice(dialog, dialogState.scale);

  if (!failed) {
    dialogCancelled = false;
    ads_done_dialog(dialog, DLGOK);
  }
}

// Save: stores Place (when it differs from what Save stored last and is
// valid; otherwise its message) and the list's scale; the dialog stays open.
void labelDialogSave(ads_callback_packet* packet) {
  ads_hdlg dialog = packet->dialog;
  char field[kFieldReadSize] = "";
  ads_get_tile(dialog, kPlaceTile, field, kFieldReadSize);
  if (std::strcmp(field, dialogState.savedDigitsText) != 0 &&
      validDigits(field, dialogState.savedDigits)) {
    std::snprintf(dialogState.savedDigitsText, kFieldReadSize, "%s", field);
  }
  readScaleChoice(dialog, dialogState.savedScale);
}

// The values the fields show, as OK would take them, without messages: a
// field that OK would refuse shows the value in force.
void shownValues(ads_hdlg dialog, int& digits, int& stationNumber, double& scale) {
  char field[kFieldReadSize] = "";
  digits = dialogState.digits;
  stationNumber = dialogState.stationNumber;
  scale = dialogState.scale;
  ads_get_tile(dialog, kPlaceTile, field, kFieldReadSize);
  if (std::strcmp(field, dialogState.placeText) != 0 && std::strlen(field) == 1) {
    const long value = std::atol(field);
    if (value >= kMinDigits && value <= kMaxDigits) digits = static_cast<int>(value);
  }
  field[0] = '\0';
  ads_get_tile(dialog, kNumberTile, field, kFieldReadSize);
  if (std::strcmp(field, dialogState.numberText) != 0 && field[0] != '\0') {
    const long value = std::strtol(field, nullptr, 10);
    if (value >= kMinStation && value <= kMaxStation) stationNumber = static_cast<int>(value);
  }
  readScaleChoice(dialog, scale);
}

// Sets the distance and the label preview from what the fields show.
void showPreview(ads_hdlg dialog) {
  int digits = 0;
  int stationNumber = 0;
  double scale = 1.0;
  shownValues(dialog, digits, stationNumber, scale);
  char text[kPreviewSize];
  std::snprintf(text, sizeof text, "%.3f m",
                dialogState.plusDistance / scale * kMetresPerMillimetre);
  ads_set_tile(dialog, kDistanceTile, text);
  char station[kNumberTextSize];
  std::snprintf(station, sizeof station, "%d", stationNumber);
  stationLabelText(station, dialogState.plusDistance, digits, scale, text, sizeof text);
  ads_set_tile(dialog, kPreviewTile, text);
}

// Place, Number or the scale list changed: the preview follows.
void labelDialogFieldChanged(ads_callback_packet* packet) { showPreview(packet->dialog); }

// Cancel: marks the dialog cancelled and ends it.
void labelDialogCancel(ads_callback_packet* packet) {
  dialogCancelled = true;
  // The dialog's own status is not read: the flag tells OK from Cancel.
  ads_done_dialog(packet->dialog, DLGOK);
}

}  // namespace

void runLabelDialog(LabelDialogValues& values, int& status) {
  int dclId = -1;
  ads_hdlg dialog = nullptr;
  const bool loaded = ads_load_dialog(kDialogFile, &dclId) == RTNORM;
  if (!loaded || ads_new_dialog(kDialogName, dclId, NULLCB, &dialog) != RTNORM) {
    acdbFail("Unable to initialize dialog box called\"hello\"\n");
    if (loaded) ads_unload_dialog(dclId);
    status = 2;
    return;
  }

  dialogState = DialogState{};
  dialogState.digits = values.digits;
  dialogState.savedDigits = values.savedDigits;
  dialogState.stationNumber = values.stationNumber;
  dialogState.scale = values.scale;
  dialogState.savedScale = values.savedScale;
  dialogState.plusDistance = values.plusDistance;

  std::snprintf(dialogState.numberText, kFieldReadSize, "%d", dialogState.stationNumber);
  ads_set_tile(dialog, kNumberTile, dialogState.numberText);
  std::snprintf(dialogState.placeText, kFieldReadSize, "%d", dialogState.digits);
  ads_set_tile(dialog, kPlaceTile, dialogState.placeText);
  std::snprintf(dialogState.savedDigitsText, kFieldReadSize, "%d", dialogState.savedDigits);

  // The entry that matches the working scale is selected; the last match
  // wins and with none the first entry is.
  int selection = 0;
  ads_start_list(dialog, kScaleTile, LIST_NEW, 0);
  for (int i = 0; scaleChoices[i].label != nullptr; ++i) {
    ads_add_list(scaleChoices[i].label);
    if (std::fabs(scaleChoices[i].value - dialogState.scale) < 0.00001) selection = i;
  }
  ads_end_list();
  char selectionText[kNumberTextSize];
  std::snprintf(selectionText, sizeof selectionText, "%d", selection);
  ads_set_tile(dialog, kScaleTile, selectionText);

  ads_action_tile(dialog, "accept", labelDialogAccept);
  ads_action_tile(dialog, "Save", labelDialogSave);
  ads_action_tile(dialog, "Cancel", labelDialogCancel);
  ads_action_tile(dialog, kPlaceTile, labelDialogFieldChanged);
  ads_action_tile(dialog, kNumberTile, labelDialogFieldChanged);
  ads_action_tile(dialog, kScaleTile, labelDialogFieldChanged);
  showPreview(dialog);
  if (values.counted != nullptr && values.counted[0] != '\0') {
    ads_set_tile(dialog, kCountedTile, values.counted);
  }

  int dialogStatus = 0;
  ads_start_dialog(dialog, &dialogStatus);
  ads_unload_dialog(dclId);

  values.savedDigits = dialogState.savedDigits;
  values.savedScale = dialogState.savedScale;
  if (dialogCancelled) {
    status = 1;
    return;
  }
  values.digits = dialogState.digits;
  values.stationNumber = dialogState.stationNumber;
  values.scale = dialogState.scale;
  status = 0;
}

}  // namespace tav

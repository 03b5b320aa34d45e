// The settings dialog of the station label: drawing scale, decimal places
// of the distance and the station number.
TAV : dialog {
  label = "Station label";
  : boxed_column {
    label = "Label";
    : popup_list {
      key = "Dscale";
      label = "Scale (1 drawing unit)";
      width = 12;
    }
    : edit_box {
      key = "Place";
      label = "Decimal places";
      edit_width = 20;
      edit_limit = 19;
    }
    : edit_box {
      key = "Number";
      label = "Station number";
      edit_width = 20;
      edit_limit = 19;
    }
    : text {
      key = "Distance";
      label = "Distance";
      width = 24;
    }
    : text {
      key = "Preview";
      label = "Label";
      width = 24;
    }
  }
  : row {
    : button {
      key = "accept";
      label = "OK";
      is_default = true;
    }
    : button {
      key = "Save";
      label = "Save";
    }
    : button {
      key = "Cancel";
      label = "Cancel";
      is_cancel = true;
    }
  }
}

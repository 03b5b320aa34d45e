// The settings dialog of the station label: drawing scale, decimal places
// of the distance and the station number. UTF-8 (code page 932 reads too).
TAV : dialog {
  label = "測点の記入";
  : boxed_column {
    label = "記入する文字";
    : popup_list {
      key = "Dscale";
      label = "縮尺（図面の1単位）";
      width = 12;
    }
    : edit_box {
      key = "Place";
      label = "小数点以下の桁数";
      edit_width = 20;
      edit_limit = 19;
    }
    : edit_box {
      key = "Number";
      label = "測点番号";
      edit_width = 20;
      edit_limit = 19;
    }
    : text {
      key = "Distance";
      label = "距離";
      width = 24;
    }
    : text {
      key = "Preview";
      label = "記入内容";
      width = 24;
    }
    : text {
      key = "Counted";
      label = "番号の数え方";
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
      label = "保存";
    }
    : button {
      key = "Cancel";
      label = "キャンセル";
      is_cancel = true;
    }
  }
}

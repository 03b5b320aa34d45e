// Modal dialogs described in DCL files, run by the host: load a definition
// file, start a dialog from it, attach callbacks to tiles, set and read tile
// values, fill lists. While the dialog runs, tile input and button presses
// come from the session's input source; callbacks run on the command thread
// inside ads_start_dialog. Strings are code page 932.
#pragma once

typedef void* ads_hdlg;

struct ads_callback_packet {
  ads_hdlg dialog;
  void* tile;
  char* value;
  void* client_data;
  int reason;
  long x;
  long y;
};
typedef void (*CLIENTFUNC)(ads_callback_packet* packet);

#define NULLCB nullptr
#define DLGOK 1
#define DLGCANCEL 0
#define TILE_STR_LIMIT 2049
// ads_start_list operations
#define LIST_CHANGE 1
#define LIST_APPEND 2
#define LIST_NEW 3

int ads_load_dialog(const char* dclFile, int* dclId);
int ads_unload_dialog(int dclId);
int ads_new_dialog(const char* dialogName, int dclId, CLIENTFUNC defaultCallback, ads_hdlg* dialog);
int ads_start_dialog(ads_hdlg dialog, int* status);
int ads_done_dialog(ads_hdlg dialog, int status);
int ads_action_tile(ads_hdlg dialog, const char* key, CLIENTFUNC callback);
int ads_set_tile(ads_hdlg dialog, const char* key, const char* value);
int ads_get_tile(ads_hdlg dialog, const char* key, char* value, int maxLength);
int ads_start_list(ads_hdlg dialog, const char* key, short operation, short index);
int ads_add_list(const char* item);
int ads_end_list();

// Reports a failure of the module on the transcript (the host's error line).
void acdbFail(const char* message);

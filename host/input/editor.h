// The editor's input functions, message boxes and the transcript they write
// to. Every prompt, response and message goes through one input source (a
// script, the terminal, later a browser page) and into the transcript, so a
// command cannot tell where its answers came from. Strings are code page 932.
#pragma once

#include <cstdint>

#include "host/database/database.h"

// Results of the input functions.
#define RTNORM 5100
#define RTNONE 5000    // Enter with no value
#define RTCAN (-5002)  // Esc, or the input ended
#define RTERROR (-5001)
#define RTREJ (-5003)

typedef std::int64_t ads_name[2];
typedef double ads_point[3];

// Asks for an entity. RTNORM with the entity and the picked point; RTNONE on
// Enter or a click on nothing; RTCAN on Esc.
int acedEntSel(const char* prompt, ads_name entity, ads_point picked);
Acad::ErrorStatus acdbGetObjectId(AcDbObjectId& id, const ads_name entity);
// Asks for a point (base point may be null). z is 0 when not given.
int acedGetPoint(const ads_point base, const char* prompt, ads_point result);
// Asks for an integer; text that is not one is refused and asked again.
int acedGetInt(const char* prompt, int* result);

// Message boxes: shown as "[caption] text" in the transcript; answered OK.
#define MB_OK 0x00000000u
#define IDOK 1
int MessageBoxA(void* owner, const char* text, const char* caption, unsigned int type);

// Writes to the command line, printf style: a line feed at the start of the
// text begins a new line of the transcript. Code page 932. Returns the
// number of bytes formatted.
int acutPrintf(const char* format, ...);
